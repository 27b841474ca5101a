/*
 * Listens for a wake phrase in written audio and lets the audio through to the VAD unit once it is
 * heard. writeAudio caches a copy of a block and posts its 960-byte frames to the handler on
 * "NAXOWKX", which writes them into the engine. A wake-up comes back as a queued message that
 * turns passing on and queues a search, which drops cached blocks up to the phrase's end. The next
 * written block flushes what the cache still holds, and later blocks follow directly. Locks nest
 * as mHandleLock, mLock, mCacheLock, mVadLock, so code holding mLock must not await the handler.
 */
#include "WkxUnit.h"

#include <json/value.h>

#include "AudioBlock.h"
#include "BusinessModule.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NAXOScheduler.h"
#include "ParamsManager.h"
#include "SdkConstants.h"
#include "VadUnit.h"
#include "naxo/NAXODefs.h"

namespace naxo {

namespace {

const char* const kTag = "WkxUnit";

constexpr int kFrameBytes = 960;
// Five seconds at kBytesPerMs: 160000 / 32 = 5000 ms. cacheAudio divides it by a block's length,
// so 1280-byte blocks give a limit of 125 blocks.
constexpr int kCacheBytes = 160000;
// Holds the queue to 201 blocks while no limit is known, and also when small blocks give a higher
// one, such as 500 for 320-byte blocks.
constexpr size_t kCacheBound = 200;
constexpr int kBytesPerMs = 32;
constexpr int kStatusContinue = 2;
// The "wkx" keys of the threshold and the session type.
const char* const KEY_WKX_THRESHOLD = sdktext::K_WKX_THRESHOLD;
const char* const KEY_WKX_SST = sdktext::K_SST;

// A block the receiver owns; one without bytes keeps only its status.
android::sp<DataBlock> copyBlock(const DataBlock& block)
{
    if (block.data == nullptr) {
        android::sp<DataBlock> empty = new AudioBlock();
        empty->status = block.status;
        return empty;
    }
    return AudioBlock::copyOf(block);
}

// An empty path stays empty and one with "fo|" anywhere in it is left alone: "/data/wake.bin"
// becomes "fo|/data/wake.bin" and then stays so.
std::string withResPrefix(std::string path)
{
    if (!path.empty() && path.find("fo|") == std::string::npos) {
        path = "fo|" + path;
    }
    return path;
}

} // namespace

// ---- the audio handler ----

WkxUnit::AudioHandler::AudioHandler(const android::sp<Looper>& looper, const android::sp<WkxUnit>& unit)
    : Handler(looper), mUnit(unit)
{
}

void WkxUnit::AudioHandler::handleMessage(const LooperMessage& message)
{
    std::lock_guard<std::mutex> hold(mHandleLock);
    if (mUnit == nullptr) {
        return;
    }
    switch (message.what) {
    case MSG_AUDIO:
        mUnit->engineWrite(static_cast<DataBlock*>(message.obj.get()));
        break;
    case MSG_FIND:
        mUnit->findWakeupAudio(message.str);
        break;
    case MSG_WAKEUP_NOTIFY:
        mUnit->wakeup(message.str);
        break;
    default:
        break;
    }
}

// Waits for the message in progress by taking mHandleLock, so calling this from inside a message
// would block for good. The local reference keeps the unit alive until both locks are released.
void WkxUnit::AudioHandler::stop()
{
    android::sp<WkxUnit> unit;
    {
        std::lock_guard<std::mutex> hold(mHandleLock);
        unit = mUnit;
        mUnit.clear();
    }
    {
        std::lock_guard<std::mutex> hold(mPostLock);
        mStopped = true;
    }
    removeAllMessages();
}

// Has a lock of its own because a message may post while mHandleLock is held, as wakeup does with
// MSG_FIND. A post either lands before stop's final clearing or sees mStopped.
void WkxUnit::AudioHandler::post(const LooperMessage& message)
{
    std::lock_guard<std::mutex> hold(mPostLock);
    if (mStopped) {
        removeAllMessages();
        return;
    }
    sendMessage(message);
}

// ---- the unit ----

WkxUnit::WkxUnit(BusinessModule* owner) : AudioFlowUnit("WkxUnit", owner) {}

WkxUnit::~WkxUnit() = default;

// init comes first because the engine and the session use the values it reads; the thread starts
// once a session is open. A second start without stop keeps the thread and handler but turns
// passing off.
int WkxUnit::start()
{
    std::lock_guard<std::mutex> hold(mLock);
    init();
    const int created = createEngine();
    if (created != 0) {
        return created;
    }
    const int begun = startSession();
    if (begun != 0) {
        return begun;
    }
    if (mThread == nullptr) {
        android::sp<Looper> looper = startThread("NAXOWKX", -20, mThread);
        if (looper != nullptr) {
            std::lock_guard<std::mutex> held(mHandlerRefLock);
            mHandler = new AudioHandler(looper, this);
        }
    }
    mPassAudio = false;
    mStarted = true;
    printLog(0, LOG_DEBUG, kTag, __LINE__, "WkxUnit started.");
    return 0;
}

int WkxUnit::createEngine()
{
    mEngine = WKXEngine::create(mLibPath, this);
    if (mEngine == nullptr) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "create WKXEngine error!");
        return 2;
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "create WKXEngine success!");
    return 0;
}

