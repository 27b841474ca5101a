// The process-wide resource manager's interface and its start and end.
#pragma once

#include "wkx_types.h"

#include <cstdint>

class IRes;

enum {
    RES_MGR_ERROR_FILE_READ = 60001,
    RES_MGR_ERROR_NOT_LOADED = 60002,
    RES_MGR_ERROR_ALREADY_LOADED = 60003,
    RES_MGR_ERROR_FILE = 60004,
    RES_MGR_ERROR_INVALID_PARA_VALUE = 60005,
    RES_MGR_ERROR_NULL_HANDLE = 60006,
    RES_MGR_ERROR_INVALID_DATA = 60007,
    RES_MGR_ERROR_SIZE = 60008,
    RES_MGR_ERROR_CATEGORY = 60009,
    RES_MGR_ERROR_REFERENCED = 60010,
    RES_MGR_ERROR_BAD_DATA = 60011,
    RES_MGR_ERROR_BUFFER_SMALL = 60012,
    RES_MGR_ERROR_READ_BUSY = 60013,
    RES_MGR_ERROR_WRITE_BUSY = 60014,
    RES_MGR_ERROR_NOT_NUMERIC = 60015,
};

class IRes_mgr {
public:
    virtual ~IRes_mgr() {}
    virtual int Res_add(const ResSet* set, const char* szResURI, uint64_t size, const ResSet* deps,
                        int32_t nDeps) = 0;
    virtual int Res_addM(const ResSet* set, const void* data, uint64_t len, const ResSet* deps, int32_t nDeps,
                         int32_t offset) = 0;
    virtual int Res_update(const ResSet* set, const void* data, uint64_t len, const ResSet* deps,
                           int32_t nDeps) = 0;
    virtual int Res_save(const ResSet* set, void* buf, uint64_t bufLen, uint32_t* outLen) = 0;
    virtual int Res_setParam(const ResSet* set, const char* param, const char* value) = 0;
    virtual int Res_getParam(const ResSet* set, const char* param, char* value, uint32_t len) = 0;
    // The link without a reference (as a WFST container fetches its sections).
    virtual IRes* Res_query(const ResSet* set) = 0;
    virtual int Res_delete(const ResSet* set) = 0;
    // The link with one reference taken under the manager's lock, or null for
    // a key that is absent or being deleted: the caller gives it back with
    // dec_ref_count. A delete cannot free a link between query and reference.
    virtual IRes* Res_query_ref(const ResSet* set) = 0;
};

IRes_mgr* createResMgr(const char* cfgPath);
int destroyResMgr(IRes_mgr* mgr);
int Res_unload(IRes_mgr* mgr);
