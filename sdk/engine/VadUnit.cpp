/*
 * Turns incoming audio into speech streams. The writer's thread cuts blocks into frames and posts
 * them to the NAXOVAD thread, where a detector, or a plain pass-through when detection is off,
 * gives each forwarded block a status: 0 begins a stream, 1 continues it, 2 ends it. deliver then
 * hands copies to the local and cloud units. Stopping posts the stream's end behind the queued
 * frames. The mutexes aren't recursive; where they nest, mLock is the outer one.
 */
#include "VadUnit.h"

#include "AsrUnit.h"
#include "AudioBlock.h"
#include "AudioDetector.h"
#include "AudioUtil.h"
#include "DataLogger.h"
#include "FileUtil.h"
#include "FixFrontDetector.h"
#include "IatUnit.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "MetaDetector.h"
#include "NAXOScheduler.h"
#include "ParamsManager.h"
#include "StringUtil.h"
#include "TimeBase.h"
#include "naxo/NAXODefs.h"

namespace naxo {

namespace {

const char* const kTag = "VadUnit";

// Frames without audio still reach the detector: 10 ms of silence.
const char kSilence[320] = {};

// Matches by prefix, so longer names pass too. writeAudio posts "ico" blocks uncut and drops other
// encodings without a message.
bool passesCutter(const std::string& encoding)
{
    return StringUtil::startsWith(encoding, "speex") || StringUtil::startsWith(encoding, "raw") ||
           StringUtil::startsWith(encoding, "opus");
}

} // namespace

// The handler holds a strong reference to the unit and the unit holds the handler, so neither is
// freed until release clears mHandler.
VadUnit::VadHandler::VadHandler(const android::sp<Looper>& looper, VadUnit* unit) : Handler(looper), mUnit(unit) {}

void VadUnit::VadHandler::handleMessage(const LooperMessage& message)
{
    if (message.what == MSG_FRAME && message.obj != nullptr) {
        android::sp<DataBlock> block = static_cast<DataBlock*>(message.obj.get());
        mUnit->onFrame(block);
        if (mVadEnabled) {
            mUnit->processFrame(block);
        } else {
            mUnit->passThrough(block);
        }
    } else if (message.what == MSG_END_STREAM) {
        mUnit->onEndOfStream(message.arg1);
    }
}

VadUnit::VadUnit(BusinessModule* owner) : AudioFlowUnit("VadUnit", owner)
{
    mAllLog = new DataLogger();
    mPosLog = new DataLogger();
    android::sp<Looper> looper = startThread("NAXOVAD", -20, mThread);
    if (looper != nullptr) {
        mHandler = new VadHandler(looper, this);
    }
}

VadUnit::~VadUnit() = default;

int VadUnit::start()
{
    return startUnit(true);
}

void VadUnit::stop()
{
    stopUnit(true, false);
}

void VadUnit::init()
{
    std::lock_guard<std::mutex> lock(mParamLock);
    mVadEnabled = ParamsManager::getBool("vad", "vad_enable", true);
    mWorkMode = ParamsManager::getString("speech", "work_mode", "intent");
    mInteractMode = ParamsManager::getString("speech", "interact_mode", "continuous");
    if (mInteractMode == "oneshot") {
        mVadEos = "700";
    }
    mEngineType = ParamsManager::getString("vad", "engine_type", "meta");
    mResType = ParamsManager::getString("vad", "res_type", "assets");
    mResPath = ParamsManager::getString("vad", "res_path", "");
    mSampleRate = ParamsManager::getInt("iat", "sample_rate", mSampleRate);
    // The current value is the fallback, so a setting that is absent from the parameters keeps
    // what it had.
    mThreshold = ParamsManager::getString("vad", "threshold", mThreshold);
    mVadBos = ParamsManager::getString("vad", "vad_bos", mVadBos);
    mVadEos = ParamsManager::getString("vad", "vad_eos", mVadEos);
    // Samples are counted as 16-bit mono: 8000 Hz gives 80 samples or 160 bytes per 10 ms and 640
    // bytes per 40 ms frame. Any other rate is treated as 16000 Hz, with 320 and 1280 bytes.
    const bool narrow = mSampleRate == 8000;
    mBytesPer10ms = narrow ? 160 : 320;
    mCutter.setFrameSize(narrow ? 640 : 1280);
}

// Compares the parameters with what init last stored and returns 1 on a difference, 0 otherwise.
// Nothing is stored here. Sample rate, work mode and the resource settings are not compared.
int VadUnit::updateParams()
{
    const std::string interactMode = ParamsManager::getString("speech", "interact_mode", "continuous");
    const bool vadEnabled = ParamsManager::getBool("vad", "vad_enable", true);
    const std::string engineType = ParamsManager::getString("vad", "engine_type", "meta");
    std::lock_guard<std::mutex> lock(mParamLock);
    const std::string threshold = ParamsManager::getString("vad", "threshold", mThreshold);
    const std::string vadBos = ParamsManager::getString("vad", "vad_bos", mVadBos);
    const std::string vadEos =
        ParamsManager::getString("vad", "vad_eos", interactMode == "oneshot" ? std::string("700") : mVadEos);
    return interactMode != mInteractMode || vadEnabled != mVadEnabled || engineType != mEngineType ||
                   threshold != mThreshold || vadBos != mVadBos || vadEos != mVadEos
               ? 1
               : 0;
}

// Parameters are read and the detector is configured even when the unit already runs, so a
// repeated start applies new thresholds and timeouts to the live detector. A detector error
// returns before mStarted is set.
int VadUnit::startUnit(bool withLogs)
{
    std::lock_guard<std::mutex> lock(mLock);
    init();
    bool vadEnabled;
    {
        std::lock_guard<std::mutex> params(mParamLock);
        vadEnabled = mVadEnabled;
    }
    if (vadEnabled) {
        const int err = createDetector();
        if (err != 0) {
            printLog(0, LOG_ERROR, kTag, __LINE__, "init VadDetector error, error=%d.", err);
            return err;
        }
    }
    if (mStarted) {
        printLog(0, LOG_INFO, kTag, __LINE__, "VadUnit was already started.");
        return 0;
    }
    // reset passes false: the position log stays open, so the frame count must run on for its
    // positions to match the recorded audio.
    if (withLogs) {
        openLogs();
        mFrameCount = 0;
    }
    {
        std::lock_guard<std::mutex> handlerLock(mHandlerLock);
        if (mHandler != nullptr) {
            mHandler->setVadEnabled(vadEnabled);
        }
    }
    mStarted = true;
    printLog(0, LOG_INFO, kTag, __LINE__, "VadUnit started.");
    return 0;
}

// Runs with mLock held by startUnit. Returns the detector's own init error, 0 if it has none, -1
// for a resource path that doesn't exist and 24001 for an unknown engine type.
int VadUnit::createDetector()
{
    Json::Value vadParams;
    JsonUtil::parse(ParamsManager::getSectionText("vad"), vadParams);
    if (mDetector != nullptr) {
        // A changed engine or resource takes effect only after release.
        configureDetector();
        return mDetector->getInitError();
    }
    // Copied out because configureDetector below locks mParamLock itself.
    std::string engineType, resType, resPath;
    {
        std::lock_guard<std::mutex> params(mParamLock);
        engineType = mEngineType;
        resType = mResType;
        resPath = mResPath;
    }
    if (engineType == "meta") {
        if (resType == "path" && !FileUtil::exists(resPath)) {
            sendError(10102, resPath + " not found.");
            return -1;
        }
        mDetector = new MetaDetector(vadParams);
    } else if (engineType == "fixfront") {
        mDetector = new FixFrontDetector(vadParams);
    } else {
        printLog(0, LOG_ERROR, kTag, __LINE__, "invalid vad engine_type value %s.", engineType.c_str());
        return 24001;
    }
    configureDetector();
    return mDetector->getInitError();
}

void VadUnit::configureDetector()
{
    if (mDetector == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> params(mParamLock);
    mDetector->setParam("vad_bos", mVadBos);
    mDetector->setParam("vad_eos", mVadEos);
    mDetector->setParam("threshold", mThreshold);
    mDetector->setParam("vad_reduce_flow", "0");
    mDetector->setParam("speech_timeout", mSpeechTimeout);
}

// Does nothing unless started, so one start yields at most one end message. While mStarted is
// false, processFrame skips the detector and writeAudio collects blocks for the next start.
void VadUnit::stopUnit(bool withLogs, bool reWakeup)
{
    std::lock_guard<std::mutex> lock(mLock);
    if (!mStarted) {
        return;
    }
    mStarted = false;
    // Must precede closeLogs, or the line would reach a closed log.
    logPosition(mFrameCount, "force_eos", std::string());
    if (withLogs) {
        closeLogs();
    }
    // Posted rather than delivered here, so the end comes after the frames queued before it and
    // mInSpeech is changed on the unit's thread.
    post(LooperMessage(MSG_END_STREAM, reWakeup ? 1 : 0));
    if (mDetector != nullptr) {
        mDetector->reset();
    }
    printLog(0, LOG_INFO, kTag, __LINE__, "VadUnit stopped.");
}

void VadUnit::reset(bool reWakeup)
{
    if (!mStarted) {
        printLog(0, LOG_INFO, kTag, __LINE__, "VadUnit not started, won't reset, re_wakeup=%d.", reWakeup ? 1 : 0);
        return;
    }
    // stopUnit and startUnit lock mLock themselves, so it can't be held around both.
    stopUnit(false, reWakeup);
    startUnit(false);
    printLog(0, LOG_INFO, kTag, __LINE__, "VadUnit reseted, re_wakeup=%d.", reWakeup ? 1 : 0);
}

// Ends the unit for good: thread and handler are made in the constructor alone, so a later start
// would have nowhere to post frames.
void VadUnit::release()
{
    stopUnit(true, false);
    {
        // processFrame uses the detector under the same lock, so it sees either a live detector or
        // null.
        std::lock_guard<std::mutex> lock(mLock);
        if (mDetector != nullptr) {
            mDetector->destroy();
            delete mDetector;
            mDetector = nullptr;
        }
    }
    {
        std::lock_guard<std::mutex> handlerLock(mHandlerLock);
        if (mHandler != nullptr) {
            // Messages not yet handled are discarded; clearing mHandler then turns post into a
            // no-op and breaks the reference cycle with the handler.
            mHandler->removeMessages(MSG_FRAME);
            mHandler->removeMessages(MSG_END_STREAM);
            mHandler = nullptr;
        }
    }
    if (mThread != nullptr) {
        mThread->requestExit();
    }
}

void VadUnit::setIatUnit(const android::sp<IatUnit>& unit)
{
    std::lock_guard<std::mutex> lock(mLock);
    mIatUnit = unit;
}

void VadUnit::setAsrUnit(const android::sp<AsrUnit>& unit)
{
    std::lock_guard<std::mutex> lock(mLock);
    mAsrUnit = unit;
}

void VadUnit::post(const LooperMessage& message)
{
    android::sp<VadHandler> handler;
    {
        std::lock_guard<std::mutex> lock(mHandlerLock);
        handler = mHandler;
    }
    // Sent outside the lock; the local reference keeps the handler alive if release clears
    // mHandler meanwhile.
    if (handler != nullptr) {
        handler->sendMessage(message, false);
    }
}

void VadUnit::writeAudio(const android::sp<DataBlock>& block)
{
    if (block == nullptr) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "audio block is null.");
        return;
    }
    if (!mStarted) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "write before start.");
        mPreStart.push(block);
        return;
    }
    const std::string encoding = JsonUtil::getString(block->params, "data_encoding", "speex");
    if (passesCutter(encoding)) {
        // An end block, or one that is exactly a frame long (1280 bytes at 16000 Hz), needs no
        // cutting and is posted as the same object with its status.
        if (block->status == 2 || block->getDataLen() == mCutter.getFrameSize()) {
            post(LooperMessage(MSG_FRAME, 0, 0, std::string(), block));
            return;
        }
        // Audio from before the start is older, so it must enter the cutter ahead of this block.
        if (mPreStart.totalBytes() > 0) {
            printLog(0, LOG_DEBUG, kTag, __LINE__, "audio before start, length=%d.", mPreStart.totalBytes());
            android::sp<AudioBlock> early = mPreStart.takeAll();
            mCutter.append(early->getData(), early->getDataLen());
        }
        mCutter.append(block->getData(), block->getDataLen());
        // One block may complete several frames or none. A frame that joins bytes of two blocks
        // carries the parameters of the later one.
        while (Buffer* frame = mCutter.takeFrame()) {
            post(LooperMessage(MSG_FRAME, 0, 0, std::string(), new AudioBlock(frame, block->params, 0, 0, 0)));
        }
    } else if (StringUtil::startsWith(encoding, "ico")) {
        post(LooperMessage(MSG_FRAME, 0, 0, std::string(), block));
    }
}

