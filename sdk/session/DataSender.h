#ifndef NAXO_DATASENDER_H
#define NAXO_DATASENDER_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>
#include <utils/RefBase.h>

#include "ConnectionListener.h"
#include "DataStream.h"
#include "Handler.h"
#include "HandlerThread.h"
#include "HandlerTimer.h"
#include "SessionContext.h"
#include "SessionWorkers.h"
#include "StreamManager.h"
#include "TimerTask.h"
#include "WSConnection.h"

// Carries what a session writes to the cloud: every block becomes a packet
// of its stream, queued and sent one at a time on the up channel from the
// "NAXOSender" thread; each data packet waits for its acknowledgement, each
// ended stream for its results. Acknowledgements, results and time-outs are
// handled on the session's "NAXOTimer" thread.
class DataSender : public SenderPort {
public:
    // send's flags.
    enum { SEND_AT_FRONT = 1 };
    static const int kSendBufferSize = 512000;
    static const int kKeptStreams = 20;

    explicit DataSender(const android::sp<SessionContext>& session);

    void start() override;
    void stop() override;
    // 1 when the block was queued, 0 when it was refused.
    int send(const android::sp<DataBlock>& block, int flags) override;
    void reset() override;
    void resendStream(const std::string& streamId, bool atFront) override;
    void clearAckError() override;
    void triggerSend() override;
    void notifyResultArrived(const android::sp<RecvPacket>& packet) override;

    bool queueBlock(const android::sp<DataBlock>& block, bool atFront);
    bool resendStreamPackets(const std::string& streamId, bool atFront);

    // What the tests look at.
    android::sp<StreamManager> getStreams() const { return streams; }
    android::sp<WSConnection> getConnection();
    int getLastAckError() const { return lastAckError.load(); }
    int getPreviousAckError() const { return previousAckError.load(); }
    // Runs of the send loop that have returned.
    int getSendLoopRuns() const { return sendLoopRuns.load(); }
    int getResultTimeoutCount() const { return resultTimeoutCount.load(); }
    size_t queuedPackets();
    bool isStarted() const { return started.load(); }

    // The receive path of the up channel (a frame as it arrives).
    void onUpData(const char* data, int len);

protected:
    ~DataSender() override;

private:
    class SendPacketHandler : public naxo::Handler {
    public:
        SendPacketHandler(const android::sp<naxo::Looper>& looper, const android::sp<DataSender>& sender);
        void handleMessage(const LooperMessage& msg) override;

    private:
        android::sp<DataSender> sender;
    };

    class UpListener : public ConnectionListener {
    public:
        explicit UpListener(const android::sp<DataSender>& sender);
        void onStatusChanged(int oldStatus, int newStatus) override;
        void onData(const char* data, int len) override;
        void onError(int code, const Json::Value& desc) override;
        void onEvent(int, const std::string&) override {}
        void drop();

    private:
        std::mutex lock;
        android::sp<DataSender> sender;
        android::sp<DataSender> get();
    };

    class SenderTimerTask : public naxo::TimerTask {
    public:
        enum { KIND_FIXED = 0, KIND_ACK = 1, KIND_RESULT = 2 };
        SenderTimerTask(const android::sp<DataSender>& sender, int kind, const android::sp<android::RefBase>& subject);
        void onTimeout(int id, const android::sp<naxo::HandlerTimer>& timer) override;

    private:
        android::sp<DataSender> sender;
        int kind;
        android::sp<android::RefBase> subject;
    };

    enum {
        TIMER_RECONNECT = 1,
        TIMER_SESSLOG = 2,
        TIMER_SESSLOG_FINAL = 3,
        TIMER_ACK = 4,
        TIMER_RESULT = 5,
        TIMER_TTS = 6,
    };

    void sendLoop();
    bool hasPending();
    android::sp<SendPacket> takeNextPacket();
    bool canSend();
    bool fillPacketInfo(const android::sp<SendPacket>& packet, const android::sp<DataStream>& stream);
    void sendPacket(const android::sp<SendPacket>& packet, const android::sp<DataStream>& stream);
    void startAckTimer(const android::sp<SendPacket>& packet);
    void onAckReceived(const android::sp<RecvPacket>& ack);
    void onAckTimeout(const android::sp<SendPacket>& packet);
    void reportError(int code, const std::string& streamId, const std::string& des);
    // A packet of the stream was lost: the session hears of it once per stream.
    void reportPacketLost(const android::sp<DataStream>& stream, const std::string& des);
    bool queueForResend(const android::sp<SendPacket>& packet, bool atFront);
    void removeStreamPackets(const std::string& streamId);
    void dropExpiredPackets();
    void clearQueues();
    void reconnectUp();
    // The rest of a rate-limit window that began at last, as a handler delay.
    static long untilWindowEnd(const std::atomic<int64_t>& last);
    // The send loop once more when the connect-request window has passed.
    void triggerSendAfter(const std::atomic<int64_t>& last);
    static const int kRetryWhat = 2;

    void handleResult(const android::sp<RecvPacket>& packet, const std::string& data);
    void handleSyncResult(const android::sp<RecvPacket>& packet);
    void onResultArrived(const android::sp<RecvPacket>& packet);
    void onResultTimeout(const android::sp<DataStream>& stream);
    void onTtsResultTimeout(const android::sp<RecvPacket>& packet);
    void watchTtsStream(const android::sp<DataStream>& stream, const android::sp<RecvPacket>& packet, bool complete);
    void countResultTimeout();
    void setResultTimeout(const android::sp<DataStream>& stream);
    void setSessLogTimer(const android::sp<DataStream>& stream, long delayMs, bool final);
    void checkSessLog(int id, const android::sp<DataStream>& stream);
    void onUpStatus(int oldStatus, int newStatus);
    void onUpError(int code, const Json::Value& desc);
    void postResultTimeout(const android::sp<DataStream>& stream, const Json::Value& desc);

    int scheduleTask(int kind, const android::sp<android::RefBase>& subject, int id, long delayMs);
    void cancelTask(int id);
    void cancelTasksFrom(int id);
    void post(const LooperMessage& msg);
    void postDelayed(const LooperMessage& msg);
    // The up connection as the listener and the timer see it (never under connectionMutex).
    android::sp<WSConnection> upConnection();
    static bool passed(std::atomic<int64_t>& last, int64_t now);

    const int sessionNo;
    std::vector<char> sendBuffer;
    std::string appid;
    std::string currentStreamId;
    std::atomic<bool> started{false};
    std::atomic<int> lastAckError{0};
    std::atomic<int> previousAckError{0};
    std::atomic<int> upReconnectCount{0};
    std::atomic<int> resultTimeoutCount{0};
    std::atomic<int> continuedFailCount{0};
    std::atomic<int> sendLoopRuns{0};
    std::atomic<int64_t> lastResetTime{INT64_MIN / 2};
    std::atomic<int64_t> lastReconnectTime{INT64_MIN / 2};
    std::atomic<int64_t> lastConnectTryTime{INT64_MIN / 2};
    int64_t syncDataTimeout;
    std::mutex stateMutex, connectionMutex, timerMutex, handlerMutex, queueMutex, refMutex;
    android::sp<SessionContext> session;
    android::sp<WSConnection> connection;
    android::sp<WSConnection> connectionRef;
    std::deque<android::sp<SendPacket>> sendQueue;
    std::deque<android::sp<SendPacket>> resendQueue;
    android::sp<StreamManager> streams;
    android::sp<naxo::HandlerThread> thread;
    android::sp<SendPacketHandler> handler;
    android::sp<UpListener> listener;
    android::sp<naxo::HandlerTimer> timer;
};

#endif
