/*
 * Runs one engine instance: it owns the module instances, cuts the host's audio into chunks and
 * leads them through optional voice activity detection and the front end to the decoder, the
 * voiceprint or both, as the mode asks. Results are kept in one text buffer per type and announced
 * through callbacks. The order of use is init, parameters, start, writes, stop; state_ is 1
 * between start and stop and guards that order. The modules are reached through the global
 * function tables, which must be filled before init. Host calls go through guarded, which turns
 * exceptions into an error code.
 */
#include "WkxInst.h"

#include "AutoClean.h"
#include "IRes.h"
#include "WfstNet.h"
#include "WkxFuncTables.h"
#include "WkxInterfaceImp.h"
#include "WkxMemResBase.h"
#include "WkxResParser.h"
#include "StateArcNet.h"
#include "wkx_log.h"
#include "wkx_str.h"
#include "wkx_testhook.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

namespace WKX {

namespace {

// The position in this list is the FUNC_ index into callbacks_ and userParams_, so the names must
// stay in the order of that enum. The same holds for kRltNames and kRltCapacity with the RLT_ enum
// and rlts_.
const char* const kFuncNames[FUNC_COUNT] = {"func_wake_up",   "func_warm_up", "func_dec_state", "func_vad_begin",
                                            "func_vpr_rlt",   "func_log_pcm", "func_pre_wakeup"};
const char* const kRltNames[RLT_COUNT] = {"rlt_warm_up",   "rlt_wake_up", "rlt_vpr_ivec",  "rlt_vpr_score",
                                          "rlt_dec_state", "rlt_log_pcm", "rlt_pre_wakeup"};
// Sizes in bytes with the closing zero counted: a slot of 1024 holds a text of at most 1023.
const int32_t kRltCapacity[RLT_COUNT] = {1024, 1024, 4096, 1024, 1024, 1024, 1024};

// Decoder result types in the order they are asked for, and their slots.
const int kDecTypes[4] = {3, 2, 0, 1};
// Read side by side with kDecTypes: entry 3 is decoder type 1, whose text goes to RLT_WAKE_UP and
// to the FUNC_WAKE_UP callback. The three arrays must change together.
const int kDecSlot[4] = {RLT_PRE_WAKEUP, RLT_LOG_PCM, RLT_WARM_UP, RLT_WAKE_UP};
const int kDecFunc[4] = {FUNC_PRE_WAKEUP, FUNC_LOG_PCM, FUNC_WARM_UP, FUNC_WAKE_UP};

// kMaxSets limits the resource sets taken by one start and also sizes the voiceprint list, and
// kDecCapacity sizes the decoder list. kChunk and kVadBuf are byte counts.
enum { kMaxSets = 18, kDecCapacity = 16, kChunk = 320, kVadBuf = 1024 };

// A null name finds nothing and gives -1, the same as an unknown one.
int find_name(const char* const* names, int n, const char* name)
{
    for (int i = 0; name && i < n; ++i)
        if (std::strcmp(names[i], name) == 0)
            return i;
    return -1;
}

WkxCallBack default_callback(int kind) { return kind == FUNC_WAKE_UP ? DefaultWakeUpCallBack : DefaultDoNothingCallBack; }

// Null when the resource is no general link, so callers test the result before they read through
// it.
void* content(IRes* res)
{
    GeneralResourceLink* l = as_link(res);
    return l ? l->pResObj_ : nullptr;
}

WkxResItem item(void* data, const char* label, int32_t id)
{
    WkxResItem it;
    it.pData = data;
    // The zero fill and the copy of one byte less than the field keep strType terminated; a longer
    // label is cut.
    std::memset(it.strType, 0, sizeof it.strType);
    std::strncpy(it.strType, label, sizeof it.strType - 1);
    it.nId = id;
    return it;
}

// No exception leaves an instance call.
template <class F>
int guarded(const char* op, F f)
{
    // The lambda's own code passes through unchanged; anything thrown, such as a failed
    // allocation, becomes WWKX_ERROR_NULL_HANDLE. Steps done before the throw are undone only
    // where the callee has registered an undo.
    try {
        return f();
    } catch (...) {
        WKX_LOG(ERROR) << op << " | exception" << WKX_ERR_RET(WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
}

// Both ends count. Parameters are routed by index range, so a parameter added inside a range of
// the enum goes to that range's module without any change here.
bool in_range(int i, int lo, int hi) { return i >= lo && i <= hi; }

} // namespace

// Creates no module: the callbacks stay null until init sets the defaults, so the instance is of
// use only after init has answered 0.
WkxInst::WkxInst()
{
    FuncTraceScope trace("WkxInst");
    for (int i = 0; i < FUNC_COUNT; ++i) {
        callbacks_[i] = nullptr;
        userParams_[i] = nullptr;
    }
    sid_[0] = '\0';
    decText_[0] = '\0';
    md5_.init();
}

// Creates the modules one by one and registers an undo after each success, so a failure at any
// step gives back those made before it. The order matters at the end: the voiceprint instance must
// exist before its vector type is read, and the parameter block before the resource parser takes
// its mode.
int WkxInst::init()
{
    FuncTraceScope trace("WkxInst::init");
    spWkx::AutoClean clean;
    // One module handle: its creation code, logged on failure, and its undo.
    auto step = [&clean](int ret, const char* what, std::function<void()> undo) {
        // A failed creation registers no undo, so a step has to leave nothing behind when it
        // reports an error.
        if (ret != 0) {
            WKX_LOG(ERROR) << what << ret << WKX_ERR_RET(ret);
            return ret;
        }
        clean.push(new spWkx::AutoClean::Destroy0([undo] {
            undo();
            return 0;
        }));
        return 0;
    };
    // WKX_TEST_FAIL_INIT can name a step ("inst_vad=40009"): its creation
    // fails with that code, so the tests see the rollback.
    auto hook = [](const char* name) { return wkx_test_init_fault(name, 10008); };
    int ret = hook("inst_aes");
    if (ret == 0)
        ret = gAesFuncTable.wAesCreateInst ? gAesFuncTable.wAesCreateInst(&pAes_) : (int)WWKX_ERROR_NOT_INIT;
    if ((ret = step(ret, " | wAesCreateInst ret = ", [this] {
             gAesFuncTable.wAesDestroyInst(pAes_);
             pAes_ = nullptr;
         })) != 0)
        return ret;
    // The instance and its read buffer count as one step. If the buffer can't be had, the instance
    // is destroyed right here, because the undo for the pair isn't registered yet.
    if ((ret = hook("inst_vad")) == 0 && (ret = gVadFuncTable.wWkxVadCreateInst(&pVad_)) == 0 &&
        !(vadBuf_ = new (std::nothrow) char[kVadBuf])) {
        gVadFuncTable.wWkxVadDestroyInst(pVad_);
        pVad_ = nullptr;
        ret = WWKX_ERROR_NULL_HANDLE;
    }
    if ((ret = step(ret, " |wVadCreateInst ret = ", [this] {
             gVadFuncTable.wWkxVadDestroyInst(pVad_);
             pVad_ = nullptr;
             delete[] vadBuf_;
             vadBuf_ = nullptr;
         })) != 0)
        return ret;
    if ((ret = hook("inst_fea")) == 0)
        ret = gFeaFuncTable.wWkxFeaCreateInst(&pFea_);
    if ((ret = step(ret, " |wFeaCreateInst ret = ", [this] {
             gFeaFuncTable.wWkxFeaDestroyInst(pFea_);
             pFea_ = nullptr;
         })) != 0)
        return ret;
    if ((ret = hook("inst_vpr")) == 0)
        ret = gVprFuncTable.wWkxVprCreateInst(&pVpr_);
    if ((ret = step(ret, " |wVprCreateInst ret = ", [this] {
             gVprFuncTable.wWkxVprDestroyInst(pVpr_);
             pVpr_ = nullptr;
         })) != 0)
        return ret;
    // The interface pointer is copied into the undo as well, so creation and rollback use the same
    // decoder interface.
    DecInterface* decMgr = gDecFuncTable.pDecInterface;
    if ((ret = hook("inst_dec")) == 0)
        ret = decMgr ? decMgr->wDecCreate(&pDec_) : (int)WWKX_ERROR_NOT_INIT;
    // A decoder that reports success but hands back no instance is treated as failed, since later
    // calls use pDec_ without a test.
    if (ret == 0 && !pDec_)
        ret = WWKX_ERROR_NULL_HANDLE;
    if ((ret = step(ret, " |wDecCreate ret = ", [this, decMgr] {
             decMgr->wDecDestroy(pDec_);
             pDec_ = nullptr;
         })) != 0)
        return ret;
    state_ = 0;
    // Each instance works on its own copy of the process-wide block, so parameters set here don't
    // reach other instances.
    pParam_ = new WkxCfg(WkxCfg::instance());
    step(0, "", [this] {
        delete pParam_;
        pParam_ = nullptr;
    });
    pRes_parse_ = new WkxResParser(pGlobalResMgr, pParam_->get_wwkx_param_mode());
    step(0, "", [this] {
        delete pRes_parse_;
        pRes_parse_ = nullptr;
    });
    for (int i = 0; i < RLT_COUNT; ++i) {
        rlts_[i].capacity = kRltCapacity[i];
        rlts_[i].text = new char[kRltCapacity[i]];
        rlts_[i].text[0] = '\0';
        rlts_[i].length = 0;
    }
    ivecType_ = new char[128];
    ivecType_[0] = '\0';
    // The voiceprint's vector type is read once, here. Its number decides for the instance which
    // filter bank is read, which speaker model is asked for and how push pairs frames: 0 is the
    // classic way, anything else the other.
    gVprFuncTable.wWkxVprGetParameter(pVpr_, "wvpr_param_nIvectorType", ivecType_, 128);
    ivecType_[127] = '\0';
    ivecTypeValue_ = str_to_int(ivecType_);
    resetCallBack();
    mlpOut_.reserve(1 << 16);
    // From here on the instance owns everything and destroy_modules takes over the cleaning up.
    clean.commit();
    return 0;
}

// Gives every kind a callable function, which is why call_back needs no null test: registering
// refuses null and unregistering puts the default back.
void WkxInst::resetCallBack()
{
    for (int i = 0; i < FUNC_COUNT; ++i) {
        callbacks_[i] = default_callback(i);
        userParams_[i] = nullptr;
    }
}

// Frees whatever is there and sets each pointer to null, so it also works on an instance whose
// init failed, and a second call does nothing. A module's error is logged and the rest is still
// freed.
void WkxInst::destroy_modules()
{
    int ret;
    delete[] ivecType_;
    ivecType_ = nullptr;
    if (pAes_ && (ret = gAesFuncTable.wAesDestroyInst(pAes_)) != 0)
        WKX_LOG(ERROR) << " |wAesDestroyInst ret = " << ret << WKX_ERR_RET(ret);
    pAes_ = nullptr;
    if (pVad_ && (ret = gVadFuncTable.wWkxVadDestroyInst(pVad_)) != 0)
        WKX_LOG(ERROR) << " |wVadDestroyInst ret = " << ret << WKX_ERR_RET(ret);
    pVad_ = nullptr;
    if (pVpr_ && (ret = gVprFuncTable.wWkxVprDestroyInst(pVpr_)) != 0)
        WKX_LOG(ERROR) << " |wVprDestroyInst ret = " << ret << WKX_ERR_RET(ret);
    pVpr_ = nullptr;
    delete[] vadBuf_;
    vadBuf_ = nullptr;
    if (pFea_ && (ret = gFeaFuncTable.wWkxFeaDestroyInst(pFea_)) != 0)
        WKX_LOG(ERROR) << " | wFeaDestroyInst ret = " << ret << WKX_ERR_RET(ret);
    pFea_ = nullptr;
    // The decoder can be destroyed only through the interface that made it; if that is gone, the
    // pointer is just dropped.
    if (pDec_) {
        DecInterface* decMgr = gDecFuncTable.pDecInterface;
        if (decMgr && (ret = decMgr->wDecDestroy(pDec_)) != 0)
            WKX_LOG(ERROR) << " | wDecDestroy ret = " << ret << WKX_ERR_RET(ret);
    }
    pDec_ = nullptr;
    delete pParam_;
    pParam_ = nullptr;
    delete pRes_parse_;
    pRes_parse_ = nullptr;
    for (WkxRltBuf& r : rlts_) {
        delete[] r.text;
        r = WkxRltBuf();
    }
}

// The catch keeps exceptions inside, because one that leaves a destructor ends the process.
WkxInst::~WkxInst()
{
    FuncTraceScope trace("~WkxInst");
    try {
        // A started instance is stopped first, so its links are given back
        // even when the host did not stop it.
        if (state_ == 1 && wWkxStop() != 0) {
            WKX_LOG(ERROR) << "~WkxInst | stop failed, the links are released anyway";
            release_links();
            state_ = 0;
        }
        destroy_modules();
    } catch (...) {
    }
}

// Start, stop and write ask this first. A callback runs in the middle of the loops that read the
// modules, and these calls would change or stop the modules under them. Parameters, results and
// registration aren't refused here.
bool WkxInst::refuse_in_callback(const char* op)
{
    if (inCallback_ == 0)
        return false;
    WKX_LOG(ERROR) << op << " | called from the instance's own callback" << WKX_ERR_RET(WWKX_ERROR_ALREADY_START);
    return true;
}

// The count goes down even when the callback throws, as the exception is caught before the
// decrement; otherwise each later start, stop and write would be refused. The caller's loop goes
// on after a throw.
void WkxInst::call_back(int kind, const char* text)
{
    ++inCallback_;
    try {
        callbacks_[kind](userParams_[kind], text);
    } catch (...) {
        WKX_LOG(ERROR) << kFuncNames[kind] << " | the callback threw";
    }
    --inCallback_;
}

// Parameters.

int WkxInst::wWkxSetParameter(const char* szParam, const char* szValue)
{
    return guarded("wWkxSetParameter", [&] { return set_parameter(szParam, szValue); });
}

// The name's index picks the owner: the engine's own block first, then the front end, VAD, decoder
// or voiceprint. Changes are refused while started, because start and push take their mode and
// switches from the block.
int WkxInst::set_parameter(const char* szParam, const char* szValue)
{
    FuncTraceScope trace("wWkxSetParameter");
    if (!szParam || !szValue) {
        WKX_LOG_NULL_PARA(szParam ? "szValue" : "szParam", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    if (state_ == 1) {
        WKX_LOG(ERROR) << " | Engine has started, param = " << szParam << WKX_ERR_RET(WWKX_ERROR_ALREADY_START);
        return WWKX_ERROR_ALREADY_START;
    }
    if (!pParam_) {
        WKX_LOG_NULL_HANDLE("pParam_", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    int index = wkx_param_find(szParam, wwkx_param_special_count);
    // The version is read-only: the block would take it.
    if (in_range(index, wwkx_param_normal_none, wwkx_param_mlpDim) && pParam_->set_para_value(szParam, szValue))
        return 0;
    if (index < 0) {
        WKX_LOG(ERROR) << " | invalid para , param = " << szParam << ", value = " << szValue
                       << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    int ret = 0;
    // The session id is the one parameter handed to several modules. The first refusal ends the
    // chain and is returned.
    if (index == wwkx_param_sid) {
        std::strncpy(sid_, szValue, sizeof sid_ - 1);
        sid_[sizeof sid_ - 1] = '\0';
        if ((ret = pDec_->wDecSetParameter("wdec_param_sid", szValue)) != 0) {
            WKX_LOG(ERROR) << " | wDecSetParameter err, param = " << szParam << WKX_ERR_RET(ret);
            return ret;
        }
        if ((ret = gFeaFuncTable.wWkxFeaSetParameter(pFea_, "wfea_param_sid", szValue)) != 0) {
            WKX_LOG(ERROR) << " | wFeaSetParameter err, param = " << szParam << WKX_ERR_RET(ret);
            return ret;
        }
        // The VAD and the voiceprint get the id only under the switch and mode in force now, so
        // the host should set those two before the id.
        if (pParam_->get_wwkx_param_bVadOn() &&
            (ret = gVadFuncTable.wWkxVadSetParameter(pVad_, "wvad_param_sid", szValue)) != 0) {
            WKX_LOG(ERROR) << " | wVadSetParameter err, param = " << szParam << WKX_ERR_RET(ret);
            return ret;
        }
        if (pParam_->get_wwkx_param_mode() != 0 &&
            (ret = gVprFuncTable.wWkxVprSetParameter(pVpr_, "wvpr_param_sid", szValue)) != 0) {
            WKX_LOG(ERROR) << " | wVprSetParameter err, param = " << szParam << WKX_ERR_RET(ret);
            return ret;
        }
    } else if (in_range(index, wfea_param_isFtrJump, wmlp_param_normal_count) ||
               in_range(index, wfea_param_sid, wmlp_param_special_count)) {
        if ((ret = gFeaFuncTable.wWkxFeaSetParameter(pFea_, szParam, szValue)) != 0) {
            WKX_LOG(ERROR) << " | wFeaSetParameter err, param = " << szParam << ", value = " << szValue
                           << WKX_ERR_RET(ret);
            return ret;
        }
    } else if (in_range(index, wvad_param_sampleRate, wvad_param_isLogVadFileIn) || index == wvad_param_sid) {
        if ((ret = gVadFuncTable.wWkxVadSetParameter(pVad_, szParam, szValue)) != 0) {
            WKX_LOG(ERROR) << " | wVadSetParameter err, param = " << szParam << ", value = " << szValue
                           << WKX_ERR_RET(ret);
            return ret;
        }
    } else if (in_range(index, wdec_param_nCmThreshold, wdec_param_filler_decoder_type) ||
               index == wdec_param_sid || index == wdec_param_keyword_score) {
        // The decoder's refusal is the caller's answer too.
        if ((ret = pDec_->wDecSetParameter(szParam, szValue)) != 0) {
            WKX_LOG(ERROR) << " | wDecSetParameter err, param = " << szParam << ", value = " << szValue
                           << WKX_ERR_RET(ret);
            return ret;
        }
    } else if (in_range(index, wvpr_param_vid_threshold, wvpr_param_nCalThread) || index == wvpr_param_sid) {
        if ((ret = gVprFuncTable.wWkxVprSetParameter(pVpr_, szParam, szValue)) != 0) {
            WKX_LOG(ERROR) << " | wVprSetParameter err, param = " << szParam << ", value = " << szValue
                           << WKX_ERR_RET(ret);
            return ret;
        }
    } else {
        WKX_LOG(ERROR) << " | invalid para , param = " << szParam << ", value = " << szValue
                       << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    WKX_LOG(INFO) << " | Success , param = " << szParam << ", value = " << szValue;
    return 0;
}

int WkxInst::wWkxGetParameter(const char* szParam, char* szValue, int nLen)
{
    return guarded("wWkxGetParameter", [&] { return get_parameter(szParam, szValue, nLen); });
}

// Follows the same index ranges as set_parameter, but the engine's own range here runs up to the
// version, which can be read though not set.
int WkxInst::get_parameter(const char* szParam, char* szValue, int nLen)
{
    FuncTraceScope trace("wWkxGetParameter");
    if (!szParam) {
        WKX_LOG_NULL_PARA("szParam", "WWKX_ERROR_INVALID_PARA", WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    if (!szValue) {
        WKX_LOG_NULL_PARA("szValue", "WWKX_ERROR_INVALID_PARA_VALUE", WWKX_ERROR_INVALID_PARA_VALUE);
        return WWKX_ERROR_INVALID_PARA_VALUE;
    }
    if (!pParam_) {
        WKX_LOG_NULL_HANDLE("pParam_", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    const int index = wkx_param_find(szParam, wwkx_param_special_count);
    // A failed read from the block is answered as a buffer that is too small, since the name is
    // already known to be valid.
    if (in_range(index, wwkx_param_sampleRate, wwkx_param_version)) {
        if (pParam_->get_para_value(szParam, szValue, nLen))
            return 0;
        WKX_LOG(ERROR) << " | err, param = " << szParam << ", need buff = more than " << nLen
                       << WKX_ERR_RET(WWKX_ERROR_BUFFER_SMALL);
        return WWKX_ERROR_BUFFER_SMALL;
    }
    if (index < 0) {
        WKX_LOG(ERROR) << " | invalid para , param = " << szParam << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    // module stays null only for the engine's own session id, and the code after the branches uses
    // that to tell sid_ from a value a module has already written.
    int ret = 0;
    const char* module = nullptr;
    if (in_range(index, wfea_param_isFtrJump, wmlp_param_normal_count) ||
        in_range(index, wfea_param_sid, wmlp_param_special_count)) {
        ret = gFeaFuncTable.wWkxFeaGetParameter(pFea_, szParam, szValue, nLen);
        module = " | wFeaGetParameter err, param = ";
    } else if (in_range(index, wvad_param_sampleRate, wvad_param_isLogVadFileIn) || index == wvad_param_sid) {
        ret = gVadFuncTable.wWkxVadGetParameter(pVad_, szParam, szValue, nLen);
        module = " | wVadGetParameter err, param = ";
    } else if (in_range(index, wdec_param_nCmThreshold, wdec_param_filler_decoder_type) ||
               index == wdec_param_sid || index == wdec_param_keyword_score) {
        ret = pDec_->wDecGetParameter(szParam, szValue, nLen);
        module = " | wDecGetParameter err, param = ";
    } else if (in_range(index, wvpr_param_vid_threshold, wvpr_param_nCalThread) || index == wvpr_param_sid) {
        ret = gVprFuncTable.wWkxVprGetParameter(pVpr_, szParam, szValue, nLen);
        module = " | wVprGetParameter err, param = ";
    } else if (index != wwkx_param_sid) {
        WKX_LOG(ERROR) << " | invalid para , param = " << szParam << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return nLen < 1 ? (int)WWKX_ERROR_BUFFER_SMALL : (int)WWKX_ERROR_INVALID_PARA;
    }
    if (ret != 0) {
        WKX_LOG(ERROR) << module << szParam << WKX_ERR_RET(ret);
        return ret;
    }
    const char* value = index == wwkx_param_sid ? sid_ : szValue;
    // A module has checked the length itself, so only an nLen below 1 is caught for it. For the id
    // the closing zero counts: \"abc\" needs 4 bytes.
    const int need = module ? 1 : (int)std::strlen(sid_) + 1;
    if (nLen < need) {
        WKX_LOG(ERROR) << " | err, param = " << szParam << ", need buff = " << need
                       << WKX_ERR_RET(WWKX_ERROR_BUFFER_SMALL);
        return WWKX_ERROR_BUFFER_SMALL;
    }
    if (!module)
        std::memcpy(szValue, sid_, (size_t)need);
    WKX_LOG(INFO) << " | Success , param = " << szParam << ", value = " << value;
    return 0;
}

// Results and callbacks.

int WkxInst::wWkxGetResult(const char* szRltType, char* pRlt, int nLen, int* pnRltLen)
{
    return guarded("wWkxGetResult", [&] { return get_result(szRltType, pRlt, nLen, pnRltLen); });
}

// Hands out a stored text once. A successful read empties the slot, so the next call gives length
// 0 until a new result is saved; an empty slot is still a success.
int WkxInst::get_result(const char* szRltType, char* pRlt, int nLen, int* pnRltLen)
{
    FuncTraceScope trace("wWkxGetResult");
    if (!pRlt || !szRltType || !pnRltLen) {
        WKX_LOG_NULL_PARA(!pRlt ? "pRlt" : !szRltType ? "szRltType" : "pnRltLen", "WWKX_ERROR_NULL_HANDLE",
                          WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    if (nLen <= 0) {
        WKX_LOG(ERROR) << " | nLen = " << nLen << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA_VALUE);
        return WWKX_ERROR_INVALID_PARA_VALUE;
    }
    // The outputs are cleared before the type is looked up, so every failure after this point
    // leaves an empty text and a length of 0.
    pRlt[0] = '\0';
    *pnRltLen = 0;
    const int k = find_name(kRltNames, RLT_COUNT, szRltType);
    if (k < 0 || !rlts_[k].text) {
        WKX_LOG(ERROR) << " | invalid para , param = " << szRltType << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    WkxRltBuf& r = rlts_[k];
    // The length leaves out the closing zero, hence the strict comparison: a text of 10 bytes
    // needs nLen of 11. When the buffer is too small the slot is kept, so the caller can ask again
    // with a larger one.
    if (nLen > r.length) {
        std::memcpy(pRlt, r.text, (size_t)r.length);
        pRlt[r.length] = '\0';
        *pnRltLen = r.length;
        r.length = 0;
        r.text[0] = '\0';
        return 0;
    }
    WKX_LOG(ERROR) << " | err, param = " << szRltType << ", rlt_buf length = " << r.length << ", nLen = " << nLen
                   << WKX_ERR_RET(WWKX_ERROR_BUFFER_SMALL);
    return WWKX_ERROR_BUFFER_SMALL;
}

int WkxInst::wWkxRegisterCallBacks(const char* szFuncType, WkxCallBack pFunc, void* pUserParam)
{
    return guarded("wWkxRegisterCallBacks", [&] { return register_callback(szFuncType, pFunc, pUserParam); });
}

// One function per kind: a new registration replaces the old one along with its user parameter.
// This is allowed while started and takes effect at the next callback.
int WkxInst::register_callback(const char* szFuncType, WkxCallBack pFunc, void* pUserParam)
{
    FuncTraceScope trace("wWkxRegisterCallBacks");
    if (!pFunc || !szFuncType) {
        WKX_LOG_NULL_PARA(pFunc ? "szFuncType" : "pFunc", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    const int k = find_name(kFuncNames, FUNC_COUNT, szFuncType);
    if (k < 0) {
        WKX_LOG(ERROR) << " | Donot support function type:" << szFuncType << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    callbacks_[k] = pFunc;
    userParams_[k] = pUserParam;
    return 0;
}

int WkxInst::wWkxUnRegisterCallBacks(const char* szFuncType)
{
    return guarded("wWkxUnRegisterCallBacks", [&] { return unregister_callback(szFuncType); });
}

// Unregistering restores the default and not null, so the audio path can go on calling this kind.
int WkxInst::unregister_callback(const char* szFuncType)
{
    FuncTraceScope trace("wWkxUnRegisterCallBacks");
    if (!szFuncType) {
        WKX_LOG_NULL_PARA("szFuncType", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    const int k = find_name(kFuncNames, FUNC_COUNT, szFuncType);
    if (k < 0) {
        WKX_LOG(ERROR) << " | Donot support function type:" << szFuncType << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
        return WWKX_ERROR_INVALID_PARA;
    }
    callbacks_[k] = default_callback(k);
    return 0;
}

// Replaces the slot's earlier text, whether the host has fetched it or not. A text too long for
// the slot is cut, and length always matches what was stored.
void WkxInst::save_result(int slot, const char* text)
{
    WkxRltBuf& r = rlts_[slot];
    size_t n = std::strlen(text);
    if (n > (size_t)r.capacity - 1)
        n = (size_t)r.capacity - 1;
    std::memcpy(r.text, text, n);
    r.text[n] = '\0';
    r.length = (int32_t)n;
}

// Start and stop.

int WkxInst::wWkxStart(const ResSet* resSet, int nRes)
{
    return guarded("wWkxStart", [&] { return start_checked(resSet, nRes); });
}

// Refuses what can't start, then leaves the work to start. A failed start leaves state_ at 0, so
// the host may correct its resources and try again.
int WkxInst::start_checked(const ResSet* resSet, int nRes)
{
    FuncTraceScope trace("wWkxStart");
    if (refuse_in_callback("wWkxStart"))
        return WWKX_ERROR_ALREADY_START;
    if (!resSet || nRes <= 0) {
        WKX_LOG_NULL_PARA(resSet ? "nRes>0" : "resSet", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    if (state_ == 1) {
        WKX_LOG(ERROR) << " | Engine has started" << WKX_ERR_RET(WWKX_ERROR_ALREADY_START);
        return WWKX_ERROR_ALREADY_START;
    }
    if (!pParam_) {
        WKX_LOG_NULL_HANDLE("pParam_", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    // Sets past the eighteenth are ignored. The limit also keeps build_vpr_res inside its array,
    // as this number is passed on as its capacity.
    const int n = nRes < kMaxSets ? nRes : (int)kMaxSets;
    // A fresh digest for each session. The switch is read from the process-wide block here, in
    // write and in stop, so setting it on the instance has no effect on the digest.
    if (WkxCfg::instance().get_wwkx_param_bMd5On())
        md5_.init();
    const int ret = start(resSet, n);
    if (ret != 0) {
        WKX_LOG(ERROR) << " | ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    if (pParam_->get_wwkx_param_bDumpMlpOut())
        mlpOut_.clear();
    WKX_LOG(INFO) << " | Success, Inst param: " << pParam_->to_string();
    return 0;
}

// Called from the rollback of start, from stop and from the destructor; the test covers an
// instance that has no parser.
void WkxInst::release_links()
{
    if (pRes_parse_)
        pRes_parse_->release();
}

// The decoders index score rows by these numbers unchecked: each must name
// one of the network's outputs.
int WkxInst::check_unit_ranges()
{
    // An id must be below this count: with 3000 outputs, 2999 passes and 3000 is refused. Without
    // a network the count is 0, so even id 0 fails.
    const int64_t d = netDim_;
    for (int i = 0; i < pRes_parse_->count(); ++i) {
        IRes* res = pRes_parse_->link(i);
        const char* type = res->get_res_set()->szResType_;
        void* obj = content(res);
        bool ok = true;
        if (std::strcmp(type, "WKX_FILLER") == 0 && obj) {
            const FillerNet* net = static_cast<const FillerNet*>(obj);
            // The arc count itself may equal the number of outputs, while the state ids must lie
            // below it. At most two states per arc are looked at.
            ok = net->nArcNum <= d;
            for (int32_t u = 0; ok && u < net->nArcNum; ++u)
                for (int k = 0; k < net->pArcs[u].nStateNum && k < 2; ++k)
                    ok = ok && net->pArcs[u].stateId[k] < d;
        } else if ((std::strcmp(type, "WKX_KEYWORD") == 0 || std::strcmp(type, "WKX_SPEECH") == 0 ||
                    std::strcmp(type, "WKX_CONTENT") == 0) &&
                   obj) {
            const KeywordNet* net = static_cast<const KeywordNet*>(obj);
            for (int32_t a = 0; ok && a < net->nArcNum; ++a) {
                const KeyWord_Arc& arc = net->pArcs[a];
                for (int s = 0; ok && s < arc.nState && s < kMaxKeywordStates; ++s)
                    ok = arc.stateIds[s] < d;
            }
        } else if (std::strcmp(type, "WFST") == 0) {
            GeneralResourceLink* l = as_link(res);
            // For a WFST the ids are in the map attached as a sub-resource, not in the net.
            // Sub-resources of other types and empty maps are passed over; build_dec_res later
            // refuses a network without a map.
            for (int s = 0; ok && l && s < l->nSubRes_ && s < 16; ++s) {
                IRes* sub = l->subResLinks_[s];
                if (!sub || std::strcmp(sub->get_res_set()->szResType_, "TRIPHO2STATEID") != 0 || !content(sub))
                    continue;
                const TriPhone2StateIdMap* map = static_cast<const TriPhone2StateIdMap*>(content(sub));
                for (uint64_t j = 0; ok && map->ids && j < map->count; ++j)
                    ok = map->ids[j] >= 0 && map->ids[j] < d;
            }
        }
        if (!ok) {
            WKX_LOG(ERROR) << " | " << type << " id " << res->get_res_set()->nResID_
                           << " names an output beyond the network's " << d << WKX_ERR_RET(WWKX_ERROR_INVALID_PARA);
            return WWKX_ERROR_INVALID_PARA;
        }
    }
    return 0;
}

// Parses the resources, then starts the modules the mode needs, each with an undo in case a later
// one fails. Mode 0 uses the decoder, mode 1 the decoder and the voiceprint, modes 2 and 3 the
// voiceprint without the decoder. The VAD depends on its own switch and the front end starts in
// every mode.
int WkxInst::start(const ResSet* resSet, int n)
{
    spWkx::AutoClean clean;
    const int mode = pParam_->get_wwkx_param_mode();
    pRes_parse_->set_mode(mode);
    int ret = pRes_parse_->parse(resSet, n);
    // Registered before the result of parse is looked at, so links taken by a parse that failed
    // halfway are released too.
    clean.push(new spWkx::AutoClean::Destroy0([this] {
        release_links();
        return 0;
    }));
    if (ret != 0) {
        WKX_LOG(ERROR) << " | pRes_parse_->start error ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    IRes* mlp = pRes_parse_->find_res("WKX_MLP", 0);
    WkxMemResBase* net = mlp ? static_cast<WkxMemResBase*>(content(mlp)) : nullptr;
    // Kept for the session: it bounds the unit ids now and the length of the dumped score rows in
    // push.
    netDim_ = net ? (int32_t)net->get_output_count() : 0;
    if ((mode == WKX_MODE_WAKEUP || mode == WKX_MODE_WAKEUP_VPR) && (ret = check_unit_ranges()) != 0)
        return ret;
    const bool vadOn = pParam_->get_wwkx_param_bVadOn();
    if (vadOn) {
        if ((ret = gVadFuncTable.wWkxVadStart(pVad_)) != 0) {
            WKX_LOG(ERROR) << " |wVadStart ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
        clean.push(new spWkx::AutoClean::Destroy0([this] { return gVadFuncTable.wWkxVadStop(pVad_); }));
    }
    // The front end is told to make these frames before it starts; in this case push feeds the
    // voiceprint from the filter bank alone.
    if (mode == 2 && ivecTypeValue_ != 0)
        gFeaFuncTable.wWkxFeaSetParameter(pFea_, "wfea_param_isLogFb", "1");
    WkxResItem feaList[1];
    // Mode 3 starts the front end with an empty list, since its path through push reads no network
    // rows.
    int nFea = 0;
    if (mode >= 0 && mode <= 2 && mlp)
        feaList[nFea++] = item(content(mlp), "MLP_DNN", mlp->get_res_set()->nResID_);
    if ((ret = gFeaFuncTable.wWkxFeaStart(pFea_, feaList, nFea)) != 0) {
        WKX_LOG(ERROR) << " | wFeaStart ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    clean.push(new spWkx::AutoClean::Destroy0([this] { return gFeaFuncTable.wWkxFeaStop(pFea_); }));
    if (mode == 0 || mode == 1) {
        WkxResItem decList[kDecCapacity];
        const int nDec = build_dec_res(decList, kDecCapacity);
        // A negative count means a WFST came without its map; the modules started so far are
        // stopped by their undos.
        if (nDec < 0)
            return WWKX_ERROR_MAP_RES;
        if (google::log_on(google::INFO)) {
            std::string labels;
            for (int i = 0; i < nDec; ++i)
                labels += std::string(i ? "," : "") + decList[i].strType;
            WKX_LOG(INFO) << " | wDecStart list: " << labels;
        }
        if ((ret = pDec_->wDecStart(decList, nDec)) != 0) {
            WKX_LOG(ERROR) << " | wDecStart ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
        clean.push(new spWkx::AutoClean::Destroy0([this] { return pDec_->wDecStop(); }));
    }
    if (mode >= 1 && mode <= 3) {
        WkxResItem vprList[kMaxSets];
        // Here an empty list is an error, unlike the front end's: the voiceprint can't start
        // without a model.
        const int nVpr = build_vpr_res(vprList, n);
        if (nVpr <= 0) {
            WKX_LOG(ERROR) << "build_vpr_res fail." << WKX_ERR_RET(WWKX_ERROR_RES_NOT_FOUND);
            return WWKX_ERROR_RES_NOT_FOUND;
        }
        if ((ret = gVprFuncTable.wWkxVprStart(pVpr_, vprList, nVpr)) != 0) {
            WKX_LOG(ERROR) << " | wVprStart fail." << WKX_ERR_RET(ret);
            return ret;
        }
        clean.push(new spWkx::AutoClean::Destroy0([this] { return gVprFuncTable.wWkxVprStop(pVpr_); }));
    }
    if (pParam_->get_wwkx_param_bDebugOn())
        WKX_LOG(INFO) << " | Inst param: " << pParam_->to_string();
    // Set only when every module runs, so write and stop can rely on all of them having started.
    state_ = 1;
    clean.commit();
    return 0;
}

// Shares the list's 16 entries out by type: keywords first, then speech, content, WFST and last
// the fillers, which get what is left. Each surplus is cut with a warning, not an error. The
// entries are written in another order, with the fillers before the content.
int WkxInst::build_dec_res(WkxResItem* list, int capacity)
{
    auto cut = [](int count, int room, const char* label) {
        if (count > room) {
            WKX_LOG(WARNING) << label << count << " ,which should be less equl " << room;
            return room;
        }
        return count;
    };
    int keywords = pRes_parse_->count_res("WKX_KEYWORD");
    keywords = cut(keywords, capacity - 1, " | KeyWordResNum=");
    // One entry stays free for the map entry of a WFST network.
    int room = capacity - 1 - keywords;
    const int speech = cut(pRes_parse_->count_res("WKX_SPEECH"), room, " | KeyWordResNum=");
    room -= speech;
    const int contents = cut(pRes_parse_->count_res("WKX_CONTENT"), room, " | KeyWordResNum=");
    room -= contents;
    // A WFST network takes two entries, its net and its map; the free entry
    // serves the first one's map.
    const int wfst = cut(pRes_parse_->count_res("WFST"), (room + 1) / 2, " | KeyWordResNum=");
    // Take 3 keywords, 1 WFST and no speech or content: room is 16 - 1 - 3 = 12, and becomes 12 +
    // 1 - 2 = 11 for the fillers. The sum 3 + 2 + 11 is exactly 16. Without a WFST the free entry
    // stays unused.
    if (wfst > 0)
        room = room + 1 - 2 * wfst;
    const int fillers = cut(pRes_parse_->count_res("WKX_FILLER"), room, " | nFillerNum=");
    int n = 0;
    auto add = [&](const char* type, int count) {
        for (int i = 0; i < count; ++i) {
            IRes* r = pRes_parse_->find_res(type, i);
            list[n++] = item(content(r), type, r->get_res_set()->nResID_);
        }
    };
    add("WKX_KEYWORD", keywords);
    add("WKX_SPEECH", speech);
    add("WKX_FILLER", fillers);
    add("WKX_CONTENT", contents);
    // Net and map always follow each other as a pair, both with id 0.
    for (int i = 0; i < wfst; ++i) {
        IRes* r = pRes_parse_->find_res("WFST", i);
        GeneralResourceLink* l = as_link(r);
        void* map = nullptr;
        for (int s = 0; l && s < l->nSubRes_ && s < 16; ++s)
            if (l->subResLinks_[s] && std::strcmp(l->subResLinks_[s]->get_res_set()->szResType_, "TRIPHO2STATEID") == 0)
                map = content(l->subResLinks_[s]);
        if (!map) {
            WKX_LOG(ERROR) << "Map res must not be empty" << WKX_ERR_RET(WWKX_ERROR_MAP_RES);
            return -1;
        }
        list[n++] = item(content(r), "WFST_NET", 0);
        list[n++] = item(map, "RES_MAP", 0);
    }
    return n;
}

// Age and gender models go in by themselves, while speaker checking needs its whole set. The
// result is 0 when neither is present, which start refuses.
int WkxInst::build_vpr_res(WkxResItem* list, int capacity)
{
    int n = 0;
    auto add = [&](const char* type, const char* label, int most) {
        const int c = pRes_parse_->count_res(type);
        for (int i = 0; i < c && i < most && n < capacity; ++i) {
            IRes* r = pRes_parse_->find_res(type, i);
            list[n++] = item(content(r), label, r->get_res_set()->nResID_);
        }
    };
    add("WKX_AGE", "WKX_AGE", capacity);
    add("WKX_GENDER", "WKX_GENDER", capacity);
    add("WKX_GENDER_MLP", "WKX_GENDER_MLP", capacity);
    add("WKX_CNN_AGE", "WKX_CNN_AGE", capacity);
    // The vector type read in init picks the kind of speaker model, so a model of the other kind
    // is not looked for.
    const char* speaker = ivecTypeValue_ != 0 ? "WKX_VPR_MLP" : "WKX_VID";
    // Exactly one speaker model and one network are required. With two of either the speaker part
    // is left out completely, and the age and gender entries still stand.
    if (pRes_parse_->count_res(speaker) == 1 && pRes_parse_->count_res("WKX_MLP") == 1) {
        add(speaker, speaker, 1);
        add("WKX_MLP", "WKX_MLP", 1);
        add("WKX_KEYWORD", "WKX_KEYWORD", capacity);
        add("WKX_IVECTOR", "WKX_IVECTOR", capacity);
    }
    return n;
}

int WkxInst::wWkxStop()
{
    return guarded("wWkxStop", [&] { return stop_checked(); });
}

// Drains the stream, stops the modules in the order start used, then gives back the links. An
// error on the way returns at once with state_ still 1 and the links held; the destructor then
// tries the stop again and releases them in any case.
int WkxInst::stop_checked()
{
    FuncTraceScope trace("wWkxStop");
    if (refuse_in_callback("wWkxStop"))
        return WWKX_ERROR_ALREADY_START;
    if (state_ != 1) {
        WKX_LOG(ERROR) << " | Engine hasn't started" << WKX_ERR_RET(WWKX_ERROR_NOT_START);
        return WWKX_ERROR_NOT_START;
    }
    if (WkxCfg::instance().get_wwkx_param_bMd5On()) {
        md5_.finalize();
        WKX_LOG(INFO) << md5_.hexdigest();
    }
    const bool vadOn = pParam_->get_wwkx_param_bVadOn();
    const int mode = pParam_->get_wwkx_param_mode();
    int ret;
    // This comes before any module stops, because the last frames still have to pass through them;
    // callbacks may therefore run during a stop.
    if ((ret = end_of_stream(vadOn)) != 0)
        return ret;
    if (vadOn && (ret = gVadFuncTable.wWkxVadStop(pVad_)) != 0) {
        WKX_LOG(ERROR) << " |wVadStop ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    if ((ret = gFeaFuncTable.wWkxFeaStop(pFea_)) != 0) {
        WKX_LOG(ERROR) << " |wFeaStop ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    if (mode == 0 || mode == 1)
        pDec_->wDecStop();
    if (mode >= 1 && mode <= 3 && (ret = gVprFuncTable.wWkxVprStop(pVpr_)) != 0) {
        WKX_LOG(ERROR) << " |wVprInst ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    // The modules were started on pointers into these resources, so the links go back only after
    // the modules have stopped. The instance's block then returns to the process-wide values, and
    // the host must repeat its own settings before the next start.
    release_links();
    *pParam_ = WkxCfg::instance();
    state_ = 0;
    if (pParam_->get_wwkx_param_bDumpMlpOut()) {
        dump_mlp_out(sid_, mlpOut_);
        mlpOut_.clear();
    }
    return 0;
}

// Opens for appending, so sessions with the same id add to one file. If it can't be opened the
// text is dropped and the stop still succeeds.
void WkxInst::dump_mlp_out(const char* sid, const std::string& text)
{
    const std::string name = path_file_stem(sid) + "_mlp.txt";
    FILE* f = std::fopen(name.c_str(), "ab");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// The audio path.

int WkxInst::wWkxWrite(const void* samples, int nBytes, int status)
{
    return guarded("wWkxWrite", [&] { return write_checked(samples, nBytes, status); });
}

// Samples must not be null even when nBytes is 0, the way to send the end of the stream alone.
// Status 1 marks the last write; other values just add audio.
int WkxInst::write_checked(const void* samples, int nBytes, int status)
{
    FuncTraceScope trace("wWkxWrite");
    if (refuse_in_callback("wWkxWrite"))
        return WWKX_ERROR_ALREADY_START;
    if (!samples) {
        WKX_LOG_NULL_PARA("samples", "WWKX_ERROR_NULL_HANDLE", WWKX_ERROR_NULL_HANDLE);
        return WWKX_ERROR_NULL_HANDLE;
    }
    if (state_ != 1) {
        WKX_LOG(ERROR) << "Engine hasn't init. " << "WWKX_ERROR_NOT_START" << "=" << WWKX_ERROR_NOT_START;
        return WWKX_ERROR_NOT_START;
    }
    const bool vadOn = pParam_->get_wwkx_param_bVadOn();
    int ret;
    if (nBytes != 0) {
        // The test for a positive count matters: a negative one cast to size_t would become a huge
        // length. wWkxWriteData ignores negative counts itself.
        if (nBytes > 0 && WkxCfg::instance().get_wwkx_param_bMd5On())
            md5_.update(samples, (size_t)nBytes);
        // With the gain switch set the bytes only enter the digest: the
        // engine has no gain control.
        if (!pParam_->get_wwkx_param_bUseAgc() && (ret = wWkxWriteData(samples, nBytes, vadOn)) != 0) {
            WKX_LOG(ERROR) << " | wWkxWriteData err. ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
    }
    if (status == 1)
        return end_of_stream(vadOn);
    return 0;
}

// Both a write with status 1 and stop come through here, so a host that uses both runs it twice.
// The VAD is flushed and read empty first, so that its last speech is in the front end when flush
// closes the stream.
int WkxInst::end_of_stream(bool vadOn)
{
    int ret;
    if (vadOn) {
        if ((ret = gVadFuncTable.wWkxVadFlush(pVad_)) != 0) {
            WKX_LOG(ERROR) << " |wVadFlust ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
        if ((ret = wWkxReadWriteFeaVad()) != 0) {
            WKX_LOG(ERROR) << " |vWkxReadWriteFeaVad ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
    }
    flush();
    return 0;
}

// Cuts the audio into pieces of at most 320 bytes: 1000 bytes go in as 320, 320, 320 and 40.
// Results are looked for after each piece, so callbacks come during a long write and not just at
// its end. The first error drops the rest.
int WkxInst::wWkxWriteData(const void* data, int nBytes, bool vadOn)
{
    if (nBytes < 0)
        return 0;
    const char* p = static_cast<const char*>(data);
    for (int off = 0; off < nBytes; off += kChunk) {
        const int n = nBytes - off < kChunk ? nBytes - off : (int)kChunk;
        const int ret = vadOn ? wWkxWriteVad(p + off, n) : wWkxWriteNoVad(p + off, n);
        if (ret != 0) {
            WKX_LOG(ERROR) << " | write vad err ret = " << ret << WKX_ERR_RET(ret);
            return ret;
        }
    }
    return 0;
}

// Like the front end, the VAD reads shorts, so a chunk at an odd address goes through the aligned
// copy. Whatever speech the VAD has ready is then read out before the next chunk.
int WkxInst::wWkxWriteVad(const void* chunk, int n)
{
    if (reinterpret_cast<uintptr_t>(chunk) % alignof(short) != 0 && n <= (int)sizeof alignedChunk_) {
        std::memcpy(alignedChunk_, chunk, (size_t)n);
        chunk = alignedChunk_;
    }
    int ret = gVadFuncTable.wWkxVadWrite(pVad_, static_cast<const short*>(chunk), n);
    if (ret != 0) {
        WKX_LOG(ERROR) << " | wVadWrite err ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    if ((ret = wWkxReadWriteFeaVad()) != 0) {
        WKX_LOG(ERROR) << " | wWkxReadWriteFeaVad err ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    return 0;
}

// Passes on only the audio the VAD reports as speech. One write can yield several pieces, so it
// reads until there are no more.
int WkxInst::wWkxReadWriteFeaVad()
{
    const int mode = pParam_->get_wwkx_param_mode();
    for (;;) {
        int length = 0;
        // Set to -1 before every read, so a read that leaves the status alone ends the loop and
        // doesn't repeat the last piece.
        WkxVadStatus st = {-1, 0};
        const int ret = gVadFuncTable.wWkxVadRead(pVad_, vadBuf_, kVadBuf, &length, &st);
        if (ret != 0)
            return ret;
        switch (st.nStatus) {
        case 1: {
            // Kept beyond this callback: dec_results passes the begin frame to the decoder with
            // each request for a result.
            vadBegin_ = st.nBeginFrame;
            WkxVadBeginResult begin;
            std::snprintf(begin.text, sizeof begin.text, "{\"rlt\":[\"ibegin\":%d]}", vadBegin_);
            call_back(FUNC_VAD_BEGIN, begin.text);
            wWkxWriteNoVad(vadBuf_, length);
            break;
        }
        case 2:
            wWkxWriteNoVad(vadBuf_, length);
            break;
        case 3:
            wWkxWriteNoVad(vadBuf_, length);
            // The end of speech: flush takes out the remaining rows and results first, and only
            // then are the front end and the decoder reset for the next segment. In the other
            // order the tail of this one would be lost.
            flush();
            gFeaFuncTable.wWkxFeaReset(pFea_);
            if (mode == 0 || mode == 1)
                pDec_->wDecReset(1);
            break;
        default:
            return 0;
        }
    }
}

int WkxInst::wWkxWriteNoVad(const void* data, int n)
{
    WKX_LOG(INFO) << " | wFeaAudioWrite bytes = " << n;
    // The host's bytes may start at an odd address; the front end reads
    // samples, so such a chunk is read through an aligned copy.
    if (reinterpret_cast<uintptr_t>(data) % alignof(short) != 0 && n <= (int)sizeof alignedChunk_) {
        std::memcpy(alignedChunk_, data, (size_t)n);
        data = alignedChunk_;
    }
    const int ret = gFeaFuncTable.wWkxFeaAudioWrite(pFea_, static_cast<const short*>(data), n);
    if (ret != 0) {
        WKX_LOG(ERROR) << " | wFeaAudioWrite ret = " << ret << WKX_ERR_RET(ret);
        return ret;
    }
    // Every write is followed by a read of all rows it made ready, so the decoder keeps up with
    // the audio.
    push();
    return 0;
}

// Must agree with the speaker model chosen in build_vpr_res, which depends on the same number.
const char* WkxInst::fb_name() const { return ivecTypeValue_ == 0 ? "qh_fb24" : "fb_40"; }

// Moves everything the front end has ready to the decoder and the voiceprint. The mode and the
// vector type choose between filter-bank frames alone, network rows alone, or a row and a frame
// together. It reads until nothing is left, so it may be called at any time while started.
int WkxInst::push()
{
    const int mode = pParam_->get_wwkx_param_mode();
    const bool classic = ivecTypeValue_ == 0;
    if ((mode == 2 || mode == 3) && !classic) {
        // The work is in the condition: vpr_push hands one frame over and answers 0 when there are
        // none.
        while (vpr_push(nullptr, fb_name()) != 0) {
        }
        return 0;
    }
    if (mode == 1 && !classic) {
        // The other kinds check the keyword on the 40-band frames, which
        // lead the network's: all of them are in before a frame can wake.
        while (vpr_push(nullptr, fb_name()) != 0) {
        }
    }
    // Only the classic kind gets here, since the other left at the top; the network's rows aren't
    // read in this mode.
    if (mode == 3) {
        const float* fb = nullptr;
        while (gFeaFuncTable.wWkxFeaReadFrontFea(pFea_, &fb, "qh_fb24") != 0)
            gVprFuncTable.wWkxVprPush(pVpr_, fb, nullptr);
        return 0;
    }
    // The dump covers mode 0 and, with the other vector types, mode 1. Mode 2 and the classic mode
    // 1 take other branches below.
    const bool dump = pParam_->get_wwkx_param_bDumpMlpOut() && pParam_->get_wwkx_param_mlpDim() > 0;
    // A score row holds the network's outputs: the dump copies no more.
    const int dim = pParam_->get_wwkx_param_mlpDim() < netDim_ ? pParam_->get_wwkx_param_mlpDim() : netDim_;
    // Up to eight row pointers per read; the outer loop goes on until a read gives none.
    const short* frames[8];
    int got;
    while ((got = gFeaFuncTable.wWkxFeaFeatureRead(pFea_, frames, 8)) > 0) {
        for (int i = 0; i < got; ++i) {
            const short* f = frames[i];
            // Here each network row is paired with one filter-bank frame and nothing goes to the
            // decoder.
            if (mode == 2) {
                vpr_push(f, fb_name());
                continue;
            }
            // The voiceprint gets the row before the decoder does, because decoding it may wake
            // the engine and start the voiceprint check at once, and that check should include
            // this frame.
            if (mode == 1 && classic) {
                vpr_push(f, fb_name());
            } else if (dump) {
                char num[16];
                for (int j = 0; j < dim; ++j) {
                    // Each score takes at most 7 characters, as in \"-32768 \", so 16 bytes are
                    // enough. Scores 5, -2 and 7 give the line \"5 -2 7 \".
                    const int len = std::snprintf(num, sizeof num, "%d ", (int)f[j]);
                    mlpOut_.append(num, (size_t)len);
                }
                mlpOut_ += '\n';
            }
            dec_one_frame(f);
        }
    }
    return 0;
}

// Passes on one filter-bank frame, with the network row if there is one, and answers 0 when no
// frame was ready. Loops end on that 0, so the warning below is also logged at the end of a normal
// drain.
int WkxInst::vpr_push(const short* frame, const char* name)
{
    const float* fb = nullptr;
    const int got = gFeaFuncTable.wWkxFeaReadFrontFea(pFea_, &fb, name);
    if (got != 0) {
        gVprFuncTable.wWkxVprPush(pVpr_, fb, frame);
        return got;
    }
    WKX_LOG(WARNING) << " | wFeaLPCCRead fail.";
    return 0;
}

// A decoder error on one frame is logged and not returned, so the stream goes on and results are
// still asked for.
void WkxInst::dec_one_frame(const short* frame)
{
    const int ret = pDec_->decode_single_frame(frame, 0);
    if (ret != 0)
        WKX_LOG(ERROR) << " | wDecProcessFrame ret = " << ret << WKX_ERR_RET(ret);
    dec_results();
}

// Asks for each result type after every frame. A text is stored before its callback runs, so the
// host can use the callback's argument or fetch the result later.
void WkxInst::dec_results()
{
    const int mode = pParam_->get_wwkx_param_mode();
    for (int t = 0; t < 4; ++t) {
        decText_[0] = '\0';
        // 0 means the decoder has nothing of this type. The last byte of decText_ is kept for the
        // zero set below.
        if (pDec_->wDecGetCallBackResult(vadBegin_, kDecTypes[t], decText_, 1023) == 0)
            continue;
        decText_[1023] = '\0';
        const int slot = kDecSlot[t];
        save_result(slot, decText_);
        call_back(kDecFunc[t], rlts_[slot].text);
        // The wake-up is last in kDecTypes, so the other results of this frame have been announced
        // before the voiceprint check begins. Without the voiceprint, in mode 0, the wake-up ends
        // here.
        if (kDecTypes[t] == 1 && mode == 1)
            vpr_after_wakeup(rlts_[slot].text);
    }
}

// The wake-up text goes along with the flush, while the flush at the end of a stream passes null
// in its place.
void WkxInst::vpr_after_wakeup(const char* wakeText)
{
    gVprFuncTable.wWkxVprFlush(pVpr_, wakeText);
    vpr_results();
}

// Collects the feature and the score after a voiceprint flush. The feature is only stored for
// wWkxGetResult; the score also has a callback.
void WkxInst::vpr_results()
{
    WkxRltBuf& ivec = rlts_[RLT_VPR_IVEC];
    int len = 0;
    gVprFuncTable.wWkxVprFeatureRead(pVpr_, ivec.text, ivec.capacity - 1, &len);
    // The reported length is forced into 0 to 4095 for the slot of 4096, so the closing zero
    // always falls inside the buffer.
    ivec.length = len < 0 ? 0 : len > ivec.capacity - 1 ? ivec.capacity - 1 : len;
    ivec.text[ivec.length] = '\0';
    WkxRltBuf& score = rlts_[RLT_VPR_SCORE];
    // Nonzero means there is a score, and its length is measured from the text. On 0 no callback
    // runs and the slot's length stays as it was.
    if (gVprFuncTable.wWkxVprGetResult(pVpr_, score.text, score.capacity - 1) != 0) {
        score.text[score.capacity - 1] = '\0';
        score.length = (int32_t)std::strlen(score.text);
        call_back(FUNC_VPR_RLT, score.text);
    }
}

// Ends a segment or the stream: the front end gives up its held frames, push moves them on, and
// only then is the decoder or the voiceprint closed. An error from the front end is logged and the
// remaining steps still run.
void WkxInst::flush()
{
    int ret = gFeaFuncTable.wWkxFeaFlush(pFea_);
    if (ret != 0)
        WKX_LOG(ERROR) << " | wFeaFlush ret = " << ret << WKX_ERR_RET(ret);
    if ((ret = push()) != 0)
        WKX_LOG(ERROR) << " | push ret = " << ret << WKX_ERR_RET(ret);
    const int mode = pParam_->get_wwkx_param_mode();
    if (mode == 0 || mode == 1) {
        dec_flush();
    } else if (mode == 2 || mode == 3) {
        gVprFuncTable.wWkxVprFlush(pVpr_, nullptr);
        vpr_results();
    }
}

// The call without a frame tells the decoder that no more are coming; results it held back are
// then collected as after any frame.
void WkxInst::dec_flush()
{
    pDec_->decode_single_frame();
    dec_results();
    decText_[0] = '\0';
    // Here 0 means success, the reverse of wDecGetCallBackResult, where 0 means there is nothing.
    // The state is reported after the results, once per flush.
    if (pDec_->wDecGetDecState(decText_, 1023) == 0) {
        decText_[1023] = '\0';
        save_result(RLT_DEC_STATE, decText_);
        call_back(FUNC_DEC_STATE, rlts_[RLT_DEC_STATE].text);
    }
}

} // namespace WKX
