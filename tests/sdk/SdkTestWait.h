#ifndef NAXO_SDKTESTWAIT_H
#define NAXO_SDKTESTWAIT_H

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Waits for a state another thread reaches; the generous limit only keeps a
// broken build from hanging.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The names of this process's threads as the system shows them.
inline std::multiset<std::string> threadNames()
{
    std::multiset<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.insert(name);
        }
    }
    closedir(dir);
    return names;
}

#endif
