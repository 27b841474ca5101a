// WFST containers, their state mappings and the symbol tables, loaded by the
// library's loaders from images the writers make.
#include "ModelFile.h"
#include "ResCfg.h"
#include "ResLoader_Wfst.h"
#include "SymbolTables.h"
#include "res_fixture.h"
#include "res_helpers.h"
#include "wkx_subst_tables.h"

#include <cstring>
#include <vector>

using restest::key;
using restest::LogCapture;

namespace {

using WKX::WfstArcSpec;
using WKX::WfstNodeSpec;

// Three nodes: 0 -(label 1)-> 1 -(label 2)-> 2, and 1 -(eps)-> 0 is not
// allowed upwards, so 2 sits lowest.
std::vector<WfstNodeSpec> three_nodes()
{
    // Node 0 sits at level 2, node 1 at level 1 and node 2 at level 0, so the arcs here run from a
    // higher level to a lower one. The initialisers read target, cost, label: {2, 7, 2} on node 1
    // goes to node 2 at cost 7 with label 2.
    std::vector<WfstNodeSpec> n(3);
    n[0].level = 2;
    n[0].emitting = {{1, 5, 1}};
    n[1].level = 1;
    n[1].emitting = {{2, 7, 2}};
    // Label 0 is eps and is accepted here because the arc is non-emitting; it drops from level 1
    // to level 0. The refusal cases below change single fields of this net, so it must itself stay
    // loadable.
    n[1].nonEmitting = {{2, 3, 0}};
    n[2].level = 0;
    return n;
}

std::string net_image() { return WKX::write_wfst_image(three_nodes(), {2}, 77); }
// Six ids are enough for labels 1 and 2 of the net above but not for label 3, which the refusal
// cases rely on. Each id equals its position, so a shifted read shows at once.
std::string map_image() { return WKX::write_state_map_image({0, 1, 2, 3, 4, 5}); }

// Gives each test a manager and a directory of its own, so resources registered by one case cannot
// satisfy a query in another.
struct Rig {
    restest::Manager m;
    std::string dir = restest::temp_dir();
    // Tests do not add a mapping under this key themselves: the container loader registers the one
    // it finds here, whichever container it came from.
    const ResSet mapKey = key(11, "TRIPHO2STATEID");

    // Writes the bytes to a file, registers it and returns the manager's code. A second add in the
    // same rig with the default name overwrites the first file, so tests whose containers live
    // side by side pass names of their own.
    int add(const ResSet& k, const std::string& bytes, const char* name = "c.wfst")
    {
        const std::string path = dir + "/" + name;
        restest::write_file(path, bytes);
        return m.mgr->Res_add(&k, path.c_str(), bytes.size(), nullptr, 0);
    }
    WKX::GeneralResourceLink* link(const ResSet& k) { return WKX::as_link(m.mgr->Res_query(&k)); }
    // Dereferences the query's result without a check, so it may be used only for a key whose add
    // returned 0.
    const WKX::WfstNet* net(const ResSet& k) { return static_cast<const WKX::WfstNet*>(link(k)->pResObj_); }
};

std::string container(std::vector<std::string> sections) { return WKX::write_container(sections); }

// Builds a section whose head is written by hand, so that the stored and the decompressed length
// can disagree with the bytes that follow.
std::string section_with_bytes(const char* type, const std::string& stored, uint64_t decompressed)
{
    std::string h(WKX::kSectionHeadSize, '\0');
    WKX::write_section_head(reinterpret_cast<uint8_t*>(&h[0]), type, 1, "", stored.size(), "NULL", decompressed);
    return h + stored;
}

} // namespace

