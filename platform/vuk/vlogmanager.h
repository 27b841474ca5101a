#pragma once

#include <QString>

// The toolkit's log manager: every Qt message goes to each registered
// appender, one line per message with time and level.
class VLogManager
{
public:
    // Standard error.
    static void registerConsoleAppender();
    // "<application name>.log" in the per-user application data folder.
    static void registerFileAppender();
    static QString logFilePath();
};
