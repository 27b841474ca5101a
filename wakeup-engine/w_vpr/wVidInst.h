// The enrolled-speaker comparison a voiceprint instance owns: one extractor
// (by the process-wide feature kind), up to 10 enrolled vectors, cosine or
// PLDA scoring, the best match and the extractor's gender and age.
#pragma once

#include "VprCfg.h"
#include "wkx_types.h"

#include <cstdint>

namespace WKX {

class IVectorBase;
class VprLPCC;
class VprInst;

class wVidInst {
public:
    enum { kMaxEnrolled = 10 };

    // `cfg` is the owner's block copy; `owner` the voiceprint instance.
    wVidInst(VprCfg* cfg, VprInst* owner);
    // With the given extractor in place of the feature kind's (owned).
    wVidInst(VprCfg* cfg, VprInst* owner, IVectorBase* extractor);
    ~wVidInst();
    wVidInst(const wVidInst&) = delete;
    wVidInst& operator=(const wVidInst&) = delete;

    int32_t start(const WkxResItem* pVidResSet, int32_t nVidResSet);
    int32_t enroll_ivector(const WkxResItem* pIvecRes, int32_t nIvecRes);
    int32_t push(const void* data);
    int32_t flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin, int32_t iEnd);
    // Appends the "vid" fragment of the best match at the end of the text in
    // pRlt (room nLen bytes from there); true when one was written. Resets
    // the comparison state.
    bool is_wakeup(char* pRlt, int32_t nLen);
    // Appends the gender and age fragments the extractor supplies.
    void get_rlt(char* pRlt, int32_t nLen);
    // The speaker vector of the last flush; *pOutLen its byte count, 0 when
    // refused (a buffer shorter than the vector: 90007).
    int32_t read_ivector(char* pValue, int32_t nLen, int32_t* pOutLen);
    int32_t reset();
    int32_t stop();

private:
    struct Impl;
    Impl* d_ = nullptr;
};

} // namespace WKX
