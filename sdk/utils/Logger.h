#ifndef NAXO_LOGGER_H
#define NAXO_LOGGER_H

#include <mutex>
#include <string>

#include <utils/RefBase.h>

#include "HandlerThread.h"
#include "LooperMessage.h"
#include "naxo/NAXODefs.h"

class LogRingBuffer;

namespace naxo {

class LogFile;
class LogHandler;

// Where formatted records go instead of the logger: a seam for tests of the
// front half.
class LogWriter {
public:
    virtual ~LogWriter() = default;
    virtual void write(int target, int level, char letter, const std::string& tag, int line,
                       const char* text) = 0;
};

// The SDK's logger: records formatted on the caller's thread, queued to the
// "NAXOLogger" thread, which writes target 0 into the shared ring file
// "log_map" and other targets into the size-limited file log.
class Logger : public android::RefBase {
public:
    static const int DEFAULT_MAX_SIZE = 104857600;
    static const int MIN_MAX_SIZE = 2097152;

    // Creates the logger when there is none. dir "" : getNAXODir() + "log/".
    static void init(const std::string& dir, bool keepLevel);
    // Threshold of the ring log (default 0).
    static void setLevel(int level);
    // Threshold of the file log (default 4, off). 4 stops the logger;
    // leaving 4 builds a fresh one with the file log on.
    static void setNetLevel(int level);
    static int getLevel();
    static int getNetLevel();
    static void destroy();
    static void print(int target, int level, const std::string& tag, int line, const std::string& message);
    // Non-null: every record goes there instead.
    static void setWriter(LogWriter* writer);
    // "naxo-maxsize" through clampMaxSize.
    static int readMaxSize();
    // -1 stays (no limit); anything else is at least 2097152.
    static int clampMaxSize(int size);
    static std::string getLocalTimeStamp();
    // The record's text: line head, 32-character tag field, message.
    static std::string formatRecord(int target, char letter, const std::string& tag, int line,
                                    const std::string& message);

    void log(int target, char letter, const std::string& tag, int line, const std::string& message);
    void stop();
    // On the logger thread.
    void writeRecord(const LooperMessage& record);

protected:
    ~Logger() override;

private:
    Logger(const std::string& ringPath, const std::string& filePath, int maxSize);
    static void initLocked(const std::string& dir, bool keepLevel);
    static void destroyLocked();
    void openRingFile(const std::string& path);
    // Under mLock: the ring file still spans the mapping, or was made to again.
    bool ringCovered();
    void closeRing();
    void openLogFile(const std::string& path, int maxSize);
    void writeBanner();

    int mMapLength = 0;
    int mRingFd = -1;
    LogRingBuffer* mRing = nullptr;
    android::sp<HandlerThread> mThread;
    android::sp<LogHandler> mHandler;
    android::sp<LogFile> mFile;
    std::mutex mLock;
};

// The one logging call: printf-style, cut at 20478 characters; never fails.
void printLog(int target, int level, const std::string& tag, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void printLog(int target, int level, const char* tag, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

} // namespace naxo

#endif
