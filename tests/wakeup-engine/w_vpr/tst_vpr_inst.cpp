// The voiceprint instance through the module's table: the wake-up text's
// tokens, start lists, flushes and the result text, parameters and the sid.
#include "IvecRes.h"
#include "VprCfg.h"
#include "VprInst.h"
#include "mlp_scorer_fixture.h"
#include "vpr_fixture.h"
#include "vpr_wakeup_text.h"
#include "wkx_vpr_api.h"
#include "../w_res/res_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using WKX::VprWakeupFields;

// Each row pairs a wake-up text with the three values the parser must pull from it. Rows without a
// sid, a start or any text at all show that missing parts are no error: the parser then leaves an
// empty keyword or a 0.
TEST(VprWakeupText, TokensKeepWholeCharacters)
{
    struct Case {
        const char* text;
        const char* keyword;
        int start, duration;
    };
    const Case cases[] = {
        {"{\"rlt\":[{\"sid\":\"s\",\"istart\":12,\"iduration\":40,\"keyword\":\"hi\"}]}", "hi", 12, 40},
        // GBK pairs, one with a trail byte that is no UTF-8 continuation.
        {"{\"keyword\":\"\xC4\xE3\xBA\xC3\",\"iduration\":7}", "\xC4\xE3\xBA\xC3", 0, 7},
        // Three UTF-8 characters: an odd count of three-byte sequences.
        {"{\"keyword\":\"\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x91\x80\",\"iduration\":9}",
         "\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x91\x80", 0, 9},
        {"{\"keyword\":\"\xC3\xA9\",\"iduration\":3}", "\xC3\xA9", 0, 3},
        // A GBK sid beside a UTF-8 keyword: the keyword's odd byte keeps its quote.
        {"{\"sid\":\"\xC4\xE3\",\"keyword\":\"\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x91\x80\",\"iduration\":9}",
         "\xE4\xBD\xA0\xE5\xA5\xBD\xE5\x91\x80", 0, 9},
        // A lone lead byte before a separator is a character of its own.
        {"{\"keyword\":\"a\xB0\",\"iduration\":4}", "a\xB0", 0, 4},
        // A name as the last token keeps the earlier value.
        {"\"keyword\":\"a\",\"iduration\":5,\"keyword\"", "a", 0, 5},
        // Later matches win; a value without digits reads 0; signs and blanks.
        {"keyword:a,keyword:b,istart: -3,iduration:x", "b", -3, 0},
        {"\"iduration\":\"+8junk\"", "", 0, 8},
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each row, so a value found in one text cannot pass for a default in the
        // next.
        VprWakeupFields f;
        WKX::vpr_parse_wakeup_text(c.text, &f);
        EXPECT_EQ(f.keyword, c.keyword);
        EXPECT_EQ(f.iStart, c.start);
        EXPECT_EQ(f.iDuration, c.duration);
    }
}

// One instance over the module's table, with an age (3 outputs) and a gender
// (2 outputs) network of PLP width.
struct Rig {
    // The destructor body runs before the members are destroyed, so the instance goes away while
    // the two networks its start lists point to still exist.
    void* h = nullptr;
    vprtest::ScorerNet age{39, {120, 16, 3}, 3, 5};
    vprtest::ScorerNet gender{39, {40, 8, 2}, 2, 6};
    // EXPECT rather than ASSERT, because the fatal form returns from the function and gtest does
    // not allow it in a constructor or destructor.
    Rig() { EXPECT_EQ(wWkxVprCreateInst(&h), 0); }
    ~Rig() { EXPECT_EQ(wWkxVprDestroyInst(h), 0); }
    // The item holds a bare pointer and owns nothing, so whatever p points to must outlive the
    // start that uses it.
    static WkxResItem item(void* p, const char* type)
    {
        WkxResItem r{};
        r.pData = p;
        // Bounded by the field's size: a longer type name would be cut but still terminated.
        std::snprintf(r.strType, sizeof r.strType, "%s", type);
        return r;
    }
    // The vector is gone once the call returns; what the pData pointers refer to has to stay.
    int start(std::vector<WkxResItem> list) { return wWkxVprStart(h, list.data(), (int)list.size()); }
    // The generator is seeded anew on each call, so equal calls push equal frames of 24 values
    // between 2 and 4000. No posteriors go along, which the scorers do not need. The ASSERT leaves
    // just this helper, not the test that called it.
    void push(int frames, uint32_t seed = 9)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(2.0f, 4000.0f);
        std::vector<float> f(24);
        for (int i = 0; i < frames; ++i) {
            for (float& v : f)
                v = d(rng);
            ASSERT_EQ(wWkxVprPush(h, f.data(), nullptr), 0);
        }
    }
    std::string result(int len = 4096, int* ok = nullptr)
    {
        // Filled with '#' so that leftover zeros cannot pass for a terminator the module did not
        // write. The extra byte lies beyond the len the module is told about.
        std::vector<char> b((size_t)len + 1, '#');
        const int r = wWkxVprGetResult(h, b.data(), len);
        // The table's return is a flag here, not an error code: 1 for a complete text, 0 for one
        // that did not fit.
        if (ok)
            *ok = r;
        return std::string(b.data());
    }
};

