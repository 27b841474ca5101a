/*
 * Runs a cloud session: begin builds the name server, handler thread, sender, receiver and
 * syncher, and callers push blocks in through writeData and syncData. Messages posted through
 * sendMessage come back on the handler thread, where handle turns them into listener callbacks,
 * resends or reconnects. stateLock guards the workers, the listener and the began flag,
 * handlerLock the handler and its thread, and pushLock the push state. pushLock may be taken while
 * stateLock is held, never the other way round. None of them is recursive, so a method that holds
 * one must not call another that takes it.
 */
#include "NAXOSession.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include "DNSResolver.h"
#include "HandlerThreadPool.h"
#include "JsonParamsHolder.h"
#include "JsonUtil.h"
#include "LocalCache.h"
#include "Logger.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "SessionMsg.h"
#include "StreamStats.h"
#include "StringUtil.h"
#include "TimeBase.h"
#include "ZsrConfig.h"
#include "naxo/NAXOConstant.h"

namespace {

const char* const kTag = "NAXOSession";
const int kInvalidOperation = 10132;
const int kAllFailedLimit = 5;
const int64_t kPushReadyGraceMs = 2000;
const long kHeartbeatDelayMs = 5000;
const int kResolveTimeoutMs = 300;

// Reading and advancing sCounter is one step under this lock, so sessions built at once on
// different threads do not get the same number.
std::mutex sCounterLock;
int sCounter = 1;
std::atomic<int64_t (*)()> sClock{nullptr};

// Copies the JSON out, so the result outlives the message. The cast is unchecked: msg.obj must be
// null or a JsonParamsHolder, and a message that carries another type, such as the RecvResult of
// MSG_RECV_RESULT, must not come here.
Json::Value holderJson(const LooperMessage& msg)
{
    // A message without its description holder is handled with an empty one.
    if (msg.obj == nullptr) {
        return Json::Value(Json::objectValue);
    }
    const auto* holder = static_cast<const naxo::JsonParamsHolder*>(msg.obj.get());
    if (holder->get() == nullptr) {
        return Json::Value(Json::objectValue);
    }
    return *holder->get();
}

} // namespace

int NAXOSession::nextSessionNo()
{
    std::lock_guard<std::mutex> guard(sCounterLock);
    const int value = sCounter;
    // The 64-bit sum cannot overflow and the remainder fits an int: after 2147483646 comes 0, and
    // a counter set to 2147483647 goes on with 1.
    sCounter = static_cast<int>((static_cast<int64_t>(value) + 1) % 2147483647);
    return value;
}

void NAXOSession::setSessionCounterForTest(int value)
{
    std::lock_guard<std::mutex> guard(sCounterLock);
    sCounter = value;
}

void NAXOSession::setBootClockForTest(int64_t (*clock)())
{
    sClock.store(clock);
}

int64_t NAXOSession::now()
{
    // Loaded once, so the null check and the call use the same pointer even if setBootClockForTest
    // changes it in between.
    int64_t (*clock)() = sClock.load();
    return clock != nullptr ? clock() : naxo::TimeBase::bootMs();
}

NAXOSession::NAXOSession() : sessionNo(nextSessionNo()) {}

NAXOSession::~NAXOSession() = default;

bool NAXOSession::checkQuickRestart(int64_t now)
{
    const std::string old = LocalCache::get("ssb_mt", "");
    char text[32];
    snprintf(text, sizeof(text), "%lld", static_cast<long long>(now));
    // Stored ahead of both returns, so a first call, which finds no old time, still leaves one for
    // the next call to measure from.
    LocalCache::set("ssb_mt", text);
    if (old.empty()) {
        return false;
    }
    const long long last = std::strtoll(old.c_str(), nullptr, 10);
    const unsigned long long diff = static_cast<unsigned long long>(now) - static_cast<unsigned long long>(last);
    // The unsigned subtraction folds both bounds into one test. With last at 10000, a now of 12500
    // gives 2499 and true, and 15000 gives 4999 and false. A difference of 0 wraps to the largest
    // value, and a boot clock that restarted below last gives a huge one, so both are false.
    return diff - 1 < 4999ULL;
}

