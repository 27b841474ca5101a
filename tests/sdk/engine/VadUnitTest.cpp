// The VAD unit over both detector engines, forwarding into a cloud unit whose
// session records every block.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DataLogger.h"
#include "IatUnit.h"
#include "JsonUtil.h"
#include "ParamsManager.h"
#include "UnitWorld.h"
#include "VadUnit.h"
#include "speech_model.h"

using android::sp;

namespace {

// Quiet and loud spans in 40 ms frames.
std::string signal(const std::vector<std::pair<int, bool>>& frames, uint32_t seed = 3)
{
    // Each 40 ms frame is 1280 bytes in these tests, and spans counts in quarters of a frame, so
    // {10, false} is passed on as {40, false}. Another seed gives another signal, which keeps the
    // audio of a second stream apart from that of the first.
    std::vector<std::pair<int, bool>> hops;
    for (const auto& f : frames) {
        hops.push_back({f.first * 4, f.second});
    }
    const std::vector<uint8_t> b = bytesOf(spans(hops, seed));
    return std::string(b.begin(), b.end());
}

// A copy of one block as the session got it, with the stream id already read out of its params.
struct Sent {
    int status;
    std::string stmid;
    std::string bytes;
    Json::Value params;
};

// Audio goes in through write, passes the VAD unit and the cloud unit on their own threads, and
// ends in the recording session that sent reads. Call settle between writing and checking, or the
// checks race with those threads.
struct VadWorld : UnitWorld {
    sp<naxo::VadUnit> vad;
    sp<naxo::IatUnit> iat;
    // Put on every written block; a row that wants coded audio must change it before its first
    // write.
    std::string encoding = "raw";
    // Stays empty outside the table tests, where earlyStart is then false.
    std::string engine;
    // The fixed-point front end starts every stream at once (its early
    // start is on and the unit leaves it so): no begin time-out, no frames
    // joined from before.
    bool earlyStart() const { return engine == "fixfront"; }

