/*
 * Checks, deletes and reads files through POSIX calls and standard streams, and builds time texts
 * fit for file names. Failures are told by the return value alone: false, null or an empty string.
 */
#include "sdkfileutil.h"

#include "naxo/Buffer.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

bool SdkFileUtil::exists(const std::string &path)
{
    struct stat info;
    // stat() follows links, so a link whose target is gone counts as not existing.
    return ::stat(path.c_str(), &info) == 0;
}

bool SdkFileUtil::isDirectory(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SdkFileUtil::removeAll(const std::string &path)
{
    if (!exists(path))
        return false;
    if (isDirectory(path)) {
        DIR *dir = ::opendir(path.c_str());
        if (dir == nullptr)
            return false;
        // An empty path has already failed exists(), so back() has a character to look at.
        const std::string prefix = path.back() == '/' ? path : path + "/";
        while (const struct dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // The listed type only: a link is never followed into its target.
            if (entry->d_type != DT_DIR && entry->d_type != DT_REG)
                continue;
            removeAll(prefix + name);
        }
        ::closedir(dir);
    }
    // A directory can be removed only when empty, hence the children first. Their results are not
    // needed: an entry that stays makes this call fail, and so each level above it.
    return std::remove(path.c_str()) == 0;
}

bool SdkFileUtil::makeParentDir(const std::string &path)
{
    // For "a/b/c.txt" only "a/b" is created, and that fails when "a" is missing. A bare "c.txt"
    // names no directory and returns false.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string parent = path.substr(0, slash);
    if (exists(parent))
        return true;
    return ::mkdir(parent.c_str(), 0766) == 0;
}

naxo::Buffer *SdkFileUtil::readFileAsBuffer(const std::string &path)
{
    if (!exists(path))
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return nullptr;
    in.seekg(0, std::ios::end);
    // tellg() at the end gives the size in bytes, or -1 on failure, which the check below catches.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0)
        return nullptr;
    naxo::Buffer *buffer = naxo::Buffer::alloc(size_t(size));
    if (buffer == nullptr)
        return nullptr;
    in.read(static_cast<char *>(buffer->data()), size);
    return buffer;
}

std::string SdkFileUtil::readFileAsString(const std::string &path)
{
    if (!exists(path))
        return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::string();
    // This iterator takes raw bytes, white space included, and needs no size beforehand.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SdkFileUtil::currentTimeString()
{
    return timeString(std::time(nullptr));
}

std::string SdkFileUtil::timeString(std::time_t time)
{
    struct tm local;
    // The result goes into a local struct instead of the shared one of localtime(), so threads do
    // not overwrite each other.
    localtime_r(&time, &local);
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01. The zero padding
    // makes the texts sort by local time.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}
