#include "DNSResolver.h"

#include "Logger.h"
#include "TimeBase.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>

#ifndef NAXO_DEFAULT_HOSTS
#define NAXO_DEFAULT_HOSTS ""
#endif

namespace {

const char* const kTag = "DNSResolver";

struct Tables {
    std::mutex lock;        // the tables, the connect addresses, the merge flag
    std::mutex failureLock; // markAddressFailed as a whole; taken before lock
    std::map<std::string, HostAddressList> lists[4];
    std::map<std::string, ResolvedAddress> cached;
    bool defaultsMerged = false;
};

Tables& tables()
{
    static Tables* t = new Tables();
    return *t;
}

std::atomic<DNSResolver::LookupFunction> gLookup{nullptr};

// Under the table lock: the host's entry, created (source 3) when absent.
HostAddressList& entry(int source, const std::string& host)
{
    auto& map = tables().lists[source];
    auto it = map.find(host);
    if (it == map.end()) {
        it = map.emplace(host, HostAddressList()).first;
    }
    return it->second;
}

// Under the table lock: the built-in table ("host=ip,ip;host=ip") into the
// default table, once, for hosts without an entry of their own.
void mergeDefaults()
{
    Tables& t = tables();
    if (t.defaultsMerged) {
        return;
    }
    t.defaultsMerged = true;
    const std::string text = NAXO_DEFAULT_HOSTS;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0) {
            continue;
        }
        const std::string host = item.substr(0, eq);
        if (t.lists[SOURCE_DEFAULT].count(host) == 0) {
            t.lists[SOURCE_DEFAULT][host] = DNSResolver::parseAddressText(item.substr(eq + 1), SOURCE_DEFAULT);
        }
    }
}

} // namespace

void DNSResolver::setLookupFunction(LookupFunction function)
{
    gLookup = function;
}

bool DNSResolver::systemLookup(const std::string& host, std::vector<std::string>& out)
{
    struct addrinfo hints = {};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) {
        return false;
    }
    for (struct addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
        char text[INET6_ADDRSTRLEN] = {0};
        if (ai->ai_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(ai->ai_addr)->sin_addr, text, sizeof(text));
        } else if (ai->ai_family == AF_INET6) {
            inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6*>(ai->ai_addr)->sin6_addr, text, sizeof(text));
        }
        out.push_back(text);
    }
    freeaddrinfo(result);
    return true;
}

DNSResolver::DNSResolver() = default;
DNSResolver::~DNSResolver() = default;

DNSResolver::DnsThread::DnsThread(const android::sp<DNSResolver>& resolver, const std::string& host)
    : android::Thread(false), resolver(resolver), host(host)
{
}

bool DNSResolver::DnsThread::threadLoop()
{
    LookupFunction lookup = gLookup.load();
    std::vector<std::string> texts;
    // Never under a lock: a slow resolver holds up nobody but this thread.
    const bool ok = lookup != nullptr ? lookup(host, texts) : systemLookup(host, texts);
    if (ok) {
        HostAddressList list;
        list.setSource(SOURCE_DNS);
        for (const auto& text : texts) {
            list.add(text, 0, 0, false);
        }
        Tables& t = tables();
        std::lock_guard<std::mutex> guard(t.lock);
        HostAddressList& current = entry(SOURCE_DNS, host);
        // An unchanged answer keeps the failure counts of the stored one.
        if (!list.sameSet(current)) {
            current = list;
        }
    } else {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "dns lookup failed.");
    }
    resolver->signalDone();
    return false;
}

void DNSResolver::signalDone()
{
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
    condition.notify_all();
}

HostAddressList DNSResolver::resolve(const std::string& host, int64_t timeoutMillis)
{
    {
        Tables& t = tables();
        std::lock_guard<std::mutex> guard(t.lock);
        const HostAddressList& stored = entry(SOURCE_DNS, host);
        if (!stored.empty()) {
            return stored;
        }
    }
    if (getIpVersion(host) > 0) {
        HostAddressList literal;
        literal.add(host, 0);
        return literal;
    }
    std::unique_lock<std::mutex> lock(mutex);
    done = false;
    android::sp<DnsThread> thread = new DnsThread(this, host);
    if (thread->run("NAXODns") == android::NO_ERROR) {
        const auto limit = std::chrono::milliseconds(naxo::TimeBase::scaleDelayMs(timeoutMillis));
        condition.wait_for(lock, limit, [this] { return done; });
    }
    lock.unlock();
    return getDnsAddresses(host);
}

ResolvedAddress DNSResolver::getCachedAddress(const std::string& host)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.cached.find(host);
    return it == t.cached.end() ? ResolvedAddress() : it->second;
}

void DNSResolver::setCachedAddress(const std::string& host, const ResolvedAddress& address)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    t.cached[host] = address;
}

