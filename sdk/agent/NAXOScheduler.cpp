/*
 * Runs the agent's state machine of idle, ready and working from messages handled one at a time.
 * Commands, module reports and timeouts enter the queue through postLocked, handleMessage routes
 * them, and events leave through notifyListener. start() loads the parameters, begins the session
 * and starts the speech module; wakeup() moves to working, a sleep or wake-up reset goes back to
 * ready, and stop() returns to idle. mPostLock guards only the stop flag and the posting; state,
 * modes and timeouts have no lock, so other threads should post a message instead of calling a
 * handler.
 */
#include "NAXOScheduler.h"

#include <atomic>

#include "DataBundleHolder.h"
#include "DataLogger.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NAXOEvent.h"
#include "NAXOEventHolder.h"
#include "NAXOMessageHolder.h"
#include "NetworkUtil.h"
#include "ParamsManager.h"
#include "ParamsMask.h"
#include "TimeBase.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

namespace naxo {

namespace {

const char* const kTag = "NAXOScheduler";
// The scheduler whose handleMessage this thread is inside, or null outside of one.
thread_local const NAXOScheduler* tRunning = nullptr;
// Shared by every scheduler in the process; atomic, so it can be swapped while a scheduler thread
// reads it.
std::atomic<int64_t (*)()> sBootClock{&TimeBase::bootMs};

const char* stateName(int state)
{
    return state == STATE_READY ? "ready" : state == STATE_WORKING ? "working" : "idle";
}

Json::Value keyValues(const std::string& text)
{
    return JsonUtil::parseKeyValues(text, JsonUtil::PARAMS_PATTERN, true);
}

// Marks this thread as running the scheduler for the length of a call.
class RunningScope {
public:
    explicit RunningScope(const NAXOScheduler* s) : mPrev(tRunning) { tRunning = s; }
    // Puts back the outer mark instead of null, so a nested run does not erase the one around it.
    ~RunningScope() { tRunning = mPrev; }

private:
    const NAXOScheduler* mPrev;
};

} // namespace

NAXOScheduler::NAXOScheduler(const android::sp<Looper>& looper, const std::string& paramsText,
                             const android::sp<InnerListener>& listener)
    : Handler(looper), mParamsText(paramsText), mListener(listener)
{
    // The object is still under construction and has no strong reference yet. A factory that took
    // one and dropped it would bring the count back to zero and delete the scheduler here. The
    // session is made first because both uploaders are built on it.
    ModuleFactory* factory = ModuleFactory::get();
    mSession = factory->makeSession(this);
    mResultScheduler = factory->makeResultDispatcher(this);
    mSpeechModule = factory->makeSpeechModule(this);
    mSyncModule = factory->makeSyncModule(this);
    mEventUploader = factory->makeEventUploader(mSession);
    mTextUploader = factory->makeTextUploader(mSession);
}

NAXOScheduler::~NAXOScheduler() = default;

// True only while this thread is inside handleMessage of this very scheduler, listener calls made
// from there included. Merely being on the looper's thread is not enough.
bool NAXOScheduler::isOwnThread() const
{
    return tRunning == this;
}

// Null puts the real clock back.
void NAXOScheduler::setBootClockForTest(int64_t (*clock)())
{
    sBootClock.store(clock != nullptr ? clock : &TimeBase::bootMs);
}

// ---- posting ----

void NAXOScheduler::removeQueued()
{
    // Covers message kinds 1 to 13. A new kind with a higher number would survive a stop or
    // destroy unless this bound grows with it.
    for (int what = 1; what <= 13; ++what) {
        removeMessages(what);
    }
}

// Tests the stop flag and queues the message under one lock, so destroy() cannot slip in between
// and leave a message behind. A positive delay makes atFront irrelevant; zero or less posts at
// once.
void NAXOScheduler::postLocked(const LooperMessage& message, bool atFront, long delayMs)
{
    std::lock_guard<std::mutex> lock(mPostLock);
    if (mStopped) {
        removeQueued();
        return;
    }
    if (delayMs > 0) {
        Handler::sendMessageDelayed(message, delayMs);
    } else {
        Handler::sendMessage(message, atFront);
    }
}

void NAXOScheduler::sendMessage(const LooperMessage& message, bool atFront)
{
    postLocked(message, atFront, 0);
}

void NAXOScheduler::sendMessageDelayed(int what, long delayMs)
{
    postLocked(LooperMessage(what), false, delayMs);
}

void NAXOScheduler::sendObjectMessage(int what, int arg1, int arg2, const android::sp<android::RefBase>& obj,
                                      long delayMs)
{
    postLocked(LooperMessage(what, arg1, arg2, std::string(), obj), false, delayMs);
}

// Takes over the bundle: it is destroyed at once if the scheduler has stopped, otherwise it
// travels with the queued event. Errors found while handling a message are queued too, so the
// listener hears them only after the current handler has returned.
void NAXOScheduler::sendError(int code, const std::string& description, IDataBundle* bundle)
{
    {
        // Nothing is built for a scheduler that is gone.
        std::lock_guard<std::mutex> lock(mPostLock);
        if (mStopped) {
            if (bundle != nullptr) {
                bundle->destroy();
            }
            return;
        }
    }
    // The lock must be free again by now, because postLocked takes the same non-recursive mutex.
    // It tests the flag anew, so a stop in between just drops the message.
    DataBundle* data = static_cast<DataBundle*>(bundle);
    android::sp<DataBundleHolder> bundleHolder = data != nullptr ? new DataBundleHolder(data) : nullptr;
    android::sp<NAXOEventHolder> holder = new NAXOEventHolder(new NAXOEvent(EVENT_ERROR, code, 0, description, data));
    if (bundleHolder != nullptr) {
        holder->setBundleHolder(bundleHolder);
    }
    sendObjectMessage(MSG_ERROR, 0, 0, holder, 0);
}

// ---- listener calls ----

void NAXOScheduler::notifyListener(const INAXOEvent& event)
{
    if (mListener != nullptr) {
        mListener->onEvent(event);
    }
}

// The direct form calls the listener before returning, with an event on the stack whose address
// must not be kept. The posted form, used by start() and stop(), goes to the front of the queue
// and carries the state as it was when posted, whatever mState becomes by then.
void NAXOScheduler::notifyState(bool direct)
{
    if (direct) {
        NAXOEvent event(EVENT_STATE, mState, 0);
        notifyListener(event);
        return;
    }
    android::sp<NAXOEventHolder> holder = new NAXOEventHolder(new NAXOEvent(EVENT_STATE, mState, 0));
    sendMessage(LooperMessage(MSG_EVENT, 0, 0, std::string(), holder), true);
}

void NAXOScheduler::notifyWakeup(const std::string& info, bool outer)
{
    NAXOEvent event(EVENT_WAKEUP, outer ? 1 : 0, 0, info, nullptr);
    notifyListener(event);
}

// ---- message handling ----

void NAXOScheduler::handleMessage(const LooperMessage& message)
{
    RunningScope running(this);
    switch (message.what) {
    case MSG_WAKEUP:
        wakeup(message, false);
        break;
    case MSG_COMMAND: {
        auto* holder = static_cast<NAXOMessageHolder*>(message.obj.get());
        NAXOMessage* command = holder != nullptr ? holder->getMessage() : nullptr;
        if (command == nullptr) {
            break;
        }
        const int type = command->getMsgType();
        // Until the session has begun only a state query and a start get through. A write or
        // wake-up command sent too early is logged and dropped, not kept for later.
        if (type != CMD_GET_STATE && type != CMD_START && (mSession == nullptr || !mSession->isBegan())) {
            printLog(0, LOG_ERROR, kTag, __LINE__, "NAXOSession has not began yet.");
            break;
        }
        handleCommand(command);
        break;
    }
    case MSG_INTERACT_TIMEOUT:
        handleInteractTimeout(message.arg1);
        break;
    case MSG_RESET_INTERACT_TIMER:
        removeMessages(MSG_INTERACT_TIMEOUT);
        armInteractTimer();
        break;
    case MSG_RESULT:
        handleResult(message);
        break;
    case MSG_CMD_RETURN:
    case MSG_EVENT: {
        auto* holder = static_cast<NAXOEventHolder*>(message.obj.get());
        if (holder != nullptr && holder->getEvent() != nullptr) {
            notifyListener(*holder->getEvent());
        }
        break;
    }
    case MSG_VAD:
        handleVad(message.arg1, message.arg2);
        break;
    case MSG_ERROR:
        handleError(message);
        break;
    case MSG_RESULT_ACTIVITY:
        removeMessages(MSG_RESULT_ACTIVITY);
        if (message.arg1 == 0) {
            postLocked(LooperMessage(MSG_RESULT_ACTIVITY, 1), false, 5000);
        }
        break;
    default:
        break;
    }
}

// Holds results back only in continuous mode outside the working state, and even then lets "tts"
// through. With the state at ready, a continuous-mode result with sub "nlp" is dropped, while the
// same result in oneshot mode is delivered.
void NAXOScheduler::handleResult(const LooperMessage& message)
{
    auto* holder = static_cast<NAXOEventHolder*>(message.obj.get());
    if (holder == nullptr || holder->getEvent() == nullptr) {
        return;
    }
    NAXOEvent* event = holder->getEvent();
    std::string sub;
    if (IDataBundle* data = event->getData()) {
        const char* text = data->getString("sub", "");
        sub = text != nullptr ? text : "";
    }
    if (sub == "tts" || mInteractMode != "continuous" || mState == STATE_WORKING) {
        notifyListener(*event);
    }
}

void NAXOScheduler::handleVad(int kind, int value)
{
    NAXOEvent event(EVENT_VAD, kind, value);
    notifyListener(event);
    // In oneshot mode kinds 2 and 3 end the interaction, but only once more than 1000 ms have
    // passed since the wake-up. Woken at 5000, an event at 6000 is ignored and one at 6001 puts
    // the agent to sleep. The session data is kept, and handleResult still delivers late results
    // because the mode is not continuous.
    if ((kind == 2 || kind == 3) && mInteractMode == "oneshot" && sBootClock.load()() - wakeupTime > 1000) {
        sleepAndNotify(0, false);
    }
}

void NAXOScheduler::handleError(const LooperMessage& message)
{
    auto* holder = static_cast<NAXOEventHolder*>(message.obj.get());
    if (holder == nullptr || holder->getEvent() == nullptr) {
        return;
    }
    NAXOEvent* e = holder->getEvent();
    NAXOEvent copy(e->getEventType(), e->getArg1(), e->getArg2(), e->getInfo(),
                   static_cast<DataBundle*>(e->getData()));
    notifyListener(copy);
    // These two codes also stop the agent. The stop is queued as an ordinary command, so it runs
    // after this handler and must pass the same session check as one from the application.
    if (e->getArg1() == 11216 || e->getArg1() == 10407) {
        android::sp<NAXOMessageHolder> stop = new NAXOMessageHolder(new NAXOMessage(CMD_STOP));
        sendMessage(LooperMessage(MSG_COMMAND, 0, 0, std::string(), stop), false);
    }
}

// The listener gets the sleep event first, while mState still holds the old value, and the ready
// state last, once the speech module has been reset.
void NAXOScheduler::sleepAndNotify(int sleepArg, bool clearSession)
{
    NAXOEvent sleep(EVENT_SLEEP, sleepArg, 0);
    notifyListener(sleep);
    resetWakeup(false, clearSession);
    mState = STATE_READY;
    notifyState(true);
}

// ---- interaction timer ----

void NAXOScheduler::armInteractTimer()
{
    // Reads the mode afresh, so one set by a single write or record command lasts only until the
    // timer is next armed. Oneshot mode and a timeout of -1 run without a timer. Callers remove a
    // pending timeout first, or the older one would still fire and end the interaction early.
    mInteractMode = ParamsManager::getString("speech", "interact_mode", "continuous");
    if (mInteractMode != "oneshot" && interactTimeout != -1) {
        postLocked(LooperMessage(MSG_INTERACT_TIMEOUT, 0), false, interactTimeout);
    }
}

// An arg1 of 0 marks the first expiry. If data is still being written or a result is awaited, it
// grants one more period, marked by 1, and the second expiry is final. With a timeout of 10000 a
// busy agent thus sleeps about 20 s after the timer was armed, an inactive one after 10 s.
void NAXOScheduler::handleInteractTimeout(int arg1)
{
    if (arg1 == 0 && ((mSession != nullptr && mSession->isWritingData()) ||
                      ModuleFactory::get()->isAwaitingResult())) {
        postLocked(LooperMessage(MSG_INTERACT_TIMEOUT, 1), false, interactTimeout);
        return;
    }
    if (mState == STATE_READY) {
        return;
    }
    printLog(0, LOG_INFO, kTag, __LINE__, "interact timeout.");
    // Outside oneshot mode the session data is dropped together with the wake-up.
    sleepAndNotify(0, mInteractMode != "oneshot");
}

// ---- wake-up ----

void NAXOScheduler::wakeup(const LooperMessage& message, bool outer)
{
    printLog(0, LOG_DEBUG, kTag, __LINE__, "wakeup, isOutter=%d.", outer ? 1 : 0);
    // handleVad measures its 1000 ms from here, so a repeated wake-up starts that span again.
    wakeupTime = sBootClock.load()();
    if (outer) {
        if (mSpeechModule != nullptr) {
            mSpeechModule->setBeam(message.arg1);
        }
        notifyWakeup(JsonUtil::toString(JsonUtil::makeWakeupInfo(message.arg1)), true);
    } else {
        notifyWakeup(message.str, false);
    }
    // Saved because mState is overwritten before the listener is told, while the choice between a
    // fresh and a repeated wake-up is made further down.
    const int previous = mState;
    mState = STATE_WORKING;
    notifyState(true);

    if (ParamsManager::getString("speech", "work_mode", "intent") == "intent") {
        mIntentEngineType = ParamsManager::getString("speech", "intent_engine_type", "cloud");
        // A missing network is only reported; the wake-up still goes through.
        if (mIntentEngineType == "cloud" && !NetworkUtil::isNetworkAvailable()) {
            sendError(20001, "no network.");
        }
    }
    const std::string source = outer ? "user" : "sdk";
    // Waking while already working clears the session data but keeps the wake id. From any other
    // state a new wake id is made, and in continuous mode with "auto" cleaning the dialog history
    // is cleared as well.
    if (previous == STATE_WORKING) {
        if (mSession != nullptr) {
            mSession->clearSessionData();
        }
    } else {
        IdUtil::newWakeId(TimeBase::wallMs());
        DataLogger::beginSession("", "wake");
        if (mInteractMode == "continuous" && mCleanDialogHistory == "auto" && mEventUploader != nullptr) {
            Json::Value op(Json::objectValue);
            op["name"] = "clean_history";
            mEventUploader->uploadEvent("", "cmd", "working", "ready", op, nullptr, 0, "", source);
        }
    }
    removeMessages(MSG_INTERACT_TIMEOUT);
    armInteractTimer();
    if (outer && mSpeechModule != nullptr) {
        mSpeechModule->resetVad(true);
        if (mWakeupMode == "wkx") {
            postSpeechMessage(16);
        }
    }
    postSpeechMessage(1);
}

void NAXOScheduler::postSpeechMessage(int what, const std::string& text)
{
    if (mSpeechModule != nullptr) {
        mSpeechModule->sendMessage(LooperMessage(what, 0, 0, text));
    }
}

// Leaves mState alone; both callers set it to ready and notify afterwards. The forced flag only
// reaches the log.
void NAXOScheduler::resetWakeup(bool forced, bool clearSession)
{
    removeMessages(MSG_INTERACT_TIMEOUT);
    if (clearSession && mSession != nullptr) {
        mSession->clearSessionData();
    }
    if (mSpeechModule != nullptr) {
        mSpeechModule->resetWakeup();
    }
    printLog(0, LOG_INFO, kTag, __LINE__, "wakeup status reseted, forced=%d.", forced ? 1 : 0);
}

// ---- parameters ----

void NAXOScheduler::loadParams()
{
    interactTimeout = ParamsManager::getInt("interact", "interact_timeout", 10000);
    mIntentEngineType = ParamsManager::getString("speech", "intent_engine_type", "cloud");
    mInteractMode = ParamsManager::getString("speech", "interact_mode", "continuous");
    mCleanDialogHistory = ParamsManager::getString("global", "clean_dialog_history", "auto");
    mWakeupMode = ParamsManager::getString("speech", "wakeup_mode", "off");
    // The current value serves as the default, so loading without this key keeps what was set
    // before.
    resultTimeout = ParamsManager::getInt("interact", "result_timeout", resultTimeout);
    // A value of -1 switches the timer off and is left as it is; everything else is forced into
    // 10000 to 180000 ms. So 5000 and 0 both become 10000, and 200000 becomes 180000.
    if (interactTimeout != -1) {
        if (interactTimeout <= 9999) {
            interactTimeout = 10000;
        } else if (interactTimeout > 180000) {
            interactTimeout = 180000;
        }
    }
    loadDebugParams();
}

void NAXOScheduler::loadDebugParams()
{
    // Settings are touched only for values that differ from the defaults. A default leaves the
    // present log level, data log and directories as they are.
    if (!ParamsManager::getBool("log", "debug_log", true)) {
        NAXOSetting::setLogLevel(3);
    }
    if (ParamsManager::getBool("log", "save_datalog", false)) {
        NAXOSetting::setSaveDataLog(true, ParamsManager::getInt("log", "datalog_size", -1));
        DataLogger::startDirDaemon();
    }
    const std::string dataLogPath = ParamsManager::getString("log", "datalog_path", "");
    if (!dataLogPath.empty()) {
        NAXOSetting::setDataLogDir(dataLogPath.c_str());
    }
    const std::string rawAudioPath = ParamsManager::getString("log", "raw_audio_path", "");
    if (!rawAudioPath.empty()) {
        NAXOSetting::setRawAudioDir(rawAudioPath.c_str());
    }
}

// ---- lifecycle ----

int NAXOScheduler::start(bool parse)
{
    // Anything but idle counts as started and returns 0 without touching the session. A failure is
    // reported as an error event and returns -1 with the state still idle, so a later CMD_START
    // can try again.
    if (mState != STATE_IDLE) {
        printLog(0, LOG_INFO, kTag, __LINE__, "NAXOScheduler already started.");
        return 0;
    }
    if (parse && !ParamsManager::parse(mParamsText)) {
        sendError(10106, "Invalid params json format!");
        return -1;
    }
    if (mResultScheduler != nullptr) {
        mResultScheduler->reloadParams();
    }
    // Must come before beginSession, which uses the resultTimeout read here.
    loadParams();
    const int code = beginSession();
    if (code != 0) {
        sendError(code, "session begin error.");
        return -1;
    }
    if (mSpeechModule != nullptr) {
        const int speechCode = mSpeechModule->start();
        if (speechCode != 0) {
            sendError(speechCode, "SpeechModule error!");
            return -1;
        }
    }
    mState = STATE_READY;
    notifyState(false);
    printLog(0, LOG_INFO, kTag, __LINE__, "NAXOScheduler started.");
    return 0;
}

int NAXOScheduler::beginSession()
{
    if (mSession == nullptr) {
        // No cloud session in this build: the agent cannot begin.
        return 10132;
    }
    // The section may be absent or not an object, and adding a key to another JSON type would
    // fail, so an empty object takes its place. A result_timeout given in the section itself wins
    // over the general one.
    Json::Value section = ParamsManager::getSection("naxo_ssb");
    if (!section.isObject()) {
        section = Json::Value(Json::objectValue);
    }
    if (!section.isMember("result_timeout")) {
        section["result_timeout"] = resultTimeout;
    }
    return mSession->begin(section);
}

// A failed end is reported but does not hold up the rest of stop(). Without a begun session there
// is nothing to end.
void NAXOScheduler::endSession()
{
    if (mSession != nullptr && mSession->isBegan()) {
        const int code = mSession->end();
        if (code != 0) {
            sendError(code, "session end error.");
        }
    }
}

// Copes with missing modules and an unbegun session, since destroy() calls it in any state.
void NAXOScheduler::stop()
{
    if (mSpeechModule != nullptr) {
        mSpeechModule->stop();
    }
    endSession();
    mState = STATE_IDLE;
    notifyState(false);
    DataLogger::stopDirDaemon();
    printLog(0, LOG_INFO, kTag, __LINE__, "NAXOScheduler stopped.");
}

// Restarts without parsing the construction text again, so parameters changed by CMD_SET_PARAMS
// stay in force. The timer is removed first, or it could expire in the restarted agent.
void NAXOScheduler::reset()
{
    removeMessages(MSG_INTERACT_TIMEOUT);
    stop();
    start(false);
    printLog(0, LOG_INFO, kTag, __LINE__, "NAXOScheduler reseted.");
}

void NAXOScheduler::destroy()
{
    removeQueued();
    stop();
    {
        // Setting the flag and emptying the queue under the posting lock leaves no gap: a post
        // from another thread either came earlier and is removed here, or sees the flag and is
        // dropped. This also catches what stop() itself has just posted. Only then are the modules
        // let go.
        std::lock_guard<std::mutex> lock(mPostLock);
        mStopped = true;
        removeQueued();
    }
    if (mSpeechModule != nullptr) {
        mSpeechModule->release();
    }
    mSpeechModule.clear();
    mEventUploader.clear();
    mTextUploader.clear();
    mSyncModule.clear();
    mResultScheduler.clear();
    printLog(0, LOG_INFO, kTag, __LINE__, "NAXOScheduler destroyed.");
}

// ---- commands ----

void NAXOScheduler::handleCommand(NAXOMessage* message)
{
    if (message == nullptr) {
        return;
    }
    const int arg1 = message->getArg1();
    const int arg2 = message->getArg2();
    switch (message->getMsgType()) {
    case CMD_GET_STATE:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_GET_STATE");
        notifyState(true);
        break;
    case CMD_WRITE:
        writeData(message);
        break;
    case CMD_STOP_WRITE:
        stopWriteData(message);
        break;
    case CMD_RESET:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_RESET");
        reset();
        break;
    case CMD_START:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_START");
        start(false);
        break;
    case CMD_STOP:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_STOP");
        // Commands queued behind the stop are dropped along with pending timeouts, so a write sent
        // right after it may never run.
        removeQueued();
        stop();
        break;
    case CMD_WAKEUP:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_WAKEUP, beam=%d.", arg1);
        wakeup(LooperMessage(MSG_WAKEUP, arg1, arg2), true);
        break;
    case CMD_RESET_WAKEUP:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_RESET_WAKEUP, resetType=%d, delayTime=%d.", arg1, arg2);
        resetWakeupCommand();
        break;
    case CMD_SET_BEAM:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_SET_BEAM, beam=%d.", arg1);
        if (mSpeechModule != nullptr) {
            mSpeechModule->setBeam(arg1);
        }
        break;
    case CMD_SET_PARAMS:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_SET_PARAMS, params=%s.",
                 ParamsMask::forLog(message->getParams()).c_str());
        setParams(message);
        break;
    case CMD_SYNC:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_SYNC");
        if (mSyncModule != nullptr) {
            mSyncModule->sync(message);
        }
        break;
    case CMD_START_SAVE:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_START_SAVE");
        break;
    case CMD_STOP_SAVE:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_STOP_SAVE");
        break;
    case CMD_BUILD_GRAMMAR:
        postSpeechMessage(6, message->getParams());
        break;
    case CMD_UPDATE_LOCAL_LEXICON:
        postSpeechMessage(8, message->getParams());
        break;
    case CMD_START_THROW_AUDIO:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_START_THROW_AUDIO");
        break;
    case CMD_STOP_THROW_AUDIO:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_STOP_THROW_AUDIO");
        break;
    case CMD_RESULT_VALIDATION_ACK:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_RESULT_VALIDATION_ACK");
        removeMessages(MSG_RESULT_ACTIVITY);
        // The acknowledgement counts as activity and gives the interaction a full new period.
        removeMessages(MSG_INTERACT_TIMEOUT);
        armInteractTimer();
        break;
    case CMD_CLEAN_DIALOG_HISTORY:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_CLEAN_DIALOG_HISTORY");
        cleanDialogHistory();
        break;
    case CMD_START_RECORD:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_START_RECORD");
        startRecord(message);
        break;
    case CMD_STOP_RECORD:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_STOP_RECORD");
        if (mSpeechModule != nullptr) {
            mSpeechModule->stopRecord();
        }
        break;
    case CMD_QUERY_SYNC_STATUS:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_QUERY_SYNC_STATUS");
        if (mSyncModule != nullptr) {
            mSyncModule->querySyncStatus(message);
        }
        break;
    case CMD_QUERY_PARAMS:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_QUERY_PARAMS, queryJsonStr=%s.", message->getParams());
        queryParams(message);
        break;
    case CMD_TTS:
        printLog(0, LOG_DEBUG, kTag, __LINE__, "CMD_TTS");
        handleTts(message);
        break;
    default:
        break;
    }
}

