// The keyword content compiler on the toy grammar: records, options, names,
// encodings, numbers, updates and the resource parameters it reads.
#include "ResCfg.h"
#include "ResLoader_WkxContent.h"
#include "res_fixture.h"

#include <cstring>

using restest::key;
using restest::LogCapture;

namespace {

// 你好小明 and punctuation in GBK.
const std::string kNiHao = "\xc4\xe3\xba\xc3", kXiaoMing = "\xd0\xa1\xc3\xf7";
const std::string kStop = "\xa1\xa3", kWideComma = "\xa3\xac";

// Holds a manager with one grammar loaded, which each content compile names as its dependency.
// Contents default to id 2, the key that update() also targets.
struct Rig {
    restest::Manager m;
    const ResSet gramKey = key(1, "WKX_GRAM"), contentKey = key(2, "WKX_CONTENT");
    explicit Rig(std::vector<WKX::GramSection> g = WKX::toy_grammar_sections())
    {
        // EXPECT and not ASSERT, because the fatal form returns from the function and can't be
        // used in a constructor.
        EXPECT_EQ(m.addM(gramKey, WKX::write_grammar(g)), 0);
    }
    // Returns the loader's code unchanged so that failures can be tested. Another id keeps several
    // contents beside each other on the same grammar.
    int add(const std::string& content, int id = 2)
    {
        const ResSet k = key(id, "WKX_CONTENT");
        return m.mgr->Res_addM(&k, content.data(), content.size(), &gramKey, 1, 0);
    }
    int update(const std::string& content)
    {
        return m.mgr->Res_update(&contentKey, content.data(), content.size(), &gramKey, 1);
    }
    // The net belongs to the manager; the pointer is borrowed. Null means that no resource is held
    // under that id.
    const WKX::KeywordNet* net(int id = 2)
    {
        const ResSet k = key(id, "WKX_CONTENT");
        IRes* l = m.mgr->Res_query(&k);
        return l ? static_cast<const WKX::KeywordNet*>(WKX::as_link(l)->pResObj_) : nullptr;
    }
};

std::vector<uint16_t> states(const WKX::KeyWord_Arc& a) { return std::vector<uint16_t>(a.stateIds, a.stateIds + a.nState); }

// Records and names of two nets agree.
void expect_same(const WKX::KeywordNet* a, const WKX::KeywordNet* b)
{
    // The counts are fatal checks because the loops below index both nets by a's counts.
    ASSERT_EQ(a->nArcNum, b->nArcNum);
    ASSERT_EQ(a->nSymbolNum, b->nSymbolNum);
    // Whole records are compared byte by byte, so the unused slots, such as those after the last
    // sub-threshold, have to be filled alike too.
    for (int32_t i = 0; i < a->nArcNum; ++i)
        EXPECT_EQ(std::memcmp(&a->pArcs[i], &b->pArcs[i], sizeof a->pArcs[i]), 0) << i;
    for (int32_t i = 0; i < a->nSymbolNum; ++i)
        EXPECT_STREQ(a->pSymbols[i], b->pSymbols[i]);
}

// The configuration is shared by the whole process, so the old value has to come back even when a
// fatal check leaves the test early. The destructor does that.
struct ParamScope {
    ParamScope(bool& field, bool value) : f(field), old(field) { f = value; }
    ~ParamScope() { f = old; }
    bool& f;
    bool old;
};

} // namespace

