#ifndef NAXO_HANDLERTHREAD_H
#define NAXO_HANDLERTHREAD_H

#include <condition_variable>
#include <mutex>
#include <string>

#include <utils/Thread.h>

#include "Looper.h"

namespace naxo {

// A named thread that prepares a loop and polls it until its exit is asked
// for. Nobody joins it.
class HandlerThread : public android::Thread {
public:
    explicit HandlerThread(const char* name);

    // The priority is handed to the thread layer, which leaves Linux
    // scheduling as it is.
    android::status_t start(int priority);
    // Waits until the new thread has prepared its loop; null at once when the
    // thread could not be made or its loop not prepared.
    android::sp<Looper> getLooper();
    void requestExit() override;

    const std::string& getName() const { return mName; }

protected:
    ~HandlerThread() override = default;

private:
    android::status_t readyToRun() override;
    bool threadLoop() override;

    const std::string mName;
    std::mutex mLock;
    std::condition_variable mCondition;
    android::sp<Looper> mLooper;
    bool mFailed = false;
    bool mExitRequested = false;
};

} // namespace naxo

#endif
