/*
 * Independent helpers that parse a number, cut a file stem out of a path and create directories,
 * reporting problems through return values.
 */
#include "wkx_str.h"

#include "wkx_ini.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

int str_to_int(const char* text)
{
    int32_t v = 0;
    return wkx_parse_int(text, &v) ? v : 0;
}

std::string path_file_stem(const char* path)
{
    const std::string p = normalize_path(path, '/');
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string name = p.substr(slash + 1);
    // Only the last extension goes: "a.tar.gz" gives "a.tar".
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    return name.substr(0, dot);
}

namespace {
bool is_dir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

int create_directories(const char* path, int existsCode, bool recursive)
{
    if (!path || !*path)
        return -1;
    const std::string p = path;
    if (is_dir(p))
        return -(existsCode & 0xFF);
    const auto sep = [](char c) { return c == '/' || c == '\\'; };
    size_t start = 0;
    // Skips the root, so that no prefix is made for the leading separators.
    if (p.size() > 2) {
        if (p[0] == '/')
            start = 1;
        else if (p[0] == '\\' && p[1] == '\\')
            start = 2;
        else if (p[1] == ':')
            start = 2;
    }
    // Prefixes run from shortest to longest, so parents are created first: "/a/b" gives "/a" and
    // "/a/b".
    std::vector<std::string> prefixes;
    for (size_t i = start; i < p.size(); ++i)
        if (sep(p[i]) && i > 0)
            prefixes.push_back(p.substr(0, i));
    if (!sep(p.back()))
        prefixes.push_back(p);
    // Both refusals come before the first mkdir, so a refused path creates nothing.
    for (const auto& pre : prefixes)
        if (pre.size() > 260)
            return -1;
    if (!recursive && prefixes.size() > 1)
        return -1;
    for (const auto& pre : prefixes) {
        // Doubled separators leave prefixes such as "a/", which are skipped.
        if (pre.empty() || sep(pre.back()) || is_dir(pre))
            continue;
        // EEXIST is tolerated because the directory may appear after the is_dir test.
        if (mkdir(pre.c_str(), 0755) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}
