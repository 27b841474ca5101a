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

// How far the peak rose above the resident size at the reset, in bytes.
struct Watch {
    long startKb = 0;
    bool ok = false;
    Watch() { ok = reset(); startKb = statusKb("VmRSS"); }
    long riseBytes() const { return (statusKb("VmHWM") - startKb) * 1024; }
};

} // namespace peakmemory
