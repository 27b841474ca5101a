// The read/write lock of a resource link: both sides are only ever tried,
// never waited on, so a start never waits for an update and the reverse.
#pragma once

#include <shared_mutex>

namespace WKX {

class RwLock {
public:
    RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;
    // 0 when taken, non-zero when busy.
    int try_read_lock() { return lock_.try_lock_shared() ? 0 : 1; }
    int try_write_lock() { return lock_.try_lock() ? 0 : 1; }
    void unlock_read() { lock_.unlock_shared(); }
    void unlock_write() { lock_.unlock(); }

private:
    std::shared_mutex lock_;
};

} // namespace WKX
