/*
 * Tells literal IPv4 and IPv6 texts apart and implements an address value that is compared by host
 * and port.
 */
#include "ResolvedAddress.h"

#include <Poco/Net/IPAddress.h>

#include <arpa/inet.h>

int getIpVersion(const std::string& text)
{
    // Sized for the 16 bytes of an IPv6 address, which also holds the 4 of IPv4.
    unsigned char buffer[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, text.c_str(), buffer) == 1) {
        return 4;
    }
    if (inet_pton(AF_INET6, text.c_str(), buffer) == 1) {
        return 6;
    }
    return -1;
}

ResolvedAddress::ResolvedAddress() : address(Poco::Net::IPAddress(), 0)
{
}

// Poco throws when ipText is not a literal address, so check it with getIpVersion first.
ResolvedAddress::ResolvedAddress(const std::string& ipText, int port, int source, int ttl, bool usePort)
    : address(Poco::Net::IPAddress(ipText), Poco::UInt16(port)), source(source), usePort(usePort), ttl(ttl)
{
}

std::string ResolvedAddress::ipText() const
{
    return address.host().toString();
}

int ResolvedAddress::family() const
{
    return address.family() == Poco::Net::AddressFamily::IPv6 ? 6 : 4;
}

bool ResolvedAddress::isEmpty() const
{
    return sameEndpoint(ResolvedAddress());
}

// Source, ttl and fail count play no part in the comparison.
bool ResolvedAddress::sameEndpoint(const ResolvedAddress& other) const
{
    return address.host() == other.address.host() && address.port() == other.address.port();
}
