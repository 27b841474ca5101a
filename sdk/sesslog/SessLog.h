#ifndef NAXO_SESSLOG_H
#define NAXO_SESSLOG_H

#include <cstdint>
#include <string>

#include <json/json.h>
#include <utils/RefBase.h>

// One record for the log service: a session record (type 1, its body an
// object with the cloud session id in "sid") or a heartbeat (type 0).
class SessLog : public android::RefBase {
public:
    static constexpr int32_t TYPE_HEART = 0;
    static constexpr int32_t TYPE_NORMAL = 1;

    SessLog() = default;
    // Compact JSON text of the body.
    std::string toString() const;

    int32_t logType = TYPE_NORMAL;
    Json::Value body;
};

#endif
