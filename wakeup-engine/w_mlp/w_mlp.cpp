// The acoustic-model module: the process-wide [mlp] block and the functions
// over MlpInst handles, each checking its arguments first.
#include "MlpCfg.h"
#include "w_mlp.h"
#include "w_mlp_def.h"
#include "wkx_testhook.h"

#include <new>

namespace {
// The handle is the MlpInst pointer that wWkxMLPCreate stored. The cast checks nothing, so callers
// test for null first.
MlpInst* inst(void* h) { return static_cast<MlpInst*>(h); }
} // namespace

// Fills the process-wide block that MlpInst's constructor copies, so it has to run before
// wWkxMLPCreate for the file's values to reach an instance.
int wWkxMLPInitialize(const char* cfgPath)
{
    WKX::FuncTraceScope trace("wWkxMLPInitialize");
    if (const int fault = wkx_test_init_fault("mlp", 50001))
        return fault;
    MlpCfg& cfg = MlpCfg::instance();
    cfg.init(cfgPath);
    // Every stride-th frame is evaluated: below 1 there is no such frame.
    if (cfg.get_wmlp_param_nframe_stride() < 1) {
        WKX_LOG(ERROR) << "wWkxMLPInitialize" << " | wmlp_param_nframe_stride = " << cfg.get_wmlp_param_nframe_stride()
                       << " below 1, 2 kept";
        // A configured stride of 0 or -3 is replaced by 2 and initialization still succeeds. This
        // comes before the summary below, so the log shows the value in force.
        cfg.wmlp_param_nframe_stride_ = 2;
    }
    WKX_LOG(INFO) << "wWkxMLPInitialize" << " | param: " << cfg.to_string();
    return 0;
}

int wWkxMLPUninitialize()
{
    WKX::FuncTraceScope trace("wWkxMLPUninitialize");
    return 0;
}

// Creation takes two steps: the constructor copies the parameter block, then init picks the
// evaluator. *phHandle is written only after both succeed, so on failure the caller's variable
// keeps its old value.
int wWkxMLPCreate(void** phHandle)
{
    WKX::FuncTraceScope trace("wWkxMLPCreate");
    if (!phHandle) {
        WKX_LOG_NULL_HANDLE("phHandle", "WMLP_ERROR_INVALID_HANDLE", WMLP_ERROR_INVALID_HANDLE);
        return WMLP_ERROR_INVALID_HANDLE;
    }
    MlpInst* p = new (std::nothrow) MlpInst();
    if (!p)
        return WMLP_ERROR_INVALID_HANDLE;
    const int ret = p->init();
    if (ret != 0) {
        WKX_LOG(ERROR) << "mlpInst->init ret = " << ret << WKX_ERR_RET(ret);
        // The handle has not been handed out yet, so the half-built instance must be freed here.
        delete p;
        return ret;
    }
    *phHandle = p;
    return 0;
}

// Ends the handle's life together with the evaluator it owns. The caller must not use the handle
// afterwards.
void wWkxMLPDestroy(void* mlpHandle)
{
    WKX::FuncTraceScope trace("wWkxMLPDestroy");
    if (!mlpHandle) {
        WKX_LOG(ERROR) << "wWkxMLPDestroy" << " | Inst is NULL";
        return;
    }
    delete inst(mlpHandle);
}

