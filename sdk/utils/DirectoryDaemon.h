#ifndef NAXO_DIRECTORYDAEMON_H
#define NAXO_DIRECTORYDAEMON_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include <sys/types.h>
#include <utils/Thread.h>

namespace naxo {

// Keeps one directory under a size limit: once per interval it sums its
// entries named with "wake" and, past the limit, deletes the oldest until
// the sum is a reserve below it. The newest entry always stays.
class DirectoryDaemon : public android::Thread {
public:
    DirectoryDaemon(const std::string& dir, long maxSizeKB, int intervalMs, long reserveKB,
                    const std::string& excludeName);

    void start();
    // Returns once the loop has ended: at once from the pause, after the
    // pass from a scan.
    void stop();

    uint64_t getTotal() const { return total; }
    uint64_t getLimitForTest() const { return limit; }
    int getPassesForTest() const { return passes.load(); }
    // One pass's scan and trim, for the thread and for tests.
    bool scan();
    void trim();

private:
    struct Entry {
        std::string path;
        mode_t mode;
        uint64_t size;
        time_t mtime;
    };

    android::status_t readyToRun() override;
    bool threadLoop() override;
    static uint64_t treeSize(const std::string& dir);

    std::string directory;
    int32_t interval;
    uint64_t total = 0;
    uint64_t limit;
    uint64_t reserve;
    std::string excludedName;
    bool stopFlag = false;
    bool ended = true;
    std::mutex lock;
    std::condition_variable condition;
    std::list<Entry> entries;
    std::atomic<int> passes{0};
};

} // namespace naxo

#endif
