// The scheduler's states, timer and command table, driven through the agent
// against recording modules.
#include <chrono>
#include <cstring>
#include <future>

#include "AgentFixture.h"
#include "DataBundle.h"
#include "DataBundleHolder.h"
#include "JsonUtil.h"
#include "NAXOEvent.h"
#include "NAXOEventHolder.h"
#include "ParamsManager.h"

using android::sp;
using namespace naxo;

namespace {

using Events = std::vector<std::string>;

// Expected events are written as "type:argument" text, the form listener.brief() returns. In these
// tests 3:n reports a state (1 stopped, 2 ready, 3 working), 4:n a wake-up, 5:n a sleep and 2:n an
// error code.
class Scheduler : public AgentFixture {
protected:
    sp<NAXOScheduler> sched() { return doubles.scheduler(); }

    // Runs an action, waits for the last expected event, and returns what came.
    Events step(const std::function<void()>& action, const Events& expected)
    {
        // Clearing first limits the returned list to what this action causes, so a test must have
        // let earlier events arrive before it calls step().
        listener.clear();
        action();
        if (!expected.empty()) {
            const std::string& last = expected.back();
            // The last expected entry is split at its colon: "2:11216" waits for type 2 with
            // argument 11216. The entry must contain a colon and two numbers, or std::stoi throws.
            const size_t colon = last.find(':');
            EXPECT_TRUE(listener.waitFor(std::stoi(last.substr(0, colon)), std::stoi(last.substr(colon + 1))));
        }
        // The flush comes after the wait so that surplus events behind the last expected one also
        // land in the list and fail the comparison. With an empty expectation there is nothing to
        // wait for, and this is the only synchronisation.
        flush();
        return listener.brief();
    }

