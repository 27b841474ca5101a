#ifndef NAXO_HANDLERTHREADPOOL_H
#define NAXO_HANDLERTHREADPOOL_H

#include <string>

#include "HandlerThread.h"

// The process-wide registry of the handler threads one cloud session shares,
// keyed by session number and thread name.
class HandlerThreadPool {
public:
    static android::sp<naxo::HandlerThread> get(int sessionNo, const std::string& name);
    // The registered thread, or a new one started with priority; does not
    // wait for its loop.
    static android::sp<naxo::HandlerThread> obtain(int sessionNo, const std::string& name, int priority);
    // Asks the session's threads to end (in name order) and drops them.
    static void quitSession(int sessionNo);
};

#endif
