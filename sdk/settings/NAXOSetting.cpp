/*
 * Forwards library-wide settings to the components that keep them, after screening the raw C
 * strings callers pass in. A null is refused with false by the setters that return a result, while
 * the unique id and system info turn it into empty text. Apart from the two version constants, no
 * state lives here.
 */
#include "naxo/NAXOSetting.h"

#include <string>

#include "DataLogger.h"
#include "IdUtil.h"
#include "Logger.h"
#include "NAXODirectory.h"
#include "SdkConstants.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "ZsrConfig.h"

namespace naxo {

namespace {

const char* const kVersion = sdktext::K_SDK_VERSION;
const int kVersionType = sdktext::kVersionType;

// Accepts only text ending in a slash: "/data/log/" passes, while "/data/log", an empty string and
// null are refused before DataLogger sees them.
bool isDirText(const char* dir)
{
    return dir != nullptr && StringUtil::endsWith(dir, "/");
}

// Constructing a std::string from a null pointer is undefined behaviour, so null becomes an empty
// string first.
std::string textOf(const char* s)
{
    return s == nullptr ? std::string() : std::string(s);
}

} // namespace

bool NAXOSetting::setNAXODir(const char* dir)
{
    return dir != nullptr && NAXODirectory::set(dir);
}

bool NAXOSetting::setZsrDir(const char* dir)
{
    // Evaluation order matters here: the null test must come before the read of the first
    // character, and ZsrConfig is reached only with non-empty text.
    return dir != nullptr && *dir != '\0' && ZsrConfig::getInstance()->setZsrDir(dir);
}

bool NAXOSetting::setZsrCfg(const char* text)
{
    return text != nullptr && *text != '\0' && ZsrConfig::getInstance()->setZsrCfg(text);
}

bool NAXOSetting::initLogger(const char* dir)
{
    if (dir == nullptr) {
        return false;
    }
    Logger::init(dir, false);
    return true;
}

void NAXOSetting::setLogLevel(int level)
{
    Logger::setLevel(level);
}

void NAXOSetting::setNetLogLevel(int level)
{
    Logger::setNetLevel(level);
}

void NAXOSetting::setSaveDataLog(bool save, int sizeLimitMB)
{
    DataLogger::setSaveDataLog(save, sizeLimitMB);
}

bool NAXOSetting::setDataLogDir(const char* dir)
{
    if (!isDirText(dir)) {
        return false;
    }
    DataLogger::setDataLogDir(dir);
    return true;
}

bool NAXOSetting::setRawAudioDir(const char* dir)
{
    if (!isDirText(dir)) {
        return false;
    }
    DataLogger::setRawAudioDir(dir);
    return true;
}

bool NAXOSetting::isMobileVersion()
{
    return kVersionType == 1;
}

int NAXOSetting::getVersionType()
{
    return kVersionType;
}

void NAXOSetting_Internal::setUniqueId(const char* id)
{
    IdUtil::setUniqueId(textOf(id));
}

void NAXOSetting_Internal::setSystemInfo(const char* key, const char* value)
{
    SystemUtil::setInfo(textOf(key), textOf(value));
}

const char* getVersion()
{
    return kVersion;
}

const char* getNAXODir()
{
    return NAXODirectory::c_str();
}

} // namespace naxo