TEST(WfstContainer, LoadsTheNetAndRegistersItsMappingAsASubResource)
{
    Rig r;
    const ResSet k = key(1, "WFST");
    // The word section holds five plain bytes rather than an image from the word table writer; the
    // container has to load all the same, and the net and the mapping behind it have to be found.
    ASSERT_EQ(r.add(k, container({WKX::write_container_section("WORDSYMS", "words"),
                                  WKX::write_container_section("WFSTNETRES", net_image()),
                                  WKX::write_container_section("TRIPHO2STATEID", map_image())})),
              0);
    const WKX::WfstNet* net = r.net(k);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->nodeCount, 3u);
    EXPECT_EQ(net->endNodeCount, 1);
    EXPECT_EQ(net->endNodes[0], 2u);
    EXPECT_EQ(net->maxLevel, 2);
    EXPECT_EQ(net->auxValue, 77u);
    EXPECT_EQ(WKX::wfst::node_emitting(*net, 1), 1u);
    EXPECT_EQ(WKX::wfst::node_nonemitting(*net, 1), 1u);
    // The first-arc value counts arcs, not bytes, hence the multiplication by the arc size. Cost 7
    // rather than 3 shows that a node's emitting arcs lie before its non-emitting ones.
    const uint8_t* arc = net->arcs + WKX::wfst::node_first_arc(*net, 1) * WKX::wfst::kArcBytes;
    EXPECT_EQ(WKX::wfst::arc_label(arc), 2u);
    EXPECT_EQ(WKX::wfst::arc_cost(arc), 7u);
    EXPECT_EQ(WKX::wfst::arc_target(arc), 2u);

    WKX::GeneralResourceLink* l = r.link(k);
    // One sub-resource, although the container has three sections: only the mapping becomes a
    // resource of its own, the net is the container's object and the words are not registered.
    ASSERT_EQ(l->nSubRes_, 1);
    EXPECT_EQ(l->subResLinks_[0], r.m.mgr->Res_query(&r.mapKey));
    const auto* map = static_cast<const WKX::TriPhone2StateIdMap*>(WKX::as_link(l->subResLinks_[0])->pResObj_);
    ASSERT_EQ(map->count, 6u);
    EXPECT_EQ(map->ids[5], 5);

    // The container holds its mapping: deleting it answers 60010; the
    // container's own delete takes the mapping along.
    EXPECT_EQ(r.m.mgr->Res_delete(&r.mapKey), RES_MGR_ERROR_REFERENCED);
    EXPECT_EQ(r.m.mgr->Res_delete(&k), 0);
    EXPECT_EQ(r.m.mgr->Res_query(&r.mapKey), nullptr);
}

TEST(WfstContainer, ASecondContainerSharesTheMappingKeyUntilBothAreGone)
{
    Rig r;
    const ResSet a = key(1, "WFST"), b = key(2, "WFST");
    ASSERT_EQ(r.add(a, container({WKX::write_container_section("TRIPHO2STATEID", map_image())}), "a"), 0);
    // The second's own mapping is not loaded: the key exists already.
    ASSERT_EQ(r.add(b, container({WKX::write_container_section("TRIPHO2STATEID", WKX::write_state_map_image({9}))}),
                    "b"),
              0);
    IRes* map = r.m.mgr->Res_query(&r.mapKey);
    EXPECT_EQ(r.link(b)->subResLinks_[0], map);
    // The second container brought a mapping of one id; a count of 6 proves that the first one's
    // is in use.
    EXPECT_EQ(static_cast<WKX::TriPhone2StateIdMap*>(WKX::as_link(map)->pResObj_)->count, 6u);
    // The first container loaded the mapping, yet its delete must leave it alive, because the
    // second one holds the same link. Only the last holder's delete removes it.
    EXPECT_EQ(r.m.mgr->Res_delete(&a), 0);
    EXPECT_EQ(r.m.mgr->Res_query(&r.mapKey), map) << "the second container still lists it";
    EXPECT_EQ(r.m.mgr->Res_delete(&b), 0);
    EXPECT_EQ(r.m.mgr->Res_query(&r.mapKey), nullptr);
}

