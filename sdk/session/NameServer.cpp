/*
 * Looks up a host, keeps one cached connect address for it in DNSResolver and repeats the lookup
 * from a timer. resolveHost works on the caller's thread, while startTask arms a timer whose task
 * hands refresh to a short-lived thread. start must come before startTask, which does nothing
 * without a timer. resolveLock guards the host and timerLock the timer and its task; where both
 * are needed, resolveLock is taken first.
 */
#include "NameServer.h"

#include "DNSResolver.h"
#include "HandlerThreadPool.h"
#include "Logger.h"
#include "TimeBase.h"

namespace {

const char* const kTag = "NameServer";
const int kRefreshId = 1;
const int kRefreshTimeoutMs = 300;
const int kDefaultTtl = 6000;

} // namespace

NameServer::NameServer(const android::sp<SessionContext>& session)
    : sessionNo(session != nullptr ? session->getSessionNo() : 0), session(session)
{
}

NameServer::~NameServer() = default;

long NameServer::refreshDelayMs(int ttl)
{
    return static_cast<long>(ttl > 0 ? ttl : kDefaultTtl) * 1000L;
}

void NameServer::start()
{
    std::lock_guard<std::mutex> guard(timerLock);
    if (started) {
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "nameserver already started.");
        return;
    }
    // Without the pool thread there is no timer, yet the server still counts as started;
    // resolveHost works, but startTask schedules nothing.
    if (timer == nullptr) {
        android::sp<naxo::HandlerThread> thread = HandlerThreadPool::get(sessionNo, "NAXOTimer");
        if (thread != nullptr) {
            timer = new naxo::HandlerTimer(thread);
            timer->start();
        }
        if (refreshTask != nullptr) {
            refreshTask->release();
        }
        refreshTask = new UpdateTimerTask(this);
    }
    started = true;
}

void NameServer::stop()
{
    std::lock_guard<std::mutex> guard(timerLock);
    if (timer != nullptr) {
        timer->stop();
        timer.clear();
    }
    if (refreshTask != nullptr) {
        // The task and this object hold each other, and release breaks that cycle. Clearing the
        // timer as well lets a later start build a new one.
        refreshTask->release();
        refreshTask.clear();
    }
    started = false;
}

bool NameServer::isStarted()
{
    std::lock_guard<std::mutex> guard(timerLock);
    return started;
}

std::string NameServer::getHost()
{
    std::lock_guard<std::mutex> guard(resolveLock);
    return host;
}

void NameServer::startTask(int ttl)
{
    const int effective = ttl > 0 ? ttl : kDefaultTtl;
    naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "startTask, ttl=%d.", effective);
    std::lock_guard<std::mutex> guard(timerLock);
    if (timer != nullptr && refreshTask != nullptr) {
        // Cancelling first leaves a single pending refresh, timed by the latest ttl: 60 gives
        // 60000 ms, 0 gives 6000000 ms.
        timer->cancelAll();
        timer->schedule(refreshTask, kRefreshId, refreshDelayMs(ttl));
    }
}

// Takes no lock, so refresh can run it without holding up getHost. The list may be empty even
// after the fallback to default addresses, and callers must allow for that.
HostAddressList NameServer::resolveAndLog(const std::string& host, int timeoutMillis)
{
    DNSResolver::clearIfExhausted(host);
    const int64_t t0 = naxo::TimeBase::monotonicNs();
    android::sp<DNSResolver> resolver = new DNSResolver();
    HostAddressList found = resolver->resolve(host, timeoutMillis);
    const long long spent = static_cast<long long>((naxo::TimeBase::monotonicNs() - t0) / 1000000);
    if (found.empty()) {
        found = DNSResolver::getDefaultAddresses(host);
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "dns resolve %s failed, use default:%s, spent %lldms.",
                       host.c_str(), found.toString().c_str(), spent);
    } else {
        naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "dns resolve %s as %s, spent %lldms.", host.c_str(),
                       found.toString().c_str(), spent);
    }
    if (found.empty()) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "error=%d, dns resolve host failed.", 10214);
    }
    return found;
}

// Holds resolveLock through the lookup, so getHost waits for it to end. The pending refresh is
// cancelled even when the arguments are then rejected.
void NameServer::resolveHost(const std::string& newHost, int timeoutMillis, bool resetFailures, bool ignoreCache)
{
    std::lock_guard<std::mutex> guard(resolveLock);
    {
        std::lock_guard<std::mutex> hold(timerLock);
        if (timer != nullptr) {
            timer->cancelAll();
        }
    }
    naxo::printLog(1, naxo::LOG_DEBUG, kTag, __LINE__, "resolveHost begin, ignoreCache=%d.", ignoreCache ? 1 : 0);
    if (newHost.empty() || timeoutMillis < 0) {
        naxo::printLog(1, naxo::LOG_ERROR, kTag, __LINE__, "invalid host=%s or timeout=%d.", newHost.c_str(),
                       timeoutMillis);
        return;
    }
    host = newHost;
    if (resetFailures) {
        DNSResolver::resetFailures(host);
    }
    const HostAddressList found = resolveAndLog(host, timeoutMillis);
    const HostAddressList known = DNSResolver::getAddresses(host);
    if (!known.empty()) {
        const ResolvedAddress pick = known.pickAddress();
        // A configured address replaces whatever is cached. Without one, an existing cached
        // address stays, and the lookup's pick is used only when the cache is empty.
        if (pick.getSource() == SOURCE_CONFIG && !pick.isEmpty()) {
            DNSResolver::setCachedAddress(host, pick);
        }
    }
    if (DNSResolver::getCachedAddress(host).isEmpty() && !found.empty()) {
        DNSResolver::setCachedAddress(host, found.pickAddress());
    }
}

void NameServer::refresh()
{
    std::string current;
    {
        std::lock_guard<std::mutex> guard(resolveLock);
        // The host is copied so that the lookup runs with resolveLock free.
        current = host;
    }
    resolveAndLog(current, kRefreshTimeoutMs);
}

NameServer::UpdateTimerTask::UpdateTimerTask(const android::sp<NameServer>& nameServer) : nameServer(nameServer) {}

void NameServer::UpdateTimerTask::release()
{
    std::lock_guard<std::mutex> guard(lock);
    nameServer.clear();
}

void NameServer::UpdateTimerTask::onTimeout(int id, const android::sp<naxo::HandlerTimer>&)
{
    android::sp<NameServer> owner;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The copy keeps the name server alive if stop releases the task at the same moment.
        owner = nameServer;
    }
    if (id != kRefreshId || owner == nullptr) {
        return;
    }
    // The lookup may block, so it gets a thread of its own instead of stalling the timer thread. A
    // running android::Thread holds a reference to itself, so the local pointer may go.
    android::sp<UpdateThread> thread = new UpdateThread(owner);
    thread->run("NsUpdate");
}

NameServer::UpdateThread::UpdateThread(const android::sp<NameServer>& nameServer) : nameServer(nameServer) {}

bool NameServer::UpdateThread::threadLoop()
{
    nameServer->refresh();
    nameServer.clear();
    // Returning false ends the thread after this one refresh.
    return false;
}
