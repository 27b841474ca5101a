/*
 * Keeps the parameters in one JSON object behind one mutex. parse prepares a changed copy and
 * swaps it in, while the typed getters all read through memberText and turn its text into their
 * own type. The mutex is not recursive, so code that holds it works on gStore directly and must
 * not call a member that locks.
 */
#include "ParamsManager.h"

#include <cstdlib>
#include <mutex>

#include "JsonUtil.h"
#include "LocalCache.h"
#include "StringUtil.h"
#include "SystemUtil.h"

namespace {

// Never destroyed: the units' threads, which nobody joins, read the store
// on every block and may still do so while the program's statics go.
std::mutex& gParamLock = *new std::mutex;
// Null until the first successful parse, then an object.
Json::Value& gStore = *new Json::Value;

// Null, [] and {} count as empty; an empty string does not.
bool isEmptyValue(const Json::Value& v)
{
    return v.isNull() || ((v.isArray() || v.isObject()) && v.empty());
}

// A section ready to take members: anything that is no object becomes one.
Json::Value& sectionForWrite(const std::string& section)
{
    // The caller must hold gParamLock for as long as it uses the returned reference, which points
    // into the store.
    if (!gStore.isObject()) {
        gStore = Json::Value(Json::objectValue);
    }
    Json::Value& s = gStore[section];
    if (!s.isObject()) {
        s = Json::Value(Json::objectValue);
    }
    return s;
}

} // namespace

bool ParamsManager::parse(const std::string& paramsJson)
{
    if (paramsJson.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(gParamLock);
    Json::Value parsed;
    if (!JsonUtil::parse(paramsJson, parsed) || !parsed.isObject()) {
        return false;
    }
    const Json::Value::Members names = parsed.getMemberNames();
    // All sections are checked before one is applied: {"a":{"x":1},"b":5} is refused whole, and
    // "a" does not reach the store.
    for (const std::string& name : names) {
        const Json::Value& v = parsed[name];
        if (!isEmptyValue(v) && !v.isObject()) {
            return false;
        }
    }
    // The work is done on a copy, so an exception on the way leaves the store untouched and the
    // final swap publishes every section together.
    Json::Value store = gStore.isObject() ? gStore : Json::Value(Json::objectValue);
    // getMemberNames gives the names in ascending order.
    for (const std::string& name : names) {
        const Json::Value& v = parsed[name];
        // An empty section replaces the stored one, which is how a text clears a section.
        if (isEmptyValue(v)) {
            store[name] = v;
            continue;
        }
        Json::Value current = store.isMember(name) ? store[name] : Json::Value();
        if (name == "userparams" || !current.isObject()) {
            // The user parameters are replaced, never merged.
            current = Json::Value(Json::objectValue);
        }
        JsonUtil::merge(v, current);
        store[name] = current;
    }
    gStore.swap(store);
    return true;
}

Json::Value ParamsManager::getSection(const std::string& section)
{
    std::lock_guard<std::mutex> guard(gParamLock);
    // Tested first because operator[] would add a missing section to the store as null.
    if (!gStore.isObject() || !gStore.isMember(section)) {
        return Json::Value();
    }
    return gStore[section];
}

// Reading and removing happen under one lock, so of two concurrent callers only one gets the
// values and the other gets null.
Json::Value ParamsManager::takeSection(const std::string& section)
{
    std::lock_guard<std::mutex> guard(gParamLock);
    Json::Value taken;
    if (gStore.isObject() && gStore.isMember(section)) {
        gStore.removeMember(section, &taken);
    }
    return taken;
}

std::string ParamsManager::getSectionText(const std::string& section)
{
    return JsonUtil::toString(getSection(section));
}

bool ParamsManager::memberText(const std::string& section, const std::string& key, std::string& out)
{
    std::lock_guard<std::mutex> guard(gParamLock);
    // Looked up in place rather than copying the section: readers on every
    // audio block share this lock.
    if (!gStore.isObject()) {
        return false;
    }
    // find adds nothing and returns a pointer into the store, valid only while the lock is held.
    const Json::Value* s = gStore.find(section.data(), section.data() + section.size());
    if (s == nullptr || !s->isObject() || s->empty()) {
        return false;
    }
    const Json::Value* member = s->find(key.data(), key.data() + key.size());
    if (member == nullptr || isEmptyValue(*member) || member->isArray() || member->isObject()) {
        return false;
    }
    try {
        // Numbers and booleans are converted too, so 16000 reads as "16000" and true as "true".
        out = member->asString();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string ParamsManager::getString(const std::string& section, const std::string& key, const std::string& def)
{
    std::string text;
    return memberText(section, key, text) ? text : def;
}

int ParamsManager::getInt(const std::string& section, const std::string& key, int def)
{
    std::string text;
    // The default stands in only for a member without text. strtol reads leading digits, so "12ab"
    // gives 12 and "abc" gives 0, not def.
    return memberText(section, key, text) ? static_cast<int>(std::strtol(text.c_str(), nullptr, 10)) : def;
}

bool ParamsManager::getBool(const std::string& section, const std::string& key, bool def)
{
    std::string text;
    if (!memberText(section, key, text)) {
        return def;
    }
    return !(text.empty() || text == "0");
}

void ParamsManager::setString(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> guard(gParamLock);
    // This works before the first parse as well: the store then becomes an object, and
    // mergeSection accepts values from there on.
    sectionForWrite(section)[key] = value;
}

bool ParamsManager::mergeSection(const std::string& section, const Json::Value& values)
{
    if (!values.isObject()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(gParamLock);
    if (gStore.isNull()) {
        return false;
    }
    JsonUtil::merge(values, sectionForWrite(section));
    return true;
}

std::string ParamsManager::getAppId()
{
    return getString("login", "appid", "");
}

std::string ParamsManager::getEncryptKey()
{
    return getString("login", "encrypt_key", "");
}

std::string ParamsManager::getUid()
{
    std::string uid = getString("login", "uid", "");
    // An empty uid counts as none, here and at the next step. getString has released the lock by
    // now, so the slower sources do not hold up other readers.
    if (uid.empty()) {
        uid = SystemUtil::getInfo("uid");
    }
    if (uid.empty()) {
        uid = LocalCache::get("uid", "");
    }
    return uid;
}

std::string ParamsManager::getUserParams()
{
    std::string text;
    {
        std::lock_guard<std::mutex> guard(gParamLock);
        if (!gStore.isObject() || !gStore.isMember("userparams")) {
            return std::string();
        }
        // Only the rendering needs the lock; the encoding below works on the finished text. A
        // section that is present but empty still gives a non-empty result.
        text = JsonUtil::toString(gStore["userparams"]);
    }
    return StringUtil::base64Encode(text.data(), static_cast<unsigned>(text.size()));
}
