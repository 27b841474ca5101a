// The wake-up instance: one instance of every module, the host's callbacks
// and result slots, and the audio path between them.
#pragma once

#include "WkxCfg.h"
#include "WkxInterface.h"
#include "wkx_md5.h"

#include <cstdint>
#include <string>

class DecInst;
struct AesEncDecInst;

enum {
    WWKX_ERROR_MAP_RES = 10001,
    WWKX_ERROR_ALREADY_START = 10003,
    WWKX_ERROR_NOT_START = 10004,
    WWKX_ERROR_RES_NOT_FOUND = 10005,
    WWKX_ERROR_BUFFER_SMALL = 10009,
};

enum WkxCallBackType {
    FUNC_WAKE_UP,
    FUNC_WARM_UP,
    FUNC_DEC_STATE,
    FUNC_VAD_BEGIN,
    FUNC_VPR_RLT,
    FUNC_LOG_PCM,
    FUNC_PRE_WAKEUP,
    FUNC_COUNT
};

enum WkxResultType {
    RLT_WARM_UP,
    RLT_WAKE_UP,
    RLT_VPR_IVEC,
    RLT_VPR_SCORE,
    RLT_DEC_STATE,
    RLT_LOG_PCM,
    RLT_PRE_WAKEUP,
    RLT_COUNT
};

// "wwkx_param_mode": which modules take part.
enum WkxMode { WKX_MODE_WAKEUP = 0, WKX_MODE_WAKEUP_VPR = 1, WKX_MODE_VPR = 2, WKX_MODE_AGE_GENDER = 3 };

// The speech-begin text handed to "func_vad_begin"; never stored in a slot.
struct WkxVadBeginResult {
    char text[64];
};

struct WkxRltBuf {
    int32_t capacity = 0;
    char* text = nullptr;
    int32_t length = 0;
};

namespace WKX {

class WkxResParser;

class WkxInst : public WkxInstBase {
public:
    WkxInst();
    ~WkxInst() override;
    WkxInst(const WkxInst&) = delete;
    WkxInst& operator=(const WkxInst&) = delete;

    // The construction steps; a failure leaves the instance holding no
    // module and returns the failing step's code.
    int init();
    // True while one of the instance's callbacks runs.
    bool in_callback() const { return inCallback_ > 0; }

    int wWkxSetParameter(const char* szParam, const char* szValue) override;
    int wWkxGetParameter(const char* szParam, char* szValue, int nLen) override;
    int wWkxGetResult(const char* szRltType, char* pRlt, int nLen, int* pnRltLen) override;
    int wWkxRegisterCallBacks(const char* szFuncType, WkxCallBack pFunc, void* pUserParam) override;
    int wWkxUnRegisterCallBacks(const char* szFuncType) override;
    int wWkxStart(const ResSet* resSet, int nRes) override;
    int wWkxStop() override;
    int wWkxWrite(const void* samples, int nBytes, int status) override;

private:
    int set_parameter(const char* szParam, const char* szValue);
    int get_parameter(const char* szParam, char* szValue, int nLen);
    int get_result(const char* szRltType, char* pRlt, int nLen, int* pnRltLen);
    int register_callback(const char* szFuncType, WkxCallBack pFunc, void* pUserParam);
    int unregister_callback(const char* szFuncType);
    int start_checked(const ResSet* resSet, int nRes);
    int stop_checked();
    int write_checked(const void* samples, int nBytes, int status);
    void destroy_modules();
    // Every callback slot back to its default, every user parameter null.
    void resetCallBack();

    int start(const ResSet* resSet, int n);
    int check_unit_ranges();
    int build_dec_res(WkxResItem* list, int capacity);
    int build_vpr_res(WkxResItem* list, int capacity);
    void dump_mlp_out(const char* sid, const std::string& text);
    void release_links();

    int wWkxWriteData(const void* data, int nBytes, bool vadOn);
    int wWkxWriteVad(const void* chunk, int n);
    int wWkxReadWriteFeaVad();
    int wWkxWriteNoVad(const void* data, int n);
    int push();
    int vpr_push(const short* frame, const char* name);
    void dec_one_frame(const short* frame);
    void dec_results();
    void flush();
    // The VAD's flush and drain, then flush.
    int end_of_stream(bool vadOn);
    void dec_flush();
    void save_result(int slot, const char* text);
    void call_back(int kind, const char* text);
    void vpr_after_wakeup(const char* wakeText);
    void vpr_results();
    const char* fb_name() const;
    bool refuse_in_callback(const char* op);

    WkxCallBack callbacks_[FUNC_COUNT];
    void* userParams_[FUNC_COUNT];
    DecInst* pDec_ = nullptr;
    void* pFea_ = nullptr;
    void* pVad_ = nullptr;
    void* pVpr_ = nullptr;
    char* vadBuf_ = nullptr;
    AesEncDecInst* pAes_ = nullptr;
    MD5 md5_;
    int32_t state_ = 0;
    WkxCfg* pParam_ = nullptr;
    int32_t vadBegin_ = 0;
    char sid_[1024];
    WkxRltBuf rlts_[RLT_COUNT];
    char* ivecType_ = nullptr;
    WkxResParser* pRes_parse_ = nullptr;
    std::string mlpOut_;

    int32_t ivecTypeValue_ = 0;
    int32_t netDim_ = 0; // the started network's output count
    int inCallback_ = 0;
    char decText_[1024];
    short alignedChunk_[160]; // one chunk of a host buffer at an odd address
};

} // namespace WKX
