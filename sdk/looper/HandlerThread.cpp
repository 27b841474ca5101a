/*
 * Runs a message loop on a thread of its own. After start, readyToRun makes the loop on the new
 * thread and announces it, then threadLoop polls it round after round until requestExit. The loop
 * pointer, the failure flag and an early exit request pass between threads under mLock.
 */
#include "HandlerThread.h"

#include <pthread.h>

namespace naxo {

namespace {

// Ten minutes, merely the longest single wait: a new first message or an exit request wakes the
// loop sooner.
const int kIdlePollMs = 600000;
// The kernel keeps 15 characters of a thread name.
const size_t kMaxThreadName = 15;

} // namespace

HandlerThread::HandlerThread(const char* name)
    : android::Thread(false), mName(name != nullptr ? name : "")
{
}

android::status_t HandlerThread::start(int priority)
{
    const android::status_t result = run(mName.c_str(), priority, 0);
    // run also fails when the thread is already running. Its loop is then there or still to come,
    // so waiters must not be told of a failure.
    if (result != android::NO_ERROR && !isRunning()) {
        std::lock_guard<std::mutex> lock(mLock);
        if (mLooper == nullptr) {
            mFailed = true;
            mCondition.notify_all();
        }
    }
    return result;
}

android::sp<Looper> HandlerThread::getLooper()
{
    std::unique_lock<std::mutex> lock(mLock);
    mCondition.wait(lock, [this] { return mLooper != nullptr || mFailed; });
    return mLooper;
}

android::status_t HandlerThread::readyToRun()
{
    // Debian's thread layer names no thread; the new thread names itself.
    if (!mName.empty()) {
        pthread_setname_np(pthread_self(), mName.substr(0, kMaxThreadName).c_str());
    }
    std::lock_guard<std::mutex> lock(mLock);
    // Has to run on the new thread, because prepare ties the loop to its caller.
    mLooper = Looper::prepare();
    if (mLooper == nullptr) {
        mFailed = true;
        mCondition.notify_all();
        return android::UNKNOWN_ERROR;
    }
    // An exit asked for before the loop existed is kept until now.
    if (mExitRequested) {
        android::Thread::requestExit();
    }
    mCondition.notify_all();
    return android::NO_ERROR;
}

bool HandlerThread::threadLoop()
{
    android::sp<Looper> looper;
    {
        std::lock_guard<std::mutex> lock(mLock);
        looper = mLooper;
    }
    if (looper != nullptr) {
        looper->pollOnce(kIdlePollMs);
    }
    return true;
}

void HandlerThread::requestExit()
{
    android::sp<Looper> looper;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mExitRequested = true;
        looper = mLooper;
        if (looper != nullptr) {
            android::Thread::requestExit();
        }
    }
    // The exit flag is set before the wake; in the other order the loop could wake, see no exit
    // and go back to sleep.
    if (looper != nullptr) {
        looper->wake();
    }
}

} // namespace naxo
