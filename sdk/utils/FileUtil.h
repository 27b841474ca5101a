#ifndef NAXO_FILEUTIL_H
#define NAXO_FILEUTIL_H

#include <ctime>
#include <string>

#include "naxo/Buffer.h"

// Functions on paths and whole files; no state, no lock. Directory paths end
// in "/". Returned buffers belong to the caller (count 1).
class FileUtil {
public:
    static const char* const PCM_SUFFIX;
    static const char* const TXT_SUFFIX;

    static bool exists(const std::string& path);
    static bool isDirectory(const std::string& path);
    // Every missing directory of the prefixes that end in "/".
    static bool makeDirs(const std::string& path);
    // A file, a link (not its target) or a directory tree; links, devices and
    // entries of unknown type inside the tree are left alone.
    static bool removeAll(const std::string& path);
    static int rename(const std::string& from, const std::string& to);
    static std::string readFile(const std::string& path);
    static naxo::Buffer* readBuffer(const std::string& path);
    // "fo|" path "|" offset "|" length: that slice; any other text: the file.
    static naxo::Buffer* readResource(const std::string& res);
    // Local time now as "%04d-%02d-%02d-%02d-%02d-%02d".
    static std::string currentTimeText();
    static std::string timeText(time_t seconds);
};

#endif
