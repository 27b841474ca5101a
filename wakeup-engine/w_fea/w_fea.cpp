// The feature module: the process-wide [fea] block and the functions over
// feature-instance handles, each checking its arguments, logging and
// forwarding to the instance.
#include "FeaCfg.h"
#include "MlpCfg.h"
#include "w_fea_def.h"
#include "w_fea_def_null.h"
#include "wkx_fea_api.h"
#include "wkx_testhook.h"

#include <cstring>
#include <new>
#include <string>

using WKX::FeaInstBase;

// Static storage leaves its pointers null until wWkxFeaInitialize fills them, which is what
// wWkxFeaUninitialize tests for.
WkxMlpFuncTable gMlpFuncTable;

namespace {

// Valid for handles made by wWkxFeaCreateInst, which stores a FeaInstBase pointer; the cast from
// void* checks nothing.
FeaInstBase* inst(void* h) { return static_cast<FeaInstBase*>(h); }

bool null_handle(void* h)
{
    if (h)
        return false;
    WKX_LOG_NULL_HANDLE("wFeaInst", "WFEA_ERROR_NULL_HANDLE", WFEA_ERROR_NULL_HANDLE);
    return true;
}

// For logging a caller's buffer that may lack a terminator: at most len bytes are examined, and a
// len of 0 or less gives an empty string without reading buf.
std::string bounded(const char* buf, int len) { return std::string(buf, len > 0 ? strnlen(buf, (size_t)len) : 0); }

// The name and value checks of the instance's parameter set and get.
int param_checks(const char* name, const void* value)
{
    if (!name) {
        WKX_LOG_NULL_PARA("param", "WFEA_ERROR_INVALID_PARA", WFEA_ERROR_INVALID_PARA);
        return WFEA_ERROR_INVALID_PARA;
    }
    if (!value) {
        WKX_LOG_NULL_PARA("value", "WFEA_ERROR_INVALID_PARA_VALUE", WFEA_ERROR_INVALID_PARA_VALUE);
        return WFEA_ERROR_INVALID_PARA_VALUE;
    }
    return 0;
}

} // namespace

int wWkxFeaInitialize(const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxFeaInitialize");
    // The table is filled before anything can fail, so wWkxFeaUninitialize can still reach the
    // network module after an unsuccessful initialisation.
    gMlpFuncTable = {wWkxMLPInitialize, wWkxMLPUninitialize, wWkxMLPStart, wWkxMLPStop,
                     wWkxMLPCreate, wWkxMLPDestroy, wWkxMLPParameterSet, wWkxMLPParameterGet,
                     wWkxMLPwrite, wWkxMLPFlushTask, wWkxMLPReadMlpFea, wWkxMLPReset};
    // The network module comes up first; if it fails, its code is returned and the [fea] block is
    // not loaded.
    int ret = wWkxMLPInitialize(cfgPath);
    if (ret != 0)
        return ret;
    if ((ret = wkx_test_init_fault("fea", 20001)) != 0)
        return ret;
    FeaCfg::instance().init(cfgPath);
    WKX_LOG(INFO) << "wWkxFeaInitialize" << " | param: " << FeaCfg::instance().to_string();
    return 0;
}

int wWkxFeaUninitialize()
{
    WKX::FuncTraceScope trace("wWkxFeaUninitialize");
    if (gMlpFuncTable.wWkxMLPUninitialize)
        gMlpFuncTable.wWkxMLPUninitialize();
    return 0;
}

// Changes the process-wide block, not an instance. The feature type in particular must be set
// before wWkxFeaCreateInst, which reads it to choose the class.
int wWkxFeaSetParam(const char* name, const char* value)
{
    WKX::FuncTraceScope trace("wWkxFeaSetParam");
    if (const int r = param_checks(name, value))
        return r;
    if (!FeaCfg::instance().set_para_value(name, value)) {
        WKX_LOG(ERROR) << "invalid para , param = " << name << ", value = " << value
                       << WKX_ERR_RET(WFEA_ERROR_SET_REFUSED);
        return WFEA_ERROR_SET_REFUSED;
    }
    WKX_LOG(INFO) << "wWkxFeaSetParam" << " | Success  para , param = " << name << ", value = " << value;
    return 0;
}

int wWkxFeaGetParam(const char* name, char* value, int len)
{
    WKX::FuncTraceScope trace("wWkxFeaGetParam");
    if (const int r = param_checks(name, value))
        return r;
    // On refusal the buffer's contents are uncertain, so the error line logs it through bounded();
    // the success line relies on a terminated string.
    if (!FeaCfg::instance().get_para_value(name, value, len)) {
        WKX_LOG(ERROR) << " | invalid para , param = " << name << ", value = " << bounded(value, len)
                       << WKX_ERR_RET(WFEA_ERROR_GET_REFUSED);
        return WFEA_ERROR_GET_REFUSED;
    }
    WKX_LOG(INFO) << "wWkxFeaGetParam" << " | Success  para , param = " << name << ", value = " << value;
    return 0;
}