// Audio is passed on in any state, while text needs a wake-up first and is otherwise answered with
// error 21022. An interact_mode in the parameters replaces the current mode, and without one the
// mode stays.
void NAXOScheduler::writeData(NAXOMessage* message)
{
    const std::string text = message->getParams();
    if (text.empty()) {
        sendError(10106, "empty write data params.");
        return;
    }
    Json::Value params = keyValues(text);
    const std::string dataType = JsonUtil::getString(params, "data_type", "");
    mInteractMode = JsonUtil::getString(params, "interact_mode", mInteractMode);
    if (dataType == "audio") {
        if (mSpeechModule != nullptr) {
            mSpeechModule->writeAudio("sdk", message->getData(), params, 0, message->getArg1(), message->getArg2());
        }
    } else if (dataType == "text") {
        if (mState != STATE_WORKING) {
            sendError(21022, "NAXO not working, please wakeup first.");
        } else if (mTextUploader != nullptr && message->getData() != nullptr) {
            Buffer* data = message->getData();
            mTextUploader->uploadText(params, data->data(), static_cast<int>(data->size()));
        }
    }
}

void NAXOScheduler::stopWriteData(NAXOMessage* message)
{
    Json::Value params = keyValues(message->getParams());
    const std::string dataType = JsonUtil::getString(params, "data_type", "");
    mInteractMode = JsonUtil::getString(params, "interact_mode", mInteractMode);
    // Ends the audio with a block of 1280 zero bytes, passed with 2 where writeData passes 0.
    Buffer* end = Buffer::alloc(1280);
    if (end == nullptr) {
        return;
    }
    std::fill_n(static_cast<char*>(end->data()), 1280, '\0');
    if (dataType == "audio" && mSpeechModule != nullptr) {
        mSpeechModule->writeAudio("user", end, params, 2, message->getArg1(), message->getArg2());
    }
    // Gives up the reference from alloc, also when the block was not handed to the speech module.
    end->release(0);
}