// Takes each entry's key as a host and its value as a comma-separated list: "a, b" files the two
// addresses a and b for that host under the given source.
void NAXOSession::loadHostSection(const std::string& section, int source)
{
    const IniSection copy = ZsrConfig::getInstance()->getSection(section);
    for (const auto& entry : copy.getEntries()) {
        std::vector<std::string> parts;
        StringUtil::splitRegexp(parts, entry.second.value, ",(\\s)*");
        HostAddressList list;
        list.setSource(source);
        // The split cuts only the comma: the blanks after it are trimmed,
        // or every address after the first blank would be dropped.
        for (const auto& part : parts) {
            list.add(Poco::trim(part), 0);
        }
        DNSResolver::setAddresses(source, entry.first, list);
    }
}

void NAXOSession::loadHostTables()
{
    loadHostSection("host", SOURCE_CONFIG);
    loadHostSection("def_host", SOURCE_DEFAULT);
}

// Works in three locked stages. The handler is made with stateLock free and before the sender and
// receiver start, so that messages they cause have a place to go. A call on a running session
// returns 10132 and leaves its workers as they are.
int NAXOSession::begin(const Json::Value& beginParams, const android::sp<SessionListener>& newListener)
{
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "session begin, sessionNo=%d.", sessionNo);
    const int64_t t0 = now();
    LocalCache::setAppId(ParamsManager::getAppId());
    quickRestart = checkQuickRestart(t0);
    SessionWorkerFactory* factory = SessionWorkerFactory::get();
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (began) {
            naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "already began, invalid operation.");
            return kInvalidOperation;
        }
        // Must come before the name server starts: NameServer::start looks the thread up in the
        // pool under this session number and has no timer without it.
        obtainTimerThread();
        params = beginParams;
        listener = newListener;
        // The configuration is loaded before the upload URL is read from it, and the host tables
        // are filled before resolveHost, which prefers addresses filed under SOURCE_CONFIG.
        NetConfig::getInstance()->loadNetConfig(params);
        loadHostTables();
        std::string upHost;
        try {
            upHost = Poco::URI(NetConfig::getInstance()->getUrl("naxo_up_url")).getHost();
        } catch (const Poco::Exception&) {
            upHost.clear();
        }
        // Only a host for which getIpVersion gives -1 is kept. Otherwise the default cloud host
        // takes its place, and that is then what is resolved and what getHost returns.
        if (getIpVersion(upHost) != -1) {
            upHost = NetConfig::defaultCloudHost;
        }
        host = upHost;
        nameServer = factory->makeNameServer(this);
        if (nameServer != nullptr) {
            nameServer->start();
            // Runs on the caller's thread with a 300 ms timeout, before the sender and receiver
            // are made, so an address found here is already chosen when they start.
            nameServer->resolveHost(host, kResolveTimeoutMs, false, false);
        }
    }
    {
        std::lock_guard<std::mutex> guard(handlerLock);
        if (thread == nullptr) {
            thread = new naxo::HandlerThread("NAXOSession");
            thread->start(0);
        }
        if (handler == nullptr) {
            android::sp<naxo::Looper> looper = thread->getLooper();
            if (looper != nullptr) {
                // The handler holds a strong reference to the session, which in turn owns the
                // handler. The release call in end breaks this cycle; without it neither would be
                // freed.
                handler = new SessionHandler(looper, this);
            }
        }
    }
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (sender == nullptr) {
            sender = factory->makeSender(this);
            if (sender != nullptr) {
                sender->start();
            }
        }
        if (receiver == nullptr) {
            receiver = factory->makeReceiver(this);
            if (receiver != nullptr) {
                receiver->start();
            }
        }
        if (syncher == nullptr) {
            syncher = factory->makeSyncher(this);
        }
        // Set under the same lock and after the workers are made, so writeData does not accept a
        // block while begin is still building them.
        began = true;
        writingData = false;
    }
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "session has begun, spent %lldms.",
                   static_cast<long long>(now() - t0));
    return 0;
}

