// The loader interface, its factories and the registry from category id to
// factory, filled while the library loads; the generic file load and the
// resource fingerprint.
#pragma once

#include "IRes.h"
#include "IRes_mgr.h"

#include <cstdint>
#include <new>
#include <string>

namespace WKX {

class ResLoader {
public:
    virtual int load(IRes** link, const char* path, uint64_t size, const ResSet* set, IRes** deps, int32_t nDeps);
    virtual int set_parameter(IRes* link, const char* param, const char* value) = 0;
    virtual int get_parameter(IRes* link, const char* param, char* value, uint32_t len) = 0;
    virtual void unload(IRes* link) = 0;
    virtual void create_link(IRes** out, const ResSet* set, const char* uri);
    virtual int update(IRes* link, const void* data, uint64_t len, IRes** deps, int32_t nDeps) = 0;
    virtual int save(IRes* link, void* buf, uint64_t bufLen, uint32_t* outLen) = 0;
    virtual ~ResLoader() {}
    virtual int load_imp(IRes** link, const void* data, uint64_t len, const ResSet* set, IRes** deps, int32_t nDeps,
                         int32_t offset) = 0;

    IRes_mgr* pResMgr_ = nullptr;

    // The fingerprint of the data (res_fingerprint). A loader that checks
    // its own MD5 of the data from digestFrom_ on gets both digests from one
    // pass here, and its check then reads the second through body_md5.
    std::string fingerprint(const void* data, uint64_t len, const ResSet* set);
    // The MD5 hex of the len - digestFrom_ bytes from data + digestFrom_.
    std::string body_md5(const void* data, uint64_t len);

protected:
    int64_t digestFrom_ = -1;

private:
    const void* digestData_ = nullptr;
    uint64_t digestLen_ = 0;
    std::string bodyMd5_;
};

class ResLoaderCreater {
public:
    virtual ~ResLoaderCreater() {}
    virtual ResLoader* create(IRes_mgr* mgr) = 0;
};

template <class L>
class ConcreateResLoaderCreate : public ResLoaderCreater {
public:
    ResLoader* create(IRes_mgr* mgr) override
    {
        L* l = new (std::nothrow) L;
        if (l)
            l->pResMgr_ = mgr;
        return l;
    }
};

// Registers a factory for an id that has none (the registry takes it);
// false, and the factory deleted, when the id has one.
bool register_res_loader(int32_t id, ResLoaderCreater* factory);
// The registry's loader for a category id, or null when the id has none
// (the lookup adds no entry).
ResLoader* create_res_loader(int32_t id, IRes_mgr* mgr);

// "%02x" MD5 of the bytes, or "NULL" + category + id when digests are off.
std::string res_fingerprint(const void* data, uint64_t len, const ResSet* set);
std::string md5_hex(const void* data, uint64_t len);

// The shared "check" form of a parameter call: the null tests and 60005.
int check_param_args(IRes* link, const char* param, const void* value);

} // namespace WKX
