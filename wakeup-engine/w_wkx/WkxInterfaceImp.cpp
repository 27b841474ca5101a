/*
 * Carries out the manager's calls: each checks its arguments, forwards the work and returns an int
 * code. Instances are built and deleted here, parameters go by index range to the WkxCfg singleton
 * or the feature function table, and resource calls go to pGlobalResMgr, which must exist first.
 * Resource keys are copied with bounded type names before they are passed on. Updating a speech or
 * ivector resource first runs the raw data through resUpdateHelper, which needs pGlobalWkxMgr. The
 * two default callbacks close the file.
 */
#include "WkxInterfaceImp.h"

#include "WkxCfg.h"
#include "WkxFuncTables.h"
#include "WkxInst.h"
#include "resUpdateHelper.h"
#include "wkx_log.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace WKX {
// Null until a manager is published here; wWkxResourceUpdate refuses to run while it is null,
// because it hands this pointer to resUpdateHelper.
WkxInterfaceImp* pGlobalWkxMgr = nullptr;
}

using WKX::FuncTraceScope;
using WKX::pGlobalResMgr;

namespace {

// Keys copied with their type names cut to 15 characters.
ResSet copy_key(const ResSet* k)
{
    ResSet c;
    c.nResID_ = k->nResID_;
    // Copies 15 bytes whatever the name's length, so the source field must have that many
    // readable. The terminator set next makes the copy usable with strcmp and the log: a
    // 20-character type keeps its first 15.
    std::memcpy(c.szResType_, k->szResType_, 15);
    c.szResType_[15] = '\0';
    return c;
}

std::vector<ResSet> copy_keys(const ResSet* deps, uint32_t n)
{
    std::vector<ResSet> out;
    // A null deps gives an empty list whatever n says, so a stray count never leads to a read
    // through null.
    if (deps)
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(copy_key(deps + i));
    return out;
}

// Returns true when the manager is missing, having logged it; the caller must then return the same
// code itself. The code is a parameter because the resource parameter calls report
// WWKX_ERROR_NULL_HANDLE where the others report WWKX_ERROR_NOT_INIT.
bool null_res_mgr(int code, const char* codeName)
{
    if (pGlobalResMgr)
        return false;
    WKX_LOG_NULL_HANDLE("WKX::pGlobalResMgr", codeName, code);
    return true;
}

} // namespace

// Only traces: constructing a manager does not set pGlobalWkxMgr.
WkxInterfaceImp::WkxInterfaceImp() { FuncTraceScope trace("WkxInterfaceImp"); }

WkxInterfaceImp::~WkxInterfaceImp() { FuncTraceScope trace("~WkxInterfaceImp"); }

