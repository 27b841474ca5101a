#ifndef SESSLOGTESTTHREADS_H
#define SESSLOGTESTTHREADS_H

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "Handler.h"
#include "SdkTestWait.h"
#include "SessLogManager.h"

// Holding and draining the session-log manager's two threads.

// A message on a looper: holds its thread while closed, and marks when it
// has run.
class Gate : public naxo::Handler {
public:
    explicit Gate(const android::sp<naxo::Looper>& looper) : naxo::Handler(looper) {}
    void handleMessage(const LooperMessage&) override
    {
        std::unique_lock<std::mutex> lock(mLock);
        mEntered = true;
        mCond.notify_all();
        mCond.wait(lock, [this] { return mOpen; });
        mRan += 1;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mLock);
        mOpen = true;
        mCond.notify_all();
    }
    bool entered()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mEntered;
    }
    int ran()
    {
        std::lock_guard<std::mutex> lock(mLock);
        return mRan;
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    bool mOpen = false;
    bool mEntered = false;
    int mRan = 0;
};

// Holds the looper's thread until open() is called.
inline android::sp<Gate> holdLooper(const android::sp<naxo::Looper>& looper)
{
    android::sp<Gate> gate = new Gate(looper);
    gate->sendMessage(LooperMessage(99));
    EXPECT_TRUE(waitUntil([&] { return gate->entered(); }));
    return gate;
}

// Returns after everything due on the looper within delayMs has run.
inline void drainLooper(const android::sp<naxo::Looper>& looper, long delayMs)
{
    android::sp<Gate> gate = new Gate(looper);
    gate->open();
    gate->sendMessageDelayed(LooperMessage(99), delayMs);
    ASSERT_TRUE(waitUntil([&] { return gate->ran() == 1; }));
}

// Returns once both threads are quiet: every pass due has run, every upload
// it handed over has been made and its result booked. uploads counts what
// the upload was handed. A pass is posted at most one idle delay ahead, so
// a round that runs none leaves nothing behind.
inline void settleManager(const android::sp<SessLogManager>& manager, const std::function<size_t()>& uploads)
{
    size_t made;
    int32_t passes;
    do {
        made = uploads();
        passes = manager->getPassCount();
        drainLooper(manager->getQueueLooper(), SessLogManager::IDLE_DELAY_MS + 1);
        drainLooper(manager->getSendLooper(), 0);
        drainLooper(manager->getQueueLooper(), 0);
    } while (made != uploads() || passes != manager->getPassCount());
}

#endif
