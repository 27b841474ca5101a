// The decoder module and instance driven as the wake-up instance drives
// them: start lists, parameters, the sid, resets, the filler-sequence mode
// and the 0-gram filler decoder's scores.
#include "dec_fixture.h"
#include "filler_0gram_decoder.h"

#include "../util/wkx_alloc_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dectest;

namespace {

// The keyword net has no arcs, so tests using it exercise the start list and the filler without
// any keyword line. The reference binds to the object owned by the member above it, so the
// declaration order must stay. Start items carry raw pointers to these nets, so a Nets has to
// outlive the decoding that uses it.
struct Nets {
    std::unique_ptr<WKX::FillerNet> filler = filler_net({-200, 10, 5});
    std::unique_ptr<WKX::KeywordNet> keywordNet = keyword_net({}, {});
    WKX::KeywordNet& keyword = *keywordNet;
};

// Reads the running filler score through the decoder's generic result pointer. The cast is
// unchecked, so it holds only while the active filler decoder hands back a FillerResultInfo.
int filler_score(Module& m)
{
    return static_cast<WKX::FillerResultInfo*>(m.dec().pFillerDecoder->get_result_info())->nScore;
}

} // namespace

// Each row turns a list of category names into start items and checks three things together: the
// return code, a piece of the log and the started flag.
TEST(DecModule, StartListsRefusedAndCut)
{
    Nets nets;
    struct Row {
        const char* what;
        std::vector<std::string> types;
        int code;
        const char* log;
    };
    // The filler sits at position 18, behind 17 keywords. The row expects the same code and
    // message as a list with no filler at all, which shows that only the first 17 items are looked
    // at.
    std::vector<std::string> seventeenKeywordsThenFiller(17, "WKX_KEYWORD");
    seventeenKeywordsThenFiller.push_back("WKX_FILLER");
    // The counterpart: 1 filler and 16 keywords fill the 17 places, so the unsupported category at
    // position 18 must not make the start fail.
    std::vector<std::string> fillerSixteenKeywordsThenBad{"WKX_FILLER"};
    fillerSixteenKeywordsThenBad.insert(fillerSixteenKeywordsThenBad.end(), 16, "WKX_KEYWORD");
    fillerSixteenKeywordsThenBad.push_back("WKX_MLP");
    const Row rows[] = {
        {"one item", {"WKX_FILLER"}, 30003, "wDecStart | Keyword & filler res num = 1 ERROR: ret = 30003"},
        {"keyword items only", {"WKX_KEYWORD", "WKX_SPEECH"}, 30004,
         "wDecStart | wDecStart err no wfst res  ERROR: ret = 30004"},
        {"unknown category", {"WKX_FILLER", "WKX_MLP"}, 30004, "wDecStart | wDecStart err res type  WKX_MLP ERROR: ret = 30004"},
        {"empty category", {"WKX_FILLER", ""}, 30004, "parser|parser undefine ResType  ERROR: ret = 7"},
        {"the map's own name", {"WKX_FILLER", "WKX_MAP"}, 30004, "wDecStart err res type  WKX_MAP"},
        {"the 18th item is cut", seventeenKeywordsThenFiller, 30004, "err no wfst res"},
        {"a bad 18th item is cut", fillerSixteenKeywordsThenBad, 0, nullptr},
        {"filler and keyword", {"WKX_FILLER", "WKX_KEYWORD"}, 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A module per row keeps a start that succeeded from influencing the next row.
        Module m;
        std::vector<WkxResItem> items;
        for (const std::string& t : r.types)
            items.push_back(item(t == "WKX_FILLER" ? (void*)nets.filler.get() : (void*)&nets.keyword, t.c_str()));
        std::string text;
        {
            // The capture lives only in this block, so the text is copied out before it ends and
            // holds just what the start logged.
            LogCapture log(2);
            EXPECT_EQ(m.inst->wDecStart(items.data(), (int)items.size()), r.code);
            text = log.text();
        }
        // Rows without an expected message leave the log unchecked.
        if (r.log) {
            EXPECT_NE(text.find(r.log), std::string::npos) << text;
        }
        // A refused start must leave the instance not started, whichever check refused it.
        EXPECT_EQ(m.dec().bStarted, r.code == 0 ? 1 : 0);
    }
}

// The type is taken from the shared parameter block while the manager and instance are made. An
// unknown name is logged and falls back to the 0-gram decoder; the match is case-sensitive, so
// "BIGRAME" counts as unknown.
TEST(DecModule, FillerTypeFixedAtConstruction)
{
    struct Row {
        const char* type;
        bool logged;
    };
    for (const Row& r : {Row{"0grame", false}, Row{"BIGRAME", true}, Row{"unigram", true}}) {
        SCOPED_TRACE(r.type);
        // The block is shared by the whole process, so each row starts from defaults before
        // setting its own type.
        DecCfg::instance() = DecCfg();
        DecCfg::instance().set_para_value("wdec_param_filler_decoder_type", r.type);
        DecInterface* mgr = nullptr;
        std::string text;
        DecInst* inst = nullptr;
        {
            // Construction and creation are both inside the capture, so the message is found
            // whichever of the two logs it.
            LogCapture log(2);
            // the module is set up without a file: the block keeps what was set
            mgr = new WKX::wDecInterfaceMgr;
            ASSERT_EQ(mgr->wDecCreate(&inst), 0);
            text = log.text();
        }
        auto* dec = static_cast<WKX::wDecDecoder*>(inst);
        EXPECT_NE(dynamic_cast<WKX::FillerNoneGramDecoder*>(dec->pFillerDecoder), nullptr);
        const std::string line = std::string("wdec_param_filler_decoder_type param set error, type = ") + r.type;
        // Comparing two booleans checks both directions: the line must appear for an unknown type
        // and must be absent for a known one.
        EXPECT_EQ(text.find(line) != std::string::npos, r.logged) << text;
        // a type set on the instance changes its block, not its decoder
        EXPECT_EQ(inst->wDecSetParameter("wdec_param_filler_decoder_type", "bigrame"), 0);
        EXPECT_NE(dynamic_cast<WKX::FillerNoneGramDecoder*>(dec->pFillerDecoder), nullptr);
        // The instance goes back to the manager that created it, so it is destroyed before the
        // manager is deleted.
        mgr->wDecDestroy(inst);
        delete mgr;
        // Restores the defaults so that the type set here does not reach later tests.
        DecCfg::instance() = DecCfg();
    }
}

TEST(DecModule, ParametersAndSid)
{
    // The value from the configuration is the baseline: 300 is changed to 410 on the instance
    // below, and the stop is expected to bring 300 back.
    Module m("wdec_param_nCmThreshold=300\n");
    char buf[64];
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_nCmThreshold", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "300");
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_nCmThreshold", "410"), 0);
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_nCmThreshold", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "410");
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_bWarmup", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "false");

    // refusals, with the buffer of a refused get cleared or untouched
    EXPECT_EQ(m.inst->wDecSetParameter(nullptr, "1"), 30003);
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_nCmThreshold", nullptr), 30003);
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_nCmThreshold", "abc"), 30003);
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_special_none", "1"), 30003);
    // The keyword score is a read-only parameter: setting it is refused here, while reading it
    // further down succeeds.
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_keyword_score", "1"), 30003);
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_normal_none", "1"), 30003);
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_nothing", "1"), 30003);
    EXPECT_EQ(m.inst->wDecGetParameter("wdec_param_nCmThreshold", nullptr, 8), 30005);
    EXPECT_EQ(m.inst->wDecGetParameter(nullptr, buf, 8), 30005);
    // A known fill makes it possible to tell an untouched buffer from a cleared one, and to see
    // how far a write went.
    std::memset(buf, 'x', sizeof buf);
    // A size of zero or less is refused before the buffer is written, so the fill survives.
    EXPECT_EQ(m.inst->wDecGetParameter("wdec_param_nCmThreshold", buf, 0), 30005);
    EXPECT_EQ(m.inst->wDecGetParameter("wdec_param_nCmThreshold", buf, -5), 30005);
    EXPECT_EQ(buf[0], 'x');
    // The value is still "410" after the refused sets and needs 4 bytes with its terminator, so 3
    // are too few. The refusal empties the string by clearing the first byte, and the byte just
    // past the given size keeps its fill.
    EXPECT_EQ(m.inst->wDecGetParameter("wdec_param_nCmThreshold", buf, 3), 30006);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[3], 'x');
    EXPECT_EQ(m.inst->wDecGetParameter("wdec_param_special_none", buf, sizeof buf), 30003);
    EXPECT_EQ(m.inst->wDecGetParameter("wdec_param_nothing", buf, sizeof buf), 30003);
    // no keyword line yet
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_keyword_score", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "{\"rlt\":[]}");

    // the sid: 9 bytes for "undefine"
    EXPECT_EQ(m.inst->wDecGetParameter("wdec_param_sid", buf, 8), 30006);
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_sid", buf, 9), 0);
    EXPECT_STREQ(buf, "undefine");
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_sid", "s-17"), 0);
    const std::string longSid(1500, 'a');
    Nets nets;
    WkxResItem items[] = {item(nets.filler.get(), "WKX_FILLER"), item(&nets.keyword, "WKX_KEYWORD")};
    ASSERT_EQ(m.inst->wDecStart(items, 2), 0);
    // The start passes the sid on to the keyword decoder, so it has to be set before the start.
    EXPECT_STREQ(m.dec().pKeyWordDecoder->pSid, "s-17");
    // While the instance is started, sets are refused with a code of their own, 30002, even for
    // names and values that are valid otherwise.
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_sid", "s-18"), 30002);
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_nCmThreshold", "500"), 30002);
    // The call without a frame is the final pass, which has to come before the stop.
    m.inst->decode_single_frame();
    EXPECT_EQ(m.inst->wDecStop(), 0);
    // the stop undoes what was set on the instance
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_sid", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "undefine");
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_nCmThreshold", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "300");
    // a long sid is cut to 1023 characters
    EXPECT_EQ(m.inst->wDecSetParameter("wdec_param_sid", longSid.c_str()), 0);
    // Larger than the 1500 characters set, so the shorter result cannot come from the size of this
    // buffer.
    std::vector<char> big(2048);
    ASSERT_EQ(m.inst->wDecGetParameter("wdec_param_sid", big.data(), (int)big.size()), 0);
    EXPECT_EQ(std::string(big.data()), longSid.substr(0, 1023));
}

