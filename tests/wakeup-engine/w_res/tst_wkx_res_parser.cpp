// The instance's resource-set parser on a manager of its own: the mode
// table, skipped and missing entries, read locks, the link limit, release.
#include "WkxResParser.h"
#include "res_fixture.h"

#include <vector>

using restest::key;
using restest::LogCapture;

namespace {

// Every key the tests list as present is added to a fresh manager before each test, so what parse
// answers depends on the mode and the list alone. A failed ASSERT in SetUp skips the test body,
// which therefore never runs on a half-filled manager.
class Parser : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m.addM(F, restest::filler_file()), 0);
        ASSERT_EQ(m.addM(K, restest::keyword_file()), 0);
        // The speech key, like the i-vector key below, is added with null data and zero length and
        // must answer 0. Such resources start empty and still count as present for the parser.
        ASSERT_EQ(m.mgr->Res_addM(&S, nullptr, 0, nullptr, 0, 0), 0);
        ASSERT_EQ(m.addM(WFST, "x"), 0);
        ASSERT_EQ(m.addM(VID, WKX::write_vpr(WKX::write_mlp_table(
                                  "VPR_RES", WKX::speaker_entries(WKX::make_speaker_fixture(2, 2, 1), 0, "kw", 0.5f, false),
                                  {}))),
                  0);
        ASSERT_EQ(m.mgr->Res_addM(&IVEC, nullptr, 0, nullptr, 0, 0), 0);
        // A model of one layer for the model and the age groups.
        WKX::ModelEntry w;
        w.name = "weights12";
        w.type = "char";
        w.rows = w.cols = 1;
        w.data = "x";
        const std::string model = WKX::write_model("DNN", WKX::write_mlp_table("MLP_RES_DNN_CHAR", {w}, {}), false);
        for (const ResSet* k : {&MLP, &AGE})
            ASSERT_EQ(m.addM(*k, model), 0) << k->szResType_;
    }
    // Res_query adds no reference of its own, or the checks for zero below would fail. The key
    // must be in the manager, because the result is used without a null check.
    int32_t refs(const ResSet& k) { return m.mgr->Res_query(&k)->get_ref_count(); }

    restest::Manager m;
    const ResSet F = key(1, "WKX_FILLER"), K = key(1, "WKX_KEYWORD"), S = key(1, "WKX_SPEECH"),
                 MLP = key(1, "WKX_MLP"), WFST = key(1, "WFST"), VID = key(1, "WKX_VID"),
                 IVEC = key(1, "WKX_IVECTOR"), AGE = key(1, "WKX_AGE");
};

} // namespace

TEST_F(Parser, TheModeTable)
{
    struct Row {
        const char* name;
        int mode;
        std::vector<ResSet> list;
        int code;
        const char* line;
    };
    // A null line means the log must hold no "ERROR: ret". A WFST stands in for the filler: {WFST,
    // MLP, K} passes in mode 0 while {MLP, K} gives 10006. The WKX_GRAM and WKX_KEYWRD keys were
    // never added, yet they are skipped with code 0, whereas an absent key of a known type stops
    // with 10005.
    const Row rows[] = {
        {"mode 0", 0, {F, MLP, K}, 0, nullptr},
        {"WFST for the filler", 0, {WFST, MLP, K}, 0, nullptr},
        {"no filler", 0, {MLP, K}, 10006, "Mode: 0, nFillerRes= 0 ERROR: ret = 10006"},
        {"empty list", 0, {}, 10006, "Mode: 0, nFillerRes= 0 ERROR: ret = 10006"},
        {"no model", 0, {F, K}, 10006, "Mode: 0, nHMMRes= 0"},
        {"mode 1 without i-vector", 1, {F, MLP, K, VID}, 10006, "Mode: 1, nIvectorRes= 0 ERROR: ret = 10006"},
        {"mode 1", 1, {F, MLP, S, VID, IVEC}, 0, nullptr},
        {"mode 2 without voiceprint", 2, {MLP, K, IVEC}, 10006, "Mode: 2, nVidRes= 0"},
        {"mode 3", 3, {AGE}, 0, nullptr},
        {"mode 3 without age", 3, {F, MLP, K}, 10006, "Mode: 3, nAgeSexRes= 0"},
        {"gram and misspelt skipped", 0, {key(1, "WKX_GRAM"), F, key(2, "WKX_KEYWRD"), MLP, K}, 0,
         "Parse RES fail, ResType: WKX_GRAM, ResId: 1"},
        {"misspelt logged", 0, {key(2, "WKX_KEYWRD"), F, MLP, K}, 0, "Parse RES fail, ResType: WKX_KEYWRD, ResId: 2"},
        {"missing key", 0, {F, MLP, key(9, "WKX_KEYWORD")}, 10005,
         "szResType_ = WKX_KEYWORD can't found. ERROR: ret = 10005"},
        {"mode outside the table", 4, {F, MLP, K}, 10006, "Mode: 4"},
        {"negative mode", -1, {F, MLP, K}, 10006, "Mode: -1"},
    };
    for (const Row& r : rows) {
        WKX::WkxResParser parser(m.mgr, r.mode);
        // A new capture for each row keeps one row's log lines from satisfying the next row's
        // search.
        LogCapture log(2);
        EXPECT_EQ(parser.parse(r.list.data(), (int)r.list.size()), r.code) << r.name;
        const std::string text = log.text();
        if (r.line)
            EXPECT_NE(text.find(r.line), std::string::npos) << r.name << "\n" << text;
        else
            EXPECT_EQ(text.find("ERROR: ret"), std::string::npos) << r.name << "\n" << text;
        // Release must work after a refused parse as well. The rows share one manager, so a
        // reference left here would spoil the counts of the rows that follow.
        EXPECT_EQ(parser.release(), 0);
        EXPECT_EQ(parser.count(), 0);
        for (const ResSet* k : {&F, &K, &MLP, &WFST})
            EXPECT_EQ(refs(*k), 0) << r.name;
    }
}

