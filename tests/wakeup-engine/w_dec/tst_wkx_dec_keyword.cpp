// The keyword-line decoder driven through the decoder module as the wake-up
// instance drives it, with score scripts. The filler net has 3 units, unit
// 0 valued -200, and its outputs stay at -500, so the filler score is 0 in
// every frame; a keyword state's output at 900 therefore adds 900 a frame.
#include "KeyWordLinesDecoder.h"
#include "keyword_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace dectest;

namespace {

const int kOutputs = 40;

WKX::KeyWordLinesDecoder& lines_of(Driver& d) { return static_cast<WKX::KeyWordLinesDecoder&>(d.kw()); }

std::vector<std::string> texts(const std::vector<Result>& rs)
{
    std::vector<std::string> t;
    for (const Result& r : rs)
        t.push_back(std::to_string(r.frame) + " " + r.text);
    return t;
}

// "hello" of one state (output 3) with its own threshold.
std::unique_ptr<WKX::KeywordNet> one_state(int16_t nCM = 0, int16_t nPass2CM = 0)
{
    WKX::KeyWord_Arc a = keyword_arc({3}, 0);
    a.nCM = nCM;
    a.nPass2CM = nPass2CM;
    return keyword_net({a}, {"hello"});
}

} // namespace

// A keyword of 24 states at 900 in frames 20..60 (outputs 3..26); a second
// keyword of 2 states (outputs 30, 31) at 1000 in frames 49 and 50.
struct TwoKeywords {
    explicit TwoKeywords(uint8_t absorbB = 0)
    {
        WKX::KeyWord_Arc b = keyword_arc({30, 31}, 1);
        b.bAbsord = absorbB;
        net = keyword_net({keyword_arc(state_run(3, 26), 0), b}, {"hello", "bee"});
    }
    std::vector<Burst> script() const { return {{3, 26, 900, 20, 60}, {30, 31, 1000, 49, 50}}; }
    std::unique_ptr<WKX::KeywordNet> net;
};