int WkxUnit::startSession()
{
    const std::string params = sessionParams();
    const int code = mEngine->sessionBegin(params);
    printLog(0, LOG_DEBUG, kTag, __LINE__, "wkx ssb params is %s.", params.c_str());
    if (code != 0) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "start WKX agent error!");
    }
    return code;
}

std::string WkxUnit::sessionParams() const
{
    return "wkx_res_path=" + mResPath + ",wkx_threshold=" + mThreshold + ",sst=" + mSst;
}

void WkxUnit::stop()
{
    // The handler goes first and outside the unit lock: a message being
    // handled on "NAXOWKX" may be inside the library, which may be waiting
    // for its own thread to report a wake-up.
    android::sp<AudioHandler> detached;
    {
        std::lock_guard<std::mutex> hold(mHandlerRefLock);
        detached = mHandler;
        mHandler.clear();
    }
    if (detached != nullptr) {
        detached->stop();
    }
    std::lock_guard<std::mutex> hold(mLock);
    stopUnit();
}

// Needs mLock held and the handler already detached. The VAD unit is let go too, so after a
// restart, reset included, passed blocks are dropped until setVadUnit is called again.
void WkxUnit::stopUnit()
{
    {
        std::lock_guard<std::mutex> held(mCacheLock);
        mCache.clear();
    }
    if (mThread != nullptr) {
        mThread->requestExit();
        mThread.clear();
    }
    if (mEngine != nullptr) {
        mEngine->destroy();
        mEngine = nullptr;
    }
    {
        std::lock_guard<std::mutex> held(mVadLock);
        mVadUnit.clear();
    }
    mPassAudio = false;
    mWoken = false;
    mLastPosition = 0;
    mStarted = false;
    printLog(0, LOG_DEBUG, kTag, __LINE__, "WkxUnit stopped.");
}

void WkxUnit::reset()
{
    stop();
    start();
    printLog(0, LOG_DEBUG, kTag, __LINE__, "WkxUnit reset.");
}

void WkxUnit::release()
{
    stop();
}

std::string WkxUnit::readResPath() const
{
    return withResPrefix(ParamsManager::getString(sdktext::K_WKX, sdktext::K_RES_PATH, ""));
}

void WkxUnit::init()
{
    mResPath = readResPath();
    mLibPath = ParamsManager::getString(sdktext::K_WKX, sdktext::K_ZSR_LIB_PATH, "libzsr.so");
    mThreshold =
        ParamsManager::getString(sdktext::K_WKX, KEY_WKX_THRESHOLD, sdktext::K_WKX_THRESHOLD_DEFAULT);
    mSst = ParamsManager::getString(sdktext::K_WKX, KEY_WKX_SST, "wakeup");
}

// Compares without storing, so it goes on answering 1 until init reads the new path at the next
// start. A changed threshold, session type or library path does not count here.
int WkxUnit::updateParams()
{
    const std::string path = readResPath();
    std::lock_guard<std::mutex> hold(mLock);
    if (path != mResPath) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "critical params changed.");
        return 1;
    }
    return 0;
}

// Cached positions are compared with the session's "eos", so they start again from 0 along with
// the session. A zero limit lets the next block with bytes set it anew; the parameters are those
// init last read.
void WkxUnit::resetWakeup()
{
    std::lock_guard<std::mutex> hold(mLock);
    {
        std::lock_guard<std::mutex> held(mCacheLock);
        mCache.clear();
        mCacheLimit = 0;
        mLastPosition = 0;
    }
    mPassAudio = false;
    mWoken = false;
    if (mEngine != nullptr) {
        mEngine->restartSession(sessionParams());
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "WkxUnit resetWakeup.");
}

