#include "w_fea_static_fb.h"

#include "fea_log.h"

namespace WKX {

namespace {
constexpr int32_t kRingSlots = 128;
constexpr int32_t kFramesPerBlock = 128;
}  // namespace

FeaStaticFBCore::FeaStaticFBCore(const FeaFrontCfg *pcfg_fea, int32_t nStatic, int32_t nAlt)
    : pcfg_fea_(pcfg_fea), staticRing_(kRingSlots), altRing_(kRingSlots),
      staticPool_(nStatic > 0 ? new framePool<int32_t>((uint64_t)kFramesPerBlock * nStatic, nStatic) : nullptr),
      altPool_(nAlt > 0 ? new framePool<int32_t>((uint64_t)kFramesPerBlock * nAlt, nAlt) : nullptr),
      work_(new int32_t[512]()), fft_(nStatic, nAlt), ring_(), rate_(16000), frameLen_(400), frameShift_(160),
      written_(0), frameEnd_(0)
{
    fft_.set_sample_rate(16000);
    fft_.set_pcen_source(pcfg_fea ? pcfg_fea->wfea_param_isPCEN : nullptr);
}

FeaStaticFBCore::~FeaStaticFBCore()
{
    delete staticPool_;
    delete altPool_;
    delete[] work_;
}

void FeaStaticFBCore::release(FeaFrameRing &ring, framePool<int32_t> *pool)
{
    // An empty ring has no oldest frame to give back; the pop logs the misuse.
    if (!ring.empty() && pool && ring.front())
        pool->free(ring.front());
    ring.pop_front();
}

void FeaStaticFBCore::push_wav(const int16_t *samples, int32_t n)
{
    if (!samples || n <= 0)
        return;
    const int32_t N = frameLen_;
    // Position of sample W in the sample ring: W mod N, kept without a division per sample.
    int32_t pos = (int32_t)(written_ % N);
    for (int32_t i = 0; i < n; ++i) {
        ring_[pos] = samples[i];
        ++written_;
        if (++pos == N)
            pos = 0;
        if (written_ == N) {
            for (int32_t k = 0; k < N; ++k)
                work_[k] = ring_[k];
            frameEnd_ = N;
            compute_frame();
        } else if (written_ > N && written_ - frameEnd_ == frameShift_) {
            // The last N samples, oldest first: the oldest sits where the next goes.
            for (int32_t k = 0; k < N - pos; ++k)
                work_[k] = ring_[pos + k];
            for (int32_t k = N - pos; k < N; ++k)
                work_[k] = ring_[k - (N - pos)];
            frameEnd_ = written_;
            compute_frame();
        }
    }
    FEA_LOG_INFO("source/w_fea/w_fea_static_fb", 171)
        << "push_wav" << " | TimeCursor FrameWrited : " << written_ * 100 / rate_ << " FrameCmned : " << get_cmn_num();
}

void FeaStaticFBCore::compute_frame()
{
    int32_t *st = staticPool_ ? staticPool_->alloc() : nullptr;
    int32_t *alt = altPool_ ? altPool_->alloc() : nullptr;
    fft_.compute(work_, st, alt);
    // A refused frame goes back to its pool; the ring has logged the refusal.
    if (!staticRing_.push_back(st) && st)
        staticPool_->free(st);
    if (!altRing_.push_back(alt) && alt)
        altPool_->free(alt);
    cmn_after_frame();
}

void FeaStaticFBCore::reset()
{
    staticRing_.clear();
    altRing_.clear();
    rate_ = 16000;
    frameLen_ = 400;
    frameShift_ = 160;
    written_ = 0;
    frameEnd_ = 0;
    if (staticPool_)
        staticPool_->reset();
    if (altPool_)
        altPool_->reset();
    cmn_init();
    fft_.reset();
    if (pcfg_fea_ && pcfg_fea_->wfea_param_isNoCMN)
        cmn_clear();
}

}  // namespace WKX
