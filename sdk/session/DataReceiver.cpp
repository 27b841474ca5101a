/*
 * Runs the push connection of a session from start() to stop(). The connection reports through
 * PushListener, whose status calls land in onPushStatus(); that queues delayed retries on
 * ReceiverHandler and forwards the status to the session. The handler's messages come back as
 * reconnect() or, on channel expiry, as stop() followed by start(). Where locks nest, the order is
 * stateMutex, then connectionMutex, then handlerMutex. Listener and handler hold the receiver
 * weakly and promote it when they need it.
 */
#include "DataReceiver.h"

#include "HandlerThreadPool.h"
#include "JsonParamsHolder.h"
#include "Logger.h"
#include "NetConfig.h"
#include "SessionMsg.h"
#include "TimeBase.h"

namespace {

const char* const kTag = "DataReceiver";
const int64_t kReconnectIntervalMs = 2000;
const int kMaxAutoReconnects = 3;

} // namespace

DataReceiver::DataReceiver(const android::sp<SessionContext>& session) : session(session) {}

DataReceiver::~DataReceiver() = default;

android::sp<PushConnection> DataReceiver::getConnection()
{
    std::lock_guard<std::mutex> guard(connectionMutex);
    return connection;
}

void DataReceiver::start()
{
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "start receiver.");
    std::lock_guard<std::mutex> guard(stateMutex);
    if (started) {
        naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "already started, invalid operation.");
        return;
    }
    if (listener == nullptr) {
        // An sp to this is formed here, so the receiver must already be held by another sp;
        // otherwise the end of the temporary would delete it.
        listener = new PushListener(this);
    }
    {
        std::lock_guard<std::mutex> hold(connectionMutex);
        if (connection == nullptr) {
            connection = new PushConnection(session->getSessionNo());
            connection->setStatsSink(SessionWorkerFactory::get()->statsSink());
            // Set before connect(), because a failure reported during that call is retried only
            // when this flag is true.
            hasConnection = true;
        }
        // started is set only at the end, but the first statuses of the
        // connection must reach the session: the listener sees it started.
        started = true;
        // On a quick restart the receiver only attaches its listener and does not call connect()
        // itself.
        if (session->isQuickRestart()) {
            connection->setListener(listener);
        } else {
            connection->connect(listener);
        }
    }
    if (timerThread == nullptr) {
        timerThread = HandlerThreadPool::get(session->getSessionNo(), "NAXOTimer");
    }
    {
        std::lock_guard<std::mutex> hold(handlerMutex);
        // A new handler is needed after each stop(), which drops the old one. Without a looper it
        // stays null and delayed work is skipped.
        if (handler == nullptr && timerThread != nullptr) {
            android::sp<naxo::Looper> looper = timerThread->getLooper();
            if (looper != nullptr) {
                handler = new ReceiverHandler(looper, this);
            }
        }
    }
    // Takes handlerMutex itself, so it must run after the block above has released it.
    scheduleChidExpiry();
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "started success.");
}

void DataReceiver::stop()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    if (!started) {
        naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "already stopped, invalid operation.");
        return;
    }
    {
        std::lock_guard<std::mutex> hold(connectionMutex);
        if (connection != nullptr) {
            connection->close();
            // Detached only after close(), so a status raised within close() can still reach the
            // session while started is true.
            connection->setListener(nullptr);
            connection.clear();
            hasConnection = false;
        }
    }
    {
        std::lock_guard<std::mutex> hold(handlerMutex);
        if (handler != nullptr) {
            // Drops queued retries and the expiry timer, which could otherwise act on a stopped
            // receiver.
            handler->removeAllMessages();
            handler.clear();
        }
    }
    timerThread.clear();
    listener.clear();
    started = false;
    naxo::printLog(1, naxo::LOG_INFO, kTag, __LINE__, "stopped success.");
}

void DataReceiver::reconnect()
{
    std::lock_guard<std::mutex> guard(connectionMutex);
    if (connection == nullptr) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "push connection is NULL.");
        return;
    }
    const int64_t now = naxo::TimeBase::bootMs();
    // If scaleDelayMs() leaves 2000 unchanged, a call 1500 ms or exactly 2000 ms after the last
    // reconnect is ignored, and one after 2001 ms passes. Returning here leaves a queued retry in
    // place.
    if (now - lastReconnectTime.load() <= naxo::TimeBase::scaleDelayMs(kReconnectIntervalMs)) {
        return;
    }
    // This attempt replaces any queued one, which could otherwise reconnect a second time.
    removeHandlerMessages(MSG_RECONNECT);
    lastReconnectTime = now;
    connection->reconnect();
}

void DataReceiver::scheduleChidExpiry()
{
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (handler != nullptr) {
        // Removing the old message restarts the period; otherwise the earlier deadline would still
        // rebuild the connection.
        handler->removeMessages(MSG_CHID_EXPIRED);
        handler->sendMessageDelayed(LooperMessage(MSG_CHID_EXPIRED),
                                    NetConfig::getInstance()->getChidExpireTimeout());
    }
}