    // Posts a result straight to the scheduler's looper. The value of sub is both the event's text
    // and a bundle entry; the entry is what a test later reads back as "sub=tts".
    void postResult(const std::string& sub)
    {
        auto* bundle = new DataBundle();
        bundle->putString("sub", sub.c_str(), true);
        // The event and the bundle holder refer to the same bundle, so the holder has to be
        // attached to the event holder before the message is sent.
        sp<DataBundleHolder> bundleHolder = new DataBundleHolder(bundle);
        sp<NAXOEventHolder> holder = new NAXOEventHolder(new NAXOEvent(EVENT_RESULT, 0, 0, sub, bundle));
        holder->setBundleHolder(bundleHolder);
        sched()->sendObjectMessage(MSG_RESULT, 0, 0, holder, 0);
    }
};

// The rows share one agent and each starts in the state the row before it left, so they can't be
// reordered or run alone. After "agent start" (3:2), the first wake-up gives 3:3, and the second,
// already working, reports 4:1 and 3:3 again.
TEST_F(Scheduler, TransitionTable)
{
    struct Row {
        const char* name;
        std::function<void()> action;
        Events events;
    };
    const std::vector<Row> rows = {
        {"agent start", [&] { create(); }, {"3:2"}},
        {"CMD_WAKEUP", [&] { send(CMD_WAKEUP, 2); }, {"4:1", "3:3"}},
        {"second CMD_WAKEUP", [&] { send(CMD_WAKEUP, 1); }, {"4:1", "3:3"}},
        {"CMD_RESET_WAKEUP working", [&] { send(CMD_RESET_WAKEUP, 1, 0); }, {"5:1", "3:2"}},
        {"CMD_RESET_WAKEUP ready", [&] { send(CMD_RESET_WAKEUP); }, {"3:2"}},
        {"MSG_WAKEUP", [&] { sched()->sendMessage(LooperMessage(MSG_WAKEUP, 0, 0, "{\"wkx\":1}"), false); },
         {"4:0", "3:3"}},
        {"interaction time-out", [&] { expireTimerSoon(); }, {"5:0", "3:2"}},
        {"CMD_GET_STATE", [&] { send(CMD_GET_STATE); }, {"3:2"}},
        {"CMD_STOP", [&] { send(CMD_STOP); }, {"3:1"}},
        {"CMD_START", [&] { send(CMD_START); }, {"3:2"}},
        {"CMD_RESET", [&] { send(CMD_RESET); }, {"3:1", "3:2"}},
        {"error 11216", [&] { sched()->sendError(11216, "stream broken"); }, {"2:11216", "3:1"}},
        {"CMD_START again", [&] { send(CMD_START); }, {"3:2"}},
        {"error 10407", [&] { sched()->sendError(10407, "auth"); }, {"2:10407", "3:1"}},
    };
    // A failed row doesn't stop the loop, but it may leave a state the next row doesn't expect, so
    // the first failure printed is the one to look at.
    for (const Row& row : rows) {
        EXPECT_EQ(step(row.action, row.events), row.events) << row.name;
    }
}

TEST_F(Scheduler, WakeupDetails)
{
    create();
    listener.clear();
    // Starting the agent drives the recording modules too. Forgetting those calls makes the exact
    // counts below cover the wake-up alone.
    doubles.clearCalls();
    send(CMD_WAKEUP, 2);
    flush();
    const auto events = listener.events();
    // This must be an ASSERT, because events[0] is indexed next.
    ASSERT_GE(events.size(), 2u);
    // The beam number passed to the command, 2, has to come back in the wake-up event's text as
    // well as in the speech module's call below.
    EXPECT_EQ(events[0].info, JsonUtil::toString(JsonUtil::makeWakeupInfo(2)));
    EXPECT_EQ(doubles.callsWith("speech.beam 2").size(), 1u);
    EXPECT_EQ(doubles.callsWith("event.upload scene= cmd working ready {\"name\":\"clean_history\"} type= user")
                  .size(),
              1u);
    EXPECT_EQ(doubles.callsWith("speech.resetVad 1").size(), 1u);
    EXPECT_EQ(doubles.callsWith("speech.msg 1").size(), 1u);
    // The first wake-up comes from the ready state and leaves the session's data alone, in
    // contrast to the one below.
    EXPECT_TRUE(doubles.callsWith("session.clear").empty());

    // A wake-up during the interaction clears the session's data and
    // uploads nothing new.
    doubles.clearCalls();
    send(CMD_WAKEUP, 1);
    flush();
    EXPECT_EQ(doubles.callsWith("session.clear").size(), 1u);
    EXPECT_TRUE(doubles.callsWith("event.upload").empty());
}

// A time-out is limited to the range 10000 to 180000 ms, with -1 kept as the value that turns the
// timer off.
TEST_F(Scheduler, TimeoutClamps)
{
    struct Row {
        int given;
        int acts;
    };
    // 5000 is raised to 10000 and 200000 lowered to 180000. Of the two negative values only -1
    // survives; -5 is raised to the minimum. The last two rows show that both limits themselves
    // are accepted.
    const Row rows[] = {{5000, 10000}, {200000, 180000}, {-1, -1}, {-5, 10000}, {10000, 10000}, {180000, 180000}};
    create();
    for (const Row& row : rows) {
        send(CMD_SET_PARAMS, 0, 0,
             ("{\"interact\":{\"interact_timeout\":" + std::to_string(row.given) + "}}").c_str());
        flush();
        EXPECT_EQ(sched()->getInteractTimeout(), row.acts) << row.given;
    }
}

TEST_F(Scheduler, DisabledTimerNeverSleeps)
{
    // The scale is set before the agent is created, so a timer armed at any point of the test
    // would already run at a thousandth of its length.
    TimeBase::setDelayScaleForTest(0.001);
    create(R"({"interact":{"interact_timeout":-1}})");
    send(CMD_WAKEUP);
    flush();
    // A 10 s time-out (10 ms here) would have slept well before this result.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    // The test looks for something that must not happen, so it can't wait for an event. It keeps
    // flushing for 100 ms, ten times the scaled minimum time-out.
    while (std::chrono::steady_clock::now() < until) {
        flush();
    }
    // Only the time-out's sleep event is ruled out; the wake-up's own events are expected in this
    // list.
    for (const std::string& e : listener.brief()) {
        EXPECT_NE(e, "5:0");
    }
}

TEST_F(Scheduler, TimeoutDefersOnce)
{
    // Deferred once while writing or awaiting the first result, then ends
    // the interaction even though that state persists.
    TimeBase::setDelayScaleForTest(0.001);
    // The first pass holds the scheduler in the writing state, the second in the state of awaiting
    // a result. Each pass needs a fresh agent, because one interaction uses up its single
    // deferral.
    for (int which = 0; which < 2; ++which) {
        create();
        (which == 0 ? doubles.writingData : doubles.awaitingResult) = true;
        // The clock is read before the wake-up is sent, so the measured time can't be shorter than
        // the timer's own. An interaction ended without a deferral could take about 10 ms and
        // would miss the 20 ms bound.
        const auto begun = std::chrono::steady_clock::now();
        send(CMD_WAKEUP);
        EXPECT_TRUE(listener.waitFor(EVENT_SLEEP, 0)) << which;
        const auto took = std::chrono::steady_clock::now() - begun;
        // Two full periods of 10000 ms at the test scale.
        EXPECT_GE(took, std::chrono::milliseconds(20)) << which;
        // The doubles outlive the agent. Without this reset the second pass would run with both
        // flags set and prove nothing about awaitingResult.
        doubles.writingData = false;
        doubles.awaitingResult = false;
        agent->destroy();
        agent = nullptr;
        // The next pass creates another agent, which must not meet the old one's thread.
        ASSERT_TRUE(noSchedulerThread());
        // A sleep event left from the first pass would satisfy the second pass's wait at once.
        listener.clear();
    }
}

TEST_F(Scheduler, OneShotEndOfSpeech)
{
    create(R"({"speech":{"interact_mode":"oneshot"}})");
    struct Row {
        int64_t afterMs;
        int kind;
        Events events;
    };
    // Kinds 2 and 3 end the interaction, but only late enough after the wake-up: 800 ms is too
    // early and 1200 ms is enough. Kind 1 doesn't end it even at 1200 ms. The event itself is
    // passed on in every row.
    const Row rows[] = {
        {800, 2, {"6:2"}},
        {1200, 2, {"6:2", "5:0", "3:2"}},
        {1200, 3, {"6:3", "5:0", "3:2"}},
        {1200, 1, {"6:1"}},
    };
    for (const Row& row : rows) {
        // The fake clock is set before the wake-up so that the interaction begins at 100000.
        // Moving it to 100800 or 101200 afterwards gives the row's distance without any real
        // waiting.
        gFakeBootMs = 100000;
        step([&] { send(CMD_WAKEUP); }, {"4:1", "3:3"});
        doubles.clearCalls();
        gFakeBootMs = 100000 + row.afterMs;
        EXPECT_EQ(step([&] { sched()->sendMessage(LooperMessage(MSG_VAD, row.kind, 7), false); }, row.events),
                  row.events)
            << row.afterMs << " kind " << row.kind;
        // More than one expected event marks the rows in which the interaction ended.
        if (row.events.size() > 1) {
            // The one-shot end keeps the session's data.
            EXPECT_TRUE(doubles.callsWith("session.clear").empty());
        }
        // Rows 1 and 4 leave the interaction open, so it is closed here and the next row's wake-up
        // starts from ready again.
        send(CMD_RESET_WAKEUP);
        flush();
    }
}

TEST_F(Scheduler, ContinuousResultFilter)
{
    create();
    step([&] { send(CMD_WAKEUP); }, {"4:1", "3:3"});
    EXPECT_EQ(step([&] { postResult("nlu"); }, {"1:0"}), Events{"1:0"});
    // Forcing the time-out leaves the interaction, which is what changes the answer for the same
    // "nlu" result between the two postings.
    step([&] { expireTimerSoon(); }, {"5:0", "3:2"});
    // After the time-out only synthesis results pass.
    EXPECT_EQ(step([&] { postResult("nlu"); }, {}), Events{});
    EXPECT_EQ(step([&] { postResult("tts"); }, {"1:0"}), Events{"1:0"});
    // step() cleared the list before the last posting, so exactly the tts result may be in it, and
    // its bundle entry must have come through intact.
    const auto events = listener.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entries, std::vector<std::string>{"sub=tts"});
}

