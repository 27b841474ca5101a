// Handler threads, handlers and the per-session registry, with real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Handler.h"
#include "HandlerThread.h"
#include "HandlerThreadPool.h"
#include "SdkTestWait.h"

using android::sp;
using naxo::Handler;
using naxo::HandlerThread;
using naxo::Looper;

namespace {

// Messages are recorded on the loop's thread and read on the test's thread, so the list and the
// thread id are kept under mLock.
class CountingHandler : public Handler {
public:
    explicit CountingHandler(const sp<Looper>& looper) : Handler(looper) {}
    void handleMessage(const LooperMessage& message) override
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mWhats.push_back(message.what);
            mThread = std::this_thread::get_id();
        }
        // Raised after the record is written, so a test that has seen a count of n can rely on n
        // entries in whats().
        mCount.fetch_add(1);
    }
    std::vector<int> whats()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mWhats;
    }
    std::thread::id thread()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mThread;
    }
    std::atomic<int> mCount{0};

private:
    std::mutex mLock;
    std::vector<int> mWhats;
    std::thread::id mThread;
};

// requestExit() may return while the thread still runs, so tests wait here for the real end.
bool ended(const sp<HandlerThread>& thread)
{
    return waitUntil([&] { return !thread->isRunning(); });
}

} // namespace

TEST(NaxoHandlerThread, GetLooperRightAfterStartWaitsForTheLoop)
{
    sp<HandlerThread> thread = new HandlerThread("NAXOScheduler");
    thread->start(-20);
    // Nothing waits between start() and this call, so getLooper() itself has to wait until the new
    // thread has made its loop.
    sp<Looper> looper = thread->getLooper();
    ASSERT_NE(looper, nullptr);
    EXPECT_EQ(thread->getLooper(), looper);

    // The thread polls with a ten-minute time-out; a new head wakes it.
    sp<CountingHandler> handler = new CountingHandler(looper);
    handler->sendMessage(LooperMessage(3));
    ASSERT_TRUE(waitUntil([&] { return handler->mCount.load() == 1; }));
    EXPECT_NE(handler->thread(), std::this_thread::get_id());

    // Linux cuts thread names at 15 characters, and this one has 13. The count of 1 also requires
    // that no other thread of that name is alive.
    EXPECT_EQ(threadNames().count("NAXOScheduler"), 1u) << "the system sees the thread's name";

    handler->removeAllMessages();
    thread->requestExit();
    EXPECT_TRUE(ended(thread));
}

TEST(NaxoHandlerThread, HandlerSendsFrontDelayedAndRemoves)
{
    sp<HandlerThread> thread = new HandlerThread("NAXOSpeechMdl");
    thread->start(0);
    sp<CountingHandler> handler = new CountingHandler(thread->getLooper());
    sp<CountingHandler> other = new CountingHandler(thread->getLooper());

    // Block the loop's thread so that the queue's order alone decides.
    std::mutex gate;
    // Held by the test's thread until all posts and removals are done. The blocker's handler stops
    // on it and keeps the loop's thread busy.
    gate.lock();
    class Blocker : public Handler {
    public:
        Blocker(const sp<Looper>& l, std::mutex* g) : Handler(l), mGate(g) {}
        void handleMessage(const LooperMessage&) override
        {
            mGate->lock();
            mGate->unlock();
        }
        std::mutex* mGate;
    };
    sp<Blocker> blocker = new Blocker(thread->getLooper(), &gate);
    blocker->sendMessage(LooperMessage(0));
    handler->sendMessage(LooperMessage(1));
    // The flag puts a message ahead of the ordinary ones, but front messages keep their posting
    // order among themselves, which is why 2 is expected before 3.
    handler->sendMessage(LooperMessage(2), true);
    handler->sendMessage(LooperMessage(3), true);
    // One hour, so it is still queued at the end and shows that a delayed message is not handled
    // early.
    handler->sendMessageDelayed(LooperMessage(4), 3600000);
    handler->sendMessage(LooperMessage(1000));
    handler->sendMessage(LooperMessage(1001));
    other->sendMessage(LooperMessage(1000));
    // Takes 1000 and 1001 of this handler and leaves the same code of the other one. After the
    // next line also drops 1, only 2, 3 and the delayed 4 remain for this handler.
    handler->removeMessagesFrom(1000);
    handler->removeMessages(1);
    gate.unlock();

    ASSERT_TRUE(waitUntil([&] { return handler->mCount.load() == 2 && other->mCount.load() == 1; }));
    EXPECT_EQ(handler->whats(), (std::vector<int>{2, 3}));
    handler->removeAllMessages();
    thread->requestExit();
    EXPECT_TRUE(ended(thread));
    EXPECT_EQ(handler->whats(), (std::vector<int>{2, 3})) << "the delayed message never came";
}

