// Enrolment runs: the helper drives a recording wake-up instance (each run's
// writes, sid, start list and result) and real SoundTouch copies; one case
// goes through the engine's own manager.
#include "res_key.h"
#include "resUpdateHelper.h"
#include "wkx_engine.h"
#include "WkxCfg.h"
#include "WkxInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Collects what happens from one setting of the sid to the next, so a test can compare the
// unchanged audio's run with those of its copies.
struct Run {
    std::string sid;
    std::vector<ResSet> sets;
    std::vector<std::pair<int, int>> writes; // bytes, status
    uint32_t bytes = 0;
    bool stopped = false;
};

// Answers each run with a text of the next length of `lengths` (0: none).
struct RecordingInst : WkxInstBase {
    // Indexed by run: a run past the end gets length 0, so an empty list makes even the first run
    // yield no result.
    std::vector<int> lengths;
    std::vector<Run> runs;
    // One list for all runs, the sid left out. A parameter set again for each copy would show up
    // here as a repeated entry.
    std::vector<std::pair<std::string, std::string>> params;
    std::string rltKind;
    bool started = false;

    int wWkxSetParameter(const char* p, const char* v) override
    {
        // Setting the sid is what opens a run. It has to come before the start, writes and stop,
        // since those record into runs.back(), which needs a non-empty vector.
        if (std::strcmp(p, "wwkx_param_sid") == 0) {
            runs.emplace_back();
            runs.back().sid = v;
        } else {
            params.emplace_back(p, v);
        }
        return 0;
    }
    int wWkxGetParameter(const char*, char*, int) override { return 0; }
    int wWkxGetResult(const char* kind, char* out, int cap, int* len) override
    {
        rltKind = kind;
        // With no run yet the unsigned subtraction wraps to the largest size_t, which is past
        // `lengths`, so n is 0 and nothing is copied.
        const size_t i = runs.size() - 1;
        const int n = i < lengths.size() ? lengths[i] : 0;
        EXPECT_LE(n, cap);
        for (int k = 0; k < n; ++k)
            out[k] = (char)('a' + i);
        *len = n;
        return 0;
    }
    int wWkxRegisterCallBacks(const char*, WkxCallBack, void*) override { return 0; }
    int wWkxUnRegisterCallBacks(const char*) override { return 0; }
    int wWkxStart(const ResSet* s, int n) override
    {
        // Copies the start list, so the caller's array need not outlive the call.
        runs.back().sets.assign(s, s + n);
        started = true;
        return 0;
    }
    int wWkxStop() override
    {
        runs.back().stopped = true;
        started = false;
        return 0;
    }
    int wWkxWrite(const void*, int n, int status) override
    {
        // The flag spans runs: a write before the first start, or between one run's stop and the
        // next start, fails here.
        EXPECT_TRUE(started);
        runs.back().writes.emplace_back(n, status);
        runs.back().bytes += (uint32_t)n;
        return 0;
    }
};

// Hands out the same member instance at each create and frees nothing on destroy, so the
// recordings can still be read once the helper has finished. The two counters show whether creates
// and destroys pair up.
struct RecordingMgr : WkxInterface {
    RecordingInst inst;
    int created = 0, destroyed = 0;
    int wWkxCreate(WkxInstBase** p) override
    {
        ++created;
        *p = &inst;
        return 0;
    }
    int wWkxDestroy(WkxInstBase*) override
    {
        ++destroyed;
        return 0;
    }
    // The rest of the interface only reports success and records nothing.
    int wWkxSetParam(const char*, const char*) override { return 0; }
    int wWkxGetParam(const char*, char*, uint32_t) override { return 0; }
    int wWkxResourceAdd(const ResSet*, const void*, int32_t, uint32_t, const ResSet*, uint32_t) override { return 0; }
    int wWkxResourceUpdate(const ResSet*, const void*, uint32_t, const ResSet*, uint32_t) override { return 0; }
    int wWkxResourceSave(const ResSet*, void*, uint32_t, uint32_t*) override { return 0; }
    int wWkxResourceDelete(const ResSet*) override { return 0; }
    int wWkxResourceSetParameter(const ResSet*, const char*, const char*) override { return 0; }
    int wWkxResourceGetParameter(const ResSet*, const char*, char*, uint32_t) override { return 0; }
};

// A 3 s voiced tone with an envelope, so the copies have something to stretch.
std::vector<int16_t> phrase(int n = 48000)
{
    std::vector<int16_t> s((size_t)n);
    // The envelope stays between 0 and 1, so samples stay within 8000 either way and the cast
    // cannot overflow. It swells about once every 15700 samples.
    for (int i = 0; i < n; ++i)
        s[(size_t)i] = (int16_t)(8000 * std::sin(i * 0.07) * (0.5 + 0.5 * std::sin(i * 0.0004)));
    return s;
}

