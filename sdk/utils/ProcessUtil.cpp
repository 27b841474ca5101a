#include "ProcessUtil.h"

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
