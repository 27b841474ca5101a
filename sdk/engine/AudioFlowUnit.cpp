/*
 * Gives audio units default lifecycle steps that do nothing or report 0, plus shared routes to the
 * scheduler and to worker threads. Both senders look the scheduler up through the owner at each
 * call instead of keeping it.
 */
#include "AudioFlowUnit.h"

#include "BusinessModule.h"
#include "NAXOScheduler.h"

namespace naxo {

AudioFlowUnit::AudioFlowUnit(const std::string& name, BusinessModule* owner) : mName(name), mOwner(owner) {}

AudioFlowUnit::~AudioFlowUnit() = default;

int AudioFlowUnit::start()
{
    return 0;
}

void AudioFlowUnit::stop() {}

void AudioFlowUnit::reset() {}

void AudioFlowUnit::reserved() {}

int AudioFlowUnit::updateParams()
{
    return 0;
}

void AudioFlowUnit::sendError(int code, const std::string& des)
{
    android::sp<NAXOScheduler> scheduler = mOwner != nullptr ? mOwner->getScheduler() : nullptr;
    if (scheduler != nullptr) {
        scheduler->sendError(code, des, nullptr);
    }
}

void AudioFlowUnit::sendMessage(const LooperMessage& msg)
{
    android::sp<NAXOScheduler> scheduler = mOwner != nullptr ? mOwner->getScheduler() : nullptr;
    if (scheduler != nullptr) {
        scheduler->sendMessage(msg, false);
    }
}

// Hands the new thread back through the reference argument, replacing what it held, so that the
// unit can ask it to exit later.
android::sp<Looper> AudioFlowUnit::startThread(const char* name, int priority, android::sp<HandlerThread>& thread)
{
    thread = new HandlerThread(name);
    thread->start(priority);
    return thread->getLooper();
}

} // namespace naxo
