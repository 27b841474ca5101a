// Grapheme-to-phoneme conversion and the grammar resources, on models and
// grammars the writers make (the toy grammar among them).
#include "G2p.h"
#include "ModelFile.h"
#include "ResLoader_WkxGram.h"
#include "res_fixture.h"

#include <cstring>

using restest::key;
using restest::LogCapture;

namespace {

// Units a, b, a|b, c; output 3 is "12|7". Paths for "ab": a then b (10 + 1)
// to state 2, or a|b (4) to state 2; an empty-input arc from 0 to 3.
std::string g2p_image(uint32_t abWeight = 4, uint32_t bTarget = 2)
{
    return WKX::write_g2p_image({"<eps>", "a", "b", "a|b", "c"}, {"<eps>", "<s>", "</s>", "12|7", "5", "9"},
                                {{{1, 4, 1, 10}, {3, 3, 2, abWeight}, {0, 5, 3, 50}}, {{2, 5, bTarget, 1}}, {}, {}, {}},
                                {{2, 0}, {3, 0}, {4, 0}});
}

struct Model {
    explicit Model(const std::string& img)
    {
        EXPECT_EQ(WKX::g2p_load_model(m, reinterpret_cast<const uint8_t*>(img.data()), img.size()), 0);
    }
    std::vector<std::string> phones(const std::string& word, int* ret = nullptr)
    {
        WKX::G2pWorkspace ws;
        std::vector<std::string> out;
        const int r = WKX::word_to_phones(ws, word, out, m);
        if (ret)
            *ret = r;
        return out;
    }
    WKX::G2pModel m;
};

typedef std::vector<std::string> Texts;

} // namespace

TEST(G2p, CheapestPathsAndTheirPhones)
{
    Model m(g2p_image());
    // a|b (4) beats a, b (11); its label "12|7" gives two phones.
    EXPECT_EQ(m.phones("ab"), (Texts{"12", "7"}));
    EXPECT_EQ(m.phones("AB"), (Texts{"12", "7"})) << "capitals as lower case";
    // Only the empty-input arc leads to a final state.
    EXPECT_EQ(m.phones(""), (Texts{"9"}));
    Model costly(g2p_image(30));
    EXPECT_EQ(costly.phones("ab"), (Texts{"5", "9"}));
}

TEST(G2p, WordsThatGiveNoPhones)
{
    Model m(g2p_image());
    for (const char* word : {"a1", "a b"}) {
        LogCapture log;
        int ret = 0;
        EXPECT_TRUE(m.phones(word, &ret).empty());
        EXPECT_EQ(ret, -1) << word;
        const std::string text = log.text();
        EXPECT_NE(text.find(std::string("g2p input word: ") + word + " has bad character which donot support"),
                  std::string::npos);
        EXPECT_NE(text.find("word_to_fsa | lowercase err. word = "), std::string::npos);
    }
    // No letter is a unit: a lattice without final states, 0 and no phones.
    LogCapture log;
    int ret = -1;
    EXPECT_TRUE(m.phones("xyz", &ret).empty());
    EXPECT_EQ(ret, 0);
    EXPECT_NE(log.text().find("g2p_wordlat has no endnode"), std::string::npos);
}

TEST(G2p, EqualTotalsKeepTheFinalStateMetFirst)
{
    // a then b ends in state 4 (3 + 1), a|b in state 2 (4), composed earlier.
    Model m(WKX::write_g2p_image({"<eps>", "a", "b", "a|b"}, {"<eps>", "<s>", "</s>", "12|7", "5", "9"},
                                 {{{1, 4, 1, 3}, {3, 3, 2, 4}}, {{2, 5, 4, 1}}, {}, {}, {}}, {{2, 0}, {4, 0}}));
    EXPECT_EQ(m.phones("ab"), (Texts{"12", "7"}));
}

