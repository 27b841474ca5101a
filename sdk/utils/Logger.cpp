#include "Logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace naxo {

namespace {

std::atomic<int> gRingLevel{LOG_INFO};
std::atomic<int> gFileLevel{LOG_NONE};
std::atomic<LogWriter*> gWriter{nullptr};

const size_t kFormatBuffer = 20480;
// Room for 20478 characters and the terminating zero.
const size_t kFormatLimit = 20479;

std::mutex& loggerLock()
{
    static std::mutex lock;
    return lock;
}

char levelLetter(int level)
{
    switch (level) {
    case LOG_INFO:
        return 'I';
    case LOG_DEBUG:
        return 'D';
    case LOG_WARN:
        return 'W';
    case LOG_ERROR:
        return 'E';
    default:
        return '\0';
    }
}

void vprintLog(int target, int level, const char* tag, int line, const char* format, va_list args)
{
    target &= 0xff;
    const int threshold = target == 0 ? gRingLevel.load(std::memory_order_relaxed)
                                      : gFileLevel.load(std::memory_order_relaxed);
    if (level < threshold) {
        return;
    }
    std::lock_guard<std::mutex> lock(loggerLock());
    LogWriter* writer = gWriter.load(std::memory_order_acquire);
    const char letter = levelLetter(level);
    if (writer == nullptr || letter == '\0' || format == nullptr) {
        return;
    }
    static char buffer[kFormatBuffer];
    const int n = vsnprintf(buffer, kFormatLimit, format, args);
    if (n < 0) {
        buffer[0] = '\0';
    }
    writer->write(target, level, letter, tag != nullptr ? tag : "", line, buffer);
}

} // namespace

void Logger::setLevel(int level)
{
    gRingLevel.store(level, std::memory_order_relaxed);
}

void Logger::setNetLevel(int level)
{
    gFileLevel.store(level, std::memory_order_relaxed);
}

int Logger::getLevel()
{
    return gRingLevel.load(std::memory_order_relaxed);
}

int Logger::getNetLevel()
{
    return gFileLevel.load(std::memory_order_relaxed);
}

void Logger::setWriter(LogWriter* writer)
{
    std::lock_guard<std::mutex> lock(loggerLock());
    gWriter.store(writer, std::memory_order_release);
}

void printLog(int target, int level, const std::string& tag, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintLog(target, level, tag.c_str(), line, format, args);
    va_end(args);
}

void printLog(int target, int level, const char* tag, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintLog(target, level, tag, line, format, args);
    va_end(args);
}

} // namespace naxo
