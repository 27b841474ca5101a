// The process-wide resource manager's interface and its start and end.
#pragma once

#include "wkx_types.h"

#include <cstdint>

// The manager's methods return 0 on success, otherwise one of these codes.
enum {
    WRES_ERROR_NOT_LOADED = 60002,
    WRES_ERROR_ALREADY_LOADED = 60003,
    WRES_ERROR_FILE = 60004,
    WRES_ERROR_INVALID_PARA = 60005,
    WRES_ERROR_NULL_HANDLE = 60006,
};

class IRes_mgr {
public:
    // Must stay virtual, because destroyResMgr deletes the manager through this interface.
    virtual ~IRes_mgr() {}
    virtual int Res_add(const ResSet* key, const char* path, uint32_t size, int, int) = 0;
    virtual int Res_addM(const ResSet* key, const void* data, uint32_t size, const ResSet* deps, uint32_t nDeps,
                         int) = 0;
    virtual int Res_update(const ResSet* key, const void* data, uint32_t size, const ResSet* deps,
                           uint32_t nDeps) = 0;
    // Copies the resource into buf, which holds len bytes, and reports the copied size through
    // outLen.
    virtual int Res_save(const ResSet* key, void* buf, uint32_t len, uint32_t* outLen) = 0;
    virtual int Res_delete(const ResSet* key) = 0;
    virtual int Res_setParam(const ResSet* key, const char* name, const char* value) = 0;
    virtual int Res_getParam(const ResSet* key, const char* name, char* value, uint32_t len) = 0;
};

// Returns null on failure. The caller owns the manager and gives it back through destroyResMgr.
IRes_mgr* createResMgr(const char* cfgPath);
int destroyResMgr(IRes_mgr* mgr);
