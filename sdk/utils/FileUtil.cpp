/*
 * Tests, creates, deletes and renames paths, reads files into strings or Buffers, and formats
 * local times. Both Buffer readers end in readSlice, which gives the full slice or null, and
 * removeAll leaves the walk to removeTree. Nothing is kept between calls, so each one asks the
 * file system afresh. Failures come back as false, null, -1 or an empty string.
 */
#include "FileUtil.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "StringUtil.h"
#include "TimeBase.h"

const char* const FileUtil::PCM_SUFFIX = ".pcm";
const char* const FileUtil::TXT_SUFFIX = ".txt";

namespace {

std::string childPath(const std::string& dir, const char* name)
{
    return StringUtil::endsWith(dir, "/") ? dir + name : dir + "/" + name;
}

bool removeTree(const std::string& path, bool isDir)
{
    if (isDir) {
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr) {
            return false;
        }
        // The children are collected and the directory closed before the recursion, so deleting
        // does not disturb the listing and a deep tree does not hold one descriptor per level.
        std::vector<std::pair<std::string, bool>> children;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            if (entry->d_type == DT_DIR || entry->d_type == DT_REG) {
                children.emplace_back(childPath(path, entry->d_name), entry->d_type == DT_DIR);
            }
        }
        closedir(dir);
        for (const auto& child : children) {
            removeTree(child.first, child.second);
        }
    }
    // Removes a file or an empty directory. A directory that still holds a skipped or undeletable
    // entry therefore stays, and the result is false; this is how a child's failure shows although
    // its own result is not read.
    return std::remove(path.c_str()) == 0;
}

naxo::Buffer* readSlice(const std::string& path, long long offset, long long length)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        return nullptr;
    }
    naxo::Buffer* buffer = naxo::Buffer::alloc(static_cast<size_t>(length));
    if (buffer == nullptr) {
        return nullptr;
    }
    file.seekg(offset);
    file.read(static_cast<char*>(buffer->data()), length);
    // A slice that runs past the end of the file gives nothing rather than
    // bytes that were never read.
    if (file.gcount() != length) {
        // No one else has the buffer yet, so its only reference is given up here.
        buffer->release();
        return nullptr;
    }
    return buffer;
}

} // namespace

bool FileUtil::exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool FileUtil::isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtil::makeDirs(const std::string& path)
{
    // For "a/b/c.txt" the loop makes "a/" and "a/b/" and leaves the last part alone. A path
    // without a slash has nothing to make and returns false.
    size_t slash = path.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    for (; slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash + 1);
        // EEXIST is accepted because another thread or process may make the directory between the
        // test and mkdir.
        if (!exists(prefix) && mkdir(prefix.c_str(), 0766) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool FileUtil::removeAll(const std::string& path)
{
    struct stat st;
    // lstat looks at the link itself, so a broken link can be removed and a link to a directory is
    // not walked.
    if (path.empty() || lstat(path.c_str(), &st) != 0) {
        return false;
    }
    // A link at the top goes itself; its target stays.
    return removeTree(path, S_ISDIR(st.st_mode));
}

int FileUtil::rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

std::string FileUtil::readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        // A missing file and an empty one look the same to the caller.
        return std::string();
    }
    std::string content;
    char chunk[16384];
    // The last read usually comes up short and fails, yet its bytes count: a file of 20000 bytes
    // gives 16384 and then 3616.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        content.append(chunk, static_cast<size_t>(file.gcount()));
    }
    return content;
}

naxo::Buffer* FileUtil::readBuffer(const std::string& path)
{
    // On Linux a directory can be opened as a stream, so it is ruled out first.
    if (!exists(path) || isDirectory(path)) {
        return nullptr;
    }
    // Opened at its end, so that tellg gives the size.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        return nullptr;
    }
    const std::streamoff end = file.tellg();
    if (end < 0 || end > INT_MAX) {
        return nullptr;
    }
    return readSlice(path, 0, end);
}

naxo::Buffer* FileUtil::readResource(const std::string& res)
{
    if (!StringUtil::startsWith(res, "fo|")) {
        return readBuffer(res);
    }
    // "fo|/a/b.bin|100|20" gives the 20 bytes that start at offset 100. A path that itself
    // contains "|" makes too many pieces and gives null.
    const std::vector<std::string> pieces = StringUtil::split(res, "|");
    if (pieces.size() != 4) {
        return nullptr;
    }
    const int offset = StringUtil::toInt(pieces[2]);
    const int length = StringUtil::toInt(pieces[3]);
    if (length <= 0 || offset < 0 || !exists(pieces[1]) || isDirectory(pieces[1])) {
        return nullptr;
    }
    return readSlice(pieces[1], offset, length);
}

std::string FileUtil::timeText(time_t seconds)
{
    struct tm local {};
    // localtime_r fills the caller's struct, so threads do not share a result.
    localtime_r(&seconds, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03. The zero padding
    // makes the texts sort by time.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string FileUtil::currentTimeText()
{
    return timeText(static_cast<time_t>(naxo::TimeBase::wallMs() / 1000));
}
