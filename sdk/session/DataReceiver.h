#ifndef NAXO_DATARECEIVER_H
#define NAXO_DATARECEIVER_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include <utils/RefBase.h>

#include "ConnectionListener.h"
#include "Handler.h"
#include "HandlerThread.h"
#include "PushConnection.h"
#include "SessionContext.h"
#include "SessionWorkers.h"

// Keeps a session's push channel alive: reconnects it after failures (after
// 2, 4 and 8 s, three times in a row), rebuilds it when its channel id
// expires, and hands statuses, errors and the channel-id event to the session.
class DataReceiver : public ReceiverPort {
public:
    explicit DataReceiver(const android::sp<SessionContext>& session);

    void start() override;
    void stop() override;
    void reconnect() override;
    void scheduleChidExpiry() override;

    bool isStarted() const { return started.load(); }
    // The current push connection (null while stopped).
    android::sp<PushConnection> getConnection();

protected:
    ~DataReceiver() override;

private:
    class PushListener : public ConnectionListener {
    public:
        explicit PushListener(const android::sp<DataReceiver>& receiver);
        void onStatusChanged(int oldStatus, int newStatus) override;
        void onData(const char* data, int len) override;
        void onError(int code, const Json::Value& desc) override;
        void onEvent(int type, const std::string& info) override;

    private:
        android::wp<DataReceiver> receiver;
    };

    class ReceiverHandler : public naxo::Handler {
    public:
        ReceiverHandler(const android::sp<naxo::Looper>& looper, const android::sp<DataReceiver>& receiver);
        void handleMessage(const LooperMessage& msg) override;

    private:
        android::wp<DataReceiver> receiver;
    };

    enum { MSG_RECONNECT = 1, MSG_CHID_EXPIRED = 2 };

    void onPushStatus(int oldStatus, int newStatus);
    void postToSession(const LooperMessage& msg, bool atFront);
    void postToHandler(const LooperMessage& msg, long delayMs);
    void removeHandlerMessages(int what);
    void scheduleReconnect(long delayMs);

    std::mutex stateMutex;
    std::mutex handlerMutex;
    std::mutex connectionMutex;
    std::atomic<int64_t> lastReconnectTime{0};
    std::atomic<bool> started{false};
    // Read by the listener, which runs under the connection's status lock
    // and so must not take connectionMutex.
    std::atomic<bool> hasConnection{false};
    std::atomic<int> reconnectCount{0};
    android::sp<PushConnection> connection;
    android::sp<SessionContext> session;
    android::sp<naxo::HandlerThread> timerThread;
    android::sp<PushListener> listener;
    android::sp<ReceiverHandler> handler;
};

#endif