TEST(G2p, ModelImagesBeyondTheirBoundsFail)
{
    WKX::G2pModel m;
    std::string img = g2p_image(4, 9); // a target beyond the states
    EXPECT_EQ(WKX::g2p_load_model(m, reinterpret_cast<const uint8_t*>(img.data()), img.size()), -1);
    img = g2p_image();
    img.resize(img.size() - 3);
    WKX::G2pModel cut;
    EXPECT_EQ(WKX::g2p_load_model(cut, reinterpret_cast<const uint8_t*>(img.data()), img.size()), -1);
}

namespace {

std::vector<WKX::GramSection> toy() { return WKX::toy_grammar_sections(); }

int add_gram(restest::Manager& m, const std::string& unit, int id = 1)
{
    return m.addM(key(id, "WKX_GRAM"), unit);
}

const WKX::GramRes* gram(restest::Manager& m, int id = 1)
{
    const ResSet k = key(id, "WKX_GRAM");
    IRes* l = m.mgr->Res_query(&k);
    return l ? static_cast<const WKX::GramRes*>(WKX::as_link(l)->pResObj_) : nullptr;
}

} // namespace

TEST(Grammar, TheToyGrammarLoadsEveryTable)
{
    restest::Manager m;
    std::vector<WKX::GramSection> s = toy();
    s[7].encrypt = true; // "encrypt" substitutes
    s[1].cipher = "ENCRYPT"; // any other tag is plain
    s.insert(s.begin() + 3, WKX::GramSection{"notes", "skipped"});
    LogCapture log(1);
    ASSERT_EQ(add_gram(m, WKX::write_grammar(s)), 0);
    EXPECT_NE(log.text().find("Invalid GRAM RES type: notes"), std::string::npos);
    const WKX::GramRes* g = gram(m);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->phones().entry_count(), 23);
    EXPECT_EQ(g->alpha()[1], "xiao3 ming2");
    const int64_t k = g->pingy().index().find("ming2", 5);
    ASSERT_GE(k, 0);
    ASSERT_EQ(g->pingy().count_of(k), 1u);
    EXPECT_EQ(g->pingy().lines_of(k)[0], 4u);
    EXPECT_EQ(g->phone_seq().size_of(4), 2u);
    EXPECT_EQ(g->phone_seq().entry(4)[1], 8);
    EXPECT_EQ(g->phy2state().entry(2)[2], 8);
    EXPECT_EQ(g->words().index().maxLen_, 4u);

    WKX::ResLoader_WkxGram loader;
    const ResSet k1 = key(1, "WKX_GRAM");
    IRes* link = m.mgr->Res_query(&k1);
    EXPECT_EQ(loader.set_parameter(link, "p", "v"), 60005);
    EXPECT_EQ(loader.update(link, "x", 1, nullptr, 0), 0);
    EXPECT_EQ(gram(m), g);
}

