// The network-input builder of the 40-band fronts: each normalised frame is
// handed out as it is, once four newer frames are held, and all at the end.
#pragma once

#include "w_fea_delta_fb.h"

namespace WKX {

class FeaDeltaNULL : public DeltaNNFeatureBase {
public:
    static constexpr int32_t kDim = 40;

    explicit FeaDeltaNULL(const FeaFrontCfg *pcfg_fea);
    void build_fea(StaticFeatureBase *front, int32_t isLast) override;
    int read_fea(int32_t *out, int isLast) override;
    void start() override { reset(); }
    void stop() override { reset(); }
    void reset() override;

    int32_t frames_held() const { return vecStaticFB40Ftr_.size(); }

private:
    [[maybe_unused]] const FeaFrontCfg *pcfg_fea_;  // kept beside the base's copy; not read
    int32_t m_nNNFrameNum_;
    FeaFrameRing vecStaticFB40Ftr_;
    framePool<int32_t> pool_;
};

}  // namespace WKX
