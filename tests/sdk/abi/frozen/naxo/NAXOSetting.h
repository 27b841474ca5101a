#ifndef NAXO_NAXOSETTING_H
#define NAXO_NAXOSETTING_H

#include "naxo/NAXOExport.h"

namespace naxo {

// Set-up of the SDK before, or while, the agent is created. Each setter
// checks its argument and hands the value to the part that owns it.
class NAXO_EXPORT NAXOSetting {
public:
    static bool setNAXODir(const char* dir);
    static bool setZsrDir(const char* dir);
    static bool setZsrCfg(const char* text);
    static bool initLogger(const char* dir);
    static void setLogLevel(int level);
    static void setNetLogLevel(int level);
    static void setSaveDataLog(bool save, int sizeLimitMB);
    static bool setDataLogDir(const char* dir);
    static bool setRawAudioDir(const char* dir);
    static bool isMobileVersion();
    static int getVersionType();

    NAXOSetting() = delete;
};

// Settings the SDK's own applications use.
class NAXO_EXPORT NAXOSetting_Internal {
public:
    static void setUniqueId(const char* id);
    static void setSystemInfo(const char* key, const char* value);

    NAXOSetting_Internal() = delete;
};

NAXO_EXPORT const char* getVersion();
// Valid until the next successful setNAXODir.
NAXO_EXPORT const char* getNAXODir();

} // namespace naxo

#endif
