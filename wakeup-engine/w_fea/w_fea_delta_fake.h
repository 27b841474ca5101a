// The builder of the front without static frames: it only releases them.
#pragma once

#include "w_fea_delta_fb.h"

namespace WKX {

class FeaDeltaFake : public DeltaNNFeatureBase {
public:
    explicit FeaDeltaFake(const FeaFrontCfg *pcfg_fea) : DeltaNNFeatureBase(pcfg_fea) {}
    void build_fea(StaticFeatureBase *front, int32_t) override { popped_.drain(front, &StaticFeatureBase::pop_static_fea); }
    // Never a network-input frame; out is not touched.
    int read_fea(int32_t *, int) override { return 0; }
    void start() override { reset(); }
    void stop() override { reset(); }
    void reset() override { popped_.reset(); }

private:
    FeaNullDrain popped_;
};

}  // namespace WKX
