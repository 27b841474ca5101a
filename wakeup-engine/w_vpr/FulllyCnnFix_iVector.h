// The fixed-point fully convolutional speaker-vector extractor: 16-bit input,
// 8-bit maps between layers, 32-bit products on the extractor's matrix pool,
// the 3 x 3 layers by Winograd F(2x2, 3x3), a per-frame output layer averaged
// over at most 256 frames; gender and age classifiers on networks of the
// same kind.
#pragma once

#include "CnnVectorNet.h"
#include "IVectorBase.h"

#include <map>

namespace WKX {

class MatrixMulThreadPool;

class FulllyCnnFix_iVector : public IVectorBase {
public:
    enum { kMaxFrames = 256, kBands = 40, kAge = 0, kGender = 1 };

    // The pool takes the caller's wvpr_param_nCalThread before the
    // process-wide block is copied over it.
    explicit FulllyCnnFix_iVector(VprCfg* pParam);
    ~FulllyCnnFix_iVector() override;
    FulllyCnnFix_iVector(const FulllyCnnFix_iVector&) = delete;
    FulllyCnnFix_iVector& operator=(const FulllyCnnFix_iVector&) = delete;

    int32_t start(const WkxResItem* pResSet, int32_t nRes) override;
    int32_t stop() override;
    int32_t push(const void*) override { return 0; }
    int32_t flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin, int32_t iEnd,
                  int32_t* pKwIdx, float* pIvec) override;
    int32_t get_ivector_dim() override;
    // No PLDA record: *pRes becomes null.
    int32_t get_plda_res(const WkxPldaRes** pRes, int32_t kwIdx) override;
    int32_t reset() override { return 0; }
    int32_t get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold) override;
    int32_t get_gender(float* pOut) override;
    int32_t get_age(float* pOut) override;

    int32_t pool_threads() const;
    // One network over frames [iBegin, iEnd) of the ring (at most 256 of
    // them), into its D floats.
    int32_t calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, const CnnVectorGroupFix& net,
                              float* pIvec);
    // The frame count and width the last run ended with.
    int32_t frames() const { return T_; }

    // What the layers' pooling does: none, the larger of pairs along the
    // width, or 2 x 2 means.
    enum Pool { kNoPool = 0, kMaxW = 1, kAvg2x2 = 2 };
    static Pool pool_of(int32_t l, int32_t L);
    // Why a network cannot run here, or null.
    static const char* unfit(const CnnVectorGroupFix& g);

private:
    void buildInput(VprLPCC* pFeaInput, int32_t iBegin);
    void normalize(const CnnVectorGroupFix& net);
    void cal_conv(const CnnVectorGroupFix& net, int32_t l, int32_t& W, const void* in, int32_t* out);
    int32_t classify(int32_t kind, const CnnVectorGroupFix& net, VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd);
    void alloc_buffers();
    // Copies the estimate of a classifier kind; 90006 without one.
    int32_t estimate(int32_t kind, float* pOut) const;
    void grow(int32_t*& buf, uint64_t& cap, uint64_t need);

    VprCfg* pParam_;
    MatrixMulThreadPool* pool_ = nullptr;
    const CnnVectorNetFix* pModel_ = nullptr;
    const CnnVectorGroupFix* pCur_ = nullptr;
    std::map<int32_t, const CnnVectorNetFix*> classifiers_;
    KeywordNet keywords_;
    int32_t* buf_[2] = {};
    uint64_t bufCap_[2] = {};
    int32_t* prod_ = nullptr;
    uint64_t prodCap_ = 0;
    // Winograd scratch (16-bit padded map and one tile in; 32-bit tile out).
    int16_t* pad_ = nullptr;
    uint64_t padCap_ = 0;
    int16_t* tileIn_ = nullptr;
    uint64_t tileInCap_ = 0;
    int32_t* tileOut_ = nullptr;
    uint64_t tileOutCap_ = 0;
    int32_t T_ = 0;
    float age_[3] = {};
    float gender_[2] = {};
};

} // namespace WKX
