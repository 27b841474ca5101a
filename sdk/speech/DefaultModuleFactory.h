#ifndef NAXO_SPEECH_DEFAULTMODULEFACTORY_H
#define NAXO_SPEECH_DEFAULTMODULEFACTORY_H

#include "SchedulerModules.h"

namespace naxo {

// The library's own modules: the cloud session, the result dispatcher, the
// speech module, the sync module and the uploaders, with the session
// statistics logger and the stream statistics behind the queries.
class DefaultModuleFactory : public ModuleFactory {
public:
    android::sp<SessionPort> makeSession(NAXOScheduler* scheduler) override;
    android::sp<ResultPort> makeResultDispatcher(NAXOScheduler* scheduler) override;
    android::sp<SpeechPort> makeSpeechModule(NAXOScheduler* scheduler) override;
    android::sp<SyncPort> makeSyncModule(NAXOScheduler* scheduler) override;
    android::sp<EventUploadPort> makeEventUploader(const android::sp<SessionPort>& session) override;
    android::sp<TextUploadPort> makeTextUploader(const android::sp<SessionPort>& session) override;
    void startStatsLogger() override;
    void stopStatsLogger() override;
    bool isAwaitingResult() override;
    bool getTtsInfo(std::string& scene, std::string& sid) override;

    // The process's one instance, installed as the scheduler's default
    // (the library does it when it loads; programs linking the folders do
    // it themselves).
    static DefaultModuleFactory* install();
};

} // namespace naxo

#endif