// Takes the session down from the message side: queued messages are dropped first, then the
// workers stop, then the pool threads quit. The handler part runs even if the session had not
// begun, in which case the call then returns 10132.
int NAXOSession::end()
{
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "session end.");
    const int64_t t0 = now();
    setPushDown();
    {
        std::lock_guard<std::mutex> guard(handlerLock);
        if (handler != nullptr) {
            handler->removeAllMessages();
            handler->release();
            handler.clear();
        }
        if (thread != nullptr) {
            thread->requestExit();
            thread.clear();
        }
    }
    {
        std::lock_guard<std::mutex> guard(stateLock);
        if (!began) {
            naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "had already ended, invalid operation.");
            return kInvalidOperation;
        }
        if (sender != nullptr) {
            sender->stop();
            sender.clear();
        }
        if (receiver != nullptr) {
            receiver->stop();
            receiver.clear();
        }
        syncher.clear();
        if (nameServer != nullptr) {
            nameServer->stop();
            nameServer.clear();
        }
        listener.clear();
        began = false;
        writingData = false;
        naxo::StreamStats::getInstance()->clearStats();
    }
    NetConfig::getInstance()->removeChid(sessionNo);
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "session has ended, sessionNo=%d, spent %lldms.", sessionNo,
                   static_cast<long long>(now() - t0));
    naxo::TimeBase::sleepMs(40);
    // The pool goes last because the name server's timer runs on one of its threads and has to be
    // stopped first.
    HandlerThreadPool::quitSession(sessionNo);
    return 0;
}

int NAXOSession::writeData(const android::sp<DataBlock>& block)
{
    std::lock_guard<std::mutex> guard(stateLock);
    if (!began) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "session has not begun, invalid operation.");
        return kInvalidOperation;
    }
    if (block == nullptr) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "block is NULL.");
        return 10106;
    }
    if (sender != nullptr) {
        sender->send(block, 0);
    }
    // Other statuses leave the flag alone: for blocks with the statuses 0, 1, 1, 2 isWritingData
    // turns true at the first and false at the last.
    if (block->status == 0) {
        writingData = true;
    } else if (block->status == 2) {
        writingData = false;
    }
    return 0;
}

// Chooses the route by sync_dtype. A value of 0 is wrapped as a status text and goes up through
// writeData; anything else, including a missing value read as -1, goes to the syncher and needs a
// uid.
int NAXOSession::syncData(const android::sp<DataBlock>& block)
{
    if (block == nullptr) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "block is NULL.");
        return 10106;
    }
    const int dtype = JsonUtil::getInt(block->params, "sync_dtype", -1);
    if (dtype != 0) {
        std::lock_guard<std::mutex> guard(stateLock);
        if (ParamsManager::getUid().empty()) {
            naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "sync data error=%d, uid is empty.", kInvalidOperation);
            return kInvalidOperation;
        }
        if (syncher == nullptr) {
            naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "sync data error=%d, syncher is NULL.",
                           kInvalidOperation);
            return kInvalidOperation;
        }
        syncher->syncData(block);
        return 0;
    }
    // Parameters left on the block from an earlier use are dropped before buildSyncParams works on
    // it.
    JsonUtil::remove(block->params, "sync_params");
    ParamsManager::buildSyncParams(block->params);
    const std::string data = JsonUtil::takeString(block->params, "sync_data", "");
    // With a sync_data of "abc" the payload is an object whose content is "abc" and whose
    // sync_dtype is "status". It replaces the block's own data below.
    Json::Value status(Json::objectValue);
    status["sync_dtype"] = "status";
    status["content"] = data;
    const std::string text = JsonUtil::toString(status);
    naxo::Buffer* buffer = naxo::Buffer::alloc(text.size());
    if (buffer != nullptr) {
        memcpy(buffer->data(), text.data(), text.size());
    }
    // The old data is released before its pointer is overwritten. The block then holds the new
    // buffer, or null when alloc gave none.
    block->releaseData();
    block->data = buffer;
    // A type set by the caller wins; 4 is only the fallback.
    if (!block->params.isMember("vcmsg_type")) {
        block->params["vcmsg_type"] = 4;
    }
    // stateLock must be free here, since writeData takes it. The guard of the syncher route ended
    // with its branch.
    writeData(block);
    return 0;
}

bool NAXOSession::isBegan()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return began;
}

bool NAXOSession::isWritingData()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return writingData;
}

void NAXOSession::clearSessionData()
{
    naxo::StreamStats::getInstance()->clearStats();
    std::lock_guard<std::mutex> guard(stateLock);
    if (sender != nullptr) {
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "clear session data.");
        sender->reset();
    }
}

