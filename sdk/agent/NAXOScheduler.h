/*
 * Declares the handler that the agent's other parts talk to by message, so that state changes and
 * listener calls can be made in one place. Callers on other threads use the send methods, and
 * handleMessage receives what they queue. ResultScheduler works this way, passing its events as
 * reference-counted objects and its failures through sendError. The session, speech, upload and
 * sync modules are owned here through strong pointers to their interfaces.
 */
#ifndef NAXO_NAXOSCHEDULER_H
#define NAXO_NAXOSCHEDULER_H

#include <cstdint>
#include <mutex>
#include <string>

#include "Handler.h"
#include "InnerListener.h"
#include "NAXOMessage.h"
#include "SchedulerModules.h"
#include "naxo/IDataBundle.h"

namespace naxo {

class NAXOEvent;

// Each value travels as the message's what field, so a new one must differ from all of these.
// ResultScheduler puts MSG_RESULT_ACTIVITY and MSG_RESET_INTERACT_TIMER at the front of the queue
// and MSG_RESULT, MSG_EVENT and MSG_CMD_RETURN at the back.
enum SchedulerMsg {
    MSG_WAKEUP = 1,
    MSG_COMMAND = 2,
    MSG_INTERACT_TIMEOUT = 3,
    MSG_RESET_INTERACT_TIMER = 4,
    MSG_RESULT = 5,
    MSG_VAD = 6,
    MSG_ERROR = 7,
    MSG_CMD_RETURN = 8,
    MSG_EVENT = 10,
    MSG_RESULT_ACTIVITY = 11,
};

// The single-threaded heart of the agent: its state machine, the interaction
// timer and the command table, on the "NAXOScheduler" thread.
class NAXOScheduler : public Handler {
public:
    NAXOScheduler(const android::sp<Looper>& looper, const std::string& paramsText,
                  const android::sp<InnerListener>& listener);

    void handleMessage(const LooperMessage& message) override;

    // Posting, from any thread; nothing is queued once teardown has begun.
    void sendMessage(const LooperMessage& message, bool atFront);
    void sendMessageDelayed(int what, long delayMs);
    void sendObjectMessage(int what, int arg1, int arg2, const android::sp<android::RefBase>& obj, long delayMs);
    // ResultScheduler::reportError passes a bundle it made with new and keeps no pointer to it, so
    // ownership goes with the call.
    void sendError(int code, const std::string& description, IDataBundle* bundle = nullptr);

    void notifyListener(const INAXOEvent& event);
    void notifyState(bool direct);
    void notifyWakeup(const std::string& info, bool outer);

    int start(bool parse);
    void stop();
    void reset();
    void destroy();
    void wakeup(const LooperMessage& message, bool outer);
    void resetWakeup(bool forced, bool clearSession);
    void loadParams();
    void loadDebugParams();
    void armInteractTimer();
    void handleCommand(NAXOMessage* message);

    // These getters return a reference to the member pointer itself, so a caller that needs the
    // module for longer should copy it into its own sp.
    const android::sp<SessionPort>& getSession() const { return mSession; }
    const android::sp<ResultPort>& getResultScheduler() const { return mResultScheduler; }
    const android::sp<TextUploadPort>& getTextUploader() const { return mTextUploader; }
    const android::sp<EventUploadPort>& getEventUploader() const { return mEventUploader; }

    int getState() const { return mState; }
    int getInteractTimeout() const { return interactTimeout; }
    int getResultTimeout() const { return resultTimeout; }
    const std::string& getInteractMode() const { return mInteractMode; }

    // True on the thread while it runs this scheduler's code.
    bool isOwnThread() const;

    // Test seam: the boot clock the one-shot end-of-speech rule reads.
    static void setBootClockForTest(int64_t (*clock)());

protected:
    // Protected because the object is reference counted: it is released through sp, not by delete
    // or by leaving a stack scope.
    ~NAXOScheduler() override;

private:
    void handleInteractTimeout(int arg1);
    void handleResult(const LooperMessage& message);
    void handleVad(int kind, int value);
    void handleError(const LooperMessage& message);
    void sleepAndNotify(int sleepArg, bool clearSession);
    void postSpeechMessage(int what, const std::string& text = std::string());
    void removeQueued();
    int beginSession();
    void endSession();
    void writeData(NAXOMessage* message);
    void stopWriteData(NAXOMessage* message);
    void resetWakeupCommand();
    void setParams(NAXOMessage* message);
    void cleanDialogHistory();
    void startRecord(NAXOMessage* message);
    void queryParams(NAXOMessage* message);
    void handleTts(NAXOMessage* message);
    void postLocked(const LooperMessage& message, bool atFront, long delayMs);

    std::string mParamsText;
    int mState = 1;
    // Value held until another is assigned; getInteractTimeout returns -1 up to then.
    int interactTimeout = -1;
    int resultTimeout = 5000;
    std::string mIntentEngineType = "cloud";
    std::string mInteractMode = "continuous";
    std::string mWakeupMode;
    std::string mCleanDialogHistory = "auto";
    int64_t wakeupTime = 0;
    android::sp<InnerListener> mListener;
    android::sp<SessionPort> mSession;
    android::sp<SpeechPort> mSpeechModule;
    // ResultScheduler points back with a weak pointer, so this strong one does not form a cycle
    // that would keep both alive.
    android::sp<ResultPort> mResultScheduler;
    android::sp<EventUploadPort> mEventUploader;
    android::sp<TextUploadPort> mTextUploader;
    android::sp<SyncPort> mSyncModule;
    std::mutex mPostLock;
    bool mStopped = false;
};

} // namespace naxo

#endif