int wWkxFeaCreateInst(void** out)
{
    WKX::FuncTraceScope trace("wWkxFeaCreateInst");
    if (!out) {
        WKX_LOG_NULL_HANDLE("wFeaInst", "WFEA_ERROR_NULL_HANDLE", WFEA_ERROR_NULL_HANDLE);
        return WFEA_ERROR_NULL_HANDLE;
    }
    // Held as the base pointer because inst() casts the handle straight back to FeaInstBase*;
    // storing a derived pointer in the void* could yield a different address.
    FeaInstBase* p = nullptr;
    if (FeaCfg::instance().get_wfea_param_feaType() == 7)
        p = new (std::nothrow) WKX::FeaInstNull();
    else
        p = new (std::nothrow) WKX::FeaInst();
    // The nothrow form turns a failed allocation of the object into this return, and *out is then
    // left unwritten.
    if (!p)
        return WFEA_ERROR_NULL_HANDLE;
    *out = p;
    return 0;
}

int wWkxFeaDestroyInst(void* h)
{
    WKX::FuncTraceScope trace("wWkxFeaDestroyInst");
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    // The handle is dangling from here on, and so are copies of it; the caller has to drop them.
    delete inst(h);
    return 0;
}

int wWkxFeaSetParameter(void* h, const char* name, const char* value)
{
    WKX::FuncTraceScope trace("wWkxFeaSetParameter");
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    if (const int r = param_checks(name, value))
        return r;
    // The instance's own code is passed back unchanged, whereas the process-wide setter reports a
    // refusal as WFEA_ERROR_SET_REFUSED.
    const int r = inst(h)->setParam(name, value);
    if (r != 0) {
        WKX_LOG(ERROR) << "wWkxFeaSetParameter" << " | invalid para , param = " << name << ", value = " << value;
        return r;
    }
    WKX_LOG(INFO) << "wWkxFeaSetParameter" << " | Success  para , param = " << name << ", value = " << value;
    return 0;
}

int wWkxFeaGetParameter(void* h, const char* name, char* value, int len)
{
    WKX::FuncTraceScope trace("wWkxFeaGetParameter");
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    if (const int r = param_checks(name, value))
        return r;
    const int r = inst(h)->getParm(name, value, len);
    if (r != 0) {
        WKX_LOG(ERROR) << "wWkxFeaGetParameter" << " | invalid para , param = " << name
                       << ", value = " << bounded(value, len);
        return r;
    }
    WKX_LOG(INFO) << "wWkxFeaGetParameter" << " | Success  para , param = " << name << ", value = " << value;
    return 0;
}

int wWkxFeaStart(void* h, const WkxResItem* list, int n)
{
    WKX::FuncTraceScope trace("wWkxFeaStart");
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    if (!list) {
        WKX_LOG_NULL_PARA("pResSet", "WFEA_ERROR_INVALID_PARA_VALUE", WFEA_ERROR_INVALID_PARA_VALUE);
        return WFEA_ERROR_INVALID_PARA_VALUE;
    }
    // The count n goes on unchecked; just the list pointer is tested here.
    const int r = inst(h)->start(list, n);
    if (r != 0)
        WKX_LOG(ERROR) << "wWkxFeaStart" << " |pFeaInst->start ret = " << r << WKX_ERR_RET(r);
    return r;
}

int wWkxFeaStop(void* h)
{
    WKX::FuncTraceScope trace("wWkxFeaStop");
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    const int r = inst(h)->stop();
    if (r != 0)
        WKX_LOG(ERROR) << "wWkxFeaStop" << " |Stop Error ,not start" << WKX_ERR_RET(r);
    return r;
}

// nBytes counts bytes, so 160 samples are passed as 320. The instance's result is dropped: 0 means
// the arguments were accepted, not that a frame is ready.
int wWkxFeaAudioWrite(void* h, const short* samples, int nBytes)
{
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    if (!samples) {
        WKX_LOG_NULL_PARA("samples", "WFEA_ERROR_INVALID_PARA", WFEA_ERROR_INVALID_PARA);
        return WFEA_ERROR_INVALID_PARA;
    }
    inst(h)->audioWrite(samples, nBytes);
    return 0;
}

// Returns the instance's read result rather than a status, so a null handle gives 0 instead of
// WFEA_ERROR_NULL_HANDLE. A null frames pointer also gives 0, but without a log line.
int wWkxFeaFeatureRead(void* h, const short** frames, int max)
{
    if (!h) {
        WKX_LOG(ERROR) << "wWkxFeaFeatureRead" << " |inst is NULL" << WKX_ERR_RET(0);
        return 0;
    }
    return frames ? inst(h)->featureRead(frames, max) : 0;
}

// Follows the same convention as wWkxFeaFeatureRead: 0 covers a missing handle, frame or name, and
// of these the handle alone is logged.
int wWkxFeaReadFrontFea(void* h, const float** frame, const char* name)
{
    if (!h) {
        WKX_LOG(ERROR) << "wWkxFeaReadFrontFea" << " |inst is NULL" << WKX_ERR_RET(0);
        return 0;
    }
    return frame && name ? inst(h)->readSArnFb(frame, name) : 0;
}

int wWkxFeaFlush(void* h)
{
    WKX::FuncTraceScope trace("wWkxFeaFlush");
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    // Nothing from the flush itself is reported; a non-null handle yields 0.
    inst(h)->flush();
    return 0;
}

int wWkxFeaReset(void* h)
{
    WKX::FuncTraceScope trace("wWkxFeaReset");
    if (null_handle(h))
        return WFEA_ERROR_NULL_HANDLE;
    inst(h)->reset();
    return 0;
}
