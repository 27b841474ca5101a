// The fully convolutional speaker-vector extractor (float): per keyword a
// stack of convolution layers over the span's 40-band frames, a per-frame
// output layer and the average over time; with a gender model also the
// female and male shares. The convolutions run on the extractor's matrix
// pool, whose size is the process-wide wvpr_param_nCalThread at
// construction.
#pragma once

#include "CnnVectorNet.h"
#include "IVectorBase.h"
#include "MatrixMulThreadPool.h"

#include <memory>

namespace WKX {

class FulllyCnn_iVector : public IVectorBase {
public:
    enum { kBands = 40, kMaxFrames = 512 };

    explicit FulllyCnn_iVector(VprCfg* pParam);
    ~FulllyCnn_iVector() override;

    int32_t start(const WkxResItem* pResSet, int32_t nRes) override;
    int32_t stop() override;
    int32_t push(const void*) override { return 0; }
    int32_t flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin, int32_t iEnd,
                  int32_t* pKwIdx, float* pIvec) override;
    int32_t get_ivector_dim() override;
    int32_t get_plda_res(const WkxPldaRes** pRes, int32_t kwIdx) override;
    int32_t reset() override { return 0; }
    int32_t get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold) override;
    int32_t get_gender(float* pOut) override;
    int32_t get_age(float*) override;

    int32_t pool_threads() const { return pool_->thread_count(); }
    // The speaker-vector dimension of a network: its output layer's input dimension.
    static int32_t vector_dim(const CnnVectorGroup& g);

private:
    int32_t calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, const CnnVectorGroup& g,
                              float* pIvec);
    void buildInput(VprLPCC* pFeaInput, int32_t iBegin, int32_t T, float* out);
    void normalize(const CnnVectorGroup& g, int32_t T, float* map) const;
    void cal_conv(const float* in, int32_t l, int32_t& T, int32_t& W, const CnnVectorGroup& g, float* out);
    void bn_relu(const CnnVectorConv& layer, int32_t channels, int32_t perChannel, float* map) const;
    void alloc_buffers();

    VprCfg* pParam_;
    const CnnVectorNet* pModel_ = nullptr;
    int32_t curIdx_ = -1;
    const CnnVectorNet* pGender_ = nullptr;
    KeywordNet keywords_;
    float* bufA_ = nullptr;
    float* bufB_ = nullptr;
    uint64_t bufCap_ = (uint64_t)kMaxFrames * kBands;
    float* col_ = nullptr;
    uint64_t colCap_ = 0;
    std::unique_ptr<MatrixMulThreadPool> pool_;
    bool genderStarted_ = false; // the last start had a gender model
    float gender_[2] = {0.0f, 0.0f};
    WkxPldaRes plda_[kCnnVectorMaxGroups];
};

} // namespace WKX
