/*
 * Runs speech recognition on the device through a library opened at run time. IsrSession wraps the
 * library's functions and one session handle; AsrUnit feeds it. Audio blocks are queued to a write
 * thread, which opens a session on the first block, pushes the data and then waits for the
 * outcome. The library's callbacks reach the unit through a global pointer, pass results to the
 * result scheduler and leave closing the session to a second thread. A grammar id must be known
 * before recognition can start, and the flags under mFlagLock keep the two threads in step.
 */
#include "AsrUnit.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <map>

#include <json/value.h>

#include "BusinessModule.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NAXOEvent.h"
#include "NAXOEventHolder.h"
#include "NAXOScheduler.h"
#include "ParamsManager.h"
#include "ResultScheduler.h"
#include "SdkConstants.h"
#include "TimeBase.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

namespace naxo {

namespace {

const char* const kTag = "IsrSession";
const char* const kUnitTag = "AsrUnit";
const char* const kLibrary = "libzsr.so";

constexpr int kAudioChunk = 2;
constexpr int kAudioLast = 4;
constexpr int kRecogStatusPreset = 2;
// onError answers this code and kNoMatchOther with a result that carries rc 4; kNoResult, like
// other codes, is only logged there.
constexpr int kNoMatch = 20005;
constexpr int kNoMatchOther = 23008;
constexpr int kNoResult = 10118;
constexpr int kMsgBlock = 1;
constexpr int kMsgSessionEnd = 2;

// These signatures have to match the library's exports exactly: dlsym returns an untyped address,
// so the compiler cannot catch a difference.
typedef const char* (*SessionBeginFn)(const char*, const char*, int*);
typedef int (*AudioWriteFn)(const char*, const void*, unsigned int, int, int*, int*);
typedef int (*RegisterNotifyFn)(const char*, IsrResultCallback, IsrStatusCallback, IsrErrorCallback, void*);
typedef int (*SessionEndFn)(const char*, const char*);
typedef int (*BuildGrammarFn)(const char*, const char*, unsigned int, const char*, IsrBuildCallback, void*);
typedef int (*UpdateLexiconFn)(const char*, const char*, unsigned int, const char*, IsrLexiconCallback, void*);

// The library's functions, shared by every session; each load that opens the
// library sets them. The library is never unloaded.
std::atomic<SessionBeginFn> gSessionBegin{nullptr};
std::atomic<AudioWriteFn> gAudioWrite{nullptr};
std::atomic<RegisterNotifyFn> gRegisterNotify{nullptr};
std::atomic<SessionEndFn> gSessionEnd{nullptr};
std::atomic<BuildGrammarFn> gBuildGrammar{nullptr};
std::atomic<UpdateLexiconFn> gUpdateLexicon{nullptr};

// Gives null for a name the library does not export; load checks for that.
template <typename Fn>
Fn resolve(void* library, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// The unit the library's callbacks report to.
std::mutex gUnitLock;
// Set by the constructor, so the unit built last receives the callbacks. The strong reference
// keeps that unit alive until release clears it.
android::sp<AsrUnit> gUnit;

// Returns a counted copy made under the lock, so a callback can go on using the unit even if
// release clears the global meanwhile.
android::sp<AsrUnit> currentUnit()
{
    std::lock_guard<std::mutex> hold(gUnitLock);
    return gUnit;
}

} // namespace

// ---- the library binding ----

IsrSession::IsrSession()
{
    load();
}

// Returns at once when this session has loaded before. Otherwise it opens the library and looks up
// all six functions. A failure leaves loaded false, and a later call tries again.
bool IsrSession::load()
{
    if (loaded) {
        return true;
    }
    void* library = dlopen(kLibrary, RTLD_LAZY);
    if (library == nullptr) {
        // dlerror may return null, which must not reach the %s of the log line.
        const char* error = dlerror();
        printLog(0, LOG_ERROR, kTag, __LINE__, "load zsr lib error, %s.", error != nullptr ? error : "");
        return false;
    }
    const SessionBeginFn begin = resolve<SessionBeginFn>(library, "QISRSessionBegin");
    const AudioWriteFn write = resolve<AudioWriteFn>(library, "QISRAudioWrite");
    const RegisterNotifyFn notify = resolve<RegisterNotifyFn>(library, "QISRRegisterNotify");
    const SessionEndFn end = resolve<SessionEndFn>(library, "QISRSessionEnd");
    const BuildGrammarFn build = resolve<BuildGrammarFn>(library, "QISRBuildGrammar");
    const UpdateLexiconFn lexicon = resolve<UpdateLexiconFn>(library, "QISRUpdateLexicon");
    gSessionBegin = begin;
    gAudioWrite = write;
    gRegisterNotify = notify;
    gSessionEnd = end;
    gBuildGrammar = build;
    gUpdateLexicon = lexicon;
    // One missing function is enough to keep loaded false. The other methods rely on this: they
    // test loaded and then call through the pointers without a null check.
    loaded = begin != nullptr && write != nullptr && notify != nullptr && end != nullptr && build != nullptr &&
             lexicon != nullptr;
    if (loaded) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "load libzsr success.");
    }
    return loaded;
}

