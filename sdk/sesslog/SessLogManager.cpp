/*
 * Moves session records and heartbeats to the upload over two looper threads. addLog queues them,
 * or puts records in the cache files when the queue is full; on the queue thread each pass hands
 * one item to the send thread and schedules the next pass. Results come back through postResult
 * and are booked on the queue thread, against pendingLogs or a cache slot. Locks nest in a fixed
 * order: queueMutex before pendingMutex, and pendingMutex before cacheMutex. Shutdown writes what
 * is still unanswered to the cache.
 */
#include "SessLogManager.h"

#include <algorithm>

#include "FileUtil.h"
#include "JsonUtil.h"
#include "LocalCache.h"
#include "Logger.h"
#include "ParamsManager.h"
#include "StringUtil.h"
#include "ZlibUtil.h"
#include "naxo/NAXODefs.h"

using naxo::LOG_DEBUG;
using naxo::LOG_ERROR;
using naxo::printLog;

namespace {
const char* const kTag = "SessLogManager";
std::mutex gInstanceLock;
android::sp<SessLogManager> gInstance;
} // namespace

// ---- QueueProHandler

QueueProHandler::QueueProHandler(const android::sp<naxo::Looper>& looper, const android::sp<SessLogManager>& manager)
    : naxo::Handler(looper)
    , mManager(manager)
{
}

void QueueProHandler::handleMessage(const LooperMessage& message)
{
    // Held for the whole message, so stop() waits for a running one, and messages handled after it
    // find no manager.
    std::lock_guard<std::mutex> lock(mManagerLock);
    if (mManager == nullptr) {
        return;
    }
    if (message.what == MSG_LOG_RESULT) {
        {
            std::lock_guard<std::mutex> lock(mPostLock);
            // Taken off the list before booking, so that stop() cannot book the same result again.
            // Of several equal results only one is removed for each message.
            auto it = std::find_if(mUnbooked.begin(), mUnbooked.end(), [&](const LooperMessage& m) {
                return m.arg1 == message.arg1 && m.arg2 == message.arg2 && m.str == message.str;
            });
            if (it != mUnbooked.end()) {
                mUnbooked.erase(it);
            }
        }
        handleSendResult(message);
    } else if (message.what == MSG_PROCESS_QUEUE) {
        processQueue();
    }
}

void QueueProHandler::processQueue()
{
    int32_t delay = mManager->processNextLog();
    // The net state is tested after the pass, not before: while the net is marked down, a newly
    // added record still causes one send, and a success there clears the mark. When the chain of
    // passes ends here, addLog or setNetDisconnected(false) starts it again.
    if (delay == -1 || mManager->isNetDisconnected()) {
        printLog(1, LOG_ERROR, "QueueProHandler", __LINE__, "net error or no log to send");
        return;
    }
    mManager->scheduleProcess(delay);
}

void QueueProHandler::handleSendResult(const LooperMessage& message)
{
    Json::Value result;
    if (!JsonUtil::parse(message.str, result) || !result.isObject()) {
        return;
    }
    const Json::Value& codeValue = result[SessLogKeys::RESULT];
    // A missing or non-integer code counts as a refusal, so the record is booked as failed, not
    // lost.
    int code = codeValue.isInt() ? codeValue.asInt() : SessLogResult::NOT_ACCEPTED;
    std::string sid = result[SessLogKeys::SID].isString() ? result[SessLogKeys::SID].asString() : std::string();
    bool ok = code == SessLogResult::OK;
    // arg1 tells where the record came from: nonzero means a cache file, whose slot is named by
    // the path and index in the result. Otherwise arg2 is the key in pendingLogs.
    if (message.arg1 != 0) {
        const Json::Value& index = result[SessLogKeys::INDEX];
        const Json::Value& path = result[SessLogKeys::PATH];
        mManager->onFileLogResult(sid, path.isString() ? path.asString() : std::string(),
                                  index.isInt() ? index.asInt() : -1, ok);
        // Booked in its cache file: its key is no longer waiting.
        mManager->releasePending(message.arg2);
    } else if (message.arg2 != 0 || !sid.empty()) {
        // A heartbeat's result (key 0, no sid) counts toward the network
        // state only; it never books a pending session record.
        mManager->onSessLogResult(message.arg2, sid, ok);
    }
    if (code == SessLogResult::NETWORK && !mManager->isNetDisconnected()) {
        netErrorCount += 1;
        // The count has to pass the limit: with a limit of 3, the fourth network error marks the
        // net as down and starts the count over.
        if (netErrorCount > SessLogManager::MAX_NET_ERRORS) {
            mManager->setNetDisconnected(true);
            netErrorCount = 0;
        }
    }
    if (ok && mManager->isNetDisconnected()) {
        mManager->setNetDisconnected(false);
    }
}

