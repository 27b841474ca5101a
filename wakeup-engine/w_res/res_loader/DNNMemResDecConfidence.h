// The decoder-confidence networks a keyword resource may carry: float, and
// fixed point with the keyword texts they judge and their threshold.
#pragma once

#include "WkxMemResBase.h"

namespace WKX {

class DNNMemResDecConfidence : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::DecConfidence;
    enum { kMaxLayers = 8 };
    MemResKind kind() const override { return kKind; }

    float* weights[kMaxLayers] = {};
    float* bias[kMaxLayers] = {};
    float* mean[kMaxLayers] = {};
    float* var[kMaxLayers] = {};
    float* normWeights[kMaxLayers] = {};
    float* normBias[kMaxLayers] = {};
    uint32_t outDim[kMaxLayers] = {};
    int32_t layerCount = 0;
};

class DNNMemResDecConfidenceFix : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::DecConfidenceFix;
    enum { kMaxLayers = 8, kMaxKeywords = 8 };
    MemResKind kind() const override { return kKind; }
    uint32_t get_input_dim() const override { return meanDim; }

    QPair weightsQ[kMaxLayers] = {};
    QPair biasQ[kMaxLayers] = {};
    QPair meanQ = {}, varQ = {};
    int8_t* weights[kMaxLayers] = {};
    int32_t* bias[kMaxLayers] = {};
    int32_t* mean = nullptr;
    int32_t* var = nullptr;
    uint32_t outDim[kMaxLayers] = {};
    int32_t layerCount = 0;
    uint32_t meanDim = ~0u; // rows of "mean": the input width
    float thresh = 0;
    int32_t keywordCount = 0;
    char keywords[kMaxKeywords][32] = {};
};

} // namespace WKX