// Opens a session and keeps its handle for the writes that follow. An empty grammar list is passed
// as null.
int IsrSession::sessionBegin(const std::string& grammarList, const std::string& params)
{
    if (!loaded) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(lock);
    // Preset to failure, so a begin function that leaves the code unset is not taken for success.
    int code = -1;
    handle = gSessionBegin.load()(grammarList.empty() ? nullptr : grammarList.c_str(), params.c_str(), &code);
    return code;
}

// Needs an open session, so it comes after sessionBegin, and it refuses the call if one of the
// three callbacks is missing.
int IsrSession::registerNotify(IsrResultCallback result, IsrStatusCallback status, IsrErrorCallback error)
{
    if (!loaded) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (handle == nullptr || result == nullptr || status == nullptr || error == nullptr) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "registerNotify error, entry exception.");
        return -1;
    }
    // No user pointer is passed: the callbacks find their unit through currentUnit instead.
    return gRegisterNotify.load()(handle, result, status, error, nullptr);
}

// Shared path for audio and for the end mark. The lock is held through the library call, so
// sessionEnd cannot end the handle while a write is using it. After the session has ended the
// handle is null and the write returns -1.
int IsrSession::audioWrite(const void* data, unsigned int length, int audioStatus)
{
    if (!loaded) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (handle == nullptr) {
        printLog(0, LOG_DEBUG, kTag, __LINE__, "AsrUnit stopped.");
        return -1;
    }
    int recogStatus = kRecogStatusPreset;
    const int code = gAudioWrite.load()(handle, data, length, audioStatus, &epStatus, &recogStatus);
    printLog(0, LOG_DEBUG, kTag, __LINE__, "audioWrite done, length:%d.", static_cast<int>(length));
    return code;
}

// Rejects null or empty data, so the null buffer of length 0 that marks the end of the audio can
// only come from pushEndFlag.
int IsrSession::pushAudioData(const void* data, int length)
{
    if (!loaded) {
        return -1;
    }
    if (data == nullptr || length <= 0) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "data is null.");
        return -1;
    }
    return audioWrite(data, static_cast<unsigned int>(length), kAudioChunk);
}

int IsrSession::pushEndFlag()
{
    return audioWrite(nullptr, 0, kAudioLast);
}

// Can be called repeatedly: with no open session it returns 0. This matters because both stop and
// a queued end message may try to close the same session.
int IsrSession::sessionEnd(const std::string& hints)
{
    if (!loaded) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (handle == nullptr) {
        printLog(0, LOG_INFO, kTag, __LINE__, "sessionEnd has done.");
        return 0;
    }
    const int64_t begin = TimeBase::bootMs();
    const int code = gSessionEnd.load()(handle, hints.c_str());
    // The handle is dropped only on success; after an error it stays, so a later call can try
    // again.
    if (code == 0) {
        handle = nullptr;
        printLog(0, LOG_DEBUG, kTag, __LINE__, "sessionEnd done.");
    } else {
        printLog(0, LOG_ERROR, kTag, __LINE__, "sessionEnd error, time=%lldms, errorCode:%d",
                 static_cast<long long>(TimeBase::bootMs() - begin), code);
    }
    return code;
}

// Works without an open session and so takes neither the handle nor its lock. The return value is
// what the library says to the request itself; the callback gets a code of its own. errorText is
// written only on failure.
int IsrSession::buildGrammar(const std::string& type, const std::string& content, const std::string& params,
                             IsrBuildCallback callback, std::string& errorText)
{
    if (!loaded) {
        errorText = "libzsr.so load fail.";
        return -1;
    }
    const int code = gBuildGrammar.load()(type.c_str(), content.data(), static_cast<unsigned int>(content.size()),
                                          params.c_str(), callback, nullptr);
    if (code != 0) {
        errorText = "build grammar fail.";
    }
    printLog(0, LOG_DEBUG, kTag, __LINE__, "qisrBuildGrammar leave: %d", code);
    return code;
}

