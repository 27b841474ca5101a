/*
 * Builds ids as text from the clocks, MD5 digests and counters. The unique id, the last wake id
 * and the stream counters outlive a call, each behind a mutex of its own. A stream id's number is
 * turned into hex by streamSuffix, which ends the sids of both makeSid and getSid. getSid extends
 * the channel's id when there is one and falls back to makeSid otherwise.
 */
#include "IdUtil.h"

#include <cstdio>
#include <map>
#include <mutex>
#include <random>

#include "MacAddress.h"
#include "Md5Util.h"
#include "NetConfig.h"
#include "ParamsManager.h"
#include "StringUtil.h"
#include "TimeBase.h"

namespace {

const char* const kUniquePrefix = "2";
const long long kSidEpochMs = 1285862400000LL;

// Never destroyed: the units' and the sender's threads, which nobody joins,
// make and read ids up to the program's end.
std::mutex gUniqueLock;
std::string& gUniqueId = *new std::string;
std::mutex gWakeLock;
std::string& gWakeId = *new std::string;
std::mutex gStreamLock;
std::map<std::string, long>& gStreamCounters = *new std::map<std::string, long>;
// R4's own generator: the process's rand is left alone.
std::mutex gRandomLock;
std::minstd_rand gRandom;

long long realWallMs()
{
    return naxo::TimeBase::wallMs();
}
long long realBootMs()
{
    return naxo::TimeBase::bootMs();
}
long long (*gWallMs)() = realWallMs;
long long (*gBootMs)() = realBootMs;

// Whole seconds since kSidEpochMs as eight hex digits: 1000 seconds give 000003e8. The cut keeps
// the width fixed when the wall clock is set before that epoch and the negative count prints as
// sixteen digits.
std::string t8()
{
    char text[32];
    std::snprintf(text, sizeof text, "%08llx", static_cast<unsigned long long>((gWallMs() - kSidEpochMs) / 1000));
    return std::string(text).substr(0, 8);
}

std::string orDefault(const std::string& s, const char* def)
{
    return s.empty() ? std::string(def) : s;
}

// The range check matters because substr throws when from lies beyond the end; a text that ends
// early gives a shorter piece.
std::string piece(const std::string& s, size_t from, size_t count)
{
    return from < s.size() ? s.substr(from, count) : std::string();
}

} // namespace

// Null brings a real clock back. The pointers are plain variables, so switch them while no other
// thread is making ids.
void IdUtil::setClocksForTest(long long (*wallMs)(), long long (*bootMs)())
{
    gWallMs = wallMs != nullptr ? wallMs : realWallMs;
    gBootMs = bootMs != nullptr ? bootMs : realBootMs;
}

// Derived on first use and then kept. Without a MAC address the id stays empty and the next call
// tries again.
std::string IdUtil::getUniqueId()
{
    std::lock_guard<std::mutex> guard(gUniqueLock);
    if (gUniqueId.empty()) {
        const char* mac = getMacAddress();
        if (mac != nullptr) {
            const std::string text = mac;
            gUniqueId = kUniquePrefix + Md5Util::md5Hex(text.data(), text.size());
        }
    }
    return gUniqueId;
}

void IdUtil::setUniqueId(const std::string& id)
{
    std::lock_guard<std::mutex> guard(gUniqueLock);
    // Setting an empty id makes the next getUniqueId derive one again.
    gUniqueId = id;
}

std::string IdUtil::newWakeId(long long timeMs)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld", timeMs);
    const std::string decimal = text;
    // The digest's last 24 digits follow the decimal time, so equal times give equal wake ids.
    const std::string id = decimal + Md5Util::md5Hex(decimal.data(), decimal.size()).substr(8, 24);
    std::lock_guard<std::mutex> guard(gWakeLock);
    gWakeId = id;
    return id;
}

std::string IdUtil::getWakeId()
{
    std::lock_guard<std::mutex> guard(gWakeLock);
    return gWakeId;
}

void IdUtil::clearWakeId()
{
    std::lock_guard<std::mutex> guard(gWakeLock);
    gWakeId.clear();
}

