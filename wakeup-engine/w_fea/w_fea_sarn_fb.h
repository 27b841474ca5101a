// The alternative filterbank store: the most recent 64 alternative frames
// of the front as floats (value x 2^-10), handed out oldest first.
#pragma once

#include "w_fea_static_fb.h"

#include <cstdint>

namespace WKX {

class SarnFbBase {
public:
    virtual ~SarnFbBase() {}
    virtual int build_sarn_fb(StaticFeatureBase *front, int32_t isLast) = 0;
    virtual int read_sarn_fb(float **frame) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;
};

class SarnFb : public SarnFbBase {
public:
    static constexpr int32_t kDim = 24;

    SarnFb();
    // Always 0: nothing here fails.
    int build_sarn_fb(StaticFeatureBase *front, int32_t isLast) override;
    // The frame handed out keeps its content until the pool hands it out
    // again, which is not before the current block is used up.
    int read_sarn_fb(float **frame) override;
    void start() override { reset(); }
    void stop() override { reset(); }
    void reset() override;

    int32_t frames_held() const { return ring_.size(); }

private:
    circleVec<float *> ring_;
    framePool<float> pool_;
    int32_t taken_;
};

}  // namespace WKX
