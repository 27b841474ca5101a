/*
 * Sends a session's data blocks to the server over one WSConnection and turns the acknowledgements
 * and results that come back into messages for the session. A block enters through send, is stored
 * in its DataStream and in a queue, and a handler thread drains the queues in sendLoop while the
 * push and up connections are both connected. Incoming data arrives through UpListener and is
 * split by message type. Timer tasks drive resends, result timeouts, reconnects and session logs.
 * start must run before blocks are accepted; stop releases the threads, the connection and the
 * listener. Separate mutexes guard the lifecycle, handler, timer, connection, connection reference
 * and queues.
 */
#include "DataSender.h"

#include "ErrorList.h"
#include "HandlerThreadPool.h"
#include "IdUtil.h"
#include "JsonParamsHolder.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "RecvResult.h"
#include "SessionMsg.h"
#include "StreamStats.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "TimeBase.h"
#include "ZsrConfig.h"

#include <Poco/URI.h>

namespace {

const char* const kTag = "DataSender";
// Least spacing between connect tries, between reconnects and between reset requests. These three
// have a timestamp of their own, so one does not use up another's window.
const int64_t kRateLimitMs = 2000;
// Shared by connect failures and transfer errors: after three automatic reconnects without a
// STATUS_CONNECTED between them, onUpStatus schedules no more.
const int kMaxAutoReconnects = 3;
// Counts consecutive connect failures, apart from the reconnect budget above; reaching it asks the
// session for a whole connection reset.
const int kResetAfterFailures = 5;
// onTimeout reads ids from here up as ack or result timers and tells them apart by kind; lower ids
// are the fixed TIMER_ ones.
const int kFirstAutoId = 1001;
const long kThreadEndingRetryMs = 200;
// A stream with this scene takes the TTS result timeout in setResultTimeout and setSessLogTimer.
const char* const kTtsScene = "SARNOVA.tts";

// Puts a copy of the value on the heap, so the message can outlive the caller's local Json::Value.
android::sp<android::RefBase> jsonHolder(const Json::Value& value)
{
    return new naxo::JsonParamsHolder(new Json::Value(value));
}

// Clock for the rate windows and block expiry. Times recorded on packets and streams use wallMs
// instead, and the two must not be mixed in one subtraction.
int64_t bootNow()
{
    return naxo::TimeBase::bootMs();
}

// May be null: code that calls the sink directly checks it first.
SessionStatsSink* statsSink()
{
    return SessionWorkerFactory::get()->statsSink();
}

} // namespace

// A null session is accepted: the session number becomes 0, post and postDelayed do nothing, and
// canSend treats the push connection as down.
DataSender::DataSender(const android::sp<SessionContext>& session)
    : sessionNo(session != nullptr ? session->getSessionNo() : 0),
      sendBuffer(kSendBufferSize),
      appid(ParamsManager::getAppId()),
      syncDataTimeout(ZsrConfig::getInstance()->getInt("naxo", "sync_data_timeout", 3000)),
      session(session),
      streams(new StreamManager())
{
}

DataSender::~DataSender() = default;

// Rate limiter: true when more than the scaled limit has gone by since the last granted request,
// and then the window restarts. With a scale of 1 and last = 10000, a call at 12000 is refused
// (2000 <= 2000) and one at 12001 passes. A refusal leaves last as it was, so repeated calls
// cannot push the window further out.
bool DataSender::passed(std::atomic<int64_t>& last, int64_t now)
{
    if (now - last.load() <= naxo::TimeBase::scaleDelayMs(kRateLimitMs)) {
        return false;
    }
    last = now;
    return true;
}

android::sp<WSConnection> DataSender::getConnection()
{
    return upConnection();
}

// Reads the copy of the connection kept under refMutex. Status callbacks need this way in, because
// connectionMutex may be held by a thread that is calling into the connection at that moment.
android::sp<WSConnection> DataSender::upConnection()
{
    std::lock_guard<std::mutex> guard(refMutex);
    return connectionRef;
}

// Both sizes are read under one lock, so a packet taken or moved meanwhile cannot be half counted.
size_t DataSender::queuedPackets()
{
    std::lock_guard<std::mutex> guard(queueMutex);
    return sendQueue.size() + resendQueue.size();
}

// Hands the message to the session; without a session it is silently dropped.
void DataSender::post(const LooperMessage& msg)
{
    if (session != nullptr) {
        session->sendMessage(msg, false);
    }
}

void DataSender::postDelayed(const LooperMessage& msg)
{
    if (session != nullptr) {
        session->sendMessageDelayed(msg, 0);
    }
}

// ---- lifecycle

void DataSender::start()
{
    // Builds the missing parts in order of dependence: the handler needs the thread's looper, and
    // the connection needs the listener. The started flag is set last, so queueBlock refuses
    // blocks until the rest has been set up.
    naxo::printLog(0, naxo::LOG_INFO, kTag, __LINE__, "start sender.");
    std::lock_guard<std::mutex> guard(stateMutex);
    if (started) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "already started, invalid operation.");
        return;
    }
    if (thread == nullptr) {
        thread = new naxo::HandlerThread("NAXOSender");
        thread->start(-20);
    }
    {
        // triggerSend reads the handler from other threads, so it is created under handlerMutex
        // and not just under stateMutex.
        std::lock_guard<std::mutex> hold(handlerMutex);
        if (handler == nullptr) {
            android::sp<naxo::Looper> looper = thread->getLooper();
            if (looper != nullptr) {
                handler = new SendPacketHandler(looper, this);
            }
        }
    }
    {
        std::lock_guard<std::mutex> hold(timerMutex);
        if (timer == nullptr) {
            android::sp<naxo::HandlerThread> timerThread = HandlerThreadPool::get(sessionNo, "NAXOTimer");
            if (timerThread != nullptr) {
                timer = new naxo::HandlerTimer(timerThread);
                timer->start();
            }
        }
    }
    // The listener and the sender hold strong references to each other from here on; stop breaks
    // that cycle with drop.
    if (listener == nullptr) {
        listener = new UpListener(this);
    }
    {
        std::lock_guard<std::mutex> hold(connectionMutex);
        if (connection == nullptr) {
            const std::string url = NetConfig::getInstance()->getUrl("naxo_up_url");
            connection = new WSConnection(sessionNo, "WSConnection", url);
            connection->setHostName(NetConfig::defaultCloudHost);
            connection->setStatsSink(statsSink());
            connection->setListener(listener);
            // refMutex is taken inside connectionMutex, here and in stop. Code holding refMutex
            // must not ask for connectionMutex, or the two orders could deadlock.
            std::lock_guard<std::mutex> ref(refMutex);
            connectionRef = connection;
        }
        connection->setFreeTimeout(NetConfig::getInstance()->getUpFreeTimeout());
    }
    started = true;
    naxo::printLog(0, naxo::LOG_INFO, kTag, __LINE__, "started success.");
}