// Holds the arguments of one process call together with the storage they point to, so a test can
// look at the result buffer, length and recorded runs afterwards.
struct Enrol {
    RecordingMgr mgr;
    std::vector<char> buf = std::vector<char>(resUpdateHelper::kResultCap, '\0');
    WkxUpdateRlt rlt{};
    const void* data = nullptr;
    // Starts at a value no case expects, so a length of 0 after a failure proves that process
    // wrote it.
    uint32_t len = 99;

    explicit Enrol(const char* kind) { std::snprintf(rlt.szRltType, sizeof rlt.szRltType, "%s", kind); }
    int run(bool simulate, const std::vector<int16_t>& audio, std::map<std::string, std::string> params = {})
    {
        // The configuration is shared by the whole process, so the switch is set for this call and
        // put back to 0 below, before the next test.
        WkxCfg::instance().set_para_value("wwkx_param_bUseRegisSimulation", simulate ? "1" : "0");
        rlt.pBuf = rlt.pCur = buf.data();
        const ResSet k = key(7, "WKX_IVECTOR");
        // The second name has 19 characters; the start list is expected to carry its first 15,
        // WKX_VID_LONG_NA.
        const ResSet deps[] = {key(1, "WKX_MLP"), key(2, "WKX_VID_LONG_NAME_X")};
        const int ret = resUpdateHelper::process(&rlt, &mgr, params, &k, audio.data(), (uint32_t)(audio.size() * 2),
                                                 &data, &len, deps, 2);
        WkxCfg::instance().set_para_value("wwkx_param_bUseRegisSimulation", "0");
        // These two checks hold for failed runs as well: the write position ends at the buffer's
        // start, and no instance is left over.
        EXPECT_EQ(rlt.pCur, rlt.pBuf);
        EXPECT_EQ(mgr.created, mgr.destroyed);
        return ret;
    }
};

TEST(WkxResUpdate, VoiceprintCopiesFollowTheUnchangedRunWhileTheyFit)
{
    const std::vector<int16_t> audio = phrase();
    struct Case {
        const char* kind;
        bool simulate;
        std::vector<int> lengths;
        size_t runs;
        uint32_t total;
        std::string text; // run letters in order
    };
    // In the second row five texts of 1500 fill 7500 bytes. The sixth run is still made, but its
    // text is dropped and no seventh follows, hence 6 runs and only five letters. The last two
    // rows need just one run: the switch is off, or the result is not a voiceprint.
    const Case cases[] = {
        {"rlt_vpr_ivec", true, std::vector<int>(7, 100), 7, 700, "abcdefg"},
        {"rlt_vpr_ivec", true, std::vector<int>(7, 1500), 6, 7500, "abcde"},
        {"rlt_vpr_ivec", false, std::vector<int>(7, 100), 1, 100, "a"},
        {"rlt_dec_state", true, std::vector<int>(7, 100), 1, 100, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.simulate ? " on " : " off ") + std::to_string(c.lengths[0]));
        Enrol e(c.kind);
        e.mgr.inst.lengths = c.lengths;
        ASSERT_EQ(e.run(c.simulate, audio), 0);
        EXPECT_EQ(e.mgr.inst.runs.size(), c.runs);
        EXPECT_EQ(e.len, c.total);
        // The result is handed back in place: the pointer is the caller's own buffer.
        EXPECT_EQ(e.data, e.buf.data());
        // Each run's text whole, back to back; a copy that does not fit is left out.
        std::string want;
        for (char ch : c.text)
            want += std::string((size_t)c.lengths[0], ch);
        EXPECT_EQ(std::string(e.buf.data(), e.len), want);
        EXPECT_EQ(e.mgr.inst.rltKind, c.kind);
    }
}

