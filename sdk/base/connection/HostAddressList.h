#ifndef NAXO_CONNECTION_HOSTADDRESSLIST_H
#define NAXO_CONNECTION_HOSTADDRESSLIST_H

#include "ResolvedAddress.h"

#include <string>
#include <vector>

// The candidate addresses of one host, in insertion order.
class HostAddressList {
public:
    // Literal IP texts only; anything else is skipped.
    void add(const std::string& ipText, int port);
    void add(const std::string& ipText, int port, int ttl, bool usePort);
    void setSource(int s);
    int getSource() const { return source; }
    bool empty() const { return addresses.empty(); }
    size_t size() const { return addresses.size(); }
    const std::vector<ResolvedAddress>& getAddresses() const { return addresses; }

    void markFailed(const std::string& ipText);
    // family 4 or 6, -1 any; true for an empty list.
    bool allFailed(int family) const;
    bool contains(const ResolvedAddress& address) const;
    bool sameSet(const HostAddressList& other) const;
    ResolvedAddress pickByFamily(int family) const;
    // IPv4 first, then IPv6.
    ResolvedAddress pickAddress() const;
    std::string toString() const;

private:
    std::vector<ResolvedAddress> addresses;
    int source = SOURCE_DEFAULT;
};

#endif