// Takes the parts down so that those still alive cannot start new work. The timer goes before the
// connection: once it is null, scheduleTask returns -1, so a status change caused by close cannot
// arm another reconnect. The flag is cleared at the end, still under stateMutex, so a concurrent
// start waits until everything is released.
void DataSender::stop()
{
    std::lock_guard<std::mutex> guard(stateMutex);
    if (!started) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "already stopped, invalid operation.");
        return;
    }
    clearQueues();
    streams->trim(kKeptStreams);
    {
        std::lock_guard<std::mutex> hold(timerMutex);
        if (timer != nullptr) {
            timer->stop();
            timer.clear();
        }
    }
    {
        std::lock_guard<std::mutex> hold(handlerMutex);
        if (handler != nullptr) {
            // Pending triggers are removed before the reference goes, so no queued send message
            // starts another loop.
            handler->removeAllMessages();
            handler.clear();
        }
    }
    if (thread != nullptr) {
        thread->requestExit();
        thread.clear();
    }
    {
        std::lock_guard<std::mutex> hold(connectionMutex);
        if (connection != nullptr) {
            // close runs with connectionMutex held, which is why the status callback must not take
            // that mutex.
            connection->close();
            connection.clear();
            std::lock_guard<std::mutex> ref(refMutex);
            connectionRef.clear();
        }
    }
    if (listener != nullptr) {
        // Breaks the reference cycle between sender and listener. Callbacks that arrive later find
        // no sender and return.
        listener->drop();
        listener.clear();
    }
    started = false;
    naxo::printLog(0, naxo::LOG_INFO, kTag, __LINE__, "stopped success.");
}

// Throws away queued packets and cancels timer tasks from TIMER_ACK on, but leaves connection,
// threads and handler running. onResultTimeout uses it to start afresh after a stream got no
// result.
void DataSender::reset()
{
    clearQueues();
    cancelTasksFrom(TIMER_ACK);
    streams->trim(kKeptStreams);
}

// Lifts the block that a failed acknowledgement puts on sendLoop. It does not wake the loop, and
// previousAckError keeps its value, which matters for how onAckReceived treats a repeated 11800.
void DataSender::clearAckError()
{
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "clear ack error.");
    lastAckError = 0;
}

// Asks the handler thread to run sendLoop. Surplus triggers cost little, as one run drains the
// queues and a later one finds them empty. Before start and after stop there is no handler and the
// call does nothing.
void DataSender::triggerSend()
{
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (handler != nullptr) {
        handler->sendMessage(LooperMessage(1), false);
    }
}

// Passes the packet to onResultArrived as a timer task with no delay, so the work is done among
// the other timer tasks and not on the caller's thread.
void DataSender::notifyResultArrived(const android::sp<RecvPacket>& packet)
{
    scheduleTask(SenderTimerTask::KIND_FIXED, packet, TIMER_RESULT, 0);
}

// ---- timer tasks

int DataSender::scheduleTask(int kind, const android::sp<android::RefBase>& subject, int id, long delayMs)
{
    // Schedules under a fixed id when id is positive; with 0 the timer picks the id, which the
    // caller must keep to cancel the task. Returns -1 when there is no timer, that is before start
    // or after stop.
    std::lock_guard<std::mutex> guard(timerMutex);
    if (timer == nullptr) {
        return -1;
    }
    // The task keeps strong references to the sender and the subject, so both still exist when it
    // fires.
    android::sp<naxo::TimerTask> task = new SenderTimerTask(this, kind, subject);
    return id > 0 ? timer->schedule(task, id, delayMs) : timer->schedule(task, delayMs);
}

// Ids of 0 or below are ignored, so the -1 of a failed scheduleTask can be passed in without a
// check.
void DataSender::cancelTask(int id)
{
    std::lock_guard<std::mutex> guard(timerMutex);
    if (timer != nullptr && id > 0) {
        timer->cancel(id);
    }
}

void DataSender::cancelTasksFrom(int id)
{
    std::lock_guard<std::mutex> guard(timerMutex);
    if (timer != nullptr) {
        timer->cancelFrom(id);
    }
}

// The subject is kept as a plain RefBase; its real type follows from the kind or, for fixed tasks,
// from the id.
DataSender::SenderTimerTask::SenderTimerTask(const android::sp<DataSender>& sender, int kind,
                                             const android::sp<android::RefBase>& subject)
    : sender(sender), kind(kind), subject(subject)
{
}

// Dispatches in two steps: timer-chosen ids by kind, fixed ids by the id itself. The static casts
// are unchecked, so scheduler and handler must agree: KIND_ACK carries a SendPacket, KIND_RESULT a
// DataStream, the session log ids a DataStream, and TIMER_ACK, TIMER_RESULT and TIMER_TTS a
// RecvPacket. A new task type must keep such a pairing.
void DataSender::SenderTimerTask::onTimeout(int id, const android::sp<naxo::HandlerTimer>&)
{
    if (id >= kFirstAutoId) {
        if (kind == KIND_ACK) {
            sender->onAckTimeout(static_cast<SendPacket*>(subject.get()));
        } else if (kind == KIND_RESULT) {
            sender->onResultTimeout(static_cast<DataStream*>(subject.get()));
        }
        return;
    }
    switch (id) {
    case TIMER_RECONNECT:
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "try to reconnect up.");
        // Must come before reconnectUp, which may schedule a new task under the same id;
        // cancelling afterwards would remove that retry.
        sender->cancelTask(TIMER_RECONNECT);
        sender->reconnectUp();
        break;
    case TIMER_SESSLOG:
    case TIMER_SESSLOG_FINAL:
        sender->checkSessLog(id, static_cast<DataStream*>(subject.get()));
        break;
    case TIMER_ACK:
        sender->onAckReceived(static_cast<RecvPacket*>(subject.get()));
        break;
    case TIMER_RESULT:
        sender->onResultArrived(static_cast<RecvPacket*>(subject.get()));
        break;
    case TIMER_TTS:
        sender->onTtsResultTimeout(static_cast<RecvPacket*>(subject.get()));
        break;
    default:
        break;
    }
}

// ---- queueing

int DataSender::send(const android::sp<DataBlock>& block, int flags)
{
    // Returns 1 when the block was queued and 0 when it was refused. SEND_AT_FRONT is the one flag
    // looked at.
    return queueBlock(block, (flags & SEND_AT_FRONT) != 0) ? 1 : 0;
}