std::string NAXOSession::getHost()
{
    std::lock_guard<std::mutex> guard(stateLock);
    return host;
}

// Drops the message when there is no handler, as before begin and after end. Only handlerLock is
// taken, so a worker that is called with stateLock held can post from inside that call.
void NAXOSession::sendMessage(const LooperMessage& msg, bool atFront)
{
    std::lock_guard<std::mutex> guard(handlerLock);
    if (handler != nullptr) {
        handler->sendMessage(msg, atFront);
    }
}

void NAXOSession::sendMessageDelayed(const LooperMessage& msg, long delayMs)
{
    std::lock_guard<std::mutex> guard(handlerLock);
    if (handler != nullptr) {
        handler->sendMessageDelayed(msg, delayMs);
    }
}

// Tells whether push is ready, not merely connected: MSG_PUSH_READY sets pushDown to 0, while push
// status 5 only sets pushConnected.
bool NAXOSession::isPushConnected()
{
    std::lock_guard<std::mutex> guard(pushLock);
    return pushDown == 0;
}

void NAXOSession::setPushDown()
{
    std::lock_guard<std::mutex> guard(pushLock);
    pushDown = 1;
    pushReadyTime = 0;
}

void NAXOSession::setPushState(int down)
{
    std::lock_guard<std::mutex> guard(pushLock);
    pushDown = down;
    pushReadyTime = down == 0 ? now() : 0;
}

// After setPushDown the ready time is 0, so the difference is the whole boot time and the answer
// is false once that exceeds ms.
bool NAXOSession::isPushReadyWithin(int64_t ms)
{
    std::lock_guard<std::mutex> guard(pushLock);
    return now() - pushReadyTime <= ms;
}

NAXOSession::SessionHandler::SessionHandler(const android::sp<naxo::Looper>& looper,
                                            const android::sp<NAXOSession>& session)
    : naxo::Handler(looper), session(session)
{
}

void NAXOSession::SessionHandler::handleMessage(const LooperMessage& msg)
{
    // The copy keeps the session alive through handle even if end releases the handler's own
    // reference meanwhile.
    android::sp<NAXOSession> s = session;
    // MSG_HEARTBEAT is the highest code let through, so a new message numbered above it is dropped
    // here unless this bound moves too.
    if (s == nullptr || msg.what > MSG_HEARTBEAT || msg.what == 0) {
        return;
    }
    s->handle(msg, heartbeatSent);
}

void NAXOSession::handle(const LooperMessage& msg, bool& heartbeatSent)
{
    switch (msg.what) {
    case MSG_PUSH_STATUS:
        onPushStatus(msg.arg2);
        break;
    case MSG_RECV_RESULT:
        if (msg.obj != nullptr) {
            onPushResult(static_cast<RecvResult*>(msg.obj.get()), msg.str);
        }
        // Stands outside the check, so a message without a result object rearms the expiry as
        // well.
        rearmChidExpiry();
        break;
    case MSG_PUSH_ERROR:
        // This zeroes the ready time before handleError looks at it, so an 11800 arriving this way
        // gets no 2000 ms grace. With push ready at 50000 and the error at 51500, MSG_UP_ERROR is
        // ignored, while MSG_PUSH_ERROR starts a rebuild unless one is under way.
        setPushDown();
        handleError(msg.arg1, holderJson(msg));
        break;
    case MSG_UP_STATUS:
        // Status 5 withdraws resets still waiting in the queue, so a request posted before it no
        // longer takes effect.
        if (msg.arg2 == 5) {
            std::lock_guard<std::mutex> guard(handlerLock);
            if (handler != nullptr) {
                handler->removeMessages(MSG_RESET_CONNECTION);
            }
        }
        break;
    case MSG_UP_ERROR:
    case MSG_STREAM_ERROR:
        handleError(msg.arg1, holderJson(msg));
        break;
    case MSG_SYNC_RESULT:
        onSyncResult(msg);
        break;
    case MSG_PUSH_READY: {
        // Copied out so that onPushReady works with handlerLock free. It is null when end has
        // already cleared the handler, and then no heartbeat is posted.
        android::sp<SessionHandler> self;
        {
            std::lock_guard<std::mutex> guard(handlerLock);
            self = handler;
        }
        onPushReady(self);
        break;
    }
    case MSG_RESET_CONNECTION:
        {
            std::lock_guard<std::mutex> guard(handlerLock);
            if (handler != nullptr) {
                // Resets already queued are folded into this one; otherwise each would mark an
                // address as failed again for what may be a single fault.
                handler->removeMessages(MSG_RESET_CONNECTION);
            }
        }
        setPushDown();
        resetConnection();
        break;
    case MSG_HEARTBEAT:
        // The flag belongs to the handler, and end discards the handler. The heartbeat is
        // therefore logged at most once per begin, however often push becomes ready again.
        if (!heartbeatSent) {
            heartbeatSent = true;
            SessionStatsSink* sink = SessionWorkerFactory::get()->statsSink();
            if (sink != nullptr) {
                sink->logHeartbeat();
            }
        }
        break;
    default:
        break;
    }
}

