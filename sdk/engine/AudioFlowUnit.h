#ifndef NAXO_ENGINE_AUDIOFLOWUNIT_H
#define NAXO_ENGINE_AUDIOFLOWUNIT_H

#include <atomic>
#include <string>

#include <utils/RefBase.h>

#include "HandlerThread.h"
#include "LooperMessage.h"

namespace naxo {

class BusinessModule;

// One unit of the speech module's audio chain. The unit keeps its owning
// module alive and reaches the scheduler (and through it the session) only
// through that module; without a scheduler its reports go nowhere.
class AudioFlowUnit : public virtual android::RefBase {
public:
    AudioFlowUnit(const std::string& name, BusinessModule* owner);

    virtual int start();
    virtual void stop();
    virtual void reset();
    virtual void reserved();
    // Once, before the owner drops the unit: stops it and ends its thread.
    virtual void release() = 0;
    virtual void init() = 0;
    // Non-zero when parameters that need a restart changed.
    virtual int updateParams();

    // An error event to the application; from any thread.
    void sendError(int code, const std::string& des);
    // A message behind the scheduler's earlier ones; from any thread.
    void sendMessage(const LooperMessage& msg);

    const std::string& getName() const { return mName; }
    bool isStarted() const { return mStarted.load(); }
    const android::sp<BusinessModule>& getOwner() const { return mOwner; }

protected:
    ~AudioFlowUnit() override;

    // A started handler thread and its looper (null when the thread could not
    // be made): the worker-thread pattern the units share.
    static android::sp<Looper> startThread(const char* name, int priority, android::sp<HandlerThread>& thread);

    std::string mName;
    android::sp<BusinessModule> mOwner;
    std::atomic<bool> mStarted{false};
};

} // namespace naxo

#endif
