/*
 * Runs a thread that measures a directory's matching entries and deletes the oldest when they take
 * too much room. Each pass of threadLoop calls scan, then trim on the list and total that scan
 * left, then pauses until the interval ends or stop wakes it. The lock guards stopFlag and ended,
 * the handshake between stop and the loop; the list and total are used without it.
 */
#include "DirectoryDaemon.h"

#include <chrono>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include "FileUtil.h"
#include "StringUtil.h"
#include "TimeBase.h"

namespace naxo {

// KB become bytes here: a limit of 102400 KB is 104857600 bytes.
DirectoryDaemon::DirectoryDaemon(const std::string& dir, long maxSizeKB, int intervalMs, long reserveKB,
                                 const std::string& excludeName)
    : android::Thread(false), directory(dir), interval(intervalMs),
      limit(static_cast<uint64_t>(maxSizeKB) * 1024), reserve(static_cast<uint64_t>(reserveKB) * 1024),
      excludedName(excludeName)
{
}

void DirectoryDaemon::start()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // Both flags are set before run, because the new thread may read stopFlag at once and
        // would otherwise see the value left by an earlier stop.
        stopFlag = false;
        ended = false;
    }
    if (run("DirDaemon", 0, 0) != android::NO_ERROR) {
        std::lock_guard<std::mutex> guard(lock);
        // With no thread to report its end, stop would wait forever if this stayed false.
        ended = true;
    }
}

void DirectoryDaemon::stop()
{
    std::unique_lock<std::mutex> guard(lock);
    stopFlag = true;
    condition.notify_all();
    // Not a join: the loop says when it has ended.
    condition.wait(guard, [this]() { return ended; });
}

android::status_t DirectoryDaemon::readyToRun()
{
    prctl(PR_SET_NAME, "DirDaemon", 0, 0, 0);
    return android::NO_ERROR;
}

bool DirectoryDaemon::threadLoop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stopFlag) {
            ended = true;
            condition.notify_all();
            return false;
        }
    }
    entries.clear();
    if (scan()) {
        trim();
    }
    passes.fetch_add(1);
    std::unique_lock<std::mutex> guard(lock);
    // The deadline is fixed before the wait and the predicate is checked on each wake-up, so a
    // spurious one neither ends the pause early nor starts it again.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(TimeBase::scaleDelayMs(interval));
    condition.wait_until(guard, deadline, [this]() { return stopFlag; });
    if (stopFlag) {
        ended = true;
        condition.notify_all();
        return false;
    }
    // Returning true makes android::Thread call threadLoop again.
    return true;
}

uint64_t DirectoryDaemon::treeSize(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    uint64_t size = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = dir + "/" + name;
        struct stat st;
        // lstat counts a link by its own size and does not follow it, so a link back to a parent
        // cannot make the recursion endless.
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        size += static_cast<uint64_t>(st.st_size);
        if (S_ISDIR(st.st_mode)) {
            size += treeSize(path);
        }
    }
    closedir(d);
    return size;
}

bool DirectoryDaemon::scan()
{
    total = 0;
    entries.clear();
    if (!StringUtil::endsWith(directory, "/")) {
        directory += "/";
    }
    DIR* d = opendir(directory.c_str());
    if (d == nullptr) {
        return false;
    }
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == excludedName || name.find("wake") == std::string::npos) {
            continue;
        }
        const std::string path = directory + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            continue;
        }
        const uint64_t size = S_ISDIR(st.st_mode) ? treeSize(path) : static_cast<uint64_t>(st.st_size);
        total += size;
        entries.push_back({path, st.st_mode, size, st.st_mtime});
    }
    closedir(d);
    // Newest first, so trim finds the oldest entry at the back.
    entries.sort([](const Entry& a, const Entry& b) { return a.mtime > b.mtime; });
    return true;
}

void DirectoryDaemon::trim()
{
    // Unsigned: a reserve above the limit wraps, and nothing is deleted.
    if (total <= limit || total <= limit - reserve) {
        return;
    }
    // In example units, a limit of 100, a reserve of 10 and a total of 120 delete entries until
    // the total is 90 or less. A total of 95 never gets here, as it is within the limit.
    while (entries.size() >= 2) {
        // A copy, because pop_back destroys the list's own entry.
        const Entry oldest = entries.back();
        entries.pop_back();
        FileUtil::removeAll(oldest.path);
        // Subtracts no more than is left, since an unsigned total would wrap below 0.
        total -= oldest.size < total ? oldest.size : total;
        if (total <= limit - reserve) {
            break;
        }
    }
}

} // namespace naxo
