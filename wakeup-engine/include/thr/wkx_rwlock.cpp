#include "wkx_rwlock.h"

#include <cstdio>
#include <cstdlib>

namespace WKX {

namespace {
// A failing lock call means a broken lock discipline: stop at once.
void check(int rc, const char* what)
{
    if (rc != 0) {
        std::fprintf(stderr, "RwLock: %s failed (%d)\n", what, rc);
        std::abort();
    }
}
} // namespace

RwLock::RwLock() { check(pthread_rwlock_init(&lock_, nullptr), "init"); }
RwLock::~RwLock() { pthread_rwlock_destroy(&lock_); }
int RwLock::try_read_lock() { return pthread_rwlock_tryrdlock(&lock_); }
int RwLock::try_write_lock() { return pthread_rwlock_trywrlock(&lock_); }
void RwLock::unlock_read() { check(pthread_rwlock_unlock(&lock_), "unlock_read"); }
void RwLock::unlock_write() { check(pthread_rwlock_unlock(&lock_), "unlock_write"); }

} // namespace WKX
