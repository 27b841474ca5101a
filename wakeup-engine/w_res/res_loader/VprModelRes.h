// The voiceprint model (WKX_VID): up to five speaker models sharing one
// feature dimension D and one i-vector dimension R, each with its Gaussian
// weights, means, extractor matrices and optional PLDA. Every array lies in
// the one 32-byte aligned block.
#pragma once

#include <cstdint>

namespace WKX {

// The PLDA matrices of one keyword, D the vector dimension, row-major; all
// null when the model has none.
struct WkxPldaRes {
    float* mat0 = nullptr;
    float* pldamean = nullptr; // D
    float* mu = nullptr;       // D
    float* P = nullptr;        // D x D
    float* Q = nullptr;        // D x D
    float* vv = nullptr;       // D x D
};

struct VprModelRes {
    static constexpr int kMaxModels = 5;

    int32_t fea_dim = 0;        // D: rows of "mean_0" (-1 when absent)
    int32_t model_count = 0;    // keywords, at most 5
    int32_t t_rows_per_dim = 0; // R: rows of "t_0" / D
    char* name[kMaxModels] = {};
    int32_t weight_dim[kMaxModels] = {}; // Gaussians: columns of "weight_k" (-1 when absent)
    float threshold[kMaxModels] = {};
    float* weight[kMaxModels] = {};        // one per Gaussian
    float* mean[kMaxModels] = {};          // D per Gaussian
    float* var[kMaxModels] = {};           // D per Gaussian
    float* t[kMaxModels] = {};
    float* t_var[kMaxModels] = {};         // R x D per Gaussian
    float* t_var_t_trans[kMaxModels] = {}; // R x R per Gaussian
    WkxPldaRes plda[kMaxModels] = {};
    uint8_t* block = nullptr; // owned: aligned_malloc
};

} // namespace WKX
