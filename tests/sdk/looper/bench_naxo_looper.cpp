// The SDK's message loop against android-libutils' loop on the same pattern:
// producers post to one handler thread (1 and 4 producers), and the latency
// of one message reaching an idle loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <utils/Looper.h>

#include "Handler.h"
#include "HandlerThread.h"

namespace {

// Messages one producer posts per round. With 4 producers one benchmark iteration is 4 * 2000 =
// 8000 messages, and both the counter's target and the items processed are worked out from this
// value.
const int kBatch = 2000;

// Counts handled messages and wakes the waiter when a target is reached.
class Counter {
public:
    // Runs on the loop's thread. The latency is stored before the count is raised, so a waiter
    // that sees the new count also sees the latency belonging to it.
    void handled(int64_t postedAtNs)
    {
        mLastLatencyNs.store(nowNs() - postedAtNs, std::memory_order_relaxed);
        // The count passes each value once, so exactly one call matches the target and notifies.
        // Taking the lock first closes the gap in which a waiter has found the count too low but
        // is not yet asleep.
        if (mCount.fetch_add(1, std::memory_order_acq_rel) + 1 == mTarget.load(std::memory_order_acquire)) {
            std::lock_guard<std::mutex> lock(mLock);
            mCondition.notify_all();
        }
    }
    // Call this before posting the n messages. If some were already handled, the target would lie
    // beyond what will ever arrive and wait() would not return.
    void expect(int64_t n) { mTarget.store(mCount.load() + n, std::memory_order_release); }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mLock);
        mCondition.wait(lock, [this] { return mCount.load() >= mTarget.load(); });
    }
    int64_t lastLatencyNs() const { return mLastLatencyNs.load(); }
    static int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

private:
    std::atomic<int64_t> mCount{0};
    // The count starts at 0 and only rises, so no message matches -1 before expect() has set a
    // real target.
    std::atomic<int64_t> mTarget{-1};
    std::atomic<int64_t> mLastLatencyNs{0};
    std::mutex mLock;
    std::condition_variable mCondition;
};

// Producer threads that each post one batch per round.
class Producers {
public:
    // The threads start in the body, when the lock, the condition and the round number declared
    // further down are already built, because run() uses them at once.
    Producers(int n, std::function<void()> post) : mPost(std::move(post))
    {
        for (int i = 0; i < n; ++i) {
            mThreads.emplace_back([this] { run(); });
        }
    }
    // A producer in the middle of a batch finishes it before it sees mQuit, so whatever mPost
    // refers to must outlive this object.
    ~Producers()
    {
        {
            std::lock_guard<std::mutex> lock(mLock);
            mQuit = true;
        }
        mCondition.notify_all();
        for (auto& t : mThreads) {
            t.join();
        }
    }
    // Call it again only after every producer has taken up the previous round. A producer that has
    // seen 3 and finds 5 runs one batch, not two.
    void round()
    {
        std::lock_guard<std::mutex> lock(mLock);
        ++mRound;
        mCondition.notify_all();
    }

private:
    void run()
    {
        // Starts equal to mRound, so a thread that gets going only after the first round() still
        // finds 1 != 0 and posts its batch.
        int64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mLock);
                mCondition.wait(lock, [&] { return mQuit || mRound != seen; });
                if (mQuit) {
                    return;
                }
                seen = mRound;
            }
            // Posting happens outside mLock, otherwise the producers would take turns instead of
            // competing for the loop.
            for (int i = 0; i < kBatch; ++i) {
                mPost();
            }
        }
    }
    std::function<void()> mPost;
    std::vector<std::thread> mThreads;
    std::mutex mLock;
    std::condition_variable mCondition;
    int64_t mRound = 0;
    bool mQuit = false;
};

// --- the SDK's loop on a handler thread

class NaxoCounting : public naxo::Handler {
public:
    NaxoCounting(const android::sp<naxo::Looper>& looper, Counter* counter) : Handler(looper), mCounter(counter) {}
    void handleMessage(const LooperMessage& message) override
    {
        // Joins the two halves of the posting time. The low half goes through uint32_t because a
        // negative arg2, such as -2, would be sign-extended and overwrite the high half with ones.
        mCounter->handled(static_cast<int64_t>(message.arg1) << 32 | static_cast<uint32_t>(message.arg2));
    }

private:
    Counter* mCounter;
};

