#include "zsr_engine.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace zsr {

// The engine's slot lists, as a host is built against them, in a named
// namespace: classes of an unnamed one with no implementation in sight would
// let the compiler take every call through them for a pure virtual one.
namespace wkx {

// The order is the interface (virtual destructors where the engine has them).
struct ResKey
{
    int32_t id;
    char type[16];
};
static_assert(sizeof(ResKey) == 20, "the engine's resource key is 20 bytes");

typedef int (*WkxCallBack)(void *user, const char *result);

class Instance
{
public:
    virtual ~Instance() {}
    virtual int setParameter(const char *name, const char *value) = 0;
    virtual int getParameter(const char *name, char *value, int len) = 0;
    virtual int getResult(const char *kind, char *text, int len, int *outLen) = 0;
    virtual int registerCallBacks(const char *kind, WkxCallBack fn, void *user) = 0;
    virtual int unRegisterCallBacks(const char *kind) = 0;
    virtual int start(const ResKey *sets, int n) = 0;
    virtual int stop() = 0;
    virtual int write(const void *samples, int nBytes, int status) = 0;
};

class Manager
{
public:
    virtual int create(Instance **out) = 0;
    virtual int destroy(Instance *inst) = 0;
    virtual int setParam(const char *name, const char *value) = 0;
    virtual int getParam(const char *name, char *value, uint32_t len) = 0;
    virtual int resourceAdd(const ResKey *key, const void *res, int32_t location, uint32_t size, const ResKey *deps,
                            uint32_t nDeps) = 0;
    virtual int resourceUpdate(const ResKey *key, const void *res, uint32_t size, const ResKey *deps,
                               uint32_t nDeps) = 0;
    virtual int resourceSave(const ResKey *key, void *buf, uint32_t maxLength, uint32_t *written) = 0;
    virtual int resourceDelete(const ResKey *key) = 0;
    virtual int resourceSetParameter(const ResKey *key, const char *name, const char *value) = 0;
    virtual int resourceGetParameter(const ResKey *key, const char *name, char *value, uint32_t len) = 0;
    virtual ~Manager() {}
};

} // namespace wkx

namespace {

using wkx::Instance;
using wkx::Manager;
using wkx::ResKey;
using wkx::WkxCallBack;

// The engine at most once per process; never unloaded, as the SDK does.
struct Library
{
    std::mutex mutex;
    bool tried = false;
    int (*init)(Manager **, const char *) = nullptr;
    int (*uninit)(Manager *) = nullptr;
};

Library &library()
{
    static Library lib;
    return lib;
}

// Resources are the engine's, process-wide: sessions on the same bundle
// share them, and the last session to end deletes them.
struct Added
{
    std::string file;
    int users = 0;
};

std::map<std::pair<std::string, int32_t>, Added> &addedResources()
{
    static std::map<std::pair<std::string, int32_t>, Added> added;
    return added;
}

void logLine(const std::string &text)
{
    std::fprintf(stderr, "zsr: %s\n", text.c_str());
}

bool loadLibrary(int *code)
{
    Library &lib = library();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (lib.init && lib.uninit)
        return true;
    const std::string path = enginePath();
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        logLine("cannot load the wake-up engine " + path + ": " + (why ? why : "?"));
        *code = kErrEngineLoad;
        return false;
    }
    lib.init = reinterpret_cast<int (*)(Manager **, const char *)>(dlsym(handle, "wWkxInitialize"));
    lib.uninit = reinterpret_cast<int (*)(Manager *)>(dlsym(handle, "wWkxUninitialize"));
    if (!lib.init || !lib.uninit) {
        logLine("the wake-up engine " + path + " lacks its entry points");
        lib.init = nullptr;
        lib.uninit = nullptr;
        *code = kErrEngineLoad;
        return false;
    }
    return true;
}

std::string resolve(const std::string &dir, const std::string &name)
{
    return !name.empty() && name[0] == '/' ? name : dir + "/" + name;
}

bool readBundle(const std::string &path, Bundle &bundle)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    const std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    return parseBundle(text.str(), dir, bundle);
}

