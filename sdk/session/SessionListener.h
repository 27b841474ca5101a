#ifndef NAXO_SESSIONLISTENER_H
#define NAXO_SESSIONLISTENER_H

#include <map>
#include <string>

#include <json/value.h>
#include <utils/RefBase.h>

// Told by the session, on its own thread, of connection changes, results,
// synchronisation answers and errors.
class SessionListener : public virtual android::RefBase {
public:
    virtual void onConnectionStatus(bool connected) = 0;
    virtual void onResult(const Json::Value& desc, const std::map<std::string, std::string>& data) = 0;
    virtual void onSyncResult(const Json::Value& result, int ret) = 0;
    virtual void onError(int code, const Json::Value& desc) = 0;

protected:
    ~SessionListener() override = default;
};

#endif
