// The alternative filterbank of the fronts without alternative frames: it
// only releases the null elements that keep the rings in step.
#pragma once

#include "w_fea_sarn_fb.h"

namespace WKX {

class SarnFbNull : public SarnFbBase {
public:
    int build_sarn_fb(StaticFeatureBase *front, int32_t) override
    {
        popped_.drain(front, &StaticFeatureBase::pop_sarn_fea);
        return 0;
    }
    int read_sarn_fb(float **frame) override
    {
        if (frame)
            *frame = nullptr;
        return 0;
    }
    void start() override { reset(); }
    void stop() override { reset(); }
    void reset() override { popped_.reset(); }

private:
    FeaNullDrain popped_;
};

}  // namespace WKX
