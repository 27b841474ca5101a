#ifndef NAXO_SPEECH_NAXOSPEECHMODULE_H
#define NAXO_SPEECH_NAXOSPEECHMODULE_H

#include <atomic>
#include <mutex>
#include <string>

#include "BusinessModule.h"
#include "Handler.h"
#include "HandlerThread.h"
#include "SchedulerModules.h"
#include "WkxUnit.h"

namespace naxo {

class AsrUnit;
class IatUnit;
class VadUnit;

// The business module that owns the audio chain: it decides from the
// parameter store which units exist and how they are wired, feeds them the
// application's audio, and runs the scheduler's numbered work on its own
// "NAXOSpeechMdl" thread.
class NAXOSpeechModule : public BusinessModule, public SpeechPort, public WakeupInfoStore {
public:
    explicit NAXOSpeechModule(NAXOScheduler* scheduler);

    void reloadParams() override;
    int start() override;
    void stop() override;
    void release() override;
    void setBeam(int beam) override;
    void resetWakeup() override;
    void resetVad(bool reWakeup) override;
    void sendMessage(const LooperMessage& message) override;
    void writeAudio(const std::string& source, Buffer* data, Json::Value& params, int status, int arg1,
                    int arg2) override;
    int startRecord() override { return 0; }
    void stopRecord() override {}
    void startTts(Json::Value& params, const void* text, int len) override;
    void cancelTts(const std::string& scene, const std::string& sid, bool byUser) override;
    // On the wake-up unit's thread.
    void setWakeupInfo(const std::string& info) override;

    // On "NAXOSpeechMdl".
    void onMessage(const LooperMessage& message);

    std::string getWakeupMode();
    std::string getIntentEngineType();
    std::string getWakeupInfo();
    bool isStarted() const { return startedFlag.load(); }
    android::sp<VadUnit> getVadUnit();
    android::sp<IatUnit> getIatUnit();
    android::sp<AsrUnit> getAsrUnit();
    android::sp<WkxUnit> getWkxUnit();
    // The module thread's loop (null once released): what is posted there
    // runs after the module's queued work.
    android::sp<Looper> getLooper();

    class SpeechHandler : public Handler {
    public:
        SpeechHandler(const android::sp<Looper>& looper, const android::sp<NAXOSpeechModule>& module);
        void handleMessage(const LooperMessage& message) override;
        void dropModule();

    private:
        std::mutex mLock;
        android::sp<NAXOSpeechModule> mModule;
    };

protected:
    ~NAXOSpeechModule() override;

private:
    void startVad();
    void applyParams();
    void buildGrammar(const std::string& grammar);
    void updateLexicon(const std::string& content);
    void stopWakeup();
    void stopUnits(const android::sp<VadUnit>& vad, const android::sp<IatUnit>& iat);
    // Under wakeupLock: a wake-up unit made, wired to the VAD unit and started.
    int startWkxLocked(const android::sp<VadUnit>& vad);
    android::sp<AsrUnit> makeAsrUnit();
    // Returns once the module thread has run everything queued before.
    void waitUntilIdle(const android::sp<SpeechHandler>& target);

    std::mutex mTextLock; // the two mode texts and the wake-up text
    std::string wakeupMode;
    std::string intentEngineType;
    std::string wakeupInfo;
    std::atomic<bool> startedFlag{false};
    android::sp<HandlerThread> thread;
    android::sp<SpeechHandler> handler;
    std::mutex wakeupLock;
    android::sp<WkxUnit> wkxUnit;
    std::mutex unitLock;
    android::sp<VadUnit> vadUnit;
    android::sp<IatUnit> iatUnit;
    std::mutex asrLock;
    android::sp<AsrUnit> asrUnit;
};

} // namespace naxo

#endif