// Takes a block into its stream and the send queue, then arms the timers that belong to the end of
// a stream. Refused are blocks before start, null blocks, blocks of a cleared stream, and blocks
// of an unknown stream unless they begin it. A single block may be both begin and end, so the two
// cases are tested separately and not as alternatives.
bool DataSender::queueBlock(const android::sp<DataBlock>& block, bool atFront)
{
    if (!started) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "data sender is not started.");
        return false;
    }
    if (block == nullptr) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "block is NULL.");
        return false;
    }
    const int rewakeup = JsonUtil::getInt(block->params, "rewakeup", 0);
    const std::string scene = JsonUtil::getString(block->params, "scene", "");
    android::sp<SendPacket> packet = new SendPacket(block);
    const std::string streamId = packet->getStreamId();
    android::sp<DataStream> stream = streams->getStream(streamId);
    // Just a begin packet may create a stream; a late block of a removed stream must not bring it
    // back to life.
    if (stream == nullptr && packet->isBegin()) {
        stream = new DataStream(streamId);
        streams->addStream(stream);
    }
    // onResultTimeout marks later streams as cleared when an earlier one fails; their remaining
    // blocks are turned away here.
    if (stream == nullptr || stream->isCleared()) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "streamId %s, block dropped.", streamId.c_str());
        return false;
    }
    packet->setStreamNo(stream->getStreamNo());
    // The stream keeps the packet besides the queue: onAckReceived looks it up there by frame id,
    // and resendStreamPackets copies it from there. It is stored before queueing, so an
    // acknowledgement can already find it.
    if (!stream->addSendPacket(packet)) {
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(queueMutex);
        if (atFront) {
            sendQueue.push_front(packet);
        } else {
            sendQueue.push_back(packet);
        }
    }
    // The scene must be set before the end branch below, where it decides which timeouts apply
    // when one block is both begin and end. sendPacket removes the UpSendError entries again once
    // a begin packet has gone out whole.
    if (packet->isBegin()) {
        stream->setScene(scene);
        stream->addNetErrors(ErrorList::instance().getByType(6));
    }
    // Middle blocks need no label and no timer, so they just wake the sender.
    if (!packet->isBegin() && !packet->isEnd()) {
        triggerSend();
        return true;
    }
    if (rewakeup != 0) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "stream %s is labeled 10142, rewakeup_after_bos=%d.",
                       streamId.c_str(), packet->isEnd() ? 1 : 0);
        // At the begin only the older statistics go; the label is recorded at the end.
        if (packet->isBegin()) {
            naxo::StreamStats::getInstance()->clearStatsBefore(streamId);
        } else {
            naxo::StreamStats::getInstance()->clearStats();
            stream->setErrorCode("none", 10142);
        }
    }
    // A rewakeup stream gets no result timeout, so it cannot raise 10120 through onResultTimeout.
    // The final session log timer is armed either way, and the log goes out even if no result
    // comes.
    if (packet->isEnd()) {
        if (rewakeup == 0) {
            setResultTimeout(stream);
        }
        setSessLogTimer(stream, -1, true);
    }
    triggerSend();
    return true;
}

// Queues the stream again without waking the sender: the packets leave with a loop already running
// or at the next trigger. An unknown stream is ignored.
void DataSender::resendStream(const std::string& streamId, bool atFront)
{
    resendStreamPackets(streamId, atFront);
}

// Puts the stream's stored packets back into the send queue and returns false for an unknown
// stream. If packets 1, 2 and 3 are stored and 3 is still queued, 3 is first removed and then 1, 2
// and 3 are inserted together, so none is queued twice.
bool DataSender::resendStreamPackets(const std::string& streamId, bool atFront)
{
    const android::sp<DataStream> stream = streams->getStream(streamId);
    if (stream == nullptr) {
        return false;
    }
    // With the sid empty, fillPacketInfo makes a new one when the begin packet comes by. The
    // packets behind it take that sid, so the begin packet has to be sent first.
    stream->setSid("");
    stream->setChid("");
    // Must run before the lock below, since it takes queueMutex itself and a std::mutex cannot be
    // locked twice by one thread.
    removeStreamPackets(streamId);
    const std::vector<android::sp<SendPacket>> packets = stream->copySendPackets();
    std::lock_guard<std::mutex> guard(queueMutex);
    if (atFront) {
        sendQueue.insert(sendQueue.begin(), packets.begin(), packets.end());
    } else {
        sendQueue.insert(sendQueue.end(), packets.begin(), packets.end());
    }
    return true;
}

// Puts a packet into the queue that takeNextPacket empties first. The front is for a packet whose
// write fell short, the back for one whose acknowledgement is overdue. The caller has to see to
// the next trigger.
bool DataSender::queueForResend(const android::sp<SendPacket>& packet, bool atFront)
{
    if (packet == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(queueMutex);
    if (atFront) {
        resendQueue.push_front(packet);
    } else {
        resendQueue.push_back(packet);
    }
    return true;
}

void DataSender::removeStreamPackets(const std::string& streamId)
{
    std::lock_guard<std::mutex> guard(queueMutex);
    for (auto* queue : {&sendQueue, &resendQueue}) {
        for (auto it = queue->begin(); it != queue->end();) {
            // erase already yields the element after the removed one, so the iterator is advanced
            // just for packets that stay.
            it = (*it)->getStreamId() == streamId ? queue->erase(it) : it + 1;
        }
    }
}

void DataSender::clearQueues()
{
    std::lock_guard<std::mutex> guard(queueMutex);
    sendQueue.clear();
    resendQueue.clear();
}

// Clears out packets that grew too old while sending was impossible. If the begin packet is among
// them the stream is marked dropped, and fillPacketInfo then rejects what is left of it. Expired
// packets other than the begin are removed without marking the stream.
void DataSender::dropExpiredPackets()
{
    const int64_t now = bootNow();
    // Collected under queueMutex and handled after it is released, so the stream lookups and sid
    // creation do not hold up threads that queue blocks.
    std::vector<android::sp<SendPacket>> beginners;
    {
        std::lock_guard<std::mutex> guard(queueMutex);
        for (auto* queue : {&sendQueue, &resendQueue}) {
            for (auto it = queue->begin(); it != queue->end();) {
                if ((*it)->isBlockTimeout(now)) {
                    if ((*it)->isBegin()) {
                        beginners.push_back(*it);
                    }
                    it = queue->erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (const auto& packet : beginners) {
        const std::string streamId = packet->getStreamId();
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "stream data expired and dropped, streamId=%s.",
                       streamId.c_str());
        const android::sp<DataStream> stream = streams->getStream(streamId);
        if (stream == nullptr) {
            continue;
        }
        // A stream whose begin was never processed has no sid yet; it gets one here so that later
        // reports on the dropped stream can carry it.
        if (stream->getSid().empty()) {
            std::string chid;
            const std::string sid = IdUtil::getSid(streamId, sessionNo, chid);
            stream->setSid(sid);
            stream->setChid(chid);
        }
        stream->setDropped(true);
    }
}

bool DataSender::hasPending()
{
    std::lock_guard<std::mutex> guard(queueMutex);
    return !sendQueue.empty() || !resendQueue.empty();
}

// The resend queue goes first, so a packet cut short goes out again before newer ones. Returns
// null when both queues are empty.
android::sp<SendPacket> DataSender::takeNextPacket()
{
    std::lock_guard<std::mutex> guard(queueMutex);
    for (auto* queue : {&resendQueue, &sendQueue}) {
        if (!queue->empty()) {
            android::sp<SendPacket> packet = queue->front();
            queue->pop_front();
            return packet;
        }
    }
    return nullptr;
}

// ---- sending

DataSender::SendPacketHandler::SendPacketHandler(const android::sp<naxo::Looper>& looper,
                                                 const android::sp<DataSender>& sender)
    : naxo::Handler(looper), sender(sender)
{
}

// The delayed retry has its own message id, so triggerSendAfter can replace it without removing an
// immediate trigger. Both ids run the same loop, and sendLoopRuns goes up after a run has ended.
void DataSender::SendPacketHandler::handleMessage(const LooperMessage& msg)
{
    if (msg.what == 1 || msg.what == kRetryWhat) {
        sender->sendLoop();
        sender->sendLoopRuns += 1;
    }
}

// Runs on the handler thread and sends until the queues are empty or sending is not possible. Ack
// error and connection are tested anew in every round, before a packet is taken, so that a refusal
// leaves the packet queued for a later trigger.
void DataSender::sendLoop()
{
    while (hasPending()) {
        // Stays set until an acknowledgement with code 0, clearAckError or a result timeout resets
        // it; until then packets are kept and not sent.
        if (lastAckError != 0) {
            naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "ack error=%d, won't send packet.", lastAckError.load());
            return;
        }
        if (!canSend()) {
            // Done just when sending is refused; while sending goes on, age is checked packet by
            // packet below.
            dropExpiredPackets();
            return;
        }
        const android::sp<SendPacket> packet = takeNextPacket();
        // Another thread may have emptied the queues, for example through clearQueues, after
        // hasPending looked.
        if (packet == nullptr) {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "no packets to send, do nothing.");
            return;
        }
        // Kept as a member because canSend, in the next round or the next run, marks this stream
        // as interrupted if the connection is gone by then.
        currentStreamId = packet->getStreamId();
        const android::sp<DataStream> stream = streams->getStream(currentStreamId);
        // A dropped packet does not end the loop: the ones behind it go on.
        if (stream == nullptr) {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "no corresponding stream, packet dropped, info:\n%s",
                           packet->getInfo().c_str());
            continue;
        }
        if (!fillPacketInfo(packet, stream)) {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "fill packet info failed, packet dropped, info:\n%s",
                           packet->getInfo().c_str());
            continue;
        }
        // Tested after fillPacketInfo, so a begin packet that expires here has already given its
        // stream a sid.
        if (packet->isBlockTimeout(bootNow())) {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "drop expired packet, info:\n%s",
                           packet->getInfo().c_str());
            continue;
        }
        sendPacket(packet, stream);
    }
}

