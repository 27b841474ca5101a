/*
 * Fires tasks once after a delay by posting them as messages to a handler on a loop's thread.
 * start creates the handler, the schedule and cancel calls add and remove its messages, and stop
 * takes it down, after which start may be called again. mOperationLock orders these calls;
 * mFlagLock covers only the started flag and is taken inside it. Timer and handler hold each
 * other, so a started timer stays alive until stop.
 */
#include "HandlerTimer.h"

#include <climits>

namespace naxo {

HandlerTimer::HandlerTimer(const android::sp<HandlerThread>& thread)
    : mThread(thread)
{
}

bool HandlerTimer::isStarted()
{
    std::lock_guard<std::mutex> lock(mFlagLock);
    return mStarted;
}

bool HandlerTimer::start()
{
    std::lock_guard<std::mutex> lock(mOperationLock);
    if (isStarted()) {
        return false;
    }
    android::sp<Looper> looper;
    if (mThread != nullptr) {
        // Waits for the loop with mOperationLock held, so a shared thread must have been started
        // already.
        looper = mThread->getLooper();
    } else {
        mOwnThread = new HandlerThread(mName.c_str());
        mOwnThread->start(0);
        looper = mOwnThread->getLooper();
    }
    mTaskHandler = new TaskHandler(looper, this);
    std::lock_guard<std::mutex> flag(mFlagLock);
    mStarted = true;
    return true;
}

bool HandlerTimer::stop()
{
    android::sp<TaskHandler> handler;
    {
        std::lock_guard<std::mutex> lock(mOperationLock);
        if (!isStarted()) {
            return false;
        }
        // On a shared thread the loop runs on, and pending tasks would still fire after the stop.
        mTaskHandler->removeAllMessages();
        if (mOwnThread != nullptr) {
            mOwnThread->requestExit();
            mOwnThread.clear();
        }
        handler = mTaskHandler;
        mTaskHandler.clear();
        std::lock_guard<std::mutex> flag(mFlagLock);
        mStarted = false;
    }
    // The handler's hold on this timer goes last, outside the lock: it may
    // be the timer's last strong reference.
    handler->detach();
    return true;
}

// Counts up from 1001 and wraps to 1000: after 2147483646 the remainder is 0, which is replaced.
// The sum is made in 64 bits so that it cannot overflow.
int HandlerTimer::nextId()
{
    int32_t id = static_cast<int32_t>((static_cast<int64_t>(mLastId) + 1) % INT32_MAX);
    if (id == 0) {
        id = 1000;
    }
    mLastId = id;
    return id;
}

// Needs mOperationLock and a started timer, as mTaskHandler is null otherwise. A timer already
// pending under the same id stays, so both fire; cancel removes both.
int HandlerTimer::post(const android::sp<TimerTask>& task, int id, long delayMs)
{
    LooperMessage message(id);
    message.obj = task;
    mTaskHandler->sendMessageDelayed(message, delayMs);
    return id;
}

int HandlerTimer::schedule(const android::sp<TimerTask>& task, long delayMs)
{
    std::lock_guard<std::mutex> lock(mOperationLock);
    if (!isStarted() || task == nullptr) {
        return -1;
    }
    const int fixed = task->getId();
    return post(task, fixed >= 1 ? fixed : nextId(), delayMs);
}

int HandlerTimer::schedule(const android::sp<TimerTask>& task, int id, long delayMs)
{
    std::lock_guard<std::mutex> lock(mOperationLock);
    if (!isStarted() || task == nullptr) {
        return -1;
    }
    return post(task, id, delayMs);
}

// A task whose message has already left the queue still runs.
void HandlerTimer::cancel(int id)
{
    std::lock_guard<std::mutex> lock(mOperationLock);
    if (isStarted()) {
        mTaskHandler->removeMessages(id);
    }
}

void HandlerTimer::cancelFrom(int id)
{
    std::lock_guard<std::mutex> lock(mOperationLock);
    if (isStarted()) {
        mTaskHandler->removeMessagesFrom(id);
    }
}

void HandlerTimer::cancelAll()
{
    std::lock_guard<std::mutex> lock(mOperationLock);
    if (isStarted()) {
        mTaskHandler->removeAllMessages();
    }
}

void HandlerTimer::setLastIdForTest(int id)
{
    std::lock_guard<std::mutex> lock(mOperationLock);
    mLastId = id;
}

HandlerTimer::TaskHandler::TaskHandler(const android::sp<Looper>& looper,
                                       const android::sp<HandlerTimer>& timer)
    : Handler(looper), mTimer(timer)
{
}

void HandlerTimer::TaskHandler::detach()
{
    // Declared before the guard so that it is destroyed after it: if this was the last reference,
    // the timer is destroyed with mLock free.
    android::sp<HandlerTimer> timer;
    std::lock_guard<std::mutex> lock(mLock);
    timer = mTimer;
    mTimer.clear();
}

void HandlerTimer::TaskHandler::handleMessage(const LooperMessage& message)
{
    android::sp<TimerTask> task = static_cast<TimerTask*>(message.obj.get());
    if (task == nullptr) {
        return;
    }
    // The timer is copied under the lock and used outside it, so onTimeout may call the timer,
    // even stop. The task gets null if detach came first.
    android::sp<HandlerTimer> timer;
    {
        std::lock_guard<std::mutex> lock(mLock);
        timer = mTimer;
    }
    task->onTimeout(message.what, timer);
}

} // namespace naxo