void QueueProHandler::postResult(int32_t fromCache, int32_t key, const std::string& result)
{
    const LooperMessage message(MSG_LOG_RESULT, fromCache, key, result);
    std::lock_guard<std::mutex> lock(mPostLock);
    // A result refused here leaves its session record in pendingLogs, where keepUnanswered finds
    // it.
    if (mStopped) {
        removeAllMessages();
        return;
    }
    // Listed before it is sent and under the same lock, so the handler, which takes mPostLock to
    // remove it, cannot look for it too early.
    mUnbooked.push_back(message);
    sendMessage(message);
}

void QueueProHandler::postMessage(const LooperMessage& message)
{
    std::lock_guard<std::mutex> lock(mPostLock);
    // Tested under mPostLock, the lock stop() sets the flag under, so no message can slip in after
    // the flag is set.
    if (mStopped) {
        removeAllMessages();
        return;
    }
    sendMessage(message);
}

void QueueProHandler::postMessageDelayed(const LooperMessage& message, long delayMs)
{
    std::lock_guard<std::mutex> lock(mPostLock);
    if (mStopped) {
        removeAllMessages();
        return;
    }
    sendMessageDelayed(message, delayMs);
}

void QueueProHandler::stop()
{
    // Declared before the lock guard and so destroyed after it: should this be the last reference,
    // the manager is not destroyed while mManagerLock is held.
    android::sp<SessLogManager> last;
    std::lock_guard<std::mutex> lock(mManagerLock);
    std::deque<LooperMessage> unbooked;
    {
        std::lock_guard<std::mutex> postLock(mPostLock);
        // The flag and the swap share one locked step, so a result is either in the list booked
        // below or turned away by postResult.
        mStopped = true;
        unbooked.swap(mUnbooked);
    }
    // Answers already in are booked here: a record the service took must
    // not be kept as unanswered and sent again after the next start.
    if (mManager != nullptr) {
        for (const LooperMessage& message : unbooked) {
            handleSendResult(message);
        }
    }
    last = mManager;
    // Manager and handler hold each other; clearing this side breaks the cycle.
    mManager = nullptr;
}

// ---- SendLogHandler

SendLogHandler::SendLogHandler(const android::sp<naxo::Looper>& looper,
                               const android::sp<SessLogResultListener>& listener)
    : naxo::Handler(looper)
{
    // Without a factory there is no sender, and handleMessage drops what it gets; session records
    // then stay in pendingLogs until they are cached at stop.
    SessLogUploadFactory factory = getSessLogUploadFactory();
    if (factory != nullptr) {
        mSender = factory();
    }
    if (mSender != nullptr) {
        mSender->setListener(listener);
    }
}

void SendLogHandler::handleMessage(const LooperMessage& message)
{
    std::lock_guard<std::mutex> lock(mSenderLock);
    if (mSender != nullptr && message.obj != nullptr) {
        // The cast relies on dispatchLog, which posts only SessLog objects. The origin flag and
        // key travel with the record so that its result can be matched to it.
        mSender->sendLog(static_cast<SessLog*>(message.obj.get()), message.arg1, message.arg2);
    }
}

void SendLogHandler::postMessage(const LooperMessage& message)
{
    if (mStopped.load()) {
        removeAllMessages();
        return;
    }
    sendMessage(message);
}

void SendLogHandler::stop()
{
    mStopped.store(true);
    // The upload holds the queue handler as its listener: let go of it.
    if (mSender != nullptr) {
        mSender->setListener(nullptr);
    }
}

// ---- SessLogManager

