#ifndef NAXO_CONNECTION_DNSRESOLVER_H
#define NAXO_CONNECTION_DNSRESOLVER_H

#include "HostAddressList.h"

#include <utils/RefBase.h>
#include <utils/Thread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The process's address tables per host and the connect address of each;
// one resolver object per wait on one system lookup. The session fills the
// configured and default tables from sections "host" and "def_host".
class DNSResolver : public android::RefBase {
public:
    // The system lookup behind getaddrinfo: the address texts of host, false
    // when the lookup failed. Replaceable so that tests can script answers
    // and delays.
    using LookupFunction = bool (*)(const std::string& host, std::vector<std::string>& out);
    static void setLookupFunction(LookupFunction function); // null: getaddrinfo
    static bool systemLookup(const std::string& host, std::vector<std::string>& out);

    DNSResolver();

    // The stored DNS answer, a literal address, or what a lookup gives
    // within timeoutMillis (a late answer is kept for the next call).
    HostAddressList resolve(const std::string& host, int64_t timeoutMillis);

    static ResolvedAddress getCachedAddress(const std::string& host);
    static void setCachedAddress(const std::string& host, const ResolvedAddress& address);
    static HostAddressList getAddresses(const std::string& host);
    static HostAddressList getConfigAddresses(const std::string& host);
    static HostAddressList getNameServerAddresses(const std::string& host);
    static HostAddressList getDnsAddresses(const std::string& host);
    static HostAddressList getDefaultAddresses(const std::string& host);
    static void setAddresses(int source, const std::string& host, const HostAddressList& list);
    static void eraseDnsResult(const std::string& host);
    static void resetFailures(const std::string& host);
    static void clearIfExhausted(const std::string& host);
    // True when every candidate of the last source is used up.
    static bool markAddressFailed(const std::string& host);

    // "ip, ip" (comma and optional blanks) into a list of the source.
    static HostAddressList parseAddressText(const std::string& text, int source);
    // Forgets every table (tests of a process that needs them fresh).
    static void clearAllForTest();

protected:
    ~DNSResolver() override;

private:
    class DnsThread : public android::Thread {
    public:
        DnsThread(const android::sp<DNSResolver>& resolver, const std::string& host);

    private:
        bool threadLoop() override;

        android::sp<DNSResolver> resolver;
        std::string host;
    };

    void signalDone();

    std::mutex mutex;
    std::condition_variable condition;
    bool done = false;
};

#endif
