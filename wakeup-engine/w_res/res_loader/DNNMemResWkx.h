// The float DNN: per layer its bias, weights and padded widths.
#pragma once

#include "WkxMemResBase.h"

namespace WKX {

class DNNMemResWkx : public WkxMemResBase {
public:
    static constexpr MemResKind kKind = MemResKind::DnnFloat;
    enum { kMaxLayers = 16 };
    MemResKind kind() const override { return kKind; }
    const void* get_prior() const override { return pri; }
    uint32_t get_output_count() const override { return priDim; }
    uint32_t get_input_dim() const override { return meanDim; }

    float* bias[kMaxLayers] = {};
    float* weights[kMaxLayers] = {};
    uint32_t cols[kMaxLayers] = {};
    uint32_t rows[kMaxLayers] = {};
    float* mean = nullptr;
    float* pri = nullptr;
    float* var = nullptr;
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
