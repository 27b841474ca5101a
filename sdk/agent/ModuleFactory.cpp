/*
 * Chooses the factory from which the scheduler builds its modules: one installed with set() wins,
 * then the one from setDefault(), then a built-in one that makes nothing. get() therefore never
 * returns null, though the modules it makes may be null. The two slots are atomic raw pointers
 * that own nothing, so an installed factory must outlive its use.
 */
#include <atomic>

#include "SchedulerModules.h"

namespace naxo {

namespace {

// What the scheduler gets before the library installed its own factory:
// nothing, so that an agent of a bare archive build begins no session.
class NullModuleFactory : public ModuleFactory {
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

NullModuleFactory sNull;
std::atomic<ModuleFactory*> sDefault{nullptr};
std::atomic<ModuleFactory*> sFactory{nullptr};

} // namespace

ModuleFactory* ModuleFactory::get()
{
    ModuleFactory* f = sFactory.load();
    if (f == nullptr) {
        f = sDefault.load();
    }
    return f != nullptr ? f : &sNull;
}

void ModuleFactory::set(ModuleFactory* factory)
{
    // Null removes the override, so get() falls back to the default factory again.
    sFactory.store(factory);
}

void ModuleFactory::setDefault(ModuleFactory* factory)
{
    sDefault.store(factory);
}

} // namespace naxo
