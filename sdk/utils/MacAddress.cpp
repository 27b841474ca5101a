/*
 * Finds one network interface's hardware address and caches it as text for the rest of the
 * process. While the cache is empty getMacAddress goes to lookUpMac, which lists the interfaces
 * twice, first to count and then to fill, and lets chooseMacAddress pick one. A failed lookup is
 * not cached.
 */
#include "MacAddress.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <net/if_arp.h>

namespace {

const int kRoomTooSmall = -11;

// Written once, under the lock, before gMacFilled is set; read freely after.
char gMacCache[64];
std::atomic<bool> gMacFilled{false};
std::mutex gMacLock;

std::string lookUpMac()
{
    int n = 0;
    if (listHardwareInterfaces(&n, nullptr) != kRoomTooSmall || n == 0) {
        return std::string();
    }
    std::vector<HardwareRecord> records(static_cast<size_t>(n));
    int room = n;
    // An interface that turns up between the two calls makes the room too small, and the lookup
    // gives up.
    if (listHardwareInterfaces(&room, records.data()) != 0 || room == 0) {
        return std::string();
    }
    return chooseMacAddress(records.data(), room < n ? room : n);
}

bool named(const HardwareRecord& r, const char* name)
{
    return std::strncmp(r.name, name, IFNAMSIZ) == 0;
}

} // namespace

// Counting goes on past the room, so the caller learns the size needed: with room for 2 and 3
// interfaces present, 2 records are filled, *count is 3 and the result is -11. A failed request
// ends the walk.
int listHardwareInterfaces(int* count, HardwareRecord* records)
{
    HostFacts* facts = HostFacts::current();
    const int room = (records == nullptr || count == nullptr) ? 0 : *count;
    int result = 0;
    int seen = 0;
    for (int index = 1;; ++index) {
        std::string name;
        if (!facts->interfaceName(index, name)) {
            break;
        }
        struct sockaddr hw;
        std::memset(&hw, 0, sizeof hw);
        const int rc = facts->hardwareAddress(name, hw);
        if (rc != 0) {
            result = rc;
            break;
        }
        if (seen < room) {
            HardwareRecord& r = records[seen];
            std::memset(&r, 0, sizeof r);
            std::strncpy(r.name, name.c_str(), IFNAMSIZ - 1);
            r.hwaddr = hw;
        } else {
            result = kRoomTooSmall;
        }
        ++seen;
    }
    if (count != nullptr) {
        *count = seen;
    }
    return result;
}

std::string chooseMacAddress(const HardwareRecord* records, int count)
{
    const HardwareRecord* chosen = nullptr;
    // The names form the outer loop, so "wlan0" wins even when "eth0" stands earlier in records.
    for (const char* name : {"wlan0", "eth0", "eth1"}) {
        for (int i = 0; i < count && chosen == nullptr; ++i) {
            if (named(records[i], name)) {
                chosen = &records[i];
            }
        }
        if (chosen != nullptr) {
            break;
        }
    }
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        if (records[i].hwaddr.sa_family != ARPHRD_LOOPBACK) {
            chosen = &records[i];
        }
    }
    if (chosen == nullptr) {
        return std::string();
    }
    // Read as unsigned, or a byte such as 0xab could widen with its sign and print as ffffffab.
    const auto* b = reinterpret_cast<const unsigned char*>(chosen->hwaddr.sa_data);
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

const char* getMacAddress()
{
    // A lookup that finds nothing leaves the cache empty for the next call
    // to try again, so this is no std::call_once: a throwing once-callable
    // hangs the next caller under the thread sanitizer.
    if (gMacFilled.load(std::memory_order_acquire)) {
        return gMacCache;
    }
    std::lock_guard<std::mutex> guard(gMacLock);
    if (!gMacFilled.load(std::memory_order_relaxed)) {
        const std::string mac = lookUpMac();
        if (mac.empty()) {
            return nullptr;
        }
        std::snprintf(gMacCache, sizeof gMacCache, "%s", mac.c_str());
        // Set after the text is complete: the acquire load above then makes the text visible to
        // readers that skip the lock.
        gMacFilled.store(true, std::memory_order_release);
    }
    return gMacCache;
}
