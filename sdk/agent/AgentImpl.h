#ifndef NAXO_AGENTIMPL_H
#define NAXO_AGENTIMPL_H

#include <string>

#include "HandlerThread.h"
#include "InnerListener.h"
#include "NAXOScheduler.h"
#include "naxo/INAXOMessage.h"

namespace naxo {

// The agent's internals: the scheduler thread, the scheduler and the filter
// in front of the application's listener.
class AgentImpl {
public:
    AgentImpl() = default;
    AgentImpl(const AgentImpl&) = delete;
    AgentImpl& operator=(const AgentImpl&) = delete;

    int start(const std::string& params, const NAXOListener* listener);
    void stop();
    void sendMessage(const INAXOMessage& message);

private:
    // The teardown runs on the scheduler thread, never beside a command;
    // from inside a listener call it is already there.
    void destroyScheduler();

    android::sp<NAXOScheduler> mScheduler;
    android::sp<HandlerThread> mThread;
    android::sp<InnerListener> mListener;
};

} // namespace naxo

#endif