HostAddressList DNSResolver::getAddresses(const std::string& host)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    auto configured = t.lists[SOURCE_CONFIG].find(host);
    if (configured != t.lists[SOURCE_CONFIG].end()) {
        return configured->second;
    }
    for (int source : {SOURCE_NAMESERVER, SOURCE_DNS, SOURCE_DEFAULT}) {
        auto it = t.lists[source].find(host);
        if (it != t.lists[source].end() && !it->second.allFailed(4)) {
            return it->second;
        }
    }
    return HostAddressList();
}

HostAddressList DNSResolver::getConfigAddresses(const std::string& host)
{
    std::lock_guard<std::mutex> guard(tables().lock);
    return entry(SOURCE_CONFIG, host);
}

HostAddressList DNSResolver::getNameServerAddresses(const std::string& host)
{
    std::lock_guard<std::mutex> guard(tables().lock);
    return entry(SOURCE_NAMESERVER, host);
}

HostAddressList DNSResolver::getDnsAddresses(const std::string& host)
{
    std::lock_guard<std::mutex> guard(tables().lock);
    return entry(SOURCE_DNS, host);
}

HostAddressList DNSResolver::getDefaultAddresses(const std::string& host)
{
    std::lock_guard<std::mutex> guard(tables().lock);
    mergeDefaults();
    return entry(SOURCE_DEFAULT, host);
}

void DNSResolver::setAddresses(int source, const std::string& host, const HostAddressList& list)
{
    if (source < SOURCE_CONFIG || source > SOURCE_DEFAULT) {
        return;
    }
    HostAddressList copy = list;
    copy.setSource(source);
    std::lock_guard<std::mutex> guard(tables().lock);
    tables().lists[source][host] = copy;
}

void DNSResolver::eraseDnsResult(const std::string& host)
{
    std::lock_guard<std::mutex> guard(tables().lock);
    tables().lists[SOURCE_DNS].erase(host);
}

void DNSResolver::resetFailures(const std::string& host)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    for (int source : {SOURCE_CONFIG, SOURCE_NAMESERVER, SOURCE_DNS}) {
        auto it = t.lists[source].find(host);
        if (it == t.lists[source].end()) {
            continue;
        }
        HostAddressList fresh;
        fresh.setSource(it->second.getSource());
        for (const auto& address : it->second.getAddresses()) {
            fresh.add(address.ipText(), address.address.port(), address.ttl, address.usePort);
        }
        it->second = fresh;
    }
}

void DNSResolver::clearIfExhausted(const std::string& host)
{
    std::lock_guard<std::mutex> guard(tables().lock);
    HostAddressList& list = entry(SOURCE_DNS, host);
    if (list.allFailed(4)) {
        HostAddressList empty;
        empty.setSource(list.getSource());
        list = empty;
    }
}

bool DNSResolver::markAddressFailed(const std::string& host)
{
    Tables& t = tables();
    std::lock_guard<std::mutex> failureGuard(t.failureLock);
    std::lock_guard<std::mutex> guard(t.lock);
    auto cachedIt = t.cached.find(host);
    const ResolvedAddress current = cachedIt == t.cached.end() ? ResolvedAddress() : cachedIt->second;
    const std::string currentIp = current.ipText();
    for (auto& map : t.lists) {
        auto it = map.find(host);
        if (it != map.end()) {
            it->second.markFailed(currentIp);
        }
    }
    mergeDefaults();
    const HostAddressList& l0 = entry(SOURCE_CONFIG, host);
    const HostAddressList& l1 = entry(SOURCE_NAMESERVER, host);
    const HostAddressList& l2 = entry(SOURCE_DNS, host);
    const HostAddressList& l3 = entry(SOURCE_DEFAULT, host);
    if (!l0.empty()) {
        // Configured addresses are never left for another source.
        t.cached[host] = l0.pickAddress();
        return l0.allFailed(4);
    }
    if (l1.allFailed(4) && l2.allFailed(4)) {
        const ResolvedAddress p3 = l3.pickAddress();
        if (!p3.isEmpty() && p3.ipText() != currentIp) {
            t.cached[host] = p3;
        }
        return l3.allFailed(4);
    }
    const ResolvedAddress pick = !l1.allFailed(4) ? l1.pickAddress() : l2.pickAddress();
    if (!pick.isEmpty() && pick.ipText() != currentIp) {
        t.cached[host] = pick;
    }
    return false;
}

HostAddressList DNSResolver::parseAddressText(const std::string& text, int source)
{
    HostAddressList list;
    list.setSource(source);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(start, end - start);
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos) {
            list.add(item.substr(first, last - first + 1), 0);
        }
        start = end + 1;
    }
    return list;
}

void DNSResolver::clearAllForTest()
{
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto& map : t.lists) {
        map.clear();
    }
    t.cached.clear();
    t.defaultsMerged = false;
}
