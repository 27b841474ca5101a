// The fixed-point DNN: 16-bit first-layer weights, 8-bit weights after it,
// 16-bit biases, and each entry's fixed-point pair.
#pragma once

#include "WkxMemResBase.h"

namespace WKX {

class DNNMemResWkxFix : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::DnnFix;
    enum { kMaxLayers = 8 };
    MemResKind kind() const override { return kKind; }
    const void* get_prior() const override { return pri; }
    uint32_t get_output_count() const override { return priDim; }
    uint32_t get_input_dim() const override { return meanDim; }

    int16_t* bias[kMaxLayers] = {};
    void* weights[kMaxLayers] = {}; // layer 1: int16; later layers: int8
    uint32_t cols[kMaxLayers] = {};
    uint32_t rows[kMaxLayers] = {};
    QPair weightsQ[kMaxLayers] = {};
    QPair biasQ[kMaxLayers] = {};
    QPair meanQ = {}, varQ = {}, priQ = {};
    int16_t* mean = nullptr;
    int16_t* pri = nullptr;
    int16_t* var = nullptr;
    uint32_t meanDim = ~0u;
    uint32_t priDim = ~0u;
    int32_t layerCount = -1;
    // Elements each entry holds in the block (its padded copy; 0 when the
    // entry is absent), so a reader keeps to them.
    uint64_t biasLen[kMaxLayers] = {};
    uint64_t weightsLen[kMaxLayers] = {};
    uint64_t meanLen = 0, varLen = 0, priLen = 0;
};

} // namespace WKX
