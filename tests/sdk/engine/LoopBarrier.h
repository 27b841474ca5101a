/*
 * Makes a test wait for another thread's loop: pass() posts a message and sleeps until
 * handleMessage() has run it there, after the messages queued earlier. It must not be called on
 * the loop's own thread, which would then wait for itself.
 */
#ifndef NAXO_TESTS_LOOPBARRIER_H
#define NAXO_TESTS_LOOPBARRIER_H

#include <condition_variable>
#include <mutex>

#include "Handler.h"

// Runs once everything posted to a loop before it has run.
class Barrier : public naxo::Handler {
public:
    explicit Barrier(const android::sp<naxo::Looper>& looper) : Handler(looper) {}
    void handleMessage(const LooperMessage&) override
    {
        std::lock_guard<std::mutex> lock(mLock);
        mDone = true;
        mCond.notify_all();
    }
    static void pass(const android::sp<naxo::Looper>& looper)
    {
        if (looper == nullptr) {
            return;
        }
        android::sp<Barrier> b = new Barrier(looper);
        b->sendMessage(LooperMessage(1));
        std::unique_lock<std::mutex> lock(b->mLock);
        // The flag covers a message handled before this wait begins.
        b->mCond.wait(lock, [&] { return b->mDone; });
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    bool mDone = false;
};

#endif
