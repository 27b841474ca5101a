/*
 * Supplies the concrete objects behind the scheduler's port interfaces and answers its statistics
 * queries from process-wide singletons. Session calls pass through an adapter to the cloud
 * session, and begin also looks up the scheduler's current result dispatcher so that results have
 * somewhere to go. install() has to run before the scheduler can find this factory as its default.
 */
#include "DefaultModuleFactory.h"

#include "NAXOScheduler.h"
#include "NAXOSession.h"
#include "NAXOSpeechModule.h"
#include "ResultScheduler.h"
#include "SessInfoLogger.h"
#include "StreamStats.h"
#include "SyncDataModule.h"
#include "Uploaders.h"

namespace naxo {

namespace {

// The scheduler's session port over the real cloud session; each begin hands
// the session the scheduler's result dispatcher as its listener.
class CloudSessionPort : public SessionPort {
public:
    explicit CloudSessionPort(NAXOScheduler* owner) : session(new NAXOSession()), scheduler(owner) {}

    bool isBegan() override { return session->isBegan(); }
    int begin(const Json::Value& params) override { return session->begin(params, listener()); }
    int end() override { return session->end(); }
    int writeData(const android::sp<DataBlock>& block) override { return session->writeData(block); }
    int syncData(const android::sp<DataBlock>& block) override { return session->syncData(block); }
    bool isWritingData() override { return session->isWritingData(); }
    void clearSessionData() override { session->clearSessionData(); }

private:
    android::sp<SessionListener> listener()
    {
        // The scheduler is held weakly, so this port does not prolong its life, and promoting it
        // keeps it alive during the lookup. Once it is gone, or if its dispatcher is not a
        // SessionListener, the session begins with a null listener.
        android::sp<NAXOScheduler> s = scheduler.promote();
        return s != nullptr ? dynamic_cast<SessionListener*>(s->getResultScheduler().get()) : nullptr;
    }

    android::sp<NAXOSession> session;
    android::wp<NAXOScheduler> scheduler;
};

} // namespace

android::sp<SessionPort> DefaultModuleFactory::makeSession(NAXOScheduler* scheduler)
{
    return new CloudSessionPort(scheduler);
}

android::sp<ResultPort> DefaultModuleFactory::makeResultDispatcher(NAXOScheduler* scheduler)
{
    return new ResultScheduler(scheduler);
}

android::sp<SpeechPort> DefaultModuleFactory::makeSpeechModule(NAXOScheduler* scheduler)
{
    return new NAXOSpeechModule(scheduler);
}

android::sp<SyncPort> DefaultModuleFactory::makeSyncModule(NAXOScheduler* scheduler)
{
    return new SyncDataModule(scheduler);
}

android::sp<EventUploadPort> DefaultModuleFactory::makeEventUploader(const android::sp<SessionPort>& session)
{
    return new EventUploader(session);
}

android::sp<TextUploadPort> DefaultModuleFactory::makeTextUploader(const android::sp<SessionPort>& session)
{
    return new TextUploader(session);
}

void DefaultModuleFactory::startStatsLogger()
{
    SessInfoLogger::getInstance()->start();
}

void DefaultModuleFactory::stopStatsLogger()
{
    SessInfoLogger::getInstance()->stop();
}

bool DefaultModuleFactory::isAwaitingResult()
{
    return StreamStats::getInstance()->isAwaitingResult();
}

bool DefaultModuleFactory::getTtsInfo(std::string& scene, std::string& sid)
{
    bool ended = false;
    // StreamStats takes sid before scene, the reverse of this method's own order. Both are
    // strings, so the compiler would not notice a swap. An ended stream or an empty sid gives
    // false.
    StreamStats::getInstance()->getTtsInfo(sid, scene, ended);
    return !ended && !sid.empty();
}

DefaultModuleFactory* DefaultModuleFactory::install()
{
    // Built on the first call and kept until the process ends, so the pointer given to
    // ModuleFactory stays valid. Calling again installs the same object.
    static DefaultModuleFactory instance;
    ModuleFactory::setDefault(&instance);
    return &instance;
}

} // namespace naxo