// One member of the engine's flat result object: a number or a text
// (texts stand unescaped between double quotes, no blanks).
bool member(const std::string &text, const char *name, std::string &value, bool &isText)
{
    const std::string key = std::string("\"") + name + "\":";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return false;
    size_t p = at + key.size();
    if (p < text.size() && text[p] == '"') {
        const size_t end = text.find('"', p + 1);
        if (end == std::string::npos)
            return false;
        value = text.substr(p + 1, end - p - 1);
        isText = true;
        return true;
    }
    size_t e = p;
    if (e < text.size() && text[e] == '-')
        ++e;
    while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])))
        ++e;
    if (e == p || (e == p + 1 && text[p] == '-'))
        return false;
    // The engine writes 32-bit numbers: anything longer is no result of it.
    value = text.substr(p, e - p);
    const long long n = value.size() <= 11 ? std::strtoll(value.c_str(), nullptr, 10) : INT64_MAX;
    if (n < INT32_MIN || n > INT32_MAX)
        return false;
    isText = false;
    return true;
}

std::string jsonText(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The engine counts 10 ms frames.
constexpr long long kFrameMs = 10;

} // namespace

std::string trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

bool parseBundle(const std::string &text, const std::string &dir, Bundle &bundle)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (bundle.config.empty()) {
            bundle.config = resolve(dir, line);
            continue;
        }
        std::istringstream fields(line);
        BundleResource r;
        std::string extra;
        long long id = 0;
        if (!(fields >> r.category >> id >> r.file) || (fields >> extra) || r.category.size() > 15 ||
            id < INT32_MIN || id > INT32_MAX) {
            logLine("bad line in the resource bundle: " + line);
            return false;
        }
        r.id = static_cast<int32_t>(id);
        r.file = resolve(dir, r.file);
        bundle.resources.push_back(r);
    }
    return !bundle.config.empty() && !bundle.resources.empty();
}

std::string enginePath()
{
    const char *env = std::getenv("ZSR_WKX_ENGINE");
    if (env && *env)
        return env;
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&enginePath), &info) && info.dli_fname) {
        const std::string self = info.dli_fname;
        const size_t slash = self.rfind('/');
        if (slash != std::string::npos)
            return self.substr(0, slash) + "/libdide_wkx.so";
    }
    return "libdide_wkx.so";
}

std::string wakeupInfo(const std::string &engineResult, const std::string &sid)
{
    std::string ncm, start, duration, keyword;
    bool ncmText = true, startText = true, durText = true, kwText = false;
    if (!member(engineResult, "ncm", ncm, ncmText) || ncmText || !member(engineResult, "istart", start, startText) ||
        startText || !member(engineResult, "iduration", duration, durText) || durText ||
        !member(engineResult, "keyword", keyword, kwText) || !kwText)
        return std::string();
    const long long bos = std::atoll(start.c_str()) * kFrameMs;
    const long long eos = (std::atoll(start.c_str()) + std::atoll(duration.c_str())) * kFrameMs;
    return "{\"score\":" + ncm + ",\"bos\":" + std::to_string(bos) + ",\"eos\":" + std::to_string(eos) +
           ",\"keyword\":" + jsonText(keyword) + ",\"sid\":" + jsonText(sid) + "}";
}

struct EngineSession::Impl
{
    Manager *manager = nullptr;
    Instance *instance = nullptr;
    bool started = false;
    std::vector<ResKey> added;
    std::string sid;
    Report report = nullptr;
    void *user = nullptr;

    static int onWakeup(void *self, const char *result)
    {
        Impl *d = static_cast<Impl *>(self);
        if (!d || !result || !d->report)
            return 0;
        const std::string info = wakeupInfo(result, d->sid);
        if (info.empty())
            logLine(std::string("a wake-up result without its members: ") + result);
        else
            d->report(d->user, info);
        return 0;
    }