// Status 5 only notes the connection; the listener hears of it from onPushReady. For 6 and 7
// pushConnected has to be cleared before onServerDisconnected, which copies it into
// connectedReported.
void NAXOSession::onPushStatus(int newStatus)
{
    if (newStatus == 5) {
        pushConnected = true;
    } else if (newStatus == 6 || newStatus == 7) {
        pushConnected = false;
        onServerDisconnected();
        setPushDown();
    }
}

void NAXOSession::obtainTimerThread()
{
    // The pool keeps the thread until the end; the workers find it there.
    HandlerThreadPool::obtain(sessionNo, "NAXOTimer", 0);
}

void NAXOSession::onServerConnected(const android::sp<SessionListener>& l)
{
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "connected to server.");
    l->onConnectionStatus(true);
}

// Reports a loss only after a reported connection. Status 5, ready, 6, 7 gives the listener one
// true and one false; on a fresh session 5 and then 6 without ready gives it nothing.
void NAXOSession::onServerDisconnected()
{
    android::sp<SessionListener> l;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        l = listener;
    }
    if (l != nullptr && connectedReported) {
        naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "server disconnected.");
        l->onConnectionStatus(false);
    }
    connectedReported = pushConnected;
}

void NAXOSession::onPushReady(const android::sp<SessionHandler>& self)
{
    android::sp<SessionListener> l;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        l = listener;
    }
    connectedReported = pushConnected;
    if (l != nullptr && pushConnected) {
        onServerConnected(l);
    }
    {
        // Recovery is complete: a later 11800 may start a rebuild again, and the count of
        // all-failed resets begins anew.
        std::lock_guard<std::mutex> guard(stateLock);
        pushRebuilding = false;
        allFailedCount = 0;
    }
    // Goes before resumeSending, so a sender that asks isPushConnected while being triggered sees
    // push as ready.
    setPushState(0);
    resumeSending();
    if (self != nullptr) {
        self->sendMessageDelayed(LooperMessage(MSG_HEARTBEAT), kHeartbeatDelayMs);
    }
}

void NAXOSession::resumeSending()
{
    std::lock_guard<std::mutex> guard(stateLock);
    if (sender != nullptr) {
        sender->clearAckError();
        sender->triggerSend();
    }
}

void NAXOSession::rearmChidExpiry()
{
    std::lock_guard<std::mutex> guard(stateLock);
    if (receiver != nullptr) {
        receiver->scheduleChidExpiry();
    }
}

// The return code picks the path: 0 delivers the result and then tells the sender, any other code
// goes to onError and the sender is not told. A packet whose type is not 2 is logged and dropped.
void NAXOSession::onPushResult(const android::sp<RecvResult>& result, const std::string& scene)
{
    std::lock_guard<std::mutex> guard(stateLock);
    const android::sp<RecvPacket> packet = result->packet;
    if (packet == nullptr || packet->getVcmsgType() != 2) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "unsupported push result type.");
        return;
    }
    const int code = packet->getRetCode();
    if (code == 0) {
        std::map<std::string, std::string> data;
        data["0"] = result->data;
        if (listener != nullptr) {
            Json::Value desc(Json::objectValue);
            desc["params"] = packet->getResultParams();
            desc["stmid"] = packet->getStreamId();
            desc["sid"] = packet->getSid();
            desc[naxo::NAXOConstant::KEY_SCENE] = scene;
            desc["sub"] = packet->getSub();
            // Stamped before the callback, so the time marks its start and is already on the
            // packet when the sender receives it.
            packet->setCallbackTime(naxo::TimeBase::wallMs());
            listener->onResult(desc, data);
        }
        if (sender != nullptr) {
            sender->notifyResultArrived(packet);
        }
    } else if (listener != nullptr) {
        Json::Value desc(Json::objectValue);
        desc["stmid"] = packet->getStreamId();
        desc["sid"] = packet->getSid();
        desc["des"] = packet->getDes();
        listener->onError(code, desc);
    }
}

