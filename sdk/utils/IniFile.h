#ifndef NAXO_INIFILE_H
#define NAXO_INIFILE_H

#include <map>
#include <string>

#include "IniSection.h"

// The ini text of zsr.cfg: sections of trimmed key = value lines. A repeated
// section keeps its last block; lines that are no header or key line are
// skipped without ending the current section.
class IniFile {
public:
    enum LineType { LINE_COMMENT, LINE_BLANK, LINE_SECTION, LINE_KEY, LINE_OTHER };

    // False only for an empty text.
    bool parse(const std::string& text);
    // A missing or unreadable file reads as the empty text.
    bool load(const std::string& path);

    std::string getString(const std::string& section, const std::string& key, const std::string& def) const;
    int getInt(const std::string& section, const std::string& key, int def) const;
    long getLong(const std::string& section, const std::string& key, long def) const;
    // An empty section (no name, no entries) when absent.
    IniSection getSection(const std::string& name) const;
    const std::map<std::string, IniSection>& getSections() const { return mSections; }

    // Of a line already trimmed.
    static LineType classifyLine(const std::string& line);
    static std::string parseSectionName(const std::string& line);
    static IniEntry parseEntry(const std::string& line);

private:
    const IniEntry* find(const std::string& section, const std::string& key) const;

    std::map<std::string, IniSection> mSections;
};

#endif
