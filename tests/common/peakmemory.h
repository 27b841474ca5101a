#pragma once

// The process's peak resident size since the last reset, from /proc.

#include <fstream>
#include <string>

namespace peakmemory {

inline long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::stol(line.substr(key.size()));
    }
    return -1;
}

// Sets the peak to the present size; false where the kernel does not allow it.
inline bool reset()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear) && statusKb("VmHWM") >= 0;
}

#if defined(__SANITIZE_THREAD__)
#define PEAKMEMORY_MEASURES 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PEAKMEMORY_MEASURES 0
#endif
#endif
#ifndef PEAKMEMORY_MEASURES
#define PEAKMEMORY_MEASURES 1
#endif

// How far the peak rose above the resident size at the reset, in bytes. Not
// under the thread sanitizer, whose shadow of every byte touched is several
// times the byte: ok is false there.
struct Watch {
    long startKb = 0;
    bool ok = false;
    Watch() { ok = PEAKMEMORY_MEASURES && reset(); startKb = statusKb("VmRSS"); }
    long riseBytes() const { return (statusKb("VmHWM") - startKb) * 1024; }
};

} // namespace peakmemory