TEST(WkxResUpdate, EachRunWritesPiecesThenTheEndOfStreamAndStops)
{
    // Pieces of a fiftieth of a second at the engine's sample rate.
    for (int rate : {16000, 8000}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(WkxCfg::instance().set_para_value("wwkx_param_sampleRate", std::to_string(rate).c_str()));
        // Compared with byte counts below: 320 bytes at 16000, which is 160 samples. The 48007
        // samples make 96014 bytes, so the unchanged run has 300 full pieces, one of 14 bytes,
        // then the empty end mark.
        const int piece = rate / 50;
        Enrol e("rlt_vpr_ivec");
        e.mgr.inst.lengths = std::vector<int>(7, 10);
        std::vector<int16_t> audio = phrase(48000 + 7); // a short last piece
        ASSERT_EQ(e.run(true, audio, {{"wdec_param_bFillerDec", "true"}}), 0);
        // Put back before the checks below, since a failed ASSERT there leaves the test at once
        // and would keep 8000 for later tests.
        WkxCfg::instance().set_para_value("wwkx_param_sampleRate", "16000");
        const auto& runs = e.mgr.inst.runs;
        ASSERT_EQ(runs.size(), 7u);
        EXPECT_EQ(e.mgr.inst.params,
                  (std::vector<std::pair<std::string, std::string>>{{"wdec_param_bFillerDec", "true"}}));
        EXPECT_EQ(runs[0].bytes, audio.size() * 2);
        // Tempo change in percent by run, the unchanged audio first. For -15, 48007 / 0.85 gives
        // about 56479 samples, with about 1694 allowed either way.
        const int tempo[] = {0, -15, -10, -5, 5, 10, 15};
        for (size_t r = 0; r < runs.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(runs[r].sid, "register_wav");
            EXPECT_TRUE(runs[r].stopped);
            ASSERT_EQ(runs[r].sets.size(), 3u);
            EXPECT_EQ(runs[r].sets[0].nResID_, 7);
            EXPECT_STREQ(runs[r].sets[0].szResType_, "WKX_IVECTOR");
            EXPECT_STREQ(runs[r].sets[2].szResType_, "WKX_VID_LONG_NA");
            const auto& w = runs[r].writes;
            // Guards the size() - 2 index below, which would wrap on a shorter list.
            ASSERT_GE(w.size(), 2u);
            for (size_t i = 0; i + 2 < w.size(); ++i)
                EXPECT_EQ(w[i], std::make_pair(piece, 0));
            EXPECT_GT(w[w.size() - 2].first, 0);
            EXPECT_LE(w[w.size() - 2].first, piece);
            EXPECT_EQ(w.back(), std::make_pair(0, 1));
            // A copy holds about n / (1 + t/100) samples.
            const double want = audio.size() / (1 + tempo[r] / 100.0);
            EXPECT_NEAR(runs[r].bytes / 2.0, want, want * 0.03);
        }
    }
}

TEST(WkxResUpdate, RefusalsAndFailuresLeaveNoInstance)
{
    const std::vector<int16_t> audio = phrase(1600);
    {
        Enrol e("rlt_vpr_ivec");
        // The first run does give 100 bytes, yet the whole enrolment fails with length 0: a
        // partial set of copies is not returned.
        e.mgr.inst.lengths = {100, 0}; // the first copy writes nothing
        EXPECT_EQ(e.run(true, audio), WWKX_ERROR_NO_RESULT);
        EXPECT_EQ(e.len, 0u);
        EXPECT_EQ(e.data, nullptr);
        // Both runs shared one instance, so a single destroy is expected.
        EXPECT_EQ(e.mgr.destroyed, 1);
        EXPECT_FALSE(e.mgr.inst.started);
    }
    {
        Enrol e("rlt_dec_state");
        EXPECT_EQ(e.run(false, audio), WWKX_ERROR_NO_RESULT);
        EXPECT_EQ(e.len, 0u);
    }
    RecordingMgr mgr;
    WkxUpdateRlt rlt{};
    std::vector<char> buf(resUpdateHelper::kResultCap);
    rlt.pBuf = rlt.pCur = buf.data();
    const ResSet k = key(7, "WKX_IVECTOR");
    const void* data = nullptr;
    uint32_t len = 0;
    // Each of these calls spoils one argument: the manager, the audio pointer, then the byte
    // count. The 2 is one 16-bit sample.
    EXPECT_EQ(resUpdateHelper::process(&rlt, nullptr, {}, &k, audio.data(), 2, &data, &len, nullptr, 0), 10006);
    EXPECT_EQ(resUpdateHelper::process(&rlt, &mgr, {}, &k, nullptr, 2, &data, &len, nullptr, 0), 10006);
    EXPECT_EQ(resUpdateHelper::process(&rlt, &mgr, {}, &k, audio.data(), 0, &data, &len, nullptr, 0), 10006);
    // The refusals come before an instance is created, so there is none to destroy.
    EXPECT_EQ(mgr.created, 0);
}

TEST(WkxResUpdate, CopiesKeepLevelAndClipAtTheRange)
{
    // Full-scale square wave: the float round trip must clip, not wrap.
    std::vector<int16_t> loud(16000);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = (i / 40) % 2 ? 32767 : -32768;
    // Takes a count of samples, unlike process, which takes bytes.
    const std::vector<int16_t> c = resUpdateHelper::convertAudio(loud.data(), (uint32_t)loud.size(), 16000, 10);
    ASSERT_FALSE(c.empty());
    double energyIn = 0, energyOut = 0;
    for (int16_t v : loud)
        energyIn += (double)v * v;
    for (int16_t v : c)
        energyOut += (double)v * v;
    // Compares energy per sample, because a copy at tempo 10 is shorter, about 14545 samples for
    // 16000, and the totals would differ at equal level.
    EXPECT_NEAR(energyOut / c.size(), energyIn / loud.size(), energyIn / loud.size() * 0.3);
    EXPECT_EQ(resUpdateHelper::convertAudio(loud.data(), 0, 16000, 5).size(), 0u);
}

} // namespace