void VadUnit::onFrame(const android::sp<DataBlock>& block)
{
    JsonUtil::putLong(block->params, "prep_time", TimeBase::wallMs(), false);
    const std::string wakeId = IdUtil::getWakeId();
    if (!wakeId.empty()) {
        JsonUtil::putString(block->params, "wake_id", wakeId, false);
    }
    logAudio(block->getData(), block->getDataLen());
}

// Closes the stream after a stop with an empty end block. As in theEnd, out_vad_eos 1 marks an end
// the detector didn't find. The block goes out even if no stream is open, then with the last
// stream's id.
void VadUnit::onEndOfStream(int reWakeup)
{
    android::sp<DataBlock> end = new AudioBlock(nullptr, Json::Value(Json::objectValue), 2, 0, 0);
    const int64_t now = TimeBase::wallMs();
    JsonUtil::putLong(end->params, "p_eos", now, false);
    JsonUtil::putLong(end->params, "prep_time", now, false);
    JsonUtil::putInt(end->params, "rewakeup", reWakeup, false);
    JsonUtil::putInt(end->params, "out_vad_eos", 1, false);
    const std::string wakeId = IdUtil::getWakeId();
    if (!wakeId.empty()) {
        JsonUtil::putString(end->params, "wake_id", wakeId, false);
    }
    JsonUtil::putString(end->params, "stream_id", mStreamId, false);
    deliver(end);
    mInSpeech = false;
}

