/*
 * Turns static frames into network inputs in three stages, each waiting for later frames:
 * first-order deltas need 2, second-order deltas 2 more, and the 11-frame window 5. After 10
 * normalised frames, 8 have first-order and 6 second-order deltas, and 1 input can be read.
 * build_delta_fea fills the ring and read_fea empties it, both with isLast set at the end.
 */
#include "w_fea_delta_fb.h"

#include "fea_log.h"

#include <cstring>

namespace WKX {

FeaDeltaNNBuilderFB::FeaDeltaNNBuilderFB(const FeaFrontCfg *pcfg_fea)
    : DeltaNNFeatureBase(pcfg_fea), pcfg_fea_(pcfg_fea), ring_(256), pool_(64 * kDynDim, kDynDim), FrameDynamic2_(0),
      cursor_(0)
{
    reset();
}

FeaDeltaNNBuilderFB::~FeaDeltaNNBuilderFB() {}

void FeaDeltaNNBuilderFB::reset()
{
    FrameDynamic2_ = 0;
    cursor_ = 0;
    pool_.reset();
    ring_.clear();
}

void FeaDeltaNNBuilderFB::build_delta_fea(StaticFeatureBase *front, int32_t isLast)
{
    const int32_t R = front->get_cmn_num();
    const int32_t FrameDynamic1 = isLast ? R : R - 2;
    // First-order frames lag the front by 2 frames during the stream.
    for (int32_t t = ring_.tail(); t < FrameDynamic1; t = ring_.tail()) {
        int32_t *f = pool_.alloc();
        const int32_t *a = front->get_static_fea(t - 2);
        const int32_t *b = front->get_static_fea(t - 1);
        const int32_t *p = front->get_static_fea(t + 1);
        const int32_t *q = front->get_static_fea(t + 2);
        const int32_t *s = front->get_cmn_fea(t);
        // A missing neighbour ends the pass without a push, so a later call retries the same t.
        if (!a || !b || !p || !q || !s) {
            pool_.free(f);
            break;
        }
        for (int d = 0; d < 24; ++d) {
            f[d] = s[d];
            f[24 + d] = fea_delta(a[d], b[d], p[d], q[d]);
        }
        if (!ring_.push_back(f)) {
            pool_.free(f);  // dropped; the ring has logged it
            break;
        }
    }
    // Second-order frames lag by 2 more; each releases one static frame.
    const int32_t target2 = isLast ? ring_.tail() : ring_.tail() - 2;
    while (FrameDynamic2_ < target2) {
        const int32_t c = FrameDynamic2_;
        int32_t *x = ring_.at(c);
        const int32_t *m2 = ring_.at(c - 2), *m1 = ring_.at(c - 1), *p1 = ring_.at(c + 1), *p2 = ring_.at(c + 2);
        for (int d = 24; d < 48; ++d)
            x[d + 24] = fea_delta(m2[d], m1[d], p1[d], p2[d]);
        FrameDynamic2_ = c + 1;
        // Pops keep pace with FrameDynamic2_. Once it reaches tail - 2, the oldest static kept is
        // tail - 2, the earliest that the next first-order delta reads.
        front->pop_static_fea();
    }
    FEA_LOG_INFO("source/w_fea/w_fea_delta_fb", __LINE__)
        << "build_delta_fea" << " | TimeCursor FrameDynamic1 : " << FrameDynamic1 << " FrameDynamic2 : " << target2;
}

int FeaDeltaNNBuilderFB::read_fea(int32_t *out, int isLast)
{
    const int32_t L = isLast ? FrameDynamic2_ : FrameDynamic2_ - kContext;
    const int32_t n = cursor_;
    if (L > n && out) {
        // Values 72 to 74 of a block are left to the caller when the pitch
        // layout is on: nothing here computes them.
        const int32_t stride = kDynDim + ((pcfg_fea_ && pcfg_fea_->wfea_param_isPitch) ? 3 : 0);
        // Block k holds frame n - 5 + k, so the centre is block 5; 11 blocks span 792 values, or
        // 825 with a stride of 75.
        for (int k = 0; k <= 2 * kContext; ++k)
            std::memcpy(out + k * stride, ring_.at(n - kContext + k), kDynDim * sizeof(int32_t));
        cursor_ = n + 1;
        // The next window starts at n - 4, so frame n - 5 can go; below n = 5 there is none.
        if (n >= kContext) {
            pool_.free(ring_.front());
            ring_.pop_front();
        }
        return 1;
    }
    // After the last input up to 5 frames remain: for L = 3 the indices -2 and -1 are skipped and
    // 3 frames are freed.
    if (n == L && isLast && !ring_.empty()) {
        for (int32_t i = L - kContext; i < L; ++i) {
            if (i >= 0 && !ring_.empty()) {
                pool_.free(ring_.front());
                ring_.pop_front();
            }
        }
    }
    return 0;
}

}  // namespace WKX
