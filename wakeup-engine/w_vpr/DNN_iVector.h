// The DNN i-vector extractor: the acoustic network's outputs that the
// wake-up keyword passes through are its Gaussians; per frame their
// posteriors, at flush the statistics of the span's PLP frames and the
// i-vector solved with the keyword's matrices of the speaker model.
#pragma once

#include "IVectorBase.h"
#include "WkxMemResBase.h"
#include "circleVec.h"

#include <map>

namespace WKX {

class DNN_iVector : public IVectorBase {
public:
    enum { kRing = 512 };

    explicit DNN_iVector(VprCfg* pParam);
    ~DNN_iVector() override;

    int32_t start(const WkxResItem* pResSet, int32_t nRes) override;
    int32_t stop() override;
    // One row of the acoustic network's 16-bit scores.
    int32_t push(const void* pPosterior) override;
    int32_t flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin, int32_t iEnd,
                  int32_t* pKwIdx, float* pIvec) override;
    int32_t get_ivector_dim() override;
    int32_t get_plda_res(const WkxPldaRes** pRes, int32_t kwIdx) override;
    int32_t reset() override;
    int32_t get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold) override;
    int32_t get_gender(float*) override { return -1; }
    int32_t get_age(float*) override { return -1; }

    uint32_t posterior_width() const { return nPostDim_; }
    int32_t posterior_begin() const { return ring_.head(); }
    int32_t posterior_end() const { return ring_.tail(); }
    const float* posterior(int32_t t) const { return ring_.at(t); }

private:
    int32_t calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, int32_t k, int32_t r, float* pIvec);
    void try_malloc_mem();
    void try_free_mem();
    void empty_ring();
    // The distinct state ids of a record, ascending.
    static int32_t distinct_states(const KeyWord_Arc& rec, int16_t* ids);

    VprCfg* pParam_;
    int32_t rCap_ = 0;
    const VprModelRes* pModel_ = nullptr;
    const WkxMemResBase* pMlp_ = nullptr;
    float* scratch_ = nullptr;
    uint32_t nPostDim_ = 0;
    circleVec<float*> ring_;
    framePool<float>* pool_ = nullptr;
    std::map<int16_t, int16_t> stateMap_;
    float* N_ = nullptr;
    float* F_ = nullptr;
    float* L_ = nullptr;
    float* Linv_ = nullptr;
    float* b_ = nullptr;
    KeywordNet keywords_;
    int32_t gCap_ = 0;
    int32_t dCap_ = 0;
    float* rowScratch_ = nullptr; // R_cap floats for the inversion
    const int16_t* pri_ = nullptr;
};

} // namespace WKX
