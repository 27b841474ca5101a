/*
 * Keeps a plain-text copy of session records in rotating files. loadFiles lists what an earlier
 * run left, newest first; each write then trims the list, picks or makes a file with room and
 * appends one line. mCurrent is the file being appended to, and mEntries must stay sorted, because
 * trimming deletes from its tail. Only the singleton pointer has a lock here.
 */
#include "LogSaveManager.h"

#include <fstream>

#include <json/json.h>

#include "FileUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "naxo/NAXODefs.h"
#include "ZsrConfig.h"

namespace {
const char* const kTag = "LogSaveManager";
const char* const kSuffix = ".log";
const char* const kPattern = R"(^sessinfo(.)+\.log$)";

std::mutex gInstanceLock;
android::sp<LogSaveManager> gInstance;

long long sizeLimit()
{
    // The setting is in MiB: the default 20 becomes 20 << 20 = 20971520 bytes. The cast comes
    // first so that the shift is done in 64 bits.
    return static_cast<long long>(ZsrConfig::getInstance()->getInt("naxo", "sessinfo_file_size", 20)) << 20;
}
} // namespace

SessLogFile::SessLogFile(const std::string& path)
    : mPath(path)
{
    mFile.openWrite(path, "", true, false);
}

bool SessLogFile::isFull()
{
    // Opening with ate puts the position at the end, so tellg gives the size without reading the
    // file.
    std::ifstream in(mPath, std::ios::binary | std::ios::ate);
    if (!in.is_open()) {
        return false;
    }
    return static_cast<long long>(in.tellg()) >= sizeLimit();
}

int SessLogFile::append(const std::string& text)
{
    // The limit is tested before the write, so the last line may carry a file past it; the line
    // after that is refused.
    if (text.empty() || mPath.empty() || isFull()) {
        return -1;
    }
    std::string line = text + "\n";
    mFile.write(line.data(), static_cast<int>(line.size()), 0, static_cast<int>(line.size()), true);
    return 0;
}

android::sp<LogSaveManager> LogSaveManager::getInstance()
{
    std::lock_guard<std::mutex> lock(gInstanceLock);
    if (gInstance == nullptr) {
        gInstance = new LogSaveManager();
    }
    return gInstance;
}

void LogSaveManager::destroyInstance()
{
    // Declared outside the locked block so that the last reference, and with it the destructor
    // that closes the current file, goes after gInstanceLock is released.
    android::sp<LogSaveManager> last;
    {
        std::lock_guard<std::mutex> lock(gInstanceLock);
        last = gInstance;
        gInstance = nullptr;
    }
}

bool LogSaveManager::isCfgPresent()
{
    return FileUtil::exists(ZsrConfig::getInstance()->getCfgPath());
}

int LogSaveManager::parseSid(const std::string& text, std::string& sid)
{
    Json::Value v;
    if (!JsonUtil::parse(text, v) || !v.isObject() || !v["sid"].isString() || v["sid"].asString().empty()) {
        return -1;
    }
    sid = v["sid"].asString();
    return 0;
}

LogSaveManager::LogSaveManager()
{
    std::string zsr = ZsrConfig::getInstance()->getZsrDir();
    if (zsr.empty()) {
        zsr = "zsr/";
    }
    mDir = zsr + "sessinfo" + "/";
    FileUtil::makeDirs(mDir);
}

LogSaveManager::~LogSaveManager()
{
    closeCurrent();
}

void LogSaveManager::closeCurrent()
{
    if (mCurrent != nullptr) {
        mCurrent->close();
        mCurrent = nullptr;
    }
}

void LogSaveManager::loadFiles()
{
    for (const std::string& path : SessLogFileName::list(mDir, kPattern, kTag)) {
        android::sp<SessLogFile> file = new SessLogFile(path);
        Entry e;
        e.order = SessLogFileName::orderOf(path, kSuffix);
        e.path = path;
        e.full = file->isFull();
        insertEntry(e);
        file->close();
    }
}

void LogSaveManager::insertEntry(const Entry& e)
{
    SessLogFileName::insertNewestFirst(mEntries, e);
}

std::string LogSaveManager::newFileName(const std::vector<std::string>& taken) const
{
    return SessLogFileName::makeUnique(mDir, kSuffix, taken);
}

android::sp<SessLogFile> LogSaveManager::newFile()
{
    std::vector<std::string> taken;
    for (const Entry& e : mEntries) {
        taken.push_back(e.path);
    }
    std::string path = newFileName(taken);
    android::sp<SessLogFile> file = new SessLogFile(path);
    // Opening the file is what creates it, so a path still absent here means the open failed; it
    // gets no entry.
    if (!FileUtil::exists(path)) {
        naxo::printLog(0, naxo::LOG_WARN, kTag, __LINE__, "%s, code=%d.", path.c_str(), -1);
        return nullptr;
    }
    Entry e;
    e.order = SessLogFileName::orderOf(path, kSuffix);
    e.path = path;
    insertEntry(e);
    return file;
}

android::sp<SessLogFile> LogSaveManager::openFirstNotFull()
{
    for (const Entry& e : mEntries) {
        if (!e.full) {
            return new SessLogFile(e.path);
        }
    }
    return nullptr;
}

void LogSaveManager::trim()
{
    int n = ZsrConfig::getInstance()->getInt("naxo", "sessinfo_file_num", 5);
    size_t keep = n > 0 ? static_cast<size_t>(n) : 0;
    if (mEntries.size() <= keep) {
        return;
    }
    // The current file may be among those deleted, so it is closed first; write then picks a file
    // again. With 7 entries and a limit of 5, the two oldest go.
    closeCurrent();
    while (mEntries.size() > keep) {
        FileUtil::removeAll(mEntries.back().path);
        mEntries.pop_back();
    }
}

bool LogSaveManager::write(const std::string& line)
{
    // Trimming comes before rotation, so a file added below can leave one more than the limit
    // until the next write.
    trim();
    if (mCurrent != nullptr && mCurrent->isFull()) {
        closeCurrent();
        mCurrent = newFile();
    }
    // Also reached when the rotation above could not make a file, which gives an older one with
    // room a chance.
    if (mCurrent == nullptr) {
        mCurrent = openFirstNotFull();
        if (mCurrent == nullptr) {
            mCurrent = newFile();
        }
    }
    if (mCurrent == nullptr) {
        return false;
    }
    mCurrent->append(line);
    return true;
}
