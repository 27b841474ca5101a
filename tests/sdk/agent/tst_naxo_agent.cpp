// The exported agent: one per process, its listener filter, its teardown.
#include <cstring>
#include <future>
#include <thread>

#include "AgentFixture.h"
#include "Logger.h"

using android::sp;
using namespace naxo;

namespace {

using Events = std::vector<std::string>;

class Agent : public AgentFixture {};

// The fixture's listener gets "3:2" twice, once from the first create and once as the answer to
// CMD_GET_STATE, while the second listener stays empty. The second call's parameters and listener
// are thus both without effect.
TEST_F(Agent, SecondCreateReturnsTheFirst)
{
    create();
    RecordingListener other;
    INAXOAgent* second = INAXOAgent::createAgent(R"({"speech":{"interact_mode":"oneshot"}})", &other);
    EXPECT_EQ(second, agent);
    send(CMD_GET_STATE);
    flush();
    EXPECT_EQ(listener.brief(), (Events{"3:2", "3:2"}));
    EXPECT_EQ(other.count(), 0u);
}

TEST_F(Agent, NullListenerDropsEverything)
{
    // With no listener the only trace is in the doubles: the wake-up must still reach the speech
    // module although its events go nowhere.
    agent = INAXOAgent::createAgent(kBaseParams, nullptr);
    send(CMD_WAKEUP);
    send(CMD_GET_STATE);
    doubles.scheduler()->sendError(10140, "dropped with no listener");
    flush();
    EXPECT_EQ(doubles.callsWith("speech.msg 1").size(), 1u);
}

TEST_F(Agent, InnerListenerFilter)
{
    create();
    listener.clear();
    // Codes 10141, 10142 and 90003 are held back from the application; 10140 and 10143, on either
    // side of the first two, pass in the order sent.
    for (int code : {10141, 10142, 90003, 10140, 10143}) {
        doubles.scheduler()->sendError(code, "e");
    }
    flush();
    EXPECT_EQ(listener.brief(), (Events{"2:10140", "2:10143"}));
}

TEST_F(Agent, InvalidJsonGivesNoReadyState)
{
    agent = INAXOAgent::createAgent("{not json", &listener);
    ASSERT_NE(agent, nullptr);
    flush();
    const auto events = listener.events();
    // Exactly one event means that no state event came before or after the error.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EVENT_ERROR);
    EXPECT_EQ(events[0].arg1, 10106);
    EXPECT_EQ(events[0].info, "Invalid params json format!");
}

TEST_F(Agent, DestroyThenCreateStartsANewThread)
{
    create();
    EXPECT_EQ(threadNames().count("NAXOScheduler"), 1u);
    agent->destroy();
    agent = nullptr;
    // The old thread must be gone before the next create, or the count of one below could be the
    // first agent's thread.
    EXPECT_TRUE(noSchedulerThread());
    EXPECT_EQ(doubles.callsWith("stats.stop").size(), 1u);
    listener.clear();
    create();
    EXPECT_EQ(threadNames().count("NAXOScheduler"), 1u);
    EXPECT_EQ(listener.brief(), Events{"3:2"});
}

TEST_F(Agent, TeardownStopsAndReleases)
{
    create();
    // Drops the calls made during creation, so that the list compared below is the teardown alone,
    // in its exact order.
    doubles.clearCalls();
    agent->destroy();
    agent = nullptr;
    const auto calls = doubles.calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"speech.stop", "session.end", "speech.release", "stats.stop"}));
    // The queued idle state was removed again: the application hears nothing.
    EXPECT_EQ(listener.brief(), Events{"3:2"});
}

TEST_F(Agent, WriteReleasesTheBufferOnce)
{
    create();
    Buffer* probe = Buffer::alloc(8);
    // A second reference keeps the buffer readable after the agent lets go of its own. A count of
    // 1 after the flush means one release; 2 would mean a leak.
    probe->acquire();
    send(CMD_WRITE, 0, 0, "data_type=audio", probe);
    flush();
    EXPECT_EQ(probe->getCount(), 1);
    probe->release();
}

