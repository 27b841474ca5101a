// The configuration step of the SDK back-end's createAgent on any text:
// parsed, checked to be one object, its "login" member replaced by the
// credentials, written compact; the logged form masks the file's login.
#include "fuzzsupport.h"
#include "naxowapper.h"

#include <json/json.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

bool parse(const std::string &text, Json::Value *root)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), root, nullptr);
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string appId = "fuzz-app", key = "fuzz-key-7e3d";
    const NAXOWapper::AgentParams params = NAXOWapper::makeAgentParams(text, appId, key);
    if (!params.valid) {
        // Nothing of a refused file is logged but its size.
        if (params.logText.rfind("(", 0) != 0 || params.logText.find(" bytes, not ") == std::string::npos)
            std::abort();
        return 0;
    }
    // One line, one object, the credentials as its login.
    if (params.text.empty() || params.text.back() != '\n' || params.text.find('\n') != params.text.size() - 1)
        std::abort();
    Json::Value root;
    if (!parse(params.text, &root) || !root.isObject())
        std::abort();
    const Json::Value &login = root["login"];
    if (!login.isObject() || login.size() != 2 || login["appid"].asString() != appId || login["key"].asString() != key)
        std::abort();
    if (params.logText.find(key) != std::string::npos && text.find(key) == std::string::npos)
        std::abort();
    return 0;
}