TEST(Content, ThePhraseAndItsOptionsBecomeOneRecord)
{
    Rig r;
    // Options follow the phrase, split by semicolons; nSubCM lists pairs of word and threshold
    // split by commas.
    ASSERT_EQ(r.add("你好小明;nCM:900;ID:3;bAbsord:1;nSubCM:0 850,2 800"), 0);
    const WKX::KeywordNet* net = r.net();
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->nArcNum, 1);
    // Symbol 0 is the fixed "-", so one phrase gives two symbols and its keywordIndex is 1.
    ASSERT_EQ(net->nSymbolNum, 2);
    EXPECT_STREQ(net->pSymbols[0], "-");
    EXPECT_STREQ(net->pSymbols[1], "你好小明");
    EXPECT_EQ(net->pDecConfidence, nullptr);
    const WKX::KeyWord_Arc& a = net->pArcs[0];
    // sil n i h ao x iao m ing sil: eight triphones t = (p0 x 21 + p1) x 22 + p2,
    // unit t mod 16, states 3u to 3u + 2.
    EXPECT_EQ(states(a), (std::vector<uint16_t>{24, 25, 26, 39, 40, 41, 6,  7,  8,  21, 22, 23,
                                                36, 37, 38, 3,  4,  5,  18, 19, 20, 6,  7,  8}));
    EXPECT_EQ(a.keywordIndex, 1);
    EXPECT_EQ(a.nCM, 900);
    EXPECT_EQ(a.nID, 3);
    EXPECT_EQ(a.bAbsord, 1);
    EXPECT_EQ(a.nPass2CM, 0);
    // Each syllable has two phones, each phone one triphone of three states, so a word starts
    // every 6 states.
    ASSERT_EQ(a.nWordBound, 4);
    EXPECT_EQ(std::vector<int16_t>(a.wordBounds, a.wordBounds + 4), (std::vector<int16_t>{0, 6, 12, 18}));
    ASSERT_EQ(a.nSubCM, 2);
    EXPECT_EQ(a.subCM[0].word, 0);
    EXPECT_EQ(a.subCM[0].threshold, 850);
    EXPECT_EQ(a.subCM[1].word, 2);
    EXPECT_EQ(a.subCM[1].threshold, 800);
    // The slot after the last pair holds end marks. The fields are signed, so the casts show -1 as
    // 65535 and -32768 as 32768.
    EXPECT_EQ((uint16_t)a.subCM[2].word, 65535);
    EXPECT_EQ((uint16_t)a.subCM[2].threshold, 32768);

    // The same text in GBK compiles to the same net.
    ASSERT_EQ(r.add(kNiHao + kXiaoMing + ";nCM:900;ID:3;bAbsord:1;nSubCM:0 850,2 800", 3), 0);
    // The first net is still held under id 2, so both can be compared side by side.
    expect_same(net, r.net(3));
}

TEST(Content, LengthsAndDependencies)
{
    Rig r;
    std::string content = "你好小明;nCM:900";
    // The limit counts bytes, not characters. Empty options fill the text up to 128, which passes;
    // one more semicolon is refused.
    content.resize(128, ';');
    EXPECT_EQ(r.add(content), 0);
    EXPECT_EQ(r.add(content + ";", 3), 60005);
    // No dependency, two, or one that is not a grammar.
    const ResSet k = key(4, "WKX_CONTENT");
    EXPECT_EQ(r.m.mgr->Res_addM(&k, "abc", 3, nullptr, 0, 0), 60006);
    const ResSet two[] = {r.gramKey, r.gramKey};
    EXPECT_EQ(r.m.mgr->Res_addM(&k, "abc", 3, two, 2, 0), 60006);
    const ResSet filler = key(9, "WKX_FILLER");
    // The filler itself has to load, so that the refusal below is due to its kind and not to a
    // missing resource.
    ASSERT_EQ(r.m.addM(filler, restest::filler_file()), 0);
    EXPECT_EQ(r.m.mgr->Res_addM(&k, "abc", 3, &filler, 1, 0), 60006);
}

