/*
 * Wraps member access to JSON values so that the kind is checked before the library is asked, as
 * its member calls fail on values of the wrong kind. Writers share put, and the text and integer
 * readers share textOf, which turns a scalar into text. The get functions leave the object as it
 * is, while the take functions also remove the member. Text conversion goes through toString and
 * parse.
 */
#include "JsonUtil.h"

#include <cstdlib>

#include <json/reader.h>
#include <json/writer.h>

#include "StringUtil.h"

// Matches a comma only when a name and an equals sign follow: in "a=1,2,b=3" the comma before 2 is
// not matched, the one before b is.
const char* const JsonUtil::PARAMS_PATTERN = ",( )*([0-9a-zA-Z_]|\\.|:|_)+=";

namespace {

// Writing turns null into an object; other kinds cannot take members.
bool writable(const Json::Value& obj)
{
    return obj.isObject() || obj.isNull();
}

bool present(const Json::Value& obj, const std::string& key)
{
    return obj.isObject() && obj.isMember(key);
}

// The member, or null: one look-up where isMember and [] would take two.
const Json::Value* memberAt(const Json::Value& obj, const std::string& key)
{
    return obj.isObject() ? obj.find(key.data(), key.data() + key.size()) : nullptr;
}

// Does nothing on an array or scalar. Without overwrite a member that exists stays, even if its
// value is null.
template <typename T>
void put(Json::Value& obj, const std::string& key, const T& value, bool overwrite)
{
    if (writable(obj) && (overwrite || !present(obj, key))) {
        obj[key] = Json::Value(value);
    }
}

} // namespace