// Sending needs both the session's push connection and the up connection. When either is missing,
// this also starts the remedy: a reconnect task if just the up connection is down, or a reset
// request to the session if the push connection is down.
bool DataSender::canSend()
{
    const bool pushUp = session != nullptr && session->isPushConnected();
    int status;
    {
        // The lock covers just the status read; the state can change right after, so sendPacket
        // checks the connection for null again.
        std::lock_guard<std::mutex> guard(connectionMutex);
        if (connection == nullptr) {
            naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "up connection is NULL.");
            return false;
        }
        status = connection->getStatus();
    }
    if (pushUp && status == Connection::STATUS_CONNECTED) {
        return true;
    }
    // The stream of the last packet taken was interrupted, so its next packets are packed with
    // meta.
    if (!currentStreamId.empty()) {
        const android::sp<DataStream> stream = streams->getStream(currentStreamId);
        if (stream != nullptr) {
            stream->setWithMeta(true);
        }
    }
    if (pushUp) {
        // Nothing to arrange here: when the connect succeeds, onUpStatus triggers the loop again.
        if (status == Connection::STATUS_CONNECTING) {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "up is connecting, won't send packet.");
        } else if (passed(lastConnectTryTime, bootNow())) {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "up is non-connected, try to connect right now.");
            // Reconnects in a timer task, so the handler thread does not carry out the connect
            // request itself.
            scheduleTask(SenderTimerTask::KIND_FIXED, nullptr, TIMER_RECONNECT, 0);
        } else {
            // Inside the window the loop comes back at its end rather than
            // leaving the queue to an unrelated trigger.
            triggerSendAfter(lastConnectTryTime);
        }
        return false;
    }
    // lastResetTime is shared with onUpStatus, so both together ask for at most one reset per
    // window.
    if (passed(lastResetTime, bootNow())) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "not logined, reset connection.");
        postDelayed(LooperMessage(MSG_RESET_CONNECTION));
    }
    return false;
}

// Gives the packet its ids before packing. The first begin packet creates the stream's sid and
// chid, and later packets copy them. A packet is rejected if its stream was dropped, or if it is
// not a begin and no sid exists yet. A begin packet resent after an ack timeout keeps its sid,
// because the stream still has one.
bool DataSender::fillPacketInfo(const android::sp<SendPacket>& packet, const android::sp<DataStream>& stream)
{
    if (stream->isDropped()) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "stream %s has been dropped, drop packet, info:\n%s",
                       currentStreamId.c_str(), packet->getInfo().c_str());
        return false;
    }
    std::string sid = stream->getSid();
    std::string chid = stream->getChid();
    if (packet->isBegin() && sid.empty()) {
        // chid is an output as well: getSid fills it together with the returned sid, and both are
        // stored as a pair.
        sid = IdUtil::getSid(currentStreamId, sessionNo, chid);
        stream->setSid(sid);
        stream->setChid(chid);
        naxo::StreamStats::getInstance()->setSid(currentStreamId, sid);
    }
    if (sid.empty()) {
        return false;
    }
    packet->setAppId(appid);
    packet->setUid(SystemUtil::getInfo("uid"));
    packet->setSid(sid);
    packet->setChid(chid);
    packet->setFlags(DataPacket::FLAG_STREAM);
    return true;
}

// Reports at most one lost packet per stream: markFailureReported lets the first call through, so
// a stream losing many packets does not flood the session with 10204.
void DataSender::reportPacketLost(const android::sp<DataStream>& stream, const std::string& des)
{
    if (stream != nullptr && stream->markFailureReported()) {
        reportError(10204, stream->getStreamId(), des);
    }
}

