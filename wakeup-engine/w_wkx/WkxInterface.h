// The manager and instance interfaces the host calls by slot position: the
// order of the virtual functions and their argument lists are fixed.
#pragma once

#include "wkx_types.h"

#include <cstdint>

// Splits the host's view into two abstract classes: a manager that creates and destroys instances
// and handles parameters and resources, and an instance that is configured, started, fed audio and
// stopped. Results come back through registered callbacks or by asking for them. Calls report
// failure through an int code, with 0 for success. Since the host calls by position, adding or
// moving a virtual function breaks it.
class WkxInstBase {
public:
    // Declared first, so where a virtual destructor takes two entries it fills slots 0 and 1 and
    // wWkxSetParameter lands on slot 2.
    virtual ~WkxInstBase() {}
    virtual int wWkxSetParameter(const char* szParam, const char* szValue) = 0;
    virtual int wWkxGetParameter(const char* szParam, char* szValue, int nLen) = 0;
    virtual int wWkxGetResult(const char* szRltType, char* pRlt, int nLen, int* pnRltLen) = 0;
    virtual int wWkxRegisterCallBacks(const char* szFuncType, WkxCallBack pFunc, void* pUserParam) = 0;
    virtual int wWkxUnRegisterCallBacks(const char* szFuncType) = 0;
    virtual int wWkxStart(const ResSet* resSet, int nRes) = 0;
    virtual int wWkxStop() = 0;
    virtual int wWkxWrite(const void* samples, int nBytes, int status) = 0;
};

// The destructors come last: slots 10 and 11.
class WkxInterface {
public:
    virtual int wWkxCreate(WkxInstBase** ppInst) = 0;
    virtual int wWkxDestroy(WkxInstBase* pInst) = 0;
    virtual int wWkxSetParam(const char* pParam, const char* pValue) = 0;
    virtual int wWkxGetParam(const char* pParam, char* pValue, uint32_t nLen) = 0;
    // eResLocation decides how pRes is read: 0 as a C string, 1 as a block of nResSize bytes.
    virtual int wWkxResourceAdd(const ResSet* key, const void* pRes, int32_t eResLocation, uint32_t nResSize,
                                const ResSet* deps, uint32_t nDeps) = 0;
    virtual int wWkxResourceUpdate(const ResSet* key, const void* pRes, uint32_t nResSize, const ResSet* deps,
                                   uint32_t nDeps) = 0;
    virtual int wWkxResourceSave(const ResSet* key, void* pRes, uint32_t maxLength, uint32_t* pLength) = 0;
    virtual int wWkxResourceDelete(const ResSet* key) = 0;
    virtual int wWkxResourceSetParameter(const ResSet* key, const char* param, const char* value) = 0;
    virtual int wWkxResourceGetParameter(const ResSet* key, const char* param, char* value, uint32_t nLen) = 0;
    virtual ~WkxInterface() {}
};

// The two exports.
extern "C" {
int wWkxInitialize(WkxInterface** ppWkxMgr, const char* cfgPath);
int wWkxUninitialize(WkxInterface* pWkxMgr);
}