void SessLogManager::createInstance()
{
    std::lock_guard<std::mutex> lock(gInstanceLock);
    if (gInstance == nullptr) {
        // start() wraps this in an sp, so a strong reference has to exist first. Called from the
        // constructor, it could let the release of that sp destroy the object.
        android::sp<SessLogManager> manager = new SessLogManager();
        manager->start();
        gInstance = manager;
    }
}

void SessLogManager::destroyInstance()
{
    std::lock_guard<std::mutex> lock(gInstanceLock);
    if (gInstance != nullptr) {
        // Runs under gInstanceLock, so a putLog meanwhile waits, then finds no instance and drops
        // its record.
        gInstance->stop();
        gInstance = nullptr;
    }
}

void SessLogManager::putLog(const android::sp<SessLog>& log)
{
    std::lock_guard<std::mutex> lock(gInstanceLock);
    if (gInstance != nullptr && log != nullptr) {
        gInstance->addLog(log);
    }
}

android::sp<SessLogManager> SessLogManager::getInstanceForTest()
{
    std::lock_guard<std::mutex> lock(gInstanceLock);
    return gInstance;
}

SessLogManager::SessLogManager()
{
    initSaveManager();
    initCacheManager();
    // Looked up once, so a configuration file that appears later has no effect on this instance.
    saveEnabled = LogSaveManager::isCfgPresent();
}

void SessLogManager::initSaveManager()
{
    mSaveManager = LogSaveManager::getInstance();
    mSaveManager->loadFiles();
}

void SessLogManager::initCacheManager()
{
    if (mCacheManager) {
        return;
    }
    std::string appId = ParamsManager::getAppId();
    // Set before the data directory is asked for. With an app id and a data directory "d/", the
    // files go to "d/sessinfo/"; without one they go to "d/cache/sessinfo/".
    LocalCache::setAppId(appId);
    std::string dir = LocalCache::getDataDir();
    if (appId.empty()) {
        dir += std::string("cache") + "/";
    }
    dir += std::string("sessinfo") + "/";
    FileUtil::makeDirs(dir);
    mCacheManager.reset(new LogCacheManager(dir));
    mCacheManager->loadFiles();
}

void SessLogManager::start()
{
    std::lock_guard<std::mutex> lock(mHandlersLock);
    mQueueThread = new naxo::HandlerThread("NAXOSLogMngr");
    mQueueThread->start(-20);
    android::sp<naxo::Looper> queueLooper = mQueueThread->getLooper();
    if (queueLooper != nullptr) {
        // Without a looper the handler stays null, and scheduleProcess does nothing.
        mQueueHandler = new QueueProHandler(queueLooper, this);
    }
    mSendThread = new naxo::HandlerThread("NAXOSLogSender");
    mSendThread->start(-20);
    android::sp<naxo::Looper> sendLooper = mSendThread->getLooper();
    if (sendLooper != nullptr) {
        // The queue handler is the listener for results, so it has to be made before the send
        // handler.
        mSendHandler = new SendLogHandler(sendLooper, mQueueHandler.get());
    }
}

void SessLogManager::stop()
{
    // The members are moved to locals so that the stops below run without mHandlersLock. Booking
    // the last results can reach scheduleProcess, which takes that lock, and holding it here would
    // deadlock. With the members null, such a pass is simply not posted.
    android::sp<SendLogHandler> sendHandler;
    android::sp<naxo::HandlerThread> sendThread;
    android::sp<QueueProHandler> queueHandler;
    android::sp<naxo::HandlerThread> queueThread;
    {
        std::lock_guard<std::mutex> lock(mHandlersLock);
        sendHandler = mSendHandler;
        mSendHandler = nullptr;
        sendThread = mSendThread;
        mSendThread = nullptr;
        queueHandler = mQueueHandler;
        mQueueHandler = nullptr;
        queueThread = mQueueThread;
        mQueueThread = nullptr;
    }
    // The sending side stops first, so that no further uploads are started while the queue handler
    // books the answers it already has.
    if (sendHandler != nullptr) {
        sendHandler->removeAllMessages();
        sendHandler->stop();
    }
    if (sendThread != nullptr) {
        sendThread->requestExit();
    }
    if (queueHandler != nullptr) {
        queueHandler->stop();
        queueHandler->removeAllMessages();
    }
    if (queueThread != nullptr) {
        queueThread->requestExit();
    }
    LogSaveManager::destroyInstance();
    mSaveManager = nullptr;
    // Comes after both handlers have stopped, when the answers received are booked and what is
    // left in pendingLogs is truly unanswered. It writes to the cache, so it must also precede
    // closeCurrent.
    keepUnanswered();
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (mCacheManager) {
        mCacheManager->closeCurrent();
    }
}

