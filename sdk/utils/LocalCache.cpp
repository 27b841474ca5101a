/*
 * Stores strings in one scrambled JSON file below the current application's directory. Nothing is
 * cached in memory: get reads and parses the file on each call, and set also rewrites it whole.
 * setAppId has to come first, since until then the path is relative to the working directory.
 */
#include "LocalCache.h"

#include <mutex>

#include <json/value.h>

#include "FileHelper.h"
#include "FileUtil.h"
#include "JsonUtil.h"
#include "Md5Util.h"
#include "StringUtil.h"
#include "ZsrConfig.h"

namespace {

// The folder of an empty application id (build setting).
const char* const kEmptyAppIdDir = NAXO_EMPTY_APPID_DIR;

} // namespace

std::mutex LocalCache::cacheLock;
std::string LocalCache::dataDir;

// Reads dataDir without locking because set and get already hold cacheLock, which is not
// recursive.
std::string LocalCache::cachePath()
{
    return dataDir + "local" + "/" + "local.cache";
}

void LocalCache::setAppId(const std::string& appId)
{
    const std::string name = appId.empty() ? std::string(kEmptyAppIdDir) : Md5Util::md5Hex(appId.data(), appId.size());
    const std::string zsrDir = ZsrConfig::getInstance()->getZsrDir();
    // Locked only for the assignment, after the configuration and hash calls are done.
    std::lock_guard<std::mutex> guard(cacheLock);
    dataDir = zsrDir + name + "/";
}

std::string LocalCache::getDataDir()
{
    // Under the lock: a session begin may change the folder meanwhile.
    std::lock_guard<std::mutex> guard(cacheLock);
    return dataDir;
}

std::string LocalCache::readFile(const std::string& path)
{
    if (!FileUtil::exists(path)) {
        return std::string();
    }
    std::string text = FileUtil::readFile(path);
    // Must be the same operation and key as in writeFile, since applying it a second time restores
    // the text.
    StringUtil::xorBytes(text, StringUtil::SCRAMBLE_KEY);
    return text;
}

void LocalCache::writeFile(const std::string& path, const std::string& text)
{
    FileUtil::makeDirs(path);
    std::string scrambled = text;
    StringUtil::xorBytes(scrambled, StringUtil::SCRAMBLE_KEY);
    FileHelper file;
    file.openWrite(path, "", false, false);
    file.write(scrambled.data(), static_cast<int>(scrambled.size()), 0, static_cast<int>(scrambled.size()), true);
    file.close();
}

void LocalCache::set(const std::string& key, const std::string& value)
{
    // Held from the read to the write; otherwise two callers could start from the same content and
    // one key would be lost.
    std::lock_guard<std::mutex> guard(cacheLock);
    const std::string path = cachePath();
    Json::Value object;
    // A file that does not parse (or holds no object) starts afresh.
    if (!JsonUtil::parse(readFile(path), object) || !object.isObject()) {
        object = Json::Value(Json::objectValue);
    }
    object[key] = value;
    writeFile(path, JsonUtil::toString(object));
}

std::string LocalCache::get(const std::string& key, const std::string& def)
{
    std::lock_guard<std::mutex> guard(cacheLock);
    const std::string path = cachePath();
    if (!FileUtil::exists(path)) {
        return def;
    }
    Json::Value object;
    if (!JsonUtil::parse(readFile(path), object) || !object.isObject() || !object.isMember(key)) {
        return def;
    }
    return JsonUtil::getString(object, key, def);
}
