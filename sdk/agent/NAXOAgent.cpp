#include "NAXOAgent.h"

#include <mutex>

#include "AgentImpl.h"
#include "Logger.h"
#include "ParamsMask.h"
#include "PushConnection.h"
#include "TimeBase.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

namespace naxo {

namespace {

const char* const kTag = "NAXOAgent";
// A push registration ends within its connect, send and receive time-outs
// (3 s each).
const int64_t kPushThreadWaitMs = 10000;

// The agent lock guards the current agent and every send. Creation and
// destruction also hold the life lock across the teardown, so the agent lock
// is free while destroy waits for the scheduler thread (whose listener calls
// may send commands).
std::mutex sAgentLock;
std::mutex sLifeLock;
NAXOAgent* sAgent = nullptr;

} // namespace

INAXOAgent* INAXOAgent::createAgent(const char* params, const NAXOListener* listener)
{
    std::lock_guard<std::mutex> life(sLifeLock);
    {
        std::lock_guard<std::mutex> lock(sAgentLock);
        if (sAgent != nullptr) {
            return sAgent;
        }
    }
    NAXOSetting::initLogger("");
    auto* agent = new NAXOAgent(params != nullptr ? params : "", listener);
    std::lock_guard<std::mutex> lock(sAgentLock);
    sAgent = agent;
    return agent;
}

NAXOAgent::NAXOAgent(const std::string& params, const NAXOListener* listener)
    : mListener(listener), mImpl(new AgentImpl())
{
    printLog(0, LOG_DEBUG, kTag, __LINE__, "NAXO params=%s", ParamsMask::forLog(params).c_str());
    mImpl->start(params, listener);
}

NAXOAgent::~NAXOAgent()
{
    delete mImpl;
}

void NAXOAgent::sendMessage(const INAXOMessage& message)
{
    std::lock_guard<std::mutex> lock(sAgentLock);
    if (mImpl != nullptr) {
        mImpl->sendMessage(message);
        return;
    }
    printLog(0, LOG_ERROR, kTag, __LINE__, "NAXOAgent has been destroyed, send message fail.");
    // The buffer's reference passed to us with the send.
    if (Buffer* data = message.getData()) {
        data->release(0);
    }
}

void NAXOAgent::destroy()
{
    std::lock_guard<std::mutex> life(sLifeLock);
    AgentImpl* impl = nullptr;
    {
        std::lock_guard<std::mutex> lock(sAgentLock);
        impl = mImpl;
        mImpl = nullptr;
    }
    if (impl != nullptr) {
        impl->stop();
        delete impl;
        // The session's push registration may still be under way: it must not
        // outlive the agent, which the program may follow with its exit.
        if (!PushConnection::waitForConnectThreads(TimeBase::scaleDelayMs(kPushThreadWaitMs))) {
            printLog(0, LOG_WARN, kTag, __LINE__, "push connect thread still running.");
        }
    }
    std::lock_guard<std::mutex> lock(sAgentLock);
    if (sAgent != nullptr) {
        delete sAgent;
        sAgent = nullptr;
        printLog(0, LOG_INFO, kTag, __LINE__, "NAXOAgent destroyed.");
    }
}

} // namespace naxo