void NAXOScheduler::resetWakeupCommand()
{
    removeMessages(MSG_INTERACT_TIMEOUT);
    if (mState == STATE_WORKING) {
        // Only a working agent gets a sleep event, with 1 where a timeout or oneshot end sends 0.
        // The ready state is announced either way.
        NAXOEvent sleep(EVENT_SLEEP, 1, 0);
        notifyListener(sleep);
    }
    resetWakeup(true, true);
    mState = STATE_READY;
    notifyState(true);
}

void NAXOScheduler::setParams(NAXOMessage* message)
{
    // Parsing comes first because loadParams reads its values from ParamsManager. A timer already
    // running keeps its old delay until it is next armed.
    ParamsManager::parse(message->getParams());
    loadParams();
    if (mResultScheduler != nullptr) {
        mResultScheduler->reloadParams();
    }
    postSpeechMessage(13);
}

void NAXOScheduler::cleanDialogHistory()
{
    if (mEventUploader == nullptr) {
        return;
    }
    Json::Value op(Json::objectValue);
    op["name"] = "clean_history";
    // The same name is passed twice because cleaning the history does not change the state.
    mEventUploader->uploadEvent("", "cmd", stateName(mState), stateName(mState), op, nullptr, 0, "", "sdk");
}

void NAXOScheduler::startRecord(NAXOMessage* message)
{
    const std::string text = message->getParams();
    if (text.empty()) {
        return;
    }
    Json::Value params = keyValues(text);
    mInteractMode = JsonUtil::getString(params, "interact_mode", mInteractMode);
    const std::string dataType = JsonUtil::takeString(params, "data_type", "");
    if (dataType == "audio") {
        // Merged before recording starts, so the parameters are in place by then. Other data types
        // skip the merge but still start the recording.
        ParamsManager::mergeSection("tmp_audioparams", params);
    }
    if (mSpeechModule != nullptr) {
        mSpeechModule->startRecord();
    }
}