void SessLogManager::keepUnanswered()
{
    // Session records still queued, or sent and not answered, live only in
    // memory: into the cache with them for the next start. Those read from
    // the cache are there already.
    std::deque<android::sp<SessLog>> queued;
    std::map<int32_t, android::sp<SessLog>> pending;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queued.swap(logQueue);
    }
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        pending.swap(pendingLogs);
    }
    // Pending records go first, in key order, which is the order they were dispatched in; the
    // queued ones are newer.
    std::vector<std::string> texts;
    for (const auto& entry : pending) {
        const Json::Value& body = entry.second->body;
        // A path in the body marks a record read from the cache. For the others, buildLogItem put
        // the original text in the data field, and that text is what gets cached. Queued records
        // are not wrapped yet, so their whole body is used below.
        if (!body.isMember(SessLogKeys::PATH) && body[SessLogKeys::DATA].isString()) {
            texts.push_back(body[SessLogKeys::DATA].asString());
        }
    }
    for (const android::sp<SessLog>& log : queued) {
        if (log->logType != SessLog::TYPE_HEART) {
            texts.push_back(log->toString());
        }
    }
    for (const std::string& text : texts) {
        std::string sid, path;
        if (LogSaveManager::parseSid(text, sid) != 0) {
            continue;
        }
        int index = saveLogToCache(text, sid, path);
        if (index != -1) {
            // Reported as failed at once: the slot has been written but its record was not
            // accepted by the service.
            onFileLogResult(sid, path, index, false);
        }
    }
}

void SessLogManager::addLog(const android::sp<SessLog>& log)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    if (log->logType == SessLog::TYPE_HEART) {
        // Heartbeats skip the queue limit, the copy file and the cache.
        logQueue.push_back(log);
        scheduleProcess(0);
        return;
    }
    std::string text = log->toString();
    // The copy is written before the sid is checked, so a record without one still appears there
    // although it is never sent.
    if (saveEnabled && mSaveManager != nullptr) {
        mSaveManager->write(text);
    }
    // The type is checked first because jsoncpp does not allow a string key on a value such as an
    // array or a number.
    const Json::Value& sidValue = log->body.isObject() ? log->body["sid"] : Json::Value::nullSingleton();
    std::string sid = sidValue.isString() ? sidValue.asString() : std::string();
    if (sid.empty()) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "parse sid from log fail.");
        return;
    }
    // Heartbeats count toward the size too. Once the limit is reached, records go to the cache,
    // which processNextLog reads only when the queue is empty.
    if (logQueue.size() < MAX_QUEUED) {
        logQueue.push_back(log);
        scheduleProcess(0);
        return;
    }
    std::string path;
    int index = saveLogToCache(text, sid, path);
    if (index == -1) {
        printLog(0, LOG_ERROR, kTag, __LINE__, "save log to file error!");
        return;
    }
    onFileLogResult(sid, path, index, false);
    scheduleProcess(0);
}

int SessLogManager::saveLogToCache(const std::string& text, const std::string& sid, std::string& path)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (!mCacheManager) {
        return -1;
    }
    std::string data;
    // processNextLog undoes these two steps in reverse with the same key, so the two calls must be
    // changed together.
    ZlibUtil::compressXor(text, static_cast<int>(text.size()), StringUtil::SCRAMBLE_KEY, data);
    int index = -1;
    if (mCacheManager->writeLog(sid, data, path, index)) {
        printLog(1, LOG_DEBUG, kTag, __LINE__, "save log to file success, sid=%s, index=%d.", sid.c_str(), index);
        return index;
    }
    printLog(1, LOG_ERROR, kTag, __LINE__, "save log to file error, sid=%s", sid.c_str());
    return -1;
}