TEST(WfstContainer, EdgeCasesOfTheSections)
{
    // Count 0, and a container without a net section: an empty net.
    {
        Rig r;
        ASSERT_EQ(r.add(key(1, "WFST"), container({})), 0);
        const WKX::WfstNet* net = r.net(key(1, "WFST"));
        // The net object itself exists even when there is nothing in it; code that walks a net has
        // to go by the node count, as the arrays are null.
        EXPECT_EQ(net->nodeCount, 0u);
        EXPECT_EQ(net->nodes, nullptr);
        EXPECT_EQ(net->buffer, nullptr);
    }
    // A G2P head is read without data: one with data breaks the next magic.
    {
        Rig r;
        const std::string next = WKX::write_container_section("WFSTNETRES", net_image());
        EXPECT_EQ(r.add(key(1, "WFST"), container({WKX::write_container_section("G2P", ""), next})), 0);
        LogCapture log;
        // The reader goes on right after the head, so it meets the four bytes of "data" where the
        // next section's magic should be.
        EXPECT_EQ(r.add(key(2, "WFST"), container({section_with_bytes("G2P", "data", 0), next})), 60001);
        EXPECT_NE(log.text().find("wLoadWfstRes error, res format error"), std::string::npos);
    }
    // Bad magic after a section that loaded its mapping: the mapping goes
    // with the failed container.
    {
        Rig r;
        std::string bad = WKX::write_container_section("WORDSYMS", "x");
        bad[WKX::kSectionMagicAt] = 'S';
        // The order matters: the mapping comes first so that it is already registered when the
        // second section's magic fails, and there is something to take back.
        EXPECT_EQ(r.add(key(1, "WFST"), container({WKX::write_container_section("TRIPHO2STATEID", map_image()), bad})),
                  60001);
        EXPECT_EQ(r.m.mgr->Res_query(&r.mapKey), nullptr);
    }
    // Version other than 1000: one message, the net freed once (the
    // sanitizer sees a second free).
    {
        Rig r;
        std::string img = net_image();
        img[0] = 1;
        LogCapture log;
        EXPECT_EQ(r.add(key(1, "WFST"), container({WKX::write_container_section("WFSTNETRES", img)})), 60001);
        const std::string text = log.text();
        EXPECT_EQ(LogCapture::count(text, "wfst head version not matched, please check your resource"), 1u);
        // Each level reports the failure once: the net reader names the version, the container
        // loader says that the net failed.
        EXPECT_EQ(LogCapture::count(text, "load net err"), 1u);
        const ResSet k = key(1, "WFST");
        EXPECT_EQ(r.m.mgr->Res_query(&k), nullptr);
    }
    // An odd-length mapping image: half its length, rounded down.
    {
        Rig r;
        // The image is 12 bytes for six ids plus one stray byte: 13 / 2 gives 6, and the last byte
        // is ignored.
        ASSERT_EQ(r.add(key(1, "WFST"), container({WKX::write_container_section("TRIPHO2STATEID",
                                                                                 map_image() + "\x01")})),
                  0);
        EXPECT_EQ(static_cast<WKX::TriPhone2StateIdMap*>(r.link(r.mapKey)->pResObj_)->count, 6u);
    }
    // Not "WfstRes" over its 8 bytes.
    {
        Rig r;
        std::string c = container({});
        // "WfstRes" has seven letters, so offset 7 is its terminator. Changing only that byte
        // shows that the comparison takes in the terminator as well.
        c[WKX::kSectionNameAt + 7] = 'x';
        EXPECT_EQ(r.add(key(1, "WFST"), c), 60001);
    }
}

TEST(WfstContainer, TheNetFingerprintIsCheckedUnlessDigestsAreOff)
{
    std::string sec = WKX::write_container_section("WFSTNETRES", net_image());
    // Picks a character that differs from the present one whatever it is: an 'a' becomes 'b',
    // anything else becomes 'a'. The digest is then certain to mismatch while the data stays
    // intact.
    sec[WKX::kSectionMd5At] = sec[WKX::kSectionMd5At] == 'a' ? 'b' : 'a';
    Rig r;
    {
        LogCapture log;
        EXPECT_EQ(r.add(key(1, "WFST"), container({sec})), 60001);
        EXPECT_NE(log.text().find("Unzip wfst resource failed, check md5 failed"), std::string::npos);
    }
    // The setting belongs to a singleton shared by the whole process and must be put back below.
    // The add in between uses EXPECT, since a failed ASSERT would leave the test before the check
    // is switched on again.
    ResCfg::instance().wres_param_is_calc_md5_ = false;
    EXPECT_EQ(r.add(key(1, "WFST"), container({sec})), 0);
    ResCfg::instance().wres_param_is_calc_md5_ = true;
    EXPECT_EQ(r.net(key(1, "WFST"))->nodeCount, 3u);
}