struct NaxoSide {
    NaxoSide() : thread(new naxo::HandlerThread("NAXOBench"))
    {
        thread->start(0);
        handler = new NaxoCounting(thread->getLooper(), &counter);
    }
    // The handler writes to the counter through a raw pointer, so the thread must have ended
    // before the members go away.
    ~NaxoSide()
    {
        handler->removeAllMessages();
        thread->requestExit();
        while (thread->isRunning()) {
            std::this_thread::yield();
        }
    }
    void post()
    {
        // Each message carries its own posting time, split into two 32-bit arguments, so the value
        // stays right with many messages queued.
        const int64_t now = Counter::nowNs();
        LooperMessage message(1, static_cast<int32_t>(now >> 32), static_cast<int32_t>(now & 0xffffffff));
        handler->sendMessage(message);
    }
    Counter counter;
    android::sp<naxo::HandlerThread> thread;
    android::sp<NaxoCounting> handler;
};

// --- android-libutils' loop on a thread of the same shape

class AndroidCounting : public android::MessageHandler {
public:
    explicit AndroidCounting(Counter* counter) : mCounter(counter) {}
    // mPostedAt is one slot for all messages and holds the time of the latest post. The latency is
    // therefore exact only with a single message under way, as in idleLatency.
    void handleMessage(const android::Message&) override { mCounter->handled(mPostedAt.load()); }
    std::atomic<int64_t> mPostedAt{0};

private:
    Counter* mCounter;
};

struct AndroidSide {
    AndroidSide()
    {
        std::mutex lock;
        std::condition_variable ready;
        thread = std::thread([&] {
            android::sp<android::Looper> own = android::Looper::prepare(0);
            {
                // Notified under the lock: the condition dies with the constructor.
                std::lock_guard<std::mutex> hold(lock);
                looper = own;
                ready.notify_all();
            }
            while (!quit.load()) {
                own->pollOnce(600000);
            }
        });
        std::unique_lock<std::mutex> wait(lock);
        ready.wait(wait, [&] { return looper != nullptr; });
        handler = new AndroidCounting(&counter);
    }
    // quit is set before the wake. The other way round, the thread could wake, still read false
    // and go back into a poll of up to ten minutes.
    ~AndroidSide()
    {
        quit = true;
        looper->wake();
        thread.join();
        looper->removeMessages(handler);
    }
    void post()
    {
        handler->mPostedAt.store(Counter::nowNs());
        looper->sendMessage(handler, android::Message(1));
    }
    Counter counter;
    std::atomic<bool> quit{false};
    android::sp<android::Looper> looper;
    android::sp<AndroidCounting> handler;
    std::thread thread;
};

template <typename Side>
void postToDispatch(benchmark::State& state)
{
    const int producers = static_cast<int>(state.range(0));
    // Declared before the producers, so it is destroyed after they have been joined and no post
    // reaches a side that is being torn down.
    Side side;
    Producers threads(producers, [&] { side.post(); });
    for (auto _ : state) {
        side.counter.expect(static_cast<int64_t>(producers) * kBatch);
        threads.round();
        side.counter.wait();
    }
    state.SetItemsProcessed(state.iterations() * producers * kBatch);
}

template <typename Side>
void idleLatency(benchmark::State& state)
{
    Side side;
    for (auto _ : state) {
        // Let the loop's thread go back to its long wait first.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        side.counter.expect(1);
        side.post();
        side.counter.wait();
        // The benchmark takes seconds, so 5000 ns becomes 0.000005. Reporting the time by hand
        // keeps the sleep above out of the result.
        state.SetIterationTime(static_cast<double>(side.counter.lastLatencyNs()) / 1e9);
    }
}

} // namespace

// Real time is used because the work is done on other threads while this one mostly waits.
BENCHMARK_TEMPLATE(postToDispatch, NaxoSide)->Name("NaxoLooper/postToDispatch")->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK_TEMPLATE(postToDispatch, AndroidSide)->Name("AndroidLooper/postToDispatch")->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK_TEMPLATE(idleLatency, NaxoSide)->Name("NaxoLooper/idleLatency")->UseManualTime();
BENCHMARK_TEMPLATE(idleLatency, AndroidSide)->Name("AndroidLooper/idleLatency")->UseManualTime();