// Kinds sent by this unit: 0 begin of speech, 1 volume of a frame in speech, 2 end of speech, 3
// begin timeout.
void VadUnit::sendVad(int kind, int value)
{
    sendMessage(LooperMessage(MSG_VAD, kind, value));
}

void VadUnit::setStreamId(const android::sp<DataBlock>& block)
{
    JsonUtil::putString(block->params, "stream_id", mStreamId, false);
}

// Runs the detector on one frame and picks its path from the result and mInSpeech. For frames
// judged none, begin, none, end: the first is just queued by tail, the second opens the stream in
// beginFound, the third goes out with status 1 and the fourth closes the stream with status 2.
void VadUnit::processFrame(const android::sp<DataBlock>& block)
{
    VadResult result{0, 0, 0, 0, 0, 0, 1.0f};
    int volume = 0;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (mDetector != nullptr && mStarted) {
            if (block->getDataLen() > 0) {
                mDetector->process(block->getData(), block->getDataLen(), false, &result);
                volume = AudioUtil::getVolumeLevel(block->getData(), block->getDataLen());
            } else {
                mDetector->process(kSilence, int(sizeof(kSilence)), false, &result);
            }
        }
    }
    // A frame that fails is neither delivered, counted nor queued.
    if (result.error != 0) {
        sendError(result.error, "error from vad!");
        printLog(0, LOG_ERROR, kTag, __LINE__, "vad error=%d.", result.error);
        return;
    }
    JsonUtil::putLong(block->params, "block_detect_time", TimeBase::wallMs(), false);
    {
        std::lock_guard<std::mutex> params(mParamLock);
        JsonUtil::putString(block->params, "vad_eos", mVadEos, false);
    }
    int state = result.state;
    bool forced = false;
    if (mInSpeech) {
        sendVad(1, volume);
        // The writer's end block closes the stream whatever the detector says.
        if (block->status == 2) {
            state = VAD_EOS;
            forced = true;
        }
        if (state == VAD_NONE || state == VAD_BOS) {
            if (state == VAD_BOS) {
                printLog(0, LOG_INFO, kTag, __LINE__, "sub vad_bos found.");
            }
            block->status = 1;
            setStreamId(block);
            deliver(block);
            tail(block);
            return;
        }
    } else if (state == VAD_BOS) {
        beginFound(block);
        return;
    }
    switch (state) {
    case VAD_EOS:
        endFound(block, result, forced);
        break;
    case VAD_BOS_TIMEOUT:
        beginTimeout(block, result);
        break;
    case VAD_SPEECH_TIMEOUT:
        printLog(0, LOG_INFO, kTag, __LINE__, "speech timeout.");
        theEnd(block, result, forced);
        break;
    default:
        tail(block);
        break;
    }
}

