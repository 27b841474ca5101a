// The voiceprint module's table functions over VprInst handles: argument
// checks, then the instance.
#include "VprInst.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <new>

namespace {

// The cast is unchecked, so h must be a pointer that wWkxVprCreateInst handed out.
WKX::VprInst* inst(void* h) { return static_cast<WKX::VprInst*>(h); }

// True means null and already logged, so the caller just returns the code. A stale handle is not
// detected.
bool no_handle(void* h)
{
    if (h)
        return false;
    WKX_LOG_NULL_HANDLE("wVprInst", "WVPR_ERROR_NULL_HANDLE", WVPR_ERROR_NULL_HANDLE);
    return true;
}

// Returns the code it logs, letting a check log and leave in one statement.
int refuse(const char* name, const char* codeName, int code)
{
    WKX_LOG_NULL_PARA(name, codeName, code);
    return code;
}

// Handle, name and value (or buffer) in that order.
int param_refusal(void* h, const char* name, const void* value)
{
    // The order decides the code when several arguments are null: with all three null the answer
    // is WVPR_ERROR_NULL_HANDLE.
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    if (!name)
        return refuse("szParam", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
    if (!value)
        return refuse("szValue", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    return 0;
}

// Hands ret back unchanged, so callers can wrap the instance call directly; zero is not logged.
int failed(const char* fn, const char* what, int ret)
{
    if (ret != 0)
        WKX_LOG(ERROR) << fn << what << WKX_ERR_RET(ret);
    return ret;
}

} // namespace

int wWkxVprCreateInst(void** out)
{
    WKX::FuncTraceScope trace("wWkxVprCreateInst");
    if (!out)
        return refuse("ppInst", "WVPR_ERROR_NULL_HANDLE", WVPR_ERROR_NULL_HANDLE);
    *out = new (std::nothrow) WKX::VprInst;
    // Failed allocation of the object gives null rather than an exception, so *out is null
    // whenever the error is returned.
    return *out ? 0 : WVPR_ERROR_NULL_HANDLE;
}

int wWkxVprDestroyInst(void* h)
{
    WKX::FuncTraceScope trace("wWkxVprDestroyInst");
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    // The handle is dead from here on, and no later call can tell.
    delete inst(h);
    return 0;
}

int wWkxVprSetParameter(void* h, const char* name, const char* value)
{
    WKX::FuncTraceScope trace("wWkxVprSetParameter");
    if (const int bad = param_refusal(h, name, value))
        return bad;
    return failed("wWkxVprSetParameter", " | WKX::VprInst set_param fail.", inst(h)->set_param(name, value));
}

int wWkxVprGetParameter(void* h, const char* name, char* value, int len)
{
    WKX::FuncTraceScope trace("wWkxVprGetParameter");
    if (const int bad = param_refusal(h, name, value))
        return bad;
    return failed("wWkxVprGetParameter", " | WKX::VprInst get_param fail.", inst(h)->get_param(name, value, len));
}

int wWkxVprStart(void* h, const WkxResItem* list, int n)
{
    WKX::FuncTraceScope trace("wWkxVprStart");
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    if (!list)
        return refuse("pResSet", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    // An empty list is refused here, so the instance is started with at least one item.
    if (n <= 0)
        return refuse("nRes>0", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
    return failed("wWkxVprStart", " | WKX::VprInst start fail.", inst(h)->start(list, n));
}

int wWkxVprStop(void* h)
{
    WKX::FuncTraceScope trace("wWkxVprStop");
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    // The outcome inside the instance is not reported: any non-null handle gets 0.
    inst(h)->stop();
    return 0;
}

int wWkxVprPush(void* h, const float* fbFrame, const short* mlpFrame)
{
    WKX::FuncTraceScope trace("wWkxVprPush");
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    // The frame pointers are passed on unchecked; here just the handle is tested.
    return failed("wWkxVprPush", " | WKX::VprInst push fail.", inst(h)->push(fbFrame, mlpFrame));
}

int wWkxVprFeatureRead(void* h, char* text, int cap, int* len)
{
    WKX::FuncTraceScope trace("wWkxVprFeatureRead");
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    // The result is dropped, so 0 does not prove that a vector was written; look at *len. With a
    // null handle *len is not touched.
    inst(h)->read_ivector(text, cap, len);
    return 0;
}

int wWkxVprFlush(void* h, const char* wakeUpText)
{
    WKX::FuncTraceScope trace("wWkxVprFlush");
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    return failed("wWkxVprFlush", " | WKX::VprInst flush fail.", inst(h)->flush(wakeUpText));
}

int wWkxVprReset(void* h)
{
    WKX::FuncTraceScope trace("wWkxVprReset");
    if (no_handle(h))
        return WVPR_ERROR_NULL_HANDLE;
    // As with stop, the answer is 0 whatever the instance did.
    inst(h)->reset();
    return 0;
}

// The return value runs opposite to the other functions here: 1 means get_result succeeded, and 0
// covers both bad arguments and failure. The error code itself appears just in the log, so callers
// must not test this result against 0 for success.
int wWkxVprGetResult(void* h, char* text, int len)
{
    WKX::FuncTraceScope trace("wWkxVprGetResult");
    if (!h || !text || len <= 0) {
        WKX_LOG_NULL_PARA(!h ? "wVprInst" : !text ? "pRlt" : "nLen", "false", 0);
        return 0;
    }
    const int ret = inst(h)->get_result(text, len);
    if (ret != 0) {
        WKX_LOG(ERROR) << "wWkxVprGetResult" << "WKX::VprInst get_result fail, ret=" << ret << WKX_ERR_RET(0);
        return 0;
    }
    return 1;
}