    // Undoes what open did, in reverse.
    void close()
    {
        if (instance) {
            if (started)
                instance->stop();
            manager->destroy(instance);
            instance = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(library().mutex);
            for (auto it = added.rbegin(); it != added.rend(); ++it) {
                auto entry = addedResources().find({it->type, it->id});
                if (entry != addedResources().end() && --entry->second.users == 0) {
                    manager->resourceDelete(&*it);
                    addedResources().erase(entry);
                }
            }
        }
        added.clear();
        if (manager) {
            library().uninit(manager);
            manager = nullptr;
        }
    }
};

EngineSession::EngineSession(Impl *impl)
    : d(impl)
{
}

EngineSession::~EngineSession()
{
    d->close();
    delete d;
}

std::unique_ptr<EngineSession> EngineSession::open(const std::string &bundlePath, const std::string &threshold,
                                                   const std::string &sid, int *code)
{
    Bundle bundle;
    if (!readBundle(bundlePath, bundle)) {
        logLine("cannot read the resource bundle " + bundlePath);
        *code = kErrBundle;
        return nullptr;
    }
    if (!loadLibrary(code))
        return nullptr;
    std::unique_ptr<EngineSession> session(new EngineSession(new Impl));
    Impl *d = session->d;
    d->sid = sid;
    int rc = library().init(&d->manager, bundle.config.c_str());
    if (rc != 0 || !d->manager) {
        logLine("the wake-up engine did not start: " + std::to_string(rc));
        d->manager = nullptr;
        *code = rc ? rc : kErrEngineLoad;
        return nullptr;
    }
    std::vector<ResKey> sets;
    for (const BundleResource &b : bundle.resources) {
        ResKey key;
        std::memset(&key, 0, sizeof key);
        key.id = b.id;
        std::memcpy(key.type, b.category.data(), b.category.size());
        const std::string &file = b.file;
        {
            std::lock_guard<std::mutex> lock(library().mutex);
            Added &entry = addedResources()[{key.type, key.id}];
            if (entry.users > 0 && entry.file != file) {
                logLine("resource " + std::string(key.type) + " " + std::to_string(key.id) +
                        " is in use from another file: " + entry.file);
                *code = kErrBundle;
                return nullptr;
            }
            if (entry.users == 0) {
                rc = d->manager->resourceAdd(&key, file.c_str(), 0, static_cast<uint32_t>(file.size()),
                                             nullptr, 0);
                if (rc != 0) {
                    addedResources().erase({key.type, key.id});
                    logLine("resource " + file + " refused: " + std::to_string(rc));
                    *code = rc;
                    return nullptr;
                }
                entry.file = file;
            }
            ++entry.users;
        }
        d->added.push_back(key);
        sets.push_back(key);
        // The session's threshold is the keywords' confidence threshold; a
        // value the net refuses keeps the one the net carries.
        if (!threshold.empty() && std::strcmp(key.type, "WKX_KEYWORD") == 0) {
            const int trc = d->manager->resourceSetParameter(&key, "wres_keyword_ncm", threshold.c_str());
            if (trc != 0)
                logLine("wkx_threshold " + threshold + " refused (" + std::to_string(trc) + "), skipped");
        }
    }
    rc = d->manager->create(&d->instance);
    if (rc != 0 || !d->instance) {
        d->instance = nullptr;
        *code = rc ? rc : kErrEngineLoad;
        return nullptr;
    }
    d->instance->setParameter("wwkx_param_sid", sid.c_str());
    rc = d->instance->registerCallBacks("func_wake_up", &Impl::onWakeup, d);
    if (rc == 0)
        rc = d->instance->start(sets.data(), static_cast<int>(sets.size()));
    if (rc != 0) {
        logLine("the wake-up instance did not start: " + std::to_string(rc));
        *code = rc;
        return nullptr;
    }
    d->started = true;
    *code = 0;
    return session;
}

void EngineSession::setReport(Report report, void *user)
{
    d->report = report;
    d->user = user;
}

int EngineSession::write(const void *data, unsigned int length, int status)
{
    if (length > static_cast<unsigned int>(INT32_MAX))
        return kErrTooLong;
    return d->instance->write(data, static_cast<int>(length), status);
}

} // namespace zsr
