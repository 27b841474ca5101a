// The static front: 16 kHz samples cut into 400-sample frames every 160
// samples, each frame turned into a static filterbank frame and an
// alternative frame (either may be the null kind), the static frames run
// through the mean-normalisation builder. Frames are held in two rings that
// the network-input builder and the alternative filterbank drain.
#pragma once

#include "fix_fft.h"
#include "w_fea_cmn_builder.h"
#include "w_fea_frame_types.h"

#include <cstdint>

namespace WKX {

class StaticFeatureBase {
public:
    virtual ~StaticFeatureBase() {}
    virtual void push_wav(const int16_t *samples, int32_t n) = 0;
    virtual int32_t *get_static_fea(int32_t index) = 0;
    virtual int32_t *get_sarn_fea(int32_t index) = 0;
    virtual int32_t *get_cmn_fea(int32_t index) = 0;
    virtual int32_t flush_cmn() = 0;
    virtual void reset() = 0;
    virtual void pop_static_fea() = 0;
    virtual void pop_sarn_fea() = 0;
    virtual int32_t get_cmn_num() = 0;
};

// What a null member does with the frames it never reads: it releases every
// normalised frame of its ring, counting them from the last reset.
class FeaNullDrain {
public:
    void drain(StaticFeatureBase *front, void (StaticFeatureBase::*pop)())
    {
        for (const int32_t n = front->get_cmn_num(); popped_ < n; ++popped_)
            (front->*pop)();
    }
    void reset() { popped_ = 0; }

private:
    int32_t popped_ = 0;
};

// The part of every front that does not depend on the frame types: framing,
// rings, pools and the transform.
class FeaStaticFBCore : public StaticFeatureBase {
public:
    FeaStaticFBCore(const FeaFrontCfg *pcfg_fea, int32_t nStatic, int32_t nAlt);
    ~FeaStaticFBCore() override;

    void push_wav(const int16_t *samples, int32_t n) override;
    int32_t *get_static_fea(int32_t index) override { return read(staticRing_, index); }
    int32_t *get_sarn_fea(int32_t index) override { return read(altRing_, index); }
    int32_t *get_cmn_fea(int32_t index) override { return read(staticRing_, index); }
    void reset() override;
    void pop_static_fea() override { release(staticRing_, staticPool_); }
    void pop_sarn_fea() override { release(altRing_, altPool_); }

    FFTFix32 &transform() { return fft_; }
    int64_t samples_written() const { return written_; }
    const FeaFrameRing &static_ring() const { return staticRing_; }
    const FeaFrameRing &alt_ring() const { return altRing_; }

protected:
    // The builder's three steps, given by the typed front.
    virtual void cmn_init() = 0;
    virtual void cmn_clear() = 0;
    virtual void cmn_after_frame() = 0;

    const FeaFrontCfg *pcfg_fea_;
    FeaFrameRing staticRing_;
    FeaFrameRing altRing_;

private:
    static int32_t *read(FeaFrameRing &ring, int32_t index) { return ring.empty() ? nullptr : ring.at(index); }
    static void release(FeaFrameRing &ring, framePool<int32_t> *pool);
    void compute_frame();

    framePool<int32_t> *staticPool_;  // null for the null frame type
    framePool<int32_t> *altPool_;
    int32_t *work_;
    FFTFix32 fft_;
    int16_t ring_[400];
    int32_t rate_;
    int32_t frameLen_;
    int32_t frameShift_;
    int64_t written_;
    int64_t frameEnd_;
};

template <typename Static, typename Alt>
class FeaStaticFB : public FeaStaticFBCore {
public:
    explicit FeaStaticFB(const FeaFrontCfg *pcfg_fea)
        : FeaStaticFBCore(pcfg_fea, Static::kDim, Alt::kDim), builder_(make_builder(pcfg_fea))
    {
        reset();
    }
    ~FeaStaticFB() override { delete builder_; }

    int32_t flush_cmn() override { return builder_->do_cmn(staticRing_, 1); }
    int32_t get_cmn_num() override { return builder_->get_cmn_num(); }
    FeaCmnBuilderBase<Static> *builder() { return builder_; }

protected:
    void cmn_init() override { builder_->init(); }
    void cmn_clear() override { builder_->clear(); }
    void cmn_after_frame() override { builder_->do_cmn(staticRing_, 0); }

private:
    static FeaCmnBuilderBase<Static> *make_builder(const FeaFrontCfg *cfg)
    {
        if (Static::kDim == 0 || !cfg || cfg->wfea_param_isNoCMN)
            return new FeaCmnBuilderNULL<Static>();
        if (cfg->wfea_param_isCMNRecursion)
            return new FeaCmnBuilderRecursion<Static>();
        return new FeaCmnBuilderGlobal<Static>();
    }

    FeaCmnBuilderBase<Static> *builder_;
};

}  // namespace WKX
