/*
 * Creates, feeds and tears down the VAD, IAT, ASR and wkx units for one scheduler. Calls from
 * outside create and stop units and pass audio straight in, while unit starts, parameter changes,
 * grammar and lexicon jobs are posted as messages and run on the module's own thread. unitLock
 * guards the handler, VAD and IAT units, asrLock the ASR unit, wakeupLock the wkx unit and
 * mTextLock the text settings; where unitLock is nested with another, it is the outer one.
 * release() must end the module's life, because module and handler hold strong references to each
 * other.
 */
#include "NAXOSpeechModule.h"

#include <condition_variable>

#include "AsrUnit.h"
#include "AudioBlock.h"
#include "IatUnit.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NAXOScheduler.h"
#include "ParamsManager.h"
#include "StreamStats.h"
#include "VadUnit.h"
#include "naxo/NAXODefs.h"

namespace naxo {

namespace {

const char* const kTag = "SpeechModule";

// What the scheduler posts: a wake-up, CMD_BUILD_GRAMMAR,
// CMD_UPDATE_LOCAL_LEXICON, CMD_SET_PARAMS once merged, a wake-up in "wkx".
// (3 for CMD_SET_BEAM and the saving and throwing codes have no effect here.)
enum SpeechMsg {
    MSG_START_UNITS = 1,
    MSG_BUILD_GRAMMAR = 6,
    MSG_UPDATE_LEXICON = 8,
    MSG_SET_PARAMS = 13,
    MSG_PASS_AUDIO = 16,
};

// True on the module thread while it handles a message.
thread_local bool tOnModuleThread = false;

// Runs once everything queued on its loop before it has run.
class IdleMark : public Handler {
public:
    explicit IdleMark(const android::sp<Looper>& looper) : Handler(looper) {}
    void handleMessage(const LooperMessage&) override
    {
        std::lock_guard<std::mutex> hold(mLock);
        mDone = true;
        mCond.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> hold(mLock);
        // The flag covers a mark that was handled before the wait began, as well as spurious
        // wake-ups; a bare wait could miss the notification and block for good.
        mCond.wait(hold, [this] { return mDone; });
    }

private:
    std::mutex mLock;
    std::condition_variable mCond;
    bool mDone = false;
};

} // namespace

NAXOSpeechModule::SpeechHandler::SpeechHandler(const android::sp<Looper>& looper,
                                               const android::sp<NAXOSpeechModule>& module)
    : Handler(looper), mModule(module)
{
}

void NAXOSpeechModule::SpeechHandler::handleMessage(const LooperMessage& message)
{
    android::sp<NAXOSpeechModule> module;
    {
        std::lock_guard<std::mutex> hold(mLock);
        // Copies the reference under the lock and handles the message outside it, so dropModule()
        // need not wait for a long message, and the module stays alive until that message is
        // finished.
        module = mModule;
    }
    if (module != nullptr) {
        tOnModuleThread = true;
        module->onMessage(message);
        tOnModuleThread = false;
    }
}

void NAXOSpeechModule::SpeechHandler::dropModule()
{
    // Declared before the guard so that it is destroyed after it: if this was the last reference,
    // the module's destructor runs with mLock already free.
    android::sp<NAXOSpeechModule> gone;
    std::lock_guard<std::mutex> hold(mLock);
    gone = mModule;
    mModule.clear();
}

NAXOSpeechModule::NAXOSpeechModule(NAXOScheduler* scheduler) : BusinessModule(scheduler)
{
    thread = new HandlerThread("NAXOSpeechMdl");
    thread->start(0);
    android::sp<Looper> looper = thread->getLooper();
    if (looper != nullptr) {
        // The handler's strong reference keeps the count above zero while the constructor is still
        // running, and it also keeps the module alive until release() drops it. Without a looper
        // the handler stays null and sendMessage() discards what it is given.
        handler = new SpeechHandler(looper, this);
    }
}

NAXOSpeechModule::~NAXOSpeechModule() = default;

void NAXOSpeechModule::reloadParams()
{
    // Both settings are read before mTextLock is taken, so ParamsManager is never called under it,
    // and are then replaced together.
    const std::string mode = ParamsManager::getString("speech", "wakeup_mode", "off");
    const std::string engine = ParamsManager::getString("speech", "intent_engine_type", "cloud");
    std::lock_guard<std::mutex> hold(mTextLock);
    wakeupMode = mode;
    intentEngineType = engine;
}

std::string NAXOSpeechModule::getWakeupMode()
{
    std::lock_guard<std::mutex> hold(mTextLock);
    return wakeupMode;
}

std::string NAXOSpeechModule::getIntentEngineType()
{
    std::lock_guard<std::mutex> hold(mTextLock);
    return intentEngineType;
}

std::string NAXOSpeechModule::getWakeupInfo()
{
    std::lock_guard<std::mutex> hold(mTextLock);
    return wakeupInfo;
}

void NAXOSpeechModule::setWakeupInfo(const std::string& info)
{
    std::lock_guard<std::mutex> hold(mTextLock);
    wakeupInfo = info;
}

// Hands out a strong reference taken under the lock, so a caller can go on using the unit even if
// release() clears the member meanwhile. The IAT, ASR and wkx getters work the same way.
android::sp<VadUnit> NAXOSpeechModule::getVadUnit()
{
    std::lock_guard<std::mutex> hold(unitLock);
    return vadUnit;
}

android::sp<IatUnit> NAXOSpeechModule::getIatUnit()
{
    std::lock_guard<std::mutex> hold(unitLock);
    return iatUnit;
}

android::sp<AsrUnit> NAXOSpeechModule::getAsrUnit()
{
    std::lock_guard<std::mutex> hold(asrLock);
    return asrUnit;
}

android::sp<WkxUnit> NAXOSpeechModule::getWkxUnit()
{
    std::lock_guard<std::mutex> hold(wakeupLock);
    return wkxUnit;
}

android::sp<Looper> NAXOSpeechModule::getLooper()
{
    std::lock_guard<std::mutex> hold(unitLock);
    return handler != nullptr ? handler->getLooper() : nullptr;
}

// ---- lifecycle, on the scheduler thread ----

int NAXOSpeechModule::start()
{
    // Must come first, since the choice of units below depends on the freshly read engine type and
    // wake-up mode.
    reloadParams();
    {
        std::lock_guard<std::mutex> hold(unitLock);
        // A start after stop() reuses the existing units. They are only created and linked here;
        // VAD, IAT and ASR begin running when MSG_START_UNITS is handled, whereas the wkx unit
        // below is started at once.
        if (vadUnit == nullptr) {
            vadUnit = new VadUnit(this);
            iatUnit = new IatUnit(this);
            vadUnit->setIatUnit(iatUnit);
            android::sp<AsrUnit> asr;
            if (getIntentEngineType() != "cloud") {
                std::lock_guard<std::mutex> asrHold(asrLock);
                asrUnit = new AsrUnit(this);
                asr = asrUnit;
            }
            // With the "cloud" engine this passes null, so the VAD unit has no ASR unit until
            // applyParams() supplies one after a change of engine.
            vadUnit->setAsrUnit(asr);
        }
    }
    if (getWakeupMode() == "wkx") {
        // The VAD unit first: the unit lock is never taken under the wake-up lock.
        const android::sp<VadUnit> vad = getVadUnit();
        std::lock_guard<std::mutex> hold(wakeupLock);
        const int code = startWkxLocked(vad);
        // An EVENT_ERROR; the module counts as started all the same.
        if (code != 0) {
            sendError(code, "WkxUnit start error.");
        }
    }
    // Set last, so writeAudio() refuses audio until the units have been created and linked.
    startedFlag = true;
    printLog(0, LOG_DEBUG, kTag, __LINE__, "SpeechModule started.");
    return 0;
}

// The caller must hold wakeupLock. The VAD unit is set again on each call and before the start, so
// the wkx unit never starts without having been given the current one.
int NAXOSpeechModule::startWkxLocked(const android::sp<VadUnit>& vad)
{
    if (wkxUnit == nullptr) {
        wkxUnit = new WkxUnit(this);
    }
    wkxUnit->setVadUnit(vad);
    return wkxUnit->start();
}

void NAXOSpeechModule::stopWakeup()
{
    std::lock_guard<std::mutex> hold(wakeupLock);
    if (wkxUnit != nullptr) {
        wkxUnit->stop();
    }
}

void NAXOSpeechModule::stop()
{
    stopUnits(getVadUnit(), getIatUnit());
}

// Takes the VAD and IAT units as arguments because release() calls it with unitLock held; fetching
// them through the getters would lock that non-recursive mutex twice and deadlock. It locks
// wakeupLock and asrLock itself, so the caller may hold neither.
void NAXOSpeechModule::stopUnits(const android::sp<VadUnit>& vad, const android::sp<IatUnit>& iat)
{
    if (vad != nullptr) {
        vad->stop();
    }
    if (iat != nullptr) {
        iat->stop();
    }
    stopWakeup();
    android::sp<AsrUnit> asr = getAsrUnit();
    if (asr != nullptr) {
        asr->stop();
    }
    startedFlag = false;
    printLog(0, LOG_DEBUG, kTag, __LINE__, "SpeechModule stopped.");
}

// Runs on the application's thread (the agent's destroy) while the module
// thread may be starting units, applying parameters or building a grammar
// without the unit lock: its queue is emptied and its current work awaited
// before any unit goes.
void NAXOSpeechModule::release()
{
    android::sp<SpeechHandler> taken;
    {
        std::lock_guard<std::mutex> hold(unitLock);
        taken = handler;
        // Clearing the handler first closes the door to new work: sendMessage() posts under the
        // same lock, so no message can slip in after the queue is emptied below.
        handler.clear();
    }
    if (taken != nullptr) {
        taken->removeAllMessages();
        // Waits with unitLock free on purpose. The message being handled may call getVadUnit() or
        // getIatUnit(), which need that lock, and holding it here would leave both threads waiting
        // for each other.
        waitUntilIdle(taken);
        taken->dropModule();
    }
    {
        std::lock_guard<std::mutex> hold(unitLock);
        if (startedFlag) {
            stopUnits(vadUnit, iatUnit);
        }
        android::sp<AsrUnit> asr;
        {
            std::lock_guard<std::mutex> asrHold(asrLock);
            // Moves the ASR unit out under its lock, so that its release() in the loop below runs
            // without asrLock held.
            asr = asrUnit;
            asrUnit.clear();
        }
        // The list holds its own references to the units, and null entries are skipped, such as
        // the ASR unit when the engine has been "cloud" throughout.
        for (const android::sp<AudioFlowUnit>& unit :
             {android::sp<AudioFlowUnit>(vadUnit), android::sp<AudioFlowUnit>(iatUnit),
              android::sp<AudioFlowUnit>(asr)}) {
            if (unit != nullptr) {
                unit->release();
            }
        }
        vadUnit.clear();
        iatUnit.clear();
        std::lock_guard<std::mutex> wakeHold(wakeupLock);
        if (wkxUnit != nullptr) {
            wkxUnit->release();
            wkxUnit.clear();
        }
    }
    if (thread != nullptr) {
        // Comes after the wait above, because the idle mark can only be handled while the loop is
        // still running.
        thread->requestExit();
    }
}

void NAXOSpeechModule::waitUntilIdle(const android::sp<SpeechHandler>& target)
{
    // On the module thread itself the mark could not run until the current message returned, so
    // waiting for it would never end.
    if (tOnModuleThread) {
        return;
    }
    android::sp<IdleMark> mark = new IdleMark(target->getLooper());
    mark->sendMessage(LooperMessage(1));
    mark->wait();
}

void NAXOSpeechModule::resetWakeup()
{
    // Forgets the wake id, resets the wkx unit and stops VAD and IAT, which then stay stopped
    // until the next MSG_START_UNITS. The ASR unit is left alone. The inner block frees wakeupLock
    // before getVadUnit() takes unitLock.
    IdUtil::clearWakeId();
    {
        std::lock_guard<std::mutex> hold(wakeupLock);
        if (wkxUnit != nullptr) {
            wkxUnit->resetWakeup();
        }
    }
    android::sp<VadUnit> vad = getVadUnit();
    android::sp<IatUnit> iat = getIatUnit();
    if (vad != nullptr) {
        vad->stop();
    }
    if (iat != nullptr) {
        iat->stop();
    }
}

void NAXOSpeechModule::resetVad(bool reWakeup)
{
    // The lock is kept for the whole call, so release() cannot tear the unit down in the middle of
    // a reset.
    std::lock_guard<std::mutex> hold(unitLock);
    if (vadUnit != nullptr) {
        vadUnit->reset(reWakeup);
    }
}

void NAXOSpeechModule::sendMessage(const LooperMessage& message)
{
    std::lock_guard<std::mutex> hold(unitLock);
    if (handler != nullptr) {
        handler->sendMessage(message, false);
    }
}

void NAXOSpeechModule::setBeam(int beam)
{
    sendMessage(LooperMessage(3, beam, 0, std::string()));
}

// CMD_WRITE's blocks and CMD_STOP_WRITE's end block; any mode but "off" and
// "wkx" ("cae" among them) has no audio input.
void NAXOSpeechModule::writeAudio(const std::string&, Buffer* data, Json::Value& params, int status, int arg1,
                                  int arg2)
{
    if (!startedFlag) {
        printLog(0, LOG_WARN, kTag, __LINE__, "SpeechModule not started, writeAudio failed.");
        return;
    }
    // Missing data is allowed only with status 2, the end of the audio; with another status there
    // would be nothing to write.
    if (data == nullptr && status != 2) {
        return;
    }
    const int rate = JsonUtil::getInt(params, "sample_rate", 16000);
    // Only 16000 and 8000 pass, and a missing "sample_rate" counts as 16000. A block marked 44100,
    // for example, is dropped without an error, and the check applies to end blocks too.
    if (rate != 16000 && rate != 8000) {
        return;
    }
    android::sp<DataBlock> block;
    if (data != nullptr) {
        block = new AudioBlock(data->copy(), params, status, arg1, arg2);
    } else {
        // An end without data becomes a bare block that carries only its status; params, arg1 and
        // arg2 do not travel with it.
        block = new AudioBlock();
        block->status = 2;
    }
    // The mode is read once per block. In "wkx" mode audio goes to the wkx unit, which was given
    // the VAD unit when it was started; in "off" mode it goes to the VAD unit directly. Each path
    // locks only the unit it uses.
    const std::string mode = getWakeupMode();
    if (mode == "off") {
        std::lock_guard<std::mutex> hold(unitLock);
        if (vadUnit != nullptr) {
            vadUnit->writeAudio(block);
        }
    } else if (mode == "wkx") {
        std::lock_guard<std::mutex> hold(wakeupLock);
        if (wkxUnit != nullptr) {
            wkxUnit->writeAudio(block);
        }
    }
}

void NAXOSpeechModule::startTts(Json::Value& params, const void* text, int len)
{
    android::sp<NAXOScheduler> scheduler = getScheduler();
    if (scheduler == nullptr || scheduler->getTextUploader() == nullptr) {
        return;
    }
    const std::string streamId = IdUtil::newStreamId("text");
    // The id is recorded before the upload goes out, so cancelTts() can already find this stream.
    // The caller's params are changed in place, and an existing stream_id, scene or data_type is
    // overwritten.
    StreamStats::getInstance()->setTtsStreamId(streamId);
    params["stream_id"] = streamId;
    params["scene"] = "SARNOVA.tts";
    params["data_type"] = "text";
    scheduler->getTextUploader()->uploadText(params, text, len);
}

void NAXOSpeechModule::cancelTts(const std::string& scene, const std::string& sid, bool byUser)
{
    android::sp<NAXOScheduler> scheduler = getScheduler();
    if (scheduler == nullptr) {
        return;
    }
    StreamStats* stats = StreamStats::getInstance();
    // The stream is removed from the statistics even when no cancel event can be sent. With an
    // empty sid, for instance, the removal still happens but nothing is uploaded.
    stats->removeStream(stats->getTtsStreamId());
    if (scheduler->getEventUploader() != nullptr && !sid.empty()) {
        Json::Value op(Json::objectValue);
        op["sid"] = sid;
        op["name"] = "cancel_tts";
        scheduler->getEventUploader()->uploadEvent(scene, "cmd", "", "", op, nullptr, 0, "", byUser ? "user" : "sdk");
    }
}

// ---- on "NAXOSpeechMdl" ----

void NAXOSpeechModule::onMessage(const LooperMessage& message)
{
    switch (message.what) {
    case MSG_START_UNITS: {
        // A VAD failure is reported inside startVad() and does not hold back the IAT and ASR
        // units, which are started regardless.
        startVad();
        android::sp<IatUnit> iat = getIatUnit();
        if (iat != nullptr) {
            iat->start();
        }
        android::sp<AsrUnit> asr = getAsrUnit();
        if (asr != nullptr) {
            asr->start();
        }
        break;
    }
    case MSG_BUILD_GRAMMAR:
        buildGrammar(message.str);
        break;
    case MSG_UPDATE_LEXICON:
        updateLexicon(message.str);
        break;
    case MSG_SET_PARAMS:
        // Before start() the message can be ignored without losing anything, since start() reads
        // the parameters itself.
        if (startedFlag) {
            reloadParams();
            applyParams();
        }
        break;
    case MSG_PASS_AUDIO: {
        // Without a wkx unit the request is dropped and not remembered for one created later.
        std::lock_guard<std::mutex> hold(wakeupLock);
        if (wkxUnit != nullptr) {
            wkxUnit->setPassAudio(true);
        }
        break;
    }
    default:
        break;
    }
}

void NAXOSpeechModule::startVad()
{
    android::sp<VadUnit> vad = getVadUnit();
    if (vad == nullptr) {
        return;
    }
    const int code = vad->start();
    android::sp<NAXOScheduler> scheduler = getScheduler();
    if (code != 0 && scheduler != nullptr) {
        scheduler->sendError(code, "start VadUnit error.");
    }
}

void NAXOSpeechModule::applyParams()
{
    // Fetched before any other lock is taken, because the branches below use it while holding
    // wakeupLock or asrLock.
    android::sp<VadUnit> vad = getVadUnit();
    if (vad != nullptr && vad->updateParams() != 0) {
        vad->reset(false);
    }
    const std::string mode = getWakeupMode();
    if (mode == "wkx") {
        std::lock_guard<std::mutex> hold(wakeupLock);
        // No unit yet means that "wkx" was switched on after start(), so it is created and started
        // here. An existing one only takes the new parameters and is reset if updateParams()
        // returns non-zero.
        if (wkxUnit == nullptr) {
            const int code = startWkxLocked(vad);
            if (code != 0) {
                sendError(code, "start WkxUnit error.");
            }
        } else if (wkxUnit->updateParams() != 0) {
            wkxUnit->reset();
        }
    } else if (mode == "off") {
        // Switching to "off" resets the wkx unit but keeps it for a later return to "wkx". The VAD
        // unit is reset as well, since writeAudio() now feeds it directly.
        std::lock_guard<std::mutex> hold(wakeupLock);
        if (wkxUnit != nullptr) {
            wkxUnit->resetWakeup();
            if (vad != nullptr) {
                vad->reset(false);
            }
        }
    }
    if (getIntentEngineType() == "cloud") {
        android::sp<AsrUnit> asr = getAsrUnit();
        if (asr != nullptr) {
            // Stopped but kept, so changing from "cloud" back to another engine restarts the same
            // unit further down.
            asr->stop();
        }
        return;
    }
    std::lock_guard<std::mutex> hold(asrLock);
    if (asrUnit == nullptr) {
        // Reached when the engine was "cloud" at start() and has changed since. The new unit has
        // to be handed to the VAD unit here, because start() linked none.
        asrUnit = new AsrUnit(this);
        if (vad != nullptr) {
            vad->setAsrUnit(asrUnit);
        }
    }
    asrUnit->start();
}

// Refusals come back as EVENT_CMD_RETURN; the unit reports a started build itself.
void NAXOSpeechModule::buildGrammar(const std::string& grammar)
{
    std::lock_guard<std::mutex> hold(asrLock);
    // The missing unit is checked before the text, so an empty grammar sent under the "cloud"
    // engine from the start is answered with "ASR not start", not with the complaint about
    // content.
    if (asrUnit == nullptr) {
        sendCmdReturn(CMD_BUILD_GRAMMAR, -1, "ASR not start");
        return;
    }
    if (grammar.empty()) {
        sendCmdReturn(CMD_BUILD_GRAMMAR, -1, "grammar content is null");
        return;
    }
    std::string info;
    const int code = asrUnit->buildGrammar(grammar, info);
    if (code != 0) {
        sendCmdReturn(CMD_BUILD_GRAMMAR, code, info);
    }
}

void NAXOSpeechModule::updateLexicon(const std::string& content)
{
    // Holds asrLock through the whole update, so the unit cannot be detached meanwhile. Refusals
    // are answered in the same order as in buildGrammar(), and code 0 sends nothing from here.
    std::lock_guard<std::mutex> hold(asrLock);
    if (asrUnit == nullptr) {
        sendCmdReturn(CMD_UPDATE_LOCAL_LEXICON, -1, "ASR not start");
        return;
    }
    if (content.empty()) {
        sendCmdReturn(CMD_UPDATE_LOCAL_LEXICON, -1, "update content is null");
        return;
    }
    std::string info;
    const int code = asrUnit->updateLexicon(content, info);
    if (code != 0) {
        sendCmdReturn(CMD_UPDATE_LOCAL_LEXICON, code, info);
    }
}

} // namespace naxo