// Packs, measures, serializes and writes one packet. Failures before the write are reported as
// lost and not retried, since the same packet would fail again; a short write is queued for
// resending.
void DataSender::sendPacket(const android::sp<SendPacket>& packet, const android::sp<DataStream>& stream)
{
    com::sarnova::naxo::api::protocol::NAXOPBTPMSG msg;
    if (!packet->pack(&msg, stream->isWithMeta())) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "pack packet failed, dropped.");
        reportPacketLost(stream, "packet cannot be packed");
        return;
    }
    // Measured before serializing because sendBuffer has a fixed size. A message of exactly
    // kSendBufferSize bytes still fits and is sent.
    const size_t size = msg.ByteSizeLong();
    if (size > static_cast<size_t>(kSendBufferSize)) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "packet size is bigger than %d bytes, dropped.",
                       kSendBufferSize);
        reportPacketLost(stream, "packet size is bigger than 512000 bytes");
        return;
    }
    if (!msg.SerializeToArray(sendBuffer.data(), static_cast<int>(size))) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "NAXOPBTPMSG serialize failed, info:\n%s",
                       packet->getInfo().c_str());
        reportPacketLost(stream, "packet cannot be serialized");
        return;
    }
    bool sentWhole = false;
    {
        // Held during the write, so stop and reconnectUp cannot change the connection meanwhile.
        // stop may have cleared it since canSend looked, hence the null check.
        std::lock_guard<std::mutex> guard(connectionMutex);
        if (connection == nullptr) {
            return;
        }
        const int written = connection->send(sendBuffer.data(), static_cast<int>(size));
        if (packet->isBegin()) {
            stream->setFirstSendTime(naxo::TimeBase::wallMs());
        }
        packet->incSendCount();
        // A negative return value counts as a short write too, since it is below the size.
        const bool shortWrite = written < static_cast<int>(size);
        std::string info = packet->getInfo();
        // Packet info that contains the appid is encoded before it reaches the log.
        if (info.find("appid") != std::string::npos) {
            info = StringUtil::encodeForLog(info);
        }
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__,
                       "send packet, ret=%d, need_resend=%d, send_cnt=%d, sessionNo=%d, info:\n%s\n", written,
                       shortWrite ? 1 : 0, packet->getSendCount(), sessionNo, info.c_str());
        if (!shortWrite) {
            if (packet->isBegin()) {
                stream->removeNetErrorsByExtra("UpSendError");
            }
            stream->addSentBytes(static_cast<int>(size));
            packet->setSent(true);
            packet->setSendTime(naxo::TimeBase::wallMs());
            sentWhole = true;
        } else {
            // The whole packet is sent again from its first byte, with meta and ahead of
            // everything else. The loop goes on and canSend decides whether the connection can
            // still take it.
            stream->setWithMeta(true);
            queueForResend(packet, true);
            naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "add to resend queue.");
        }
    }
    // Just packets of type 0 wait for an acknowledgement, and just after a full write; a short
    // write is retried by the queue and needs no timer.
    if (sentWhole && packet->getVcmsgType() == 0) {
        startAckTimer(packet);
    }
}

// ---- acknowledgement

void DataSender::startAckTimer(const android::sp<SendPacket>& packet)
{
    // The returned id goes into the packet, where onAckReceived finds it by frame id through the
    // stream. Without a timer it is -1, which is skipped there.
    const int id = scheduleTask(SenderTimerTask::KIND_ACK, packet, 0, NetConfig::getInstance()->getUpAckTimeout());
    packet->setAckTimerId(id);
}

// Runs as a timer task for the acks that onUpData receives. It ties the ack to its packet by frame
// id, stops the resend timer and updates the error state that lets sendLoop run or holds it back.
void DataSender::onAckReceived(const android::sp<RecvPacket>& ack)
{
    if (ack == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "packet is NULL.");
        return;
    }
    const int code = ack->getRetCode();
    const std::string streamId = ack->getStreamId();
    const std::string des = ack->getDes();
    // Stays -1 in the log when no stored packet matches the ack.
    int64_t delay = -1;
    const android::sp<DataStream> stream = streams->getStream(streamId);
    if (stream == nullptr) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "corresponding stream %s not found.", streamId.c_str());
    } else {
        const android::sp<SendPacket> sent = stream->getSendPacket(ack->getAckFrameId());
        if (sent != nullptr) {
            sent->setResult(ack);
            delay = sent->getResultDelay();
        }
        if (code != 0) {
            // These two codes are added to the cloud errors but do not become the stream's own
            // error code; handleResult treats them the same way.
            if (code != 10146 && code != 10147) {
                stream->setErrorCode("none", code);
            }
            stream->addCloudError(code);
        }
        // Cancelled for error codes as well: a packet the server refused is not sent again by the
        // timeout.
        const int timerId = stream->getAckTimerId(ack->getAckFrameId());
        if (timerId != -1) {
            cancelTask(timerId);
        }
    }
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "parsed data as ack, s2ack_time=%ldms, info:\n%s",
                   static_cast<long>(delay), ack->toString().c_str());
    // A good ack lifts the send block even if its stream is no longer known.
    if (code == 0) {
        lastAckError = 0;
        previousAckError = 0;
        return;
    }
    // Decides whether the error blocks sending. A first 11800 sets both values and stops the loop.
    // If clearAckError then resets lastAckError to 0 and another 11800 arrives, neither branch
    // runs and sending stays open. A different code, say 10146, would take the second branch:
    // previousAckError becomes 0 and lastAckError 10146, so the loop stops. The error is reported
    // in all cases.
    if (previousAckError == 0) {
        previousAckError = code;
        lastAckError = code;
    } else if (previousAckError != 11800 || code != 11800) {
        previousAckError = lastAckError.load();
        lastAckError = code;
    }
    reportError(code, streamId, des);
}

// Sends the error to the session with stmid and des as JSON; the stream id may be empty, as for
// data that cannot be parsed.
void DataSender::reportError(int code, const std::string& streamId, const std::string& des)
{
    naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, des=%s, streamId=%s.", code, des.c_str(),
                   streamId.c_str());
    Json::Value desc(Json::objectValue);
    desc["stmid"] = streamId;
    desc["des"] = des;
    post(LooperMessage(MSG_UP_ERROR, code, 0, std::string(), jsonHolder(desc)));
}

// Allows one resend per packet. On the first timeout the count is 0, so it becomes 1 and the
// packet is queued again; on the second the count is 1 and the loss is reported. Packets of
// removed or cleared streams are given up silently.
void DataSender::onAckTimeout(const android::sp<SendPacket>& packet)
{
    if (packet == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "packet is NULL.");
        return;
    }
    const android::sp<DataStream> stream = streams->getStream(packet->getStreamId());
    if (stream == nullptr) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "no corresponding stream.");
        return;
    }
    if (stream->isCleared()) {
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "stream was cleared, no need to resend packet.");
        return;
    }
    // An acknowledgement can be handled before the timer id is stored in the
    // packet, and then cannot cancel it: an acknowledged packet is not resent.
    if (packet->getResult() != nullptr && packet->getResult()->getRetCode() == 0) {
        return;
    }
    if (packet->getResendCount() < 1) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "packet ack timeout, resend, info:\n%s",
                       packet->getInfo().c_str());
        packet->incResendCount();
        // Goes behind other resends but still ahead of new packets, as takeNextPacket reads this
        // queue first.
        queueForResend(packet, false);
        triggerSend();
        return;
    }
    naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "packet reaches max_ack_timeout_count %d, dropped, info:\n%s", 1,
                   packet->getInfo().c_str());
    reportPacketLost(stream, "packet not acknowledged, frameId=" + std::to_string(packet->getFrameId()));
}

// ---- reconnection

void DataSender::reconnectUp()
{
    // Starts a reconnect, or puts it off under the same TIMER_RECONNECT id while the old connect
    // thread is ending or the rate window is open. Surplus requests are harmless: a connected or
    // connecting link is left alone.
    std::lock_guard<std::mutex> guard(connectionMutex);
    if (connection == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "up connection is NULL.");
        return;
    }
    const int status = connection->getStatus();
    if (status == Connection::STATUS_CONNECTED || status == Connection::STATUS_CONNECTING) {
        return;
    }
    if (connection->isConnectThreadRunning()) {
        // The last connection's thread is still ending and would refuse the
        // request: it is asked again shortly.
        scheduleTask(SenderTimerTask::KIND_FIXED, nullptr, TIMER_RECONNECT, kThreadEndingRetryMs);
        return;
    }
    const int64_t now = bootNow();
    if (passed(lastReconnectTime, now)) {
        connection->reconnect();
        return;
    }
    // A request inside the window is put off to its end, not lost: nothing
    // else may come to reconnect, and the queued packets would wait for good.
    scheduleTask(SenderTimerTask::KIND_FIXED, nullptr, TIMER_RECONNECT, untilWindowEnd(lastReconnectTime));
}

