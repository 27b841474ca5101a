/*
 * Collects this host's IPv4 and IPv6 addresses, each marked as loopback or not. gather asks
 * HostFacts for the IPv4 interfaces and parses the system's IPv6 list; getLocalAddresses hands out
 * the texts, and isNetworkAvailable looks for one that is no loopback.
 */
#include "NetworkUtil.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <net/if.h>

#include "FileUtil.h"
#include "HostFacts.h"

namespace {

// Written out in full because addresses are compared as text and parseIpv6List does not shorten
// zeros.
const char* const kIpv6Loopback = "0000:0000:0000:0000:0000:0000:0000:0001";

bool isLoopbackInterface(HostFacts* facts, const std::string& name)
{
    short flags = 0;
    return facts->interfaceFlags(name, flags) == 0 && (flags & IFF_LOOPBACK) != 0;
}

} // namespace

std::vector<NetworkUtil::Ipv6Entry> NetworkUtil::parseIpv6List(const std::string& text)
{
    std::vector<Ipv6Entry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        char g[8][5];
        unsigned index = 0;
        unsigned prefix = 0;
        unsigned scope = 0;
        unsigned flags = 0;
        char name[21];
        // The address comes as 32 hex digits in a row, cut here into eight groups of four; with
        // four numbers and the name that makes 13 fields. A line that yields fewer is skipped.
        const int got = std::sscanf(line.c_str(), "%4s%4s%4s%4s%4s%4s%4s%4s %02x %02x %02x %02x %20s\n", g[0], g[1], g[2],
                                    g[3], g[4], g[5], g[6], g[7], &index, &prefix, &scope, &flags, name);
        if (got != 13) {
            continue;
        }
        char address[48];
        std::snprintf(address, sizeof address, "%s:%s:%s:%s:%s:%s:%s:%s", g[0], g[1], g[2], g[3], g[4], g[5], g[6],
                      g[7]);
        entries.push_back({address, name});
    }
    return entries;
}

void NetworkUtil::gather(std::vector<Address>& out)
{
    HostFacts* facts = HostFacts::current();
    std::vector<std::string> names;
    bool ipv4 = facts->ipv4Interfaces(names);
    for (auto it = names.rbegin(); ipv4 && it != names.rend(); ++it) {
        short flags = 0;
        const int rc = facts->interfaceFlags(*it, flags);
        // One interface that fails ends the whole gathering: addresses found so far stay in out,
        // and the IPv6 list is not read.
        if (rc != 0) {
            std::printf("ioctl: %s [%s:%d]\n", std::strerror(-rc), __FILE__, __LINE__);
            return;
        }
        struct in_addr addr;
        if (facts->ipv4Address(*it, addr) != 0) {
            return;
        }
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &addr, text, sizeof text) == nullptr) {
            return;
        }
        out.push_back({text, (flags & IFF_LOOPBACK) != 0});
    }
    for (const Ipv6Entry& e : parseIpv6List(FileUtil::readFile(facts->ipv6ListPath()))) {
        // The interface flags are asked for just when the address itself does not settle it.
        out.push_back({e.address, e.address == kIpv6Loopback || isLoopbackInterface(facts, e.name)});
    }
}

void NetworkUtil::getLocalAddresses(std::vector<std::string>& out)
{
    std::vector<Address> addresses;
    gather(addresses);
    for (const Address& a : addresses) {
        out.push_back(a.text);
    }
}

bool NetworkUtil::isNetworkAvailable()
{
    // Loopback is no network: a wake-up with nothing but lo up must hear
    // "no network.".
    std::vector<Address> addresses;
    gather(addresses);
    for (const Address& a : addresses) {
        if (!a.loopback && a.text != "0.0.0.0" && a.text.compare(0, 4, "127.") != 0) {
            return true;
        }
    }
    return false;
}