TEST_F(Scheduler, FrontStateOvertakesQueuedCommands)
{
    create();
    // Drops the start's own 3:2, which would otherwise head the list compared at the end.
    listener.clear();
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // The blocker occupies the looper thread until the gate opens, so all three commands are
    // queued before the first one runs. Without it the reset could finish before the wake-up was
    // even sent, and the order would prove nothing.
    sp<LooperTask> blocker = new LooperTask(sched()->getLooper(), [open] { open.wait(); });
    blocker->post();
    send(CMD_RESET);
    send(CMD_WAKEUP);
    send(CMD_GET_STATE);
    gate.set_value();
    blocker->wait();
    // This wait is met by the wake-up's 3:3 already. The second 3:3, the answer to CMD_GET_STATE,
    // may still be on its way, hence the flush.
    ASSERT_TRUE(listener.waitFor(EVENT_STATE, STATE_WORKING));
    flush();
    // Without the front flag the reset's states would follow the wake-up.
    EXPECT_EQ(listener.brief(), (Events{"3:1", "3:2", "4:1", "3:3", "3:3"}));
}

TEST_F(Scheduler, GateWithoutSession)
{
    // The code has to be in place before create(), since starting the agent begins the session.
    doubles.beginCode = 10500;
    create();
    EXPECT_EQ(listener.brief(), Events{"2:10500"});
    EXPECT_EQ(listener.events()[0].info, "session begin error.");
    // Two commands are sent but one event is expected: the wake-up is dropped silently, while the
    // state query still answers, with 3:1.
    EXPECT_EQ(step([&] { send(CMD_WAKEUP); send(CMD_GET_STATE); }, {"3:1"}), Events{"3:1"});
    // A later start retries.
    doubles.beginCode = 0;
    EXPECT_EQ(step([&] { send(CMD_START); }, {"3:2"}), Events{"3:2"});
}