// Gives the delay after which passed will grant a request again. With a scale of 1, last = 10000
// and now = 11500, the rest is 10000 + 2000 - 11500 + 1 = 501 and the result 502. The task fires
// at about 12002, and 2002 is above the limit of 2000.
long DataSender::untilWindowEnd(const std::atomic<int64_t>& last)
{
    // Delays are scaled by the handlers; the window's rest is given unscaled.
    const int64_t rest = last.load() + naxo::TimeBase::scaleDelayMs(kRateLimitMs) - bootNow() + 1;
    // A window already over gives a rest of at least 1, and the floor of 0.001 keeps a zero scale
    // from dividing by zero. The added 1 makes up for the fraction lost in the cast.
    return static_cast<long>(static_cast<double>(std::max<int64_t>(rest, 1)) /
                             std::max(naxo::TimeBase::delayScale(), 0.001)) + 1;
}

// Replaces an earlier delayed retry, so repeated refusals inside one window leave a single one
// pending.
void DataSender::triggerSendAfter(const std::atomic<int64_t>& last)
{
    std::lock_guard<std::mutex> guard(handlerMutex);
    if (handler != nullptr) {
        handler->removeMessages(kRetryWhat);
        handler->sendMessageDelayed(LooperMessage(kRetryWhat), untilWindowEnd(last));
    }
}

DataSender::UpListener::UpListener(const android::sp<DataSender>& sender) : sender(sender) {}

// Returns a strong reference taken under the lock, so a callback in progress keeps the sender
// alive even if drop runs at the same time.
android::sp<DataSender> DataSender::UpListener::get()
{
    std::lock_guard<std::mutex> guard(lock);
    return sender;
}

void DataSender::UpListener::drop()
{
    std::lock_guard<std::mutex> guard(lock);
    sender.clear();
}

void DataSender::UpListener::onStatusChanged(int oldStatus, int newStatus)
{
    if (android::sp<DataSender> s = get()) {
        s->onUpStatus(oldStatus, newStatus);
    }
}

void DataSender::UpListener::onData(const char* data, int len)
{
    if (android::sp<DataSender> s = get()) {
        s->onUpData(data, len);
    }
}

void DataSender::UpListener::onError(int code, const Json::Value& desc)
{
    if (android::sp<DataSender> s = get()) {
        s->onUpError(code, desc);
    }
}

// Runs under the connection's status lock: touches neither connectionMutex nor the connection.
void DataSender::onUpStatus(int oldStatus, int newStatus)
{
    // False before start has finished and after stop, when a failed connect must not arm retries.
    // upConnection takes refMutex alone, in keeping with the rule above.
    const bool alive = started && upConnection() != nullptr;
    switch (newStatus) {
    case Connection::STATUS_CONNECT_TIMEOUT:
    case Connection::STATUS_CONNECT_FAILED: {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__,
                       newStatus == Connection::STATUS_CONNECT_TIMEOUT ? "up connect timeout." : "up connect failed.");
        if (!alive) {
            break;
        }
        // The delay doubles with the count: 0 gives 2 s, 1 gives 4 s and 2 gives 8 s. At 3 the
        // automatic retries end, and a new try then comes from canSend when packets are waiting.
        const int count = upReconnectCount.load();
        if (count <= kMaxAutoReconnects - 1) {
            const long delay = (1L << (count + 1)) * 1000;
            naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "auto reconnect up in %ds.",
                           static_cast<int>(delay / 1000));
            scheduleTask(SenderTimerTask::KIND_FIXED, nullptr, TIMER_RECONNECT, delay);
            upReconnectCount += 1;
        } else {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "reconnect count reaches %d, won't auto reconnect.",
                           kMaxAutoReconnects);
        }
        // Goes on counting after the automatic retries are used up, because connects started by
        // canSend can fail too.
        const int fails = ++continuedFailCount;
        if (fails < kResetAfterFailures) {
            naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "continued connect fail count is %d.", fails);
        } else {
            // Zeroed before the rate check, so if the window refuses the reset, five more failures
            // are needed before the next request.
            continuedFailCount = 0;
            if (passed(lastResetTime, bootNow())) {
                naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "continued fail count reaches %d, reset connection.",
                               kResetAfterFailures);
                postDelayed(LooperMessage(MSG_RESET_CONNECTION));
            }
        }
        break;
    }
    // Refills the retry budget and wakes sendLoop, which stopped while the connection was down.
    case Connection::STATUS_CONNECTED:
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "up connected, try to send packet.");
        continuedFailCount = 0;
        upReconnectCount = 0;
        triggerSend();
        break;
    // A broken transfer is retried after a fixed second, but uses the same budget as connect
    // failures and does not add to the consecutive failure count.
    case Connection::STATUS_TRANS_ERROR:
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "up send or receive error.");
        if (upReconnectCount > kMaxAutoReconnects - 1) {
            naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "reconnect count reaches %d, won't auto reconnect.",
                           kMaxAutoReconnects);
        } else {
            naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "auto reconnect up in %ds.", 1);
            scheduleTask(SenderTimerTask::KIND_FIXED, nullptr, TIMER_RECONNECT, 1000);
            upReconnectCount += 1;
        }
        break;
    case Connection::STATUS_DISCONNECTED:
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "up disconnected.");
        break;
    default:
        break;
    }
    // Reached from all the cases, so the session hears of every status change, including those
    // that need no action here.
    post(LooperMessage(MSG_UP_STATUS, oldStatus, newStatus));
}

void DataSender::onUpError(int code, const Json::Value& desc)
{
    post(LooperMessage(MSG_UP_ERROR, code, 0, std::string(), jsonHolder(desc)));
}

// ---- results

void DataSender::onUpData(const char* data, int len)
{
    // Parses one received message and routes it by type: 1 is an acknowledgement, 2 a result and 5
    // a sync result. Data that cannot be parsed raises 10301 and marks the connection with a
    // transfer error, the state for which onUpStatus plans a reconnect.
    std::string resultData;
    const android::sp<RecvPacket> packet = RecvPacket::fromPBTPData(data, len, resultData);
    if (packet == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "parse received pbtp data failed.");
        reportError(10301, "", "parse received pbtp data failed.");
        if (android::sp<WSConnection> up = upConnection()) {
            up->setStatus(Connection::STATUS_TRANS_ERROR);
        }
        return;
    }
    packet->setRecvTime(naxo::TimeBase::wallMs());
    switch (packet->getVcmsgType()) {
    case 1:
        // Handled as a timer task, like the ack timeouts that it has to cancel.
        scheduleTask(SenderTimerTask::KIND_FIXED, packet, TIMER_ACK, 0);
        break;
    case 2:
        if (SessionStatsSink* sink = statsSink()) {
            if (!sink->isResultFromUp()) {
                sink->setResultFromUp(true);
            }
        }
        handleResult(packet, resultData);
        break;
    case 5:
        handleSyncResult(packet);
        break;
    default:
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "unsupported pbtp message type, dropped.");
        break;
    }
}