// Follows the same pattern as buildGrammar, with the slot name in place of the grammar type.
int IsrSession::updateLexicon(const std::string& name, const std::string& content, const std::string& params,
                              IsrLexiconCallback callback, std::string& errorText)
{
    if (!loaded) {
        errorText = "load libzsr.so fail.";
        return -1;
    }
    const int code = gUpdateLexicon.load()(name.c_str(), content.data(), static_cast<unsigned int>(content.size()),
                                           params.c_str(), callback, nullptr);
    if (code != 0) {
        errorText = "update local lexicon fail.";
    }
    return code;
}

// ---- the library's callbacks ----

void isrSessionRsltCallBack(const char*, const char* result, int length, int status, void*)
{
    // Taken first, so that waiting for the unit's lock does not shift the time of arrival.
    const int64_t recvTime = TimeBase::wallMs();
    android::sp<AsrUnit> unit = currentUnit();
    if (unit != nullptr) {
        unit->onResult(result, length, status, recvTime);
    }
}

// Status changes are only logged; the flow of a session depends on the result and error callbacks.
void isrSessionStusCallBack(const char*, int type, int status, int, const void*, void*)
{
    printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "isrSessionStusCallBack, stusCb:%d, type:%d.", status, type);
}

void isrSessionErrorCallBack(const char*, int code, const char*, void*)
{
    android::sp<AsrUnit> unit = currentUnit();
    if (unit != nullptr) {
        unit->onError(code);
    }
}

// Returns 0 whether or not a unit is there; without one the outcome is dropped.
int build_grammar_cb(int code, const char* info, void*)
{
    android::sp<AsrUnit> unit = currentUnit();
    if (unit != nullptr) {
        unit->onGrammarBuilt(code, info);
    }
    return 0;
}

int update_lexicon_cb(int code, const char* info, void*)
{
    android::sp<AsrUnit> unit = currentUnit();
    if (unit == nullptr) {
        printLog(0, LOG_DEBUG, "update_lexicon_cb", __LINE__, "global pointer is null. ");
        return 0;
    }
    unit->onLexiconUpdated(code, info);
    return 0;
}

// ---- the unit ----

AsrUnit::AsrHandler::AsrHandler(const android::sp<Looper>& looper, const android::sp<AsrUnit>& unit)
    : Handler(looper), mUnit(unit)
{
}

void AsrUnit::AsrHandler::handleMessage(const LooperMessage& message)
{
    // The cast relies on writeAudio, which posts this message with a DataBlock as its object.
    if (message.what == kMsgBlock) {
        mUnit->processBlock(static_cast<DataBlock*>(message.obj.get()));
    }
}

AsrUnit::AsrSessionEndHandler::AsrSessionEndHandler(const android::sp<Looper>& looper,
                                                   const android::sp<AsrUnit>& unit)
    : Handler(looper), mUnit(unit)
{
}

void AsrUnit::AsrSessionEndHandler::handleMessage(const LooperMessage& message)
{
    // Runs on the end thread. arg1 is the result status or error code that postSessionEnd was
    // given.
    if (message.what == kMsgSessionEnd) {
        mUnit->stopRecognizing(message.arg1);
    }
}

// Publishes the unit as the last step, so a callback that finds it also finds the session and both
// loopers in place. The handlers are not made here but in start.
AsrUnit::AsrUnit(BusinessModule* owner) : AudioFlowUnit("AsrUnit", owner)
{
    init();
    buildDir = std::string(getNAXODir()) + "asr/grammar/";
    mIsrSessionPtr = new IsrSession();
    mWriteLooper = startThread("ASR-WAThread", -20, mWriteThread);
    mEndLooper = startThread("ASR-SEThread", 0, mEndThread);
    std::lock_guard<std::mutex> hold(gUnitLock);
    gUnit = this;
}