TEST(DecModule, StopWithoutFinalPassIsLogged)
{
    Module m;
    Nets nets;
    WkxResItem items[] = {item(nets.filler.get(), "WKX_FILLER"), item(&nets.keyword, "WKX_KEYWORD")};
    // The same instance runs both rounds, which also shows that it can be started again after a
    // stop without a final pass.
    for (bool flush : {false, true}) {
        ASSERT_EQ(m.inst->wDecStart(items, 2), 0);
        if (flush)
            m.inst->decode_single_frame();
        // Opened after the final pass, so only the stop's own output is searched. The stop returns
        // 0 either way, and the log is the only difference.
        LogCapture log(2);
        EXPECT_EQ(m.inst->wDecStop(), 0);
        EXPECT_EQ(log.text().find("wDecDecoder::wDecStop | not Flush") != std::string::npos, !flush);
    }
}

TEST(DecModule, ResetAfterResetFrameNum)
{
    Module m("wdec_param_reset_frame_num=5\n");
    Nets nets;
    WkxResItem items[] = {item(nets.filler.get(), "WKX_FILLER"), item(&nets.keyword, "WKX_KEYWORD")};
    ASSERT_EQ(m.inst->wDecStart(items, 2), 0);
    // All three outputs are 100 and unit 0 of the net is -200, so each frame adds 200 + 100 = 300
    // to the filler score: 1200 after four frames.
    const std::vector<int16_t> f = frame(3, 100);
    for (int i = 1; i <= 4; ++i)
        m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(m.dec().pFillerDecoder->nFrameDecoded, 4);
    EXPECT_EQ(filler_score(m), 4 * 300);
    // The fifth frame reaches the configured limit, and the reset happens within this same call,
    // so count and score already read 0 when it returns.
    m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(m.dec().pFillerDecoder->nFrameDecoded, 0);
    EXPECT_EQ(filler_score(m), 0);
    // the keyword decoder's count goes on; a reset with 1 restarts it
    EXPECT_EQ(m.dec().pKeyWordDecoder->nFrameDecoded, 5);
    m.inst->decode_single_frame(f.data(), 0);
    EXPECT_EQ(m.dec().nFrameSinceReset, 1);
    m.inst->wDecReset(1);
    EXPECT_EQ(m.dec().pKeyWordDecoder->nFrameDecoded, 0);
    EXPECT_EQ(m.dec().nFrameSinceReset, 0);
    // the final pass changes no score and triggers no reset
    m.inst->decode_single_frame(f.data(), 0);
    m.inst->decode_single_frame();
    // One frame since the reset gives 300. Had the final pass scored anything, the total would
    // differ.
    EXPECT_EQ(filler_score(m), 300);
    EXPECT_EQ(m.dec().bFlushed, 1);
    m.inst->wDecStop();
}

