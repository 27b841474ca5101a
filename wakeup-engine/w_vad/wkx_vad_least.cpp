// The VAD module until the energy detector is built: its block, its module
// state and instances that pass no speech on.
#include "CfgTemplate.h"
#include "wkx_testhook.h"
#include "wkx_vad_api.h"

#include <atomic>
#include <new>

WKX_CFG_LIST(VadCfgList, WKX_VAD_FIELDS, "vad", true);
typedef CfgTemplate<VadCfgList> VadCfg;

namespace {

// Set once initialize has loaded the block and cleared by uninitialize. Write and read refuse to
// run without it; create, start, stop, flush and the parameter calls do not look at it.
std::atomic<bool> g_vadInit{false};

// Takes its own copy of the module block when created, so a parameter set on one instance stays
// with that instance.
struct VadLeastInst {
    VadCfg cfg = VadCfg::instance();
    bool started = false;
    bool flushed = false;
};

VadLeastInst* inst(void* h) { return static_cast<VadLeastInst*>(h); }

} // namespace

int wWkxVadInitialize(const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxVadInitialize");
    if (g_vadInit.load())
        return WVAD_ERROR_ALREADY_INIT;
    // A non-zero fault leaves g_vadInit false, so initialize can be called again.
    if (const int fault = wkx_test_init_fault("vad", 40001))
        return fault;
    VadCfg::instance().init(cfgPath);
    // Raised after init, so a thread that sees the flag also finds the block loaded.
    g_vadInit.store(true);
    return 0;
}

int wWkxVadUninitialize()
{
    WKX::FuncTraceScope trace("wWkxVadUninitialize");
    g_vadInit.store(false);
    return 0;
}

int wWkxVadCreateInst(void** out)
{
    if (!out)
        return WVAD_ERROR_INVALID_HANDLE;
    *out = new (std::nothrow) VadLeastInst;
    // The nothrow new yields null when memory runs out, which becomes an error code here instead
    // of an exception.
    return *out ? 0 : WVAD_ERROR_INVALID_HANDLE;
}

int wWkxVadDestroyInst(void* h)
{
    if (!h)
        return WVAD_ERROR_NULL_HANDLE;
    delete inst(h);
    return 0;
}

int wWkxVadSetParameter(void* h, const char* name, const char* value)
{
    if (!h)
        return WVAD_ERROR_INVALID_HANDLE;
    if (!name || !value)
        return WVAD_ERROR_INVALID_PARA_VALUE;
    return inst(h)->cfg.set_para_value(name, value) ? 0 : WVAD_ERROR_INVALID_PARA;
}

int wWkxVadGetParameter(void* h, const char* name, char* value, int len)
{
    if (!h)
        return WVAD_ERROR_INVALID_HANDLE;
    if (!name || !value)
        return WVAD_ERROR_INVALID_PARA_VALUE;
    return inst(h)->cfg.get_para_value(name, value, len) ? 0 : WVAD_ERROR_INVALID_PARA;
}

int wWkxVadStart(void* h)
{
    if (!h)
        return WVAD_ERROR_NULL_HANDLE;
    if (inst(h)->started)
        return WVAD_ERROR_ALREADY_START;
    inst(h)->started = true;
    // A flush from the previous run must not show as status 4 in the new one.
    inst(h)->flushed = false;
    return 0;
}

int wWkxVadStop(void* h)
{
    if (!h)
        return WVAD_ERROR_NULL_HANDLE;
    if (!inst(h)->started)
        return WVAD_ERROR_NOT_START;
    inst(h)->started = false;
    return 0;
}

int wWkxVadWrite(void* h, const short* samples, int)
{
    if (!samples)
        return WVAD_ERROR_INVALID_PARA;
    if (!g_vadInit.load())
        return WVAD_ERROR_NOT_INIT;
    if (!h)
        return WVAD_ERROR_NULL_HANDLE;
    return 0;
}

int wWkxVadFlush(void* h)
{
    if (!h)
        return WVAD_ERROR_NULL_HANDLE;
    inst(h)->flushed = true;
    return 0;
}

int wWkxVadRead(void* h, char* buf, int, int* outLen, WkxVadStatus* status)
{
    if (!g_vadInit.load())
        return WVAD_ERROR_NOT_INIT;
    if (!h)
        return WVAD_ERROR_NULL_HANDLE;
    if (!buf)
        return WVAD_ERROR_INVALID_PARA;
    if (outLen)
        *outLen = 0;
    if (status) {
        status->nBeginFrame = 0;
        // Only start clears flushed, so after a flush each read reports 4 with no bytes, even past
        // a stop; before a flush it is 0.
        status->nStatus = inst(h)->flushed ? 4 : 0;
    }
    return 0;
}