// A second call while started changes nothing and still returns 0. The unit lock is taken before
// the handler lock, the same order as in stop and writeAudio; reversing it in one place could
// deadlock.
int AsrUnit::start()
{
    std::lock_guard<std::mutex> hold(mUnitLock);
    if (mStarted) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "already started.");
        return 0;
    }
    {
        std::lock_guard<std::mutex> handlers(mHandlerLock);
        mWriteHandler = new AsrHandler(mWriteLooper, this);
        mAsrSessionEndHandler = new AsrSessionEndHandler(mEndLooper, this);
    }
    mStarted = true;
    {
        // With active cleared, middle and last blocks are ignored until a first block has opened a
        // session.
        std::lock_guard<std::mutex> flagHold(mFlagLock);
        flags.active = false;
    }
    readParams();
    printLog(0, LOG_INFO, kUnitTag, __LINE__, "started success.");
    return 0;
}

// Works in three steps: refuse new blocks and empty the queue, wake the write thread, then close
// the session on the caller's thread. Once mStarted is false, results and errors that still arrive
// are dropped. The handlers stay in place until release or the next start.
void AsrUnit::stop()
{
    if (!mStarted) {
        printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "already stopped.");
        return;
    }
    {
        // The queued blocks go before the write thread is let go: released
        // first, it would open a session for a block that came before the stop.
        std::lock_guard<std::mutex> hold(mUnitLock);
        mStarted = false;
        std::lock_guard<std::mutex> handlers(mHandlerLock);
        if (mWriteHandler != nullptr) {
            mWriteHandler->removeAllMessages();
        }
    }
    // The write thread may be blocked in waitForResult, and the result it waits for may not come
    // any more.
    clearWaiting();
    stopRecognizing(0);
    printLog(0, LOG_INFO, kUnitTag, __LINE__, "stopped success.");
}

// Since start reads the resource path and threshold again, a reset also brings changed settings
// into use.
void AsrUnit::reset()
{
    stop();
    start();
}

// Stops first, so the write thread is not left waiting when its looper is asked to exit. The
// handlers are moved to local references under the lock: writeAudio and postSessionEnd then see
// null, while their queues can still be emptied here.
void AsrUnit::release()
{
    stop();
    android::sp<AsrHandler> writer;
    android::sp<AsrSessionEndHandler> ender;
    {
        std::lock_guard<std::mutex> handlers(mHandlerLock);
        writer = mWriteHandler;
        ender = mAsrSessionEndHandler;
        mWriteHandler.clear();
        mAsrSessionEndHandler.clear();
    }
    if (mWriteThread != nullptr) {
        mWriteThread->requestExit();
    }
    if (writer != nullptr) {
        writer->removeAllMessages();
    }
    if (mEndThread != nullptr) {
        mEndThread->requestExit();
    }
    if (ender != nullptr) {
        ender->removeAllMessages();
    }
    std::lock_guard<std::mutex> hold(gUnitLock);
    // A unit constructed later may have taken the global over; it must keep receiving callbacks.
    if (gUnit == this) {
        gUnit.clear();
    }
}

void AsrUnit::init() {}

// Puts the "fo|" marker in front of a path that lacks it: "asr/common.jet" becomes
// "fo|asr/common.jet". A path that has the marker anywhere is left alone, and an empty one stays
// empty.
std::string AsrUnit::readResPath()
{
    std::string path = ParamsManager::getString(sdktext::K_ASR, sdktext::K_RES_PATH, "");
    if (!path.empty() && path.find("fo|") == std::string::npos) {
        path = "fo|" + path;
    }
    return path;
}

// Both settings are fetched first and stored under one hold of the lock, so makeSessionParams
// cannot pair a new path with an old threshold.
void AsrUnit::readParams()
{
    const std::string path = readResPath();
    const std::string value = ParamsManager::getString(sdktext::K_ASR, sdktext::K_THRESHOLD, "");
    std::lock_guard<std::mutex> hold(mTextLock);
    resPath = path;
    threshold = value;
}

// Only compares the current settings with the stored ones and returns 1 if either differs. It does
// not store them, so it goes on returning 1 until start or buildGrammar has run readParams.
int AsrUnit::updateParams()
{
    const std::string path = readResPath();
    const std::string value = ParamsManager::getString(sdktext::K_ASR, sdktext::K_THRESHOLD, "");
    bool changed;
    {
        std::lock_guard<std::mutex> hold(mTextLock);
        changed = path != resPath || value != threshold;
    }
    if (changed) {
        printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "critical params changed.");
        return 1;
    }
    return 0;
}

std::string AsrUnit::getGrammarId()
{
    std::lock_guard<std::mutex> hold(mTextLock);
    return grammarId;
}

