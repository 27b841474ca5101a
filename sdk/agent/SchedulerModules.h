#ifndef NAXO_SCHEDULERMODULES_H
#define NAXO_SCHEDULERMODULES_H

#include <string>

#include <json/json.h>
#include <utils/RefBase.h>

#include "LooperMessage.h"
#include "naxo/Buffer.h"

class DataBlock;

namespace naxo {

class NAXOMessage;
class NAXOScheduler;

// What the scheduler calls on the modules it owns: exactly the operations its
// state machine and command table need. The real modules implement these as
// they land; tests give recording doubles.

class SessionPort : public virtual android::RefBase {
public:
    virtual bool isBegan() = 0;
    virtual int begin(const Json::Value& params) = 0;
    virtual int end() = 0;
    virtual bool isWritingData() = 0;
    virtual void clearSessionData() = 0;
    // A block of a stream on the up channel; 0 once taken, else an error code.
    virtual int writeData(const android::sp<DataBlock>& block) = 0;
    // A synchronisation request; 0 once taken, else an error code.
    virtual int syncData(const android::sp<DataBlock>& block) = 0;
};

class ResultPort : public virtual android::RefBase {
public:
    virtual void reloadParams() = 0;
};

class SpeechPort : public virtual android::RefBase {
public:
    virtual int start() = 0;
    virtual void stop() = 0;
    virtual void release() = 0;
    virtual void setBeam(int beam) = 0;
    virtual void resetWakeup() = 0;
    virtual void resetVad(bool outer) = 0;
    // Posted to the module's own thread.
    virtual void sendMessage(const LooperMessage& message) = 0;
    virtual void writeAudio(const std::string& source, Buffer* data, Json::Value& params, int status, int arg1,
                            int arg2) = 0;
    virtual int startRecord() = 0;
    virtual void stopRecord() = 0;
    virtual void startTts(Json::Value& params, const void* text, int len) = 0;
    virtual void cancelTts(const std::string& scene, const std::string& sid, bool byUser) = 0;
};

class SyncPort : public virtual android::RefBase {
public:
    virtual void sync(NAXOMessage* message) = 0;
    virtual void querySyncStatus(NAXOMessage* message) = 0;
};

class EventUploadPort : public virtual android::RefBase {
public:
    virtual void uploadEvent(const std::string& scene, const std::string& event, const std::string& state,
                             const std::string& lastState, const Json::Value& operation, const void* data, int len,
                             const std::string& dataType, const std::string& source) = 0;
};

class TextUploadPort : public virtual android::RefBase {
public:
    virtual void uploadText(Json::Value& params, const void* data, int len) = 0;
};

// Where the scheduler gets its modules from. The modules reach the scheduler
// back through the pointer they are given (they keep it weakly).
class ModuleFactory {
public:
    virtual ~ModuleFactory() = default;

    virtual android::sp<SessionPort> makeSession(NAXOScheduler* scheduler) = 0;
    virtual android::sp<ResultPort> makeResultDispatcher(NAXOScheduler* scheduler) = 0;
    virtual android::sp<SpeechPort> makeSpeechModule(NAXOScheduler* scheduler) = 0;
    virtual android::sp<SyncPort> makeSyncModule(NAXOScheduler* scheduler) = 0;
    virtual android::sp<EventUploadPort> makeEventUploader(const android::sp<SessionPort>& session) = 0;
    virtual android::sp<TextUploadPort> makeTextUploader(const android::sp<SessionPort>& session) = 0;

    // The session statistics logger.
    virtual void startStatsLogger() = 0;
    virtual void stopStatsLogger() = 0;

    // The stream statistics table.
    virtual bool isAwaitingResult() = 0;
    // False when the synthesis record is marked ended (or there is none).
    virtual bool getTtsInfo(std::string& scene, std::string& sid) = 0;

    // The factory in use; tests install their own before creating an agent
    // (not owned; null restores the default).
    static ModuleFactory* get();
    static void set(ModuleFactory* factory);
    // The library's own factory (the real modules live above this folder, so
    // the library installs it when it loads; not owned). Without one every
    // product is null.
    static void setDefault(ModuleFactory* factory);
};

} // namespace naxo

#endif
