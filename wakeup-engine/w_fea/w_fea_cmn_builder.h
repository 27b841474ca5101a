// Mean normalisation of the static frames, in place in the front's ring: the
// pass-through kind, a running mean with a forgetting factor, and a mean over
// the whole utterance blended with a stored global mean at its end.
#pragma once

#include "w_fea_frame_types.h"
#include "wkx_int.h"

#include <cstdint>

namespace WKX {

// Stored means (Q14) of the 24- and 40-band frames.
const int32_t *fea_cmn_table(int32_t bands);

// What do_cmn returns depends on the subclass: the pass-through and running kinds give the frames
// handled in this call, the global kind its total so far. get_cmn_num has one meaning for all
// three: frames finished since init.
template <typename T>
class FeaCmnBuilderBase {
public:
    virtual ~FeaCmnBuilderBase() {}
    virtual void init() = 0;
    // flag: 0 after each new frame, 1 at the utterance's final pass.
    virtual int32_t do_cmn(FeaFrameRing &ring, int32_t flag) = 0;
    virtual int32_t get_cmn_num() = 0;
    virtual void clear() = 0;
};

template <typename T>
class FeaCmnBuilderNULL : public FeaCmnBuilderBase<T> {
public:
    FeaCmnBuilderNULL() { init(); }
    void init() override { count_ = 0; }
    int32_t do_cmn(FeaFrameRing &ring, int32_t) override
    {
        // With 7 frames counted before and the tail at 10, the call reports 3.
        const int32_t n = ring.tail() - count_;
        count_ = ring.tail();
        return n;
    }
    int32_t get_cmn_num() override { return count_; }
    void clear() override {}

private:
    int32_t count_ = 0;
};

// Each frame once, in order: the running mean takes the frame first
// (m = 0.985 m + 0.015 x per band, Q14), then the frame loses the mean.
template <typename T>
class FeaCmnBuilderRecursion : public FeaCmnBuilderBase<T> {
public:
    FeaCmnBuilderRecursion() { init(); }
    void init() override
    {
        flag_ = 1;
        next_ = 0;
        count_ = 0;
        factor_ = 0.985f;
        // The mean starts from the stored table, or from zero when the dimension is neither 24 nor
        // 40.
        const int32_t *table = fea_cmn_table(T::kDim);
        for (int b = 0; b < T::kDim; ++b)
            means_[b] = table ? table[b] : 0;
    }
    int32_t do_cmn(FeaFrameRing &ring, int32_t) override
    {
        int32_t done = 0;
        // next_ outlives the call, since frames are changed in place and a second visit would
        // subtract the mean twice.
        for (; next_ < ring.tail(); ++next_)
            done += step(ring.at(next_));
        return done;
    }
    int32_t get_cmn_num() override { return count_; }
    void clear() override { flag_ = 0; }
    const int32_t *means() const { return means_; }

private:
    int32_t step(int32_t *x)
    {
        if (x) {
            for (int b = 0; b < T::kDim; ++b) {
                // With a mean of 200000 and x = 216384, m = 197000 + 3245.76, stored as 200245,
                // and the frame keeps 16139.
                const float m = factor_ * (float)means_[b] + (1.0f - factor_) * (float)x[b];
                // Converting a float outside the int32_t range is undefined, so such a mean
                // restarts at 0.
                means_[b] = (m > -2147483648.0f && m < 2147483648.0f) ? (int32_t)m : 0;
                x[b] = wkx_sub32(x[b], means_[b]);
            }
        }
        // A null frame counts too, which keeps count_ equal to next_ between calls.
        ++count_;
        return 1;
    }