TEST(KeywordLines, WakeUpWhenTheBestIsJudged)
{
    const char* hello = "{\"rlt\":[{\"sid\":\"undefine\",\"istart\":21,\"iresid\":7,\"iresIndex\":0,\"iduration\":22,"
                        "\"nfillerscore\":0,\"nkeywordscore\":21600,\"ncm\":900,\"ncmThresh\":425,\"keyword\":\"hello\"}]}";
    const char* bee = "{\"rlt\":[{\"sid\":\"undefine\",\"istart\":50,\"iresid\":7,\"iresIndex\":1,\"iduration\":0,"
                      "\"nfillerscore\":0,\"nkeywordscore\":2000,\"ncm\":1000,\"ncmThresh\":425,\"keyword\":\"bee\"}]}";
    struct Row {
        const char* what;
        const char* cfg;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        // the long keyword reaches its end at 43 (entered at 20), the short one hits at 50
        {"written in the frame of the first hit", "", {std::string("43 ") + hello, std::string("50 ") + bee}},
        // 10 frames after the first hit at 43; the short keyword's 1000 beats 900
        {"the best of the next 10 frames", "wdec_param_nContinueFrame=10\n", {std::string("53 ") + bee}},
        // no later hit has a strictly higher confidence than the first
        // then, after the reset, the short keyword hits at 50 and is written at 55
        {"an equal confidence does not replace", "wdec_param_nContinueFrame=5\n",
         {std::string("48 ") + hello, std::string("55 ") + bee}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Driver d(r.cfg);
        TwoKeywords k;
        ASSERT_EQ(d.start({item(k.net.get(), "WKX_KEYWORD", 7)}), 0);
        d.play(56, kOutputs, -500, k.script());
        EXPECT_EQ(texts(d.of(1)), r.want);
        d.m.inst->wDecStop();
    }
}

TEST(KeywordLines, AbsorbingKeywordSuppressesButResets)
{
    Driver d("wdec_param_nContinueFrame=10\n");
    TwoKeywords k(1);
    ASSERT_EQ(d.start({item(k.net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(54, kOutputs, -500, k.script());
    EXPECT_TRUE(d.of(1).empty());
    EXPECT_EQ(d.kw().need_reset(), 1);
    EXPECT_EQ(lines_of(d).nFirstHitFrame, -1) << "the decoder was reset";
    EXPECT_EQ(lines_of(d).best.nCM, WKX::kLowestScore);
    d.m.inst->wDecStop();
}

TEST(KeywordLines, TwentyFramesInOneState)
{
    Driver d;
    auto net = keyword_net({keyword_arc({3}, 0)}, {"one"});
    // the threshold keeps every result away
    net->pArcs[0].nCM = 30000;
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(5, kOutputs, -500, {});
    d.play(20, kOutputs, -500, {{3, 3, 100, 0, 30}});
    const WKX::LineState& s = lines_of(d).lines[0]->states[0];
    EXPECT_EQ(s.nStateFrames, 20);
    EXPECT_EQ(s.nScore, 2000);
    EXPECT_EQ(s.nEntryFrame, 5);
    d.play(1, kOutputs, -500, {{3, 3, 100, 0, 0}});
    EXPECT_EQ(s.nScore, WKX::kLowestScore) << "the 21st frame kills the path";
    // the next frame a new path enters from the filler
    d.play(1, kOutputs, -500, {{3, 3, 100, 0, 0}});
    EXPECT_EQ(s.nScore, 100);
    EXPECT_EQ(s.nEntryFrame, 26);
    d.m.inst->wDecStop();
}

// A keyword state that lasts 25 frames: paths die in it, and the ones that
// enter later are 500 a frame behind once the sound has moved on; the
// threshold asks for the whole sound, so no path ever hits.
TEST(KeywordLines, KeywordLongerThanAStateAllowsNeverHits)
{
    Driver d;
    auto net = keyword_net({keyword_arc({3, 4}, 0)}, {"long"});
    net->pArcs[0].nCM = 899;
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    // state 0's sound for 25 frames, then state 1's
    d.play(60, kOutputs, -500, {{3, 3, 900, 10, 34}, {4, 4, 900, 35, 40}});
    EXPECT_TRUE(d.of(1).empty());
    // with 20 frames the same keyword wakes
    Driver e;
    ASSERT_EQ(e.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    e.play(60, kOutputs, -500, {{3, 3, 900, 10, 29}, {4, 4, 900, 30, 35}});
    EXPECT_EQ(e.of(1).size(), 1u);
    d.m.inst->wDecStop();
    e.m.inst->wDecStop();
}

TEST(KeywordLines, VersionPhraseAndEscapedTexts)
{
    const std::string version = "\xe8\x90\xa8\xe8\xaf\xba\xe7\x93\xa6\xe8\xaf\xad\xe9\x9f\xb3"
                                "\xe5\x94\xa4\xe9\x86\x92\xe7\x89\x88\xe6\x9c\xac\xe5\x8f\xb7";
    struct Row {
        const char* what;
        std::string sid, keyword;
        std::string wantSid, wantKeyword;
    };
    const Row rows[] = {
        {"the version phrase", "s1", version, "\"s1\"", "\"1566\""},
        {"the phrase with one more byte is a keyword", "s1", version + "x", "\"s1\"", "\"" + version + "x\""},
        {"quotes, backslash and control characters escaped", "a\"b\\c\nd\x01", "say \"hi\"\t",
         "\"a\\\"b\\\\c\\nd\\u0001\"", "\"say \\\"hi\\\"\\t\""},
        {"GBK bytes pass", "s/1.pcm", "\xc4\xe3\xba\xc3", "\"s/1.pcm\"", "\"\xc4\xe3\xba\xc3\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Driver d;
        auto net = keyword_net({keyword_arc({3}, 0)}, {r.keyword});
        ASSERT_EQ(d.m.inst->wDecSetParameter("wdec_param_sid", r.sid.c_str()), 0);
        ASSERT_EQ(d.start({item(net.get(), "WKX_SPEECH", 4)}), 0);
        d.play(12, kOutputs, -500, {{3, 3, 900, 10, 10}});
        const std::vector<Result> w = d.of(1), l = d.of(2), p = d.of(3);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].text, "{\"rlt\":[{\"sid\":" + r.wantSid +
                                 ",\"istart\":11,\"iresid\":4,\"iresIndex\":0,\"iduration\":-1,\"nfillerscore\":0,"
                                 "\"nkeywordscore\":900,\"ncm\":900,\"ncmThresh\":425,\"keyword\":" +
                                 r.wantKeyword + "}]}");
        // the log-audio and pre-wake-up texts carry the keyword itself
        const std::string kw = r.wantKeyword == "\"1566\"" ? "\"" + r.keyword + "\"" : r.wantKeyword;
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].text, "{\"rlt\":[{\"sid\":" + r.wantSid +
                                 ",\"version\":1566,\"istart\":0,\"iresid\":4,\"iduration\":59,\"nfillerscore\":0,"
                                 "\"nkeywordscore\":900,\"ncm\":900,\"keyword\":" +
                                 kw + "}]}");
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].text, "{\"rlt\":[{\"sid\":" + r.wantSid +
                                 ",\"version\":1566,\"istart\":11,\"iresid\":4,\"iduration\":-1,\"nfillerscore\":0,"
                                 "\"nkeywordscore\":900,\"ncm\":900,\"keyword\":" +
                                 kw + "}]}");
        d.m.inst->wDecStop();
    }
}

TEST(KeywordLines, ResultCutToTheBuffer)
{
    Driver d;
    auto net = one_state();
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(10, kOutputs, -500, {});
    const std::vector<int16_t> f = frame(kOutputs, -500, 3, 3, 900);
    d.m.inst->decode_single_frame(f.data(), 0);
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_EQ(d.m.inst->wDecGetCallBackResult(0, 1, buf, 20), 1);
    EXPECT_STREQ(buf, "{\"rlt\":[{\"sid\":\"un") << "len - 2 characters and the NUL";
    EXPECT_EQ(buf[19], 'x');
    d.m.inst->wDecStop();
}

// Only -1 means no hit: a hit in the very first frame is reported, and a
// later one after the reset too.
TEST(KeywordLines, HitInFrameZero)
{
    Driver d;
    auto net = one_state();
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(40, kOutputs, -500, {{3, 3, 900, 0, 0}, {3, 3, 900, 30, 30}});
    const std::vector<Result> w = d.of(1);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].frame, 0);
    EXPECT_NE(w[0].text.find("\"istart\":1,"), std::string::npos) << w[0].text;
    EXPECT_EQ(w[1].frame, 30);
    d.m.inst->wDecStop();
    // log audio and pre-wake-up results in frame 0 pause for 50 frames like
    // any other (the keyword's threshold keeps the wake-up and its reset away)
    Driver e;
    net->pArcs[0].nCM = 2000;
    ASSERT_EQ(e.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    e.play(70, kOutputs, -500, {{3, 3, 1700, 0, 0}, {3, 3, 1700, 40, 40}, {3, 3, 1700, 60, 60}});
    for (int type : {2, 3}) {
        std::vector<int> frames;
        for (const Result& r : e.of(type))
            frames.push_back(r.frame);
        EXPECT_EQ(frames, (std::vector<int>{0, 60})) << type;
    }
    e.m.inst->wDecStop();
}

