// The resource manager: one link per key, built and released by the loader
// of the key's category; the adding and deleting sets keep a second add or
// delete of a key out while the first runs outside the lock.
#pragma once

#include "IRes.h"
#include "IRes_mgr.h"

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace WKX {

// Keys by id (signed), then by category name as unsigned bytes.
struct ResSetLess {
    bool operator()(const ResSet& a, const ResSet& b) const
    {
        if (a.nResID_ != b.nResID_)
            return a.nResID_ < b.nResID_;
        return std::strncmp(a.szResType_, b.szResType_, 16) < 0; // strncmp compares as unsigned char
    }
};

class Res_mgr : public IRes_mgr {
public:
    explicit Res_mgr(const char* cfgPath);
    ~Res_mgr() override;
    int Res_add(const ResSet* set, const char* szResURI, uint64_t size, const ResSet* deps, int32_t nDeps) override;
    int Res_addM(const ResSet* set, const void* data, uint64_t len, const ResSet* deps, int32_t nDeps,
                 int32_t offset) override;
    int Res_update(const ResSet* set, const void* data, uint64_t len, const ResSet* deps, int32_t nDeps) override;
    int Res_save(const ResSet* set, void* buf, uint64_t bufLen, uint32_t* outLen) override;
    int Res_setParam(const ResSet* set, const char* param, const char* value) override;
    int Res_getParam(const ResSet* set, const char* param, char* value, uint32_t len) override;
    IRes* Res_query(const ResSet* set) override;
    int Res_delete(const ResSet* set) override;
    IRes* Res_query_ref(const ResSet* set) override;

    int Res_unload();
    int Res_addingSet_del(const ResSet* set);
    int Res_deletingSet_erase(const ResSet* set);
    // Test seam: called with each key after it joined the deleting set and
    // before its loader unloads it.
    void set_delete_observer(void (*fn)(void* user, const ResSet& set), void* user)
    {
        deleteObserver_ = fn;
        deleteObserverUser_ = user;
    }

private:
    int category(const ResSet* set) const;
    // Deletes the links that list sub-resources; true when one went.
    bool delete_containers();
    // Looks up every dependency with a reference taken; on a missing one
    // gives back what it took and returns false.
    bool resolve_deps(const ResSet* deps, int32_t nDeps, std::vector<IRes*>& links);
    template <class Call>
    int param_call(const char* op, const ResSet* set, Call call);
    int add(const ResSet* set, const char* uri, uint64_t size, const ResSet* deps, int32_t nDeps, const void* data,
            int32_t offset, bool memory);

    std::map<std::string, int> mapCategory_;
    std::map<ResSet, IRes*, ResSetLess> mapRes_;
    std::set<ResSet, ResSetLess> setAdding_;
    std::set<ResSet, ResSetLess> setDeleting_;
    RecursiveMutex* mutex_;
    void (*deleteObserver_)(void*, const ResSet&) = nullptr;
    void* deleteObserverUser_ = nullptr;
};

void release_refs(std::vector<IRes*>& links);

} // namespace WKX
