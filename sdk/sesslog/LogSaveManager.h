#ifndef NAXO_LOGSAVEMANAGER_H
#define NAXO_LOGSAVEMANAGER_H

#include <mutex>
#include <string>
#include <vector>

#include <utils/RefBase.h>

#include "FileHelper.h"
#include "SessLogFileName.h"

// One plain copy file of session records, a line of JSON each.
class SessLogFile : public android::RefBase {
public:
    explicit SessLogFile(const std::string& path);
    // At least "sessinfo_file_size" MiB; false when it cannot be opened.
    bool isFull();
    int append(const std::string& text);
    void close() { mFile.close(); }
    const std::string& getPath() const { return mPath; }

protected:
    ~SessLogFile() override = default;

private:
    const std::string mPath;
    FileHelper mFile;
};

// The copy files in the zsr directory's "sessinfo/", newest first, rotated at
// their size limit and trimmed to "sessinfo_file_num". Runs under its
// caller's locks.
class LogSaveManager : public android::RefBase {
public:
    static android::sp<LogSaveManager> getInstance();
    static void destroyInstance();
    static bool isCfgPresent();
    static int parseSid(const std::string& text, std::string& sid);

    void loadFiles();
    bool write(const std::string& line);

protected:
    ~LogSaveManager() override;

private:
    struct Entry {
        SessLogFileName::Order order;
        std::string path;
        bool full = false;
    };

    LogSaveManager();
    void insertEntry(const Entry& e);
    std::string newFileName(const std::vector<std::string>& taken) const;
    android::sp<SessLogFile> newFile();
    android::sp<SessLogFile> openFirstNotFull();
    void trim();
    void closeCurrent();

    std::string mDir;
    std::vector<Entry> mEntries;
    android::sp<SessLogFile> mCurrent;
};

#endif