void VadUnit::beginFound(const android::sp<DataBlock>& block)
{
    mInSpeech = true;
    sendVad(0, 0);
    // Counted in 10 ms units, and taken before takeAll empties the queue. With mFrameCount at 200
    // and 15 queued frames of 1280 bytes, 19200 / 320 = 60, so speech is logged as starting at
    // 140.
    const int64_t position = mFrameCount - mPreSpeech.totalBytes() / per10ms();
    mStreamId = IdUtil::newStreamId("audio");
    setStreamId(block);
    JsonUtil::putLong(block->params, "p_bos", TimeBase::wallMs(), false);
    // The stream gets one begin block: the queued audio if there is some, with this frame then
    // continuing as status 1, otherwise this frame. The parameters are copied after the stream id
    // and p_bos are set, so both blocks carry them.
    android::sp<AudioBlock> pre = mPreSpeech.takeAll();
    pre->status = 0;
    pre->params = block->params;
    if (pre->getDataLen() > 0) {
        printLog(0, LOG_INFO, kTag, __LINE__, "write audio before bos, length=%d.", pre->getDataLen());
        deliver(pre);
        block->status = 1;
    } else {
        block->status = 0;
    }
    logPosition(position, "frame_bos", mStreamId);
    printLog(0, LOG_INFO, kTag, __LINE__, "vad_bos found, stmid=%s.", mStreamId.c_str());
    deliver(block);
    tail(block);
}

