// The enrolled speaker (WKX_IVECTOR): a ring of up to five i-vectors and
// their element-wise mean. I-vector n (from 0 over the object's life) goes
// to ivec[n % 5]; count = min(total, 5).
#pragma once

#include <cstdint>

namespace WKX {

struct IvecRes {
    static constexpr int kSlots = 5;

    int32_t count = 0;           // i-vectors kept
    int32_t total = 0;           // i-vectors added since creation
    int32_t dim = 0;             // floats per i-vector; 0 until the first
    int32_t convert_wav_num = 0; // wres_param_convert_wav_num at the last load or update
    float* mean = nullptr;       // dim floats (new[]); the mean of the kept ones when convert_wav_num is 0, else zero
    float* ivec[kSlots] = {};    // slots 1 to 5 (new[]), null until used
};

// What the voiceprint reads: nWav = count, nIvecDim = dim,
// registerWavNum = convert_wav_num.
using WkxIvecData = IvecRes;

} // namespace WKX
