#include <atomic>

#include "NAXOSession.h"
#include "SchedulerModules.h"
#include "StreamStats.h"
#include "SyncDataModule.h"
#include "Uploaders.h"

namespace naxo {

namespace {

// The scheduler's session port over the real cloud session. Results have no
// dispatcher in this build yet, so the session begins without a listener.
class CloudSessionPort : public SessionPort {
public:
    CloudSessionPort() : session(new NAXOSession()) {}

    bool isBegan() override { return session->isBegan(); }
    int begin(const Json::Value& params) override { return session->begin(params, nullptr); }
    int end() override { return session->end(); }
    int writeData(const android::sp<DataBlock>& block) override { return session->writeData(block); }
    int syncData(const android::sp<DataBlock>& block) override { return session->syncData(block); }
    bool isWritingData() override { return session->isWritingData(); }
    void clearSessionData() override { session->clearSessionData(); }

private:
    android::sp<NAXOSession> session;
};

// The real session and stream statistics; the other modules are not part of
// this build yet.
class DefaultModuleFactory : public ModuleFactory {
public:
    android::sp<SessionPort> makeSession(NAXOScheduler*) override { return new CloudSessionPort(); }
    android::sp<ResultPort> makeResultDispatcher(NAXOScheduler*) override { return nullptr; }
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
    void startStatsLogger() override {}
    void stopStatsLogger() override {}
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
