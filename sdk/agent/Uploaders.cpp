#include "Uploaders.h"

#include <cstring>

#include "DataBlock.h"
#include "IdUtil.h"
#include "JsonUtil.h"
#include "Logger.h"
#include "ParamsManager.h"
#include "SdkConstants.h"
#include "StreamStats.h"
#include "TimeBase.h"
#include "naxo/NAXODefs.h"

namespace naxo {

namespace {

// A new buffer holding len bytes of data; null data gives a zero-filled one.
Buffer* copyOf(const void* data, int len)
{
    Buffer* buffer = Buffer::alloc(len > 0 ? static_cast<size_t>(len) : 0);
    if (buffer != nullptr && len > 0) {
        if (data != nullptr) {
            std::memcpy(buffer->data(), data, static_cast<size_t>(len));
        } else {
            std::memset(buffer->data(), 0, static_cast<size_t>(len));
        }
    }
    return buffer;
}

void logParams(const char* tag, int line, const char* format, const android::sp<DataBlock>& block)
{
    printLog(0, LOG_DEBUG, tag, line, format, JsonUtil::getString(block->params, "params", "").c_str());
}

} // namespace

EventUploader::EventUploader(const android::sp<SessionPort>& session) : session(session) {}

std::string EventUploader::stateName(int state)
{
    return state == STATE_READY ? "ready" : state == STATE_WORKING ? "working" : "idle";
}

void EventUploader::uploadEvent(const std::string& scene, const std::string& event, const std::string& state,
                                const std::string& lastState, const std::string& operationName, const void* data,
                                int len, const std::string& dataType, const std::string& source)
{
    Json::Value operation(Json::objectValue);
    operation["name"] = operationName.empty() ? "null" : operationName;
    uploadEvent(scene, event, state, lastState, operation, data, len, dataType, source);
}

void EventUploader::uploadEvent(const std::string& scene, const std::string& event, const std::string& state,
                                const std::string& lastState, const Json::Value& operation, const void* data,
                                int len, const std::string& dataType, const std::string& source)
{
    const bool hasData = data != nullptr && len > 0;
    Json::Value params(Json::objectValue);
    params["stream_id"] = IdUtil::newStreamId("event");
    params["event"] = event;
    params["state"] = state;
    params["last_state"] = lastState;
    params["source"] = source;
    params["appid"] = ParamsManager::getAppId();
    params["operation"] = operation;
    params["scene"] = !scene.empty() ? scene : ParamsManager::getString("global", "scene", "");
    params["event_only"] = hasData ? "0" : "1";
    params["data_type"] = hasData ? dataType : "null";
    if (dataType == "audio") {
        ParamsManager::fillAudioParams(params);
    } else {
        ParamsManager::fillSdkInfo(params);
        JsonUtil::renameKeys(params, sdktext::requestKeyRenames, 9);
    }
    if (session == nullptr) {
        return;
    }
    params["dts"] = "3";
    // An event without data still travels as one (zero) byte.
    android::sp<DataBlock> block = new DataBlock(hasData ? copyOf(data, len) : copyOf(nullptr, 1), Json::Value(), 3,
                                                 0, 0);
    block->dataType = 4;
    ParamsManager::buildDataParams(params, block->params);
    session->writeData(block);
    logParams("EventUploader", __LINE__, "jsonParams=%s.", block);
}

TextUploader::TextUploader(const android::sp<SessionPort>& session) : session(session) {}

void TextUploader::uploadText(Json::Value& params, const void* data, int len)
{
    if (!params.isObject()) {
        params = Json::Value(Json::objectValue);
    }
    std::string streamId = JsonUtil::getString(params, "stream_id", "");
    if (streamId.empty()) {
        streamId = IdUtil::newStreamId("text");
        if (!params.isMember("stream_id")) {
            params["stream_id"] = streamId;
        }
    }
    ParamsManager::buildTextParams(params);
    android::sp<DataBlock> block = new DataBlock(copyOf(data, len), Json::Value(), 3, 0, 0);
    StreamStats* stats = StreamStats::getInstance();
    stats->addStream(streamId, TimeBase::wallMs());
    block->dataType = 0;
    const std::string tag = JsonUtil::getString(params, "tag", "");
    if (!tag.empty()) {
        stats->setTag(streamId, tag);
    }
    ParamsManager::buildDataParams(params, block->params);
    if (session != nullptr) {
        session->writeData(block);
    }
    stats->setEos(streamId, TimeBase::wallMs());
    logParams("TextUploader", __LINE__, "textParams=%s.", block);
}

} // namespace naxo
