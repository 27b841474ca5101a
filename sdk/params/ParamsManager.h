#ifndef NAXO_PARAMSMANAGER_H
#define NAXO_PARAMSMANAGER_H

#include <string>

#include <json/value.h>

// The process-wide parameter store: one JSON object of named sections,
// filled by merging the agent's parameter texts one section level deep, read
// through getters that take the reader's default. Every operation holds the
// one parameter lock and hands out copies.
class ParamsManager {
public:
    // False for an empty text, malformed JSON, a text that is no object or a
    // section that is neither an object nor empty; the store is then as it was.
    static bool parse(const std::string& paramsJson);
    static Json::Value getSection(const std::string& section);
    static Json::Value takeSection(const std::string& section);
    // The compact text; "null" for an absent section.
    static std::string getSectionText(const std::string& section);
    static std::string getString(const std::string& section, const std::string& key, const std::string& def);
    static int getInt(const std::string& section, const std::string& key, int def);
    // Only "" and "0" read as false.
    static bool getBool(const std::string& section, const std::string& key, bool def);
    static void setString(const std::string& section, const std::string& key, const std::string& value);
    // False, with no change, before the first parse or for values that are
    // no object.
    static bool mergeSection(const std::string& section, const Json::Value& values);

    static std::string getAppId();
    static std::string getEncryptKey();
    // "login" "uid", else the system information's, else the local cache's.
    static std::string getUid();
    // Base64 of the compact "userparams" text; "" without one.
    static std::string getUserParams();

private:
    // The member's text under the lock; false where the reader's default
    // applies.
    static bool memberText(const std::string& section, const std::string& key, std::string& out);
};

#endif