void VadUnit::endFound(const android::sp<DataBlock>& block, const VadResult& result, bool forced)
{
    printLog(0, LOG_INFO, kTag, __LINE__, "vad_eos found, confidence=%f.", double(result.confidence));
    // tail hasn't counted this frame yet, so its length is added to get the position where it
    // ends: 200 + 1280 / 320 = 204.
    logPosition(mFrameCount + block->getDataLen() / per10ms(), "frame_eos", mStreamId);
    theEnd(block, result, forced);
}

void VadUnit::beginTimeout(const android::sp<DataBlock>& block, const VadResult& result)
{
    printLog(0, LOG_INFO, kTag, __LINE__, "vad_bos timeout.");
    sendVad(3, 0);
    // Within a stream a begin timeout still closes it; otherwise the detector is reset to wait for
    // speech afresh.
    if (mInSpeech) {
        theEnd(block, result, false);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mInSpeech = false;
        if (mDetector != nullptr) {
            mDetector->reset();
        }
    }
    tail(block);
}

void VadUnit::theEnd(const android::sp<DataBlock>& block, const VadResult& result, bool forced)
{
    if (!mInSpeech) {
        return;
    }
    sendVad(2, 0);
    setStreamId(block);
    JsonUtil::putLong(block->params, "p_eos", TimeBase::wallMs(), false);
    JsonUtil::putInt(block->params, "out_vad_eos", forced ? 1 : 0, false);
    if (block->status != 2) {
        block->status = 2;
        JsonUtil::putFloat(block->params, "confidence", result.confidence, false);
    }
    // Comes before the lock below, since deliver takes mLock itself.
    deliver(block);
    // After a forced end the frames queued so far must not lead the next stream. After a
    // detector's end they stay and may precede the next begin.
    if (forced) {
        mPreSpeech.clear();
    }
    {
        std::lock_guard<std::mutex> lock(mLock);
        mInSpeech = false;
        if (mDetector != nullptr) {
            mDetector->reset();
        }
    }
    tail(block);
}

