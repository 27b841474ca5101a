// The message loop: ordering and removal as one table of cases, wake-pipe
// writes counted, and what a destroyed loop does with its queue.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Looper.h"
#include "TimeBase.h"

using android::sp;
using naxo::Looper;
using naxo::MessageHandler;

namespace {

// Records every message it handles as "<name>:<what>" into a shared log.
class Recorder : public MessageHandler {
public:
    // The log is a plain pointer without a lock, which works because the tests here post and poll
    // on one thread. It must outlive the recorder.
    Recorder(std::string name, std::vector<std::string>* log) : mName(std::move(name)), mLog(log) {}
    void handleMessage(const LooperMessage& message) override
    {
        mLog->push_back(mName + ":" + std::to_string(message.what));
        // Runs after the entry is written, so messages posted by the hook show up behind the one
        // that caused them.
        if (onMessage) {
            onMessage(message);
        }
    }
    std::function<void(const LooperMessage&)> onMessage;

private:
    std::string mName;
    std::vector<std::string>* mLog;
};

// Counts its own destruction.
class Tracked : public android::RefBase {
public:
    // Attached to messages as their object, it shows when the queue lets go of them.
    explicit Tracked(std::atomic<int>* destroyed) : mDestroyed(destroyed) {}
    ~Tracked() override { mDestroyed->fetch_add(1); }

private:
    std::atomic<int>* mDestroyed;
};

// One row of the table: post fills the queue of a new loop, and handled is the exact log expected
// after a single poll that does not wait.
struct LoopCase {
    const char* name;
    std::function<void(Looper&, const sp<Recorder>& a, const sp<Recorder>& b)> post;
    std::vector<std::string> handled;
};

} // namespace

TEST(NaxoLooper, CasesOfOrderAndRemoval)
{
    // Due times and delays are in nanoseconds. Being a constant initialised from a literal, it can
    // be used in the lambdas below without a capture.
    const int64_t ms = 1000000;
    const std::vector<LoopCase> cases = {
        {"equal due times keep posting order",
         [](Looper& loop, const sp<Recorder>& a, const sp<Recorder>&) {
             // Read once, so all three messages share one due time. Reading the clock per message
             // could give rising times and would not test the tie.
             const int64_t due = naxo::TimeBase::monotonicNs() - 5 * ms;
             for (int what : {1, 2, 3}) {
                 loop.sendMessageAtTime(due, a, LooperMessage(what));
             }
         },
         {"a:1", "a:2", "a:3"}},
        {"due time 0 goes ahead of an already due timed message, in posting order",
         [](Looper& loop, const sp<Recorder>& a, const sp<Recorder>&) {
             // Posted first and already overdue, yet expected last: 0 is earlier than its due
             // time, so both messages posted with 0 are queued ahead of it.
             loop.sendMessageAtTime(naxo::TimeBase::monotonicNs() - 5 * ms, a, LooperMessage(10));
             loop.sendMessageAtTime(0, a, LooperMessage(1));
             loop.sendMessageAtTime(0, a, LooperMessage(2));
         },
         {"a:1", "a:2", "a:10"}},
        {"a message not yet due waits",
         [](Looper& loop, const sp<Recorder>& a, const sp<Recorder>&) {
             // Still queued when the poll returns. The removal at the end of the case clears it.
             loop.sendMessageDelayed(3600000 * ms, a, LooperMessage(2));
             loop.sendMessage(a, LooperMessage(1));
         },
         {"a:1"}},
        {"removeMessagesFrom 1000 keeps 999 and the other handler's 1000",
         [](Looper& loop, const sp<Recorder>& a, const sp<Recorder>& b) {
             // The codes lie on both sides of the bound and on it, which shows that 1000 itself is
             // removed and 999 is not.
             for (int what : {999, 1000, 1001}) {
                 loop.sendMessage(a, LooperMessage(what));
             }
             loop.sendMessage(b, LooperMessage(1000));
             loop.removeMessagesFrom(a, 1000);
         },
         {"a:999", "b:1000"}},
        {"removeMessages by code touches only that code of that handler",
         [](Looper& loop, const sp<Recorder>& a, const sp<Recorder>& b) {
             loop.sendMessage(a, LooperMessage(7));
             loop.sendMessage(a, LooperMessage(8));
             loop.sendMessage(b, LooperMessage(7));
             loop.removeMessages(a, 7);
         },
         {"a:8", "b:7"}},
        {"removeMessages by handler removes all of its messages only",
         [](Looper& loop, const sp<Recorder>& a, const sp<Recorder>& b) {
             loop.sendMessage(a, LooperMessage(1));
             loop.sendMessage(b, LooperMessage(2));
             loop.sendMessage(a, LooperMessage(3));
             loop.removeMessages(a);
         },
         {"b:2"}},
        {"a receiver's post due now to itself is handled in the same poll",
         [](Looper& loop, const sp<Recorder>& a, const sp<Recorder>&) {
             // The reference count lives in the loop object, so a new strong pointer made from the
             // reference shares ownership with the caller's.
             sp<Looper> self = &loop;
             a->onMessage = [self, a](const LooperMessage& m) {
                 // Only the first message posts again. Without this check each handled message
                 // would queue another and the poll would have no reason to end.
                 if (m.what == 1) {
                     self->sendMessage(a, LooperMessage(2));
                 }
             };
             loop.sendMessage(a, LooperMessage(1));
         },
         {"a:1", "a:2"}},
    };

    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        sp<Looper> loop = new Looper();
        ASSERT_TRUE(loop->isValid());
        sp<Recorder> a = new Recorder("a", &log);
        sp<Recorder> b = new Recorder("b", &log);
        c.post(*loop, a, b);
        // With a time-out of 0 the poll handles what is due and returns, so one call must be
        // enough for a whole case.
        const int result = loop->pollOnce(0);
        EXPECT_EQ(log, c.handled);
        EXPECT_EQ(result, c.handled.empty() ? Looper::POLL_TIMEOUT : Looper::POLL_CALLBACK);
        // The hook of the last case holds a strong pointer to its own recorder. Clearing it breaks
        // that cycle, which would otherwise keep the recorder and the loop alive.
        a->onMessage = nullptr;
        loop->removeMessages(a);
    }
}