TEST(Grammar, InvalidContainers)
{
    struct Case {
        const char* what;
        std::vector<WKX::GramSection> sections;
        int top; // byte of the top head to change, or -1
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong fingerprint", toy(), WKX::kSectionMd5At, "Res WKX_GRAM is InValid"});
    cases.push_back({"byte 94 not 0", toy(), 94, "Res WKX_GRAM is InValid"});
    cases.push_back({"seven kinds", toy(), -1, "InValid GRAM RES."});
    cases.back().sections.pop_back();
    cases.push_back({"a kind twice", toy(), -1, "InValid GRAM RES."});
    cases.back().sections[7] = cases.back().sections[6];
    cases.push_back({"g2p body off its fingerprint", toy(), -1, "err, load g2p model_data failed,md5 err"});
    cases.back().sections[5].data.back() ^= 1;
    cases.push_back({"dictionary line with a blank", toy(), -1, " is NOT find."});
    cases.back().sections[1].data += "ni3 x\n";
    cases.push_back({"plain data tagged encrypt", toy(), -1, "InValid GRAM RES."});
    cases.back().sections[2].cipher = std::string("encrypt", 7);
    cases.push_back({"phone id beyond the phone list", toy(), -1, "InValid GRAM RES."});
    cases.back().sections[2].data[17] = 100;
    for (const Case& c : cases) {
        std::string img = WKX::write_grammar_image(c.sections);
        if (c.top >= 0)
            img[(size_t)c.top] = img[(size_t)c.top] == 'a' ? 'b' : 'a';
        restest::Manager m;
        LogCapture log;
        EXPECT_EQ(add_gram(m, WKX::write_snappy_unit(img)), 60007) << c.what;
        EXPECT_NE(log.text().find(c.message), std::string::npos) << c.what;
        EXPECT_EQ(gram(m), nullptr) << c.what;
    }
    // A unit shorter than the sections it announces.
    std::string img = WKX::write_grammar_image(toy());
    img[WKX::kSectionCountAt] = 9;
    restest::Manager m;
    EXPECT_EQ(add_gram(m, WKX::write_snappy_unit(img)), 60007);
}

TEST(Grammar, LinesAndMappingSections)
{
    const std::string text = "a\n\nb\nc";
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text.data());
    WKX::GramListLoader list;
    WKX::GramDictLoader dict;
    WKX::GramAlphaLoader alpha;
    ASSERT_EQ(list.load_mem_res(t, text.size()), 0);
    ASSERT_EQ(dict.load_mem_res(t, text.size()), 0);
    ASSERT_EQ(alpha.load_mem_res(t, text.size()), 0);
    // Without its LF the last line counts only for the readings.
    EXPECT_EQ(list.entry_count(), 2);
    EXPECT_EQ(dict.entry_count(), 2);
    EXPECT_EQ(alpha.entry_count(), 3);

    // s = 3, L = 16 + 3 x 2 x 5: five entries of three values.
    const std::string fixed = WKX::write_gram_mapping(3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {0, 0, 9}}, 2);
    ASSERT_EQ(fixed.size(), 46u);
    WKX::GramMappingLoader<uint16_t> l2p;
    ASSERT_EQ(l2p.load_mem_res(reinterpret_cast<const uint8_t*>(fixed.data()), fixed.size()), 0);
    EXPECT_EQ(l2p.entry_count(), 5);
    EXPECT_EQ(l2p.entry(4)[2], 9);

    // Counted entries; a count past the end is refused.
    std::string counted = WKX::write_gram_mapping(0, {{5}, {}, {6, 7}}, 1);
    WKX::GramMappingLoader<uint8_t> seq;
    ASSERT_EQ(seq.load_mem_res(reinterpret_cast<const uint8_t*>(counted.data()), counted.size()), 0);
    EXPECT_EQ(seq.entry_count(), 3);
    EXPECT_EQ(seq.size_of(1), 0u);
    EXPECT_EQ(seq.entry(2)[1], 7);
    counted.back() = 0;
    counted[16 + 3] = 9;
    WKX::GramMappingLoader<uint8_t> bad;
    EXPECT_EQ(bad.load_mem_res(reinterpret_cast<const uint8_t*>(counted.data()), counted.size()), 60011);

    // A key's lines gather under its first position.
    const std::string dup = "k\nz\nk\n";
    WKX::GramDictLoader d;
    ASSERT_EQ(d.load_mem_res(reinterpret_cast<const uint8_t*>(dup.data()), dup.size()), 0);
    const int64_t k = d.index().find("k", 1);
    ASSERT_EQ(d.count_of(k), 2u);
    EXPECT_EQ(d.lines_of(k)[1], 2u);
}

// Pairs {1, 1} and {0, 1000001} would share a key of acceptor x 1000000 +
// model in 32 bits: the arc of "a" into state 1 (final, phone 5) would land
// on the dead end the empty-input arc reaches.
TEST(G2p, PairsOfLargeModelsKeepTheirOwnStates)
{
    std::vector<std::vector<WKX::G2pArcSpec>> states(1000002);
    states[0] = {{0, 3, 1000001, 0}, {1, 4, 1, 0}};
    Model m(WKX::write_g2p_image({"<eps>", "a"}, {"<eps>", "<s>", "</s>", "9", "5"}, states, {{1, 0}}));
    EXPECT_EQ(m.phones("a"), (Texts{"5"}));
}
