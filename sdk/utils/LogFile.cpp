/*
 * Appends records to a file and runs its replacement from inside write. Two atomic flags link the
 * writer to the deleting thread: mDeleting bars a second deletion, and mOldFileDeleted tells the
 * next write to rename the cache file.
 */
#include "LogFile.h"

#include <sys/prctl.h>

#include "FileUtil.h"

namespace naxo {

LogFile::LogFile(const std::string& path, int sizeLimit)
    : mPath(path), mOldFileDeleted(false), mSizeLimit(sizeLimit)
{
    openAppend(mPath);
}

LogFile::~LogFile()
{
    close();
}

void LogFile::openAppend(const std::string& path)
{
    mStream.clear();
    mStream.open(path, std::ios::out | std::ios::app | std::ios::binary);
}

bool LogFile::write(const char* data, unsigned length)
{
    if (!mStream.is_open()) {
        return false;
    }
    // Checked before writing, so the last record may carry the file past the limit. The cache is
    // measured too; if it grows too large during a deletion, it is just reopened.
    if (mSizeLimit != -1 && tell() > mSizeLimit) {
        close();
        startDelete();
        openAppend(mPath + ".cache");
    }
    if (mOldFileDeleted.load()) {
        close();
        if (FileUtil::rename(mPath + ".cache", mPath) == 0) {
            openAppend(mPath);
        }
        mOldFileDeleted.store(false);
        // The cycle ends with the cache back under the log's name.
        mDeleting.store(false);
    }
    if (!mStream.is_open()) {
        // The cache could not be opened or not be moved back: this record
        // and the later ones are lost.
        return true;
    }
    mStream.write(data, static_cast<std::streamsize>(length));
    mStream.flush();
    return true;
}

void LogFile::close()
{
    if (mStream.is_open()) {
        mStream.close();
    }
}

// A closed stream or failed query counts as 0, which never exceeds a limit of zero or more.
int LogFile::tell()
{
    if (!mStream.is_open()) {
        return 0;
    }
    const std::streamoff position = mStream.tellp();
    return position < 0 ? 0 : static_cast<int>(position);
}

void LogFile::startDelete()
{
    if (mDeleting.exchange(true)) {
        return;
    }
    android::sp<DeleteThread> thread = new DeleteThread(this);
    if (thread->run("NAXODeleter", 0, 0) != android::NO_ERROR) {
        // No thread will finish this cycle, so the flag is released for a later attempt.
        mDeleting.store(false);
    }
}

LogFile::DeleteThread::DeleteThread(const android::sp<LogFile>& file) : android::Thread(false), mFile(file) {}

android::status_t LogFile::DeleteThread::readyToRun()
{
    // Debian's thread layer names no thread.
    prctl(PR_SET_NAME, "NAXODeleter", 0, 0, 0);
    return android::NO_ERROR;
}

// The flag is set only after the removal, or the rename could put back a log that is then deleted.
// Returning false ends the thread after one pass.
bool LogFile::DeleteThread::threadLoop()
{
    FileUtil::removeAll(mFile->mPath);
    mFile->mOldFileDeleted.store(true);
    mFile.clear();
    return false;
}

} // namespace naxo
