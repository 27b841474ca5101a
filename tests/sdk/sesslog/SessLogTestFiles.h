#ifndef SESSLOGTESTFILES_H
#define SESSLOGTESTFILES_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <Poco/DirectoryIterator.h>

// Looking into session-log files.

// The names in dir, sorted.
inline std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (Poco::DirectoryIterator it(dir), end; it != end; ++it) {
        names.push_back(it.name());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The little-endian 32-bit integer at offset; INT32_MIN past the end (a file
// read while it is being written can be short).
inline int32_t intAt(const std::string& bytes, size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return INT32_MIN;
    }
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) {
        u |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
    }
    return static_cast<int32_t>(u);
}

#endif