TEST(DecModule, FillerSequenceMode)
{
    Module m("wdec_param_bFillerDec=1\n");
    // units 0..4; the chain reads outputs 2..4
    auto net = filler_net({-50, 0, 0, 0, 0});
    auto keyword = keyword_net({}, {});
    WkxResItem items[] = {item(net.get(), "WKX_FILLER"), item(keyword.get(), "WKX_KEYWORD")};
    ASSERT_EQ(m.inst->wDecStart(items, 2), 0);
    // In this mode the active keyword decoder is the one that does no keyword decoding.
    EXPECT_EQ(m.dec().pKeyWordDecoder, m.dec().pKeyWordNoneDecoder);
    // best units by frame: 0 (never recorded), 2, 1 (a tie keeps the lower
    // index), 3, 0
    const std::vector<std::vector<int16_t>> script = {
        {900, 10, 50, 20, 0}, {0, 10, 50, 20, 0}, {0, 70, 10, 20, 70}, {0, 1, 1, 9, 9}, {999, 1, 1, 1, 1}};
    char buf[1024];
    for (const auto& f : script) {
        m.inst->decode_single_frame(f.data(), 0);
        for (int type = 0; type < 4; ++type)
            EXPECT_EQ(m.inst->wDecGetCallBackResult(0, type, buf, 1023), 0);
    }
    m.inst->decode_single_frame();
    // The cast is needed to reach the recorded sequence, which the base pointer does not offer.
    auto* dec0 = static_cast<WKX::FillerNoneGramDecoder*>(m.dec().pFillerDecoder);
    char want[128];
    // The state text contains the address of the live result object, so the expected string can
    // only be built at run time.
    std::snprintf(want, sizeof want, "2 1 3 ,800,%p,0", (void*)&dec0->decResult);
    ASSERT_EQ(m.inst->wDecGetDecState(buf, 1023), 0);
    EXPECT_STREQ(buf, want);
    // the recorded frames count the frames before each one
    ASSERT_EQ(dec0->decResult.seq.size(), 3u);
    // The first frame's best unit was 0 and left no entry, yet it was counted, so the first
    // recorded unit starts at 1 rather than 0.
    EXPECT_EQ(dec0->decResult.seq[0].second, 1);
    EXPECT_EQ(dec0->decResult.seq[1].second, 2);
    EXPECT_EQ(dec0->decResult.seq[2].second, 3);
    // a buffer that cannot hold it, and none
    EXPECT_EQ(m.inst->wDecGetDecState(buf, (int)std::strlen(want)), 30006);
    EXPECT_EQ(m.inst->wDecGetDecState(nullptr, 1023), 30007);
    m.inst->wDecStop();
}

