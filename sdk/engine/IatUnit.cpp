/*
 * Carries recognition audio from any caller to the session through one worker thread. writeAudio
 * queues a block, and onBlock then runs on that thread: a status 0 block opens a stream, later
 * blocks are logged, encoded and written to the session, and a status 2 block closes the stream.
 * The stream and codec state is used on that thread without a lock, while mLock guards starting,
 * stopping and the handler, and mLogLock guards the data log, which start also touches from the
 * caller's thread.
 */
#include "IatUnit.h"

#include <atomic>
#include <cstring>

#include "AudioBlock.h"
#include "BusinessModule.h"
#include "DataLogger.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NAXOScheduler.h"
#include "OpusCodec.h"
#include "TimeBase.h"
#include "ParamsManager.h"
#include "SpeexCodec.h"
#include "StreamStats.h"
#include "StringUtil.h"
#include "naxo/NAXODefs.h"

namespace naxo {

namespace {

const char* const kTag = "IatUnit";
// Atomic because a test may swap the clock while the unit's thread reads it; passing null to the
// setter restores the real one.
std::atomic<int64_t (*)()> sBootClock{&TimeBase::bootMs};

int64_t now()
{
    return sBootClock.load()();
}

std::string intentEngineType()
{
    return ParamsManager::getString("speech", "intent_engine_type", "cloud");
}

} // namespace

void IatUnit::setBootClockForTest(int64_t (*clock)())
{
    sBootClock.store(clock != nullptr ? clock : &TimeBase::bootMs);
}

IatUnit::IatHandler::IatHandler(const android::sp<Looper>& looper, IatUnit* unit) : Handler(looper), mUnit(unit) {}

void IatUnit::IatHandler::handleMessage(const LooperMessage& message)
{
    if (message.what == 1 && message.obj != nullptr) {
        mUnit->onBlock(static_cast<DataBlock*>(message.obj.get()));
    }
}

IatUnit::IatUnit(BusinessModule* owner) : AudioFlowUnit("IatUnit", owner), mIntentEngineType(intentEngineType())
{
    android::sp<NAXOScheduler> scheduler = mOwner != nullptr ? mOwner->getScheduler() : nullptr;
    if (scheduler != nullptr) {
        // Looked up once. Without a scheduler the session stays null, and blocks are still tracked
        // and logged but not sent.
        mSession = scheduler->getSession();
    }
    mDataLog = new DataLogger();
    android::sp<Looper> looper = startThread("NAXOIAT", -20, mThread);
    // Without a looper there is no handler, and writeAudio then drops its blocks.
    if (looper != nullptr) {
        mHandler = new IatHandler(looper, this);
    }
}

IatUnit::~IatUnit() = default;

int IatUnit::start()
{
    std::lock_guard<std::mutex> lock(mLock);
    if (mStarted) {
        printLog(0, LOG_INFO, kTag, __LINE__, "IatUnit was already started.");
        return 0;
    }
    mStarted = true;
    {
        std::lock_guard<std::mutex> log(mLogLock);
        mDataLog->prepare();
    }
    printLog(0, LOG_INFO, kTag, __LINE__, "IatUnit started.");
    return 0;
}

void IatUnit::stop()
{
    std::lock_guard<std::mutex> lock(mLock);
    // The end goes out whether a stream is open or not; the thread decides,
    // and names it after the stream open when it gets there: blocks queued
    // before it may still begin one.
    android::sp<DataBlock> end = new AudioBlock(nullptr, Json::Value(Json::objectValue), 2, 0, 0);
    // Passes false because mLock is already held here and a std::mutex must not be locked twice by
    // one thread.
    writeAudio(end, false);
    mStarted = false;
    printLog(0, LOG_INFO, kTag, __LINE__, "IatUnit stopped.");
}

void IatUnit::release()
{
    // Called before the lock is taken, since stop locks mLock itself.
    stop();
    std::lock_guard<std::mutex> lock(mLock);
    if (mThread != nullptr) {
        mThread->requestExit();
    }
    if (mHandler != nullptr) {
        mHandler->removeAllMessages();
        mHandler = nullptr;
    }
}

void IatUnit::init() {}

void IatUnit::writeAudio(const android::sp<DataBlock>& block, bool lockAndLog)
{
    const LooperMessage message(1, 0, 0, std::string(), block);
    if (!lockAndLog) {
        if (mHandler != nullptr) {
            mHandler->sendMessage(message, false);
        }
        return;
    }
    // Read before the hand-over: the unit's thread may encode the block and
    // release its data as soon as the message is queued.
    const int length = block != nullptr ? block->getDataLen() : 0;
    std::lock_guard<std::mutex> lock(mLock);
    if (mHandler != nullptr) {
        mHandler->sendMessage(message, false);
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "write audio, length=%d.", length);
}

// Timestamps each block when the unit's thread reaches it, not when it was queued, so the
// intervals below include any wait in the queue.
void IatUnit::onBlock(const android::sp<DataBlock>& block)
{
    if (block->status == 2 && !block->params.isMember("stream_id")) {
        JsonUtil::putString(block->params, "stream_id", mStreamId, false);
    }
    const std::string streamId = JsonUtil::getString(block->params, "stream_id", "");
    ParamsManager::fillAudioParams(block->params);
    const int64_t t = now();

    if (block->status == 2) {
        const int rewakeup = JsonUtil::getInt(block->params, "rewakeup", 0);
        if (!mInStream) {
            // A stop's end outside a stream: a re-wakeup right after an end
            // marks the next stream.
            if (rewakeup != 0 && t - mLastEndTime <= 99) {
                // With an end at 1000, a re-wakeup at 1080 is 80 ms later and is remembered; one
                // at 1100 is 100 ms later and is ignored.
                mLastRewakeupTime = t;
            }
            closeDataLog();
            return;
        }
        // An end inside a stream cancels a remembered re-wakeup, so the mark cannot pass to a
        // stream after this one.
        mLastRewakeupTime = 0;
        block->startTime = t;
        block->timeout = TimeBase::scaleDelayMs(BLOCK_TIMEOUT_MS);
        const float confidence = JsonUtil::getFloat(block->params, "confidence", 0.0f);
        const int64_t pEos = JsonUtil::takeLong(block->params, "p_eos", 0);
        mLastEndTime = t;
        StreamStats::getInstance()->setEos(mStreamId, pEos);
        StreamStats::getInstance()->setConfidence(mStreamId, confidence);
        // This end block still goes on to the session below, but later audio is held back until a
        // status 0 block opens a new stream.
        mInStream = false;
        closeDataLog();
    } else {
        if (block->status == 0) {
            beginStream(block, streamId, t);
        }
        {
            std::lock_guard<std::mutex> log(mLogLock);
            mDataLog->write(block->getData(), size_t(block->getDataLen()), false);
        }
        block->startTime = t;
        block->timeout = TimeBase::scaleDelayMs(BLOCK_TIMEOUT_MS);
        // Audio outside a stream stops here, after the log write, and does not reach the session.
        if (!mInStream) {
            return;
        }
    }

    // Local intent processing keeps the stream state, statistics and log up to date but sends
    // nothing.
    if (mSession == nullptr || mIntentEngineType == "local") {
        return;
    }
    // Must precede encode, which replaces the data and with it the length.
    JsonUtil::putInt(block->params, "uncompress_block_len", block->getDataLen(), false);
    encode(block);
    mSession->writeData(block);
}

void IatUnit::beginStream(const android::sp<DataBlock>& block, const std::string& streamId, int64_t t)
{
    mInStream = true;
    mStreamId = streamId;
    // Read again for each stream, so a changed setting takes effect at the next status 0 block and
    // not in the middle of a stream.
    mIntentEngineType = intentEngineType();

    Json::Value& params = block->params;
    const std::string tag = JsonUtil::getString(params, "tag", "");
    // These values are read first because the block's parameters are replaced by the freshly built
    // request below; three of them are then put back, while p_bos goes only to the statistics.
    const int64_t prepTime = JsonUtil::takeLong(params, "prep_time", 0);
    const int64_t detectTime = JsonUtil::takeLong(params, "block_detect_time", 0);
    const int64_t pBos = JsonUtil::takeLong(params, "p_bos", 0);
    const std::string vadEos = JsonUtil::takeString(params, "vad_eos", "");

    Json::Value request(Json::objectValue);
    ParamsManager::buildDataParams(params, request);
    block->params = request;
    JsonUtil::putLong(block->params, "prep_time", prepTime, true);
    JsonUtil::putString(block->params, "vad_eos", vadEos, true);
    JsonUtil::putLong(block->params, "block_detect_time", detectTime, true);

    // A re-wakeup remembered at 1080 marks a stream beginning at 1500, 420 ms later, but not one
    // beginning at 1680, which is 600 ms later. Clearing the time makes it mark one stream at
    // most.
    if (mLastRewakeupTime != 0 && t - mLastRewakeupTime <= 599) {
        JsonUtil::putInt(block->params, "rewakeup", 1, true);
        mLastRewakeupTime = 0;
    }
    StreamStats::getInstance()->addStream(mStreamId, pBos);
    if (!tag.empty()) {
        StreamStats::getInstance()->setTag(mStreamId, tag);
    }
    std::lock_guard<std::mutex> log(mLogLock);
    mDataLog->open(mStreamId, ".pcm", false);
}

void IatUnit::closeDataLog()
{
    std::lock_guard<std::mutex> log(mLogLock);
    mDataLog->close();
}

// Replaces the block's PCM with coded bytes. The codec is chosen only at a status 0 block, so the
// rest of the stream uses the same one.
void IatUnit::encode(const android::sp<DataBlock>& block)
{
    if (block->status == 0) {
        const std::string encoding = JsonUtil::getString(block->params, "dte", "");
        // An unchanged encoding keeps the existing codec across streams; a changed one drops it
        // first, so a plain encoding leaves none.
        if (encoding != mEncoding) {
            mCodec = nullptr;
            const bool speex = StringUtil::startsWith(encoding, "speex");
            const bool opus = StringUtil::startsWith(encoding, "opus");
            if (speex || opus) {
                // For example, "speex-wb;7" splits into two pieces, giving a codec parameter of 7
                // and a wide-band encoder initialised with 1; "speex;7" gives the same parameter
                // but initialises with 0.
                const std::vector<std::string> pieces = StringUtil::split(encoding, ";");
                if (pieces.size() == 2) {
                    mCodecParam = StringUtil::toInt(pieces[1]);
                }
                mCodec = speex ? static_cast<AudioCodec*>(new SpeexCodec()) : new OpusCodec();
                const bool wide = StringUtil::startsWith(encoding, speex ? "speex-wb" : "opus-wb");
                if (mCodec->initEncoder(wide ? 1 : 0) != 0) {
                    printLog(0, LOG_ERROR, kTag, __LINE__, "AudioCodec init failed.");
                }
            }
            mEncoding = encoding;
        }
    }
    const bool coded = StringUtil::startsWith(mEncoding, "speex") || StringUtil::startsWith(mEncoding, "opus");
    if (!coded || block->getDataLen() <= 0 || mCodec == nullptr) {
        return;
    }
    // Goes in as the buffer's capacity and is then read as the number of coded bytes.
    int length = ENCODE_BUFFER_BYTES;
    const int rc = mCodec->encode(block->getData(), block->getDataLen(), mEncodeBuffer, &length,
                                  static_cast<int16_t>(mCodecParam));
    if (rc != 0) {
        // Raw PCM must not go out under a coded stream's encoding: what was
        // coded (possibly nothing) replaces it.
        printLog(0, LOG_ERROR, kTag, __LINE__, "encode failed, error=%d.", rc);
    }
    // A length outside the buffer would make the copy below read beyond it, so it counts as no
    // output.
    if (length < 0 || length > ENCODE_BUFFER_BYTES) {
        length = 0;
    }
    Buffer* out = Buffer::alloc(size_t(length));
    if (out == nullptr) {
        return;
    }
    std::memcpy(out->data(), mEncodeBuffer, size_t(length));
    // The old bytes are released only once the new buffer exists, and before the pointer to them
    // is overwritten.
    block->releaseData();
    block->data = out;
}

} // namespace naxo
