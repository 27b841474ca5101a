#include <atomic>

#include "NAXOScheduler.h"
#include "NAXOSession.h"
#include "ResultScheduler.h"
#include "SchedulerModules.h"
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
        android::sp<NAXOScheduler> s = scheduler.promote();
        return s != nullptr ? dynamic_cast<SessionListener*>(s->getResultScheduler().get()) : nullptr;
    }

    android::sp<NAXOSession> session;
    android::wp<NAXOScheduler> scheduler;
};

// The real session, result dispatcher and stream statistics; the other
// modules are not part of this build yet.
class DefaultModuleFactory : public ModuleFactory {
public:
    android::sp<SessionPort> makeSession(NAXOScheduler* scheduler) override
    {
        return new CloudSessionPort(scheduler);
    }
    android::sp<ResultPort> makeResultDispatcher(NAXOScheduler* scheduler) override
    {
        return new ResultScheduler(scheduler);
    }
    android::sp<SpeechPort> makeSpeechModule(NAXOScheduler*) override { return nullptr; }
    // The sync module and the uploaders are the real ones.
    android::sp<SyncPort> makeSyncModule(NAXOScheduler* scheduler) override { return new SyncDataModule(scheduler); }
    android::sp<EventUploadPort> makeEventUploader(const android::sp<SessionPort>& session) override
    {
        return new EventUploader(session);
    }
    android::sp<TextUploadPort> makeTextUploader(const android::sp<SessionPort>& session) override
    {
        return new TextUploader(session);
    }
    void startStatsLogger() override { SessInfoLogger::getInstance()->start(); }
    void stopStatsLogger() override { SessInfoLogger::getInstance()->stop(); }
    bool isAwaitingResult() override { return StreamStats::getInstance()->isAwaitingResult(); }
    bool getTtsInfo(std::string& scene, std::string& sid) override
    {
        bool ended = false;
        StreamStats::getInstance()->getTtsInfo(sid, scene, ended);
        return !ended && !sid.empty();
    }
};

DefaultModuleFactory sDefault;
std::atomic<ModuleFactory*> sFactory{nullptr};

} // namespace

ModuleFactory* ModuleFactory::get()
{
    ModuleFactory* f = sFactory.load();
    return f != nullptr ? f : &sDefault;
}

void ModuleFactory::set(ModuleFactory* factory)
{
    sFactory.store(factory);
}

} // namespace naxo
