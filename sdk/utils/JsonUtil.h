#ifndef NAXO_JSONUTIL_H
#define NAXO_JSONUTIL_H

#include <cstdint>
#include <map>
#include <string>

#include <json/value.h>

// One entry of a renaming table.
struct KeyRename {
    std::string from;
    std::string to;
};

// Reads, writes, takes and renames members of JSON objects, and turns values
// into compact text and back. A missing member or a value of another type
// gives the caller's default; nothing throws.
class JsonUtil {
public:
    // The scheduler's pattern for command parameter texts.
    static const char* const PARAMS_PATTERN;

    static void putString(Json::Value& obj, const std::string& key, const std::string& value, bool overwrite);
    static void putInt(Json::Value& obj, const std::string& key, int value, bool overwrite);
    static void putLong(Json::Value& obj, const std::string& key, int64_t value, bool overwrite);
    static void putFloat(Json::Value& obj, const std::string& key, float value, bool overwrite);
    static void putValue(Json::Value& obj, const std::string& key, const Json::Value& value, bool overwrite);

    static std::string getString(const Json::Value& obj, const std::string& key, const std::string& def);
    static int getInt(const Json::Value& obj, const std::string& key, int def);
    static int64_t getLong(const Json::Value& obj, const std::string& key, int64_t def);
    static float getFloat(const Json::Value& obj, const std::string& key, float def);
    static Json::Value getValue(const Json::Value& obj, const std::string& key, const Json::Value& def);

    static std::string takeString(Json::Value& obj, const std::string& key, const std::string& def);
    static int64_t takeLong(Json::Value& obj, const std::string& key, int64_t def);
    static Json::Value takeValue(Json::Value& obj, const std::string& key, const Json::Value& def);

    static bool hasKey(const Json::Value& obj, const std::string& key);
    // True when a removed member was not empty.
    static bool remove(Json::Value& obj, const std::string& key);
    static void renameKeys(Json::Value& obj, const KeyRename* table, int count);
    static void merge(const Json::Value& src, Json::Value& dst);
    // Members read from key=value pieces; an empty text gives null.
    static Json::Value parseKeyValues(const std::string& text, const std::string& separator, bool isPattern);
    static std::map<std::string, std::string> toStringMap(const Json::Value& obj);

    static Json::Value init();
    static Json::Value initCopy(const Json::Value& v);
    static Json::Value& asValue(void* p);

    static bool isMember(const Json::Value& v, const std::string& key);
    // The fast writer's compact text without its final line feed.
    static std::string toString(const Json::Value& v);
    // Member objects down to depth levels become strings of their own text.
    static std::string toStringNested(const Json::Value& v, int depth);
    // True on success; out is left as it was on malformed text.
    static bool parse(const std::string& text, Json::Value& out);
    static Json::Value makeWakeupInfo(int beam);

private:
    static bool textOf(const Json::Value& v, std::string& out);
};

#endif
