#include "zsr_control.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace zsr {

namespace {

std::mutex &recordMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::string controlPath(const char *name)
{
    const char *dir = std::getenv("ZSR_CONTROL_DIR");
    if (!dir || !*dir)
        return std::string();
    return std::string(dir) + "/" + name;
}

bool controlFileExists(const char *name)
{
    const std::string path = controlPath(name);
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

std::string text(const char *value)
{
    return value ? std::string(value) : std::string("(null)");
}

std::string escaped(const char *data, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        switch (data[i]) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\\': out += "\\\\"; break;
        default: out += data[i];
        }
    }
    return out;
}

std::string fnv1a(const void *data, unsigned int length)
{
    uint32_t hash = 2166136261u;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (unsigned int i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 16777619u;
    }
    char out[9];
    std::snprintf(out, sizeof out, "%08x", hash);
    return out;
}

void record(const std::vector<std::string> &fields)
{
    const std::string path = controlPath("calls");
    if (path.empty())
        return;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "\t" : "") + fields[i];
    std::lock_guard<std::mutex> lock(recordMutex());
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

int steeredResult(const char *function)
{
    const std::string path = controlPath((std::string("result.") + function).c_str());
    if (path.empty())
        return 0;
    std::ifstream in(path);
    int code = 0;
    if (in >> code)
        return code;
    return 0;
}

bool steeredCallback(const char *function, int &code, std::string &info, bool &hasInfo)
{
    const std::string path = controlPath((std::string("callback.") + function).c_str());
    if (path.empty())
        return false;
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return false;
    char *end = nullptr;
    code = static_cast<int>(std::strtol(line.c_str(), &end, 10));
    const size_t at = static_cast<size_t>(end - line.c_str());
    hasInfo = at < line.size() && line[at] == ' ' && line.substr(at + 1) != "(null)";
    info = hasInfo ? line.substr(at + 1) : std::string();
    return true;
}

std::string takeLine(const char *file, size_t &reported, const std::function<bool(const std::string &)> &accept)
{
    const std::string path = controlPath(file);
    if (path.empty())
        return std::string();
    std::ifstream in(path);
    std::string line;
    size_t index = 0;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (index++ == reported) {
            if (!accept(line))
                return std::string();
            ++reported;
            return line;
        }
    }
    return std::string();
}

} // namespace zsr