void SessLogManager::onFileLogResult(const std::string& sid, const std::string& path, int index, bool ok)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (mCacheManager) {
        mCacheManager->markResult(path, index, ok);
    }
    if (ok && !sid.empty()) {
        printLog(1, LOG_DEBUG, kTag, __LINE__, "file log send success, index=%d, sid=%s", index, sid.c_str());
    } else {
        // Also logged for a record that has just been cached, since its callers report it here
        // with ok false; it need not mean a failed upload.
        printLog(1, LOG_ERROR, kTag, __LINE__, "file log send error, index=%d, sid=%s", index, sid.c_str());
    }
}

// Handles at most one item and returns the delay before the next pass: 0 after an item,
// IDLE_DELAY_MS when there was nothing to send, -1 to end the chain of passes.
int32_t SessLogManager::processNextLog()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    mPassCount.fetch_add(1);
    if (logQueue.empty()) {
        std::string sid, data, path;
        int index = -1;
        bool found = false;
        {
            // Released before dispatchLog, which takes pendingMutex: onSessLogResult takes these
            // two in the opposite order, so keeping this one would risk a deadlock.
            std::lock_guard<std::mutex> cacheLock(cacheMutex);
            found = mCacheManager && mCacheManager->readUnsent(sid, data, path, index);
        }
        if (found) {
            printLog(1, LOG_DEBUG, kTag, __LINE__, "get one unsent log, index=%d", index);
            std::string text;
            ZlibUtil::xorUncompress(data, static_cast<int>(data.size()), StringUtil::SCRAMBLE_KEY, text);
            android::sp<SessLog> log = new SessLog();
            log->body = buildLogItem(index, sid, path, text);
            dispatchLog(log, 1);
            return 0;
        }
        printLog(0, LOG_DEBUG, kTag, __LINE__, "no log right row, slow the process thread.");
        // With a limit of 3 and a count of 0, three empty passes return the idle delay, and the
        // fourth resets the count and returns -1.
        if (idlePasses < MAX_IDLE_PASSES) {
            idlePasses += 1;
            return IDLE_DELAY_MS;
        }
        idlePasses = 0;
        return -1;
    }
    android::sp<SessLog> log = logQueue.front();
    logQueue.pop_front();
    if (log->logType != SessLog::TYPE_HEART) {
        std::string text = log->toString();
        const Json::Value& sidValue = log->body.isObject() ? log->body["sid"] : Json::Value::nullSingleton();
        std::string sid = sidValue.isString() ? sidValue.asString() : std::string();
        if (sid.empty()) {
            printLog(1, LOG_ERROR, kTag, __LINE__, "parse sid from log fail.");
            // The record is dropped, and the next pass follows without delay.
            return 0;
        }
        // The body is replaced by the upload item, so the text had to be taken first. Index -1
        // leaves out path and index, which marks the record as not cached.
        log->body = buildLogItem(-1, sid, "", text);
    }
    dispatchLog(log, 0);
    return 0;
}

Json::Value SessLogManager::buildLogItem(int index, const std::string& sid, const std::string& path,
                                         const std::string& data)
{
    Json::Value item(Json::objectValue);
    item[SessLogKeys::SID] = sid;
    item[SessLogKeys::DATA] = data;
    if (index != -1) {
        item[SessLogKeys::PATH] = path;
        item[SessLogKeys::INDEX] = index;
    }
    return item;
}

int SessLogManager::dispatchLog(const android::sp<SessLog>& log, int32_t fromCache)
{
    android::sp<SendLogHandler> sender;
    {
        std::lock_guard<std::mutex> lock(mHandlersLock);
        sender = mSendHandler;
    }
    // Tested before a key is given, so a record that cannot be posted never enters pendingLogs.
    if (sender == nullptr) {
        return -1;
    }
    // Heartbeats keep key 0, which handleSendResult relies on to tell them from session records.
    int32_t key = 0;
    if (log->logType == SessLog::TYPE_NORMAL) {
        std::lock_guard<std::mutex> lock(pendingMutex);
        key = nextLogKey;
        // Entered before the message is posted; otherwise a quick result could arrive before its
        // record is in the map.
        pendingLogs[key] = log;
        nextLogKey += 1;
    }
    sender->postMessage(LooperMessage(SendLogHandler::MSG_SEND_LOG, fromCache, key, std::string(), log));
    return 0;
}

