#ifndef NAXO_ZSRCONFIG_H
#define NAXO_ZSRCONFIG_H

#include <string>

#include "IniFile.h"

// The process's zsr directory and its configuration file zsr.cfg, parsed
// successfully at most once (from the file or from a text handed over) and
// then only read.
class ZsrConfig {
public:
    static ZsrConfig* getInstance();

    // Only a path ending in "/" is taken.
    bool setZsrDir(const std::string& dir);
    // "zsr/" until set; creates the directories along the path.
    std::string getZsrDir();
    std::string getCfgPath();
    bool loadCfg();
    bool setZsrCfg(const std::string& text);
    bool isLoaded() const { return mLoaded; }

    std::string getString(const std::string& section, const std::string& key, const std::string& def) const;
    int getInt(const std::string& section, const std::string& key, int def) const;
    long getLong(const std::string& section, const std::string& key, long def) const;
    IniSection getSection(const std::string& name) const;

private:
    ZsrConfig() = default;

    std::string mZsrDir;
    IniFile mIni;
    bool mLoaded = false;
};

#endif