// With a null loop each call must return without touching it, and nothing may be handled.
TEST(NaxoHandlerThread, AHandlerWithoutLoopIgnoresEverything)
{
    sp<CountingHandler> handler = new CountingHandler(nullptr);
    handler->sendMessage(LooperMessage(1));
    handler->sendMessage(LooperMessage(1), true);
    handler->sendMessageDelayed(LooperMessage(1), 5);
    handler->removeMessages(1);
    handler->removeMessagesFrom(0);
    handler->removeAllMessages();
    EXPECT_EQ(handler->mCount.load(), 0);
}

TEST(NaxoHandlerThread, AnExitAskedBeforeStartEndsTheThreadOnceItsLoopExists)
{
    sp<HandlerThread> thread = new HandlerThread("NAXOEarlyExit");
    // The request comes before there is a thread or a loop, so it has to be remembered.
    // getLooper() must still deliver a loop rather than wait for good.
    thread->requestExit();
    thread->start(0);
    EXPECT_NE(thread->getLooper(), nullptr);
    EXPECT_TRUE(ended(thread));
}

TEST(NaxoHandlerThreadPool, RacingObtainGivesOneThread)
{
    const int sessionNo = 41;
    std::vector<sp<HandlerThread>> got(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> racers;
    for (size_t i = 0; i < got.size(); ++i) {
        // The index is captured by value because the loop variable moves on. Each racer writes
        // only its own slot and the vector is never resized, so no lock is needed.
        racers.emplace_back([&, i] {
            // Racers spin until all of them exist, which makes their obtain() calls overlap
            // instead of running one after another.
            while (!go.load()) {
                std::this_thread::yield();
            }
            got[i] = HandlerThreadPool::obtain(sessionNo, "NAXOTimer", 0);
        });
    }
    go.store(true);
    for (auto& racer : racers) {
        racer.join();
    }
    // Checked first, since eight null results would also be equal to each other.
    ASSERT_NE(got[0], nullptr);
    for (const auto& thread : got) {
        EXPECT_EQ(thread, got[0]);
    }
    EXPECT_EQ(HandlerThreadPool::get(sessionNo, "NAXOTimer"), got[0]);
    EXPECT_NE(got[0]->getLooper(), nullptr);
    HandlerThreadPool::quitSession(sessionNo);
    EXPECT_TRUE(ended(got[0]));
}

TEST(NaxoHandlerThreadPool, SessionsKeepTheirOwnThreadsAndQuitEndsThem)
{
    // The registry's key is the session together with the name: one and two differ by session, one
    // and sender by name.
    sp<HandlerThread> one = HandlerThreadPool::obtain(1, "NAXOTimer", 0);
    sp<HandlerThread> two = HandlerThreadPool::obtain(2, "NAXOTimer", 0);
    sp<HandlerThread> sender = HandlerThreadPool::obtain(1, "NAXOSender", -20);
    EXPECT_NE(one, two);
    EXPECT_NE(one, sender);
    EXPECT_EQ(HandlerThreadPool::obtain(1, "NAXOTimer", 0), one);
    EXPECT_EQ(HandlerThreadPool::get(3, "NAXOTimer"), nullptr);
    ASSERT_NE(one->getLooper(), nullptr);
    ASSERT_NE(sender->getLooper(), nullptr);

    HandlerThreadPool::quitSession(1);
    // The entries are gone as soon as quitSession() returns, while the threads may take longer.
    // The test's own references keep the objects usable for the checks on their end.
    EXPECT_EQ(HandlerThreadPool::get(1, "NAXOTimer"), nullptr);
    EXPECT_EQ(HandlerThreadPool::get(1, "NAXOSender"), nullptr);
    EXPECT_TRUE(ended(one));
    EXPECT_TRUE(ended(sender));
    EXPECT_EQ(HandlerThreadPool::get(2, "NAXOTimer"), two) << "another session is untouched";
    EXPECT_TRUE(two->isRunning());

    HandlerThreadPool::quitSession(99);  // unknown: ignored
    HandlerThreadPool::quitSession(2);
    EXPECT_TRUE(ended(two));
    // The session number stays usable after its threads went.
    sp<HandlerThread> again = HandlerThreadPool::obtain(1, "NAXOTimer", 0);
    // The test still holds the old thread, so the new object cannot sit at the same address and
    // the comparison is meaningful.
    EXPECT_NE(again, one);
    // Quits without waiting for the loop first, so the request may arrive before the loop exists
    // and must still end the thread.
    HandlerThreadPool::quitSession(1);
    EXPECT_NE(again->getLooper(), nullptr);
    EXPECT_TRUE(ended(again));
}