// Builds the parameter text for one of three uses. Recognition adds the threshold, the local
// grammar and the audio settings; a lexicon update adds the grammar list; a build needs neither.
// The first two return an empty string while no grammar id is known.
std::string AsrUnit::makeSessionParams(RecognizeMode mode)
{
    std::map<std::string, std::string> entries;
    std::string grammar;
    {
        std::lock_guard<std::mutex> hold(mTextLock);
        grammar = grammarId;
        entries[sdktext::K_ASR_RES_PATH] = resPath;
        if (mode == MODE_RECOGNIZE) {
            entries[sdktext::K_ASR_THRESHOLD] = threshold;
        }
    }
    if (mode != MODE_BUILD && grammar.empty()) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "grammarId not exist, build grammar first.");
        return std::string();
    }
    entries[sdktext::K_ENGINE_TYPE] = "local";
    entries[sdktext::K_TEXT_ENCODING] = sdktext::K_UTF_8;
    entries[sdktext::K_SAMPLE_RATE] = std::to_string(sampleRate);
    // The build and the later recognition must name the same directory, which holds as long as
    // grammarId is the same in both.
    entries[sdktext::K_GRM_BUILD_PATH] = buildDir + grammar;
    if (mode == MODE_RECOGNIZE) {
        entries[sdktext::K_LOCAL_GRAMMAR] = grammar;
        entries[sdktext::K_AUDIO_SOURCE] = "-1";
        entries[sdktext::K_REQUEST_AUDIO_FOCUS] = "0";
        entries[sdktext::K_RESULT_TYPE] = sdktext::K_JSON;
        entries["vad_enable"] = "0";
    } else if (mode == MODE_LEXICON) {
        entries[sdktext::K_GRAMMAR_LIST] = grammar;
    }
    std::string text;
    // The map yields its entries in key order, and each ends in a comma, the last one too: a=1 and
    // b=2 give "a=1,b=2,".
    for (const auto& entry : entries) {
        text += entry.first + "=" + entry.second + ",";
    }
    return text;
}

// Puts the given id into the grammar's own name line: "!grammar call;" with the id "main" becomes
// "!grammar main;". Text without the directive comes back unchanged.
std::string AsrUnit::replaceGrammarName(const std::string& content, const std::string& grammarId)
{
    static const std::string kDirective = "!grammar ";
    const size_t begin = content.find(kDirective);
    if (begin == std::string::npos) {
        printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "grammarContent find warning, can not find start location");
        return content;
    }
    size_t end = content.find(';', begin);
    if (end == std::string::npos) {
        printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "grammarContent find warning, can not find end location");
        end = content.size();
    }
    // The tail starts at the semicolon itself, so the terminator is kept.
    return content.substr(0, begin) + kDirective + grammarId + content.substr(end);
}

// Queues the block and returns without waiting for recognition. The unit lock is held from the
// check of mStarted to the send, so no block can slip into the queue after stop has emptied it.
void AsrUnit::writeAudio(const android::sp<DataBlock>& block)
{
    std::lock_guard<std::mutex> hold(mUnitLock);
    if (!mStarted) {
        printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "AsrUnit not started.");
        return;
    }
    android::sp<AsrHandler> writer;
    {
        std::lock_guard<std::mutex> handlers(mHandlerLock);
        writer = mWriteHandler;
    }
    if (writer == nullptr) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "WriteHandler is NULL.");
        return;
    }
    writer->sendMessage(LooperMessage(kMsgBlock, 0, 0, std::string(), block), false);
}

// ---- recognition, on the write and end threads ----

