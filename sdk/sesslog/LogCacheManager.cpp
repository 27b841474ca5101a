/*
 * Spreads records over several cache files, listed newest first, and keeps at most one of them
 * open between calls as mCurrent. writeLog picks a file with room, readUnsent searches the files
 * for a record to send, and markResult reports the outcome by path and index. Each entry caches
 * whether its file is full, done or drained, so that files need not be opened to find out.
 * mHandedOut remembers what readUnsent gave out, because reopening a file clears its in-flight
 * marks.
 */
#include "LogCacheManager.h"

#include <algorithm>

#include "FileUtil.h"
#include "Logger.h"
#include "naxo/NAXODefs.h"

namespace {
const char* const kTag = "LogCacheManager";
const char* const kSuffix = ".log.cache";
const char* const kPattern = R"(^sessinfo(.)+\.log\.cache$)";
} // namespace

LogCacheManager::LogCacheManager(const std::string& dir)
    : mDir(dir)
{
}

android::sp<LogCacheFile> LogCacheManager::openFile(const std::string& path)
{
    android::sp<LogCacheFile> file = new LogCacheFile(path);
    // Puts back the marks lost on loading, so a record still being sent is not handed out twice.
    for (const auto& h : mHandedOut) {
        if (h.first == path) {
            file->markInFlight(h.second);
        }
    }
    return file;
}

// Called before a file is deleted, so that a later file with the same path does not inherit its
// marks.
void LogCacheManager::forget(const std::string& path)
{
    for (auto it = mHandedOut.begin(); it != mHandedOut.end();) {
        it = it->first == path ? mHandedOut.erase(it) : std::next(it);
    }
}

void LogCacheManager::dropCurrent()
{
    if (mCurrent != nullptr) {
        // Letting go of the file without close would leave its open marker set, and the next open
        // would discard its records.
        mCurrent->close();
        mCurrent = nullptr;
    }
}

void LogCacheManager::loadFiles()
{
    for (const std::string& path : SessLogFileName::list(mDir, kPattern, kTag)) {
        // Opened just long enough to read its full and done flags.
        android::sp<LogCacheFile> file = openFile(path);
        insertEntry(entryFor(file));
        file->close();
    }
}

LogCacheManager::Entry LogCacheManager::entryFor(const android::sp<LogCacheFile>& file)
{
    Entry e;
    e.order = SessLogFileName::orderOf(file->getPath(), kSuffix);
    e.path = file->getPath();
    e.full = file->isFull();
    e.done = file->isAllDone();
    return e;
}

void LogCacheManager::insertEntry(const Entry& e)
{
    SessLogFileName::insertNewestFirst(mEntries, e);
}

LogCacheManager::Entry* LogCacheManager::entryOf(const std::string& path)
{
    for (Entry& e : mEntries) {
        if (e.path == path) {
            return &e;
        }
    }
    return nullptr;
}

std::string LogCacheManager::cacheFileName(const std::vector<std::string>& taken) const
{
    return SessLogFileName::makeUnique(mDir, kSuffix, taken);
}

android::sp<LogCacheFile> LogCacheManager::newCacheFile()
{
    std::vector<std::string> taken;
    for (const Entry& e : mEntries) {
        taken.push_back(e.path);
    }
    std::string path = cacheFileName(taken);
    android::sp<LogCacheFile> file = openFile(path);
    // The constructor reports no error, so a missing file is the sign that it could not be
    // created.
    if (!FileUtil::exists(path)) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "%s, code=%d.", path.c_str(), -1);
        return nullptr;
    }
    insertEntry(entryFor(file));
    return file;
}

// Returns the newest match: a file with room when notFull is true, otherwise one that is not done.
android::sp<LogCacheFile> LogCacheManager::openFirst(bool notFull)
{
    for (const Entry& e : mEntries) {
        if (notFull ? !e.full : !e.done) {
            return openFile(e.path);
        }
    }
    return nullptr;
}

android::sp<LogCacheFile> LogCacheManager::openFirstNotFull()
{
    return openFirst(true);
}

android::sp<LogCacheFile> LogCacheManager::openFirstNotDone()
{
    return openFirst(false);
}

void LogCacheManager::trim()
{
    // The open file may be among those deleted, so it is closed first. The oldest entries are at
    // the back and go first.
    dropCurrent();
    while (mEntries.size() > MAX_FILES) {
        forget(mEntries.back().path);
        FileUtil::removeAll(mEntries.back().path);
        mEntries.pop_back();
    }
}

