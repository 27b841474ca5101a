// The voiceprint instance behind each handle of the module: buffers the
// pushed filterbank frames, and at each flush builds speaker features of the
// wake-up span for its age and gender scorers and its comparison instance,
// then writes the result text (WkxVprResult).
#pragma once

#include "VprCfg.h"
#include "wkx_types.h"

#include <cstdint>
#include <map>
#include <vector>

namespace WKX {

class VprLPCC;
class wVidInst;
class wVprMlpBase;

class VprInst {
public:
    enum { kSidLen = 1024, kMaxEnrolled = 10 };

    // The span a flush takes: frame indexes of the filterbank ring, end
    // exclusive, and the keyword.
    struct WakeupInfo {
        int32_t iBegin = 0;
        int32_t iEnd = 0;
        char keyword[256] = "undefine";
    };

    VprInst();
    ~VprInst();
    VprInst(const VprInst&) = delete;
    VprInst& operator=(const VprInst&) = delete;

    int32_t start(const WkxResItem* pResSet, int32_t nRes);
    int32_t stop();
    int32_t reset();
    int32_t push(const void* pfFb, const void* posterior);
    int32_t flush(const char* text);
    int32_t parser_wakeup_info(const char* text, WakeupInfo* pWakeupInfo);
    int32_t read_ivector(char* pValue, int32_t nLen, int32_t* pOutLen);
    int32_t get_result(char* pRlt, int32_t nLen);
    int32_t set_param(const char* name, const char* value);
    int32_t get_param(const char* name, char* value, int32_t len);

    int32_t vid_mode() const { return nVidMode_; }
    bool vid_on() const { return bVidOn_ != 0; }
    bool started() const { return bStart_ != 0; }
    size_t scorer_count() const { return mapVprMlp_.size(); }
    const char* sid() const { return sid_; }

private:
    void clear_comparison();
    int32_t normalize_plp();

    char sid_[kSidLen];
    int32_t bStart_ = 0;
    VprCfg* pcfg_vpr = nullptr;
    VprLPCC* plp_ = nullptr;
    wVidInst* pVprInst_ = nullptr;
    int32_t bVidOn_ = 0;
    int32_t nVprRes_ = 0;
    std::map<int32_t, wVprMlpBase*> mapVprMlp_;
    int32_t nVidMode_ = 2;
};

} // namespace WKX
