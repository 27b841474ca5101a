// The speaker-vector extractors as the enrolled-speaker comparison drives
// them (slot order fixed), and what they share: the keyword net of the
// wake-up keywords their model knows.
#pragma once

#include "StateArcNet.h"
#include "VprCfg.h"
#include "VprModelRes.h"
#include "wkx_types.h"

#include <cstdint>
#include <functional>

namespace WKX {

class VprLPCC;

class IVectorBase {
public:
    virtual ~IVectorBase() {}
    virtual int32_t start(const WkxResItem* pResSet, int32_t nRes) = 0;
    virtual int32_t stop() = 0;
    virtual int32_t push(const void* data) = 0;
    virtual int32_t flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin,
                          int32_t iEnd, int32_t* pKwIdx, float* pIvec) = 0;
    virtual int32_t get_ivector_dim() = 0;
    virtual int32_t get_plda_res(const WkxPldaRes** pRes, int32_t kwIdx) = 0;
    virtual int32_t reset() = 0;
    virtual int32_t get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold) = 0;
    virtual int32_t get_gender(float* pOut) = 0;
    virtual int32_t get_age(float* pOut) = 0;
};

// "undefine" and empty texts name no keyword.
bool vpr_names_keyword(const char* szKeyword, int32_t nKeywordLen);

// An empty net as the extractors start it: no arrays, both counts -1.
void vpr_keyword_net_clear(KeywordNet& net);

// Fills `net` with copies of the keyword records of the "WKX_KEYWORD"
// entries whose name is one of the model's `names` (K of them, null names
// never match): at most nRes - 2 entries, until K slots are filled. For each
// match `take(record, k)` may refuse with a code, which ends the walk.
int32_t vpr_collect_keywords(KeywordNet& net, const WkxResItem* pResSet, int32_t nRes, char* const* names,
                             int32_t K, const std::function<int32_t(const KeyWord_Arc&, int32_t)>& take);

// The record of the net named `name`, or -1.
int32_t vpr_keyword_record(const KeywordNet& net, const char* name);

// 0 when frames [iBegin, iEnd) can be read as frames of `dim` values; else
// the logged code (90013 for an empty span).
int32_t vpr_check_span(const VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, int32_t dim);

// The networks of a flush: the one named szKeyword, or without a keyword
// every one that `net` holds a record of, each computed by `run(k)`.
// *pKwIdx: the network found (-1 when none has the name), or K - 1; a
// failure is logged with the network's name and returned.
int32_t vpr_flush_networks(char* const* names, int32_t K, const KeywordNet& net, const char* szKeyword,
                           int32_t nKeywordLen, int32_t* pKwIdx, const std::function<int32_t(int32_t)>& run);

// e^(i - 10) for i = 0..20 as the classifiers read it: the four smallest 0.
extern const float kVprExpTable[21];

} // namespace WKX