std::string IdUtil::newStreamId(const std::string& type)
{
    std::lock_guard<std::mutex> guard(gStreamLock);
    auto it = gStreamCounters.find(type);
    // Numbers run from 1 to 65535 and then wrap to 0, which keeps them within the four hex digits
    // of streamSuffix.
    const long number = it == gStreamCounters.end() ? 1 : (it->second + 1) % 65536;
    gStreamCounters[type] = number;
    return type + "-" + std::to_string(number);
}

std::string IdUtil::dataTypeCode(const std::string& type)
{
    static const std::map<std::string, std::string> kCodes = {
        {"audio", "01"}, {"image", "02"}, {"video", "03"}, {"text", "04"}, {"event", "05"}, {"sync", "06"}};
    auto it = kCodes.find(type);
    return it == kCodes.end() ? std::string() : it->second;
}

// "audio-26" becomes 01001a. Without a dash the whole text serves as both type and number, and an
// unknown type adds no code, so "26" gives 001a.
std::string IdUtil::streamSuffix(const std::string& streamId)
{
    const size_t dash = streamId.find('-');
    const std::string type = streamId.substr(0, dash);
    const int number = dash == std::string::npos ? StringUtil::toInt(streamId) : StringUtil::toInt(streamId.substr(dash + 1));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(number));
    return dataTypeCode(type) + hex;
}

// With empty id, sub and unique id, 1000 seconds and "text-2" this gives
// sub00000000@aa0000000003e8040002. A three-character sub and an eight-character id put the time
// at offset 18, where getSid looks for it in a channel id.
std::string IdUtil::makeSid(const std::string& id, const std::string& sub, const std::string& streamId)
{
    const std::string unique = getUniqueId();
    const std::string q4 = unique.empty() ? std::string("0000") : piece(unique, 12, 4);
    return orDefault(sub, "sub") + orDefault(id, "00000000") + "@aa" + q4 + t8() + streamSuffix(streamId);
}

std::string IdUtil::makeSyncSid(const std::string& id, const std::string& sub, const std::string& userText)
{
    const std::string t = t8();
    unsigned r4;
    {
        std::lock_guard<std::mutex> guard(gRandomLock);
        // Seeding and drawing share one lock so that no other call steps in between; r4 therefore
        // depends only on the current wall second.
        gRandom.seed(static_cast<std::minstd_rand::result_type>(gWallMs() / 1000));
        r4 = static_cast<unsigned>(gRandom() % 65536);
    }
    char g[32] = "00000000";
    if (!userText.empty()) {
        // The first character is dropped and the rest read as decimal: "d1193046" gives 00123456,
        // of which 1234 goes before the time and 56 to the very end.
        const long number = static_cast<long>(StringUtil::toLongLong(userText.substr(1), 10));
        std::snprintf(g, sizeof g, "%08lx", static_cast<unsigned long>(number));
    }
    char r[8];
    std::snprintf(r, sizeof r, "%04x", r4);
    const std::string gText = g;
    return orDefault(sub, "sub") + orDefault(id, "00000000") + "@aa" + piece(gText, 2, 4) + t + r + piece(gText, 6, 2);
}

std::string IdUtil::getSid(const std::string& streamId, int connectionKind, std::string& chidOut)
{
    NetConfig* net = NetConfig::getInstance();
    // Filled before the stream id is checked, so the caller gets the channel id even with
    // "invalid-sid".
    chidOut = net->getChid(connectionKind);
    if (streamId.empty()) {
        return "invalid-sid";
    }
    if (!chidOut.empty()) {
        const unsigned long t = static_cast<unsigned long>(StringUtil::toLongLong(piece(chidOut, 18, 8), 16));
        // The channel's own time is moved on by boot-clock seconds, so a changed wall clock does
        // not disturb it: 000003e8 after 24 seconds becomes 00000400.
        const long long elapsed = (gBootMs() - net->getChidTime(connectionKind)) / 1000;
        char c8[24];
        std::snprintf(c8, sizeof c8, "%08x", static_cast<unsigned>(t + static_cast<unsigned long>(elapsed)));
        return piece(chidOut, 0, 18) + c8 + streamSuffix(streamId);
    }
    return makeSid(ParamsManager::getAppId(), "scs", streamId);
}
