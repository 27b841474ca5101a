/*
 * Keeps entries in a map under their own key, so each key occurs once.
 */
#include "IniSection.h"

IniSection::IniSection(const std::string& name) : mName(name) {}

std::string IniSection::getString(const std::string& key, const std::string& def) const
{
    // An empty key gives the default even if an entry was stored under it.
    if (key.empty()) {
        return def;
    }
    auto it = mEntries.find(key);
    return it == mEntries.end() ? def : it->second.value;
}

bool IniSection::addEntry(const IniEntry& entry, bool overwrite)
{
    auto it = mEntries.find(entry.key);
    if (it == mEntries.end()) {
        mEntries.emplace(entry.key, entry);
        return true;
    }
    if (!overwrite) {
        return false;
    }
    it->second.value = entry.value;
    return true;
}