TEST(DecModule, DecStateOutsideSequenceModeAndBadResultType)
{
    Module m;
    Nets nets;
    WkxResItem items[] = {item(nets.filler.get(), "WKX_FILLER"), item(&nets.keyword, "WKX_KEYWORD")};
    ASSERT_EQ(m.inst->wDecStart(items, 2), 0);
    char buf[16] = "keep";
    // Outside the sequence mode the state is refused with the same code as a null buffer, and the
    // caller's text stays as it was.
    EXPECT_EQ(m.inst->wDecGetDecState(buf, 15), 30007);
    EXPECT_STREQ(buf, "keep");
    LogCapture log(2);
    // An unknown result type still returns 0, so a caller can notice it only through the log.
    EXPECT_EQ(m.inst->wDecGetCallBackResult(0, 4, buf, 15), 0);
    EXPECT_NE(log.text().find("wDecGetCallBackResultCallBack Type Error, type = 4"), std::string::npos);
    m.inst->decode_single_frame();
    m.inst->wDecStop();
}

TEST(DecModule, NoAllocationPerFrame)
{
    Module m;
    Nets nets;
    WkxResItem items[] = {item(nets.filler.get(), "WKX_FILLER"), item(&nets.keyword, "WKX_KEYWORD")};
    ASSERT_EQ(m.inst->wDecStart(items, 2), 0);
    const std::vector<int16_t> f = frame(40, -500, 3, 26, 900);
    char buf[1024];
    // One frame runs before the count is taken, so whatever the first frame sets up is not held
    // against the steady state.
    m.inst->decode_single_frame(f.data(), 0);
    const long before = g_allocs.load();
    for (int i = 0; i < 1000; ++i) {
        m.inst->decode_single_frame(f.data(), 0);
        // Each frame also asks for all four result types, so the reads have to be free of
        // allocations as well as the decoding.
        for (int type : {3, 2, 0, 1})
            m.inst->wDecGetCallBackResult(0, type, buf, 1023);
    }
    EXPECT_EQ(g_allocs.load(), before);
    m.inst->decode_single_frame();
    m.inst->wDecStop();
}