void AsrUnit::processBlock(const android::sp<DataBlock>& block)
{
    if (block == nullptr) {
        return;
    }
    // Status 0 opens a stream, 1 continues it and 2 ends it. Other values change nothing.
    switch (block->status) {
    case 0: {
        const int code = startRecognizing();
        if (code != 0) {
            printLog(0, LOG_ERROR, kUnitTag, __LINE__, "startRecognizing error,errorCode=%d", code);
            break;
        }
        // Kept for deliverResult, which marks the outcome with the id of the stream it belongs to.
        const std::string id = JsonUtil::getString(block->params, "stream_id", "");
        {
            std::lock_guard<std::mutex> hold(mTextLock);
            if (id != streamId) {
                streamId = id;
            }
        }
        if (mIsrSessionPtr->pushAudioData(block->getData(), block->getDataLen()) != 0) {
            printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "pushAudioData Fail, engine stopped.");
        }
        break;
    }
    case 1: {
        bool active;
        {
            std::lock_guard<std::mutex> hold(mFlagLock);
            active = flags.active;
        }
        // Chunks that come before a session was opened, or after the last block, are dropped
        // without a log line.
        if (active) {
            const int code = mIsrSessionPtr->pushAudioData(block->getData(), block->getDataLen());
            if (code != 0) {
                printLog(0, LOG_ERROR, kUnitTag, __LINE__, "pushAudioData error,errorCode=%d", code);
            }
        }
        break;
    }
    case 2: {
        bool active;
        {
            std::lock_guard<std::mutex> hold(mFlagLock);
            active = flags.active;
            // The flags change before the end mark is sent. The result may arrive and the end
            // thread may close the session while pushEndFlag is still running; setting
            // waitingResult afterwards would leave this thread waiting for something already
            // handled. If the session had ended before the last block, sessionEnded is true and
            // there is nothing to wait for.
            if (active) {
                flags.active = false;
                flags.endSent = true;
                flags.waitingResult = !flags.sessionEnded;
            }
        }
        if (active) {
            const int code = mIsrSessionPtr->pushEndFlag();
            if (code != 0) {
                printLog(0, LOG_ERROR, kUnitTag, __LINE__, "pushEndFlag error,errorCode=%d", code);
            }
        }
        break;
    }
    default:
        break;
    }
    // Returns at once except after a last block. Then it holds the write thread here, so the first
    // block of the next stream cannot open a session before this one is closed.
    waitForResult();
}

// The 30 ms are an interval for checking the flag again, not a limit on the wait. The loop ends
// when stopRecognizing or clearWaiting resets waitingResult.
void AsrUnit::waitForResult()
{
    std::unique_lock<std::mutex> hold(mFlagLock);
    while (flags.waitingResult) {
        mFlagChanged.wait_for(hold, std::chrono::milliseconds(30));
    }
}

// Lets the write thread go without a result; stop needs this before it closes the session.
void AsrUnit::clearWaiting()
{
    std::lock_guard<std::mutex> hold(mFlagLock);
    flags.waitingResult = false;
    mFlagChanged.notify_all();
}

// Opens a session for the current grammar and connects the callbacks. It returns -1 without a
// grammar id, otherwise the code of the step that failed, or 0.
int AsrUnit::startRecognizing()
{
    const std::string params = makeSessionParams(MODE_RECOGNIZE);
    const std::string grammar = getGrammarId();
    if (grammar.empty()) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "grammar id is empty, build grammar first.");
        return -1;
    }
    int code = mIsrSessionPtr->sessionBegin(grammar, params);
    if (code != 0) {
        printLog(0, LOG_INFO, kUnitTag, __LINE__, "sessionBegin error, errorCode :%d", code);
        return code;
    }
    {
        // The flags are reset before the callbacks are registered. Done later, the reset could
        // wipe out the sessionEnded mark of a result that had come in already.
        std::lock_guard<std::mutex> hold(mFlagLock);
        flags.active = true;
        flags.endSent = false;
        flags.waitingResult = false;
        flags.sessionEnded = false;
        mFlagChanged.notify_all();
    }
    code = mIsrSessionPtr->registerNotify(isrSessionRsltCallBack, isrSessionStusCallBack, isrSessionErrorCallBack);
    if (code != 0) {
        printLog(0, LOG_INFO, kUnitTag, __LINE__, "registerNotify error, errorCode :%d", code);
    }
    return code;
}

// Closes the session, either on the end thread after a result or error, or on the thread that
// calls stop. The code is only handed to the library as its hint text.
void AsrUnit::stopRecognizing(int code)
{
    bool active;
    {
        std::lock_guard<std::mutex> hold(mFlagLock);
        active = flags.active;
    }
    // The stream has had no last block yet, so the library is told that the audio is over before
    // the session is closed.
    if (active) {
        mIsrSessionPtr->pushEndFlag();
    }
    if (mIsrSessionPtr->sessionEnd(std::to_string(code)) != 0) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "sessionEnd error in exit, errorCode=%d", code);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(mFlagLock);
        flags.waitingResult = false;
        // Records an end that came before the last block. If the result arrives in the middle of
        // the audio, endSent is false and sessionEnded becomes true, so the last block will not
        // wait. If the last block came first, endSent is true and clearing waitingResult is what
        // frees the write thread.
        flags.sessionEnded = !flags.endSent;
        mFlagChanged.notify_all();
    }
    printLog(0, LOG_INFO, kUnitTag, __LINE__, "stopRecognizing success.");
}

