/*
 * Turns ini text into sections held in a map by name. Each line is trimmed, classified, then
 * either opens a section, adds an entry to the one being built, or is passed over. A section
 * reaches the map only when the next header or the end of the text closes it. The getters look
 * entries up there and return copies.
 */
#include "IniFile.h"

#include "FileUtil.h"
#include "StringUtil.h"

namespace {

const char* const kBlankPattern = R"(^(\s)*$)";
const char* const kSectionPattern = R"(^\[(\w)+\])";
// At least one character must follow the equals sign, so a trimmed line "key=" is no key line and
// its key stays absent.
const char* const kKeyPattern = R"(^(\w)[-_\w.]*(\s)*=(\s)*(.)+)";

} // namespace

// The comment test comes first, so "#a=1" is never tried as a key.
IniFile::LineType IniFile::classifyLine(const std::string& line)
{
    if (!line.empty() && line[0] == '#') {
        return LINE_COMMENT;
    }
    if (StringUtil::matchRegexp(line, kBlankPattern)) {
        return LINE_BLANK;
    }
    if (StringUtil::matchRegexp(line, kSectionPattern)) {
        return LINE_SECTION;
    }
    if (StringUtil::matchRegexp(line, kKeyPattern)) {
        return LINE_KEY;
    }
    return LINE_OTHER;
}

std::string IniFile::parseSectionName(const std::string& line)
{
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return std::string();
    }
    return StringUtil::trim(line.substr(open + 1, close - open - 1));
}

// Splits at the first equals sign, so "url=a=b" gives the key "url" and the value "a=b". Without
// one, both parts stay empty.
IniEntry IniFile::parseEntry(const std::string& line)
{
    IniEntry entry;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return entry;
    }
    entry.key = StringUtil::trim(line.substr(0, eq));
    entry.value = StringUtil::trim(line.substr(eq + 1));
    return entry;
}

// Sections of an earlier parse stay unless the new text names them again. An empty text returns
// before anything is touched.
bool IniFile::parse(const std::string& text)
{
    if (text.empty()) {
        return false;
    }
    bool building = false;
    IniSection current;
    auto store = [this, &current]() { mSections[current.getName()] = current; };
    size_t start = 0;
    // At the end of the text start becomes size + 1, which ends the loop; a last line without a
    // line feed is still read.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = StringUtil::trim(text.substr(start, end - start));
        start = end + 1;
        switch (classifyLine(line)) {
        case LINE_SECTION:
            if (building) {
                store();
            }
            current = IniSection(parseSectionName(line));
            building = true;
            break;
        case LINE_KEY:
            // Key lines before the first header belong to no section and are dropped.
            if (building) {
                const IniEntry entry = parseEntry(line);
                // The pattern's "." stops at nothing but a line feed, so a
                // value of white space alone still trims to nothing.
                if (!entry.key.empty() && !entry.value.empty()) {
                    current.addEntry(entry, true);
                }
            }
            break;
        default:
            break;
        }
    }
    if (building) {
        store();
    }
    return true;
}

bool IniFile::load(const std::string& path)
{
    return parse(FileUtil::readFile(path));
}

// The pointer leads into the map and is good only until a parse replaces that section, so the
// getters copy from it at once.
const IniEntry* IniFile::find(const std::string& section, const std::string& key) const
{
    auto s = mSections.find(section);
    if (s == mSections.end() || key.empty()) {
        return nullptr;
    }
    auto e = s->second.getEntries().find(key);
    return e == s->second.getEntries().end() ? nullptr : &e->second;
}

std::string IniFile::getString(const std::string& section, const std::string& key, const std::string& def) const
{
    const IniEntry* entry = find(section, key);
    return entry == nullptr ? def : entry->value;
}

// The default covers an absent key only; a value that is present goes through StringUtil::toInt
// whatever its text.
int IniFile::getInt(const std::string& section, const std::string& key, int def) const
{
    const IniEntry* entry = find(section, key);
    return entry == nullptr ? def : StringUtil::toInt(entry->value);
}

long IniFile::getLong(const std::string& section, const std::string& key, long def) const
{
    const IniEntry* entry = find(section, key);
    return entry == nullptr ? def : StringUtil::toLong(entry->value);
}

IniSection IniFile::getSection(const std::string& name) const
{
    auto s = mSections.find(name);
    return s == mSections.end() ? IniSection() : s->second;
}
