/*
 * Answers questions about network interfaces and the process's status path, using Linux ioctls and
 * /proc, behind an object that can be replaced. current returns the installed object or, without
 * one, a built-in one made on first use. Queries about one named interface go through request,
 * which opens a socket for that call and returns 0 or a negative errno.
 */
#include "HostFacts.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// One socket per request: these are asked rarely (once per process for the
// MAC, once per wake-up for the network check).
class Socket {
public:
    // The socket is never connected; it only gives ioctl a descriptor to work on.
    Socket() : mFd(socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~Socket()
    {
        if (mFd >= 0) {
            close(mFd);
        }
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return mFd; }

private:
    int mFd;
};

int request(unsigned long what, const std::string& name, struct ifreq& req)
{
    Socket s;
    if (s.fd() < 0) {
        return -errno;
    }
    std::memset(&req, 0, sizeof req);
    // The zeroed struct and the limit of IFNAMSIZ - 1 keep the name terminated; a longer one is
    // cut to 15 characters.
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // errno is read into the result before the Socket destructor calls close, which could change
    // it.
    return ioctl(s.fd(), what, &req) < 0 ? -errno : 0;
}

class MachineHostFacts : public HostFacts {
public:
    bool interfaceName(int index, std::string& name) override
    {
        char buf[IF_NAMESIZE] = {0};
        if (if_indextoname(static_cast<unsigned>(index), buf) == nullptr) {
            return false;
        }
        name = buf;
        return true;
    }

    int hardwareAddress(const std::string& name, struct sockaddr& out) override
    {
        struct ifreq req;
        const int rc = request(SIOCGIFHWADDR, name, req);
        // The output is written only on success, so on an error the caller's value is unchanged.
        if (rc == 0) {
            out = req.ifr_hwaddr;
        }
        return rc;
    }

    bool ipv4Interfaces(std::vector<std::string>& names) override
    {
        Socket s;
        if (s.fd() < 0) {
            return false;
        }
        // Room for 16 records; the kernel writes no more than ifc_len allows.
        struct ifreq records[16];
        struct ifconf conf;
        std::memset(records, 0, sizeof records);
        conf.ifc_len = sizeof records;
        conf.ifc_req = records;
        if (ioctl(s.fd(), SIOCGIFCONF, &conf) < 0) {
            return false;
        }
        // The ioctl has changed ifc_len to the bytes it filled, so three records give 3.
        const int n = conf.ifc_len / static_cast<int>(sizeof(struct ifreq));
        for (int i = 0; i < n; ++i) {
            // Names are added to what the caller's vector already holds, and strnlen stops at the
            // field's end if no terminator is found.
            names.emplace_back(std::string(records[i].ifr_name, strnlen(records[i].ifr_name, IFNAMSIZ)));
        }
        return true;
    }

    int interfaceFlags(const std::string& name, short& flags) override
    {
        struct ifreq req;
        const int rc = request(SIOCGIFFLAGS, name, req);
        if (rc == 0) {
            flags = req.ifr_flags;
        }
        return rc;
    }

    int ipv4Address(const std::string& name, struct in_addr& out) override
    {
        struct ifreq req;
        const int rc = request(SIOCGIFADDR, name, req);
        if (rc == 0) {
            out = reinterpret_cast<struct sockaddr_in*>(&req.ifr_addr)->sin_addr;
        }
        return rc;
    }

    std::string ipv6ListPath() override { return "/proc/net/if_inet6"; }

    std::string statusPath() override
    {
        char path[64];
        // The process id is asked for on each call, so a forked child gets its own path.
        std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(getpid()));
        return path;
    }
};

std::atomic<HostFacts*> gInstalled{nullptr};

// Never destroyed: threads the library started may still ask while the
// process exits, after the statics are gone.
HostFacts& machine()
{
    static HostFacts* const facts = new MachineHostFacts;
    return *facts;
}

} // namespace

HostFacts* HostFacts::current()
{
    // Loaded once, so an install of null between the test and the return cannot make the result
    // null.
    HostFacts* facts = gInstalled.load();
    return facts != nullptr ? facts : &machine();
}

void HostFacts::install(HostFacts* facts)
{
    // Only the pointer is kept: the caller still owns the object and must keep it alive while it
    // may be used. Null brings back the built-in one.
    gInstalled.store(facts);
}
