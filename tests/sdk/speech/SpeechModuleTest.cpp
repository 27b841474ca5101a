// The speech module with the real units, behind a scheduler whose other
// modules record: the session keeps every block the cloud unit wrote, so what
// it got is what reached the VAD unit (detection off: one stream per begin and
// end). The wake-up unit runs over the speech library stand-in.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AsrUnit.h"
#include "IatUnit.h"
#include "JsonUtil.h"
#include "NAXOSpeechModule.h"
#include "ParamsManager.h"
#include "StreamStats.h"
#include "UnitWorld.h"
#include "VadUnit.h"
#include "WkxUnit.h"
#include "ZsrStandIn.h"
#include "naxo/NAXODefs.h"

using android::sp;

namespace {

// One module with its surroundings, made anew for each test. The scheduler, the doubles and the
// listener come from the base and outlive the module's release, because this destructor's body
// runs before the base is destroyed.
struct SpeechWorld : UnitWorld {
    sp<naxo::NAXOSpeechModule> module;

    explicit SpeechWorld(const std::string& speech = "{}")
    {
        for (const char* name : {"calls", "sync", "events", "result.QWKXSessionBegin"}) {
            StandIn::drop(name);
        }
        ParamsManager::parse("{}");
        for (const char* section : {"vad", "wkx", "speech", "iat"}) {
            ParamsManager::takeSection(section);
        }
        setSection("vad", R"({"vad_enable":"0"})");
        setSection("wkx", std::string(R"({"zsr_lib_path":")") + ZSR_LIBRARY + "\"}");
        setSection("speech", speech);
        module = new naxo::NAXOSpeechModule(scheduler.get());
    }
    // Releases the module even if the test already did, then waits until its threads are gone, so
    // the next test's thread counts start from zero.
    ~SpeechWorld()
    {
        module->release();
        EXPECT_TRUE(waitUntil([] {
            const std::multiset<std::string> names = threadNames();
            return names.count("NAXOSpeechMdl") == 0 && names.count("NAXOWKX") == 0;
        }));
        EXPECT_TRUE(unitThreadsGone());
    }
    // Replaces the section: taking it out first keeps keys of an earlier text from surviving the
    // merge. A failed ASSERT leaves only this function, so after a bad text the test goes on with
    // the old section.
    static void setSection(const char* name, const std::string& text)
    {
        Json::Value v;
        ASSERT_TRUE(JsonUtil::parse(text, v));
        ParamsManager::takeSection(name);
        ParamsManager::mergeSection(name, v);
    }
    // A CMD_SET_PARAMS: the store merged, then message 13.
    void setParams(const char* section, const std::string& text)
    {
        setSection(section, text);
        module->sendMessage(LooperMessage(13));
        settle();
    }
    // A null data is allowed and stands for a write without audio; what happens then depends on
    // the status.
    void write(naxo::Buffer* data, int status, int rate = 16000)
    {
        Json::Value params(Json::objectValue);
        params["data_encoding"] = "raw";
        params["sample_rate"] = rate;
        module->writeAudio("sdk", data, params, status, 0, 0);
    }
    void writeBytes(const std::string& bytes, int status = 0, int rate = 16000)
    {
        naxo::Buffer* data = naxo::Buffer::alloc(bytes.size());
        std::memcpy(data->data(), bytes.data(), bytes.size());
        write(data, status, rate);
        // Gives up the test's own hold as soon as the write returns, though the block may still be
        // on its way through the module's threads.
        data->release(0);
    }
    // Waits along the path of the audio: module, wake-up unit, VAD unit, cloud unit. The units are
    // fetched after the module's barrier because the module's own work may have just made them.
    // The second round catches what a later thread posted back to an earlier one.
    void settle()
    {
        for (int round = 0; round < 2; ++round) {
            Barrier::pass(module->getLooper());
            if (sp<naxo::WkxUnit> wkx = module->getWkxUnit()) {
                Barrier::pass(wkx->getLooper());
            }
            if (sp<naxo::VadUnit> vad = module->getVadUnit()) {
                Barrier::pass(vad->getLooper());
            }
            if (sp<naxo::IatUnit> iat = module->getIatUnit()) {
                Barrier::pass(iat->getLooper());
            }
        }
        drain();
    }
    // Starts the module and the interaction's units (message 1).
    void startInteraction()
    {
        ASSERT_EQ(module->start(), 0);
        module->sendMessage(LooperMessage(1));
        settle();
    }
    // The statuses of the blocks the session got, in order.
    std::string statuses()
    {
        // One digit for each block, so "02" is a block with status 0 followed by one with status
        // 2. This holds for statuses 0 to 9.
        std::string out;
        for (const sp<DataBlock>& b : doubles.blocks()) {
            out += char('0' + b->status);
        }
        return out;
    }
    std::vector<std::string> cmdReturns()
    {
        std::vector<std::string> out;
        for (const RecordedEvent& e : listener.events()) {
            if (e.type == naxo::EVENT_CMD_RETURN) {
                // The command, its result and the text in one string, such as "16 -1 ASR not
                // start".
                out.push_back(std::to_string(e.arg1) + " " + std::to_string(e.arg2) + " " + e.info);
            }
        }
        return out;
    }
};

const std::string kFrame(1280, '\x11');

// One case of the table: the name ends up in the test's name, so it must be unique and made of
// letters, digits or underscores; speech is the section the module starts with.
struct Row {
    const char* name;
    const char* speech;
    std::function<void(SpeechWorld&)> run;
};

const Row kRows[] = {
    {"WriteBeforeStartDeliversNothing", R"({"wakeup_mode":"off"})",
     [](SpeechWorld& w) {
         w.writeBytes(kFrame);
         w.write(nullptr, 2);
         EXPECT_FALSE(w.module->isStarted());
         EXPECT_EQ(w.module->getVadUnit(), nullptr);
         // Starting after the writes shows that they were dropped and not held back for later.
         w.startInteraction();
         EXPECT_EQ(w.statuses(), "");
     }},
    {"EndBlocksReachTheVadUnitAWriteWithoutDataDoesNot", R"({"wakeup_mode":"off"})",
     [](SpeechWorld& w) {
         w.startInteraction();
         w.writeBytes(kFrame);
         w.settle();
         EXPECT_EQ(w.statuses(), "0");
         // CMD_WRITE without a buffer: nothing.
         w.write(nullptr, 0);
         w.settle();
         EXPECT_EQ(w.statuses(), "0");
         // CMD_STOP_WRITE's end block, its buffer of zero bytes.
         w.writeBytes(std::string(1280, '\0'), 2);
         w.settle();
         EXPECT_EQ(w.statuses(), "02");
         // No data with status 2: still an empty end block.
         w.writeBytes(kFrame);
         w.write(nullptr, 2);
         w.settle();
         // The first stream ended with its status 2, so the new frame opens another one: 0, 2, 0,
         // 2.
         ASSERT_EQ(w.statuses(), "0202");
         EXPECT_EQ(w.doubles.blocks().back()->getDataLen(), 0);
     }},
    {"ARateOf11025ReachesNoUnit", R"({"wakeup_mode":"off"})",
     [](SpeechWorld& w) {
         w.startInteraction();
         w.writeBytes(kFrame, 0, 11025);
         w.settle();
         EXPECT_EQ(w.statuses(), "");
         w.writeBytes(kFrame, 0, 8000);
         w.settle();
         // Only the first status is compared; how many blocks come of the 8000 Hz audio is left
         // open.
         EXPECT_EQ(w.statuses().substr(0, 1), "0") << "8000 passes";
     }},
    {"CaeMakesNoWakeupUnitAndDropsTheAudio", R"({"wakeup_mode":"cae"})",
     [](SpeechWorld& w) {
         w.startInteraction();
         EXPECT_EQ(w.module->getWkxUnit(), nullptr);
         w.writeBytes(kFrame);
         w.write(nullptr, 2);
         w.settle();
         // The end block is dropped as well, so the session does not even see an empty stream.
         EXPECT_EQ(w.statuses(), "");
         EXPECT_TRUE(StandIn::calls("QWKXSessionBegin").empty());
     }},
    {"EngineTypeLocalMakesTheLocalUnitCloudOnlyStopsIt", R"({"wakeup_mode":"off"})",
     [](SpeechWorld& w) {
         w.startInteraction();
         EXPECT_EQ(w.module->getAsrUnit(), nullptr);
         w.setParams("speech", R"({"wakeup_mode":"off","intent_engine_type":"local"})");
         EXPECT_EQ(w.module->getIntentEngineType(), "local");
         const sp<naxo::AsrUnit> asr = w.module->getAsrUnit();
         ASSERT_NE(asr, nullptr);
         EXPECT_TRUE(asr->isStarted());
         w.setParams("speech", R"({"wakeup_mode":"off","intent_engine_type":"cloud"})");
         // Going back to the cloud stops the local unit but does not replace it: the module still
         // hands out the same object.
         EXPECT_EQ(w.module->getAsrUnit(), asr) << "kept";
         EXPECT_FALSE(asr->isStarted());
     }},
    {"WakeupModeWkxMakesWiresAndStartsTheUnitOffResetsIt", R"({"wakeup_mode":"off"})",
     [](SpeechWorld& w) {
         w.startInteraction();
         EXPECT_EQ(w.module->getWkxUnit(), nullptr);
         w.setParams("speech", R"({"wakeup_mode":"wkx"})");
         const sp<naxo::WkxUnit> wkx = w.module->getWkxUnit();
         ASSERT_NE(wkx, nullptr);
         EXPECT_TRUE(StandIn::waitCalls("QWKXSessionBegin", 1));
         // Listening: audio goes to the engine, not to the VAD unit.
         w.writeBytes(std::string(960, '\x22'));
         w.settle();
         EXPECT_TRUE(StandIn::waitCalls("QWKXAudioWrite", 1));
         EXPECT_EQ(w.statuses(), "");
         // Passing (message 16): the VAD unit gets it through the wake-up unit.
         w.module->sendMessage(LooperMessage(16));
         w.settle();
         w.writeBytes(kFrame);
         w.settle();
         EXPECT_EQ(w.statuses(), "0");
         w.setParams("speech", R"({"wakeup_mode":"off"})");
         EXPECT_EQ(w.module->getWkxUnit(), wkx) << "kept";
         // One begin from the start of the unit and one from its reset: 2.
         EXPECT_EQ(StandIn::calls("QWKXSessionBegin").size(), 2u) << "the engine session restarted";
         // The VAD unit's reset closed its stream; audio now goes straight to it.
         const size_t writes = StandIn::calls("QWKXAudioWrite").size();
         w.writeBytes(kFrame);
         w.settle();
         // The first 0 came through the wake-up unit, the 2 from the reset that closed that
         // stream, and the last 0 is the block that went straight to the VAD unit. The engine's
         // write count stays as it was.
         EXPECT_EQ(w.statuses(), "020");
         EXPECT_EQ(StandIn::calls("QWKXAudioWrite").size(), writes);
     }},
    {"GrammarWithoutALocalUnitAnswersAsrNotStart", R"({"wakeup_mode":"off"})",
     [](SpeechWorld& w) {
         w.startInteraction();
         w.module->sendMessage(LooperMessage(6, 0, 0, "#BNF+IAT 1.0;"));
         w.module->sendMessage(LooperMessage(8, 0, 0, R"({"name":"a","content":"b"})"));
         w.settle();
         EXPECT_EQ(w.cmdReturns(),
                   (std::vector<std::string>{"16 -1 ASR not start", "17 -1 ASR not start"}));
         w.setParams("speech", R"({"wakeup_mode":"off","intent_engine_type":"local"})");
         w.module->sendMessage(LooperMessage(6, 0, 0, ""));
         w.module->sendMessage(LooperMessage(8, 0, 0, ""));
         w.settle();
         // The listener keeps the earlier answers, so the two new ones are at index 2 and 3. With
         // a local unit present it is the empty text that is refused.
         ASSERT_EQ(w.cmdReturns().size(), 4u);
         EXPECT_EQ(w.cmdReturns()[2], "16 -1 grammar content is null");
         EXPECT_EQ(w.cmdReturns()[3], "17 -1 update content is null");
     }},
    {"CancelTtsWithAnEmptySidDropsTheStatsAndUploadsNothing", R"({"wakeup_mode":"off"})",
     [](SpeechWorld& w) {
         w.doubles.realModules = false;
         naxo::StreamStats* stats = naxo::StreamStats::getInstance();
         Json::Value params(Json::objectValue);
         // No start and no settle in this case: startTts and cancelTts do their work on the
         // calling thread. startTts also writes the stream id and the scene into the caller's
         // params.
         w.module->startTts(params, "hello", 5);
         const std::string ttsStream = stats->getTtsStreamId();
         EXPECT_EQ(JsonUtil::getString(params, "stream_id", ""), ttsStream);
         EXPECT_EQ(JsonUtil::getString(params, "scene", ""), "SARNOVA.tts");
         stats->addStream(ttsStream, 1);
         ASSERT_TRUE(stats->isAwaitingResult());
         // An empty sid gives the service nothing to cancel, so only the waiting stream is
         // forgotten. The call with "sid-9" below does upload an event.
         w.module->cancelTts("scene-1", "", true);
         EXPECT_FALSE(stats->isAwaitingResult());
         EXPECT_TRUE(w.doubles.callsWith("event.upload").empty());
         w.module->cancelTts("scene-1", "sid-9", false);
         ASSERT_EQ(w.doubles.callsWith("event.upload").size(), 1u);
         const std::string call = w.doubles.callsWith("event.upload")[0];
         EXPECT_NE(call.find("cancel_tts"), std::string::npos) << call;
         EXPECT_NE(call.find("sid-9"), std::string::npos) << call;
         EXPECT_EQ(w.doubles.callsWith("text.upload").size(), 1u);
         // The stats are one object for the whole process; left filled, they would reach into the
         // next case.
         stats->clearStats();
     }},
    {"ReleaseTwiceFindsNothingTheSecondTime", R"({"wakeup_mode":"wkx"})",
     [](SpeechWorld& w) {
         w.startInteraction();
         ASSERT_NE(w.module->getWkxUnit(), nullptr);
         w.module->release();
         EXPECT_EQ(w.module->getVadUnit(), nullptr);
         EXPECT_EQ(w.module->getWkxUnit(), nullptr);
         EXPECT_EQ(w.module->getLooper(), nullptr);
         // Posts after release go nowhere.
         w.module->sendMessage(LooperMessage(1));
         // The world's destructor releases once more, so this case goes through three releases.
         w.module->release();
         EXPECT_FALSE(w.module->isStarted());
     }},
};

class SpeechModuleTable : public ::testing::TestWithParam<int> {};

// The world lives as long as this body, so each case also ends with the destructor's check that no
// thread is left over.
TEST_P(SpeechModuleTable, Behaves)
{
    const Row& row = kRows[GetParam()];
    SpeechWorld world(row.speech);
    row.run(world);
}

// The range follows the size of the table: a row added to kRows runs without a change here.
INSTANTIATE_TEST_SUITE_P(EdgeCases, SpeechModuleTable, ::testing::Range(0, int(sizeof(kRows) / sizeof(kRows[0]))),
                         [](const ::testing::TestParamInfo<int>& info) { return kRows[info.param].name; });

// The release runs on the application's thread while the module thread may be
// in the middle of its work: that work ends before any unit goes, and what was
// still queued never runs.
TEST(SpeechModuleRelease, WaitsForItsThreadBeforeReleasingTheUnits)
{
    SpeechWorld w(R"({"wakeup_mode":"off"})");
    w.startInteraction();
    // Runs on the module's own looper and so blocks the module thread. It keeps a reference to the
    // module, which therefore outlives the work.
    class Gate : public naxo::Handler {
    public:
        Gate(const sp<naxo::Looper>& looper, sp<naxo::NAXOSpeechModule> module) : Handler(looper), mModule(module) {}
        void handleMessage(const LooperMessage&) override
        {
            entered = true;
            // Busy on the module thread until the release has taken the handler away.
            waitUntil([&] { return mModule->getLooper() == nullptr; });
            // Read after the looper is gone but before this handler returns. Both units are still
            // there only if release waits for the thread before it lets them go.
            unitsThereWhileBusy = mModule->getVadUnit() != nullptr && mModule->getIatUnit() != nullptr;
            done = true;
        }
        // Atomic because the module thread writes these flags and the test thread reads them.
        std::atomic<bool> entered{false};
        std::atomic<bool> done{false};
        std::atomic<bool> unitsThereWhileBusy{false};

    private:
        sp<naxo::NAXOSpeechModule> mModule;
    };
    sp<Gate> gate = new Gate(w.module->getLooper(), w.module);
    gate->sendMessage(LooperMessage(1));
    // The release must not begin before the handler runs, or the gate's message could be thrown
    // away with the rest of the queue.
    ASSERT_TRUE(waitUntil([&] { return gate->entered.load(); }));
    // Queued behind the busy thread: a parameter change that would make a wake-up unit.
    w.setSection("speech", R"({"wakeup_mode":"wkx"})");
    // Sent directly and not through setParams, whose settle would wait for the thread that the
    // gate is blocking.
    w.module->sendMessage(LooperMessage(13));
    std::thread release([&] { w.module->release(); });
    // Joined before the flags are read: done must already be true when release returns.
    release.join();
    EXPECT_TRUE(gate->done.load());
    EXPECT_TRUE(gate->unitsThereWhileBusy.load());
    EXPECT_EQ(w.module->getVadUnit(), nullptr);
    EXPECT_EQ(w.module->getWkxUnit(), nullptr);
    EXPECT_TRUE(StandIn::calls("QWKXSessionBegin").empty()) << "the queued change never ran";
}

// A module that never started: release alone ends its thread.
TEST(SpeechModuleFresh, ReleaseOfAModuleNeverStarted)
{
    SpeechWorld w;
    // The module's thread exists from construction, before any start. The wait allows for the
    // moment until it carries its name.
    EXPECT_TRUE(waitUntil([] { return threadNames().count("NAXOSpeechMdl") == 1; }));
    w.module->release();
    EXPECT_TRUE(waitUntil([] { return threadNames().count("NAXOSpeechMdl") == 0; }));
}

} // namespace
