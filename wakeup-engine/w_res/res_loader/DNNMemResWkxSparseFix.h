// The fixed-point DNN with index tables, read by the sparse evaluator over
// winSize stacked frames.
#pragma once

#include "WkxMemResBase.h"

namespace WKX {

class DNNMemResWkxSparseFix : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::DnnSparseFix;
    enum { kMaxLayers = 16 };
    MemResKind kind() const override { return kKind; }
    const void* get_prior() const override { return pri; }
    uint32_t get_output_count() const override { return priDim; }
    uint32_t get_input_dim() const override { return meanDim; }

    int32_t* bias[kMaxLayers] = {};
    void* weights[kMaxLayers] = {}; // layer 1: int16; later layers: int8
    int8_t* index[kMaxLayers] = {};
    uint32_t outDim[kMaxLayers] = {};
    QPair weightsQ[kMaxLayers] = {};
    QPair biasQ[kMaxLayers] = {};
    QPair meanQ = {}, varQ = {}, priQ = {};
    int32_t* mean = nullptr;
    int16_t* pri = nullptr;
    int32_t* var = nullptr;
    int32_t winSize = 0;
    uint32_t meanDim = ~0u;
    uint32_t priDim = ~0u;
    int32_t layerCount = -1;
    // Elements each entry holds in the block (its padded copy; 0 when the
    // entry is absent): nothing in the streams says where they end, so a
    // reader walking them keeps to these.
    uint64_t biasLen[kMaxLayers] = {};
    uint64_t weightsLen[kMaxLayers] = {};
    uint64_t indexLen[kMaxLayers] = {};
    uint64_t meanLen = 0, varLen = 0, priLen = 0;
};

} // namespace WKX
