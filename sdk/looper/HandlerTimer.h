#ifndef NAXO_HANDLERTIMER_H
#define NAXO_HANDLERTIMER_H

#include <mutex>
#include <string>

#include "Handler.h"
#include "HandlerThread.h"
#include "TimerTask.h"

namespace naxo {

// One-shot timers on a handler thread: each pending timer is a delayed
// message whose what is the timer id and whose obj is the task.
class HandlerTimer : public android::RefBase {
public:
    // thread may be null: start then makes a thread of the timer's own.
    explicit HandlerTimer(const android::sp<HandlerThread>& thread);

    bool start();
    bool stop();
    // -1 when not started or task is null; otherwise the id used.
    int schedule(const android::sp<TimerTask>& task, long delayMs);
    int schedule(const android::sp<TimerTask>& task, int id, long delayMs);
    void cancel(int id);
    void cancelFrom(int id);
    void cancelAll();

    // Test-only: the last automatic id, to reach the end of the range.
    void setLastIdForTest(int id);

    class TaskHandler : public Handler {
    public:
        TaskHandler(const android::sp<Looper>& looper, const android::sp<HandlerTimer>& timer);
        void handleMessage(const LooperMessage& message) override;
        void detach();

    private:
        std::mutex mLock;
        android::sp<HandlerTimer> mTimer;
    };

private:
    bool isStarted();
    int nextId();
    int post(const android::sp<TimerTask>& task, int id, long delayMs);

    const std::string mName;
    android::sp<HandlerThread> mOwnThread;
    android::sp<HandlerThread> mThread;
    bool mStarted = false;
    std::mutex mOperationLock;
    std::mutex mFlagLock;
    int32_t mLastId = 1000;
    android::sp<TaskHandler> mTaskHandler;
};

} // namespace naxo

#endif
