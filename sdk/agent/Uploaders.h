#ifndef NAXO_UPLOADERS_H
#define NAXO_UPLOADERS_H

#include <string>

#include <json/value.h>

#include "SchedulerModules.h"

namespace naxo {

// Reports an operation of the client to the cloud as a one-block event
// stream, so that the cloud's dialogue state follows the client.
class EventUploader : public EventUploadPort {
public:
    explicit EventUploader(const android::sp<SessionPort>& session);

    void uploadEvent(const std::string& scene, const std::string& event, const std::string& state,
                     const std::string& lastState, const Json::Value& operation, const void* data, int len,
                     const std::string& dataType, const std::string& source) override;
    // The operation {"name": operationName}; an empty name is sent as "null".
    void uploadEvent(const std::string& scene, const std::string& event, const std::string& state,
                     const std::string& lastState, const std::string& operationName, const void* data, int len,
                     const std::string& dataType, const std::string& source);

    static std::string stateName(int state);

private:
    android::sp<SessionPort> session;
};

// Sends one text as a one-block text stream of the session.
class TextUploader : public TextUploadPort {
public:
    explicit TextUploader(const android::sp<SessionPort>& session);

    // The caller's parameters are completed in place.
    void uploadText(Json::Value& params, const void* data, int len) override;

private:
    android::sp<SessionPort> session;
};

} // namespace naxo

#endif
