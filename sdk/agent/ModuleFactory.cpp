#include <atomic>

#include "SchedulerModules.h"

namespace naxo {

namespace {

// Makes none of the modules yet: without a session an agent cannot begin.
class DefaultModuleFactory : public ModuleFactory {
public:
    android::sp<SessionPort> makeSession(NAXOScheduler*) override { return nullptr; }
    android::sp<ResultPort> makeResultDispatcher(NAXOScheduler*) override { return nullptr; }
    android::sp<SpeechPort> makeSpeechModule(NAXOScheduler*) override { return nullptr; }
    android::sp<SyncPort> makeSyncModule(NAXOScheduler*) override { return nullptr; }
    android::sp<EventUploadPort> makeEventUploader(const android::sp<SessionPort>&) override { return nullptr; }
    android::sp<TextUploadPort> makeTextUploader(const android::sp<SessionPort>&) override { return nullptr; }
    void startStatsLogger() override {}
    void stopStatsLogger() override {}
    bool isAwaitingResult() override { return false; }
    bool getTtsInfo(std::string&, std::string&) override { return false; }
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
