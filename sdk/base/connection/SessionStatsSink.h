#ifndef NAXO_CONNECTION_SESSIONSTATSSINK_H
#define NAXO_CONNECTION_SESSIONSTATSSINK_H

#include "DataStream.h"

#include <cstdint>

// Where the session statistics go: the heartbeat (once per begin), the
// connections' connect times (boot clock, ms), the finished streams and the
// channel that delivered the latest results.
class SessionStatsSink {
public:
    virtual ~SessionStatsSink() = default;
    virtual void logHeartbeat() = 0;
    virtual void setPushConnectStartTime(int64_t bootMs) = 0;
    virtual void setPushConnectedTime(int64_t bootMs) = 0;
    virtual void setUpConnectStartTime(int64_t) {}
    virtual void setUpConnectedTime(int64_t) {}
    // False when nothing was logged.
    virtual bool logStream(const android::sp<DataStream>&) { return false; }
    virtual bool logEventStream(const android::sp<DataStream>&) { return false; }
    virtual bool isResultFromUp() { return true; }
    virtual void setResultFromUp(bool) {}
};

#endif
