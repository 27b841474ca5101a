/*
 * Reads one section of an ini-style file into an ordered list of key and value texts, then looks
 * keys up in it and parses their values. The typed getters share one template, which finds the
 * first matching key and hands its text to a strict parser. The path functions unify separators
 * and join a relative path to a base directory. cfg_read_section ties both halves together by
 * choosing the path and then reading the section.
 */
#include "wkx_ini.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>

namespace {

bool is_dir(const std::string& p)
{
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool can_open(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return f.is_open();
}

} // namespace

int str_trim(std::string& text, const char* set)
{
    const size_t n = text.size();
    // Control characters are trimmed even with a null set.
    const auto trimmable = [&](unsigned char c) {
        return c < 32 || (set && c != 0 && std::strchr(set, c) != nullptr);
    };
    // Walk characters from the front so that the end is cut at a boundary.
    size_t first = n, lastEnd = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char c = (unsigned char)text[i];
        size_t len = 1;
        bool content;
        // A byte from 0x80 to 0xFE and its successor count as one character and as content. The
        // second byte may equal a character of the set, for example '[', and must not be trimmed
        // as such.
        if (c >= 0x80 && c <= 0xFE && i + 1 < n && text[i + 1] != '\0') {
            len = 2;
            content = true;
        } else {
            content = !trimmable(c);
        }
        if (content) {
            if (first == n)
                first = i;
            lastEnd = i + len;
        }
        i += len;
    }
    // first still at n means no content was found. For " ab " first is 1 and lastEnd is 3, so two
    // characters are kept.
    if (first == n)
        text.clear();
    else
        text = text.substr(first, lastEnd - first);
    return (int)text.size();
}

IniPairs ini_read_section(const char* path, const char* section)
{
    IniPairs out;
    if (!path || !section)
        return out;
    std::ifstream f(path, std::ios::binary);
    if (!f.is_open())
        return out;
    bool inside = false;
    std::string line;
    while (std::getline(f, line)) {
        // This also removes the carriage return that getline leaves on lines ending in CR LF.
        str_trim(line, " ");
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            std::string name = line;
            // Only brackets and control characters go, so "[ log ]" keeps its inner spaces and
            // does not match "log".
            str_trim(name, "[]");
            // Set anew at each header, so a section that appears twice contributes the pairs of
            // both places.
            inside = strcasecmp(name.c_str(), section) == 0;
            continue;
        }
        if (!inside)
            continue;
        // The first '=' splits: "a=b=c" gives key "a" and value "b=c". Without one the whole line
        // is the key and the value is empty.
        const size_t eq = line.find('=');
        std::string key = line.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        str_trim(key, " ");
        str_trim(value, " ");
        // One matching pair of quotes is removed after trimming, so spaces inside the quotes
        // survive.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        out.emplace_back(std::move(key), std::move(value));
    }
    return out;
}

const std::pair<std::string, std::string>* ini_find_key(const IniPairs& pairs, const char* key)
{
    if (!key)
        return nullptr;
    // With duplicate keys the first in file order wins. The pointer refers into pairs and holds
    // only while that list is unchanged.
    for (const auto& p : pairs)
        if (strcasecmp(p.first.c_str(), key) == 0)
            return &p;
    return nullptr;
}

bool wkx_parse_int(const char* text, int32_t* out)
{
    if (!text)
        return false;
    const char* p = text;
    bool neg = false;
    if (*p == '+' || *p == '-')
        neg = *p++ == '-';
    if (*p < '0' || *p > '9')
        return false;
    int64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        // Checked after every digit, so v cannot overflow 64 bits. One more than INT32_MAX is let
        // through here because "-2147483648" needs it; without the minus sign the range test below
        // refuses it.
        if (v > (int64_t)INT32_MAX + 1)
            return false;
    }
    if (neg)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return false;
    *out = (int32_t)v;
    return true;
}

