#ifndef NAXO_PROCESSUTIL_H
#define NAXO_PROCESSUTIL_H

// Process utilities shared across the SDK.
class ProcessUtil {
public:
    // Through the time base's delay scale.
    static void sleepMs(long ms);
    // The kernel's id of the calling thread.
    static long getThreadId();
    // This process's id, asked of the kernel once (again after a fork).
    static int getProcessId();
};

#endif
