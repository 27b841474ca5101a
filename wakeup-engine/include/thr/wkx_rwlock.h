// The read/write lock of a resource link: both sides are only ever tried,
// never waited on, so a start never waits for an update and the reverse.
#pragma once

#include <pthread.h>

namespace WKX {

class RwLock {
public:
    RwLock();
    ~RwLock();
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;
    // 0 when taken, non-zero when busy.
    int try_read_lock();
    int try_write_lock();
    void unlock_read();
    void unlock_write();

private:
    pthread_rwlock_t lock_;
};

} // namespace WKX
