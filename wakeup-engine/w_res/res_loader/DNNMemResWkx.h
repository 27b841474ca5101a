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
};

} // namespace WKX
