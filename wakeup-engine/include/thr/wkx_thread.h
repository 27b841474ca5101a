// The small threading wrappers of the matrix pool: a mutex, a condition
// variable, a started thread and a counting semaphore. They sit on the C++
// standard library's threads (POSIX threads on Linux), the one threading
// base of the engine. A failing platform call stops the process: there is
// no recovery path for a broken lock or a thread that cannot start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace WKX {

// Prints the failed check ("0==ret") and aborts.
[[noreturn]] void thr_fail(const char* what);

class SimpleMutex {
public:
    SimpleMutex() = default;
    SimpleMutex(const SimpleMutex&) = delete;
    SimpleMutex& operator=(const SimpleMutex&) = delete;
    void Lock();
    void Unlock();
    std::mutex& native() { return m_; }

private:
    std::mutex m_;
};

class CondVariable {
public:
    CondVariable() = default;
    CondVariable(const CondVariable&) = delete;
    CondVariable& operator=(const CondVariable&) = delete;
    // The caller holds `m`; it is released while waiting and held again on return.
    void wait(SimpleMutex& m);
    void notify_one();

private:
    std::condition_variable cv_;
};

// One worker thread, started by the constructor. The running flag is clear
// while the function runs and set once it has returned (and by join).
class SimpleThread {
public:
    template <class F>
    explicit SimpleThread(F f) : fn_(std::move(f))
    {
        start();
    }
    ~SimpleThread();
    SimpleThread(const SimpleThread&) = delete;
    SimpleThread& operator=(const SimpleThread&) = delete;

    void join();
    bool running_flag();

private:
    void start();
    void body();

    std::thread thread_;
    uint8_t running_ = 1;
    SimpleMutex flagMutex_;
    std::function<int()> fn_;
};

// Jobs outstanding of one product: the poster sets the count, each job
// signals once, wait_all returns when none is left.
class CountSemaphore {
public:
    CountSemaphore();
    CountSemaphore(const CountSemaphore&) = delete;
    CountSemaphore& operator=(const CountSemaphore&) = delete;

    void set_count(int32_t n);
    void signal();
    void wait_all();
    int32_t count();

private:
    int32_t count_completed_ = 0;
    SimpleMutex mutex_;
    CondVariable cond_;
};

} // namespace WKX