// ---- results and errors, on the library's threads ----

bool AsrUnit::postSessionEnd(int code)
{
    // Moves the closing of the session to the end thread, so the library's callback returns
    // without calling back into sessionEnd. Returns false once release has dropped the handler,
    // and the callers then give up on the result as well.
    android::sp<AsrSessionEndHandler> ender;
    {
        std::lock_guard<std::mutex> hold(mHandlerLock);
        ender = mAsrSessionEndHandler;
    }
    if (ender == nullptr) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "mAsrSessionEndHandler is null in isrSessionRsltCallBack.");
        return false;
    }
    ender->sendMessage(LooperMessage(kMsgSessionEnd, code), false);
    return true;
}

// Sends one result text to the result scheduler, stored under the key "0" and described by the
// stream id and the result parameters. Without an owner or scheduler it is dropped.
void AsrUnit::deliverResult(const std::string& content, int64_t recvTime)
{
    Json::Value desc(Json::objectValue);
    desc["params"] = ParamsManager::makeAsrResultDesc();
    {
        std::lock_guard<std::mutex> hold(mTextLock);
        desc["stmid"] = streamId;
    }
    desc["sub"] = sdktext::K_ASR;
    android::sp<NAXOScheduler> scheduler = mOwner != nullptr ? mOwner->getScheduler() : nullptr;
    if (scheduler == nullptr) {
        return;
    }
    android::sp<ResultPort> port = scheduler->getResultScheduler();
    // The port may be null or of another type; the cast gives null in both cases and nothing is
    // delivered.
    auto* results = dynamic_cast<ResultScheduler*>(port.get());
    if (results != nullptr) {
        results->onResult(desc, {{"0", content}}, static_cast<long>(recvTime));
    }
}

// Handles one library result: drops it if the unit has stopped, sends an empty one to
// onEmptyResult, and otherwise queues the end of the session before it converts the text.
void AsrUnit::onResult(const char* result, int length, int status, int64_t recvTime)
{
    if (!mStarted) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "asrUnit has stopped");
        return;
    }
    if (result == nullptr || length <= 0) {
        onEmptyResult();
        return;
    }
    if (!postSessionEnd(status)) {
        return;
    }
    // Copies by length, so the library's buffer need not end in a zero byte.
    const std::string text(result, static_cast<size_t>(length));
    {
        std::lock_guard<std::mutex> hold(mTextLock);
        printLog(0, LOG_INFO, kUnitTag, __LINE__, "the result of streamId=%s is %s.", streamId.c_str(),
                 text.c_str());
    }
    Json::Value parsed;
    // Only an object takes the return code; anything else counts as unreadable.
    if (!JsonUtil::parse(text, parsed) || !parsed.isObject()) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "json parse error in isrSessionRsltCallBack.");
        parsed = Json::Value(Json::objectValue);
    }
    // The library's object is wrapped with a success code: {"sc":80} is delivered as
    // {"intent":{"rc":0,"sc":80}}, and unreadable text as {"intent":{"rc":0}}.
    parsed["rc"] = 0;
    Json::Value content(Json::objectValue);
    content["intent"] = parsed;
    deliverResult(JsonUtil::toString(content), recvTime);
}

// Turns an empty result into an error code. With a grammar id other than "sms.irf" it counts as no
// match, which reaches the application as a result. In the remaining cases the setting decides
// whether kNoResult is raised; it defaults to true.
void AsrUnit::onEmptyResult()
{
    const std::string grammar = getGrammarId();
    if (!grammar.empty() && grammar != "sms.irf") {
        onError(kNoMatch);
    } else if (ParamsManager::getBool(sdktext::K_ASR, sdktext::K_ASR_NOMATCH_ERROR, true)) {
        onError(kNoResult);
    }
}

// Takes errors from the library and those raised by onEmptyResult. While the unit is started, each
// code queues the end of the session, but only the two no-match codes also produce a result.
void AsrUnit::onError(int code)
{
    if (!mStarted) {
        printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "asrUnit has stopped");
        return;
    }
    if (!postSessionEnd(code)) {
        return;
    }
    if (code == kNoMatch || code == kNoMatchOther) {
        deliverResult(R"({"intent":{"rc":4}})", TimeBase::wallMs());
    } else {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "get result error, errorCode=%d.", code);
    }
}

