/*
 * Hands out the ids of the calling thread and process from caches, and passes sleeps to TimeBase.
 * The process id sits in an atomic that a fork handler zeroes in the child.
 */
#include "ProcessUtil.h"

#include <atomic>
#include <mutex>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "TimeBase.h"

void ProcessUtil::sleepMs(long ms)
{
    naxo::TimeBase::sleepMs(ms);
}

long ProcessUtil::getThreadId()
{
    // Asked for every log record: one system call per thread.
    thread_local long tid = static_cast<long>(syscall(SYS_gettid));
    return tid;
}

namespace {

std::atomic<int> gPid{0};

void forgetPid()
{
    gPid.store(0, std::memory_order_relaxed);
}

} // namespace

int ProcessUtil::getProcessId()
{
    int pid = gPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        static std::once_flag registered;
        // Registered before an id is first stored, so no cached id can outlive a fork. The parent
        // needs no hook because its id stays the same.
        std::call_once(registered, []() { pthread_atfork(nullptr, nullptr, forgetPid); });
        pid = static_cast<int>(getpid());
        gPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}