// The 0-gram decoder's rows: the filler score grows by max(0, lm + best)
// every frame, lm the penalty or minus unit 0's value.
TEST(FillerNoneGram, ScoreRows)
{
    struct Row {
        const char* what;
        std::vector<int16_t> units;
        const char* cfg;
        std::vector<std::vector<int16_t>> frames;
        std::vector<int> want; // filler score after each frame
    };
    // In the first row lm is 200: -150 adds 50, -300 would give -100 and adds 0, and 50 adds 250,
    // making 300; the second value, 999, lies beyond the single unit and is ignored. In the last
    // row lm is -100, so 30 adds nothing and 150, at output 0, adds 50, which shows that output 0
    // competes for the best too.
    const Row rows[] = {
        {"one unit: always scores[0]", {-200}, "", {{-150, 999}, {-300, 999}, {50, 0}}, {50, 50, 300}},
        {"penalty 0, all negative", {-200, 0, 0}, "wdec_param_nLMPenalty=0\n", {{-1, -2, -3}, {-9, -9, -9}}, {0, 0}},
        {"penalty set", {-200, 0, 0}, "wdec_param_nLMPenalty=-10\n", {{5, 30, 2}, {0, 0, 0}}, {20, 20}},
        {"unit 0's value", {100, 0, 0}, "", {{5, 30, 2}, {150, 0, 0}, {0, 0, 0}}, {0, 50, 50}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Module m(r.cfg);
        auto net = filler_net(r.units);
        auto keyword = keyword_net({}, {});
        WkxResItem items[] = {item(net.get(), "WKX_FILLER"), item(keyword.get(), "WKX_KEYWORD")};
        ASSERT_EQ(m.inst->wDecStart(items, 2), 0);
        // The start tells the keyword decoder how many filler units there are.
        EXPECT_EQ(m.dec().pKeyWordDecoder->nFillerUnitNum, (int)r.units.size());
        for (size_t i = 0; i < r.frames.size(); ++i) {
            m.inst->decode_single_frame(r.frames[i].data(), 0);
            EXPECT_EQ(filler_score(m), r.want[i]) << "frame " << i;
            // After each frame the keyword decoder holds the filler total with that frame already
            // included.
            EXPECT_EQ(m.dec().pKeyWordDecoder->nFillerScore, r.want[i]);
        }
        m.inst->decode_single_frame();
        m.inst->wDecStop();
    }
}

// Calls the decoder directly, without a module, because the refusals show only in the log and in
// the state left behind.
TEST(FillerNoneGram, StartRefusals)
{
    DecCfg cfg;
    WKX::FillerNoneGramDecoder d(&cfg);
    LogCapture log(2);
    d.start_imp(nullptr, 1);
    // The array itself is valid here, so the second call gets past the null check and fails on the
    // count of 0.
    void* none[1] = {nullptr};
    d.start_imp(none, 0);
    const std::string text = log.text();
    EXPECT_NE(text.find("FillerNoneGramDecoder pRes should should not be NULL"), std::string::npos);
    EXPECT_NE(text.find("FillerNoneGramDecoder nRes count must be equal 1, WKX_FILLER res"), std::string::npos);
    // Neither refused start may leave a net behind: the unit count stays 0, and a frame afterwards
    // returns 0.
    EXPECT_EQ(d.get_filler_unit_num(), 0);
    const int16_t f[3] = {1, 2, 3};
    EXPECT_EQ(d.decoder_one_frame_imp(f, 0), 0); // without a net nothing happens
}
