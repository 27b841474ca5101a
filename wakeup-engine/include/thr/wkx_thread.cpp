/*
 * Implements the locking, thread and job-count wrappers on the standard library. SimpleThread runs
 * its function once on a new thread and tracks completion in a flag under its own mutex.
 * CountSemaphore pairs a mutex with a condition: set_count() must come before the jobs signal, and
 * wait_all() blocks until the count is used up.
 */
#include "wkx_thread.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace WKX {

void thr_fail(const char* what)
{
    std::fprintf(stderr, "%s: Assertion `0==ret' failed.\n", what);
    std::abort();
}

void SimpleMutex::Lock()
{
    try {
        m_.lock();
    } catch (const std::system_error&) {
        thr_fail("SimpleMutex::Lock");
    }
}

void SimpleMutex::Unlock() { m_.unlock(); }

void CondVariable::wait(SimpleMutex& m)
{
    // The caller already holds the mutex, so it is adopted; locking it again would deadlock.
    std::unique_lock<std::mutex> lk(m.native(), std::adopt_lock);
    try {
        cv_.wait(lk);
    } catch (const std::system_error&) {
        thr_fail("CondVariable::wait");
    }
    lk.release(); // the caller still holds it
}

void CondVariable::notify_one() { cv_.notify_one(); }

void SimpleThread::start()
{
    try {
        // Called from the constructor's body, when the function, flag and mutex already exist for
        // the new thread to use.
        thread_ = std::thread([this] { body(); });
    } catch (const std::system_error&) {
        thr_fail("SimpleThread::start");
    }
}

void SimpleThread::body()
{
    flagMutex_.Lock();
    running_ = 0;
    flagMutex_.Unlock();
    if (!fn_) {
        std::fputs("call to empty boost::function\n", stderr);
        std::abort();
    }
    fn_();
    flagMutex_.Lock();
    running_ = 1;
    flagMutex_.Unlock();
}

SimpleThread::~SimpleThread()
{
    // Destroying a std::thread that is still joinable would terminate the process.
    if (thread_.joinable())
        join();
}

void SimpleThread::join()
{
    if (thread_.joinable()) {
        try {
            thread_.join();
        } catch (const std::system_error&) {
            thr_fail("SimpleThread::join");
        }
    }
    flagMutex_.Lock();
    running_ = 1;
    flagMutex_.Unlock();
}

bool SimpleThread::running_flag()
{
    flagMutex_.Lock();
    bool v = running_ != 0;
    flagMutex_.Unlock();
    return v;
}

CountSemaphore::CountSemaphore()
{
    mutex_.Lock();
    count_completed_ = 0;
    mutex_.Unlock();
}

void CountSemaphore::set_count(int32_t n)
{
    mutex_.Lock();
    count_completed_ = n;
    mutex_.Unlock();
}

void CountSemaphore::signal()
{
    mutex_.Lock();
    --count_completed_;
    if (count_completed_ < 0)
        std::printf("CountSemphone error, count_completed_ < 0 err");
    cond_.notify_one();
    mutex_.Unlock();
}

void CountSemaphore::wait_all()
{
    mutex_.Lock();
    // Each signal wakes the waiter, which rechecks: from 3 it sleeps on at 2 and 1. The loop also
    // absorbs spurious wake-ups.
    while (count_completed_ >= 1)
        cond_.wait(mutex_);
    count_completed_ = 0;
    mutex_.Unlock();
}

int32_t CountSemaphore::count()
{
    mutex_.Lock();
    int32_t n = count_completed_;
    mutex_.Unlock();
    return n;
}

} // namespace WKX
