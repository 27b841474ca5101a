/*
 * Builds, lists and orders the names of session-log files. makeUnique and orderOf share one name
 * layout, so a change to the prefix or time format must be made for both. Callers pass directories
 * ending in a slash, since names are appended directly.
 */
#include "SessLogFileName.h"

#include <algorithm>
#include <cctype>

#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>

#include "FileUtil.h"
#include "Logger.h"
#include "StringUtil.h"
#include "naxo/NAXODefs.h"

namespace SessLogFileName {

namespace {
const std::string kPrefix = "sessinfo_";
const size_t kTimeLen = 19; // 2026-12-18-06-20-00

bool allDigits(const std::string& s)
{
    // At most nine digits, so the counter fits even a 32-bit long.
    return !s.empty() && s.size() < 10 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}
} // namespace

std::string makeUnique(const std::string& dir, const std::string& suffix, const std::vector<std::string>& taken)
{
    const std::string stem = dir + kPrefix + FileUtil::currentTimeText();
    std::string path = stem + suffix;
    // If "sessinfo_2026-12-18-06-20-00.log" is in use, "_1" is tried before the suffix, then "_2",
    // until a name is free.
    for (long n = 1; FileUtil::exists(path) || std::find(taken.begin(), taken.end(), path) != taken.end(); ++n) {
        path = stem + "_" + StringUtil::fromLong(n) + suffix;
    }
    return path;
}

bool Order::newerThan(const Order& other) const
{
    // The time is zero-padded and of fixed width, so text order is time order. The counter is
    // compared as a number: 10 is newer than 9.
    return time != other.time ? time > other.time : counter > other.counter;
}

Order orderOf(const std::string& path, const std::string& suffix)
{
    Order order;
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0: the whole path is the
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() < kPrefix.size() + kTimeLen + suffix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        // An empty time compares lower than a real one, so files with other names sort as the
        // oldest.
        return order;
    }
    std::string middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - suffix.size());
    std::string time = middle.substr(0, kTimeLen);
    std::string rest = middle.substr(kTimeLen);
    if (!StringUtil::matchRegexp(time, "^[0-9]{4}(-[0-9]{2}){5}$")) {
        return order;
    }
    if (rest.empty()) {
        order.time = time;
    } else if (rest[0] == '_' && allDigits(rest.substr(1))) {
        order.time = time;
        order.counter = StringUtil::toLong(rest.substr(1));
    }
    return order;
}

std::vector<std::string> list(const std::string& dir, const std::string& pattern, const char* tag)
{
    std::vector<std::string> paths;
    try {
        for (Poco::DirectoryIterator it(dir), end; it != end; ++it) {
            if (StringUtil::matchRegexp(it.name(), pattern) && it->isFile()) {
                paths.push_back(dir + it.name());
            }
        }
    } catch (const Poco::Exception& e) {
        naxo::printLog(0, naxo::LOG_WARN, tag, __LINE__, "%s, code=%d.", e.displayText().c_str(), e.code());
    }
    return paths;
}

} // namespace SessLogFileName
