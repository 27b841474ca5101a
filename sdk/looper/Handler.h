#ifndef NAXO_HANDLER_H
#define NAXO_HANDLER_H

#include "Looper.h"

namespace naxo {

// A receiver bound to one loop: any thread posts through it, the loop's thread
// handles. Every post names the handler itself, so queued messages keep it
// alive; owners remove its messages before they drop it.
class Handler : public MessageHandler {
public:
    explicit Handler(const android::sp<Looper>& looper);

    // atFront: due time 0, ahead of every message with a real due time.
    void sendMessage(const LooperMessage& message, bool atFront = false);
    // delayMs passes through the time base's delay scale.
    void sendMessageDelayed(const LooperMessage& message, long delayMs);
    void removeMessages(int what);
    void removeMessagesFrom(int what);
    void removeAllMessages();

    const android::sp<Looper>& getLooper() const { return mLooper; }

    void handleMessage(const LooperMessage& message) override = 0;

protected:
    ~Handler() override = default;

private:
    android::sp<Looper> mLooper;
};

} // namespace naxo

#endif
