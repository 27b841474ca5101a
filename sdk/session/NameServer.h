#ifndef NAXO_NAMESERVER_H
#define NAXO_NAMESERVER_H

#include <mutex>
#include <string>

#include <utils/RefBase.h>
#include <utils/Thread.h>

#include "HandlerTimer.h"
#include "HostAddressList.h"
#include "SessionContext.h"
#include "SessionWorkers.h"
#include "TimerTask.h"

// Turns the host of a session's upload URL into the connect address its
// connections use, and re-resolves it once the answer's time to live ran out.
class NameServer : public NameServerPort {
public:
    explicit NameServer(const android::sp<SessionContext>& session);

    void start() override;
    void stop() override;
    void resolveHost(const std::string& host, int timeoutMillis, bool resetFailures, bool ignoreCache) override;
    void startTask(int ttl) override;

    bool isStarted();
    std::string getHost();
    // The refresh delay of a ttl: ttl seconds, 6000 s when ttl is 0 or less.
    static long refreshDelayMs(int ttl);

protected:
    ~NameServer() override;

private:
    class UpdateTimerTask : public naxo::TimerTask {
    public:
        explicit UpdateTimerTask(const android::sp<NameServer>& nameServer);
        void onTimeout(int id, const android::sp<naxo::HandlerTimer>& timer) override;
        void release();

    private:
        std::mutex lock;
        android::sp<NameServer> nameServer;
    };

    class UpdateThread : public android::Thread {
    public:
        explicit UpdateThread(const android::sp<NameServer>& nameServer);

    private:
        bool threadLoop() override;

        android::sp<NameServer> nameServer;
    };

    static HostAddressList resolveAndLog(const std::string& host, int timeoutMillis);
    void refresh();

    bool started = false;
    int sessionNo;
    android::sp<SessionContext> session;
    std::string host;
    std::mutex timerLock;
    std::mutex resolveLock;
    android::sp<UpdateTimerTask> refreshTask;
    android::sp<naxo::HandlerTimer> timer;
};

#endif
