#ifndef NAXO_NAXOSESSION_H
#define NAXO_NAXOSESSION_H

#include <cstdint>
#include <mutex>
#include <string>

#include <json/value.h>
#include <utils/RefBase.h>

#include "DataBlock.h"
#include "Handler.h"
#include "HandlerThread.h"
#include "RecvResult.h"
#include "SessionContext.h"
#include "SessionListener.h"
#include "SessionWorkers.h"

// The cloud interaction session: owns the network workers between begin and
// end, runs the "NAXOSession" thread that receives their messages, applies
// the reconnection and error policy and hands the rest to the listener.
class NAXOSession : public SessionContext {
public:
    NAXOSession();

    int begin(const Json::Value& params, const android::sp<SessionListener>& listener);
    int end();
    int writeData(const android::sp<DataBlock>& block);
    int syncData(const android::sp<DataBlock>& block);
    bool isBegan();
    bool isWritingData();
    void clearSessionData();

    int getSessionNo() override { return sessionNo; }
    void sendMessage(const LooperMessage& msg, bool atFront) override;
    void sendMessageDelayed(const LooperMessage& msg, long delayMs) override;
    bool isPushConnected() override;
    bool isQuickRestart() override { return quickRestart; }

    // The host the name server resolves (set by begin).
    std::string getHost();

    // Records this begin's boot-clock time under "ssb_mt" and tells whether
    // the previous one was 1 to 4999 ms earlier.
    static bool checkQuickRestart(int64_t now);
    // Splits the zsr.cfg sections "host" (source 0) and "def_host" (source 3)
    // into the resolver's tables.
    static void loadHostTables();
    static int nextSessionNo();

    // Test seams: the boot clock the session reads, and the counter's value.
    static void setBootClockForTest(int64_t (*clock)());
    static void setSessionCounterForTest(int value);

protected:
    ~NAXOSession() override;

private:
    class SessionHandler : public naxo::Handler {
    public:
        SessionHandler(const android::sp<naxo::Looper>& looper, const android::sp<NAXOSession>& session);
        void handleMessage(const LooperMessage& msg) override;
        void release() { session.clear(); }

    private:
        android::sp<NAXOSession> session;
        bool heartbeatSent = false;
    };

    friend class SessionHandler;

    static int64_t now();
    static void loadHostSection(const std::string& section, int source);

    void handle(const LooperMessage& msg, bool& heartbeatSent);
    void onPushStatus(int newStatus);
    void onPushReady(const android::sp<SessionHandler>& self);
    void obtainTimerThread();
    void onServerConnected(const android::sp<SessionListener>& l);
    void onServerDisconnected();
    void onPushResult(const android::sp<RecvResult>& result, const std::string& scene);
    void rearmChidExpiry();
    void handleError(int code, const Json::Value& desc);
    void notifyError(int code, const Json::Value& desc);
    void resetConnection();
    void onSyncResult(const LooperMessage& msg);
    bool isPushReadyWithin(int64_t ms);
    void setPushDown();
    void setPushState(int down);
    void resumeSending();

    std::mutex stateLock;
    std::mutex handlerLock;
    std::mutex pushLock;
    std::string host;
    int sessionNo;
    int allFailedCount = 0;
    Json::Value params;
    bool began = false;
    bool pushConnected = false;
    bool connectedReported = false;
    bool writingData = false;
    bool pushRebuilding = false;
    bool quickRestart = false;
    int pushDown = 1;
    int64_t pushReadyTime = 0;
    android::sp<SessionListener> listener;
    android::sp<SenderPort> sender;
    android::sp<ReceiverPort> receiver;
    android::sp<SyncherPort> syncher;
    android::sp<NameServerPort> nameServer;
    android::sp<naxo::HandlerThread> thread;
    android::sp<SessionHandler> handler;
};

#endif
