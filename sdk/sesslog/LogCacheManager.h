#ifndef NAXO_LOGCACHEMANAGER_H
#define NAXO_LOGCACHEMANAGER_H

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <utils/RefBase.h>

#include "LogCacheFile.h"
#include "SessLogFileName.h"

// The upload-cache files of one directory, newest first; one of them open at
// a time for writing and reading. No lock of its own: its owner serialises.
class LogCacheManager {
public:
    static constexpr size_t MAX_FILES = 10;

    explicit LogCacheManager(const std::string& dir);
    void loadFiles();
    bool writeLog(const std::string& sid, const std::string& data, std::string& path, int& index);
    bool readUnsent(std::string& sid, std::string& data, std::string& path, int& index);
    bool markResult(const std::string& path, int index, bool ok);
    void closeCurrent();

private:
    struct Entry {
        SessLogFileName::Order order;
        std::string path;
        bool full = false;
        bool done = false;
        // Its last look found nothing to hand out; only a result or a new
        // record for it changes that, so idle passes need not reopen it.
        bool drained = false;
    };

    android::sp<LogCacheFile> openFile(const std::string& path);
    android::sp<LogCacheFile> newCacheFile();
    std::string cacheFileName(const std::vector<std::string>& taken) const;
    android::sp<LogCacheFile> openFirst(bool notFull);
    android::sp<LogCacheFile> openFirstNotFull();
    android::sp<LogCacheFile> openFirstNotDone();
    static Entry entryFor(const android::sp<LogCacheFile>& file);
    void insertEntry(const Entry& e);
    Entry* entryOf(const std::string& path);
    void trim();
    void purgeDone();
    void dropCurrent();
    void forget(const std::string& path);

    std::string mDir;
    std::vector<Entry> mEntries;
    android::sp<LogCacheFile> mCurrent;
    // Slots handed out for upload and not yet booked; the in-flight mark of
    // a file lives in memory only and is lost when another file is opened.
    std::set<std::pair<std::string, int>> mHandedOut;
};

#endif