TEST(Content, OptionValues)
{
    struct Case {
        const char* options;
        // Values above 3000 are cut to 3000. Zero, negative and unreadable ones give the default
        // 1000 silently; a missing colon gives it with a warning.
        int16_t nCM;
        // A bad pair is dropped alone: of "1 2,3,4 5" the first and third remain and move
        // together.
        std::vector<std::pair<int16_t, int16_t>> subCM;
        const char* warning;
    } cases[] = {
        {";nCM:5000", 3000, {}, nullptr},
        {";nCM:0", 1000, {}, nullptr},
        {";nCM:-7", 1000, {}, nullptr},
        {";nCM:many", 1000, {}, nullptr},
        {";nCM", 1000, {}, "load_res nCM section format err. use default nCmThreshold"},
        {";nSubCM:1 2,3,4 5", 1000, {{1, 2}, {4, 5}}, "Invalid subCM section format. skip it"},
    };
    int id = 2;
    for (const Case& c : cases) {
        Rig r;
        LogCapture log(1);
        ASSERT_EQ(r.add(std::string("nihao") + c.options, id), 0) << c.options;
        const WKX::KeyWord_Arc& a = r.net(id)->pArcs[0];
        EXPECT_EQ(a.nCM, c.nCM) << c.options;
        ASSERT_EQ(a.nSubCM, (int16_t)c.subCM.size()) << c.options;
        for (size_t j = 0; j < c.subCM.size(); ++j) {
            EXPECT_EQ(a.subCM[j].word, c.subCM[j].first);
            EXPECT_EQ(a.subCM[j].threshold, c.subCM[j].second);
        }
        const std::string text = log.text();
        if (c.warning)
            EXPECT_EQ(LogCapture::count(text, c.warning), 1u) << c.options;
        EXPECT_EQ(a.nID, 0) << "no ID: the first record's index";
    }
}

TEST(Content, KeywordNames)
{
    struct Case {
        // The name ends at a wide comma or a slash, while a full stop stays part of it.
        std::string content;
        int ret;
        const char* name;
    } cases[] = {
        {kNiHao + kWideComma + kXiaoMing, 0, "你好"},
        {kNiHao + kStop + kXiaoMing, 0, "你好。小明"},
        {"nihao/ni", 0, "nihao"},
    };
    for (const Case& c : cases) {
        Rig r;
        ASSERT_EQ(r.add(c.content), c.ret) << c.name;
        EXPECT_STREQ(r.net()->pSymbols[1], c.name);
    }
    // 63 double-byte characters are 189 bytes of UTF-8; one blank more is
    // 190 and too long. The full stops drop out before the compile.
    std::string name = kNiHao;
    // 2 + 61 = 63 characters are 126 bytes in GBK. Even with the blank this is 127, below the
    // limit of 128, so the failure comes from the name's length in UTF-8 and not from the
    // content's.
    for (int i = 0; i < 61; ++i)
        name += kStop;
    Rig r;
    EXPECT_EQ(r.add(name), 0);
    EXPECT_EQ(std::strlen(r.net()->pSymbols[1]), 189u);
    LogCapture log;
    EXPECT_EQ(r.add(name + " ", 3), 60011);
    EXPECT_NE(log.text().find("load_res word is too long "), std::string::npos);
}

TEST(Content, NumbersOfTwoToFiveDigitsAreAlsoReadWithPlaces)
{
    // With 1 the place words are spoken, with 0 each digit stands alone. A zero at the end is
    // silent, one in the middle is read as ling2, and beyond five digits the flag changes nothing.
    EXPECT_EQ(WKX::number2alpha("12", 1), " yi1 shi2 er4 ");
    EXPECT_EQ(WKX::number2alpha("12", 0), " yi1  er4 ");
    EXPECT_EQ(WKX::number2alpha("120", 1), " yi1 bai3 er4 shi2");
    EXPECT_EQ(WKX::number2alpha("105", 1), " yi1 bai3 ling2 shi2 wu3 ");
    EXPECT_EQ(WKX::number2alpha("123456", 1), WKX::number2alpha("123456", 0));
    struct Case {
        const char* digits;
        // One count for each expected record. N phones with both sil give N - 2 triphones of three
        // states: "12" with places has 10 phones, so 24 states, and without them 8 phones, so 18.
        std::vector<int16_t> stateCounts;
    } cases[] = {
        // sil n i h ao + yi1 shi2 er4 (i sh i er) or yi1 er4 (i er) + sil
        {"12", {24, 18}},
        {"7", {18}},          // q i
        {"123456", {39}},     // i er s an s i u l iu
    };
    for (const Case& c : cases) {
        Rig r;
        ASSERT_EQ(r.add(kNiHao + c.digits), 0) << c.digits;
        const WKX::KeywordNet* net = r.net();
        ASSERT_EQ(net->nArcNum, (int32_t)c.stateCounts.size()) << c.digits;
        for (size_t i = 0; i < c.stateCounts.size(); ++i)
            EXPECT_EQ(net->pArcs[i].nState, c.stateCounts[i]) << c.digits;
    }
}

