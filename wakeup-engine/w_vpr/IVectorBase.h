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

// The name and suggested threshold of network kwIdx of a model of `count`.
int32_t vpr_keyword_info(char* const* names, const float* thresh, int32_t count, int32_t kwIdx, const char** pName,
                         float* pThreshold);
// The PLDA record of the network last run (idx; -1 before any), or 90004.
int32_t vpr_last_plda(const WkxPldaRes* records, int32_t idx, const WkxPldaRes** pRes);

// The keyword choice of a flush over a model of K networks named `names`:
// a named keyword runs its network (index -1 and an INFO line when the
// model has none); no keyword runs, in order, every network with a record
// in `keywords`, reporting index K - 1. `run(k)` computes network k into
// the vector; its failure is logged and returned.
int32_t vpr_flush_keywords(const KeywordNet& keywords, char* const* names, int32_t K, const char* szKeyword,
                           int32_t nKeywordLen, int32_t* pKwIdx, const std::function<int32_t(int32_t)>& run);

// The classifiers' table: e^(i - 10) for i = 0..20, the four smallest 0;
// and the entry a score s picks, trunc(s + 11) clamped to 0..20 (NaN 0).
extern const float kVprExpTable[21];
int32_t vpr_exp_index(double s);
// Each of the n entries e[k] over their sum (added from 0 in single
// precision); all 0 when no entry is above 0, the result text's "no
// estimate", rather than 0/0.
void vpr_shares(const float* e, int32_t n, float* out);
// The classifiers' rows over a vector of D values lie D rounded up to 32
// apart: the elements n rows are read across, (n - 1) strides plus D.
uint64_t vpr_class_rows_span(uint64_t D, uint64_t n);

} // namespace WKX
