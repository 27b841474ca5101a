/*
 * Runs a NAXOScheduler on a thread of its own and passes messages to it. start() creates the
 * listener, the thread and the scheduler, sendMessage() queues commands for it, and stop() takes
 * the scheduler down before the thread whose looper it uses.
 */
#include "AgentImpl.h"

#include <condition_variable>
#include <functional>
#include <mutex>

#include "NAXOMessage.h"
#include "NAXOMessageHolder.h"
#include "ParamsManager.h"
#include "SchedulerModules.h"

namespace naxo {

namespace {

// Runs one task on a looper's thread and lets the poster wait for it.
class TaskHandler : public Handler {
public:
    TaskHandler(const android::sp<Looper>& looper, std::function<void()> task)
        : Handler(looper), mTask(std::move(task))
    {
    }

    void handleMessage(const LooperMessage&) override
    {
        mTask();
        std::lock_guard<std::mutex> lock(mLock);
        // Set under the lock, so the waiter cannot miss the change between its check and its
        // sleep.
        mDone = true;
        mCondition.notify_all();
    }

    void runAndWait()
    {
        sendMessage(LooperMessage(1), true);
        std::unique_lock<std::mutex> lock(mLock);
        // The condition covers a task that finished before the wait began, as well as spurious
        // wake-ups.
        mCondition.wait(lock, [this] { return mDone; });
    }

private:
    std::function<void()> mTask;
    std::mutex mLock;
    std::condition_variable mCondition;
    bool mDone = false;
};

} // namespace

int AgentImpl::start(const std::string& params, const NAXOListener* listener)
{
    mListener = new InnerListener(listener);
    mThread = new HandlerThread("NAXOScheduler");
    mThread->start(-20);
    android::sp<Looper> looper = mThread->getLooper();
    mScheduler = new NAXOScheduler(looper, params, mListener);
    ParamsManager::parse(params);
    ModuleFactory::get()->startStatsLogger();
    return mScheduler->start(true);
}

void AgentImpl::destroyScheduler()
{
    // This reference keeps the scheduler alive until destroy() has returned.
    android::sp<NAXOScheduler> scheduler = mScheduler;
    // Waiting on the scheduler's own thread would block the thread that has to run the task, and
    // without a looper nothing would run it, so destroy() is called directly.
    if (scheduler->isOwnThread() || scheduler->getLooper() == nullptr) {
        scheduler->destroy();
        return;
    }
    android::sp<TaskHandler> task = new TaskHandler(scheduler->getLooper(), [scheduler] { scheduler->destroy(); });
    task->runAndWait();
}

// The scheduler goes first because its destruction may need the looper to be running. The pointers
// are cleared, so a second call skips both blocks.
void AgentImpl::stop()
{
    if (mScheduler != nullptr) {
        destroyScheduler();
        mScheduler.clear();
    }
    if (mThread != nullptr) {
        mThread->requestExit();
        mThread.clear();
    }
    ModuleFactory::get()->stopStatsLogger();
}

void AgentImpl::sendMessage(const INAXOMessage& message)
{
    // The buffer's reference passes to the copy.
    auto* copy = new NAXOMessage(message.getMsgType(), message.getArg1(), message.getArg2(), message.getParams(),
                                 message.getData());
    android::sp<NAXOMessageHolder> holder = new NAXOMessageHolder(copy);
    // Before start() and after stop() there is no scheduler, and the message is dropped together
    // with its holder.
    if (mScheduler != nullptr) {
        mScheduler->sendMessage(LooperMessage(MSG_COMMAND, 0, 0, std::string(), holder), false);
    }
}

} // namespace naxo