TEST_F(Scheduler, SpeechStartFailureKeepsSessionBegun)
{
    doubles.speechStartCode = 10301;
    create();
    EXPECT_EQ(listener.brief(), Events{"2:10301"});
    EXPECT_EQ(listener.events()[0].info, "SpeechModule error!");
    doubles.speechStartCode = 0;
    // The session was begun before the speech module failed, so a plain start is refused with
    // 10132 even though the speech module would now succeed.
    EXPECT_EQ(step([&] { send(CMD_START); }, {"2:10132"}), Events{"2:10132"});
    // A reset gets out of this condition. The list given to step() only names the event to wait
    // for; the full sequence, 3:1 then 3:2, is what is compared.
    EXPECT_EQ(step([&] { send(CMD_RESET); }, {"3:2"}), (Events{"3:1", "3:2"}));
}

TEST_F(Scheduler, LateSendErrorAfterTeardownQueuesNothing)
{
    create();
    listener.clear();
    // This extra reference keeps the scheduler object alive after the agent is destroyed, so that
    // it can still be called without its thread.
    sp<NAXOScheduler> kept = sched();
    agent->destroy();
    agent = nullptr;
    ASSERT_TRUE(noSchedulerThread());
    // Reports its own destruction through a flag, which shows whether anything still holds a
    // reference to it.
    struct Probe : android::RefBase {
        explicit Probe(std::atomic<bool>* gone) : mGone(gone) {}
        ~Probe() override { *mGone = true; }
        std::atomic<bool>* mGone;
    };
    std::atomic<bool> gone{false};
    {
        // The inner scope drops the test's own reference. The flag can then be true only if the
        // refused message kept none.
        sp<Probe> probe = new Probe(&gone);
        kept->sendObjectMessage(MSG_EVENT, 0, 0, probe, 0);
    }
    EXPECT_TRUE(gone.load());
    IDataBundle* bundle = IDataBundle::create();
    bundle->putString("k", "v", true);
    kept->sendError(10001, "late", bundle);
    kept->sendMessageDelayed(MSG_INTERACT_TIMEOUT, 10);
    EXPECT_EQ(listener.count(), 0u);
}

// ---- command table ----