    int32_t flag_ = 1;
    int32_t next_ = 0;
    int32_t count_ = 0;
    float factor_ = 0.985f;
    int32_t means_[T::kDim > 0 ? T::kDim : 1] = {};
};

// n_ counts the frames added to sums_, m_ those already normalised, and pending_ holds the indices
// of the n_ - m_ frames between. do_cmn returns m_, so its result stays put until a call with a
// nonzero flag.
template <typename T>
class FeaCmnBuilderGlobal : public FeaCmnBuilderBase<T> {
public:
    FeaCmnBuilderGlobal() { init(); }
    void init() override
    {
        flag_ = 1;
        last_ = -1;
        n_ = 0;
        m_ = 0;
        v100_ = 100;
        v150_ = 150;
        priorSpan_ = 200;
        priorRate_ = 0.005f;
        v002a_ = 0.02f;
        v002b_ = 0.02f;
        v50_ = 50;
        priorWeight_ = 0.6f;
        const int32_t *table = fea_cmn_table(T::kDim);
        for (int b = 0; b < T::kDim; ++b) {
            global_[b] = table ? table[b] : 0;
            sums_[b] = 0;
        }
        pending_.clear();
    }
    // Accumulates only: normalisation waits for the final pass.
    int32_t do_cmn(FeaFrameRing &ring, int32_t flag) override
    {
        for (int32_t i = last_ + 1; i < ring.tail(); ++i)
            step(ring, i);
        if (flag)
            apply_global_cmn(ring);
        return m_;
    }
    int32_t get_cmn_num() override { return m_; }
    void clear() override
    {
        flag_ = 0;
        for (int b = 0; b < T::kDim; ++b)
            sums_[b] = global_[b] = 0;
    }

    int32_t apply_global_cmn(FeaFrameRing &ring)
    {
        // Leaves when no frame waits, which also keeps n_ = 0 away from the divisions below.
        if (n_ <= m_)
            return m_;
        int32_t mean[T::kDim > 0 ? T::kDim : 1];
        for (int b = 0; b < T::kDim; ++b) {
            if (n_ >= priorSpan_) {
                mean[b] = sums_[b] / n_;
            } else {
                // The stored mean's share, in 1/256, shrinks from about 0.6 of the whole towards 0
                // at 200 frames. For n_ = 100, w = 100 x 0.6 x 0.005 x 256 = 76.8, cut to 76.
                const int32_t w = (int32_t)((float)(priorSpan_ - n_) * priorWeight_ * priorRate_ * 256.0f);
                // With w = 76, an utterance mean of 250000 and a stored mean of 270000 give
                // (250000 x 180 + 270000 x 76) >> 8 = 255937.
                mean[b] = wkx_add32(wkx_mul32(sums_[b] / n_, 256 - w), wkx_mul32(global_[b], w)) >> 8;
            }
        }
        while (m_ < n_ && !pending_.empty()) {
            const int32_t idx = pending_.front();
            pending_.pop_front();
            // A frame the ring can't supply is passed over but still counted, so m_ reaches n_.
            int32_t *x = ring.empty() ? nullptr : ring.at(idx);
            if (x)
                for (int b = 0; b < T::kDim; ++b)
                    x[b] = wkx_sub32(x[b], mean[b]);
            ++m_;
        }
        return m_;
    }
    int32_t accumulated() const { return n_; }
    const int32_t *sums() const { return sums_; }

private:
    void step(FeaFrameRing &ring, int32_t i)
    {
        const int32_t *x = ring.at(i);
        if (x)
            for (int b = 0; b < T::kDim; ++b)
                sums_[b] = wkx_add32(sums_[b], x[b]);
        ++n_;
        pending_.push_back(i);
        last_ = i;
    }

    int32_t flag_ = 1;
    int32_t last_ = -1;
    int32_t n_ = 0;
    int32_t m_ = 0;
    // Read by nothing but kept with their values (100, 150, 0.02, 0.02, 50).
    int32_t v100_ = 100;
    int32_t v150_ = 150;
    int32_t priorSpan_ = 200;
    float priorRate_ = 0.005f;
    float v002a_ = 0.02f;
    float v002b_ = 0.02f;
    int32_t v50_ = 50;
    float priorWeight_ = 0.6f;
    int32_t global_[T::kDim > 0 ? T::kDim : 1] = {};
    int32_t sums_[T::kDim > 0 ? T::kDim : 1] = {};
    fifoQueue<int32_t> pending_;
};

}  // namespace WKX