// Reaches behind the table for state it does not expose and for error codes it folds into 0. The
// cast is valid just for a handle that wWkxVprCreateInst filled in.
WKX::VprInst* as_inst(void* h) { return static_cast<WKX::VprInst*>(h); }

TEST(VprInst, StartListsDecideTheScorersAndTheMode)
{
    Rig r;
    // An unknown type in the list is passed over: the start still succeeds and one scorer comes
    // out of two items.
    EXPECT_EQ(r.start({Rig::item(&r.age.n, "WKX_AGE"), Rig::item(&r.age.n, "WKX_OTHER")}), 0);
    EXPECT_EQ(as_inst(r.h)->vid_mode(), 2);
    EXPECT_FALSE(as_inst(r.h)->vid_on());
    EXPECT_EQ(as_inst(r.h)->scorer_count(), 1u);
    EXPECT_EQ(r.start({Rig::item(&r.age.n, "WKX_AGE")}), WVPR_ERROR_ALREADY_START);
    EXPECT_EQ(wWkxVprStop(r.h), 0);
    // A second scorer of a kind is started and dropped; kinds kept in order.
    EXPECT_EQ(r.start({Rig::item(&r.gender.n, "WKX_GENDER"), Rig::item(&r.age.n, "WKX_AGE"),
                       Rig::item(&r.age.n, "WKX_AGE")}),
              0);
    // Three items but two kinds: one gender and one age scorer remain.
    EXPECT_EQ(as_inst(r.h)->scorer_count(), 2u);
    EXPECT_EQ(wWkxVprStop(r.h), 0);

    // Only enrolled vectors: refused, yet started until the stop.
    std::vector<WkxResItem> ivecs(11, Rig::item(&r.age.n, "WKX_IVECTOR"));
    EXPECT_EQ(r.start(ivecs), WVPR_ERROR_RES_INVALID);
    EXPECT_TRUE(as_inst(r.h)->started());
    EXPECT_EQ(r.start({Rig::item(&r.age.n, "WKX_AGE")}), WVPR_ERROR_ALREADY_START);
    EXPECT_EQ(wWkxVprStop(r.h), 0);
    EXPECT_FALSE(as_inst(r.h)->started());
    // A scorer whose network does not start fails the start.
    EXPECT_EQ(r.start({Rig::item(nullptr, "WKX_AGE")}), WVPR_ERROR_RES_INVALID);
    // Stop answers 0 after a failed start just as it does on an instance that was not started, so
    // cleanup needs no special case.
    EXPECT_EQ(wWkxVprStop(r.h), 0);
}