TEST_F(Parser, ReferencesLocksAndRelease)
{
    WKX::WkxResParser parser(m.mgr, 1);
    const ResSet list[] = {F, MLP, S, VID, IVEC, K};
    ASSERT_EQ(parser.parse(list, 6), 0);
    EXPECT_EQ(parser.count(), 6);
    EXPECT_EQ(parser.read_locks(), 2u) << "the speech and i-vector links";
    EXPECT_EQ(parser.count_res("WKX_SPEECH"), 1);
    EXPECT_EQ(parser.find_res("WKX_VID", 0), m.mgr->Res_query(&VID));
    EXPECT_EQ(parser.find_res("WKX_VID", 1), nullptr);
    EXPECT_EQ(refs(F), 1);
    // The parser's reference alone is enough to refuse the delete.
    EXPECT_EQ(m.mgr->Res_delete(&F), 60010);
    EXPECT_EQ(m.mgr->Res_update(&S, "1,1", 3, &F, 1), 60014) << "the instance's read lock";
    uint32_t len = 0;
    EXPECT_EQ(m.mgr->Res_save(&S, nullptr, 0, &len), 0) << "saves go ahead";

    // Another instance's start while an update holds the write lock.
    WKX::WkxResParser second(m.mgr, 1);
    EXPECT_EQ(second.parse(list, 6), 0) << "two readers";
    second.release();
    WKX::Res* speech = dynamic_cast<WKX::Res*>(m.mgr->Res_query(&S));
    // Both parsers must have let go by now, since the write lock is refused while a reader holds
    // the speech link.
    parser.release();
    ASSERT_EQ(speech->try_write_lock(), 0);
    LogCapture log(2);
    EXPECT_EQ(second.parse(list, 6), 10011);
    EXPECT_NE(log.text().find("pResLink->try_read_lock error. ERROR: ret = 10011"), std::string::npos);
    EXPECT_EQ(refs(S), 0) << "the refused link is not held";
    // The refused parse may still hold links from before the speech entry, so it needs a release
    // too before the counts can reach zero.
    second.release();
    // The update further down needs the write lock for itself.
    speech->unlock_write();

    EXPECT_EQ(parser.count(), 0);
    EXPECT_EQ(parser.read_locks(), 0u);
    for (const ResSet* k : {&F, &K, &S, &MLP, &VID, &IVEC})
        EXPECT_EQ(refs(*k), 0);
    EXPECT_EQ(m.mgr->Res_update(&S, "1,1", 3, &F, 1), 0);
    EXPECT_EQ(destroyResMgr(m.mgr), 0) << "after release everything is deleted";
    // The manager is gone, so the fixture must not keep a pointer to it.
    m.mgr = nullptr;
}

TEST_F(Parser, The129thLink)
{
    // The same key is listed 129 times. Repeats are not merged: each one takes a place and a
    // reference, which is why count and refs both reach 128.
    std::vector<ResSet> list(129, F);
    WKX::WkxResParser parser(m.mgr, 0);
    LogCapture log(2);
    // The 128th link still fits, and the code comes from the missing model. The 129th gives the
    // same code, so only the log line tells the two cases apart.
    EXPECT_EQ(parser.parse(list.data(), 128), 10006) << "128 fillers, no model";
    EXPECT_EQ(parser.count(), 128);
    parser.release();
    EXPECT_EQ(parser.parse(list.data(), 129), 10006);
    EXPECT_NE(log.text().find("GeneralRes Number exceed the limit num(128) ERROR: ret = 10006"), std::string::npos);
    EXPECT_EQ(refs(F), 128) << "what was taken stays until release";
    parser.release();
    EXPECT_EQ(refs(F), 0);
}
