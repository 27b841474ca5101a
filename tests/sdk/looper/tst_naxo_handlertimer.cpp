// Handler timers on real threads, with the delay scale shrinking every delay.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <vector>

#include "Handler.h"
#include "HandlerThread.h"
#include "HandlerTimer.h"
#include "SdkTestWait.h"
#include "TimeBase.h"

using android::sp;
using naxo::HandlerThread;
using naxo::HandlerTimer;
using naxo::TimerTask;

namespace {

// Records the ids it fires with; optionally schedules itself once more.
class RecordingTask : public TimerTask {
public:
    // Called on the timer's thread, hence the lock around the list that the test reads.
    void onTimeout(int id, const sp<HandlerTimer>& timer) override
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mFired.push_back(id);
        }
        // exchange() reads and clears the flag in one step, so a task schedules itself again once
        // and not on every firing.
        if (mRepeat.exchange(false) && timer != nullptr) {
            timer->schedule(this, 1);
        }
        // Comes last, so a test that sees the count finds the id recorded and any repeat already
        // scheduled.
        mCount.fetch_add(1);
    }
    std::vector<int> fired()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mFired;
    }
    std::atomic<int> mCount{0};
    std::atomic<bool> mRepeat{false};

private:
    std::mutex mLock;
    std::vector<int> mFired;
};

// Holds a loop's thread inside one message until opened, so that timers
// falling due meanwhile cannot fire before the test has cancelled them.
class Gate : public naxo::Handler {
public:
    explicit Gate(const sp<naxo::Looper>& looper) : Handler(looper)
    {
        mLock.lock();
        sendMessage(LooperMessage(0));
        // The constructor returns only when the loop's thread is inside handleMessage(). From then
        // on no timer on that loop can fire until open() is called.
        waitUntil([this] { return mEntered.load(); });
    }
    // Must be called on the thread that built the gate, because a std::mutex may be unlocked only
    // by its owner.
    void open() { mLock.unlock(); }
    void handleMessage(const LooperMessage&) override
    {
        mEntered = true;
        std::lock_guard<std::mutex> wait(mLock);
    }

private:
    std::mutex mLock;
    std::atomic<bool> mEntered{false};
};

class NaxoHandlerTimer : public ::testing::Test {
protected:
    // A delay of 1000 ms becomes 1 ms. The scale is shared by the whole process, so TearDown has
    // to put it back for tests that expect real delays.
    void SetUp() override { naxo::TimeBase::setDelayScaleForTest(0.001); }
    void TearDown() override { naxo::TimeBase::setDelayScaleForTest(1.0); }
};

} // namespace

TEST_F(NaxoHandlerTimer, AutomaticIdsStartAt1001AndWrapTo1000)
{
    sp<HandlerTimer> timer = new HandlerTimer(nullptr);
    sp<RecordingTask> task = new RecordingTask();
    EXPECT_EQ(timer->schedule(task, 10), -1) << "not started";
    ASSERT_TRUE(timer->start());
    EXPECT_FALSE(timer->start());
    EXPECT_EQ(timer->schedule(nullptr, 10), -1);

    // One hour shrinks to 3.6 seconds, which keeps these timers pending while the ids are checked.
    EXPECT_EQ(timer->schedule(task, 3600000), 1001);
    EXPECT_EQ(timer->schedule(task, 3600000), 1002);
    // The next id is INT_MAX - 1. After that the counter goes to 1000 without handing out INT_MAX,
    // then on to 1001, so an id can come up again after a wrap.
    timer->setLastIdForTest(INT_MAX - 2);
    EXPECT_EQ(timer->schedule(task, 3600000), INT_MAX - 1);
    EXPECT_EQ(timer->schedule(task, 3600000), 1000);
    EXPECT_EQ(timer->schedule(task, 3600000), 1001);
    // A caller's id leaves the counter alone.
    EXPECT_EQ(timer->schedule(task, 77, 3600000), 77);
    EXPECT_EQ(timer->schedule(task, 3600000), 1002);

    EXPECT_TRUE(timer->stop());
    EXPECT_FALSE(timer->stop());
    EXPECT_EQ(timer->schedule(task, 10), -1) << "stopped";
    EXPECT_EQ(task->mCount.load(), 0);
}