// Runs last for a frame, because beginFound and endFound read mFrameCount as the position before
// it. Frames sent during speech are queued as well. The division drops a remainder under 10 ms.
void VadUnit::tail(const android::sp<DataBlock>& block)
{
    mFrameCount += block->getDataLen() / per10ms();
    mPreSpeech.push(block);
}

// Without the detector the writer's blocks form the stream: incoming statuses 1, 1, 2 go out as 0,
// 1, 2 under one id, and the next block after an end gets a new id. No VAD messages are sent.
void VadUnit::passThrough(const android::sp<DataBlock>& block)
{
    if (block->status == 2) {
        mInSpeech = false;
        JsonUtil::putInt(block->params, "out_vad_eos", 1, false);
        printLog(0, LOG_DEBUG, kTag, __LINE__, "audio_end found, stmid=%s.", mStreamId.c_str());
    } else if (mInSpeech) {
        block->status = 1;
    } else {
        mInSpeech = true;
        block->status = 0;
        JsonUtil::putLong(block->params, "p_bos", TimeBase::wallMs(), false);
        mStreamId = IdUtil::newStreamId("audio");
        printLog(0, LOG_DEBUG, kTag, __LINE__, "audio_start found, stmid=%s.", mStreamId.c_str());
    }
    JsonUtil::putString(block->params, "stream_id", mStreamId, true);
    deliver(block);
}

void VadUnit::deliver(const android::sp<DataBlock>& block)
{
    {
        std::lock_guard<std::mutex> params(mParamLock);
        // Read here just at a begin, so that a changed mode doesn't cut a running stream in two.
        if (block->status == 0) {
            mWorkMode = ParamsManager::getString("speech", "work_mode", "intent");
        }
        if (mWorkMode == "rec_only") {
            return;
        }
    }
    // mParamLock is released first: startUnit takes it while holding mLock, and the reverse order
    // here could deadlock.
    std::lock_guard<std::mutex> lock(mLock);
    // Each receiver gets a block of its own: the cloud unit rewrites its
    // parameters and replaces its bytes, while this unit may still queue the
    // raw frame for the next begin of speech.
    if (mAsrUnit != nullptr) {
        mAsrUnit->writeAudio(AudioBlock::copyOf(*block));
    }
    if (mIatUnit != nullptr) {
        mIatUnit->writeAudio(AudioBlock::copyOf(*block), true);
    }
}

void VadUnit::openLogs()
{
    std::lock_guard<std::mutex> lock(mLogLock);
    mAllLog->prepare();
    mPosLog->prepare();
    mAllLog->open("all", ".pcm", true);
    mPosLog->open("vad_pos", ".txt", true);
    const std::string copyPath = ParamsManager::getString("log", "allpcm_copy_path", "");
    if (DataLogger::isSaveDataLog() && !copyPath.empty()) {
        mAllCopy.setDir(copyPath);
        mAllCopy.openWrite("wake" + std::to_string(DataLogger::getLogIndex()) + "-all", ".pcm", true, true);
    }
}

void VadUnit::closeLogs()
{
    std::lock_guard<std::mutex> lock(mLogLock);
    mAllLog->close();
    mPosLog->close();
    mAllCopy.close();
}

void VadUnit::logAudio(const char* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mLogLock);
    mAllLog->write(bytes, size_t(length), false);
    mAllCopy.write(bytes, length, 0, length, false);
}

// Writes one line per event, such as "140 frame_bos " and the stream id, with the position in 10
// ms units. stopUnit passes an empty id.
void VadUnit::logPosition(int64_t position, const char* label, const std::string& streamId)
{
    const std::string line = std::to_string(position) + " " + label + " " + streamId + "\n";
    std::lock_guard<std::mutex> lock(mLogLock);
    mPosLog->write(line.data(), line.size(), true);
}

} // namespace naxo
