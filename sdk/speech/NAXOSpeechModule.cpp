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
    android::sp<NAXOSpeechModule> gone;
    std::lock_guard<std::mutex> hold(mLock);
    gone = mModule;
    mModule.clear();
}

NAXOSpeechModule::NAXOSpeechModule(NAXOScheduler* scheduler) : BusinessModule(scheduler)
{
    mThread = new HandlerThread("NAXOSpeechMdl");
    mThread->start(0);
    android::sp<Looper> looper = mThread->getLooper();
    if (looper != nullptr) {
        mHandler = new SpeechHandler(looper, this);
    }
}

NAXOSpeechModule::~NAXOSpeechModule() = default;

void NAXOSpeechModule::reloadParams()
{
    const std::string mode = ParamsManager::getString("speech", "wakeup_mode", "off");
    const std::string engine = ParamsManager::getString("speech", "intent_engine_type", "cloud");
    std::lock_guard<std::mutex> hold(mTextLock);
    mWakeupMode = mode;
    mIntentEngineType = engine;
}

std::string NAXOSpeechModule::getWakeupMode()
{
    std::lock_guard<std::mutex> hold(mTextLock);
    return mWakeupMode;
}

std::string NAXOSpeechModule::getIntentEngineType()
{
    std::lock_guard<std::mutex> hold(mTextLock);
    return mIntentEngineType;
}

std::string NAXOSpeechModule::getWakeupInfo()
{
    std::lock_guard<std::mutex> hold(mTextLock);
    return mWakeupInfo;
}

void NAXOSpeechModule::setWakeupInfo(const std::string& info)
{
    std::lock_guard<std::mutex> hold(mTextLock);
    mWakeupInfo = info;
}

android::sp<VadUnit> NAXOSpeechModule::getVadUnit()
{
    std::lock_guard<std::mutex> hold(mUnitLock);
    return mVadUnit;
}

android::sp<IatUnit> NAXOSpeechModule::getIatUnit()
{
    std::lock_guard<std::mutex> hold(mUnitLock);
    return mIatUnit;
}

android::sp<AsrUnit> NAXOSpeechModule::getAsrUnit()
{
    std::lock_guard<std::mutex> hold(mAsrLock);
    return mAsrUnit;
}

android::sp<WkxUnit> NAXOSpeechModule::getWkxUnit()
{
    std::lock_guard<std::mutex> hold(mWakeupLock);
    return mWkxUnit;
}

android::sp<Looper> NAXOSpeechModule::getLooper()
{
    std::lock_guard<std::mutex> hold(mUnitLock);
    return mHandler != nullptr ? mHandler->getLooper() : nullptr;
}

// ---- lifecycle, on the scheduler thread ----

int NAXOSpeechModule::start()
{
    reloadParams();
    {
        std::lock_guard<std::mutex> hold(mUnitLock);
        if (mVadUnit == nullptr) {
            mVadUnit = new VadUnit(this);
            mIatUnit = new IatUnit(this);
            mVadUnit->setIatUnit(mIatUnit);
            android::sp<AsrUnit> asr;
            if (getIntentEngineType() != "cloud") {
                std::lock_guard<std::mutex> asrHold(mAsrLock);
                mAsrUnit = new AsrUnit(this);
                asr = mAsrUnit;
            }
            mVadUnit->setAsrUnit(asr);
        }
    }
    if (getWakeupMode() == "wkx") {
        // The VAD unit first: the unit lock is never taken under the wake-up lock.
        const android::sp<VadUnit> vad = getVadUnit();
        std::lock_guard<std::mutex> hold(mWakeupLock);
        const int code = startWkxLocked(vad);
        if (code != 0) {
            sendError(code, "WkxUnit start error.");
        }
    }
    mStarted = true;
    printLog(0, LOG_DEBUG, kTag, __LINE__, "SpeechModule started.");
    return 0;
}

int NAXOSpeechModule::startWkxLocked(const android::sp<VadUnit>& vad)
{
    if (mWkxUnit == nullptr) {
        mWkxUnit = new WkxUnit(this);
    }
    mWkxUnit->setVadUnit(vad);
    return mWkxUnit->start();
}

void NAXOSpeechModule::stopWakeup()
{
    std::lock_guard<std::mutex> hold(mWakeupLock);
    if (mWkxUnit != nullptr) {
        mWkxUnit->stop();
    }
}

void NAXOSpeechModule::stop()
{
    stopUnits(getVadUnit(), getIatUnit());
}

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
    mStarted = false;
    printLog(0, LOG_DEBUG, kTag, __LINE__, "SpeechModule stopped.");
}

// Runs on the application's thread (the agent's destroy) while the module
// thread may be starting units, applying parameters or building a grammar
// without the unit lock: its queue is emptied and its current work awaited
// before any unit goes.
void NAXOSpeechModule::release()
{
    android::sp<SpeechHandler> handler;
    {
        std::lock_guard<std::mutex> hold(mUnitLock);
        handler = mHandler;
        mHandler.clear();
    }
    if (handler != nullptr) {
        handler->removeAllMessages();
        waitUntilIdle(handler);
        handler->dropModule();
    }
    {
        std::lock_guard<std::mutex> hold(mUnitLock);
        if (mStarted) {
            stopUnits(mVadUnit, mIatUnit);
        }
        android::sp<AsrUnit> asr;
        {
            std::lock_guard<std::mutex> asrHold(mAsrLock);
            asr = mAsrUnit;
            mAsrUnit.clear();
        }
        for (const android::sp<AudioFlowUnit>& unit :
             {android::sp<AudioFlowUnit>(mVadUnit), android::sp<AudioFlowUnit>(mIatUnit),
              android::sp<AudioFlowUnit>(asr)}) {
            if (unit != nullptr) {
                unit->release();
            }
        }
        mVadUnit.clear();
        mIatUnit.clear();
        std::lock_guard<std::mutex> wakeHold(mWakeupLock);
        if (mWkxUnit != nullptr) {
            mWkxUnit->release();
            mWkxUnit.clear();
        }
    }
    if (mThread != nullptr) {
        mThread->requestExit();
    }
}

