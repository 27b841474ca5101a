#ifndef NAXO_LOGGER_H
#define NAXO_LOGGER_H

#include <string>

#include "naxo/NAXODefs.h"

namespace naxo {

// Where formatted records go: the ring (target 0) and the file log (any
// other target). Installed by the logger once it exists.
class LogWriter {
public:
    virtual ~LogWriter() = default;
    virtual void write(int target, int level, char letter, const std::string& tag, int line,
                       const char* text) = 0;
};

// The thresholds and the writer behind printLog.
class Logger {
public:
    // Threshold of the ring log (default 0).
    static void setLevel(int level);
    // Threshold of the file log (default 4, off).
    static void setNetLevel(int level);
    static int getLevel();
    static int getNetLevel();
    // Null: no logger, every record is dropped after the threshold test.
    static void setWriter(LogWriter* writer);
};

// The one logging call: printf-style, cut at 20478 characters; never fails.
void printLog(int target, int level, const std::string& tag, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void printLog(int target, int level, const char* tag, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

} // namespace naxo

#endif
