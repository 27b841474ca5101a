// The SDK's reader of command parameter texts, with the scheduler's pattern
// and with a plain separator.
#include <cstddef>
#include <cstdint>
#include <string>

#include "JsonUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Json::Value byPattern = JsonUtil::parseKeyValues(text, JsonUtil::PARAMS_PATTERN, true);
    const Json::Value bySeparator = JsonUtil::parseKeyValues(text, ",", false);
    JsonUtil::toString(byPattern);
    JsonUtil::toString(bySeparator);
    JsonUtil::getInt(byPattern, "sample_rate", 16000);
    JsonUtil::getString(bySeparator, "data_type", "");
    return 0;
}