void NAXOSpeechModule::waitUntilIdle(const android::sp<SpeechHandler>& handler)
{
    if (tOnModuleThread) {
        return;
    }
    android::sp<IdleMark> mark = new IdleMark(handler->getLooper());
    mark->sendMessage(LooperMessage(1));
    mark->wait();
}

void NAXOSpeechModule::resetWakeup()
{
    IdUtil::clearWakeId();
    {
        std::lock_guard<std::mutex> hold(mWakeupLock);
        if (mWkxUnit != nullptr) {
            mWkxUnit->resetWakeup();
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
    std::lock_guard<std::mutex> hold(mUnitLock);
    if (mVadUnit != nullptr) {
        mVadUnit->reset(reWakeup);
    }
}

void NAXOSpeechModule::sendMessage(const LooperMessage& message)
{
    std::lock_guard<std::mutex> hold(mUnitLock);
    if (mHandler != nullptr) {
        mHandler->sendMessage(message, false);
    }
}

void NAXOSpeechModule::setBeam(int beam)
{
    sendMessage(LooperMessage(3, beam, 0, std::string()));
}

void NAXOSpeechModule::writeAudio(const std::string&, Buffer* data, Json::Value& params, int status, int arg1,
                                  int arg2)
{
    if (!mStarted) {
        printLog(0, LOG_WARN, kTag, __LINE__, "SpeechModule not started, writeAudio failed.");
        return;
    }
    if (data == nullptr && status != 2) {
        return;
    }
    const int rate = JsonUtil::getInt(params, "sample_rate", 16000);
    if (rate != 16000 && rate != 8000) {
        return;
    }
    android::sp<DataBlock> block;
    if (data != nullptr) {
        block = new AudioBlock(data->copy(), params, status, arg1, arg2);
    } else {
        block = new AudioBlock();
        block->status = 2;
    }
    const std::string mode = getWakeupMode();
    if (mode == "off") {
        std::lock_guard<std::mutex> hold(mUnitLock);
        if (mVadUnit != nullptr) {
            mVadUnit->writeAudio(block);
        }
    } else if (mode == "wkx") {
        std::lock_guard<std::mutex> hold(mWakeupLock);
        if (mWkxUnit != nullptr) {
            mWkxUnit->writeAudio(block);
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
        if (mStarted) {
            reloadParams();
            applyParams();
        }
        break;
    case MSG_PASS_AUDIO: {
        std::lock_guard<std::mutex> hold(mWakeupLock);
        if (mWkxUnit != nullptr) {
            mWkxUnit->setPassAudio(true);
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
    android::sp<VadUnit> vad = getVadUnit();
    if (vad != nullptr && vad->updateParams() != 0) {
        vad->reset(false);
    }
    const std::string mode = getWakeupMode();
    if (mode == "wkx") {
        std::lock_guard<std::mutex> hold(mWakeupLock);
        if (mWkxUnit == nullptr) {
            const int code = startWkxLocked(vad);
            if (code != 0) {
                sendError(code, "start WkxUnit error.");
            }
        } else if (mWkxUnit->updateParams() != 0) {
            mWkxUnit->reset();
        }
    } else if (mode == "off") {
        std::lock_guard<std::mutex> hold(mWakeupLock);
        if (mWkxUnit != nullptr) {
            mWkxUnit->resetWakeup();
            if (vad != nullptr) {
                vad->reset(false);
            }
        }
    }
    if (getIntentEngineType() == "cloud") {
        android::sp<AsrUnit> asr = getAsrUnit();
        if (asr != nullptr) {
            asr->stop();
        }
        return;
    }
    std::lock_guard<std::mutex> hold(mAsrLock);
    if (mAsrUnit == nullptr) {
        mAsrUnit = new AsrUnit(this);
        if (vad != nullptr) {
            vad->setAsrUnit(mAsrUnit);
        }
    }
    mAsrUnit->start();
}

void NAXOSpeechModule::buildGrammar(const std::string& grammar)
{
    std::lock_guard<std::mutex> hold(mAsrLock);
    if (mAsrUnit == nullptr) {
        sendCmdReturn(CMD_BUILD_GRAMMAR, -1, "ASR not start");
        return;
    }
    if (grammar.empty()) {
        sendCmdReturn(CMD_BUILD_GRAMMAR, -1, "grammar content is null");
        return;
    }
    std::string info;
    const int code = mAsrUnit->buildGrammar(grammar, info);
    if (code != 0) {
        sendCmdReturn(CMD_BUILD_GRAMMAR, code, info);
    }
}

void NAXOSpeechModule::updateLexicon(const std::string& content)
{
    std::lock_guard<std::mutex> hold(mAsrLock);
    if (mAsrUnit == nullptr) {
        sendCmdReturn(CMD_UPDATE_LOCAL_LEXICON, -1, "ASR not start");
        return;
    }
    if (content.empty()) {
        sendCmdReturn(CMD_UPDATE_LOCAL_LEXICON, -1, "update content is null");
        return;
    }
    std::string info;
    const int code = mAsrUnit->updateLexicon(content, info);
    if (code != 0) {
        sendCmdReturn(CMD_UPDATE_LOCAL_LEXICON, code, info);
    }
}

} // namespace naxo
