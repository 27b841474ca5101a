#ifndef NAXO_INISECTION_H
#define NAXO_INISECTION_H

#include <map>
#include <string>

// One key line of the configuration file: both parts trimmed, the value
// never empty.
struct IniEntry {
    std::string key;
    std::string value;
};

// One [name] block of the configuration file.
class IniSection {
public:
    IniSection() = default;
    explicit IniSection(const std::string& name);

    const std::string& getName() const { return mName; }
    const std::map<std::string, IniEntry>& getEntries() const { return mEntries; }
    std::string getString(const std::string& key, const std::string& def) const;
    // Without overwrite an existing key stays and false is returned.
    bool addEntry(const IniEntry& entry, bool overwrite);

private:
    std::string mName;
    std::map<std::string, IniEntry> mEntries;
};

#endif