TEST_F(Scheduler, CommandTable)
{
    create();
    // Taken before the table runs and compared at its end, to show that no row changes the stored
    // speech parameters.
    const std::string speechBefore = ParamsManager::getSectionText("speech");
    // The test keeps the reference that comes with alloc() and reads the count after the table.
    Buffer* probe = Buffer::alloc(4);
    std::memcpy(probe->data(), "abcd", 4);

    // Each entry of calls pairs the text of a recorded call with the exact number of times it must
    // occur; 0 means it must not occur. The text may be just the beginning, as with
    // "speech.writeAudio".
    struct Row {
        const char* name;
        bool working;
        std::function<void()> action;
        Events events;
        std::vector<std::pair<std::string, size_t>> calls;
    };
    // The copy leaves out the terminating zero, so "hello" is a buffer of 5 bytes. It is called
    // inside the actions, so each buffer exists only once its row runs.
    auto withBuffer = [](const char* text) {
        Buffer* b = Buffer::alloc(std::strlen(text));
        std::memcpy(b->data(), text, std::strlen(text));
        return b;
    };
    const std::vector<Row> rows = {
        {"text write while ready", false,
         [&] { send(CMD_WRITE, 0, 0, "data_type=text", withBuffer("hello")); }, {"2:21022"},
         {{"text.upload", 0}}},
        {"text write while working", true,
         [&] { send(CMD_WRITE, 0, 0, "data_type=text", withBuffer("hello")); }, {},
         {{"text.upload hello {\"data_type\":\"text\"}", 1}}},
        {"empty write params", false,
         [&] {
             // The count goes from 1 to 2 here and the command path gives one back, even though
             // the write is refused with 2:10106. The check after the loop therefore expects 1.
             probe->acquire();
             send(CMD_WRITE, 0, 0, "", probe);
         },
         {"2:10106"}, {{"speech.writeAudio", 0}}},
        {"audio write", false,
         [&] { send(CMD_WRITE, 3, 4, "data_type=audio,sample_rate=16000", withBuffer("pcm!")); }, {},
         {{"speech.writeAudio sdk size=4 status=0 args=3,4 {\"data_type\":\"audio\",\"sample_rate\":\"16000\"}", 1}}},
        {"stop write", false, [&] { send(CMD_STOP_WRITE, 1, 2, "data_type=audio"); }, {},
         {{"speech.writeAudio user size=1280 status=2 args=1,2", 1}, {"speech.writeAudio", 1}}},
        {"stop write of text", false, [&] { send(CMD_STOP_WRITE, 0, 0, "data_type=text"); }, {},
         {{"speech.writeAudio", 0}}},
        {"query speech", false, [&] { send(CMD_QUERY_PARAMS, 0, 0, R"({"params_type":"speech"})"); }, {"8:25"},
         {}},
        {"query not json", false, [&] { send(CMD_QUERY_PARAMS, 0, 0, "not json"); }, {}, {}},
        {"query empty type", false, [&] { send(CMD_QUERY_PARAMS, 0, 0, R"({"params_type":""})"); }, {}, {}},
        {"tts without text", false, [&] { send(CMD_TTS, 1, 0, "vcn=x"); }, {"2:10602"}, {{"speech.startTts", 0}}},
        {"tts start", false, [&] { send(CMD_TTS, 1, 0, "vcn=x", withBuffer("say")); }, {},
         {{"speech.startTts say {\"vcn\":\"x\"}", 1}}},
        {"tts cancel, none open", false, [&] { send(CMD_TTS, 4, 0); }, {}, {{"speech.cancelTts", 0}}},
        {"tts cancel, open", false,
         [&] {
             // Cancelling reaches the speech module only while a synthesis is open, which the row
             // before this one shows by the missing call. The flag stays set for the remaining
             // rows.
             doubles.ttsOpen = true;
             send(CMD_TTS, 4, 0);
         },
         {}, {{"speech.cancelTts main tts-sid 1", 1}}},
        {"reset wake-up while ready", false, [&] { send(CMD_RESET_WAKEUP, 2, 300); }, {"3:2"},
         {{"speech.resetWakeup", 1}, {"session.clear", 1}}},
        {"ignored numbers", false,
         [&] {
             // None of these numbers may cause an event. The row lists no calls, so recorded calls
             // aren't checked for it.
             send(11);
             send(26);
             send(-1);
             send(0);
             send(28);
         },
         {}, {}},
        {"set params not json", false, [&] { send(CMD_SET_PARAMS, 0, 0, "not json"); }, {},
         {{"result.reload", 1}, {"speech.msg 13", 1}}},
        {"grammar and lexicon", false,
         [&] {
             send(CMD_BUILD_GRAMMAR, 0, 0, "g1");
             send(CMD_UPDATE_LOCAL_LEXICON, 0, 0, "l1");
         },
         {}, {{"speech.msg 6 g1", 1}, {"speech.msg 8 l1", 1}}},
        {"sync and query sync", false,
         [&] {
             send(CMD_SYNC, 0, 0, "s");
             send(CMD_QUERY_SYNC_STATUS, 0, 0, "q");
         },
         {}, {{"sync.sync s", 1}, {"sync.query q", 1}}},
        {"beam", false, [&] { send(CMD_SET_BEAM, 5); }, {}, {{"speech.beam 5", 1}}},
        {"clean history", false, [&] { send(CMD_CLEAN_DIALOG_HISTORY); }, {},
         {{"event.upload scene= cmd ready ready {\"name\":\"clean_history\"} type= sdk", 1}}},
        {"record", false, [&] { send(CMD_START_RECORD, 0, 0, "data_type=audio,sample_rate=8000"); }, {},
         {{"speech.startRecord", 1}}},
        {"record without params", false, [&] { send(CMD_START_RECORD); }, {}, {{"speech.startRecord", 0}}},
    };
    for (const Row& row : rows) {
        if (row.working) {
            step([&] { send(CMD_WAKEUP); }, {"4:1", "3:3"});
        }
        // Cleared after the optional wake-up, whose own calls would otherwise be counted for the
        // row.
        doubles.clearCalls();
        EXPECT_EQ(step(row.action, row.events), row.events) << row.name;
        for (const auto& call : row.calls) {
            EXPECT_EQ(doubles.callsWith(call.first).size(), call.second)
                << row.name << ": " << call.first << " in " << ::testing::PrintToString(doubles.calls());
        }
        if (row.working) {
            // Returns to ready, since the following rows are written for that state unless they
            // ask for working.
            send(CMD_RESET_WAKEUP);
            flush();
        }
    }
    // The write with empty params still released the buffer once.
    EXPECT_EQ(probe->getCount(), 1);
    probe->release();
    EXPECT_EQ(ParamsManager::getSectionText("speech"), speechBefore);
    Json::Value tmp = ParamsManager::getSection("tmp_audioparams");
    // These values come from the "record" row: its parameters are stored as text in a section of
    // their own, without data_type. The later record command without parameters leaves them as
    // they are.
    EXPECT_EQ(JsonUtil::getString(tmp, "sample_rate", ""), "8000");
    EXPECT_FALSE(JsonUtil::hasKey(tmp, "data_type"));
}