void WkxUnit::setVadUnit(const android::sp<VadUnit>& unit)
{
    std::lock_guard<std::mutex> hold(mVadLock);
    mVadUnit = unit;
}

// Does not set mWoken, so without a pending wake-up the VAD unit gets new blocks but no cached
// ones.
void WkxUnit::setPassAudio(bool on)
{
    std::lock_guard<std::mutex> hold(mLock);
    mPassAudio = on;
}

// The flush comes before the current block to keep the VAD unit's audio in order. Caching and
// feeding go on while passing is on, so a second wake-up can be heard; its flush may repeat blocks
// the VAD unit already had, after wakeup has reset that unit.
void WkxUnit::writeAudio(const android::sp<DataBlock>& block)
{
    if (block == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(mLock);
    if (mPassAudio) {
        if (mWoken) {
            flushCachedAudio();
            mWoken = false;
        }
        handOn(copyBlock(*block));
    }
    cacheAudio(block);
    feedEngine(block);
}

// Drops the block when no VAD unit is set. The caller holds mLock, so the VAD unit's writeAudio
// must not call back on this thread into methods that take it, such as setPassAudio.
void WkxUnit::handOn(const android::sp<DataBlock>& block)
{
    std::lock_guard<std::mutex> hold(mVadLock);
    if (mVadUnit != nullptr) {
        mVadUnit->writeAudio(block);
    }
}

void WkxUnit::cacheAudio(const android::sp<DataBlock>& block)
{
    android::sp<DataBlock> copy = copyBlock(*block);
    const int length = copy->getDataLen();
    std::lock_guard<std::mutex> hold(mCacheLock);
    if (mCacheLimit == 0 && length > 0) {
        mCacheLimit = static_cast<uint16_t>(kCacheBytes / length);
    }
    if (mCacheLimit != 0 && mCache.size() >= mCacheLimit) {
        mCache.pop_front();
    } else if (mCache.size() > kCacheBound) {
        mCache.pop_front();
    }
    int64_t position;
    // Positions are byte offsets in the written stream: 1280-byte blocks lie at 0, 1280, 2560. If
    // the cache was emptied after that, the next position is 2560 + 1280 = 3840, which uses the
    // new block's length for the last one's and so relies on equal lengths.
    if (!mCache.empty()) {
        position = mCache.back().position + mCache.back().block->getDataLen();
    } else {
        position = mLastPosition == 0 ? 0 : mLastPosition + length;
    }
    mLastPosition = position;
    mCache.push_back(WkxCacheEntry{position, copy});
}

// Frames are taken out even without a handler and then let go, so full frames written while
// stopped do not pile up in the cutter.
void WkxUnit::feedEngine(const android::sp<DataBlock>& block)
{
    if (block->data == nullptr || !mCutter.append(static_cast<const char*>(block->data->data()), block->getDataLen())) {
        return;
    }
    android::sp<AudioHandler> target = handler();
    for (Buffer* frame = mCutter.takeFrame(); frame != nullptr; frame = mCutter.takeFrame()) {
        android::sp<DataBlock> piece = new AudioBlock(frame, block->params, block->status, 0, 0);
        if (target != nullptr) {
            target->post(LooperMessage(MSG_AUDIO, 0, 0, std::string(), piece));
        }
    }
}

android::sp<WkxUnit::AudioHandler> WkxUnit::handler()
{
    std::lock_guard<std::mutex> hold(mHandlerRefLock);
    return mHandler;
}

// mLock is held just to read the pointer, since keeping it through the write would stall writers
// while the library works. The frame goes in as kStatusContinue whatever its block's status was.
void WkxUnit::engineWrite(const android::sp<DataBlock>& frame)
{
    WKXEngine* engine;
    {
        std::lock_guard<std::mutex> hold(mLock);
        engine = mEngine;
    }
    // The engine outlives this call: stop destroys it only after this
    // handler was detached, which waits for the message being handled.
    if (engine != nullptr && frame != nullptr && frame->data != nullptr) {
        engine->write(frame->data->data(), static_cast<unsigned int>(frame->getDataLen()), kStatusContinue);
    }
}

void WkxUnit::onWakeup(const std::string& info)
{
    // On the library's thread, possibly inside an engine write on "NAXOWKX":
    // the work goes behind it instead of waiting for the unit lock.
    android::sp<AudioHandler> target = handler();
    if (target == nullptr) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "wakeup while stopped, info=%s.", info.c_str());
        return;
    }
    target->post(LooperMessage(MSG_WAKEUP_NOTIFY, 0, 0, info));
}

