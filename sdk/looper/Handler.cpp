/*
 * Passes posts and removals on to the bound loop with this handler as the target; without a loop
 * they do nothing.
 */
#include "Handler.h"

#include "TimeBase.h"

namespace naxo {

Handler::Handler(const android::sp<Looper>& looper)
    : mLooper(looper)
{
}

void Handler::sendMessage(const LooperMessage& message, bool atFront)
{
    if (mLooper == nullptr) {
        return;
    }
    if (atFront) {
        mLooper->sendMessageAtTime(0, this, message);
    } else {
        mLooper->sendMessage(this, message);
    }
}

void Handler::sendMessageDelayed(const LooperMessage& message, long delayMs)
{
    if (mLooper == nullptr) {
        return;
    }
    const int64_t ms = TimeBase::scaleDelayMs(delayMs);
    // Turns milliseconds into nanoseconds, 5 into 5000000. Where the product would overflow, the
    // delay becomes INT64_MAX, which the loop treats as a due time that never comes.
    const int64_t ns = ms > INT64_MAX / 1000000 ? INT64_MAX : ms * 1000000;
    mLooper->sendMessageDelayed(ns, this, message);
}

void Handler::removeMessages(int what)
{
    if (mLooper != nullptr) {
        mLooper->removeMessages(this, what);
    }
}

void Handler::removeMessagesFrom(int what)
{
    if (mLooper != nullptr) {
        mLooper->removeMessagesFrom(this, what);
    }
}

void Handler::removeAllMessages()
{
    if (mLooper != nullptr) {
        mLooper->removeMessages(this);
    }
}

} // namespace naxo
