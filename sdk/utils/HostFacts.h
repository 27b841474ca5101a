#ifndef NAXO_HOSTFACTS_H
#define NAXO_HOSTFACTS_H

#include <cstdint>
#include <string>
#include <vector>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

// One interface as the kernel's interface request gives it: the name and
// the hardware address (2-byte type, then the address bytes); 32 bytes.
struct HardwareRecord {
    char name[IFNAMSIZ];
    struct sockaddr hwaddr;
};

// Where the host utilities read the machine: the kernel's interface
// requests, the IPv6 interface list and the process status file. The
// process uses the real machine; tests install their own host.
class HostFacts {
public:
    virtual ~HostFacts() = default;

    // Name of the interface with that index; false when there is none.
    virtual bool interfaceName(int index, std::string& name) = 0;
    // 0, or the negative error of the request.
    virtual int hardwareAddress(const std::string& name, struct sockaddr& out) = 0;
    // Names of the interfaces with an IPv4 address (at most 16); false when
    // the list cannot be asked for.
    virtual bool ipv4Interfaces(std::vector<std::string>& names) = 0;
    virtual int interfaceFlags(const std::string& name, short& flags) = 0;
    virtual int ipv4Address(const std::string& name, struct in_addr& out) = 0;
    virtual std::string ipv6ListPath() = 0;
    virtual std::string statusPath() = 0;

    static HostFacts* current();
    // Null puts the real machine back.
    static void install(HostFacts* facts);
};

#endif