TEST(VprInst, ComparisonResourcesDecideTheSpeakerCheck)
{
    // A speaker model of the keyword "hi" (three states) over a network of
    // eight outputs, for the DNN i-vector extractor.
    Rig r;
    vprtest::SpeakerModel sm(39, 4, {{"hi", 3}});
    // Three state numbers to match the model's three states for the same word, all below the
    // network's eight outputs.
    vprtest::Keywords kw({{"hi", {1, 2, 3}}});
    vprtest::Mlp mlp(8);
    WKX::IvecRes enrolled;
    std::vector<float> mean(4, 1.0f);
    // The mean is borrowed from the local vector, whose four values match dim and the speaker
    // model's vector length of 4.
    enrolled.count = 1, enrolled.dim = 4, enrolled.mean = mean.data();
    const WkxResItem MLP = Rig::item(&mlp.net, "WKX_MLP"), VID = Rig::item(&sm.m, "WKX_VID"),
                     KW = Rig::item(&kw.net, "WKX_KEYWORD"), AGE = Rig::item(&r.age.n, "WKX_AGE"),
                     IVEC = Rig::item(&enrolled, "WKX_IVECTOR");
    struct Row {
        const char* what;
        std::vector<WkxResItem> list;
        int32_t ret, mode;
        bool vidOn;
        size_t scorers;
    };
    // Mode 0 takes one network, one model and a keyword; mode 1 is a model with something doubled
    // or absent; mode 2 is no model. Mode and check are separate answers: two models give mode 1
    // with the check on, two networks give mode 1 with it off. The row that fails with 90008 still
    // holds its age scorer.
    const Row rows[] = {
        {"network, model and keyword", {MLP, VID, KW, IVEC}, 0, 0, true, 0},
        {"in any order, with a scorer", {IVEC, KW, AGE, VID, MLP}, 0, 0, true, 1},
        {"two models: the extractor's estimates too", {MLP, VID, VID, KW}, 0, 1, true, 0},
        {"no keyword: no check, the extractor refuses", {MLP, VID, AGE}, 90008, 1, false, 1},
        {"no comparison model: scorers only", {MLP, KW, AGE, IVEC}, 0, 2, false, 1},
        {"two networks: no check", {MLP, MLP, VID, KW, AGE}, 0, 1, false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Non-fatal checks, so the stop below is reached even for a failing row; without it the
        // next row would be refused as already started.
        EXPECT_EQ(r.start(row.list), row.ret);
        EXPECT_EQ(as_inst(r.h)->vid_mode(), row.mode);
        EXPECT_EQ(as_inst(r.h)->vid_on(), row.vidOn);
        EXPECT_EQ(as_inst(r.h)->scorer_count(), row.scorers);
        EXPECT_EQ(wWkxVprStop(r.h), 0);
    }

    // Eleven enrolled entries: ten are kept, the eleventh is warned about.
    std::vector<WkxResItem> list = {MLP, VID, KW};
    // The same entry eleven times: duplicates are counted one by one and not merged.
    list.insert(list.end(), 11, IVEC);
    restest::LogCapture log;
    EXPECT_EQ(r.start(list), 0);
    EXPECT_EQ(wWkxVprStop(r.h), 0);
    const std::string text = log.text();
    // One entry over the bound of ten gives exactly one warning, and the start above still
    // succeeded.
    EXPECT_EQ(restest::LogCapture::count(text, "Number of WKX_IVECTOR is out bound(10)."), 1u);
    EXPECT_NE(text.find("nIvecRes= 10"), std::string::npos);
}

TEST(VprInst, FlushTakesTheLastDurationFramesAndEmptiesTheRings)
{
    Rig r;
    ASSERT_EQ(r.start({Rig::item(&r.age.n, "WKX_AGE")}), 0);
    WKX::VprInst::WakeupInfo info;
    EXPECT_EQ(as_inst(r.h)->parser_wakeup_info(nullptr, &info), 0);
    EXPECT_EQ(info.iBegin, info.iEnd); // nothing buffered yet
    r.push(30);
    // Parsing does not consume frames: this call and the next both see the 30 pushed. The range
    // ends at the newest frame, so a duration of 10 covers the last 10.
    EXPECT_EQ(as_inst(r.h)->parser_wakeup_info("\"keyword\":\"hi\",\"iduration\":10", &info), 0);
    EXPECT_EQ(info.iEnd - info.iBegin, 10);
    EXPECT_STREQ(info.keyword, "hi");
    EXPECT_EQ(as_inst(r.h)->parser_wakeup_info("\"keyword\":\"hi\",\"iduration\":500", &info), 0);
    // A duration of 500 is cut to the 30 frames there are instead of being refused.
    EXPECT_EQ(info.iEnd - info.iBegin, 30); // from the ring's begin

    // A text with a duration of 0 is an error, unlike a missing text, which is accepted further
    // down.
    EXPECT_EQ(wWkxVprFlush(r.h, "\"keyword\":\"hi\",\"iduration\":0"), WVPR_ERROR_INVALID_DEC_RESULT);
    // The refused flushes left the frames: the flush over them scores them.
    EXPECT_EQ(wWkxVprFlush(r.h, "\"keyword\":\"hi\",\"iduration\":20"), 0);
    const std::string once = r.result();
    // Shares are printed with four decimals, and the type is one of the three class indexes. The
    // sid reads "undefined" because none was set.
    EXPECT_TRUE(std::regex_match(once, std::regex("\\{\"rlt\":\\[\\{\"sid\":\"undefined\"\\},\\{\"age\":\\[\\{"
                                                  "\"middle\":\"0\\.\\d{4}\",\"child\":\"0\\.\\d{4}\",\"old\":\"0\\.\\d{4}\","
                                                  "\"age_type\":\"[0-2]\"\\}\\]\\}\\]\\}")))
        << once;
    // Rings emptied: a flush without a text finds nothing and changes nothing.
    EXPECT_EQ(as_inst(r.h)->parser_wakeup_info(nullptr, &info), 0);
    EXPECT_EQ(info.iBegin, info.iEnd);
    EXPECT_EQ(wWkxVprFlush(r.h, nullptr), 0);
    // The scores of the last successful flush stay readable after the rings are empty.
    EXPECT_EQ(r.result(), once);
}

TEST(VprInst, ScorersSeeThePlpFramesBeforeTheirMeanIsTakenOut)
{
    vprtest::SpeakerModel sm(39, 4, {{"hi", 3}});
    vprtest::Keywords kw({{"hi", {1, 2, 3}}});
    vprtest::Mlp mlp(8);
    struct Out {
        std::string age;
        std::vector<float> vec;
    };
    // The same frames with and without the module's mean normalisation.
    auto run = [&](bool cmn) {
        // The configuration is shared by the whole process, so it is set before the Rig creates
        // its instance and has to be set back after both runs.
        VprCfg::instance().set_para_value("wvpr_param_cmn", cmn ? "1" : "0");
        Rig r;
        Out o;
        EXPECT_EQ(r.start({Rig::item(&mlp.net, "WKX_MLP"), Rig::item(&sm.m, "WKX_VID"),
                           Rig::item(&kw.net, "WKX_KEYWORD"), Rig::item(&r.age.n, "WKX_AGE")}),
                  0);
        // A fixed seed gives both runs the same bands and posteriors, leaving the normalisation as
        // the one difference between them.
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> band(2.0f, 4000.0f);
        std::vector<float> fb(24);
        std::vector<int16_t> post(8);
        for (int t = 0; t < 40; ++t) {
            for (float& v : fb)
                v = band(rng);
            // The remainder is cast to int before the minus sign, as negating the unsigned value
            // would wrap. The results run from -2999 to 0 and fit 16 bits.
            for (int16_t& p : post)
                p = (int16_t)-(int)(rng() % 3000);
            EXPECT_EQ(wWkxVprPush(r.h, fb.data(), post.data()), 0);
        }
        EXPECT_EQ(wWkxVprFlush(r.h, "\"keyword\":\"hi\",\"iduration\":30"), 0);
        char buf[64];
        // Starts at -1 so that a 0 afterwards must have been written by the module.
        int len = -1;
        // A buffer a byte short: the module answers 0, and the length says
        // nothing was written.
        EXPECT_EQ(wWkxVprFeatureRead(r.h, buf, 15, &len), 0);
        EXPECT_EQ(len, 0);
        // The short read did not use up the vector; a second read with room still gets it.
        EXPECT_EQ(wWkxVprFeatureRead(r.h, buf, sizeof buf, &len), 0);
        o.vec.resize((size_t)len / 4);
        std::memcpy(o.vec.data(), buf, o.vec.size() * 4);
        const std::string text = r.result();
        // Without an age part find gives npos, on which substr would throw; min turns that into an
        // empty string, which the check after the runs catches.
        o.age = text.substr(std::min(text.find(",{\"age\""), text.size()));
        return o;
    };
    const Out plain = run(false), normalised = run(true);
    // Set back before the first ASSERT, which could otherwise leave the test with normalisation
    // still on for later tests.
    VprCfg::instance().set_para_value("wvpr_param_cmn", "0");
    // Two empty texts would compare equal below and prove nothing.
    ASSERT_FALSE(plain.age.empty());
    EXPECT_EQ(normalised.age, plain.age) << "the scorers come first";
    ASSERT_EQ(plain.vec.size(), 4u);
    EXPECT_NE(normalised.vec, plain.vec) << "the comparison sees the normalised frames";
}

TEST(VprInst, ResultTextClosesOnlyWhenItFits)
{
    Rig r;
    ASSERT_EQ(r.start({Rig::item(&r.gender.n, "WKX_GENDER"), Rig::item(&r.age.n, "WKX_AGE")}), 0);
    int ok = 0;
    // Before any flush the shares read 0.0000 and the types -1. Age is printed ahead of gender
    // although the list named gender first.
    EXPECT_EQ(r.result(4096, &ok), "{\"rlt\":[{\"sid\":\"undefined\"},{\"age\":[{\"middle\":\"0.0000\",\"child\":\"0.0000\","
                                   "\"old\":\"0.0000\",\"age_type\":\"-1\"}]},{\"gender\":[{\"female\":\"0.0000\","
                                   "\"male\":\"0.0000\",\"gender_type\":\"-1\"}]}]}");
    EXPECT_EQ(ok, 1);
    r.push(12);
    ASSERT_EQ(wWkxVprFlush(r.h, nullptr), 0);
    const std::string full = r.result(4096, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_NE(full.find("},{\"gender\":[{\"female\":\""), std::string::npos) << full;
    // The length counts the terminator: size + 1 is the smallest buffer that takes the whole text,
    // and size is one byte short.
    EXPECT_EQ(r.result((int)full.size() + 1, &ok), full);
    EXPECT_EQ(ok, 1);
    const std::string cut = r.result((int)full.size(), &ok);
    EXPECT_EQ(ok, 0);
    // One byte short costs both scorer parts, not just the last, and the closing brackets too, so
    // a cut text cannot be taken for complete JSON.
    EXPECT_EQ(cut, "{\"rlt\":[{\"sid\":\"undefined\"}");
    std::vector<char> b(full.size());
    // The instance itself names the reason, where the table gave a plain 0 for the same length.
    EXPECT_EQ(as_inst(r.h)->get_result(b.data(), (int)b.size()), WVPR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(as_inst(r.h)->get_result(nullptr, 10), WVPR_ERROR_INVALID_PARA);
    EXPECT_EQ(as_inst(r.h)->get_result(b.data(), 0), WVPR_ERROR_INVALID_PARA_VALUE);
}

TEST(VprInst, EqualSharesReportTheFirstType)
{
    // A last layer of zeros: every class the same share, the first one the type.
    Rig r;
    vprtest::ScorerNet flat{39, {120, 16, 3}, 3, 5};
    // With zero weights the input no longer matters, and equal biases and equal pri values keep
    // the three classes level: 1/3 each, printed as 0.3333.
    std::fill(flat.w.back().begin(), flat.w.back().end(), 0.0f);
    std::fill(flat.b.back().begin(), flat.b.back().end(), 0.5f);
    std::fill(flat.pri.begin(), flat.pri.end(), 0.25f);
    ASSERT_EQ(r.start({Rig::item(&flat.n, "WKX_AGE")}), 0);
    r.push(9);
    ASSERT_EQ(wWkxVprFlush(r.h, "\"keyword\":\"hi\",\"iduration\":9"), 0);
    EXPECT_EQ(r.result(), "{\"rlt\":[{\"sid\":\"undefined\"},{\"age\":[{\"middle\":\"0.3333\",\"child\":\"0.3333\","
                          "\"old\":\"0.3333\",\"age_type\":\"0\"}]}]}");
}

TEST(VprInst, ParametersAndTheSid)
{
    Rig r;
    char buf[2048];
    EXPECT_EQ(wWkxVprGetParameter(r.h, "wvpr_param_vid_threshold", buf, 128), 0);
    // The threshold is a float printed with nine significant digits, so 0.2 shows its rounding.
    EXPECT_STREQ(buf, "0.200000003");
    // Values that do not convert are refused and change nothing.
    for (const char* bad : {"abc", "", "1.5x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_vid_threshold", bad), WVPR_ERROR_INVALID_PARA_VALUE);
        EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_nCalThread", bad), WVPR_ERROR_INVALID_PARA_VALUE);
    }
    // A number that converts can still be refused for its value.
    EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_cmn", "2"), WVPR_ERROR_INVALID_PARA_VALUE);
    EXPECT_EQ(wWkxVprGetParameter(r.h, "wvpr_param_vid_threshold", buf, 128), 0);
    EXPECT_STREQ(buf, "0.200000003");
    // Setting an unknown name succeeds but stores nothing that can be read back, so a 0 from the
    // setter does not prove the name exists.
    EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_unknown", "1"), 0);
    EXPECT_EQ(wWkxVprGetParameter(r.h, "wvpr_param_unknown", buf, 128), WVPR_ERROR_INVALID_PARA);
    EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_special_none", "1"), WVPR_ERROR_INVALID_PARA);
    EXPECT_EQ(wWkxVprGetParameter(r.h, "wvpr_param_sid", buf, 6), WVPR_ERROR_INVALID_PARA_VALUE);

    // An overlong sid is accepted but cut: 1023 of the 1500 characters come back, and with the
    // terminator they need a buffer of 1024.
    const std::string longSid(1500, 's');
    EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_sid", longSid.c_str()), 0);
    EXPECT_EQ(wWkxVprGetParameter(r.h, "wvpr_param_sid", buf, 1023), WVPR_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(wWkxVprGetParameter(r.h, "wvpr_param_sid", buf, 1024), 0);
    EXPECT_EQ(std::string(buf), longSid.substr(0, 1023));

    // A sid with quotes and a backslash stays one JSON text value.
    ASSERT_EQ(r.start({Rig::item(&r.age.n, "WKX_AGE")}), 0);
    EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_sid", "a\"b\\c\n"), 0);
    // The six characters set become nine once the quote, backslash and newline are escaped; with
    // 16 characters before them and 2 after, the prefix is 27 long.
    EXPECT_EQ(r.result().substr(0, 27), "{\"rlt\":[{\"sid\":\"a\\\"b\\\\c\\n\"}");
    EXPECT_EQ(wWkxVprStop(r.h), 0);
    EXPECT_EQ(wWkxVprGetParameter(r.h, "wvpr_param_sid", buf, 128), 0);
    // Stopping drops the sid, so it must be set again for the next start.
    EXPECT_STREQ(buf, "undefined");
}

TEST(VprModule, TableRefusals)
{
    Rig r;
    WkxResItem one = Rig::item(&r.age.n, "WKX_AGE");
    char buf[64];
    int len = 0;
    EXPECT_EQ(wWkxVprStop(r.h), 0); // never started
    EXPECT_EQ(wWkxVprStart(r.h, &one, 0), WVPR_ERROR_INVALID_PARA_VALUE);
    EXPECT_EQ(wWkxVprStart(r.h, nullptr, 1), WVPR_ERROR_INVALID_PARA_VALUE);
    EXPECT_EQ(wWkxVprStart(nullptr, &one, 1), WVPR_ERROR_NULL_HANDLE);
    EXPECT_EQ(wWkxVprCreateInst(nullptr), WVPR_ERROR_NULL_HANDLE);
    EXPECT_EQ(wWkxVprSetParameter(r.h, nullptr, "1"), WVPR_ERROR_INVALID_PARA);
    EXPECT_EQ(wWkxVprSetParameter(r.h, "wvpr_param_plda", nullptr), WVPR_ERROR_INVALID_PARA_VALUE);
    // A flush needs a started instance, while the feature read, the result and the reset below
    // answer 0 without one.
    EXPECT_EQ(wWkxVprFlush(r.h, nullptr), WVPR_ERROR_NOT_START);
    len = -1;
    EXPECT_EQ(wWkxVprFeatureRead(r.h, buf, sizeof buf, &len), 0);
    EXPECT_EQ(len, 0);
    // For this call 0 means no complete text, as its success value is 1.
    EXPECT_EQ(wWkxVprGetResult(r.h, buf, sizeof buf), 0);
    EXPECT_EQ(wWkxVprReset(r.h), 0);
    ASSERT_EQ(wWkxVprStart(r.h, &one, 1), 0);
    EXPECT_EQ(wWkxVprPush(r.h, nullptr, nullptr), WVPR_ERROR_NULL_HANDLE);
    // The table answers a null buffer with 0 too; the instance's own get_result reports an invalid
    // parameter.
    EXPECT_EQ(wWkxVprGetResult(r.h, nullptr, 10), 0);
    // Reset parks the scorers; a new start makes them again.
    EXPECT_EQ(wWkxVprReset(r.h), 0);
    // Reset also ends the started state, so the same list can be started again without a stop in
    // between.
    EXPECT_FALSE(as_inst(r.h)->started());
    ASSERT_EQ(wWkxVprStart(r.h, &one, 1), 0);
    EXPECT_EQ(as_inst(r.h)->scorer_count(), 1u);
}

} // namespace
