#pragma once

#include <ctime>
#include <string>

namespace naxo {
class Buffer;
}

// Path helpers of the SDK back-end. Paths are byte strings handed to the
// system unchanged; every function is safe on any thread.
class SdkFileUtil
{
public:
    SdkFileUtil() = delete;

    static bool exists(const std::string &path);
    static bool isDirectory(const std::string &path);
    // A file, or a directory tree. Only directories and regular files are
    // descended into or removed, so a link inside stays, and so does its parent.
    static bool removeAll(const std::string &path);
    // Creates the one directory that holds path (mode 0766 under the umask);
    // true when it exists already.
    static bool makeParentDir(const std::string &path);
    // The whole file in a new SDK buffer holding one reference; null when it
    // cannot be read.
    static naxo::Buffer *readFileAsBuffer(const std::string &path);
    // The whole file, byte for byte; empty when it cannot be read.
    static std::string readFileAsString(const std::string &path);
    // Local time as "YYYY-MM-DD-hh-mm-ss".
    static std::string currentTimeString();
    // The same text for a given time.
    static std::string timeString(std::time_t time);
};
