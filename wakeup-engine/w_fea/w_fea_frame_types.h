// The frame types a static front is made of: how many int32 values a frame
// of that kind holds (none for the null type, whose frame pointer is null).
#pragma once

#include "circleVec.h"

#include <cstdint>

namespace WKX {

struct StaticFeatureFB24 {
    static constexpr int32_t kDim = 24;  // natural-log band energies, Q14
};
struct StaticFeatureFB40 {
    static constexpr int32_t kDim = 40;  // natural-log band energies, Q14
};
struct StaticFeatureSArnFB24 {
    static constexpr int32_t kDim = 24;  // linear band magnitudes, Q10
};
// Keeps the two rings of a front in step where one kind of frame is absent.
struct StaticFeatureNULL {
    static constexpr int32_t kDim = 0;
};

// The rings of a front hold frame pointers.
typedef circleVec<int32_t *> FeaFrameRing;

// What the front reads of its instance's [fea] parameter block, taken when
// the front is built (an instance's block cannot change while it runs), and
// the process-wide block's PCEN switch, which the transform reads per frame.
struct FeaFrontCfg {
    int32_t wfea_param_feaType = 1;
    bool wfea_param_isPitch = false;
    bool wfea_param_isCMNRecursion = true;
    bool wfea_param_isNoCMN = true;
    const bool *wfea_param_isPCEN = nullptr;  // null: off
};

}  // namespace WKX