// Stored values that would point outside the image or the mapping.
TEST(WfstContainer, CountsOffsetsAndIndicesAreCheckedAgainstTheImage)
{
    struct Case {
        const char* what;
        std::vector<WfstNodeSpec> nodes;
        std::vector<uint32_t> ends;
    };
    // Each case starts from the good net and spoils one value, so a refusal can only come from
    // that value.
    std::vector<Case> cases;
    // With three nodes the valid indices are 0 to 2, so 3 is the first one outside.
    cases.push_back({"end node beyond the nodes", three_nodes(), {3}});
    cases.push_back({"arc target beyond the nodes", three_nodes(), {2}});
    cases.back().nodes[0].emitting[0].target = 9;
    cases.push_back({"non-emitting arc upwards", three_nodes(), {2}});
    // Sends the eps arc from node 1 at level 1 back to node 0 at level 2, against the rule that
    // non-emitting arcs lead downwards.
    cases.back().nodes[1].nonEmitting[0].target = 0;
    cases.push_back({"label beyond the mapping", three_nodes(), {2}});
    // This net is fine on its own; the label can be judged only against the mapping, which comes
    // after it in the container.
    cases.back().nodes[1].emitting[0].label = 3;
    cases.push_back({"label 0 on an emitting arc", three_nodes(), {2}});
    cases.back().nodes[1].emitting[0].label = 0;
    for (const Case& c : cases) {
        Rig r;
        EXPECT_EQ(r.add(key(1, "WFST"), container({WKX::write_container_section("WFSTNETRES",
                                                                                 WKX::write_wfst_image(c.nodes, c.ends)),
                                                   WKX::write_container_section("TRIPHO2STATEID", map_image())})),
                  60001)
            << c.what;
        // The key must be free again whether the net was refused before the mapping was reached or
        // after it was loaded.
        EXPECT_EQ(r.m.mgr->Res_query(&r.mapKey), nullptr) << c.what;
    }
    // Arcs cut off at the image's end, and a node count beyond the image.
    {
        std::string img = net_image();
        // The section is built after the cut, so its lengths and digest agree with the shortened
        // image, and the refusal has to come from the net's own counts.
        img.resize(img.size() - 10);
        Rig r;
        EXPECT_EQ(r.add(key(1, "WFST"), container({WKX::write_container_section("WFSTNETRES", img)})), 60001);
        img = net_image();
        // Byte 19 belongs to the node count; 0x40 there turns 3 into a number far beyond what the
        // image holds.
        img[19] = 0x40;
        EXPECT_EQ(r.add(key(1, "WFST"), container({WKX::write_container_section("WFSTNETRES", img)})), 60001);
    }
}

// The in-place layout: a stored section longer than its decompressed length
// plus the slack, in lengths up to 64 bits, is refused before any read.
TEST(WfstContainer, StoredLengthsBeyondTheInPlaceBufferFail)
{
    const std::string stored(10000, 'q');
    // 0 and 5000 are below the 10000 stored bytes. 2^31 no longer fits a signed 32-bit length, and
    // with 2^64 - 1 a plain addition of the slack would wrap round to slack - 1, a small number
    // that looks harmless.
    for (uint64_t decompressed : {(uint64_t)0, (uint64_t)5000, (uint64_t)1 << 31, ~(uint64_t)0}) {
        Rig r;
        EXPECT_EQ(r.add(key(1, "WFST"), container({section_with_bytes("WFSTNETRES", stored, decompressed)})), 60001)
            << decompressed;
    }
    // A stored length past the file's end.
    Rig r;
    std::string sec = WKX::write_container_section("WFSTNETRES", net_image());
    sec[WKX::kSectionBodyLenAt + 7] = 0x7f;
    EXPECT_EQ(r.add(key(1, "WFST"), container({sec})), 60001);
    // A section of the kinds that are read and discarded is skipped whole.
    std::string skip = section_with_bytes("TRIPHONESYMS", std::string(100000, 'z'), 1);
    // The skipped section claims 100000 stored bytes for 1 decompressed byte, which the in-place
    // check would refuse. Loading succeeds because the reader steps over it by its stored length
    // and finds the net right behind.
    EXPECT_EQ(r.add(key(2, "WFST"), container({skip, WKX::write_container_section("WFSTNETRES", net_image())})), 0);
    EXPECT_EQ(r.net(key(2, "WFST"))->nodeCount, 3u);
}

TEST(WfstContainer, ParameterCallsCheckTheirArguments)
{
    WKX::ResLoader_Wfst wfst;
    WKX::ResLoader_TriPhone2StateId map;
    WKX::GeneralResourceLink link;
    char value[8] = "v";
    // Both loaders go through the common base, so the same argument rules are checked for each.
    for (WKX::ResLoader* l : {(WKX::ResLoader*)&wfst, (WKX::ResLoader*)&map}) {
        EXPECT_EQ(l->set_parameter(&link, "p", "v"), 0);
        EXPECT_EQ(l->get_parameter(&link, "p", value, sizeof value), 0);
        EXPECT_EQ(l->set_parameter(nullptr, "p", "v"), 60005);
        EXPECT_EQ(l->set_parameter(&link, nullptr, "v"), 60005);
        EXPECT_EQ(l->get_parameter(&link, "p", nullptr, 0), 60005);
    }
    // The accepted calls answer 0 on a link that was never loaded and leave its object pointer
    // null.
    EXPECT_EQ(link.pResObj_, nullptr);
}