void SessLogManager::scheduleProcess(long delayMs)
{
    android::sp<QueueProHandler> handler;
    {
        std::lock_guard<std::mutex> lock(mHandlersLock);
        // The copied reference keeps the handler alive after the lock is released, even if stop()
        // clears the member meanwhile.
        handler = mQueueHandler;
    }
    if (handler != nullptr) {
        handler->postMessageDelayed(LooperMessage(QueueProHandler::MSG_PROCESS_QUEUE), delayMs);
    }
}

void SessLogManager::setNetDisconnected(bool disconnected)
{
    if (disconnected) {
        printLog(1, LOG_DEBUG, kTag, __LINE__, "net disconnected, stop send log");
    } else {
        printLog(1, LOG_DEBUG, kTag, __LINE__, "net connected, restart send log");
        // The caller holds the queue handler's mManagerLock, so this pass cannot run until the
        // flag below has been stored.
        scheduleProcess(0);
    }
    netDisconnected.store(disconnected);
}

// Books the result of a record sent from memory. Success removes it; failure moves it to the
// cache, and it leaves pendingLogs only once it has been written there.
void SessLogManager::onSessLogResult(int32_t key, const std::string& sid, bool ok)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    auto it = pendingLogs.find(key);
    if (it == pendingLogs.end()) {
        printLog(1, LOG_ERROR, kTag, __LINE__, "log not in the map!");
    } else if (ok) {
        printLog(1, LOG_DEBUG, kTag, __LINE__, "sess log send success, sid=%s", sid.c_str());
        pendingLogs.erase(it);
    } else {
        printLog(1, LOG_ERROR, kTag, __LINE__, "sess log send error, sid=%s", sid.c_str());
        const Json::Value& dataValue = it->second->body[SessLogKeys::DATA];
        std::string data = dataValue.isString() ? dataValue.asString() : std::string();
        std::string dataSid;
        if (LogSaveManager::parseSid(data, dataSid) != 0) {
            printLog(0, LOG_ERROR, kTag, __LINE__, "parse sid from log fail.");
            // Without a sid the record cannot be cached, so its key is noted for dropUnbookable,
            // which runs once the map outgrows MAX_PENDING.
            unbookableKeys.insert(key);
            return;
        }
        std::string path;
        int index = saveLogToCache(data, dataSid, path);
        if (index == -1) {
            // The record stays in pendingLogs, and keepUnanswered tries the cache again at stop.
            return;
        }
        onFileLogResult(dataSid, path, index, false);
        pendingLogs.erase(it);
    }
    if (pendingLogs.size() > MAX_PENDING) {
        dropUnbookable();
    }
}

void SessLogManager::releasePending(int32_t key)
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    // Erasing a key that is not there does nothing, so a repeated result does no harm here.
    pendingLogs.erase(key);
}

// The caller must hold pendingMutex, which guards both containers.
void SessLogManager::dropUnbookable()
{
    // Only records whose failure could not be cached are let go: one still
    // on its way would be lost with its failure.
    for (int32_t key : unbookableKeys) {
        pendingLogs.erase(key);
    }
    unbookableKeys.clear();
}

int32_t SessLogManager::getIdlePasses()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    return idlePasses;
}

size_t SessLogManager::getQueued()
{
    std::lock_guard<std::mutex> lock(queueMutex);
    return logQueue.size();
}

size_t SessLogManager::getPending()
{
    std::lock_guard<std::mutex> lock(pendingMutex);
    return pendingLogs.size();
}

// Null once stop() has run, or if the thread gave no looper at start; getSendLooper behaves the
// same way.
android::sp<naxo::Looper> SessLogManager::getQueueLooper() const
{
    std::lock_guard<std::mutex> lock(mHandlersLock);
    return mQueueHandler != nullptr ? mQueueHandler->getLooper() : nullptr;
}

android::sp<naxo::Looper> SessLogManager::getSendLooper() const
{
    std::lock_guard<std::mutex> lock(mHandlersLock);
    return mSendHandler != nullptr ? mSendHandler->getLooper() : nullptr;
}