TEST(KeywordLines, BigramPenaltyLowersTheKeywordScore)
{
    // the line driven directly, the test giving the filler result of each frame
    struct Row {
        const char* type;
        int32_t filler; // the filler score of the second frame
        int hit;
        int32_t score;
    };
    // 2 words x 2.5 x 256 x 13 = 16640 below the keyword path's 1800
    const Row rows[] = {{"bigrame", 1800 - 16641, 1, 1800 - 16640},
                        {"bigrame", 1800 - 16640, 0, 0},
                        {"0grame", 1800 - 16641, 1, 1800},
                        {"0grame", 1800 - 16640, 1, 1800}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.filler));
        Module m(std::string("wdec_param_filler_decoder_type=") + r.type + "\n");
        WKX::KeyWord_Arc a = keyword_arc({3, 4}, 0);
        a.nWordBound = 2;
        a.wordBounds[1] = 1;
        auto net = keyword_net({a}, {"two words"});
        DecCfg cfg = DecCfg::instance();
        WKX::KeyWordLinesDecoder d(&cfg);
        d.pSid = "s";
        d.nFillerUnitNum = 3;
        WkxResItem it = item(net.get(), "WKX_KEYWORD", 2);
        d.start_imp(&it, 1);
        const std::vector<int16_t> x = frame(8, -500, 3, 4, 900);
        char buf[1024] = {};
        WKX::FillerResultInfo f;
        for (int32_t score : {0, r.filler}) {
            f.nScore = score;
            d.nFillerScore = score;
            d.decode_frame(x.data(), 0, &f);
            ++d.nFrameDecoded;
        }
        EXPECT_EQ(d.get_is_wakeup(0, buf, 1023, 0), r.hit);
        if (r.hit) {
            EXPECT_EQ(std::string(buf), "{\"rlt\":[{\"sid\":\"s\",\"istart\":1,\"iresid\":2,\"iresIndex\":0,"
                                        "\"iduration\":0,\"nfillerscore\":" +
                                            std::to_string(r.filler) + ",\"nkeywordscore\":" +
                                            std::to_string(r.score) +
                                            ",\"ncm\":900,\"ncmThresh\":425,\"keyword\":\"two words\"}]}");
        }
    }
}

