/*
 * Keeps the process-wide data-log settings and lets each logger write one file into the current
 * session folder. Saving must be switched on first: beginSession does nothing while it is off, and
 * otherwise fixes the folder that a later prepare hands to a fresh FileHelper. After that, open
 * and write work in that folder until close. The keeper that limits the log directory's size is
 * started and stopped apart from the sessions.
 */
#include "DataLogger.h"

#include <fstream>

#include "FileUtil.h"
#include "NAXODirectory.h"
#include "StringUtil.h"

namespace naxo {

namespace {

// Written by the scheduler (or the application) before saving starts.
bool gSave = false;
// -1 means no limit, and startDirDaemon then starts no keeper.
int gSizeLimitMB = -1;
std::string gDataLogDir;
std::string gRawAudioDir;
std::string gSessionDir;
int gSessionNo = 0;
// Held through a pointer that is never deleted, so no static destructor drops the keeper while the
// process exits.
android::sp<DirectoryDaemon>* gKeeper = new android::sp<DirectoryDaemon>();

const char* const kIndexFile = "index.txt";
const int kKeeperIntervalMs = 60000;
const long kKeeperReserveKB = 10240;

} // namespace

void DataLogger::setSaveDataLog(bool on, int sizeLimitMB)
{
    gSave = on;
    gSizeLimitMB = sizeLimitMB;
}

bool DataLogger::isSaveDataLog()
{
    return gSave;
}

int DataLogger::getSizeLimit()
{
    return gSizeLimitMB;
}

void DataLogger::setDataLogDir(const std::string& dir)
{
    if (!dir.empty()) {
        gDataLogDir = dir;
    }
}

std::string DataLogger::getDataLogDir()
{
    return gDataLogDir;
}

void DataLogger::setRawAudioDir(const std::string& dir)
{
    if (!dir.empty()) {
        gRawAudioDir = dir;
    }
}

std::string DataLogger::getRawAudioDir()
{
    return gRawAudioDir;
}

int DataLogger::getLogIndex()
{
    return gSessionNo;
}

std::string DataLogger::getSessionDir()
{
    return gSessionDir;
}

std::string DataLogger::dataLogDirOrDefault()
{
    return gDataLogDir.empty() ? NAXODirectory::get() + "data" + "/" : gDataLogDir;
}

void DataLogger::beginSession(const std::string& dir, const std::string& prefix)
{
    if (!gSave) {
        return;
    }
    gSessionDir = dir.empty() ? newSessionDir(prefix) : dir;
}

std::string DataLogger::newSessionDir(const std::string& prefix)
{
    if (gDataLogDir.empty()) {
        // The default is stored, so getDataLogDir returns it from here on.
        gDataLogDir = dataLogDirOrDefault();
    }
    const std::string index = gDataLogDir + kIndexFile;
    // Without an index file the numbering starts at 1. An index that holds 7 makes this session 7
    // and leaves 8 for the next one.
    int number = 1;
    FileHelper reader;
    if (reader.openRead(index, false)) {
        number = StringUtil::toInt(reader.readLine());
        reader.close();
    }
    gSessionNo = number;
    FileUtil::makeDirs(index);
    {
        std::ofstream out(index, std::ios::binary | std::ios::trunc);
        out << (number + 1);
    }
    return gDataLogDir + prefix + std::to_string(number) + "/";
}

bool DataLogger::startDirDaemon()
{
    if (!gSave || gSizeLimitMB == -1) {
        return false;
    }
    // A running keeper stays as it is, with the directory and limit it was made with; new settings
    // count only after stopDirDaemon. The shift turns MB into KB: 100 becomes 102400.
    if (*gKeeper == nullptr) {
        *gKeeper = new DirectoryDaemon(dataLogDirOrDefault(), static_cast<long>(gSizeLimitMB) << 10,
                                       kKeeperIntervalMs, kKeeperReserveKB, kIndexFile);
        (*gKeeper)->start();
    }
    return true;
}

void DataLogger::stopDirDaemon()
{
    if (*gKeeper != nullptr) {
        (*gKeeper)->stop();
        gKeeper->clear();
    }
}

android::sp<DirectoryDaemon> DataLogger::getDirDaemon()
{
    return *gKeeper;
}

DataLogger::~DataLogger()
{
    close();
}

void DataLogger::prepare()
{
    if (!gSave) {
        return;
    }
    close();
    // The folder is taken over here, so a later beginSession moves this logger only when it
    // prepares again.
    mFile.reset(new FileHelper(gSessionDir));
}

void DataLogger::open(const std::string& name, const std::string& ext, bool append)
{
    if (mFile != nullptr) {
        mFile->openWrite(name, ext, append, true);
    }
}

bool DataLogger::write(const void* data, size_t length, bool flush)
{
    // Without a prepare made while saving was on there is no helper: open does nothing and write
    // returns false.
    if (mFile == nullptr) {
        return false;
    }
    const int n = static_cast<int>(length);
    return mFile->write(static_cast<const char*>(data), n, 0, n, flush);
}

void DataLogger::close()
{
    if (mFile != nullptr) {
        mFile->close();
    }
}

} // namespace naxo