TEST(WfstContainer, AMappingOfItsOwnLoadsFromAUnit)
{
    restest::Manager m;
    const ResSet k = key(3, "TRIPHO2STATEID");
    // The ids are stored in two bytes each: -2 read without its sign would come back as 65534, and
    // 300 would not survive being cut to one byte.
    ASSERT_EQ(m.addM(k, WKX::write_family_unit(WKX::write_state_map_image({-2, 7, 300}))), 0);
    const auto* map = static_cast<const WKX::TriPhone2StateIdMap*>(WKX::as_link(m.mgr->Res_query(&k))->pResObj_);
    ASSERT_EQ(map->count, 3u);
    EXPECT_EQ(map->ids[0], -2) << "sign-extended";
    EXPECT_EQ(map->ids[2], 300);
}

TEST(SymbolTables, MurmurHash64AOfWorkedInputs)
{
    // With length 0 and seed 0 the hash starts at 0, and neither multiplying nor xor-shifting
    // moves it from there.
    EXPECT_EQ(WKX::MurmurHash64A("", 0, 0), 0u);
    // h = len * m, tail byte 0x61 folded, times m, then the three finishing steps.
    EXPECT_EQ(WKX::MurmurHash64A("a", 1, 0), 0x071717d2d36b6b11ull);
    EXPECT_EQ(WKX::MurmurHash64A("sil", 3, 0), 0x76bcda18836b7cd2ull);
    EXPECT_EQ(WKX::MurmurHash64A("abcdefghi", 9, 0), 0xc9b9d84356146ac2ull); // one block and a tail
}

TEST(SymbolTables, TriphoneIdsAndPhoneNames)
{
    restest::Manager m;
    const ResSet k = key(1, "TRIPHONESYMS");
    // Each entry is the three phone indices followed by the id. The run for (1, 2) is given out of
    // order, with c as 0, 2, 1, so the lookups also show that the order of input does not matter.
    const std::string img = WKX::write_triphone_syms_image(
        {"sil", "a", "b"}, {{0, 0, 0, 40}, {1, 2, 0, 7}, {1, 2, 2, 9}, {1, 2, 1, 8}, {2, 1, 1, 1000}});
    ASSERT_EQ(m.addM(k, WKX::write_family_unit(img)), 0);
    const auto* t = static_cast<const WKX::TriphoneSymsBase*>(WKX::as_link(m.mgr->Res_query(&k))->pResObj_);
    struct {
        int a, b, c, id;
    } cases[] = {{1, 2, 0, 7}, {1, 2, 1, 8}, {1, 2, 2, 9}, {2, 1, 1, 1000}, {0, 0, 0, 40},
                 {1, 2, 3, -1} /* c not in the run */, {0, 1, 0, -1} /* count 0 */, {3, 0, 0, -1}};
    // The last case asks for phone 3 where only 0 to 2 exist: an index out of range answers -1,
    // like a triphone that is absent.
    for (const auto& c : cases)
        EXPECT_EQ(t->triphone_id(c.a, c.b, c.c), c.id) << c.a << c.b << c.c;
    EXPECT_EQ(t->sil_triphone_id(), 40);
    EXPECT_EQ(t->phone_id("b"), 2);
    // The explicit length limits the comparison to "a", so the text need not end where the name
    // does.
    EXPECT_EQ(t->phone_id("ab", 1), 1);
    EXPECT_EQ(t->phone_id("c"), -1);
    EXPECT_STREQ(t->phone_name(1), "a");
    EXPECT_EQ(t->phone_name(3), nullptr);

    // A directory run beyond the table.
    std::string bad = img;
    bad[WKX::kSectionHeadSize + 4 * 5] = 100;
    EXPECT_EQ(m.addM(key(2, "TRIPHONESYMS"), WKX::write_family_unit(bad)), 60001);
}