// A one-state keyword whose output is 420 in the given frames and -500
// otherwise: in those frames the line's confidence is 420, within 10 below
// the threshold 425 (a near miss), else far below.
TEST(KeywordLines, SecondPass)
{
    struct Row {
        const char* what;
        int16_t nPass2CM, score;
        std::vector<int> nearMisses;
        std::vector<int> wakeups;
    };
    const Row rows[] = {
        {"equal to the threshold without a band", 0, 425, {10, 111}, {}},
        {"equal to the threshold is a near miss", 10, 425, {10, 111}, {111}},
        {"below the band", 10, 415, {10, 111}, {}},
        {"a second near miss 100 counted frames later", 10, 420, {10, 110}, {}},
        {"101 counted frames later", 10, 420, {10, 111}, {111}},
        {"100 then 101", 10, 420, {10, 110, 111}, {111}},
        {"beyond continue + max interval a near miss starts over", 10, 420, {10, 511, 612}, {612}},
        {"at 500 counted frames it is no hit", 10, 420, {10, 510}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Driver d;
        auto net = one_state(0, r.nPass2CM);
        ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
        std::vector<Burst> b;
        for (int f : r.nearMisses)
            b.push_back(Burst{3, 3, r.score, f, f});
        d.play(r.nearMisses.back() + 2, kOutputs, -500, b);
        std::vector<int> got;
        for (const Result& w : d.of(1))
            got.push_back(w.frame);
        EXPECT_EQ(got, r.wakeups);
        const bool alone = !r.wakeups.empty() &&
                           std::find(r.nearMisses.begin(), r.nearMisses.end(), r.wakeups[0] - 1) == r.nearMisses.end();
        if (alone) {
            EXPECT_EQ(d.of(1)[0].text, "{\"rlt\":[{\"sid\":\"undefine\",\"istart\":" + std::to_string(r.wakeups[0] + 1) +
                                           ",\"iresid\":7,\"iresIndex\":0,\"iduration\":-1,\"nfillerscore\":0,"
                                           "\"nkeywordscore\":" + std::to_string(r.score) + ",\"ncm\":" +
                                           std::to_string(r.score) + ",\"ncmThresh\":425,\"keyword\":\"hello\"}]}");
        }
        if (!r.wakeups.empty()) {
            EXPECT_EQ(lines_of(d).lines[0]->bPass2Active, 0) << "a reported wake-up ends the pass";
        } else if (r.nPass2CM == 0) {
            EXPECT_EQ(lines_of(d).lines[0]->bPass2Active, 0) << "no band, no second pass";
        }
        d.m.inst->wDecStop();
    }
}

// A second pass that has lasted exactly nLThreshContinueFrame frames at a
// near miss asks for a reset.
TEST(KeywordLines, SecondPassHeldAsksForReset)
{
    Driver d("wdec_param_nLThreshContinueFrame=30\n");
    auto net = one_state(0, 10);
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(40, kOutputs, -500, {{3, 3, 420, 5, 5}, {3, 3, 420, 35, 35}});
    EXPECT_TRUE(d.of(1).empty());
    EXPECT_EQ(d.kw().need_reset(), 0) << "asked for in frame 35 only";
    Driver e("wdec_param_nLThreshContinueFrame=30\n");
    ASSERT_EQ(e.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    e.play(36, kOutputs, -500, {{3, 3, 420, 5, 5}, {3, 3, 420, 35, 35}});
    EXPECT_EQ(e.kw().need_reset(), 1);
    d.m.inst->wDecStop();
    e.m.inst->wDecStop();
}

TEST(KeywordLines, LogAudioWindows)
{
    struct Row {
        const char* what;
        int states, duration, offset;
        std::string want;
    };
    const Row rows[] = {
        // entered at frame 19: nStart 20
        {"nDuration 100", 7, 100, 0,
         "{\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":0,\"iresid\":7,\"iduration\":160,"
         "\"nfillerscore\":0,\"nkeywordscore\":91800,\"ncm\":900,\"keyword\":\"hello\"}]}"},
        {"nDuration 250", 14, 250, 1000,
         "{\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":1070,\"iresid\":7,\"iduration\":230,"
         "\"nfillerscore\":0,\"nkeywordscore\":226800,\"ncm\":900,\"keyword\":\"hello\"}]}"},
        {"nDuration 200 still widens", 12, 200, 0,
         "{\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":0,\"iresid\":7,\"iduration\":260,"
         "\"nfillerscore\":0,\"nkeywordscore\":181800,\"ncm\":900,\"keyword\":\"hello\"}]}"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Driver d;
        auto net = keyword_net({keyword_arc(state_run(3, 3 + r.states - 1), 0)}, {"hello"});
        ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
        const int hit = 20 + r.duration;
        d.play(hit + 1, kOutputs, -500, chain(3, r.states, 19, hit), r.offset);
        const std::vector<Result> l = d.of(2);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].frame, hit);
        EXPECT_EQ(l[0].text, r.want);
        d.m.inst->wDecStop();
    }
}

// Log audio and pre-wake-up after a result at frame 300 with the default
// pause of 50: hits at 301 and 350 are ignored, the one at 351 counts. The
// keyword's own threshold 2000 keeps the wake-up (and its reset) away.
TEST(KeywordLines, PauseAfterAResult)
{
    Driver d;
    auto net = one_state(2000);
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(352, kOutputs, -500, {{3, 3, 1700, 300, 301}, {3, 3, 1700, 350, 351}});
    EXPECT_TRUE(d.of(1).empty());
    const std::vector<std::string> wantLog = {
        "300 {\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":271,\"iresid\":7,\"iduration\":59,"
        "\"nfillerscore\":0,\"nkeywordscore\":1700,\"ncm\":1700,\"keyword\":\"hello\"}]}",
        "351 {\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":321,\"iresid\":7,\"iduration\":60,"
        "\"nfillerscore\":0,\"nkeywordscore\":3400,\"ncm\":1700,\"keyword\":\"hello\"}]}"};
    const std::vector<std::string> wantPre = {
        "300 {\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":301,\"iresid\":7,\"iduration\":-1,"
        "\"nfillerscore\":0,\"nkeywordscore\":1700,\"ncm\":1700,\"keyword\":\"hello\"}]}",
        "351 {\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":351,\"iresid\":7,\"iduration\":0,"
        "\"nfillerscore\":0,\"nkeywordscore\":3400,\"ncm\":1700,\"keyword\":\"hello\"}]}"};
    EXPECT_EQ(texts(d.of(2)), wantLog);
    EXPECT_EQ(texts(d.of(3)), wantPre);
    d.m.inst->wDecStop();
}

// The pre-wake-up point: with the default scale 2 a line of 8 states is
// judged at its 6th state.
TEST(KeywordLines, PreWakeupShortOfTheEnd)
{
    Driver d;
    WKX::KeyWord_Arc a = keyword_arc(state_run(3, 10), 0);
    a.nCM = 30000; // no wake-up
    auto net = keyword_net({a}, {"hello"});
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(40, kOutputs, -500, {{3, 10, 900, 20, 40}});
    const std::vector<Result> p = d.of(3);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].frame, 25) << "states 0..5 walked from frame 20";
    EXPECT_EQ(p[0].text, "{\"rlt\":[{\"sid\":\"undefine\",\"version\":1566,\"istart\":21,\"iresid\":7,\"iduration\":4,"
                         "\"nfillerscore\":0,\"nkeywordscore\":5400,\"ncm\":900,\"keyword\":\"hello\"}]}");
    d.m.inst->wDecStop();
    Driver e("wdec_param_nPreWakeupAdvanceScale=0\n");
    ASSERT_EQ(e.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    e.play(40, kOutputs, -500, {{3, 10, 900, 20, 40}});
    EXPECT_TRUE(e.of(3).empty()) << "scale 0 leaves no state to judge";
    e.m.inst->wDecStop();
}