// Expects JSON, unlike the key-value text of the write commands. Empty or unreadable text and a
// missing params_type get no answer at all; otherwise the listener is called before this returns.
void NAXOScheduler::queryParams(NAXOMessage* message)
{
    const std::string text = message->getParams();
    Json::Value query;
    if (text.empty() || !JsonUtil::parse(text, query)) {
        return;
    }
    const std::string type = JsonUtil::getString(query, "params_type", "");
    if (type.empty()) {
        return;
    }
    NAXOEvent answer(EVENT_CMD_RETURN, CMD_QUERY_PARAMS, 0, ParamsManager::getSectionText(type), nullptr);
    notifyListener(answer);
}

void NAXOScheduler::handleTts(NAXOMessage* message)
{
    // An arg1 of 1 starts speech from the message's buffer and 4 cancels it; other values do
    // nothing. An empty or missing buffer is reported as error 10602.
    if (message->getArg1() == 1) {
        Json::Value params = keyValues(message->getParams());
        Buffer* data = message->getData();
        if (data != nullptr && data->size() > 0) {
            if (mSpeechModule != nullptr) {
                mSpeechModule->startTts(params, data->data(), static_cast<int>(data->size()));
            }
        } else {
            sendError(10602, "TTS text is empty!");
        }
    } else if (message->getArg1() == 4 && mSpeechModule != nullptr) {
        std::string scene;
        std::string sid;
        // Without current speech details from the factory there is nothing to name in the cancel,
        // so none is sent.
        if (ModuleFactory::get()->getTtsInfo(scene, sid)) {
            mSpeechModule->cancelTts(scene, sid, message->getArg2() == 0);
        }
    }
}

} // namespace naxo
