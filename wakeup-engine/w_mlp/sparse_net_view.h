// What the sparse 8-bit evaluator reads of its network: the arrays and shape
// figures, gathered from the loaded network object when the evaluator starts.
#pragma once

#include <cstdint>

namespace WKX {

struct SparseNetView {
    static constexpr int kMaxLayers = 16;
    int32_t nwin = 0;   // frames per input window
    int32_t K = 0;      // values per window frame
    int32_t D = 0;      // outputs
    int32_t layers = 0; // at least 2
    const int32_t* mean = nullptr;
    const int32_t* var = nullptr;
    const int16_t* pri = nullptr;
    const int32_t* bias[kMaxLayers] = {};
    const void* weights[kMaxLayers] = {}; // layer 0: int16, later: int8
    const uint8_t* index[kMaxLayers] = {};
    int32_t width[kMaxLayers] = {};       // output width of each layer
    int32_t qp[kMaxLayers] = {};          // fraction bits of the raw product
    int32_t qa[kMaxLayers] = {};          // of the accumulator
    int32_t qi[kMaxLayers] = {};          // of the layer's input
    // Elements each array holds: the streams are walked within these.
    uint64_t meanLen = 0, varLen = 0, priLen = 0;
    uint64_t biasLen[kMaxLayers] = {};
    uint64_t weightsLen[kMaxLayers] = {};
    uint64_t indexLen[kMaxLayers] = {};
};

// Fills the view from a loaded network object when the object is a sparse
// fixed-point network; false for any other object (the caller refuses it).
bool sparse_view_of(const void* network, SparseNetView* view);

} // namespace WKX