TEST_F(Scheduler, QueryAnswersTheSection)
{
    create();
    listener.clear();
    send(CMD_QUERY_PARAMS, 0, 0, R"({"params_type":"speech"})");
    // An unknown section is still answered, with the text "null". That differs from a query that
    // isn't JSON or names an empty type, which gets no event at all.
    send(CMD_QUERY_PARAMS, 0, 0, R"({"params_type":"no_such_section"})");
    flush();
    const auto events = listener.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].info, ParamsManager::getSectionText("speech"));
    // Guards against both sides of the comparison above being empty or lacking the defaults.
    EXPECT_NE(events[0].info.find("\"interact_mode\":\"continuous\""), std::string::npos);
    EXPECT_EQ(events[1].info, "null");
}

TEST_F(Scheduler, StopWriteEndBlockIsZero)
{
    create();
    // Reset first, so that true can only come from the block this stop command writes.
    doubles.lastBlockAllZero = false;
    send(CMD_STOP_WRITE, 0, 0, "data_type=audio");
    flush();
    EXPECT_TRUE(doubles.lastBlockAllZero.load());
}

TEST_F(Scheduler, InteractModeSwitchLastsUntilTimerArmed)
{
    create();
    // The mode travels as a write parameter, and it takes effect although no audio buffer comes
    // with it.
    send(CMD_WRITE, 0, 0, "data_type=audio,interact_mode=oneshot", nullptr);
    flush();
    EXPECT_EQ(sched()->getInteractMode(), "oneshot");
    // Outside an interaction the one-shot mode lets a result through.
    EXPECT_EQ(step([&] { postResult("nlu"); }, {"1:0"}), Events{"1:0"});
    // After this command the configured mode is back, so the "nlu" result that passed a moment ago
    // is filtered out again.
    send(CMD_RESULT_VALIDATION_ACK);
    flush();
    EXPECT_EQ(sched()->getInteractMode(), "continuous");
    EXPECT_EQ(step([&] { postResult("nlu"); }, {}), Events{});
}

TEST_F(Scheduler, BeginCarriesResultTimeout)
{
    create(R"({"naxo_ssb":{"scene":"main"}})");
    // Starting the agent began a session already. Forgetting that call and then stopping and
    // starting leaves exactly one session.begin to count.
    doubles.clearCalls();
    send(CMD_STOP);
    flush();
    send(CMD_START);
    flush();
    // The text given to create() holds only the scene; result_timeout must have been added to the
    // parameters by the time the session begins.
    EXPECT_EQ(doubles.callsWith("session.begin {\"result_timeout\":5000,\"scene\":\"main\"}").size(), 1u)
        << ::testing::PrintToString(doubles.calls());
}

} // namespace
