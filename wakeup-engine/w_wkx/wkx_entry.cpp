// The library's only exports. No exception leaves them.
#include "WkxInterface.h"
#include "wkx_engine.h"

// Keeps the two functions visible when the library is built with hidden symbols by default.
#define WKX_EXPORT __attribute__((visibility("default")))

extern "C" WKX_EXPORT int wWkxInitialize(WkxInterface** ppWkxMgr, const char* cfgPath)
{
    try {
        return WKX::engine_initialize(ppWkxMgr, cfgPath);
    } catch (...) {
        // A caught exception gives the same code as a bad handle, so hosts cannot tell them apart.
        return WWKX_ERROR_NULL_HANDLE;
    }
}

extern "C" WKX_EXPORT int wWkxUninitialize(WkxInterface* pWkxMgr)
{
    try {
        return WKX::engine_uninitialize(pWkxMgr);
    } catch (...) {
        return WWKX_ERROR_NULL_HANDLE;
    }
}
