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
    return static_cast<long>(syscall(SYS_gettid));
}
