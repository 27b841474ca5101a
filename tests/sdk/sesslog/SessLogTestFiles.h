#ifndef SESSLOGTESTFILES_H
#define SESSLOGTESTFILES_H

#include <algorithm>
#include <string>
#include <vector>

#include <Poco/DirectoryIterator.h>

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

#endif