TEST(KeywordLines, WarmUp)
{
    struct Row {
        const char* what;
        int frames, offset;
        bool flush;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {"40 frames after the best margin", 142, 0, false, {"141 warmup=iframestart:100,iframecur:101"}},
        {"not at 140", 141, 0, false, {}},
        {"the frame offset", 142, 5000, false, {"141 warmup=iframestart:5100,iframecur:101"}},
        {"the final pass delivers it early", 110, 0, true, {"-1 warmup=iframestart:100,iframecur:101"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Driver d;
        auto net = one_state(30000);
        ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
        // margins 900 at frame 100, 400 at 101 (no better), then none
        d.play(r.frames, kOutputs, -500, {{3, 3, 900, 100, 100}}, r.offset);
        if (r.flush)
            d.flush(r.offset);
        EXPECT_EQ(texts(d.of(0)), r.want);
        d.m.inst->wDecStop();
    }
}

TEST(KeywordLines, WarmUpPendingKeepsTheLinesAtStop)
{
    Driver d;
    auto net = one_state(30000);
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    d.play(102, kOutputs, -500, {{3, 3, 900, 100, 100}});
    LogCapture log(2);
    d.m.inst->wDecStop();
    EXPECT_NE(log.text().find("stop_imp | error"), std::string::npos);
    EXPECT_EQ(lines_of(d).lines.size(), 1u);
}

TEST(KeywordLines, KeywordScores)
{
    Driver d;
    const std::string controls(191, '\x01');
    auto net = keyword_net({keyword_arc({3, 4}, 0), keyword_arc({5}, 1)}, {"hello", controls});
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    std::string escaped;
    for (size_t i = 0; i < controls.size(); ++i)
        escaped += "\\u0001";
    const std::string second = ("{\"iresid\":7,\"iresIndex\":1,\"ncm\":-1073741823,\"keyword\":\"" + escaped + "\"}")
                                   .substr(0, 1022);
    char buf[4096];
    ASSERT_EQ(d.m.inst->wDecGetParameter("wdec_param_keyword_score", buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf),
              "{\"rlt\":[{\"iresid\":7,\"iresIndex\":0,\"ncm\":-1073741823,\"keyword\":\"hello\"}," + second + "]}");
    // after one frame only the line of one state has a confidence
    d.play(1, kOutputs, -500, {{3, 5, 300, 0, 0}});
    ASSERT_EQ(d.m.inst->wDecGetParameter("wdec_param_keyword_score", buf, sizeof buf), 0);
    const std::string scored =
        ("{\"iresid\":7,\"iresIndex\":1,\"ncm\":300,\"keyword\":\"" + escaped + "\"}").substr(0, 1022);
    EXPECT_EQ(std::string(buf),
              "{\"rlt\":[{\"iresid\":7,\"iresIndex\":0,\"ncm\":-1073741823,\"keyword\":\"hello\"}," + scored + "]}");
    d.m.inst->wDecStop();
}

TEST(KeywordLines, StartSkipsWhatCannotBeSearched)
{
    Driver d;
    WKX::KeyWord_Arc noStates = keyword_arc({}, 0);
    WKX::KeyWord_Arc emptyWord = keyword_arc({3, 4, 5}, 0);
    emptyWord.nWordBound = 2;
    emptyWord.wordBounds[1] = 3; // the second word would start past the last state
    emptyWord.nSubCM = 1;
    emptyWord.subCM[0] = {1, 0};
    auto net = keyword_net({noStates, emptyWord, keyword_arc({3}, 0)}, {"ok"});
    LogCapture log(1);
    ASSERT_EQ(d.start({item(nullptr, "WKX_SPEECH", 1), item(nullptr, "WKX_CONTENT", 2),
                       item(net.get(), "WKX_KEYWORD", 7)}),
              0);
    const std::string text = log.text();
    EXPECT_NE(text.find("start_imp | WKX_SPEECH with pRes = NULL"), std::string::npos);
    EXPECT_EQ(text.find("WKX_CONTENT"), std::string::npos);
    ASSERT_EQ(lines_of(d).lines.size(), 1u);
    EXPECT_EQ(lines_of(d).lines[0]->nResIndex, 2);
    EXPECT_EQ(lines_of(d).keywordNets.size(), 1u);
    d.m.inst->wDecStop();
}

// Per-word checks: a 4-state keyword of two words (states 0-1 and 2-3);
// word 0 at 900 a frame, word 1 at 600. The last word's value is the mean of
// its states' means (600); an earlier word's sum also holds the last state's
// running mean, so word 0 gives (900 + 900 + 600) / 2 = 1200.
TEST(KeywordLines, WordChecks)
{
    struct Row {
        int16_t word, threshold;
        bool wakes;
    };
    const Row rows[] = {{0, 1199, true}, {0, 1200, false}, {1, 599, true}, {1, 600, false}, {2, 0, false}, {-1, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.word) + " " + std::to_string(r.threshold));
        Driver d;
        WKX::KeyWord_Arc a = keyword_arc({3, 4, 5, 6}, 0);
        a.nWordBound = 2;
        a.wordBounds[1] = 2;
        a.nSubCM = 1;
        a.subCM[0] = {r.word, r.threshold};
        auto net = keyword_net({a}, {"two"});
        ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
        d.play(40, kOutputs, -500, {{3, 3, 900, 10, 10}, {4, 4, 900, 11, 11}, {5, 5, 600, 12, 12}, {6, 6, 600, 13, 14}});
        EXPECT_EQ(!d.of(1).empty(), r.wakes);
        d.m.inst->wDecStop();
    }
}
