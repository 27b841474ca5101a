// The network-input builder of the 24-band fronts: each normalised static
// frame becomes a dynamic frame (24 values, 24 first-order and 24
// second-order deltas), and each dynamic frame one network input of the 11
// dynamic frames centred on it.
#pragma once

#include "w_fea_frame_types.h"
#include "w_fea_static_fb.h"

#include <cstdint>

namespace WKX {

class DeltaNNFeatureBase {
public:
    explicit DeltaNNFeatureBase(const FeaFrontCfg *pcfg_fea) : pcfg_fea(pcfg_fea) {}
    virtual ~DeltaNNFeatureBase() {}
    virtual void build_fea(StaticFeatureBase *front, int32_t isLast) = 0;
    // 1 when a network-input frame was written to out, 0 when none is ready.
    virtual int read_fea(int32_t *out, int isLast) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;

protected:
    const FeaFrontCfg *pcfg_fea;
};

// The regression delta over frames c - 2 .. c + 2, (s x 3277) >> 15 with
// 3277 / 32768 standing for 1 / 10.
inline int32_t fea_delta(int32_t m2, int32_t m1, int32_t p1, int32_t p2)
{
    const int32_t s = wkx_add32(wkx_sub32(p1, m1), wkx_mul32(2, wkx_sub32(p2, m2)));
    return (int32_t)(uint32_t)(uint64_t)(((int64_t)s * 3277) >> 15);
}

class FeaDeltaNNBuilderFB : public DeltaNNFeatureBase {
public:
    static constexpr int32_t kDynDim = 72;
    static constexpr int32_t kContext = 5;

    explicit FeaDeltaNNBuilderFB(const FeaFrontCfg *pcfg_fea);
    ~FeaDeltaNNBuilderFB() override;
    void build_fea(StaticFeatureBase *front, int32_t isLast) override { build_delta_fea(front, isLast); }
    int read_fea(int32_t *out, int isLast) override;
    void start() override { reset(); }
    void stop() override { reset(); }
    void reset() override;

    void build_delta_fea(StaticFeatureBase *front, int32_t isLast);
    int32_t frames_held() const { return ring_.size(); }
    int32_t FrameDynamic2() const { return FrameDynamic2_; }

private:
    const FeaFrontCfg *pcfg_fea_;  // read for wfea_param_isPitch
    FeaFrameRing ring_;
    framePool<int32_t> pool_;
    int32_t FrameDynamic2_;
    int32_t cursor_;
};

}  // namespace WKX