// Builds in two steps, constructor then init, and writes the instance to *ppInst only when both
// succeed. The output is nulled beforehand, so after any later failure the host holds null and not
// a stale pointer.
int WkxInterfaceImp::wWkxCreate(WkxInstBase** ppInst)
{
    FuncTraceScope trace("wWkxCreate");
    if (!ppInst) {
        WKX_LOG_NULL_HANDLE("wWkxInst", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    *ppInst = nullptr;
    // The nothrow form turns a failed allocation into null, which the next test reports as a code.
    WKX::WkxInst* inst = new (std::nothrow) WKX::WkxInst;
    if (!inst)
        return WWKX_ERROR_NULL_HANDLE;
    int ret;
    // An exception leaving init becomes an error code, so it does not cross the interface into the
    // host and the half-built instance still reaches the delete below.
    try {
        ret = inst->init();
    } catch (...) {
        ret = WWKX_ERROR_NULL_HANDLE;
    }
    // An instance whose construction failed holds no modules: it is not
    // handed out.
    if (ret != 0) {
        WKX_LOG(ERROR) << " | WkxInst construction failed" << WKX_ERR_RET(ret);
        delete inst;
        return ret;
    }
    *ppInst = inst;
    return 0;
}

int WkxInterfaceImp::wWkxDestroy(WkxInstBase* pInst)
{
    FuncTraceScope trace("wWkxDestroy");
    if (!pInst) {
        WKX_LOG_NULL_HANDLE("wWkxInst", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    // The downcast is needed because in_callback is not part of WkxInstBase. It holds only for
    // pointers that came from wWkxCreate, which makes nothing but WkxInst.
    WKX::WkxInst* inst = static_cast<WKX::WkxInst*>(pInst);
    // From inside its own callback the instance is still in use.
    if (inst->in_callback()) {
        WKX_LOG(ERROR) << " | wWkxDestroy from the instance's own callback" << WKX_ERR_RET(WWKX_ERROR_ALREADY_START);
        return WWKX_ERROR_ALREADY_START;
    }
    delete inst;
    return 0;
}

// The name is turned into an index and the index range picks the owner: WkxCfg for the first
// range, the feature module for the second. An index outside both ends at the last return. Both
// tests depend on the order of the parameter enum, so a new entry must be placed inside the right
// range.
int WkxInterfaceImp::wWkxSetParam(const char* pParam, const char* pValue)
{
    FuncTraceScope trace("wWkxSetParam");
    if (!pParam) {
        WKX_LOG_NULL_PARA("pParam", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (!pValue) {
        WKX_LOG_NULL_PARA("pValue", "WWKX_ERROR_INVALID_PARA_VALUE", WWKX_ERROR_INVALID_PARA_VALUE);
        return WWKX_ERROR_INVALID_PARA_VALUE;
    }
    const int index = wkx_param_find(pParam, 77);
    // The upper bound here is wwkx_param_mlpDim, while wWkxGetParam stops at wwkx_param_version,
    // so the settable and readable ranges are kept separately.
    if (index >= wwkx_param_normal_none && index <= wwkx_param_mlpDim)
        return WkxCfg::instance().set_para_value(pParam, pValue) ? 0 : WWKX_ERROR_INVALID_PARA;
    if (index >= wfea_param_isFtrJump && index <= wmlp_param_normal_count) {
        const int ret = WKX::gFeaFuncTable.wWkxFeaSetParam(pParam, pValue);
        if (ret != 0) {
            WKX_LOG(ERROR) << "wFeaSetParam set: " << pParam << " to " << pValue << " fail." << WKX_ERR_RET(ret);
            return ret;
        }
        WKX_LOG(INFO) << "wWkxSetParam" << " | SetParam " << pParam << " Success";
        return 0;
    }
    return WWKX_ERROR_INVALID_PARA;
}

int WkxInterfaceImp::wWkxGetParam(const char* pParam, char* pValue, uint32_t nLen)
{
    FuncTraceScope trace("wWkxGetParam");
    if (!pParam) {
        WKX_LOG_NULL_PARA("pParam", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (!pValue) {
        WKX_LOG_NULL_PARA("pValue", "WWKX_ERROR_INVALID_PARA_VALUE", WWKX_ERROR_INVALID_PARA_VALUE);
        return WWKX_ERROR_INVALID_PARA_VALUE;
    }
    const int index = wkx_param_find(pParam, 77);
    if (index >= wwkx_param_normal_none && index <= wwkx_param_version)
        return WkxCfg::instance().get_para_value(pParam, pValue, nLen) ? 0 : WWKX_ERROR_INVALID_PARA;
    if (index >= wfea_param_isFtrJump && index <= wmlp_param_normal_count) {
        // The feature table takes a signed length. Without the clamp a size such as 0x80000000
        // would turn negative in the cast; it is passed as 2147483647 instead.
        const int len = nLen > 0x7fffffffu ? 0x7fffffff : (int)nLen;
        const int ret = WKX::gFeaFuncTable.wWkxFeaGetParam(pParam, pValue, len);
        if (ret != 0) {
            // A refused read leaves the caller's buffer as it was, perhaps
            // without a terminator: print no more than its length.
            WKX_LOG(ERROR) << "wFeaGetParam get: " << pParam << " to " << std::string(pValue, strnlen(pValue, nLen))
                           << " fail." << WKX_ERR_RET(ret);
            return ret;
        }
        WKX_LOG(INFO) << "wWkxGetParam" << "| GetParam " << pParam << " Success";
        return 0;
    }
    return WWKX_ERROR_INVALID_PARA;
}

// Returns the resource manager's own code once the checks pass; a location other than 0 or 1 is
// refused before the manager is called.
int WkxInterfaceImp::wWkxResourceAdd(const ResSet* key, const void* pRes, int32_t eResLocation, uint32_t nResSize,
                                     const ResSet* deps, uint32_t nDeps)
{
    FuncTraceScope trace("wWkxResourceAdd");
    if (null_res_mgr(WWKX_ERROR_NOT_INIT, "WWKX_ERROR_NOT_INIT"))
        return WWKX_ERROR_NOT_INIT;
    if (!key) {
        WKX_LOG_NULL_PARA("key", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    const ResSet k = copy_key(key);
    const std::vector<ResSet> d = copy_keys(deps, nDeps);
    int ret;
    if (eResLocation == 0) {
        // Location 0 passes pRes as a C string and drops the dependencies: null and 0 go in their
        // place.
        ret = pGlobalResMgr->Res_add(&k, static_cast<const char*>(pRes), nResSize, nullptr, 0);
    } else if (eResLocation == 1) {
        // An empty list is passed as null with count 0, since data() of an empty vector need not
        // be null.
        ret = pGlobalResMgr->Res_addM(&k, pRes, nResSize, d.empty() ? nullptr : d.data(), (int32_t)d.size(), 0);
    } else {
        WKX_LOG(ERROR) << " | eResLocation Type= " << eResLocation << " don't support"
                       << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (ret != 0)
        WKX_LOG(ERROR) << " |ResType = " << k.szResType_ << ", ResID = " << k.nResID_ << ", ret = " << ret
                       << WKX_ERR_RET(ret);
    else
        WKX_LOG(INFO) << " | Success ResType = " << k.szResType_ << ", ResID = " << k.nResID_;
    return ret;
}

// Speech and ivector data are first processed by resUpdateHelper and its output is stored;
// WKX_CONTENT is stored as given; other types are refused. A failure before Res_update returns
// early, so the resource manager is not asked to change anything.
int WkxInterfaceImp::wWkxResourceUpdate(const ResSet* key, const void* pRes, uint32_t nResSize, const ResSet* deps,
                                        uint32_t nDeps)
{
    FuncTraceScope trace("wWkxResourceUpdate");
    if (null_res_mgr(WWKX_ERROR_NOT_INIT, "WWKX_ERROR_NOT_INIT"))
        return WWKX_ERROR_NOT_INIT;
    if (!WKX::pGlobalWkxMgr) {
        WKX_LOG_NULL_HANDLE("WKX::pGlobalWkxMgr", "WWKX_ERROR_NOT_INIT", WWKX_ERROR_NOT_INIT);
        return WWKX_ERROR_NOT_INIT;
    }
    if (!pRes) {
        WKX_LOG_NULL_PARA("pRes", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (nResSize == 0) {
        WKX_LOG_NULL_PARA("nResSize>0", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (!key) {
        WKX_LOG_NULL_PARA("key", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    const ResSet k = copy_key(key);
    // data and len start as the caller's buffer and stay so for WKX_CONTENT; for the other two
    // types the helper receives their addresses and can redirect them.
    const void* data = pRes;
    uint32_t len = nResSize;
    // Declared outside the branch because data may point into it: the buffer must live until
    // Res_update has read it.
    std::vector<char> result;
    if (std::strcmp(k.szResType_, "WKX_SPEECH") == 0 || std::strcmp(k.szResType_, "WKX_IVECTOR") == 0) {
        const bool speech = std::strcmp(k.szResType_, "WKX_SPEECH") == 0;
        result.assign(resUpdateHelper::kResultCap, '\0');
        WkxUpdateRlt rlt{};
        // Both pointers begin at the start of the zero-filled buffer, which must not be resized
        // from here on or they would dangle.
        rlt.pBuf = rlt.pCur = result.data();
        std::snprintf(rlt.szRltType, sizeof rlt.szRltType, "%s", speech ? "rlt_dec_state" : "rlt_vpr_ivec");
        std::map<std::string, std::string> params;
        if (speech)
            params["wdec_param_bFillerDec"] = "true";
        // The helper gets the shortened key but the caller's own deps array; the shortened copies
        // are made afterwards for Res_update.
        const int ret = resUpdateHelper::process(&rlt, WKX::pGlobalWkxMgr, params, &k, pRes, nResSize, &data, &len,
                                                 deps, nDeps);
        if (ret != 0) {
            WKX_LOG(ERROR) << " | resUpdateHelper extract res fail, ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
    } else if (std::strcmp(k.szResType_, "WKX_CONTENT") != 0) {
        WKX_LOG(ERROR) << "ResUpdate is NOT support, szType=" << k.szResType_
                       << WKX_ERR_RET(WWKX_ERROR_RES_UPDATE_TYPE);
        return WWKX_ERROR_RES_UPDATE_TYPE;
    }
    const std::vector<ResSet> d = copy_keys(deps, nDeps);
    const int ret = pGlobalResMgr->Res_update(&k, data, len, d.empty() ? nullptr : d.data(), (int32_t)d.size());
    if (ret != 0)
        WKX_LOG(ERROR) << " | pWkxInst->Res_update fail, ret = " << ret << WKX_ERR_RET(ret);
    return ret;
}

int WkxInterfaceImp::wWkxResourceSave(const ResSet* key, void* pRes, uint32_t maxLength, uint32_t* pLength)
{
    FuncTraceScope trace("wWkxResourceSave");
    if (null_res_mgr(WWKX_ERROR_NOT_INIT, "WWKX_ERROR_NOT_INIT"))
        return WWKX_ERROR_NOT_INIT;
    if (!pRes) {
        WKX_LOG_NULL_PARA("pRes", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (maxLength == 0) {
        WKX_LOG_NULL_PARA("maxLength>0", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    // Reached with at least one of the two null; when both are, the log names key.
    if (!key || !pLength) {
        WKX_LOG_NULL_PARA(key ? "pLength" : "key", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    const ResSet k = copy_key(key);
    // maxLength is the capacity of pRes, and pLength, already checked, is passed for the manager
    // to report through.
    const int ret = pGlobalResMgr->Res_save(&k, pRes, maxLength, pLength);
    if (ret != 0)
        WKX_LOG(ERROR) << " | pGlobalResMgr->Res_save fail, ret = " << ret << WKX_ERR_RET(ret);
    return ret;
}

int WkxInterfaceImp::wWkxResourceDelete(const ResSet* key)
{
    FuncTraceScope trace("wWkxResourceDelete");
    if (null_res_mgr(WWKX_ERROR_NOT_INIT, "WWKX_ERROR_NOT_INIT"))
        return WWKX_ERROR_NOT_INIT;
    if (!key) {
        WKX_LOG_NULL_PARA("key", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    const ResSet k = copy_key(key);
    const int ret = pGlobalResMgr->Res_delete(&k);
    if (ret != 0)
        WKX_LOG(ERROR) << " | ResType = " << k.szResType_ << ", ResID = " << k.nResID_ << ", ret = " << ret
                       << WKX_ERR_RET(ret);
    else
        WKX_LOG(INFO) << " | Success ResType = " << k.szResType_ << ", ResID = " << k.nResID_;
    return ret;
}

namespace {

// The resource parameter calls: the same checks, call and messages; the
// success line shows the value given or read.
template <class Call>
int resource_parameter(const char* trace, const ResSet* key, const char* param, const char* value, Call call)
{
    // The shared checks finish before call runs, so the lambdas may use pGlobalResMgr without
    // testing it.
    FuncTraceScope scope(trace);
    if (null_res_mgr(WWKX_ERROR_NULL_HANDLE, "WWKX_ERROR_NULL_HANDLE"))
        return WWKX_ERROR_NULL_HANDLE;
    if (!param || !key) {
        WKX_LOG_NULL_PARA(param ? "key" : "param", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (!value) {
        WKX_LOG_NULL_PARA("value", "WWKX_ERROR_INVALID_PARA_VALUE", WWKX_ERROR_INVALID_PARA_VALUE);
        return WWKX_ERROR_INVALID_PARA_VALUE;
    }
    const ResSet k = copy_key(key);
    // k is a local, so the pointer given to call is good only until this function returns.
    const int ret = call(&k);
    // The failure line leaves value out: after a failed read the buffer may hold no terminated
    // text. The success line prints it as a C string.
    if (ret != 0)
        WKX_LOG(ERROR) << " | ResType = " << k.szResType_ << ", ResID = " << k.nResID_ << ", param = " << param
                       << ", ret = " << ret << WKX_ERR_RET(ret);
    else
        WKX_LOG(INFO) << " | Success ResType = " << k.szResType_ << ", ResID = " << k.nResID_ << " param = " << param
                      << " value = " << value;
    return ret;
}

} // namespace

int WkxInterfaceImp::wWkxResourceSetParameter(const ResSet* key, const char* param, const char* value)
{
    // Capturing by reference works because the lambda is run before resource_parameter returns.
    return resource_parameter("wWkxResourceSetParameter", key, param, value,
                              [&](const ResSet* k) { return pGlobalResMgr->Res_setParam(k, param, value); });
}

int WkxInterfaceImp::wWkxResourceGetParameter(const ResSet* key, const char* param, char* value, uint32_t nLen)
{
    // Here value is the output buffer. Its capacity nLen travels only inside the lambda, so the
    // shared code cannot bound what it prints.
    return resource_parameter("wWkxResourceGetParameter", key, param, value,
                              [&](const ResSet* k) { return pGlobalResMgr->Res_getParam(k, param, value, nLen); });
}

// Logs the result and the user pointer's address. A null result is shown as empty text, since
// streaming a null char pointer is undefined.
int DefaultWakeUpCallBack(void* pUserParam, const char* pResult)
{
    FuncTraceScope trace("DefaultWakeUpCallBack");
    WKX_LOG(INFO) << "DefaultWakeUpCallBack:wkx_param=" << (pResult ? pResult : "") << " userparam=" << pUserParam;
    return 0;
}

// Has the same signature as the wake-up default but ignores both arguments, so a null result is
// harmless; it leaves only a trace and returns 0.
int DefaultDoNothingCallBack(void*, const char*)
{
    FuncTraceScope trace("DefaultDoNothingCallBack");
    return 0;
}