TEST(Content, UpdatesAppendAndAFailedOneKeepsTheNet)
{
    Rig r;
    ASSERT_EQ(r.add("nihao"), 0);
    ASSERT_EQ(r.update(kXiaoMing + ";nCM:700"), 0);
    const WKX::KeywordNet* net = r.net();
    ASSERT_EQ(net->nArcNum, 2);
    ASSERT_EQ(net->nSymbolNum, 3);
    EXPECT_STREQ(net->pSymbols[1], "nihao");
    EXPECT_STREQ(net->pSymbols[2], "小明");
    EXPECT_EQ(net->pArcs[1].keywordIndex, 2);
    EXPECT_EQ(net->pArcs[1].nID, 1) << "the old record count";
    EXPECT_EQ(net->pArcs[1].nCM, 700);
    EXPECT_EQ(net->pArcs[0].nCM, 1000);

    // A copy, since a pointer into the net could not show a change made by the updates that
    // follow.
    const std::vector<uint16_t> before = states(net->pArcs[0]);
    EXPECT_EQ(r.update("?!"), 60011); // nothing survives the preprocessing
    EXPECT_EQ(r.update(std::string(129, 'a')), 60005);
    // The same address as before: a refused update neither replaces the net nor leaves a
    // half-added record in it.
    ASSERT_EQ(r.net(), net);
    EXPECT_EQ(net->nArcNum, 2);
    EXPECT_EQ(states(net->pArcs[0]), before);
    EXPECT_STREQ(net->pSymbols[2], "小明");

    // A link without a net refuses an update.
    WKX::ResLoader_WkxContent loader;
    WKX::GeneralResourceLink bare;
    IRes* dep = r.m.mgr->Res_query(&r.gramKey);
    // Calls the loader directly, past the manager, because a link without a net is built by hand
    // here.
    EXPECT_EQ(loader.update(&bare, "nihao", 5, &dep, 1), 60005);
}

TEST(Content, ModesAndTheGrammarTheyRead)
{
    {
        Rig r;
        // Set after the grammar is loaded and before the compile. The inner block ends its effect
        // before the next mode is tried.
        ParamScope alpha(ResCfg::instance().wres_param_normal_alphabetic_, true);
        ASSERT_EQ(r.add(kNiHao + kXiaoMing), 0);
        const WKX::KeywordNet* net = r.net();
        ASSERT_EQ(net->nSymbolNum, 2);
        EXPECT_STREQ(net->pSymbols[1], "ni3 hao3 xiao3 ming2 ");
        EXPECT_EQ(net->pArcs[0].keywordIndex, 1);
    }
    {
        // Without Chinese input a GBK word goes to the G2P model, which
        // cannot read it; letters it can: n i h a|o, no word starts.
        Rig r;
        ParamScope chinese(ResCfg::instance().wres_param_input_chinese_, false);
        EXPECT_EQ(r.add(kNiHao), 60011);
        ASSERT_EQ(r.add("NiHao", 3), 0);
        const WKX::KeyWord_Arc& a = r.net(3)->pArcs[0];
        // Four phones and sil on both sides give four triphones, so 4 x 3 = 12 states.
        EXPECT_EQ(a.nState, 12);
        EXPECT_EQ(a.nWordBound, 0);
    }
    {
        // A grammar whose syllables lack "sil".
        std::vector<WKX::GramSection> g = WKX::toy_grammar_sections();
        // Takes the first four bytes, "sil" and its line end, off the phone list. The grammar
        // still loads, so the lack shows up in the compile.
        g[1].data = g[1].data.substr(4);
        Rig r(g);
        LogCapture log;
        EXPECT_EQ(r.add("nihao"), 60011);
        EXPECT_NE(log.text().find("\"sil\" is NOT found in phone list."), std::string::npos);
    }
}
