#ifndef NAXO_CONNECTION_SESSIONSTATSSINK_H
#define NAXO_CONNECTION_SESSIONSTATSSINK_H

#include <cstdint>

// Where the session statistics go: the heartbeat (once per begin) and the
// push channel's connect times (boot clock, ms).
class SessionStatsSink {
public:
    virtual ~SessionStatsSink() = default;
    virtual void logHeartbeat() = 0;
    virtual void setPushConnectStartTime(int64_t bootMs) = 0;
    virtual void setPushConnectedTime(int64_t bootMs) = 0;
};

#endif