TEST(SymbolTables, WordTablesKeepIndicesListsAndTheirHashIndex)
{
    restest::Manager m;
    const ResSet k = key(1, "WORDSYMS");
    ASSERT_EQ(m.addM(k, WKX::write_family_unit(WKX::write_word_syms_image(
                            {"alpha", "", "gamma"}, 3, {{{1, 2}, {3}}, {}, {{9, 9, 9}}}, {"first", "second"}))),
              0);
    const auto* w = static_cast<const WKX::WordSyms*>(WKX::as_link(m.mgr->Res_query(&k))->pResObj_);
    ASSERT_EQ(w->wordCount, 3);
    EXPECT_STREQ(w->words[2], "gamma") << "the empty word keeps its index";
    // The hash index holds the two words with text, while the word array keeps all three; sizes of
    // the two must not be used for one another.
    EXPECT_EQ(w->index.size(), 2u);
    EXPECT_EQ(w->index.contains("", 0), 0);
    EXPECT_EQ(w->index.contains("gamma", 5), 1);
    EXPECT_EQ(w->index.maxLen_, 5u);
    EXPECT_EQ(w->lists[0].counts[0], 2);
    EXPECT_EQ(w->lists[0].lists[1][0], 3u);
    // Lists go by word index: the empty word has an empty entry of its own, so "gamma" still finds
    // its lists at 2.
    EXPECT_EQ(w->lists[2].lists[0][2], 9u);
    ASSERT_EQ(w->listNamePtrs.size(), 2u);
    EXPECT_STREQ(w->listNamePtrs[1], "second");

    // Type other than 3: no lists, no list names.
    ASSERT_EQ(m.addM(key(2, "WORDSYMS"), WKX::write_family_unit(WKX::write_word_syms_image({"x"}, 1))), 0);
    const ResSet k2 = key(2, "WORDSYMS");
    const auto* plain = static_cast<const WKX::WordSyms*>(WKX::as_link(m.mgr->Res_query(&k2))->pResObj_);
    EXPECT_TRUE(plain->lists.empty());
    EXPECT_TRUE(plain->listNamePtrs.empty());

    // A word text offset beyond the image.
    std::string bad = WKX::write_word_syms_image({"x"}, 1);
    bad[8] = 0x7f;
    bad[9] = 0x7f;
    EXPECT_EQ(m.addM(key(3, "WORDSYMS"), WKX::write_family_unit(bad)), 60001);
}

// The mapping's key sorts before the container's: the manager's teardown
// takes the container first instead of stopping at the held mapping.
TEST(WfstContainer, TeardownReleasesAContainerBeforeItsMapping)
{
    // The manager is made directly and not through the fixture, so that the return code of its
    // destruction can be checked.
    IRes_mgr* mgr = createResMgr("/nonexistent/wkx_g.cfg");
    const std::string dir = restest::temp_dir(), path = dir + "/c.wfst";
    restest::write_file(path, container({WKX::write_container_section("TRIPHO2STATEID", map_image())}));
    // Id 20 puts the container behind its mapping, whose id is 11. A teardown in plain key order
    // would meet the mapping while it is still held.
    const ResSet k = key(20, "WFST");
    ASSERT_EQ(mgr->Res_add(&k, path.c_str(), 1, nullptr, 0), 0);
    EXPECT_EQ(destroyResMgr(mgr), 0);
}