TEST_F(Agent, CyclesWithTrafficInFlight)
{
    // Commands, module events and a feeding thread in flight while the agent
    // goes: every buffer is released exactly once and no scheduler thread stays.
    std::vector<Buffer*> probes;
    for (int cycle = 0; cycle < 50; ++cycle) {
        create();
        std::atomic<bool> feeding{true};
        // A reference of the test's own lets the feeder go on posting after the agent is
        // destroyed. It is cleared before the thread check, the feeder's copy having gone with the
        // join.
        sp<NAXOScheduler> sched = doubles.scheduler();
        std::thread feeder([&feeding, sched] {
            int n = 0;
            while (feeding.load()) {
                // The codes run through 10140, 10141 and 10142, so one in three passes the
                // listener filter and the others are dropped in it.
                sched->sendError(10140 + (n++ % 3), "in flight");
                sched->sendMessage(LooperMessage(MSG_VAD, 1, n), false);
                std::this_thread::yield();
            }
        });
        for (int i = 0; i < 20; ++i) {
            Buffer* b = Buffer::alloc(1280);
            std::memset(b->data(), 0, 1280);
            b->acquire();
            probes.push_back(b);
            // Of the 20 commands, i = 0, 5, 10 and 15 are wake-ups and the rest writes; i = 0, 7
            // and 14 carry empty parameters. The buffer goes along in each case, so wake-ups have
            // to release it too.
            send(i % 5 == 0 ? CMD_WAKEUP : CMD_WRITE, 0, 0, i % 7 == 0 ? "" : "data_type=audio", b);
            if (i % 9 == 0) {
                send(CMD_RESET_WAKEUP);
            }
        }
        // The feeder is stopped only after destroy() returns, so messages keep arriving during the
        // whole teardown.
        agent->destroy();
        agent = nullptr;
        feeding = false;
        feeder.join();
        sched.clear();
        ASSERT_TRUE(noSchedulerThread()) << cycle;
    }
    // 50 cycles of 20 commands leave 1000 buffers, each held by the test's reference alone.
    for (Buffer* b : probes) {
        EXPECT_EQ(b->getCount(), 1);
        b->release();
    }
}

TEST_F(Agent, DestroyFromInsideOnEvent)
{
    // Set on the test's thread and read in the hook, hence atomic. While it is null the hook
    // leaves the agent alone.
    std::atomic<INAXOAgent*> self{nullptr};
    std::atomic<bool> destroyed{false};
    listener.hook = [&](const INAXOEvent& e) {
        if (e.getEventType() == EVENT_WAKEUP && self.load() != nullptr) {
            self.load()->destroy();
            destroyed = true;
        }
    };
    create();
    self = agent;
    // Both are queued before the wake-up runs: the agent is gone after it.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // Blocks the scheduler's looper until the gate opens, so the order of the two commands behind
    // it doesn't depend on timing.
    sp<LooperTask> blocker = new LooperTask(doubles.scheduler()->getLooper(), [open] { open.wait(); });
    blocker->post();
    send(CMD_WAKEUP);
    send(CMD_GET_STATE);
    gate.set_value();
    ASSERT_TRUE(waitUntil([&] { return destroyed.load(); }));
    // The hook has already destroyed the agent; the pointer is dropped without a second destroy().
    agent = nullptr;
    EXPECT_TRUE(noSchedulerThread());
    // Torn down inside the wake-up call: the queued state query never ran.
    const auto brief = listener.brief();
    EXPECT_EQ(brief.back(), "3:3");
    // The hook refers to locals of this test and must not outlive them.
    listener.hook = nullptr;
}

// Keeps the message text and ignores level, tag and the other fields. The lock lets the test read
// while another thread logs.
class CapturingWriter : public LogWriter {
public:
    void write(int, int, char, const std::string&, int, const char* text) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        mText += text;
        mText += '\n';
    }
    std::string text()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mText;
    }

private:
    std::mutex mLock;
    std::string mText;
};

TEST_F(Agent, LoginSecretsNeverLogged)
{
    CapturingWriter writer;
    Logger::setWriter(&writer);
    const std::string secretParams =
        R"({"login":{"appid":"app-visible","key":"SECRET-KEY-1","pwd":"SECRET-PWD-2",)"
        R"("encrypt_key":"SECRET-ENC-3","auth_id":"SECRET-AUTH-4"},)"
        R"("speech":{"interact_mode":"continuous","work_mode":"local"}})";
    agent = INAXOAgent::createAgent(secretParams.c_str(), &listener);
    send(CMD_SET_PARAMS, 0, 0, secretParams.c_str());
    // Cut off in the middle of the object, this text can't be parsed, so hiding the password must
    // not depend on valid JSON.
    send(CMD_SET_PARAMS, 0, 0, "{\"login\":{\"pwd\":\"SECRET-PWD-2\"");
    flush();
    // The writer is a local and has to be detached before it goes out of scope.
    Logger::setWriter(nullptr);
    const std::string log = writer.text();
    // These three searches show that the parameters were logged at all; without them an empty log
    // would pass the loop below.
    EXPECT_NE(log.find("NAXO params="), std::string::npos);
    EXPECT_NE(log.find("CMD_SET_PARAMS, params="), std::string::npos);
    EXPECT_NE(log.find("app-visible"), std::string::npos);
    for (const char* secret : {"SECRET-KEY-1", "SECRET-PWD-2", "SECRET-ENC-3", "SECRET-AUTH-4"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

} // namespace
