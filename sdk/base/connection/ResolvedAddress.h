#ifndef NAXO_CONNECTION_RESOLVEDADDRESS_H
#define NAXO_CONNECTION_RESOLVEDADDRESS_H

#include <Poco/Net/SocketAddress.h>

#include <string>

// Where an address came from, and the table holding it.
enum AddressSource {
    SOURCE_CONFIG = 0,
    SOURCE_NAMESERVER = 1,
    SOURCE_DNS = 2,
    SOURCE_DEFAULT = 3,
};

// 4 for a literal IPv4 text, 6 for a literal IPv6 text, -1 otherwise.
int getIpVersion(const std::string& text);

// One candidate address of a host.
struct ResolvedAddress {
    // The empty address: 0.0.0.0, port 0, source 3.
    ResolvedAddress();
    // A literal IP text only (a name would be resolved on the spot).
    ResolvedAddress(const std::string& ipText, int port, int source, int ttl = 0, bool usePort = false);

    Poco::Net::SocketAddress address;
    int failCount = 0;
    int source = SOURCE_DEFAULT;
    bool usePort = false;
    int ttl = 0;

    int getTtl() const { return ttl; }
    bool hasPort() const { return usePort; }
    int getSource() const { return source; }
    std::string ipText() const;
    int family() const; // 4 or 6
    bool isEmpty() const;
    bool sameEndpoint(const ResolvedAddress& other) const;
};

#endif
