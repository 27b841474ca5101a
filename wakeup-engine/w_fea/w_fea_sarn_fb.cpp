/*
 * Converts the front's alternative frames to float and keeps them in a bounded ring for the
 * reader. taken_ remembers the front's count at the last build, so the next build starts with the
 * first unseen frame.
 */
#include "w_fea_sarn_fb.h"

namespace WKX {

SarnFb::SarnFb() : ring_(64), pool_(1536, kDim), taken_(0) {}

void SarnFb::reset()
{
    pool_.reset();
    ring_.clear();
    taken_ = 0;
}

int SarnFb::build_sarn_fb(StaticFeatureBase *front, int32_t)
{
    const int32_t R = front->get_cmn_num();
    for (int32_t i = taken_; i < R; ++i) {
        if (ring_.size() >= 64) {  // the oldest frame makes room
            pool_.free(ring_.front());
            ring_.pop_front();
        }
        float *f = pool_.alloc();
        const int32_t *v = front->get_sarn_fea(i);
        // A null source frame becomes a frame of zeros, not a gap; a value of 1024 becomes 1.0.
        for (int b = 0; b < kDim; ++b)
            f[b] = v ? (float)v[b] * 0.0009765625f : 0.0f;
        ring_.push_back(f);
        front->pop_sarn_fea();
    }
    taken_ = R;
    return 0;
}

int SarnFb::read_sarn_fb(float **frame)
{
    if (!frame)
        return 0;
    if (ring_.empty()) {
        *frame = nullptr;
        return 0;
    }
    *frame = ring_.front();
    pool_.free(ring_.front());
    ring_.pop_front();
    return 1;
}

}  // namespace WKX
