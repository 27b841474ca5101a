#ifndef NAXO_CONNECTION_CONNECTIONLISTENER_H
#define NAXO_CONNECTION_CONNECTIONLISTENER_H

#include <json/value.h>
#include <utils/RefBase.h>

#include <string>

// Told of a connection's status changes, complete messages and errors.
class ConnectionListener : public android::RefBase {
public:
    // Called with the connection's status lock held: post onward, never call back.
    virtual void onStatusChanged(int oldStatus, int newStatus) = 0;
    // One complete message; the bytes are only valid during the call.
    virtual void onData(const char* data, int len) = 0;
    // desc is {"des": text}.
    virtual void onError(int code, const Json::Value& desc) = 0;
    // type 1: push channel id obtained.
    virtual void onEvent(int type, const std::string& info);

protected:
    ~ConnectionListener() override;
};

#endif
