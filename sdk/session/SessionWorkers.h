#ifndef NAXO_SESSIONWORKERS_H
#define NAXO_SESSIONWORKERS_H

#include <string>

#include <utils/RefBase.h>

#include "DataBlock.h"
#include "RecvPacket.h"
#include "SessionContext.h"
#include "SessionStatsSink.h"

// The network workers a session drives, as the session calls them.

class SenderPort : public virtual android::RefBase {
public:
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual int send(const android::sp<DataBlock>& block, int flags) = 0;
    virtual void reset() = 0;
    // The stream's packets queued again, ahead of the pending ones when atFront.
    virtual void resendStream(const std::string& streamId, bool atFront) = 0;
    virtual void clearAckError() = 0;
    virtual void triggerSend() = 0;
    virtual void notifyResultArrived(const android::sp<RecvPacket>& packet) = 0;
};

class ReceiverPort : public virtual android::RefBase {
public:
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void reconnect() = 0;
    virtual void scheduleChidExpiry() = 0;
};

class SyncherPort : public virtual android::RefBase {
public:
    virtual void syncData(const android::sp<DataBlock>& block) = 0;
};

class NameServerPort : public virtual android::RefBase {
public:
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void resolveHost(const std::string& host, int timeoutMillis, bool resetFailures, bool ignoreCache) = 0;
    virtual void startTask(int ttl) = 0;
};

// Where a session gets its workers; each may be null (that worker is left
// out). Tests install scripted workers.
class SessionWorkerFactory {
public:
    virtual ~SessionWorkerFactory() = default;

    virtual android::sp<SenderPort> makeSender(const android::sp<SessionContext>& session) = 0;
    virtual android::sp<ReceiverPort> makeReceiver(const android::sp<SessionContext>& session) = 0;
    virtual android::sp<SyncherPort> makeSyncher(const android::sp<SessionContext>& session) = 0;
    virtual android::sp<NameServerPort> makeNameServer(const android::sp<SessionContext>& session) = 0;
    // Null: the heartbeat goes nowhere.
    virtual SessionStatsSink* statsSink() = 0;

    // The factory in use (not owned; null restores the library's default).
    static SessionWorkerFactory* get();
    static void set(SessionWorkerFactory* factory);
};

#endif
