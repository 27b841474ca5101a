/*
 * Hands out one lazily created instance that knows where zsr.cfg lives and answers typed lookups
 * from it. A directory set through setZsrDir matters to loading only if it comes before loadCfg,
 * which builds the path from it. Whichever of loadCfg and setZsrCfg first succeeds sets mLoaded
 * and closes both; until then lookups run against a default-constructed IniFile.
 */
#include "ZsrConfig.h"

#include <mutex>

#include "FileUtil.h"
#include "StringUtil.h"

namespace {

const char* const kDefaultZsrDir = "zsr/";
const char* const kCfgName = "zsr.cfg";

std::mutex gCreateLock;
ZsrConfig* gInstance = nullptr;

} // namespace

ZsrConfig* ZsrConfig::getInstance()
{
    std::lock_guard<std::mutex> guard(gCreateLock);
    if (gInstance == nullptr) {
        gInstance = new ZsrConfig();
    }
    return gInstance;
}

bool ZsrConfig::setZsrDir(const std::string& dir)
{
    if (!StringUtil::endsWith(dir, "/")) {
        return false;
    }
    mZsrDir = dir;
    return true;
}

std::string ZsrConfig::getZsrDir()
{
    if (mZsrDir.empty()) {
        mZsrDir = kDefaultZsrDir;
    }
    FileUtil::makeDirs(mZsrDir);
    return mZsrDir;
}

std::string ZsrConfig::getCfgPath()
{
    // The directory ends in "/"; the joint keeps its doubled slash.
    return getZsrDir() + "/" + kCfgName;
}

bool ZsrConfig::loadCfg()
{
    // False also means already loaded, so a caller tells the two cases apart with isLoaded.
    if (mLoaded) {
        return false;
    }
    // Loading into a local keeps mIni untouched on failure and leaves a later attempt open.
    IniFile ini;
    if (!ini.load(getCfgPath())) {
        return false;
    }
    mIni = ini;
    mLoaded = true;
    return true;
}

bool ZsrConfig::setZsrCfg(const std::string& text)
{
    if (mLoaded) {
        return false;
    }
    IniFile ini;
    if (!ini.parse(text)) {
        return false;
    }
    mIni = ini;
    mLoaded = true;
    return true;
}

std::string ZsrConfig::getString(const std::string& section, const std::string& key, const std::string& def) const
{
    return mIni.getString(section, key, def);
}

int ZsrConfig::getInt(const std::string& section, const std::string& key, int def) const
{
    return mIni.getInt(section, key, def);
}

long ZsrConfig::getLong(const std::string& section, const std::string& key, long def) const
{
    return mIni.getLong(section, key, def);
}

IniSection ZsrConfig::getSection(const std::string& name) const
{
    return mIni.getSection(name);
}