// Records a result in its stream and passes it to the session. An error code is reported even if
// the stream is unknown, but is not delivered as a result. Results other than tts are posted at
// once; tts packets go through their RecvStream, which decides what can be released.
void DataSender::handleResult(const android::sp<RecvPacket>& packet, const std::string& data)
{
    const std::string sub = packet->getSub();
    const std::string rstid = packet->getRstId();
    const std::string streamId = packet->getStreamId();
    const std::string sid = packet->getSid();
    const int code = packet->getRetCode();
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "parsed data as result, stmid=%s, sid=%s, retCode=%d, params:\n%s\n",
                   streamId.c_str(), sid.c_str(), code, packet->getResultParams().c_str());
    if (code != 0) {
        reportError(code, streamId, "sub=" + sub + ", sid=" + sid);
    }
    const android::sp<DataStream> stream = streams->getStream(streamId);
    if (stream == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "no corresponding stream, result dropped.");
        return;
    }
    stream->addRecvPacket(packet, data);
    stream->setSubs(packet->getArg("cmd"));
    if (code != 0) {
        if (code != 10146 && code != 10147) {
            stream->setErrorCode("none", code);
        }
        stream->addCloudError(code);
        return;
    }
    const std::string scene = stream->getScene();
    if (sub != "tts") {
        post(LooperMessage(MSG_RECV_RESULT, 0, 0, scene, new RecvResult(packet, data)));
        return;
    }
    const android::sp<RecvStream> answer = stream->getRecvStreamLocked("tts", rstid);
    if (answer == nullptr) {
        return;
    }
    // One arriving packet may release several stored ones, or none if the stream is holding it
    // back.
    for (const android::sp<RecvPacket>& released : answer->getNewPackets()) {
        post(LooperMessage(MSG_RECV_RESULT, 0, 0, scene, new RecvResult(released, answer->getResultText(released))));
    }
    watchTtsStream(stream, packet, answer->isComplete());
}

// Restarts the watch with every tts packet, so the timeout measures the gap since the last packet
// and not the whole answer. The last packet is the subject because onTtsResultTimeout takes the
// stream id and rstid from it.
void DataSender::watchTtsStream(const android::sp<DataStream>& stream, const android::sp<RecvPacket>& packet,
                                bool complete)
{
    cancelTask(TIMER_TTS);
    if (complete) {
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "receive stream completed, streamId=%s.",
                       stream->getStreamId().c_str());
        return;
    }
    scheduleTask(SenderTimerTask::KIND_FIXED, packet, TIMER_TTS, NetConfig::getInstance()->getTtsResultTimeout());
}

// Posts a sync result to the session with its sid, return code and time spent since the stream's
// first data.
void DataSender::handleSyncResult(const android::sp<RecvPacket>& packet)
{
    // Looked up before the notification, because onResultArrived removes the stream of a sync
    // result. The strong reference held here keeps it usable for the rest of the method.
    const android::sp<DataStream> stream = streams->getStream(packet->getStreamId());
    notifyResultArrived(packet);
    if (stream == nullptr) {
        return;
    }
    const std::string sid = packet->getSid();
    const int code = packet->getRetCode();
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "parsed data as sync result, stmid=%s, sid=%s, retCode=%d.",
                   packet->getStreamId().c_str(), sid.c_str(), code);
    Json::Value idText(Json::objectValue);
    idText["sid"] = sid;
    const std::string text = JsonUtil::toString(idText);
    Json::Value extra(Json::objectValue);
    extra["time_spent"] = static_cast<Json::Int64>(naxo::TimeBase::wallMs() - stream->getFirstDataTime());
    extra["result"] = text;
    if (!stream->getTag().empty()) {
        extra["tag"] = stream->getTag();
    }
    post(LooperMessage(MSG_SYNC_RESULT, JsonUtil::getInt(stream->getParams(), "sync_dtype", -1), code, text,
                       jsonHolder(extra)));
}

// Timer-task side of an arrived result: stops the stream's result timeout, asks for a session log
// check and trims old streams. A type 2 packet leaves the stream in place for further results; for
// other types one result finishes the stream and it is removed.
void DataSender::onResultArrived(const android::sp<RecvPacket>& packet)
{
    if (packet == nullptr) {
        return;
    }
    android::sp<DataStream> previous;
    const android::sp<DataStream> stream = streams->getStreamWithPrevious(packet->getStreamId(), previous);
    if (stream == nullptr) {
        streams->trim(kKeptStreams);
        return;
    }
    cancelTask(stream->getResultTimerId());
    if (packet->getVcmsgType() == 2) {
        // A later stream already has its result while the previous one has none. The previous
        // one's timeout will then still be posted, but without clearing queues and later streams.
        // If it already carries 10120, its timeout has fired and there is nothing left to soften.
        if (previous != nullptr && !previous->hasResults() && previous->getErrorCode("none") != 10120 &&
            !previous->isIgnoreResultTimeout()) {
            naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "result of %s arrives earlier, will ignore result timeout of %s.",
                           stream->getStreamId().c_str(), previous->getStreamId().c_str());
            previous->setIgnoreResultTimeout(true);
        }
        // A tts answer comes in many packets, so the log check waits for its end packet.
        if (packet->getSub() != "tts" || packet->isEnd()) {
            setSessLogTimer(stream, 0, false);
        }
    } else {
        streams->removeStream(stream->getStreamId());
        setSessLogTimer(stream, 0, false);
    }
    streams->trim(kKeptStreams);
    // A result that comes after its own timeout does not count as recovery. Any other result sets
    // the count to 0, which also ends the -1 state left by countResultTimeout.
    if (stream->getErrorCode("none") == 10120) {
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "stream %s received result, but 10120 already exist.",
                       stream->getStreamId().c_str());
    } else {
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "stream %s received result, reset the continued timeout count.",
                       stream->getStreamId().c_str());
        resultTimeoutCount = 0;
    }
}

// Arms the timeout for a finished stream, unless it already has results or its data type is -1 or
// 4. Message type 4 takes the sync timeout whatever its scene, then the TTS scene its own, and the
// rest the general one.
void DataSender::setResultTimeout(const android::sp<DataStream>& stream)
{
    if (stream->hasResults() || stream->getDataType() == -1 || stream->getDataType() == 4) {
        return;
    }
    NetConfig* net = NetConfig::getInstance();
    long delay = net->getResultTimeout();
    if (stream->getVcmsgType() == 4) {
        delay = static_cast<long>(syncDataTimeout);
    } else if (stream->getScene() == kTtsScene) {
        delay = net->getTtsResultTimeout();
    }
    const int id = scheduleTask(SenderTimerTask::KIND_RESULT, stream, 0, delay);
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "set result timeout %ldms for stream %s, taskId=%d.", delay,
                   stream->getStreamId().c_str(), id);
    if (id != -1) {
        stream->setResultTimerId(id);
    }
}