// Sorts errors three ways: 11800 is repaired here without telling the listener, 10114 is dropped,
// and the rest goes to notifyError.
void NAXOSession::handleError(int code, const Json::Value& desc)
{
    if (code == 11800) {
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "handle error, error=11800.");
        // Held for the whole branch, so that testing pushRebuilding and restarting the receiver
        // are one step. The pushLock methods called inside must not take stateLock themselves.
        std::lock_guard<std::mutex> guard(stateLock);
        if (isPushReadyWithin(kPushReadyGraceMs)) {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "interval less than 2000ms, ignore 11800.");
            return;
        }
        if (pushRebuilding) {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "error=11800, push connection is rebuilding.");
            return;
        }
        // Stays set until onPushReady clears it, so repeated 11800 errors during a rebuild lead to
        // one restart and one resend.
        pushRebuilding = true;
        setPushDown();
        if (receiver != nullptr) {
            naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "error=11800, rebuild push connection.");
            receiver->stop();
            receiver->start();
        }
        if (sender != nullptr) {
            // The workers describe the stream as "stmid"; "stream_id" is read
            // when that is missing.
            std::string streamId = JsonUtil::getString(desc, "stmid", "");
            if (streamId.empty()) {
                streamId = JsonUtil::getString(desc, "stream_id", "");
            }
            sender->resendStream(streamId, true);
        }
        return;
    }
    if (code == 10114) {
        return;
    }
    notifyError(code, desc);
}

void NAXOSession::notifyError(int code, const Json::Value& desc)
{
    std::lock_guard<std::mutex> guard(stateLock);
    if (listener != nullptr) {
        listener->onError(code, desc);
    }
}

// Gives up the current address. While others remain, marking it failed is enough and a refresh is
// put on the timer; once all have failed, the host is resolved again at once with its failures
// reset.
void NAXOSession::resetConnection()
{
    std::lock_guard<std::mutex> guard(stateLock);
    const bool allFailed = DNSResolver::markAddressFailed(host);
    naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "reset connection, allFailed=%d.", allFailed ? 1 : 0);
    if (nameServer != nullptr) {
        if (allFailed) {
            // Only onPushReady clears this count; a reset that still had addresses left does not.
            // All-failed resets 1 to 5 pass false as the last argument of resolveHost, the sixth
            // and later ones true.
            allFailedCount += 1;
            if (allFailedCount > kAllFailedLimit) {
                naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "allFailed count reaches %d, ignore ns cache.",
                               kAllFailedLimit);
            }
            nameServer->start();
            nameServer->resolveHost(host, kResolveTimeoutMs, true, allFailedCount > kAllFailedLimit);
        } else {
            nameServer->startTask(DNSResolver::getCachedAddress(host).getTtl());
        }
    }
    if (receiver != nullptr) {
        // Comes last, so the receiver reconnects after the address state above has been updated.
        receiver->reconnect();
    }
}

void NAXOSession::onSyncResult(const LooperMessage& msg)
{
    Json::Value result(Json::objectValue);
    result["dtype"] = msg.arg1;
    result["result"] = msg.str;
    if (msg.obj != nullptr) {
        const Json::Value extra = holderJson(msg);
        const std::string tag = JsonUtil::getString(extra, "tag", "");
        // An empty tag and a time_spent of -1 stand for missing values and are left out of the
        // result.
        const int spent = JsonUtil::getInt(extra, "time_spent", -1);
        if (!tag.empty()) {
            result["tag"] = tag;
        }
        if (spent != -1) {
            result["time_spent"] = spent;
        }
    }
    // Copied out so that the callback runs with stateLock free and may call back into the session.
    android::sp<SessionListener> l;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        l = listener;
    }
    if (l != nullptr) {
        l->onSyncResult(result, msg.arg2);
    }
}