int wWkxMLPStart(void* mlpHandle, const MlpResEntry* pResSet, int nResCount)
{
    WKX::FuncTraceScope trace("wWkxMLPStart");
    if (!mlpHandle) {
        WKX_LOG_NULL_HANDLE("mlpHandle", "WMLP_ERROR_INVALID_PARA_VALUE", WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    if (!pResSet) {
        WKX_LOG_NULL_PARA("pResSet", "WMLP_ERROR_INVALID_PARA_VALUE", WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    // MlpInst::start reads the first entry without testing the count, so an empty set has to be
    // refused here.
    if (nResCount <= 0) {
        WKX_LOG_NULL_PARA("nResCount > 0", "WMLP_ERROR_INVALID_PARA_VALUE", WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    return inst(mlpHandle)->start(pResSet, nResCount);
}

int wWkxMLPStop(void* mlpHandle)
{
    WKX::FuncTraceScope trace("wWkxMLPStop");
    if (!mlpHandle) {
        WKX_LOG_NULL_HANDLE("mlpHandle", "WMLP_ERROR_INVALID_PARA_VALUE", WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    inst(mlpHandle)->stop();
    return 0;
}

void wWkxMLPReset(void* mlpHandle)
{
    WKX::FuncTraceScope trace("wWkxMLPReset");
    if (!mlpHandle) {
        WKX_LOG(ERROR) << "wWkxMLPReset" << " | Inst is Null";
        return;
    }
    inst(mlpHandle)->reset();
}

namespace {
// The checks parameter set and get share.
int param_checks(void* h, const char* para, const void* value)
{
    // The order decides which code is returned when several arguments are null: handle (50004),
    // then name (50002), then value (50003). For a get, value is the buffer to be filled.
    if (!h) {
        WKX_LOG_NULL_HANDLE("phHandle", "WMLP_ERROR_INVALID_HANDLE", WMLP_ERROR_INVALID_HANDLE);
        return WMLP_ERROR_INVALID_HANDLE;
    }
    if (!para) {
        WKX_LOG_NULL_PARA("para", "WMLP_ERROR_INVALID_PARA", WMLP_ERROR_INVALID_PARA);
        return WMLP_ERROR_INVALID_PARA;
    }
    if (!value) {
        WKX_LOG_NULL_PARA("value", "WMLP_ERROR_INVALID_PARA_VALUE", WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    return 0;
}
} // namespace

int wWkxMLPParameterSet(void* phHandle, const char* para, const char* value)
{
    WKX::FuncTraceScope trace("wWkxMLPParameterSet");
    if (const int r = param_checks(phHandle, para, value))
        return r;
    const int r = inst(phHandle)->set_param(para, value);
    if (r != 0)
        WKX_LOG(ERROR) << "wWkxMLPParameterSet" << " | pMlpInst->set_param ret = " << r << WKX_ERR_RET(r);
    return r;
}

int wWkxMLPParameterGet(void* phHandle, const char* para, char* value, int len)
{
    WKX::FuncTraceScope trace("wWkxMLPParameterGet");
    if (const int r = param_checks(phHandle, para, value))
        return r;
    const int r = inst(phHandle)->get_parrm(para, value, len);
    if (r != 0)
        WKX_LOG(ERROR) << "wWkxMLPParameterGet" << " | pMlpInst->get_parrm ret = " << r << WKX_ERR_RET(r);
    return r;
}

// Feeds one frame and evaluates on the same call, since MlpInst::write runs the evaluator right
// after handing it the frame.
int wWkxMLPwrite(void* mlpHandle, const int32_t* in)
{
    if (!mlpHandle) {
        WKX_LOG_NULL_HANDLE("mlpHandle", "WMLP_ERROR_INVALID_HANDLE", WMLP_ERROR_INVALID_HANDLE);
        return WMLP_ERROR_INVALID_HANDLE;
    }
    if (!in) {
        WKX_LOG_NULL_PARA("in", "WMLP_ERROR_INVALID_PARA_VALUE", WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    MlpFrame rec;
    // The counter steps after it is read, so the first frame after a start carries serial 0, the
    // next one 1.
    rec.serial = inst(mlpHandle)->next_serial();
    // The record carries the caller's pointer; no samples are copied at this point.
    rec.data = in;
    inst(mlpHandle)->write(rec);
    return 0;
}

// Returns a row count, not a status. A null handle or null rows gives 0, which a caller cannot
// tell from having no rows ready.
int wWkxMLPReadMlpFea(void* mlpHandle, const int16_t** rows, int capacity)
{
    if (!mlpHandle) {
        WKX_LOG(ERROR) << "wWkxMLPReadMlpFea" << " |mlpHandle is NULL" << WKX_ERR_RET(0);
        return 0;
    }
    if (!rows)
        return 0;
    return inst(mlpHandle)->read(rows, capacity);
}

// Runs the evaluator once more without a new frame, passing true where a write passes false.
int wWkxMLPFlushTask(void* mlpHandle)
{
    WKX::FuncTraceScope trace("wWkxMLPFlushTask");
    if (!mlpHandle) {
        WKX_LOG_NULL_HANDLE("mlpHandle", "WMLP_ERROR_INVALID_PARA_VALUE", WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    inst(mlpHandle)->flush();
    return 0;
}