TEST(NaxoLooper, OnlyANewHeadWritesToTheWakePipe)
{
    std::vector<std::string> log;
    sp<Looper> loop = new Looper();
    sp<Recorder> a = new Recorder("a", &log);
    const int64_t s = 1000000000LL;

    // The queue was empty, so this message becomes the head and the loop must be told of the
    // earlier due time. The messages at 200 and 300 seconds do not change when it has to wake.
    loop->sendMessageDelayed(100 * s, a, LooperMessage(1));
    EXPECT_EQ(loop->wakeWrites(), 1u) << "a first message is the head";
    loop->sendMessageDelayed(200 * s, a, LooperMessage(2));
    loop->sendMessageDelayed(300 * s, a, LooperMessage(3));
    EXPECT_EQ(loop->wakeWrites(), 1u) << "posts behind an earlier head write nothing";
    loop->sendMessage(a, LooperMessage(4));
    EXPECT_EQ(loop->wakeWrites(), 2u) << "a message due now becomes the head";

    // While a receiver runs, no post wakes: the loop re-reads the head itself.
    a->onMessage = [&](const LooperMessage& m) {
        if (m.what == 4) {
            // Due now, so it goes ahead of the message at 100 seconds, but the running poll picks
            // it up itself and the write count stays at 2.
            loop->sendMessage(a, LooperMessage(5));
        }
    };
    loop->pollOnce(0);
    EXPECT_EQ(loop->wakeWrites(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"a:4", "a:5"}));
    // The hook refers to local variables of this test, so it is dropped before they go.
    a->onMessage = nullptr;
    loop->removeMessages(a);
}

TEST(NaxoLooper, PollTimesOutAtTheNextDueTime)
{
    std::vector<std::string> log;
    sp<Looper> loop = new Looper();
    sp<Recorder> a = new Recorder("a", &log);
    loop->pollOnce(0);
    // As a new head this post writes to the wake pipe. The next poll must consume that write, or
    // the unlimited poll could return because of it and not because of the due time.
    loop->sendMessageDelayed(20 * 1000000LL, a, LooperMessage(1));
    loop->pollOnce(0);  // reads the pipe; the message is not due yet
    ASSERT_TRUE(log.empty());
    // A poll that would wait without limit returns once the message is due.
    const int result = loop->pollOnce(-1);
    EXPECT_EQ(result, Looper::POLL_CALLBACK);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
}

TEST(NaxoLooper, ADestroyedLoopReleasesItsQueueUnhanded)
{
    std::atomic<int> destroyed{0};
    std::vector<std::string> log;
    sp<Recorder> a = new Recorder("a", &log);
    // A weak pointer lets the test see whether the handler still exists without keeping it alive.
    android::wp<Recorder> weakHandler;
    {
        sp<Recorder> queuedOnly = new Recorder("q", &log);
        weakHandler = queuedOnly;
        sp<Looper> loop = new Looper();
        for (int i = 0; i < 3; ++i) {
            LooperMessage message(i);
            // The local message ends with each pass, which leaves the copy in the queue as the
            // last owner of the tracked object.
            message.obj = new Tracked(&destroyed);
            // Message 0 goes to the handler that only the queue will hold, messages 1 and 2 to the
            // one the test keeps.
            loop->sendMessage(i == 0 ? queuedOnly : a, message);
        }
        // Gives up the test's own reference. From here on the handler lives through its queued
        // message alone.
        queuedOnly.clear();
        EXPECT_NE(weakHandler.promote(), nullptr) << "a queued message keeps its handler alive";
        EXPECT_EQ(destroyed.load(), 0);
    }
    // Leaving the block destroyed the loop, and with it all three messages and their objects. The
    // empty log shows that they were released and not delivered on the way out.
    EXPECT_EQ(destroyed.load(), 3);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(weakHandler.promote(), nullptr);
}

TEST(NaxoLooper, PrepareGivesOneLoopPerThread)
{
    // The tests above make their loops with new on this same thread, and such loops must not count
    // as the thread's own. Only prepare() sets that.
    EXPECT_EQ(Looper::getForThread(), nullptr);
    sp<Looper> first = Looper::prepare();
    ASSERT_NE(first, nullptr);
    // A second call returns the loop already bound to the thread, so a caller need not know
    // whether it was prepared before.
    EXPECT_EQ(Looper::prepare(), first);
    EXPECT_EQ(Looper::getForThread(), first);
}
