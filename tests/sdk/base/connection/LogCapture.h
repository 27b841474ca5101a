/*
 * Registers itself as the logger's writer on construction and keeps each record as "tag: text"
 * under a lock, so tests can count exact lines.
 */
#ifndef TESTS_SDK_CONNECTION_LOGCAPTURE_H
#define TESTS_SDK_CONNECTION_LOGCAPTURE_H

#include "Logger.h"

#include <mutex>
#include <string>
#include <vector>

// Collects the records the library logs while it is alive.
class LogCapture : public naxo::LogWriter {
public:
    LogCapture()
    {
        naxo::Logger::setLevel(0);
        naxo::Logger::setWriter(this);
    }
    // The logger holds a plain pointer, so it is withdrawn here, before the members are destroyed.
    ~LogCapture() override { naxo::Logger::setWriter(nullptr); }

    void write(int, int, char, const std::string& tag, int, const char* text) override
    {
        std::lock_guard<std::mutex> hold(lock);
        records.push_back(tag + ": " + text);
    }
    // Counts whole-line matches; a partial text gives 0.
    int count(const std::string& record)
    {
        std::lock_guard<std::mutex> hold(lock);
        int n = 0;
        for (const auto& r : records)
            n += r == record;
        return n;
    }
    void clear()
    {
        std::lock_guard<std::mutex> hold(lock);
        records.clear();
    }

    std::mutex lock;
    std::vector<std::string> records;
};

#endif
