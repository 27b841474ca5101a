#ifndef NAXO_LOGFILE_H
#define NAXO_LOGFILE_H

#include <atomic>
#include <fstream>
#include <string>

#include <utils/RefBase.h>
#include <utils/Thread.h>

namespace naxo {

// The size-limited file log: past its limit the file is deleted whole on a
// one-shot thread while records go to path + ".cache", which becomes the log
// again at the first write after the deletion. Written from one thread.
class LogFile : public android::RefBase {
public:
    // sizeLimit in bytes, -1 for none.
    LogFile(const std::string& path, int sizeLimit);

    bool write(const char* data, unsigned length);
    void close();
    int tell();
    void startDelete();
    bool oldFileDeleted() const { return mOldFileDeleted.load(); }

    class DeleteThread : public android::Thread {
    public:
        explicit DeleteThread(const android::sp<LogFile>& file);

    private:
        android::status_t readyToRun() override;
        bool threadLoop() override;

        android::sp<LogFile> mFile;
    };

protected:
    ~LogFile() override;

private:
    void openAppend(const std::string& path);

    std::string mPath;
    std::fstream mStream;
    std::atomic<bool> mOldFileDeleted;
    int mSizeLimit;
    // One deletion at a time: a second one could remove the log that the
    // first one's rename has just put back.
    std::atomic<bool> mDeleting{false};
};

} // namespace naxo

#endif
