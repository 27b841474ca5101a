// The one manager: no state of its own, everything it serves is process-wide.
#pragma once

#include "WkxInterface.h"

// Serves the manager handed to hosts. engine_initialize allocates a single one under the engine
// lock, and engine_uninitialize deletes it once the last user has left.
class WkxInterfaceImp : public WkxInterface {
public:
    WkxInterfaceImp();
    ~WkxInterfaceImp() override;
    // Each instance handed out here goes back through wWkxDestroy, as resUpdateHelper::process
    // does with its temporary one.
    int wWkxCreate(WkxInstBase** ppInst) override;
    int wWkxDestroy(WkxInstBase* pInst) override;
    int wWkxSetParam(const char* pParam, const char* pValue) override;
    int wWkxGetParam(const char* pParam, char* pValue, uint32_t nLen) override;
    int wWkxResourceAdd(const ResSet* key, const void* pRes, int32_t eResLocation, uint32_t nResSize,
                        const ResSet* deps, uint32_t nDeps) override;
    int wWkxResourceUpdate(const ResSet* key, const void* pRes, uint32_t nResSize, const ResSet* deps,
                           uint32_t nDeps) override;
    int wWkxResourceSave(const ResSet* key, void* pRes, uint32_t maxLength, uint32_t* pLength) override;
    int wWkxResourceDelete(const ResSet* key) override;
    int wWkxResourceSetParameter(const ResSet* key, const char* param, const char* value) override;
    int wWkxResourceGetParameter(const ResSet* key, const char* param, char* value, uint32_t nLen) override;
};

namespace WKX {
// Set only after the engine's parts have come up and cleared before they go down. While it is
// non-null, a further engine_initialize returns this same pointer.
extern WkxInterfaceImp* pGlobalWkxMgr;
}

// The two default host callbacks every instance installs.
int DefaultWakeUpCallBack(void* pUserParam, const char* pResult);
int DefaultDoNothingCallBack(void* pUserParam, const char* pResult);