void LogCacheManager::purgeDone()
{
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->done) {
            if (mCurrent != nullptr && mCurrent->getPath() == it->path) {
                dropCurrent();
            }
            forget(it->path);
            FileUtil::removeAll(it->path);
            it = mEntries.erase(it);
        } else {
            ++it;
        }
    }
}

bool LogCacheManager::writeLog(const std::string& sid, const std::string& data, std::string& path, int& index)
{
    // Checked before a file is added, so the list can stand one above MAX_FILES until the next
    // write.
    if (mEntries.size() > MAX_FILES) {
        trim();
    }
    if (mCurrent != nullptr && mCurrent->isFull()) {
        if (Entry* e = entryOf(mCurrent->getPath())) {
            e->full = true;
        }
        // The full file may be open only for reading while another still
        // has room: a new file each time would soon push unsent ones out.
        dropCurrent();
    }
    if (mCurrent == nullptr) {
        mCurrent = openFirstNotFull();
        if (mCurrent == nullptr) {
            mCurrent = newCacheFile();
        }
    }
    if (mCurrent == nullptr) {
        return false;
    }
    int n = mCurrent->writeRecord(sid, data);
    if (n < 0) {
        return false;
    }
    path = mCurrent->getPath();
    index = n;
    if (Entry* e = entryOf(path)) {
        // Makes readUnsent look at this file again.
        e->drained = false;
    }
    return true;
}

// Tries the open file first, then the others from newest to oldest, until one yields a record.
// Files known to be done are deleted on the way.
bool LogCacheManager::readUnsent(std::string& sid, std::string& data, std::string& path, int& index)
{
    if (mCurrent == nullptr) {
        mCurrent = openFirstNotDone();
    } else if (mCurrent->isAllDone()) {
        if (Entry* e = entryOf(mCurrent->getPath())) {
            e->done = true;
        }
        dropCurrent();
        mCurrent = openFirstNotDone();
    }
    purgeDone();
    if (mCurrent == nullptr) {
        mCurrent = openFirstNotDone();
    }
    // The open file may have nothing left to hand out while an older one
    // still holds unsent records: look through the others before giving up.
    std::vector<std::string> tried;
    while (mCurrent != nullptr) {
        int n = mCurrent->readUnsent(sid, data);
        // One unreadable record gives up the whole file, and the call ends without trying another.
        if (n == LogCacheFile::READ_FAILED) {
            forget(mCurrent->getPath());
            mCurrent->remove();
            mCurrent = nullptr;
            return false;
        }
        if (n >= 0) {
            path = mCurrent->getPath();
            index = n;
            mHandedOut.insert({path, n});
            return true;
        }
        tried.push_back(mCurrent->getPath());
        if (Entry* e = entryOf(mCurrent->getPath())) {
            // Spares later calls from reopening this file until a write or a result clears the
            // flag.
            e->drained = true;
        }
        const Entry* next = nullptr;
        for (const Entry& e : mEntries) {
            if (!e.done && !e.drained && std::find(tried.begin(), tried.end(), e.path) == tried.end()) {
                next = &e;
                break;
            }
        }
        if (next == nullptr) {
            return false;
        }
        // next points into mEntries, which dropCurrent does not change, so it is still valid on
        // the following line.
        dropCurrent();
        mCurrent = openFile(next->path);
    }
    return false;
}

bool LogCacheManager::markResult(const std::string& path, int index, bool ok)
{
    // Erased even on failure; if it stayed, each reopening would mark the record in flight again
    // and it would not be retried.
    mHandedOut.erase({path, index});
    if (Entry* e = entryOf(path)) {
        // A failed record can be handed out again, so the file must be searched once more.
        e->drained = false;
    }
    if (mCurrent != nullptr && mCurrent->getPath() == path) {
        return mCurrent->setResult(index, ok);
    }
    // The file was trimmed or purged in the meantime; opening it here would create an empty one in
    // its place.
    if (entryOf(path) == nullptr) {
        return false;
    }
    dropCurrent();
    mCurrent = openFile(path);
    return mCurrent->setResult(index, ok);
}

void LogCacheManager::closeCurrent()
{
    if (mCurrent != nullptr) {
        mCurrent->close();
    }
}
