#ifndef NAXO_NETWORKUTIL_H
#define NAXO_NETWORKUTIL_H

#include <string>
#include <vector>

// The host's IP addresses and whether a network is there.
class NetworkUtil {
public:
    // One line of the IPv6 interface list.
    struct Ipv6Entry {
        std::string address; // eight groups of four hex digits joined by ":"
        std::string name;    // the interface
    };

    // Appends the IPv4 texts (last interface first), then the IPv6 ones.
    static void getLocalAddresses(std::vector<std::string>& out);
    // True when some interface that is no loopback has an address other than
    // "0.0.0.0".
    static bool isNetworkAvailable();
    // The lines of an IPv6 interface list text; malformed lines are skipped.
    static std::vector<Ipv6Entry> parseIpv6List(const std::string& text);

private:
    struct Address {
        std::string text;
        bool loopback;
    };
    static void gather(std::vector<Address>& out);
};

#endif