// With passing already on, the VAD unit is reset to start over after the new phrase. The text is
// stored before MSG_WAKEUP goes out, so receivers find it. Both steps run without mLock but still
// inside the message, so neither may call stop on this thread.
void WkxUnit::wakeup(const std::string& info)
{
    {
        std::lock_guard<std::mutex> hold(mLock);
        mWoken = true;
        if (mPassAudio) {
            std::lock_guard<std::mutex> held(mVadLock);
            if (mVadUnit != nullptr) {
                mVadUnit->reset(true);
            }
        } else {
            mPassAudio = true;
        }
        android::sp<AudioHandler> target = handler();
        if (target != nullptr) {
            target->post(LooperMessage(MSG_FIND, 0, 0, info));
        }
    }
    if (WakeupInfoStore* store = dynamic_cast<WakeupInfoStore*>(getOwner().get())) {
        store->setWakeupInfo(info);
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "wkx wakeup, info=%s.", info.c_str());
    sendMessage(LooperMessage(naxo::MSG_WAKEUP, 0, 0, info));
}

// Takes none of the unit's locks itself, because create can report a failed load while start holds
// mLock.
void WkxUnit::onError(int code, const std::string& description)
{
    sendError(code, description);
    printLog(0, LOG_ERROR, kTag, __LINE__, "wkx error=%d, des is %s.", code, description.c_str());
}

bool WkxUnit::parseWakeupRange(const std::string& info, int& bos, int& eos)
{
    Json::Value root;
    bool valid = false;
    if (!JsonUtil::parse(info, root) || !root.isObject()) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "wakeup result is invalid json.");
    } else if (!root.isMember("eos")) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "wakeup result has no key 'eos'.");
    } else if (!root.isMember("bos")) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "wakeup result has no key 'bos'.");
    } else {
        bos = JsonUtil::getInt(root, "bos", 0);
        eos = JsonUtil::getInt(root, "eos", 0);
        valid = true;
    }
    if (!valid) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "invalid wakeup result!");
        return false;
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "wakeup result bos is %d, eos is %d.", bos, eos);
    return true;
}

// Drops blocks up to and including the one in which the phrase ends. With eos 1980, end is 1980 *
// 32 = 63360; of 1280-byte blocks the one at 62720 ends at 64000 and is the last to go. If no
// block reaches that far, the cache ends up empty.
void WkxUnit::findWakeupAudio(const std::string& info)
{
    std::lock_guard<std::mutex> hold(mCacheLock);
    if (mCache.empty()) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "audio queue is empty.");
        return;
    }
    int bos = 0;
    int eos = 0;
    if (!parseWakeupRange(info, bos, eos)) {
        return;
    }
    // Widened first, as an int product would overflow once eos passes about 67 million ms.
    const int64_t end = static_cast<int64_t>(eos) * kBytesPerMs;
    while (!mCache.empty()) {
        const WkxCacheEntry entry = mCache.front();
        mCache.pop_front();
        if (entry.position + entry.block->getDataLen() >= end) {
            printLog(0, LOG_DEBUG, kTag, __LINE__, "wake up audio found");
            return;
        }
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "can not find wakeup audio in queue.");
}

// Leaves out the three oldest blocks when there are at least three: of ten blocks seven go on, of
// three none, of two both. Holding the cache lock to the end keeps a search from cutting in.
void WkxUnit::flushCachedAudio()
{
    std::lock_guard<std::mutex> hold(mCacheLock);
    if (mCache.size() > 2) {
        mCache.erase(mCache.begin(), mCache.begin() + 3);
    }
    while (!mCache.empty()) {
        handOn(mCache.front().block);
        mCache.pop_front();
    }
}

android::sp<Looper> WkxUnit::getLooper()
{
    std::lock_guard<std::mutex> hold(mLock);
    return mThread != nullptr ? mThread->getLooper() : nullptr;
}

uint16_t WkxUnit::getCacheLimit()
{
    std::lock_guard<std::mutex> hold(mCacheLock);
    return mCacheLimit;
}

std::deque<int64_t> WkxUnit::cachedPositions()
{
    std::lock_guard<std::mutex> hold(mCacheLock);
    std::deque<int64_t> out;
    for (const WkxCacheEntry& entry : mCache) {
        out.push_back(entry.position);
    }
    return out;
}

} // namespace naxo
