#ifndef NAXO_TESTS_ZSRSTANDIN_H
#define NAXO_TESTS_ZSRSTANDIN_H

// The speech library stand-in's control folder (platform/zsr/zsr_control.h):
// what a test steers it with and what it recorded.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SdkTestWait.h"
#include "scratchdir.h"

// Set before main, while the process has one thread.
inline const std::string& controlDir()
{
    static const std::string dir = [] {
        const std::string d = makeScratchDir("zsr-control");
        setenv("ZSR_CONTROL_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}
inline const bool kControlDirSet = !controlDir().empty();

// The stand-in's control folder.
struct StandIn {
    static std::string path(const std::string& name) { return controlDir() + "/" + name; }
    static void put(const std::string& name, const std::string& text) { std::ofstream(path(name)) << text; }
    static void drop(const std::string& name) { std::remove(path(name).c_str()); }
    // Events are counted across the process: lines are only ever added.
    static void addEvent(const std::string& line) { std::ofstream(path("isr_events"), std::ios::app) << line << '\n'; }
    // A wake-up session's event ("wakeup INFO" or "error CODE").
    static void addWakeEvent(const std::string& line) { std::ofstream(path("events"), std::ios::app) << line << '\n'; }
    // An audio block as the calls file records it (FNV-1a, 8 hex digits).
    static std::string hash(const std::string& bytes)
    {
        uint32_t h = 2166136261u;
        for (unsigned char c : bytes) {
            h = (h ^ c) * 16777619u;
        }
        char out[9];
        std::snprintf(out, sizeof out, "%08x", h);
        return out;
    }
    // The recorded calls of one function, fields split at tabs.
    static std::vector<std::vector<std::string>> calls(const std::string& function)
    {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(path("calls"));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            std::string field;
            while (std::getline(split, field, '\t')) {
                fields.push_back(field);
            }
            if (!fields.empty() && fields[0] == function) {
                out.push_back(fields);
            }
        }
        return out;
    }
    static bool waitCalls(const std::string& function, size_t count)
    {
        return waitUntil([&] { return calls(function).size() >= count; });
    }
};

#endif