TEST_F(NaxoHandlerTimer, FixedIdsCancelAndCancelFrom)
{
    sp<HandlerThread> thread = new HandlerThread("NAXOTimer");
    thread->start(0);
    sp<HandlerTimer> timer = new HandlerTimer(thread);
    ASSERT_TRUE(timer->start());
    // The timers below are due after about 1 ms. Without the gate they could fire before cancel()
    // and cancelFrom() are reached.
    sp<Gate> gate = new Gate(thread->getLooper());

    sp<RecordingTask> five = new RecordingTask();
    five->setId(5);
    sp<RecordingTask> six = new RecordingTask();
    six->setId(6);
    sp<RecordingTask> automatic = new RecordingTask();
    sp<RecordingTask> sentinel = new RecordingTask();

    // The task carries its own id, so that id is returned and the automatic counter is not used.
    // The first automatic id further down is still 1001.
    EXPECT_EQ(timer->schedule(five, 1000), 5);
    EXPECT_EQ(timer->schedule(six, 1000), 6);
    timer->cancel(5);
    EXPECT_EQ(timer->schedule(automatic, 1000), 1001);
    EXPECT_EQ(timer->schedule(automatic, 1000), 1002);
    // In this form the id comes before the delay. 999 lies just under the bound of
    // cancelFrom(1000) and must survive, while 1001 and 1002 go.
    EXPECT_EQ(timer->schedule(sentinel, 999, 1000), 999);
    timer->cancelFrom(1000);
    // Scheduled last with the longest delay: once it fires, the others would have.
    EXPECT_EQ(timer->schedule(sentinel, 998, 3000), 998);
    gate->open();

    ASSERT_TRUE(waitUntil([&] { return sentinel->mCount.load() == 2; }));
    // 999 is due after 1 ms and 998 after 3 ms, so the order follows the due times and not the
    // ids.
    EXPECT_EQ(sentinel->fired(), (std::vector<int>{999, 998}));
    EXPECT_EQ(six->fired(), (std::vector<int>{6}));
    EXPECT_TRUE(five->fired().empty());
    EXPECT_TRUE(automatic->fired().empty());

    EXPECT_TRUE(timer->stop());
    EXPECT_TRUE(thread->isRunning()) << "a given thread outlives its timer";
    thread->requestExit();
    EXPECT_TRUE(waitUntil([&] { return !thread->isRunning(); }));
}

TEST_F(NaxoHandlerTimer, StopCancelsPendingTimersAndEndsItsOwnThread)
{
    sp<HandlerThread> shared = new HandlerThread("NAXOTimer");
    shared->start(0);
    sp<HandlerTimer> stopped = new HandlerTimer(shared);
    sp<HandlerTimer> running = new HandlerTimer(shared);
    ASSERT_TRUE(stopped->start());
    ASSERT_TRUE(running->start());
    sp<Gate> gate = new Gate(shared->getLooper());

    sp<RecordingTask> cancelled = new RecordingTask();
    sp<RecordingTask> sentinel = new RecordingTask();
    stopped->schedule(cancelled, 1000);
    // 1 ms would shrink to nothing but is kept at 1 ms, so both timers fall due while the gate is
    // still closed.
    stopped->schedule(cancelled, 1);
    running->schedule(sentinel, 1000);
    running->cancelAll();
    // cancelAll() drops timer 1001 but does not reset the counter, so this one gets 1002, the only
    // id the sentinel may fire with.
    running->schedule(sentinel, 2000);
    // Has to return while the shared thread is held in the gate, and must leave the other timer on
    // that thread alone.
    EXPECT_TRUE(stopped->stop());
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return sentinel->mCount.load() == 1; }));
    EXPECT_EQ(cancelled->mCount.load(), 0);
    EXPECT_EQ(sentinel->fired(), (std::vector<int>{1002}));
    running->stop();
    shared->requestExit();

    // A timer without a thread runs its own and ends it at stop.
    sp<HandlerTimer> own = new HandlerTimer(nullptr);
    ASSERT_TRUE(own->start());
    sp<RecordingTask> repeating = new RecordingTask();
    // Set before scheduling, since the task may fire on the other thread right away.
    repeating->mRepeat = true;
    own->schedule(repeating, 1);
    ASSERT_TRUE(waitUntil([&] { return repeating->mCount.load() == 2; })) << "a task schedules itself again";
    EXPECT_EQ(repeating->fired(), (std::vector<int>{1001, 1002}));
    EXPECT_TRUE(own->stop());
    // Started again: a new thread of its own.
    ASSERT_TRUE(own->start());
    // The flag was cleared by the first firing, so this adds one firing only and the count goes
    // from 2 to 3.
    own->schedule(repeating, 1);
    ASSERT_TRUE(waitUntil([&] { return repeating->mCount.load() == 3; }));
    EXPECT_TRUE(own->stop());
    EXPECT_TRUE(waitUntil([&] { return !shared->isRunning(); }));
}

TEST(NaxoTimeBase, DelayScaleShrinksDelaysButKeepsThemNonZero)
{
    EXPECT_EQ(naxo::TimeBase::scaleDelayMs(5000), 5000);
    naxo::TimeBase::setDelayScaleForTest(0.01);
    EXPECT_EQ(naxo::TimeBase::scaleDelayMs(5000), 50);
    // 3 * 0.01 is 0.03, which would round down to no delay at all. A positive delay is raised to
    // 1, while zero and negative delays give 0.
    EXPECT_EQ(naxo::TimeBase::scaleDelayMs(3), 1);
    EXPECT_EQ(naxo::TimeBase::scaleDelayMs(0), 0);
    EXPECT_EQ(naxo::TimeBase::scaleDelayMs(-4), 0);
    // This test has no fixture to restore the scale, so it does so itself.
    naxo::TimeBase::setDelayScaleForTest(1.0);
    const int64_t boot = naxo::TimeBase::bootMs();
    const int64_t mono = naxo::TimeBase::monotonicNs();
    // The bound suits milliseconds: a wall clock counted in seconds would be about a thousand
    // times smaller and fail.
    EXPECT_GT(naxo::TimeBase::wallMs(), 1600000000000LL);
    // Equal readings are accepted, because the clock may not have advanced between two calls.
    EXPECT_GE(naxo::TimeBase::bootMs(), boot);
    EXPECT_GE(naxo::TimeBase::monotonicNs(), mono);
}
