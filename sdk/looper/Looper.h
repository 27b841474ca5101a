#ifndef NAXO_LOOPER_H
#define NAXO_LOOPER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <deque>
#include <vector>

#include "LooperMessage.h"
#include "MessageHandler.h"

namespace naxo {

// The SDK's message loop (android-libutils has a loop class of its own name,
// so this one lives in naxo). One loop per thread; reached through
// HandlerThread and Handler.
class Looper : public android::RefBase {
public:
    enum {
        POLL_WAKE = -1,
        POLL_CALLBACK = -2,
        POLL_TIMEOUT = -3,
        POLL_ERROR = -4,
    };

    struct MessageEnvelope {
        int64_t uptime = 0;
        android::sp<MessageHandler> handler;
        LooperMessage message;
    };

    // The calling thread's loop, made on the first call; null when its pipe
    // or epoll instance cannot be made.
    static android::sp<Looper> prepare();
    static android::sp<Looper> getForThread();

    void sendMessage(const android::sp<MessageHandler>& handler, const LooperMessage& message);
    void sendMessageDelayed(int64_t delayNs, const android::sp<MessageHandler>& handler,
                            const LooperMessage& message);
    void sendMessageAtTime(int64_t uptime, const android::sp<MessageHandler>& handler,
                           const LooperMessage& message);

    void removeMessages(const android::sp<MessageHandler>& handler);
    void removeMessages(const android::sp<MessageHandler>& handler, int what);
    void removeMessagesFrom(const android::sp<MessageHandler>& handler, int what);

    // Only the loop's own thread polls.
    int pollOnce(int timeoutMillis);
    void wake();

    // Bytes written to the wake pipe so far (tests count wakes with it).
    uint64_t wakeWrites() const { return mWakeWrites.load(std::memory_order_relaxed); }
    bool isValid() const { return mWakeReadFd >= 0 && mEpollFd >= 0; }

    Looper();

protected:
    ~Looper() override;

private:
    template <typename Match>
    void removeIf(Match match);
    void drainWakePipe();

    int mWakeReadFd = -1;
    int mWakeWriteFd = -1;
    int mEpollFd = -1;

    std::mutex mLock;
    std::deque<MessageEnvelope> mQueue;
    int64_t mNextMessageUptime;
    bool mSendingMessage = false;
    std::atomic<uint64_t> mWakeWrites{0};
};

} // namespace naxo

#endif