TEST(WfstContainer, TheMakerWritesWhatTheWritersWrite)
{
    const std::string dir = restest::temp_dir();
    // Describes the same net as three_nodes(): an arc line gives source, target, cost and label,
    // and the node lines give the levels in index order.
    restest::write_file(dir + "/net.txt", "node 2\narc 0 1 5 1\nnode 1\narc 1 2 7 2\narc 1 2 3 0\nnode 0\nend 2\naux 77\n");
    restest::write_file(dir + "/map.txt", "0 1 2\n3 4 5\n");
    restest::write_file(dir + "/g2p.txt", "in <eps>\nin a\nout <eps>\nout <s>\nout </s>\nout 4\nstates 1\n"
                                          "arc 0 1 3 0 9\nfinal 0 0\n");
    const std::string mk = std::string("'") + WKX_MKRES + "' ";
    // The steps are chained with && because later ones read the images of earlier ones, and so
    // that a failure in any of them reaches the exit code.
    const std::string cmd = mk + "image net '" + dir + "/net.txt' '" + dir + "/net.img' && " + mk + "image map '" + dir +
                            "/map.txt' '" + dir + "/map.img' && " + mk + "container '" + dir + "/c.wfst' WFSTNETRES='" +
                            dir + "/net.img' G2P TRIPHO2STATEID='" + dir + "/map.img' && " + mk + "unit '" + dir +
                            "/map.img' '" + dir + "/map.unit' && " + mk + "image g2p '" + dir + "/g2p.txt' '" + dir +
                            "/g2p.img' && " + mk + "toy-grammar '" + dir + "/toy.gram'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // G2P was named without a file on the command line, which has to produce a section with a head
    // and no data.
    EXPECT_EQ(restest::read_file(dir + "/c.wfst"),
              container({WKX::write_container_section("WFSTNETRES", net_image()), WKX::write_container_section("G2P", ""),
                         WKX::write_container_section("TRIPHO2STATEID", map_image())}));
    EXPECT_EQ(restest::read_file(dir + "/map.unit"), WKX::write_family_unit(map_image()));
    EXPECT_EQ(restest::read_file(dir + "/g2p.img"),
              WKX::write_g2p_image({"<eps>", "a"}, {"<eps>", "<s>", "</s>", "4"}, {{{1, 3, 0, 9}}}, {{0, 0}}));
    EXPECT_EQ(restest::read_file(dir + "/toy.gram"), WKX::write_grammar(WKX::toy_grammar_sections()));
    EXPECT_NE(std::system((mk + "image nope '" + dir + "/net.txt' '" + dir + "/x' 2>/dev/null").c_str()), 0);
}

// Our in-place reader against libsnappy's output: literals, copies that
// overlap themselves, long literal runs; with the family table applied on
// the way; and a block placed where the output would overrun it.
TEST(WfstContainer, InPlaceUnzipMatchesSnappyAndRefusesAnOverrun)
{
    std::string random, repeated, mixed;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; ++i) {
        // A fixed seed keeps the data the same in every run, and the unsigned product wraps by
        // definition. The top byte is used because the low bits of such a generator repeat after a
        // short period.
        x = x * 1103515245u + 12345u;
        random.push_back((char)(x >> 24));
        // A period of 3 makes the compressor emit copies longer than their distance, which read
        // bytes the same copy has just written; copying them as one block would give wrong output.
        repeated.push_back("abc"[i % 3]);
        mixed.push_back(i % 1000 < 300 ? (char)(x >> 24) : (char)('a' + i % 7));
    }
    for (const std::string* data : {&random, &repeated, &mixed}) {
        const std::string unit = WKX::write_snappy_unit(*data);
        // The block goes to the end of the buffer and the output grows from the start towards it.
        // Its start is rounded down to a multiple of 4, so a gap of 10 gives 8, which keeps the
        // block inside the buffer.
        const uint64_t cap = data->size() + WKX::kWfstSlack, from = (cap - unit.size()) & ~(uint64_t)3;
        for (bool table : {false, true}) {
            // A fresh buffer for each pass, since unpacking in place overwrites the compressed
            // block.
            std::string buf(cap, '\0');
            std::memcpy(&buf[from], unit.data(), unit.size());
            ASSERT_EQ(MySARN_ESR::snappy::UnzipInPlace(&buf[0], cap, from, unit.size(),
                                                       table ? WKX::kWkxWfstTable : nullptr),
                      data->size());
            std::string want = *data;
            // The cast to an unsigned byte is needed because a plain char may be negative and
            // would index before the table.
            if (table)
                for (char& c : want)
                    c = (char)WKX::kWkxWfstTable[(uint8_t)c];
            // Only the output's length is compared; behind it the buffer may still hold remains of
            // the compressed block.
            EXPECT_TRUE(buf.compare(0, want.size(), want) == 0);
        }
    }
    // Output from the block's own start: incompressible data trails its
    // input and decodes; repeated data soon writes over what is still to be
    // read, and is refused.
    for (const std::string* data : {&random, &repeated}) {
        const std::string unit = WKX::write_snappy_unit(*data);
        std::string buf = unit + std::string(data->size(), '\0');
        // A refusal is reported as length 0. For the repeated text a copy of a few bytes yields up
        // to 64, so writing overtakes reading almost at once.
        EXPECT_EQ(MySARN_ESR::snappy::UnzipInPlace(&buf[0], buf.size(), 0, unit.size()),
                  data == &random ? random.size() : 0u);
    }
}
