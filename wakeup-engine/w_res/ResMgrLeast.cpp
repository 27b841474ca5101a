// The resource manager until its loaders are built: it keeps each added
// resource's bytes under its key, so that add, update, save and delete answer
// as the manager's callers expect.
#include "IRes_mgr.h"
#include "ResCfg.h"
#include "wkx_log.h"
#include "wkx_testhook.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// A resource is identified by its number and type together, so the same number may occur once
// under each type.
typedef std::pair<int32_t, std::string> Key;

Key key_of(const ResSet* k)
{
    char type[16];
    // Copies 15 bytes and adds the terminator, so a type field filled to its end still gives a
    // bounded string. Types that differ only after the 15th character share one key.
    std::memcpy(type, k->szResType_, 15);
    type[15] = '\0';
    return Key(k->nResID_, type);
}

// Holds a private copy of each resource in a map. The methods that touch the map take the lock
// themselves, so callers need none.
class ResMgrLeast : public IRes_mgr {
public:
    int Res_add(const ResSet* key, const char* path, uint32_t, int, int) override
    {
        if (!key || !path)
            return WRES_ERROR_NULL_HANDLE;
        std::ifstream f(path, std::ios::binary);
        if (!f.is_open())
            return WRES_ERROR_FILE;
        // The whole file is read before store takes the lock, so slow input does not hold up other
        // threads. The size argument is ignored; the file's own length counts.
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return WRES_ERROR_FILE;
        return store(key, std::move(bytes));
    }

    int Res_addM(const ResSet* key, const void* data, uint32_t size, const ResSet*, uint32_t, int) override
    {
        if (!key || !data || size == 0)
            return WRES_ERROR_INVALID_PARA;
        const char* p = static_cast<const char*>(data);
        // The bytes are copied, so the caller may free its buffer once this returns. The
        // dependency list is not used.
        return store(key, std::vector<char>(p, p + size));
    }

    // Replaces the bytes of a resource already present. Unlike the two add methods it does not
    // create one: an unknown key gives 60002.
    int Res_update(const ResSet* key, const void* data, uint32_t size, const ResSet*, uint32_t) override
    {
        if (!key || !data || size == 0)
            return WRES_ERROR_INVALID_PARA;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = res_.find(key_of(key));
        if (it == res_.end())
            return WRES_ERROR_NOT_LOADED;
        const char* p = static_cast<const char*>(data);
        it->second.assign(p, p + size);
        return 0;
    }

    int Res_save(const ResSet* key, void* buf, uint32_t len, uint32_t* outLen) override
    {
        // Cleared before the other checks, so a failed save leaves a length of 0 instead of an old
        // value.
        if (outLen)
            *outLen = 0;
        if (!key || !buf || !outLen)
            return WRES_ERROR_INVALID_PARA;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        auto it = res_.find(key_of(key));
        if (it == res_.end())
            return WRES_ERROR_NOT_LOADED;
        // A partial copy is not made. A 100-byte resource saved into 64 bytes gives 60005, and
        // *outLen stays 0 instead of telling the size needed.
        if (it->second.size() > len)
            return WRES_ERROR_INVALID_PARA;
        std::memcpy(buf, it->second.data(), it->second.size());
        *outLen = (uint32_t)it->second.size();
        return 0;
    }

    int Res_delete(const ResSet* key) override
    {
        if (!key)
            return WRES_ERROR_INVALID_PARA;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // erase returns the number of entries removed, 0 or 1, since keys in a map are unique.
        return res_.erase(key_of(key)) ? 0 : WRES_ERROR_NOT_LOADED;
    }

    // Both ask known alone, which has no success result, so a get leaves the value buffer
    // untouched.
    int Res_setParam(const ResSet* key, const char*, const char*) override { return known(key); }
    int Res_getParam(const ResSet* key, const char*, char*, uint32_t) override { return known(key); }

    bool empty()
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return res_.empty();
    }
    void clear()
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        res_.clear();
    }

private:
    int store(const ResSet* key, std::vector<char> bytes)
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // emplace does not overwrite. For a key already present it reports false, the first
        // resource's bytes stay, and the new ones are dropped.
        if (!res_.emplace(key_of(key), std::move(bytes)).second)
            return WRES_ERROR_ALREADY_LOADED;
        return 0;
    }

    // No parameters exist before the loaders do.
    int known(const ResSet* key)
    {
        if (!key)
            return WRES_ERROR_INVALID_PARA;
        std::lock_guard<std::recursive_mutex> guard(lock_);
        return res_.count(key_of(key)) ? WRES_ERROR_INVALID_PARA : WRES_ERROR_ALREADY_LOADED;
    }

    // Guards res_. Find and change happen under one hold, so an entry cannot vanish between the
    // two.
    std::recursive_mutex lock_;
    std::map<Key, std::vector<char>> res_;
};

} // namespace

// Null means either a fault from the test hook, in which case the parameters are not loaded, or a
// failed allocation.
IRes_mgr* createResMgr(const char* cfgPath)
{
    WKX::FuncTraceScope trace("createResMgr");
    if (wkx_test_init_fault("res", 1))
        return nullptr;
    ResCfg::instance().init(cfgPath);
    return new (std::nothrow) ResMgrLeast;
}

// The manager is freed on both paths, so the caller must drop its pointer even when an error code
// comes back.
int destroyResMgr(IRes_mgr* mgr)
{
    WKX::FuncTraceScope trace("destroyResMgr");
    if (const int fault = wkx_test_init_fault("res_unload", 60010)) {
        WKX_LOG(ERROR) << "Res_unload fail, please make sure all RES are NOT referenced by any WKX instance."
                       << " ERROR: ret = " << fault;
        delete mgr; // the hook only fakes the refusal; nothing would free it
        return fault;
    }
    delete mgr;
    return 0;
}
