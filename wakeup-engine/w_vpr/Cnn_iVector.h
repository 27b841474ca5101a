// The CNN speaker-vector extractor: per keyword a convolutional network over
// windows of 128 frames of 40 values, projected to the speaker vector and
// averaged over the windows of the span.
#pragma once

#include "CnnVectorNet.h"
#include "IVectorBase.h"

namespace WKX {

class Cnn_iVector : public IVectorBase {
public:
    enum { kRows = 128, kCols = 40, kWindow = kRows * kCols };

    explicit Cnn_iVector(VprCfg* pParam);
    ~Cnn_iVector() override;

    int32_t start(const WkxResItem* pResSet, int32_t nRes) override;
    int32_t stop() override;
    int32_t push(const void*) override { return 0; }
    int32_t flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin, int32_t iEnd,
                  int32_t* pKwIdx, float* pIvec) override;
    int32_t get_ivector_dim() override;
    int32_t get_plda_res(const WkxPldaRes** pRes, int32_t kwIdx) override;
    int32_t reset() override { return 0; }
    int32_t get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold) override;
    int32_t get_gender(float*) override { return -1; }
    int32_t get_age(float*) override { return -1; }

private:
    int32_t calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, float* pIvec);
    void buildInput(VprLPCC* pFeaInput, int32_t& c, int32_t iEnd, float* window);
    void normalize(float* window) const;
    // One layer from `in` (M planes) into `out`; returns the output planes.
    void cal_conv(const CnnVectorConv& layer, int32_t l, bool last, const float* in, float* out);

    VprCfg* pParam_;
    const CnnVectorNet* pModel_ = nullptr;
    const CnnVectorGroup* pCur_ = nullptr;
    KeywordNet keywords_;
    float* bufA_ = nullptr;
    float* bufB_ = nullptr;
    uint64_t bufCap_ = kWindow;
    int32_t longSpan_ = 0;
    float* patch_ = nullptr;
    uint64_t patchCap_ = 0;
    WkxPldaRes plda_[kCnnVectorMaxGroups];
    int32_t curIdx_ = -1;
};

} // namespace WKX