    VadWorld()
    {
        // Only the cloud unit is started here. The VAD unit is left to each test, since some write
        // audio before the start and others check the code that start returns.
        vad = new naxo::VadUnit(module.get());
        iat = new naxo::IatUnit(module.get());
        vad->setIatUnit(iat);
        iat->start();
    }
    ~VadWorld()
    {
        // The VAD unit goes first because it forwards into the cloud unit. This also runs when a
        // row returns early on a failed ASSERT, so no unit thread leaks into the next test.
        vad->release();
        iat->release();
        EXPECT_TRUE(unitThreadsGone());
    }
    void write(const std::string& bytes, int chunk = 1280, int lastStatus = 1)
    {
        // Cuts the bytes into blocks and gives lastStatus to the final one only: 3000 bytes in
        // chunks of 1000 make three blocks. The last block may be shorter than chunk. Empty input
        // writes no block at all, which is why writeEnd exists, and chunk must be above zero or
        // the loop never ends.
        Json::Value params(Json::objectValue);
        params["data_encoding"] = encoding;
        for (size_t off = 0; off < bytes.size(); off += size_t(chunk)) {
            const bool last = off + size_t(chunk) >= bytes.size();
            vad->writeAudio(audioBlock(bytes.substr(off, size_t(chunk)), last ? lastStatus : 1, params));
        }
    }
    void writeEnd()
    {
        Json::Value params(Json::objectValue);
        params["data_encoding"] = encoding;
        vad->writeAudio(audioBlock("", 2, params));
    }
    // Everything written so far has gone through both units and the scheduler.
    void settle()
    {
        // The order follows the data: passing the VAD unit's looper first makes sure that what it
        // forwards is already queued when the cloud unit's barrier goes in, and the scheduler is
        // drained last. In another order a late block or event could be missed.
        Barrier::pass(vad->getLooper());
        Barrier::pass(iat->getLooper());
        drain();
    }
    std::vector<Sent> sent()
    {
        // Returns the whole history since the world was built, not just the news since the last
        // call. Rows with two streams therefore note the size first and index from there.
        std::vector<Sent> out;
        for (const sp<DataBlock>& b : doubles.blocks()) {
            out.push_back({b->status, JsonUtil::getString(b->params, "stmid", ""), bytesOf(*b), b->params});
        }
        return out;
    }
    static std::string statuses(const std::vector<Sent>& s)
    {
        // One character per block, so a status must stay within 0 to 9.
        std::string out;
        for (const Sent& b : s) {
            out += char('0' + b.status);
        }
        return out;
    }
    std::string positions()
    {
        // A log that was never written reads as an empty string, so a search in it fails instead
        // of crashing.
        std::ifstream in(naxo::DataLogger::getSessionDir() + "vad_pos.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// The blocks of the first stream.
std::vector<Sent> firstStream(const std::vector<Sent>& all)
{
    // The end block is included. If no stream has ended, everything comes back, and the shape
    // checks then fail for want of a 2.
    std::vector<Sent> out;
    for (const Sent& b : all) {
        out.push_back(b);
        if (b.status == 2) {
            break;
        }
    }
    return out;
}

bool startsWith(const std::vector<std::string>& all, const std::vector<std::string>& head)
{
    // The size is compared first because std::equal would otherwise read past the end of a shorter
    // list. Events after the head are allowed.
    return all.size() >= head.size() && std::equal(head.begin(), head.end(), all.begin());
}

// Compresses runs of continue blocks: "0111112" reads "01+2".
std::string shape(const std::string& statuses)
{
    std::string out;
    for (size_t i = 0; i < statuses.size(); ++i) {
        // Looks at the input and not at out, whose last character may already be the plus sign. A
        // single continue block stays bare, so "012" is unchanged while "0112" gives "01+2": the
        // plus proves at least two of them.
        if (statuses[i] == '1' && i > 0 && statuses[i - 1] == '1') {
            if (out.back() != '+') {
                out += '+';
            }
            continue;
        }
        out += statuses[i];
    }
    return out;
}

std::string lineWith(const std::string& text, const std::string& needle)
{
    // Gives the first line that holds the needle, or an empty string if none does.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(needle) != std::string::npos) {
            return line;
        }
    }
    return std::string();
}

int frameOf(const std::string& input, const std::string& frame)
{
    // The frame index counts from zero: a match at byte 12800 is frame 10. An offset inside a
    // frame is rounded down, so callers that care about alignment also compare the bytes.
    const size_t at = input.find(frame);
    return at == std::string::npos ? -1 : int(at / 1280);
}

// One behaviour, run once for each engine. Both JSON texts are merged into the settings before the
// world exists, and run gets a world whose VAD unit is not yet started.
struct Row {
    const char* name;
    const char* vad;    // the "vad" section beyond the engine and model
    const char* speech; // the "speech" section
    std::function<void(VadWorld&)> run;
};

const Row kRows[] = {
    {"BlocksOf1280PassAndOthersAreCut", R"({"vad_enable":"0"})", "{}",
     [](VadWorld& w) {
         ASSERT_EQ(w.vad->start(), 0);
         const std::string in = signal({{4, true}}, 7);
         // 1280 as it is, then 1000, 600 and 960: frames after the second and third.
         w.write(in.substr(0, 1280));
         w.write(in.substr(1280, 1000), 1000);
         w.write(in.substr(2280, 600), 600);
         w.settle();
         // After the whole block, 1000 and 600 bytes make 1600: one frame of 1280 is cut and 320
         // bytes wait for more.
         EXPECT_EQ(VadWorld::statuses(w.sent()), "01");
         w.write(in.substr(2880, 960), 960);
         w.writeEnd();
         w.settle();
         const std::vector<Sent> s = w.sent();
         // The 320 waiting bytes and the 960 new ones fill the third frame exactly, so nothing
         // remains for the end block to carry.
         ASSERT_EQ(VadWorld::statuses(s), "0112");
         std::string joined;
         for (const Sent& b : s) {
             EXPECT_EQ(b.stmid, s[0].stmid);
             joined += b.bytes;
         }
         EXPECT_EQ(joined, in.substr(0, 3840)) << "nothing over, nothing padded";
         // The flag is 1 when the end was written or forced by a stop, and 0 when the detector
         // found it, as the rows below check.
         EXPECT_EQ(JsonUtil::getInt(s[3].params, "out_vad_eos", -1), 1);
         // VAD off: the next block begins a new stream.
         w.write(in.substr(0, 1280));
         w.settle();
         ASSERT_EQ(w.sent().size(), 5u);
         EXPECT_EQ(w.sent()[4].status, 0);
         EXPECT_NE(w.sent()[4].stmid, s[0].stmid);
         EXPECT_TRUE(w.vadEvents().empty());
     }},
    {"AudioBeforeStartJoinsTheFirstCutBlock", R"({"vad_enable":"0"})", "{}",
     [](VadWorld& w) {
         // Three frames would be 3840 bytes; cutting them to 3000 leaves audio that is not a whole
         // number of frames.
         const std::string early = signal({{3, true}}, 9).substr(0, 3000);
         w.write(early, 1000);
         ASSERT_EQ(w.vad->start(), 0);
         const std::string frames = signal({{2, true}}, 11);
         w.write(frames);
         w.settle();
         // The 3000 early bytes are still held back here; only the two whole frames have gone out,
         // ahead of them.
         ASSERT_EQ(VadWorld::statuses(w.sent()), "01") << "whole frames pass the queue";
         w.write(std::string(200, '\x05'), 200);
         w.settle();
         const std::vector<Sent> s = w.sent();
         ASSERT_EQ(VadWorld::statuses(s), "0111");
         // The queue now has 3000 + 200 = 3200 bytes, enough for two frames of 1280. Both come
         // wholly from the early audio, and the last 640 bytes stay queued.
         EXPECT_EQ(s[2].bytes + s[3].bytes, (early + std::string(200, '\x05')).substr(0, 2560));
     }},
    {"PreSpeechFramesJoinTheFirstBlock", R"({"vad_eos":"300"})", "{}",
     [](VadWorld& w) {
         ASSERT_EQ(w.vad->start(), 0);
         // The model engine begins five frames into the loud span: ten frames
         // before its begin. The front end begins on the second frame.
         const int lead = w.earlyStart() ? 10 : 5;
         const int expectK = w.earlyStart() ? 1 : 10;
         // The 40 quiet frames at the end last 1600 ms, well past the 300 ms of vad_eos, so the
         // detector ends the stream by itself.
         const std::string in = signal({{lead, false}, {40, true}, {40, false}});
         w.write(in);
         w.settle();
         const std::vector<Sent> s = firstStream(w.sent());
         ASSERT_EQ(shape(VadWorld::statuses(s)), "01+2");
         // The begin frame follows the joined frames before it.
         const int k = frameOf(in, s[1].bytes);
         // The first block holds frames 0 to k - 1 in one piece and the second is frame k. For the
         // model engine k is 10: five quiet frames, then five loud ones heard before the begin.
         ASSERT_EQ(k, expectK);
         EXPECT_EQ(s[0].bytes.size(), size_t(k) * 1280);
         EXPECT_EQ(s[0].bytes, in.substr(0, size_t(k) * 1280)) << "raw PCM of the frames before";
         // The logged begin: the frame count then (4 per frame, 40 after ten) less the joined length.
         const std::string pos = w.positions();
         EXPECT_EQ(lineWith(pos, " frame_bos "), "0 frame_bos " + s[0].stmid) << pos;
         // The end on a frame of the stream: that frame ends it, from the detector.
         const Sent& end = s.back();
         EXPECT_EQ(end.bytes.size(), 1280u);
         EXPECT_EQ(JsonUtil::getInt(end.params, "out_vad_eos", -1), 0);
         EXPECT_TRUE(end.params.isMember("confidence"));
         EXPECT_NE(pos.find(" frame_eos " + s[0].stmid), std::string::npos);
         // Begin and end are reported as types 0 and 2. Only the head is compared because more
         // streams may follow the first.
         EXPECT_TRUE(startsWith(w.vadEvents(), {"0:0", "2:0"}));
         EXPECT_GT(w.vadEvents(true).size(), w.vadEvents().size()) << "volume events in speech";
     }},
    {"PreSpeechAudioStaysRawUnderACodedStream", R"({"vad_eos":"300"})", "{}",
     [](VadWorld& w) {
         // The cloud unit codes what it gets; the frames queued for the next
         // begin (the last stream's end among them) must stay the PCM written.
         w.encoding = "speex-wb;7";
         ASSERT_EQ(w.vad->start(), 0);
         // The gap of 12 quiet frames lasts 480 ms, longer than the 300 ms of vad_eos, so the
         // first stream ends within it and the second loud span has to open another.
         const std::string in = signal({{5, false}, {30, true}, {12, false}, {30, true}, {40, false}});
         w.write(in);
         w.settle();
         const std::vector<Sent> s = w.sent();
         std::vector<int> begins;
         for (size_t i = 0; i < s.size(); ++i) {
             if (s[i].status == 0) {
                 begins.push_back(int(i));
             }
         }
         // One begin would not be enough: only from the second on does the queue hold frames left
         // by an earlier stream.
         ASSERT_GE(begins.size(), 2u);
         for (int b : begins) {
             const int raw = JsonUtil::getInt(s[size_t(b)].params, "uncompress_block_len", -1);
             EXPECT_GT(raw, 0);
             EXPECT_EQ(raw % 1280, 0) << "joined from whole raw frames";
             EXPECT_LT(int(s[size_t(b)].bytes.size()), raw) << "and coded on the way out";
             // What the cloud unit got before coding (its raw log of the
             // stream) is one run of the frames written.
             std::ifstream log(naxo::DataLogger::getSessionDir() + s[size_t(b)].stmid + ".pcm", std::ios::binary);
             const std::string got((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
             // This check must come before the search below, since an empty log would be found in
             // any input. A missing length of -1 also fails here, as it turns into a huge size_t.
             ASSERT_GE(got.size(), size_t(raw)) << s[size_t(b)].stmid;
             EXPECT_EQ(got.size() % 1280, 0u);
             EXPECT_NE(in.find(got), std::string::npos) << "the stream's audio is the PCM written";
         }
     }},
    {"AnEndBlockInSpeechEndsTheStream", "{}", "{}",
     [](VadWorld& w) {
         ASSERT_EQ(w.vad->start(), 0);
         // The signal ends while still loud, so only the status 2 on its last block can close the
         // stream.
         w.write(signal({{10, false}, {30, true}}), 1280, 2);
         w.settle();
         const std::vector<Sent> s = firstStream(w.sent());
         ASSERT_EQ(shape(VadWorld::statuses(s)), "01+2");
         EXPECT_EQ(JsonUtil::getInt(s.back().params, "out_vad_eos", -1), 1);
         // Confidence comes with an end found by the detector, not with a written one.
         EXPECT_FALSE(s.back().params.isMember("confidence"));
         EXPECT_TRUE(startsWith(w.vadEvents(), {"0:0", "2:0"}));
     }},
    {"BeginTimeOutForwardsNothing", R"({"vad_bos":"400"})", "{}",
     [](VadWorld& w) {
         ASSERT_EQ(w.vad->start(), 0);
         // 40 quiet frames are 1600 ms, four times the 400 ms allowed for speech to begin.
         w.write(signal({{40, false}}));
         w.settle();
         w.vad->stop();
         w.settle();
         const std::vector<std::string> events = w.vadEvents();
         ASSERT_FALSE(events.empty());
         if (w.earlyStart()) {
             EXPECT_EQ(events[0], "0:0") << "the front end begins at once";
             return;
         }
         // Type 3 is the begin time-out. No begin may follow it, and the stop must not send an end
         // for a stream that was never opened.
         EXPECT_EQ(events[0], "3:0");
         EXPECT_EQ(std::count(events.begin(), events.end(), "0:0"), 0);
         EXPECT_TRUE(w.sent().empty()) << "the stop's end closes no stream";
     }},
    {"RecordOnlyForwardsNothingButReports", R"({"vad_eos":"300"})", R"({"work_mode":"rec_only"})",
     [](VadWorld& w) {
         ASSERT_EQ(w.vad->start(), 0);
         w.write(signal({{10, false}, {30, true}, {40, false}}));
         w.settle();
         // Detection still runs in this mode: the events and the position log below appear
         // although no block reaches the session.
         EXPECT_TRUE(w.sent().empty());
         EXPECT_TRUE(startsWith(w.vadEvents(), {"0:0", "2:0"}));
         EXPECT_NE(w.positions().find("frame_bos"), std::string::npos);
     }},
    {"OneShotEndsAfter700", "{}", R"({"interact_mode":"oneshot"})",
     [](VadWorld& w) {
         ASSERT_EQ(w.vad->start(), 0);
         // The quiet tail of 1600 ms is also longer than the 700 ms one-shot default, so the
         // stream ends without a stop.
         w.write(signal({{10, false}, {30, true}, {40, false}}));
         w.settle();
         const std::vector<Sent> s = firstStream(w.sent());
         ASSERT_FALSE(s.empty());
         EXPECT_EQ(JsonUtil::getString(s[0].params, "vad_eos", ""), "700");
         EXPECT_EQ(shape(VadWorld::statuses(s)), "01+2");
         // The section's own value wins over the one-shot default.
         w.vad->stop();
         w.settle();
         Json::Value vad(Json::objectValue);
         vad["vad_eos"] = "300";
         ParamsManager::mergeSection("vad", vad);
         EXPECT_EQ(w.vad->updateParams(), 1);
         ASSERT_EQ(w.vad->start(), 0);
         // Taken after the stop has settled, so an end block sent by that stop is already counted
         // and this index is the first block of the new stream.
         const size_t before = w.sent().size();
         w.write(signal({{10, false}, {30, true}, {40, false}}, 5));
         w.settle();
         ASSERT_GT(w.sent().size(), before);
         EXPECT_EQ(JsonUtil::getString(w.sent()[before].params, "vad_eos", ""), "300");
     }},
    {"StopInSpeechClosesTheStreamWithRewakeup", R"({"vad_eos":"300"})", "{}",
     [](VadWorld& w) {
         ASSERT_EQ(w.vad->start(), 0);
         w.write(signal({{10, false}, {30, true}}));
         w.settle();
         // The base's reset is not the unit's: nothing happens.
         static_cast<naxo::AudioFlowUnit*>(w.vad.get())->reset();
         static_cast<naxo::AudioFlowUnit*>(w.iat.get())->reset();
         w.settle();
         // There is no 2 yet, so the stream is still open and the stop below has something to
         // close.
         EXPECT_EQ(shape(VadWorld::statuses(w.sent())), "01+");
         w.vad->stop();
         w.settle();
         std::vector<Sent> s = w.sent();
         ASSERT_EQ(shape(VadWorld::statuses(s)), "01+2");
         EXPECT_EQ(JsonUtil::getInt(s.back().params, "rewakeup", -1), 0);
         EXPECT_EQ(JsonUtil::getInt(s.back().params, "out_vad_eos", -1), 1);
         EXPECT_TRUE(s.back().bytes.empty());
         const size_t first = s.size();
         ASSERT_EQ(w.vad->start(), 0);
         w.write(signal({{10, false}, {30, true}}, 6));
         w.settle();
         w.vad->reset(true);
         w.settle();
         s = w.sent();
         ASSERT_GT(s.size(), first);
         EXPECT_EQ(s[first].status, 0);
         EXPECT_EQ(s.back().status, 2);
         EXPECT_EQ(s.back().stmid, s[first].stmid);
         // The end carries rewakeup 1 after reset(true) and 0 after a plain stop; this is how the
         // two are told apart in the session's blocks.
         EXPECT_EQ(JsonUtil::getInt(s.back().params, "rewakeup", -1), 1);
         EXPECT_TRUE(w.vad->isStarted()) << "a reset restarts";
     }},
};

class VadTable : public ::testing::TestWithParam<std::tuple<const char*, int>> {
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the suite. Saving must be on because the rows read vad_pos.txt and the raw
        // .pcm logs back from the session's directory.
        ParamsManager::parse("{}");
        naxo::DataLogger::setDataLogDir(::testing::TempDir() + "/vadunit-logs/");
        naxo::DataLogger::setSaveDataLog(true, -1);
    }
};

TEST_P(VadTable, Behaves)
{
    const char* engine = std::get<0>(GetParam());
    const Row& row = kRows[std::get<1>(GetParam())];
    // The settings are shared by the whole process, so sections left by the row before must go
    // first. The one-shot row, for example, merges its own vad_eos while it runs.
    for (const char* section : {"vad", "speech", "iat"}) {
        ParamsManager::takeSection(section);
    }
    Json::Value vad;
    ASSERT_TRUE(JsonUtil::parse(row.vad, vad));
    // Set after the row's JSON is parsed, so a row cannot choose its own engine or model.
    vad["engine_type"] = engine;
    vad["res_path"] = speechModelPath();
    Json::Value speech;
    ASSERT_TRUE(JsonUtil::parse(row.speech, speech));
    ParamsManager::mergeSection("vad", vad);
    ParamsManager::mergeSection("speech", speech);
    naxo::DataLogger::beginSession("", "wake");
    VadWorld world;
    world.engine = engine;
    row.run(world);
}

// Pairs both engines with every row. The range follows the size of the table, so a new row is
// picked up by itself; its name becomes part of the test name and must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, VadTable,
                         ::testing::Combine(::testing::Values("meta", "fixfront"),
                                            ::testing::Range(0, int(sizeof(kRows) / sizeof(kRows[0])))),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                             return std::string(std::get<0>(info.param)) + "_" + kRows[std::get<1>(info.param)].name;
                         });

struct ErrorCase {
    const char* name;
    const char* vad;
    // Zero with a non-empty errors list means that the start succeeds and the frames fail.
    int startCode;
    std::vector<std::string> errors; // after the starts and a second of loud frames, repeats folded
};

class VadErrors : public ::testing::TestWithParam<ErrorCase> {
protected:
    static void SetUpTestSuite() { ParamsManager::parse("{}"); }
};

// Starts that fail keep failing the same way; a detector without an engine
// fails every frame, which is then dropped.
TEST_P(VadErrors, StartAndFrameErrorsReachTheApplication)
{
    const ErrorCase& c = GetParam();
    ParamsManager::takeSection("vad");
    Json::Value vad;
    ASSERT_TRUE(JsonUtil::parse(c.vad, vad));
    ParamsManager::mergeSection("vad", vad);
    VadWorld w;
    EXPECT_EQ(w.vad->start(), c.startCode);
    EXPECT_EQ(w.vad->start(), c.startCode) << "the same again";
    // 25 frames of 40 ms are one second, enough for an error per frame to repeat many times.
    w.write(signal({{25, true}}));
    w.settle();
    std::vector<std::string> errors = w.errorEvents();
    // Only neighbours are folded, so two different errors taking turns would still show up as a
    // long list.
    errors.erase(std::unique(errors.begin(), errors.end()), errors.end());
    EXPECT_EQ(errors, c.errors);
    EXPECT_TRUE(w.sent().empty());
    EXPECT_EQ(w.vad->isStarted(), c.startCode == 0);
}

// The first two cases fail in start itself, with or without an error event. The third starts
// normally and shows its error only once frames arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, VadErrors,
    ::testing::Values(
        ErrorCase{"UnknownEngine", R"({"engine_type":"dnn"})", 24001, {}},
        ErrorCase{"MissingResourcePath", R"({"engine_type":"meta","res_type":"path","res_path":"/nonexistent/vad.bin"})",
                  -1, {"10102 /nonexistent/vad.bin not found."}},
        ErrorCase{"NoEngineAtThatRate", R"({"engine_type":"fixfront","sample_rate":44100})", 0,
                  {"21003 error from vad!"}}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Needs a process where the model resource has not been read yet.
TEST(VadUnitFreshProcess, AnUnreadableModelFailsEveryStart)
{
    ParamsManager::parse("{}");
    Json::Value vad(Json::objectValue);
    vad["engine_type"] = "meta";
    // Unlike the MissingResourcePath case, no res_type is given here, and the failure comes back
    // as 22002 instead of -1.
    vad["res_path"] = ::testing::TempDir() + "/no-such-model.bin";
    ParamsManager::mergeSection("vad", vad);
    VadWorld w;
    EXPECT_EQ(w.vad->start(), 22002);
    EXPECT_EQ(w.vad->start(), 22002) << "the detector is kept until release";
    EXPECT_FALSE(w.vad->isStarted());
}

} // namespace
