// The SDK's JSON reader and the nested text of what it read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "JsonUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value value;
    if (!JsonUtil::parse(text, value)) {
        return 0;
    }
    // Two different second arguments run over the same parsed value; the returned texts are
    // dropped, since only the conversion matters.
    JsonUtil::toStringNested(value, 1);
    JsonUtil::toStringNested(value, 2);
    JsonUtil::toStringMap(value);
    // The reads and takes work on a copy, so value is still as parsed when both go into merge().
    Json::Value copy = value;
    JsonUtil::getString(copy, "params", "");
    JsonUtil::getInt(copy, "rc", 0);
    JsonUtil::getFloat(copy, "sc", 0);
    JsonUtil::takeString(copy, "sub", "");
    JsonUtil::takeLong(copy, "time", 0);
    JsonUtil::merge(value, copy);
    return 0;
}