// A delay of -1 selects the default. For the TTS scene it is one second past the TTS result
// timeout, so onResultTimeout can set its error code before the log is sent. final picks a
// separate id, which checkSessLog sends even when results are incomplete.
void DataSender::setSessLogTimer(const android::sp<DataStream>& stream, long delayMs, bool final)
{
    if (delayMs == -1) {
        NetConfig* net = NetConfig::getInstance();
        delayMs = stream->getScene() == kTtsScene ? net->getTtsResultTimeout() + 1000 : net->getEosResultTimeout();
    }
    scheduleTask(SenderTimerTask::KIND_FIXED, stream, final ? TIMER_SESSLOG_FINAL : TIMER_SESSLOG, delayMs);
}

// Sends the session log at most once per stream, and just for message type 0. The non-final timer
// sends it when the results are complete and otherwise leaves it to a later check or the final
// timer. The stream is marked as sent even when there is no sink, so later timers return at once.
void DataSender::checkSessLog(int id, const android::sp<DataStream>& stream)
{
    if (stream == nullptr || stream->isSessLogSent() || stream->getVcmsgType() != 0) {
        return;
    }
    SessionStatsSink* sink = statsSink();
    const std::string streamId = stream->getStreamId();
    if (stream->getDataType() == 4) {
        if (sink != nullptr) {
            sink->logEventStream(stream);
        }
        stream->setSessLogSent(true);
        return;
    }
    if (id == TIMER_SESSLOG_FINAL) {
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "sesslog timer of %s timeout, send now.", streamId.c_str());
    } else if (stream->isResultComplete()) {
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "results of %s received completely, send sesslog.",
                       streamId.c_str());
    } else {
        return;
    }
    if (sink != nullptr) {
        sink->logStream(stream);
    }
    stream->setSessLogSent(true);
}

// Stays silent if the server already returned an error for this stream, as that error was reported
// when it was recorded.
void DataSender::postResultTimeout(const android::sp<DataStream>& stream, const Json::Value& desc)
{
    if (!stream->hasCloudErrors()) {
        post(LooperMessage(MSG_STREAM_ERROR, 10120, 0, std::string(), jsonHolder(desc)));
    }
}

// Handles a stream that got no result in time, in one of three ways. A sync stream is removed and
// its failure posted as a sync result. An ignored timeout is just posted. Otherwise later streams
// of the same data type are cleared, the queues are reset, the error is posted and the timeout is
// counted.
void DataSender::onResultTimeout(const android::sp<DataStream>& stream)
{
    if (stream == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "stream is NULL.");
        return;
    }
    const std::string streamId = stream->getStreamId();
    const std::string scene = stream->getScene();
    std::string sid = stream->getSid();
    // Still empty if no begin packet was processed, for example while offline; the reports below
    // need an id.
    if (sid.empty()) {
        sid = IdUtil::makeSid(appid, "scs", streamId);
        stream->setSid(sid);
    }
    if (stream->getVcmsgType() == 4) {
        stream->setErrorCode("none", 10114);
        Json::Value idText(Json::objectValue);
        idText["sid"] = sid;
        Json::Value extra = idText;
        if (!stream->getTag().empty()) {
            extra["tag"] = stream->getTag();
        }
        streams->removeStream(streamId);
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, sync data timeout, scene=%s, sid=%s, streamId=%s.",
                       10114, scene.c_str(), sid.c_str(), streamId.c_str());
        post(LooperMessage(MSG_SYNC_RESULT, JsonUtil::getInt(stream->getParams(), "sync_dtype", -1), 10114,
                           JsonUtil::toString(idText), jsonHolder(extra)));
        return;
    }
    naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "clear ack error.");
    // An old ack error would otherwise keep holding back the streams that follow.
    lastAckError = 0;
    // An error set earlier, such as one from an ack, is kept as the more exact cause.
    if (stream->getErrorCode("none") == 0) {
        stream->setErrorCode("none", 10120);
    }
    const bool ignored = stream->isIgnoreResultTimeout();
    naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, result timeout, scene=%s, sid=%s, streamId=%s, ignored=%d.",
                   10120, scene.c_str(), sid.c_str(), streamId.c_str(), ignored ? 1 : 0);
    Json::Value desc(Json::objectValue);
    desc["des"] = "result timeout, scene=" + scene + "&sid=" + sid;
    desc["sid"] = sid;
    desc["stmid"] = streamId;
    desc["ignored"] = ignored ? 1 : 0;
    if (ignored) {
        postResultTimeout(stream, desc);
        return;
    }
    std::vector<android::sp<DataStream>> later;
    streams->getLaterStreams(streamId, stream->getDataType(), later);
    for (const auto& s : later) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "stream %s is labeled 10141.", s->getStreamId().c_str());
        s->setErrorCode("none", 10141);
        // From now on queueBlock refuses blocks of this stream and onAckTimeout does not resend
        // its packets. It gets a final log timer because its own end block may never be accepted.
        s->setCleared(true);
        setSessLogTimer(s, -1, true);
    }
    naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "clear all packets in queue.");
    reset();
    postResultTimeout(stream, desc);
    countResultTimeout();
}

// The tts answer stopped partway. Just the receive stream with this rstid is marked with 10120;
// queued packets and later streams are left as they are, unlike in onResultTimeout.
void DataSender::onTtsResultTimeout(const android::sp<RecvPacket>& packet)
{
    const android::sp<DataStream> stream = packet == nullptr ? nullptr : streams->getStream(packet->getStreamId());
    if (stream == nullptr) {
        naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "stream is NULL.");
        return;
    }
    stream->setRecvStreamError("tts", packet->getRstId(), 10120);
    const std::string scene = stream->getScene();
    const std::string sid = stream->getSid();
    naxo::printLog(0, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, result timeout, scene=%s, sid=%s, streamId=%s.", 10120,
                   scene.c_str(), sid.c_str(), stream->getStreamId().c_str());
    Json::Value desc(Json::objectValue);
    desc["des"] = "result timeout, scene=" + scene + "&sid=" + sid + ".";
    desc["sid"] = sid;
    desc["stmid"] = stream->getStreamId();
    cancelTasksFrom(TIMER_ACK);
    post(LooperMessage(MSG_STREAM_ERROR, 10120, 0, std::string(), jsonHolder(desc)));
    countResultTimeout();
}

// Disconnects the up connection on the third counted timeout: the count goes 1, 2, 3, and 3 > 2.
// It is then set to -1, which stops counting until onResultArrived sets it back to 0. onUpStatus
// plans no reconnect for STATUS_DISCONNECTED; canSend does that when the next packet is due.
void DataSender::countResultTimeout()
{
    const android::sp<WSConnection> up = upConnection();
    if (up == nullptr || up->getStatus() == Connection::STATUS_DISCONNECTED || resultTimeoutCount == -1) {
        return;
    }
    if (++resultTimeoutCount > 2) {
        naxo::printLog(0, naxo::LOG_DEBUG, kTag, __LINE__, "10120 error reaches %d times, disconnect up connection.", 3);
        up->setStatus(Connection::STATUS_DISCONNECTED);
        resultTimeoutCount = -1;
    }
}
