// The voiceprint instance until it is built: a copy of the [vpr] block,
// refilled at reset and stop, and nothing collected, no result.
#include "VprCfg.h"
#include "wkx_vpr_api.h"

#include <new>

namespace {

// The copy is taken when the instance is made, so later changes to the process-wide block reach
// this instance only through the refill in stop or reset.
struct VprLeastInst {
    VprCfg cfg = VprCfg::instance();
};

VprLeastInst* inst(void* h) { return static_cast<VprLeastInst*>(h); }

} // namespace

int wWkxVprCreateInst(void** out)
{
    if (!out)
        return WVPR_ERROR_NULL_HANDLE;
    *out = new (std::nothrow) VprLeastInst;
    // The nothrow new answers null instead of throwing, so a failed allocation gets the same code
    // as a null out pointer.
    return *out ? 0 : WVPR_ERROR_NULL_HANDLE;
}

int wWkxVprDestroyInst(void* h)
{
    if (!h)
        return WVPR_ERROR_NULL_HANDLE;
    delete inst(h);
    return 0;
}

int wWkxVprSetParameter(void* h, const char* name, const char* value)
{
    if (!h)
        return WVPR_ERROR_NULL_HANDLE;
    if (!name)
        return WVPR_ERROR_INVALID_PARA;
    if (!value)
        return WVPR_ERROR_INVALID_PARA_VALUE;
    return inst(h)->cfg.set_para_value(name, value) ? 0 : WVPR_ERROR_INVALID_PARA;
}

int wWkxVprGetParameter(void* h, const char* name, char* value, int len)
{
    if (!h)
        return WVPR_ERROR_NULL_HANDLE;
    if (!name)
        return WVPR_ERROR_INVALID_PARA;
    if (!value)
        return WVPR_ERROR_INVALID_PARA_VALUE;
    return inst(h)->cfg.get_para_value(name, value, len) ? 0 : WVPR_ERROR_INVALID_PARA;
}

// The list is only checked for presence and not kept, so nothing here depends on how long its
// resources live.
int wWkxVprStart(void* h, const WkxResItem* list, int n)
{
    if (!h)
        return WVPR_ERROR_NULL_HANDLE;
    if (!list || n <= 0)
        return WVPR_ERROR_INVALID_PARA_VALUE;
    return 0;
}

int wWkxVprStop(void* h)
{
    if (!h)
        return WVPR_ERROR_NULL_HANDLE;
    WKX::vpr_refill(&inst(h)->cfg);
    return 0;
}

int wWkxVprPush(void* h, const float* fbFrame, const short*)
{
    return h && fbFrame ? 0 : WVPR_ERROR_NULL_HANDLE;
}

// Both outputs are optional: a null len or text, or a cap of 0, is skipped and the call still
// succeeds with an empty feature.
int wWkxVprFeatureRead(void* h, char* text, int cap, int* len)
{
    if (!h)
        return WVPR_ERROR_NULL_HANDLE;
    if (len)
        *len = 0;
    if (text && cap > 0)
        text[0] = '\0';
    return 0;
}

int wWkxVprFlush(void* h, const char*) { return h ? 0 : WVPR_ERROR_NULL_HANDLE; }

int wWkxVprReset(void* h)
{
    if (!h)
        return WVPR_ERROR_NULL_HANDLE;
    WKX::vpr_refill(&inst(h)->cfg);
    return 0;
}

// WkxInst::vpr_results takes 0 as no result and skips the func_vpr_rlt callback; a null handle
// gets the same answer.
int wWkxVprGetResult(void*, char*, int) { return 0; }