// Scalars only: null gives an empty text and a bool "true" or "false". On failure out keeps its
// former content.
bool JsonUtil::textOf(const Json::Value& v, std::string& out)
{
    // asString refuses arrays and objects.
    if (v.isArray() || v.isObject()) {
        return false;
    }
    try {
        out = v.asString();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void JsonUtil::putString(Json::Value& obj, const std::string& key, const std::string& value, bool overwrite)
{
    put(obj, key, value, overwrite);
}

void JsonUtil::putInt(Json::Value& obj, const std::string& key, int value, bool overwrite)
{
    put(obj, key, value, overwrite);
}

void JsonUtil::putLong(Json::Value& obj, const std::string& key, int64_t value, bool overwrite)
{
    // The cast names the library's own 64-bit type, so the constructor call in put is not
    // ambiguous where int64_t is another integer type.
    put(obj, key, static_cast<Json::Int64>(value), overwrite);
}

void JsonUtil::putFloat(Json::Value& obj, const std::string& key, float value, bool overwrite)
{
    put(obj, key, static_cast<double>(value), overwrite);
}

void JsonUtil::putValue(Json::Value& obj, const std::string& key, const Json::Value& value, bool overwrite)
{
    put(obj, key, value, overwrite);
}

// A member object comes back as compact text, but an array gives the default. A null member gives
// an empty string, not the default.
std::string JsonUtil::getString(const Json::Value& obj, const std::string& key, const std::string& def)
{
    const Json::Value* member = memberAt(obj, key);
    if (member == nullptr) {
        return def;
    }
    if (member->isObject()) {
        return toString(*member);
    }
    std::string text;
    return textOf(*member, text) ? text : def;
}

// Narrows the 64-bit result, so a value beyond the range of int loses its high bits: 4294967297
// reads as 1.
int JsonUtil::getInt(const Json::Value& obj, const std::string& key, int def)
{
    return static_cast<int>(getLong(obj, key, def));
}

int64_t JsonUtil::getLong(const Json::Value& obj, const std::string& key, int64_t def)
{
    const Json::Value* member = memberAt(obj, key);
    std::string text;
    if (member == nullptr || !textOf(*member, text)) {
        return def;
    }
    // Reads the leading digits of the text: "12abc" gives 12, while "abc", true and null give 0
    // rather than the default.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Unlike getLong this does not read numbers out of strings: the string "1.5" gives the default.
// Null counts as 0.
float JsonUtil::getFloat(const Json::Value& obj, const std::string& key, float def)
{
    if (!present(obj, key)) {
        return def;
    }
    const Json::Value& member = obj[key];
    if (!(member.isNumeric() || member.isBool() || member.isNull())) {
        return def;
    }
    try {
        return member.asFloat();
    } catch (const std::exception&) {
        return def;
    }
}

Json::Value JsonUtil::getValue(const Json::Value& obj, const std::string& key, const Json::Value& def)
{
    return present(obj, key) ? obj[key] : def;
}

// The member is removed even when it is an array or object and the default is returned. Its text
// is copied first, because the removal destroys it.
std::string JsonUtil::takeString(Json::Value& obj, const std::string& key, const std::string& def)
{
    if (!present(obj, key)) {
        return def;
    }
    std::string text;
    const bool readable = textOf(obj[key], text);
    obj.removeMember(key);
    return readable ? text : def;
}

int64_t JsonUtil::takeLong(Json::Value& obj, const std::string& key, int64_t def)
{
    if (!present(obj, key)) {
        return def;
    }
    std::string text;
    const bool readable = textOf(obj[key], text);
    obj.removeMember(key);
    return readable ? std::strtoll(text.c_str(), nullptr, 10) : def;
}

Json::Value JsonUtil::takeValue(Json::Value& obj, const std::string& key, const Json::Value& def)
{
    if (!present(obj, key)) {
        return def;
    }
    Json::Value taken;
    obj.removeMember(key, &taken);
    return taken;
}

bool JsonUtil::hasKey(const Json::Value& obj, const std::string& key)
{
    return present(obj, key);
}

bool JsonUtil::remove(Json::Value& obj, const std::string& key)
{
    if (!present(obj, key)) {
        return false;
    }
    Json::Value removed;
    obj.removeMember(key, &removed);
    // Null, an empty array and an empty object count as empty, so removing one returns false
    // although the member is gone; an empty string returns true.
    return !removed.empty();
}

// Entries apply in table order to the object as changed so far: with a to b, then b to c, the
// value of a ends under c. An existing target is overwritten. Removing before writing keeps the
// value when both names are equal.
void JsonUtil::renameKeys(Json::Value& obj, const KeyRename* table, int count)
{
    if (table == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (!present(obj, table[i].from)) {
            continue;
        }
        Json::Value value;
        obj.removeMember(table[i].from, &value);
        obj[table[i].to] = value;
    }
}

// Members of src win, and nested objects are replaced whole, not merged.
void JsonUtil::merge(const Json::Value& src, Json::Value& dst)
{
    if (!src.isObject() || !writable(dst)) {
        return;
    }
    for (const std::string& name : src.getMemberNames()) {
        dst[name] = src[name];
    }
}

Json::Value JsonUtil::parseKeyValues(const std::string& text, const std::string& separator, bool isPattern)
{
    std::vector<std::string> pieces;
    if (isPattern) {
        StringUtil::splitRegexp(pieces, text, separator);
    } else {
        StringUtil::split(pieces, text, separator);
    }
    // Stays null until the first usable piece, so a text without one returns null, not an empty
    // object.
    Json::Value obj;
    for (const std::string& piece : pieces) {
        std::vector<std::string> parts;
        StringUtil::splitOnce(parts, piece, "=");
        if (parts.size() != 2) {
            continue;
        }
        const std::string name = StringUtil::trim(parts[0]);
        if (name.empty()) {
            continue;
        }
        // The name is trimmed but the value keeps its spaces and is stored as a string. A repeated
        // name keeps the last value.
        obj[name] = parts[1];
    }
    return obj;
}

// Members that are not strings are left out, not converted.
std::map<std::string, std::string> JsonUtil::toStringMap(const Json::Value& obj)
{
    std::map<std::string, std::string> out;
    if (!obj.isObject()) {
        return out;
    }
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it->isString()) {
            out[it.name()] = it->asString();
        }
    }
    return out;
}

Json::Value JsonUtil::init()
{
    return Json::Value();
}

Json::Value JsonUtil::initCopy(const Json::Value& v)
{
    return v;
}

// Nothing is checked here: p must point to a live Json::Value, and the result refers to that same
// value.
Json::Value& JsonUtil::asValue(void* p)
{
    return *static_cast<Json::Value*>(p);
}

bool JsonUtil::isMember(const Json::Value& v, const std::string& key)
{
    return present(v, key);
}

std::string JsonUtil::toString(const Json::Value& v)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    std::string text = writer.write(v);
#pragma GCC diagnostic pop
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// With depth 1, {"a":{"b":1}} becomes {"a":"{\"b\":1}"}. Inner objects are turned first, so their
// quotes are escaped again at each outer level. Arrays are not entered.
std::string JsonUtil::toStringNested(const Json::Value& v, int depth)
{
    if (depth <= 0 || !v.isObject()) {
        return toString(v);
    }
    Json::Value copy = v;
    for (const std::string& name : copy.getMemberNames()) {
        if (copy[name].isObject()) {
            copy[name] = toStringNested(copy[name], depth - 1);
        }
    }
    return toString(copy);
}

bool JsonUtil::parse(const std::string& text, Json::Value& out)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    try {
        Json::Reader reader;
        Json::Value parsed;
        if (!reader.parse(text, parsed, false)) {
            return false;
        }
        // Swapped in only after a full parse, which keeps out unchanged on failure. A bare scalar
        // also parses, so a caller that needs an object must check for one.
        out.swap(parsed);
        return true;
    } catch (const std::exception&) {
        // The reader gives up on nesting deeper than its stack limit.
        return false;
    }
#pragma GCC diagnostic pop
}

Json::Value JsonUtil::makeWakeupInfo(int beam)
{
    Json::Value info(Json::objectValue);
    info["power"] = -1;
    info["beam"] = beam;
    info["angle"] = -1;
    info["channel"] = -1;
    info["CMScore"] = -1;
    return info;
}
