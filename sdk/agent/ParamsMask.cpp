/*
 * Parses the parameter text and writes it out again with chosen members of its login object
 * replaced by "***", or gives just its size when it is not a JSON object.
 */
#include "ParamsMask.h"

#include "JsonUtil.h"

namespace naxo {

std::string ParamsMask::forLog(const std::string& paramsText)
{
    Json::Value root;
    if (!JsonUtil::parse(paramsText, root) || !root.isObject()) {
        return "<" + std::to_string(paramsText.size()) + " bytes, not json>";
    }
    static const char* const kSecrets[] = {"key", "pwd", "encrypt_key", "auth_id"};
    if (root.isMember("login") && root["login"].isObject()) {
        Json::Value& login = root["login"];
        for (const char* name : kSecrets) {
            // Only members already present are overwritten, since assigning to a missing name
            // would add it to the logged text.
            if (login.isMember(name)) {
                login[name] = "***";
            }
        }
    }
    return JsonUtil::toString(root);
}

} // namespace naxo