void DataReceiver::postToSession(const LooperMessage& msg, bool atFront)
{
    if (session != nullptr) {
        session->sendMessage(msg, atFront);
    }
}

void DataReceiver::postToHandler(const LooperMessage& msg, long delayMs)
{
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (handler != nullptr) {
        handler->sendMessageDelayed(msg, delayMs);
    }
}

void DataReceiver::removeHandlerMessages(int what)
{
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (handler != nullptr) {
        handler->removeMessages(what);
    }
}

void DataReceiver::scheduleReconnect(long delayMs)
{
    naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "auto reconnect push in %ds if not broken.",
                   static_cast<int>(delayMs / 1000));
    postToHandler(LooperMessage(MSG_RECONNECT), delayMs);
    // Attempts are counted when queued, not when they run; STATUS_CONNECTED sets the count back to
    // 0.
    reconnectCount += 1;
}

void DataReceiver::onPushStatus(int oldStatus, int newStatus)
{
    switch (newStatus) {
    case Connection::STATUS_CONNECT_TIMEOUT:
    case Connection::STATUS_CONNECT_FAILED:
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__,
                       newStatus == Connection::STATUS_CONNECT_TIMEOUT ? "push connect timeout." : "push connect failed.");
        if (hasConnection) {
            if (reconnectCount > kMaxAutoReconnects - 1) {
                naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "reconnect count reaches %d, won't auto reconnect.",
                               kMaxAutoReconnects);
            } else {
                // The delay doubles with the count: 0 gives (1 << 1) * 1000 = 2000 ms, 1 gives
                // 4000 and 2 gives 8000; at 3 the branch above ends the retries.
                scheduleReconnect((1L << (reconnectCount + 1)) * 1000);
            }
        }
        break;
    case Connection::STATUS_CONNECTED:
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "push connected.");
        reconnectCount = 0;
        break;
    case Connection::STATUS_TRANS_ERROR:
    case Connection::STATUS_DISCONNECTED:
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__,
                       newStatus == Connection::STATUS_TRANS_ERROR ? "push send or receive error." : "push disconnected.");
        if (!started) {
            naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "receiver is not started, status change ignored.");
            return;
        }
        if (reconnectCount <= kMaxAutoReconnects - 1) {
            // A lost connection waits a flat second but draws on the same count as failed
            // connects: one drop followed by two failures gives 1, 4 and 8 s.
            scheduleReconnect(1000);
        } else {
            naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "reconnect count reaches %d, won't auto reconnect.",
                           kMaxAutoReconnects);
        }
        break;
    default:
        break;
    }
    // Reached for timeouts and failures even when no retry is left, so the session still learns of
    // them.
    if (started) {
        postToSession(LooperMessage(MSG_PUSH_STATUS, oldStatus, newStatus), false);
    }
}

// Held weakly because the receiver owns the listener; a strong reference back would form a cycle
// that keeps both alive.
DataReceiver::PushListener::PushListener(const android::sp<DataReceiver>& receiver) : receiver(receiver) {}

void DataReceiver::PushListener::onStatusChanged(int oldStatus, int newStatus)
{
    android::sp<DataReceiver> r = receiver.promote();
    if (r != nullptr) {
        r->onPushStatus(oldStatus, newStatus);
    }
}

void DataReceiver::PushListener::onData(const char*, int) {}

void DataReceiver::PushListener::onError(int code, const Json::Value& desc)
{
    android::sp<DataReceiver> r = receiver.promote();
    if (r != nullptr && r->started) {
        // The description is copied because desc is only borrowed for this call, while the message
        // may be handled after it returns.
        r->postToSession(LooperMessage(MSG_PUSH_ERROR, code, 0, std::string(),
                                       new naxo::JsonParamsHolder(new Json::Value(desc))),
                         false);
    }
}

void DataReceiver::PushListener::onEvent(int type, const std::string&)
{
    android::sp<DataReceiver> r = receiver.promote();
    if (r == nullptr || type != 1) {
        return;
    }
    if (r->started) {
        r->postToSession(LooperMessage(MSG_PUSH_READY), false);
    }
    // Each event of this type starts a new expiry period; without a handler the call does nothing.
    r->scheduleChidExpiry();
}

DataReceiver::ReceiverHandler::ReceiverHandler(const android::sp<naxo::Looper>& looper,
                                               const android::sp<DataReceiver>& receiver)
    : naxo::Handler(looper), receiver(receiver)
{
}

void DataReceiver::ReceiverHandler::handleMessage(const LooperMessage& msg)
{
    android::sp<DataReceiver> r = receiver.promote();
    if (r == nullptr) {
        return;
    }
    if (msg.what == MSG_RECONNECT) {
        r->reconnect();
    } else if (msg.what == MSG_CHID_EXPIRED) {
        naxo::printLog(1, naxo::LOG_WARN, kTag, __LINE__, "chid expired, rebuild push connection.");
        // r keeps the receiver alive while stop() clears its handler; start() then builds a new
        // connection and arms the next expiry.
        r->stop();
        r->start();
    }
}