// ---- grammar and lexicon ----

int AsrUnit::buildGrammar(const std::string& content, std::string& errorText)
{
    const std::string scene = ParamsManager::getString(sdktext::K_GLOBAL, sdktext::K_SCENE, "");
    {
        // The scene serves as grammar id and must be stored before makeSessionParams runs, because
        // the build path ends in it: the scene "main" builds in "asr/grammar/main" under the SDK
        // directory.
        std::lock_guard<std::mutex> hold(mTextLock);
        grammarId = scene;
    }
    const std::string grammar = replaceGrammarName(content, scene);
    // A build can come before start, so the resource path is read here as well.
    readParams();
    const std::string params = makeSessionParams(MODE_BUILD);
    printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "build grammar params=%s.", params.c_str());
    printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "build grammar content=%s.", grammar.c_str());
    const int code = mIsrSessionPtr->buildGrammar(sdktext::K_BNF, grammar, params, build_grammar_cb, errorText);
    if (code != 0) {
        printLog(0, LOG_ERROR, kUnitTag, __LINE__, "build grammar error, errorCode=%d", code);
    }
    return code;
}

// Receives the outcome of a build and reports it as the return of the build command. The id that
// the library names replaces the scene set by buildGrammar and is used by the sessions that
// follow.
void AsrUnit::onGrammarBuilt(int code, const char* info)
{
    std::string grammar;
    {
        std::lock_guard<std::mutex> hold(mTextLock);
        if (info != nullptr) {
            grammarId = info;
        }
        grammar = grammarId;
    }
    std::string text = "build grammar success, grammar id is " + grammar;
    // On failure info is the error text, with a fixed text if there is none.
    if (code != 0) {
        text = info != nullptr ? info : "build grammar error.";
    }
    printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "grammarId=%s.", grammar.c_str());
    android::sp<NAXOEventHolder> holder =
        new NAXOEventHolder(new NAXOEvent(EVENT_CMD_RETURN, CMD_BUILD_GRAMMAR, code, text, nullptr));
    sendMessage(LooperMessage(MSG_CMD_RETURN, 0, 0, std::string(), holder));
}

// Adds words to a slot of the grammar already known, so it fails without a grammar id. The input
// is an object with two strings, such as {"name":"contact","content":"..."}.
int AsrUnit::updateLexicon(const std::string& jsonText, std::string& errorText)
{
    if (getGrammarId().empty()) {
        errorText = "Asr not start success.";
        return -1;
    }
    Json::Value lexicon;
    std::string name;
    std::string content;
    if (JsonUtil::parse(jsonText, lexicon) && lexicon.isObject()) {
        if (lexicon["name"].isString()) {
            name = lexicon["name"].asString();
        }
        if (lexicon["content"].isString()) {
            content = lexicon["content"].asString();
        }
    }
    // Unreadable JSON, a missing field and a field that is not a string all leave an empty text,
    // so this one check covers them.
    if (name.empty() || content.empty()) {
        printLog(1, LOG_ERROR, kUnitTag, __LINE__, "update local lexicon fail, parms wrong!");
        errorText = "params wrong, slot name or content is null.";
        return -1;
    }
    const std::string params = makeSessionParams(MODE_LEXICON);
    const int code = mIsrSessionPtr->updateLexicon(name, content, params, update_lexicon_cb, errorText);
    printLog(0, LOG_DEBUG, kUnitTag, __LINE__, "update lexicon done, return=%d.", code);
    return code;
}

// Reports the outcome of an update as a command return. Unlike onGrammarBuilt it posts straight to
// the scheduler, so without an owner or scheduler the report is dropped.
void AsrUnit::onLexiconUpdated(int code, const char* info)
{
    std::string text = "update lexicon success.";
    if (code != 0) {
        text = info != nullptr ? info : "update lexicon error.";
    }
    android::sp<NAXOScheduler> scheduler = mOwner != nullptr ? mOwner->getScheduler() : nullptr;
    if (scheduler == nullptr) {
        return;
    }
    android::sp<NAXOEventHolder> holder =
        new NAXOEventHolder(new NAXOEvent(EVENT_CMD_RETURN, CMD_UPDATE_LOCAL_LEXICON, code, text, nullptr));
    scheduler->sendMessage(LooperMessage(MSG_EVENT, 0, 0, std::string(), holder), false);
}

} // namespace naxo