bool wkx_parse_bool(const char* text, bool* out)
{
    if (!text)
        return false;
    static const char* const yes[] = {"1", "+1", "true", "TRUE"};
    static const char* const no[] = {"0", "+0", "-0", "false", "FALSE"};
    // Exact, case-sensitive words: "True" or "2" is refused.
    for (const char* w : yes)
        if (std::strcmp(text, w) == 0)
            return *out = true, true;
    for (const char* w : no)
        if (std::strcmp(text, w) == 0)
            return *out = false, true;
    return false;
}

bool wkx_parse_float(const char* text, float* out)
{
    // strtof would skip leading blanks, so they are refused beforehand.
    if (!text || !*text || (unsigned char)*text <= ' ')
        return false;
    // Decimal and exponent forms and the infinity and NaN words; no hex.
    for (const char* p = text; *p; ++p)
        if (*p == 'x' || *p == 'X')
            return false;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(text, &end);
    // The whole text must be consumed: "1.5" passes, "1.5s" does not.
    if (end == text || *end != '\0')
        return false;
    *out = v;
    return true;
}

namespace {

template <class T, class Parse>
int ini_get(const IniPairs& pairs, const char* key, T* out, Parse parse)
{
    const auto* p = ini_find_key(pairs, key);
    if (!p)
        return -1;
    if (p->second.empty() || !out)
        return 0;
    // The parsers leave the output alone on failure, so the zero has to be stored here. The result
    // 0 tells that the key exists, not that its value parsed.
    if (!parse(p->second.c_str(), out))
        *out = T();
    return 0;
}

} // namespace

int ini_get_int(const IniPairs& pairs, const char* key, int32_t* out)
{
    return ini_get(pairs, key, out, wkx_parse_int);
}

int ini_get_bool(const IniPairs& pairs, const char* key, bool* out)
{
    return ini_get(pairs, key, out, wkx_parse_bool);
}

int ini_get_float(const IniPairs& pairs, const char* key, float* out)
{
    return ini_get(pairs, key, out, wkx_parse_float);
}

std::string normalize_path(const char* path, char sep)
{
    std::string out;
    if (!path)
        return out;
    const char* p = path;
    // Two leading backslashes are dropped, not converted.
    if (p[0] == '\\' && p[1] == '\\')
        p += 2;
    for (; *p; ++p) {
        const bool isSep = *p == '\\' || *p == '/';
        if (isSep) {
            // The path's first character never counts as a preceding separator.
            if (out.size() >= 2 && out.back() == sep)
                continue;
            out += sep;
        } else {
            out += *p;
        }
    }
    if (!out.empty() && out.back() != sep && is_dir(out))
        out += sep;
    return out;
}

std::string path_join(const char* base, const char* rel, char sep)
{
    if (!rel)
        return base ? std::string(base) : std::string();
    if (!base)
        base = "";
    // The limit applies to the two lengths together, before normalising; a longer pair gives an
    // empty string.
    if (std::strlen(base) + std::strlen(rel) >= 260)
        return std::string();
    std::string b = normalize_path(base, sep);
    std::string r = normalize_path(rel, sep);
    // normalize_path adds the separator only for an existing directory, so it may still be missing
    // here.
    if (b.empty() || b.back() != sep)
        b += sep;
    size_t skip = 0;
    // Leading separators of the relative part are skipped, so "res" and "/a.bin" join to
    // "res/a.bin".
    while (skip < r.size() && r[skip] == sep)
        ++skip;
    return b + r.substr(skip);
}

int cfg_read_section(IniPairs& out, const char* path, const char* section, const char* baseDir)
{
    std::string use = path ? path : "";
    // Paths that begin with '/' or two backslashes, or contain a colon, count as absolute and are
    // never joined. A path that opens as given takes precedence over the base directory.
    if (path && !can_open(path) && baseDir && path[0] != '/' && !(path[0] == '\\' && path[1] == '\\')
        && !std::strchr(path, ':'))
        use = path_join(baseDir, path, '/');
    out = ini_read_section(use.c_str(), section);
    // A section that exists but holds no pairs also gives -1.
    return out.empty() ? -1 : 0;
}
