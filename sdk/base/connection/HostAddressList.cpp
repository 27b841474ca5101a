/*
 * Keeps one host's candidate addresses, each with a failure count, and picks the one to try next.
 * markFailed raises the counts that allFailed and the pick methods read. Nothing here locks, so
 * callers that share a list must serialize their access.
 */
#include "HostAddressList.h"

void HostAddressList::add(const std::string& ipText, int port)
{
    add(ipText, port, 0, false);
}

void HostAddressList::add(const std::string& ipText, int port, int ttl, bool usePort)
{
    if (getIpVersion(ipText) < 0) {
        return;
    }
    addresses.emplace_back(ipText, port, source, ttl, usePort);
}

void HostAddressList::setSource(int s)
{
    // Remembered as well as applied, because add stamps later addresses with it.
    source = s;
    for (auto& address : addresses) {
        address.source = s;
    }
}

void HostAddressList::markFailed(const std::string& ipText)
{
    for (auto& address : addresses) {
        if (address.ipText() == ipText) {
            ++address.failCount;
            return;
        }
    }
}

bool HostAddressList::allFailed(int family) const
{
    for (const auto& address : addresses) {
        if (address.failCount == 0 && (family == -1 || address.family() == family)) {
            return false;
        }
    }
    return true;
}

bool HostAddressList::contains(const ResolvedAddress& address) const
{
    for (const auto& own : addresses) {
        if (own.sameEndpoint(address)) {
            return true;
        }
    }
    return false;
}

bool HostAddressList::sameSet(const HostAddressList& other) const
{
    // Order does not matter; when other repeats no endpoint, equal sizes make this one-way check
    // enough.
    if (other.addresses.size() != addresses.size()) {
        return false;
    }
    for (const auto& address : other.addresses) {
        if (!contains(address)) {
            return false;
        }
    }
    return true;
}

ResolvedAddress HostAddressList::pickByFamily(int family) const
{
    const ResolvedAddress* best = nullptr;
    for (const auto& address : addresses) {
        // The strict comparison keeps the earliest address on a tie: counts 2, 1, 1 pick the
        // second.
        if (address.family() == family && (best == nullptr || address.failCount < best->failCount)) {
            best = &address;
        }
    }
    return best != nullptr ? *best : ResolvedAddress();
}

ResolvedAddress HostAddressList::pickAddress() const
{
    ResolvedAddress v4 = pickByFamily(4);
    // An IPv4 address with five failures still wins over an untried IPv6 one.
    return v4.isEmpty() ? pickByFamily(6) : v4;
}

std::string HostAddressList::toString() const
{
    std::string text = "[";
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += addresses[i].ipText();
    }
    return text + "]";
}
