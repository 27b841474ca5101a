/*
 * Keeps the loaded resources in a map from key to link and runs each operation through a loader
 * created for that call. An operation copies the key, finds its category, takes references on the
 * links it needs, calls the loader and gives the references back. One recursive mutex guards the
 * map and the two sets of keys being added or deleted. Add, update, save and delete do not hold it
 * themselves while the loader works, while parameter calls do. A link is deleted only at a count
 * of zero, so a held reference keeps it alive.
 */
#include "Res_mgr.h"

#include "ResCfg.h"
#include "ResLoader.h"
#include "wkx_log.h"
#include "wkx_testhook.h"

#include <memory>

namespace WKX {

namespace {

// The category table: the index is the category id.
const char* const WkxResCategory[] = {"WKX_FILLER",     "WKX_KEYWORD", "WKX_SPEECH",   "WKX_MLP",       "WKX_VID",
                                   "WKX_IVECTOR",    "WKX_GRAM",    "WKX_CONTENT",  "WKX_AGE",       "WKX_GENDER",
                                   "WKX_GENDER_MLP", "WKX_CNN_AGE", "WKX_VPR_MLP",  "WFST",          "WORDSYMS",
                                   "TRIPHONESYMS",   "PHONESYMS",   "STATESYMS",    "TRIPHO2STATEID"};

// The type text may fill its field without a terminator. Cutting it at 15 characters lets it be
// logged as a string and makes stored keys and looked-up keys agree.
ResSet copy_set(const ResSet* s)
{
    ResSet k = *s;
    k.szResType_[15] = '\0';
    return k;
}

// The loader of one operation, deleted when the operation ends.
typedef std::unique_ptr<ResLoader> LoaderPtr;

// A reference the manager holds for the length of a loader call.
struct RefHold {
    explicit RefHold(IRes* r) : res(r) {}
    // Runs on every return path, so the early returns after a successful query need no release of
    // their own.
    ~RefHold()
    {
        if (res)
            res->dec_ref_count();
    }
    IRes* res;
};

} // namespace

void release_refs(std::vector<IRes*>& links)
{
    for (IRes* l : links)
        l->dec_ref_count();
    // Clearing the list makes a second call on it do nothing, so a reference is not given back
    // twice.
    links.clear();
}

Res_mgr::Res_mgr(const char* cfgPath) : mutex_(new RecursiveMutex)
{
    FuncTraceScope trace("Res_mgr");
    // The ids are positions in the table, so WFST is 13, and moving a name would send its
    // resources to another factory. They are not the numbers parser gives: WKX_FILLER is 0 here
    // and 1 there.
    for (int i = 0; i < (int)(sizeof WkxResCategory / sizeof WkxResCategory[0]); ++i)
        mapCategory_[WkxResCategory[i]] = i;
    ResCfg::instance().init(cfgPath);
}

Res_mgr::~Res_mgr() { delete mutex_; }

// Compares at most 15 characters of the type, and gives -1 for a name that is not in the table.
int Res_mgr::category(const ResSet* set) const
{
    const auto it = mapCategory_.find(std::string(set->szResType_, strnlen(set->szResType_, 15)));
    return it == mapCategory_.end() ? -1 : it->second;
}

// Takes a reference on all the dependencies or on none. A null deps counts as an empty list and
// succeeds whatever nDeps says. On success the caller owns the references and must call
// release_refs.
bool Res_mgr::resolve_deps(const ResSet* deps, int32_t nDeps, std::vector<IRes*>& links)
{
    ScopedLock<RecursiveMutex> guard(*mutex_);
    for (int32_t i = 0; deps && i < nDeps; ++i) {
        // Res_query_ref locks the manager's mutex again, which works because the mutex is
        // recursive. Its null also covers a dependency that is being deleted.
        IRes* l = Res_query_ref(deps + i);
        if (!l) {
            WKX_LOG(ERROR) << "Res_query" << " | Res_query err, res not exist, res_id = " << deps[i].nResID_
                           << " res_type = " << copy_set(deps + i).szResType_
                           << WKX_ERR_RET(RES_MGR_ERROR_NOT_LOADED);
            // If the third dependency is missing, the references on the first two are given back
            // here, so the caller has nothing to release.
            release_refs(links);
            return false;
        }
        links.push_back(l);
    }
    return true;
}

int Res_mgr::Res_add(const ResSet* set, const char* szResURI, uint64_t size, const ResSet* deps, int32_t nDeps)
{
    FuncTraceScope trace("Res_add");
    if (!szResURI) {
        WKX_LOG(ERROR) << "para " << "szResURI" << " is NULL. " << "RES_MGR_ERROR_NULL_HANDLE" << "="
                       << RES_MGR_ERROR_NULL_HANDLE;
        return RES_MGR_ERROR_NULL_HANDLE;
    }
    if (!set)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    return add(set, szResURI, size, deps, nDeps, nullptr, 0, false);
}

int Res_mgr::Res_addM(const ResSet* set, const void* data, uint64_t len, const ResSet* deps, int32_t nDeps,
                      int32_t offset)
{
    FuncTraceScope trace("Res_addM");
    if (!set)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    return add(set, "memres", len, deps, nDeps, data, offset, true);
}

// Works in three stages: the key is claimed under the lock, the link is built without it, and the
// link is published under it again. A slow load therefore does not block calls for other
// resources.
int Res_mgr::add(const ResSet* s, const char* uri, uint64_t size, const ResSet* deps, int32_t nDeps,
                 const void* data, int32_t offset, bool memory)
{
    const char* op = memory ? "Res_addM" : "Res_add";
    const ResSet set = copy_set(s);
    if (memory)
        WKX_LOG(INFO) << op << " |szResType = " << set.szResType_ << ",  nResID = " << set.nResID_
                      << ", length=" << size;
    else
        WKX_LOG(INFO) << op << " |szResType = " << set.szResType_ << ", nResID = " << set.nResID_
                      << ",szResURI = " << uri;
    const int id = category(&set);
    if (id < 0) {
        // An unknown category gives 60009 for a memory add but 60005 for a file add.
        const int code = memory ? RES_MGR_ERROR_CATEGORY : RES_MGR_ERROR_INVALID_PARA_VALUE;
        if (memory)
            WKX_LOG(ERROR) << op << " | invalid szResCategoryID, szResType = " << set.szResType_
                           << " nResID = " << set.nResID_ << WKX_ERR_RET(code);
        else
            WKX_LOG(ERROR) << op << " | invalid szResCategoryID , szResURI = " << uri
                           << ", szResType = " << set.szResType_ << " nResID = " << set.nResID_ << WKX_ERR_RET(code);
        return code;
    }
    {
        ScopedLock<RecursiveMutex> guard(*mutex_);
        // Adding an existing key from memory succeeds without looking at the new data, and the old
        // resource stays. The same add from a file fails with 60003.
        if (mapRes_.count(set)) {
            if (memory) {
                WKX_LOG(INFO) << op << " |resource already exist: szResType = " << set.szResType_
                              << ",  nResID = " << set.nResID_;
                return 0;
            }
            WKX_LOG(ERROR) << op << " | Need not to add resource, resource already exist, szResURI = " << uri
                           << ", szResType = " << set.szResType_ << " nResID = " << set.nResID_
                           << WKX_ERR_RET(RES_MGR_ERROR_ALREADY_LOADED);
            return RES_MGR_ERROR_ALREADY_LOADED;
        }
        // Memory adds consult the set too: two links must never be built
        // for one key with one of them dropped.
        if (setAdding_.count(set)) {
            WKX_LOG(ERROR) << op << " | Need not to add resource, resource is being added, szResType = "
                           << set.szResType_ << " nResID = " << set.nResID_
                           << WKX_ERR_RET(RES_MGR_ERROR_ALREADY_LOADED);
            return RES_MGR_ERROR_ALREADY_LOADED;
        }
        // The key is claimed from here on. Each failure return below must take it out of the set,
        // or later adds of the key would be refused with 60003.
        setAdding_.insert(set);
    }
    std::vector<IRes*> depLinks;
    if (!resolve_deps(deps, nDeps, depLinks)) {
        // resolve_deps has already given its references back, so only the claim is undone.
        Res_addingSet_del(&set);
        return RES_MGR_ERROR_NOT_LOADED;
    }
    // Add and delete give the loader this manager, while update, save and the parameter calls give
    // it null. Loader code reached from those must not rely on pResMgr_.
    LoaderPtr loader(create_res_loader(id, this));
    if (!loader) {
        WKX_LOG(ERROR) << op << " | no loader for szResType = " << set.szResType_ << " nResID = " << set.nResID_
                       << WKX_ERR_RET(RES_MGR_ERROR_CATEGORY);
        release_refs(depLinks);
        Res_addingSet_del(&set);
        return RES_MGR_ERROR_CATEGORY;
    }
    IRes* link = nullptr;
    loader->create_link(&link, &set, uri);
    int ret;
    if (!link) {
        ret = RES_MGR_ERROR_NULL_HANDLE;
    } else if (memory) {
        // The file path sets the fingerprint inside load, so the memory path has to do it here,
        // before load_imp. Null data is passed on with length 0 whatever size says.
        link->set_res_md5(loader->fingerprint(data, data ? size : 0, &set).c_str());
        ret = loader->load_imp(&link, data, data ? size : 0, &set, depLinks.empty() ? nullptr : depLinks.data(),
                               (int32_t)depLinks.size(), offset);
    } else {
        ret = loader->load(&link, uri, size, &set, depLinks.empty() ? nullptr : depLinks.data(),
                           (int32_t)depLinks.size());
    }
    // The dependencies are held only for the load. A loader that keeps a pointer to one must take
    // a reference of its own.
    release_refs(depLinks);
    if (ret != 0) {
        // The loader receives the link by address and may have set it to null, hence the test.
        // Nothing deletes the link after unload, so unload must free it.
        if (link)
            loader->unload(link);
        if (memory)
            WKX_LOG(ERROR) << op << " | loader->load error: resID=" << set.nResID_ << WKX_ERR_RET(ret);
        else
            WKX_LOG(ERROR) << "Res_mgr::Res_add | loader->load error: resID=" << set.nResID_
                           << " szResURI = " << uri << WKX_ERR_RET(ret);
        Res_addingSet_del(&set);
        return ret;
    }
    ScopedLock<RecursiveMutex> guard(*mutex_);
    // Publishing the link and dropping the claim under one lock leaves no moment when another add
    // finds the key in neither place and builds a second link.
    mapRes_[set] = link;
    setAdding_.erase(set);
    if (memory)
        WKX_LOG(INFO) << op << " |Success: szResType = " << set.szResType_ << ",  nResID = " << set.nResID_
                      << ", length=" << size;
    else
        WKX_LOG(INFO) << op << " |Success: szResType = " << set.szResType_ << ", ,nResID = " << set.nResID_
                      << ", , szResURI = " << uri;
    return 0;
}

int Res_mgr::Res_update(const ResSet* s, const void* data, uint64_t len, const ResSet* deps, int32_t nDeps)
{
    FuncTraceScope trace("Res_update");
    // The data is checked before the key, so a call with both missing returns 60011 rather than
    // 60005.
    if (len == 0 || !data) {
        WKX_LOG(ERROR) << "Res_update" << " | input data length <= 0" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    if (!s)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    const ResSet set = copy_set(s);
    WKX_LOG(INFO) << "Res_update" << " | szResType = " << set.szResType_ << ",  nResID = " << set.nResID_
                  << ", length=" << len;
    const int id = category(&set);
    if (id < 0) {
        WKX_LOG(ERROR) << "Res_update" << " | invalid szResCategoryID, szResType = " << set.szResType_
                       << " nResID = " << set.nResID_ << WKX_ERR_RET(RES_MGR_ERROR_CATEGORY);
        return RES_MGR_ERROR_CATEGORY;
    }
    std::vector<IRes*> depLinks;
    if (!resolve_deps(deps, nDeps, depLinks))
        return RES_MGR_ERROR_NOT_LOADED;
    // This reference makes a concurrent Res_delete fail with 60010 instead of freeing the link
    // during the update.
    IRes* link = Res_query_ref(&set);
    if (!link) {
        release_refs(depLinks);
        WKX_LOG(ERROR) << "Res_update" << " | Res_query err, res not exist, res_id = " << set.nResID_
                       << " res_type = " << set.szResType_ << WKX_ERR_RET(RES_MGR_ERROR_NOT_LOADED);
        return RES_MGR_ERROR_NOT_LOADED;
    }
    RefHold hold(link);
    LoaderPtr loader(create_res_loader(id, nullptr));
    // The read/write lock belongs to Res, not to the IRes interface. A link of another class ends
    // in 60009.
    Res* res = dynamic_cast<Res*>(link);
    int ret;
    if (!loader || !res) {
        ret = RES_MGR_ERROR_CATEGORY;
    } else if (res->try_write_lock() != 0) {
        WKX_LOG(ERROR) << "Res_update" << " | resSet.szResType_=" << set.szResType_ << " try write fail, ret = " << 0
                       << WKX_ERR_RET(RES_MGR_ERROR_WRITE_BUSY);
        ret = RES_MGR_ERROR_WRITE_BUSY;
    } else {
        ret = loader->update(link, data, len, depLinks.empty() ? nullptr : depLinks.data(), (int32_t)depLinks.size());
        if (ret != 0)
            WKX_LOG(ERROR) << "Res_update" << " | loader->update fail, ret = " << ret << WKX_ERR_RET(ret);
        // A failed update also passes here; a return before this line would leave the resource
        // locked for writing.
        res->unlock_write();
    }
    release_refs(depLinks);
    return ret;
}

int Res_mgr::Res_save(const ResSet* s, void* buf, uint64_t bufLen, uint32_t* outLen)
{
    FuncTraceScope trace("Res_save");
    // The length is cleared before any check, so a call that fails early reports 0 rather than an
    // old value.
    if (outLen)
        *outLen = 0;
    // A zero length is refused only with a real buffer. A null buffer goes on to the loader, which
    // decides what it means.
    if (bufLen == 0 && buf) {
        WKX_LOG(ERROR) << "Res_save" << " | input data length <= 0" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    if (!s || !outLen)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    const ResSet set = copy_set(s);
    const int id = category(&set);
    if (id < 0) {
        WKX_LOG(ERROR) << "Res_save" << " | invalid szResCategoryID, szResType = " << set.szResType_
                       << " nResID = " << set.nResID_ << WKX_ERR_RET(RES_MGR_ERROR_CATEGORY);
        return RES_MGR_ERROR_CATEGORY;
    }
    IRes* link = Res_query_ref(&set);
    if (!link) {
        WKX_LOG(ERROR) << "Res_save" << " | Res_query err, res not exist, res_id = " << set.nResID_
                       << " res_type = " << set.szResType_ << WKX_ERR_RET(RES_MGR_ERROR_NOT_LOADED);
        return RES_MGR_ERROR_NOT_LOADED;
    }
    RefHold hold(link);
    LoaderPtr loader(create_res_loader(id, nullptr));
    Res* res = dynamic_cast<Res*>(link);
    if (!loader || !res)
        return RES_MGR_ERROR_CATEGORY;
    // Several saves can share the read lock. A save that meets a running update returns 60013
    // without waiting.
    if (res->try_read_lock() != 0) {
        WKX_LOG(ERROR) << "Res_save" << " | resSet.szResType_=" << set.szResType_ << " try read fail, ret = " << 0
                       << WKX_ERR_RET(RES_MGR_ERROR_READ_BUSY);
        return RES_MGR_ERROR_READ_BUSY;
    }
    const int ret = loader->save(link, buf, bufLen, outLen);
    if (ret != 0)
        WKX_LOG(ERROR) << "Res_save" << " | loader->save fail, ret = " << ret << WKX_ERR_RET(ret);
    res->unlock_read();
    return ret;
}

// The parameter calls: under the manager's lock for the whole call, on a
// link held by a reference of the manager's own.
template <class Call>
int Res_mgr::param_call(const char* op, const ResSet* s, Call call)
{
    FuncTraceScope trace(op);
    if (!s)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    const ResSet set = copy_set(s);
    ScopedLock<RecursiveMutex> guard(*mutex_);
    IRes* link = Res_query_ref(&set);
    if (!link) {
        WKX_LOG(ERROR) << op << " | failed resource not exist,resId = " << set.nResID_
                       << ",resType = " << set.szResType_ << WKX_ERR_RET(RES_MGR_ERROR_ALREADY_LOADED);
        return RES_MGR_ERROR_ALREADY_LOADED;
    }
    // Declared after the guard and so destroyed before it: the reference is given back while the
    // manager's lock is still held.
    RefHold hold(link);
    // The id is not tested because a key in the map already passed the category check when it was
    // added.
    LoaderPtr loader(create_res_loader(category(&set), nullptr));
    return loader ? call(loader.get(), link) : RES_MGR_ERROR_CATEGORY;
}

int Res_mgr::Res_setParam(const ResSet* s, const char* param, const char* value)
{
    return param_call("Res_setParam", s,
                      [&](ResLoader* l, IRes* link) { return l->set_parameter(link, param, value); });
}

int Res_mgr::Res_getParam(const ResSet* s, const char* param, char* value, uint32_t len)
{
    return param_call("Res_getParam", s,
                      [&](ResLoader* l, IRes* link) { return l->get_parameter(link, param, value, len); });
}

// Also returns a link that is already marked for deletion, unlike Res_query_ref. The lock ends
// with the call, so the caller must know that something else keeps the link alive while it is
// used.
IRes* Res_mgr::Res_query(const ResSet* s)
{
    FuncTraceScope trace("Res_query");
    if (!s)
        return nullptr;
    const ResSet set = copy_set(s);
    ScopedLock<RecursiveMutex> guard(*mutex_);
    const auto it = mapRes_.find(set);
    if (it == mapRes_.end()) {
        WKX_LOG(ERROR) << "Res_query" << " | res query failed, resource doesn't exist, nResID = " << set.nResID_
                       << " szResType = " << set.szResType_ << WKX_ERR_RET(0);
        return nullptr;
    }
    return it->second;
}

IRes* Res_mgr::Res_query_ref(const ResSet* s)
{
    if (!s)
        return nullptr;
    const ResSet set = copy_set(s);
    ScopedLock<RecursiveMutex> guard(*mutex_);
    const auto it = mapRes_.find(set);
    // The mark is tested and the count raised under the lock that Res_delete holds when it tests
    // the count and sets the mark. Either the delete sees the new reference and refuses, or this
    // call sees the mark and returns null.
    if (it == mapRes_.end() || setDeleting_.count(set))
        return nullptr;
    it->second->add_ref_count();
    return it->second;
}

// Marks the key under the lock, unloads the link without it, then takes the lock again to drop the
// key. A link with references is left untouched and gives 60010.
int Res_mgr::Res_delete(const ResSet* s)
{
    FuncTraceScope trace("Res_delete");
    if (!s)
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    const ResSet set = copy_set(s);
    WKX_LOG(INFO) << "Res_delete" << " |szResType = " << set.szResType_ << ",  nResID = " << set.nResID_;
    const int id = category(&set);
    if (id < 0) {
        WKX_LOG(ERROR) << "Res_delete" << " | resource type does not support, resId = " << set.nResID_
                       << " resType = " << set.szResType_ << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    IRes* link;
    {
        ScopedLock<RecursiveMutex> guard(*mutex_);
        const auto it = mapRes_.find(set);
        if (it == mapRes_.end()) {
            WKX_LOG(ERROR) << "Res_delete" << " | resource does not exist, resId = " << set.nResID_
                           << " resType = " << set.szResType_ << WKX_ERR_RET(RES_MGR_ERROR_NOT_LOADED);
            return RES_MGR_ERROR_NOT_LOADED;
        }
        const int32_t refs = it->second->get_ref_count();
        if (refs != 0) {
            WKX_LOG(ERROR) << "Res_mgr::Res_delete | res still been used, refCount = " << refs
                           << " resId = " << set.nResID_ << " resType = " << set.szResType_
                           << WKX_ERR_RET(RES_MGR_ERROR_REFERENCED);
            return RES_MGR_ERROR_REFERENCED;
        }
        if (setDeleting_.count(set)) {
            WKX_LOG(ERROR) << "Res_mgr::Res_delete | Need not to delete resource, resource is being deleted, szResType = "
                           << set.szResType_ << " nResID = " << set.nResID_ << WKX_ERR_RET(RES_MGR_ERROR_NOT_LOADED);
            return RES_MGR_ERROR_NOT_LOADED;
        }
        // The entry stays in the map while the loader works. The mark is what stops new references
        // through Res_query_ref and a second delete of the same link.
        setDeleting_.insert(set);
        link = it->second;
    }
    // The observer runs without this function's lock and before the unload, so the link still
    // exists when it is told the key.
    if (deleteObserver_)
        deleteObserver_(deleteObserverUser_, set);
    LoaderPtr loader(create_res_loader(id, this));
    if (loader)
        loader->unload(link);
    else
        delete link; // a link can only exist when its loader did
    // The key leaves the map only after the unload has returned, so a file add of the same key is
    // refused until the old link is gone.
    ScopedLock<RecursiveMutex> guard(*mutex_);
    mapRes_.erase(set);
    setDeleting_.erase(set);
    return 0;
}

// Deletes the first entry again and again until the map is empty. Each further round follows at
// least one successful delete, so the loop ends as long as nothing is added meanwhile. On failure
// the remaining resources stay loaded.
int Res_mgr::Res_unload()
{
    FuncTraceScope trace("Res_unload");
    for (;;) {
        ResSet first;
        {
            ScopedLock<RecursiveMutex> guard(*mutex_);
            if (mapRes_.empty())
                return 0;
            // The key is copied because the entry disappears during the delete, and the lock is
            // dropped so that the unload does not run under it.
            first = mapRes_.begin()->first;
        }
        // Suppose a section comes first and a container references it: the delete gives 60010,
        // delete_containers removes the container, and a later round deletes the section once its
        // count is back at zero.
        const int ret = Res_delete(&first);
        if (ret == 0)
            continue;
        // A container holds a reference on the sections it lists: when one
        // of those blocks the delete, the containers go first.
        if (ret == RES_MGR_ERROR_REFERENCED && delete_containers())
            continue;
        WKX_LOG(ERROR) << "Res_delete fail, szResType: " << first.szResType_ << ", ResId: " << first.nResID_
                       << " is referenced by one or more WKX instance." << WKX_ERR_RET(ret);
        return ret;
    }
}

// Tries to delete each link that lists sub-resources and tells whether at least one went. False
// means the references come from elsewhere, and Res_unload gives up.
bool Res_mgr::delete_containers()
{
    // The keys are collected first because Res_delete erases map entries, which would invalidate
    // the iterator of a loop over the map.
    std::vector<ResSet> containers;
    {
        ScopedLock<RecursiveMutex> guard(*mutex_);
        for (const auto& e : mapRes_) {
            const GeneralResourceLink* l = as_link(e.second);
            if (l && l->nSubRes_ > 0)
                containers.push_back(e.first);
        }
    }
    bool progress = false;
    // The call stands on the left of the or, so the remaining containers are still tried after one
    // success. With the operands swapped, the first success would skip the rest.
    for (const ResSet& k : containers)
        progress = Res_delete(&k) == 0 || progress;
    return progress;
}

// Takes the lock itself, so it may be called with or without it. The key is not cut here and must
// already come from copy_set to match the stored one.
int Res_mgr::Res_addingSet_del(const ResSet* set)
{
    FuncTraceScope trace("Res_addingSet_del");
    ScopedLock<RecursiveMutex> guard(*mutex_);
    setAdding_.erase(*set);
    return 0;
}

int Res_mgr::Res_deletingSet_erase(const ResSet* set)
{
    FuncTraceScope trace("Res_deletingSet_erase");
    ScopedLock<RecursiveMutex> guard(*mutex_);
    setDeleting_.erase(*set);
    return 0;
}

} // namespace WKX

IRes_mgr* createResMgr(const char* cfgPath)
{
    WKX::FuncTraceScope trace("createResMgr");
    if (wkx_test_init_fault("res", 1))
        return nullptr;
    // An exception from the constructor becomes null, so the caller has only one failure to test
    // for.
    try {
        return new WKX::Res_mgr(cfgPath);
    } catch (...) {
        return nullptr;
    }
}

// A null pointer or a manager of another class counts as having nothing to unload and gives 0.
int Res_unload(IRes_mgr* mgr)
{
    WKX::Res_mgr* m = dynamic_cast<WKX::Res_mgr*>(mgr);
    return m ? m->Res_unload() : 0;
}

// When the unload fails the manager is not freed: the caller still owns it and can call again
// after giving back its references. A null manager passes through and returns 0.
int destroyResMgr(IRes_mgr* mgr)
{
    WKX::FuncTraceScope trace("destroyResMgr");
    if (const int fault = wkx_test_init_fault("res_unload", 60010)) {
        WKX_LOG(ERROR) << "Res_unload fail, please make sure all RES are NOT referenced by any WKX instance."
                       << WKX_ERR_RET(fault);
        // The result is ignored, since the manager is freed and the hook's code returned either
        // way.
        Res_unload(mgr);
        delete mgr; // the hook only fakes the refusal; nothing would free it
        return fault;
    }
    const int ret = Res_unload(mgr);
    if (ret != 0) {
        WKX_LOG(ERROR) << "Res_unload fail, please make sure all RES are NOT referenced by any WKX instance."
                       << WKX_ERR_RET(ret);
        return ret;
    }
    delete mgr;
    return 0;
}
