/*
 * Loads the engine library for the tests and supplies the files they feed it. The first
 * Engine::get opens the library and looks up its two exports, which later calls reuse through the
 * stored pointers. The resource helper chains the file helpers: a fresh folder, the input text, a
 * run of wkx-mkres, then the output read back as bytes. A failed load, folder or tool run throws
 * std::runtime_error.
 */
#include "wkx_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace host {

ResKey key(int32_t id, const char* type)
{
    ResKey k;
    k.id = id;
    std::memset(k.type, 0, sizeof k.type);
    // At most 15 characters are copied over the zeroed array, so the type stays terminated;
    // WKX_KEYWORD fills 11 bytes and leaves five zeros.
    std::strncpy(k.type, type, sizeof k.type - 1);
    return k;
}

Engine& Engine::get()
{
    // Initialization of a local static is thread-safe, so threads may race to the first call; if
    // the constructor throws, the next call tries again.
    static Engine e;
    return e;
}

Engine::Engine()
{
    handle_ = dlopen(DIDE_WKX_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error(std::string("dlopen: ") + dlerror());
    init_ = reinterpret_cast<int (*)(Manager**, const char*)>(dlsym(handle_, "wWkxInitialize"));
    uninit_ = reinterpret_cast<int (*)(Manager*)>(dlsym(handle_, "wWkxUninitialize"));
    if (!init_ || !uninit_)
        throw std::runtime_error("the library lacks its exports");
}

std::string temp_dir()
{
    const char* base = std::getenv("XDG_RUNTIME_DIR"); // the session's own folder
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/wkxhost.XXXXXX";
    // mkdtemp replaces the X characters in place, so the string itself becomes the new folder's
    // path.
    if (!mkdtemp(&tmpl[0]))
        throw std::runtime_error("mkdtemp");
    return tmpl;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    // For "a\n\nb" this gives "a" and an empty line.
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string make_res(const char* kind, const std::string& lines)
{
    const std::string dir = temp_dir();
    write_file(dir + "/in.txt", lines);
    const std::string cmd =
        std::string("'") + WKX_MKRES_PATH + "' " + kind + " '" + dir + "/in.txt' '" + dir + "/out.bin'";
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("wkx-mkres failed: " + cmd);
    return read_file(dir + "/out.bin");
}

std::string log_section(const std::string& logFile, int level)
{
    return "[log]\nwlog_loglevel = " + std::to_string(level) + "\nwlog_logfile = \"" + logFile +
           "\"\nwlog_logbufsecs = 0\nwlog_logcount = 10\nwlog_logmaxsize = 2\n";
}

} // namespace host
