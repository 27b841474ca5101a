/*
 * Buffers the front's normalised frames as pooled copies and hands them out one per call,
 * unchanged. build_fea drains the front into the ring; read_fea copies out the oldest frame and
 * gives its storage back. reset restarts the read count together with the ring and the pool,
 * because that count also indexes the ring.
 */
#include "w_fea_delta_null.h"

#include "fea_log.h"

#include <cstring>

namespace WKX {

FeaDeltaNULL::FeaDeltaNULL(const FeaFrontCfg *pcfg_fea)
    : DeltaNNFeatureBase(pcfg_fea), pcfg_fea_(pcfg_fea), m_nNNFrameNum_(0), vecStaticFB40Ftr_(128), pool_(2560, kDim)
{
}

void FeaDeltaNULL::reset()
{
    m_nNNFrameNum_ = 0;
    pool_.reset();
    vecStaticFB40Ftr_.clear();
}

void FeaDeltaNULL::build_fea(StaticFeatureBase *front, int32_t)
{
    const int32_t R = front->get_cmn_num();
    for (int32_t i = vecStaticFB40Ftr_.tail(); i < R; ++i) {
        int32_t *f = pool_.alloc();
        const int32_t *s = front->get_static_fea(i);
        if (s)
            std::memcpy(f, s, kDim * sizeof(int32_t));
        // A refused frame is lost; the front's frame is released all the same.
        if (!s || !vecStaticFB40Ftr_.push_back(f))
            pool_.free(f);
        front->pop_static_fea();
    }
    FEA_LOG_INFO("source/w_fea/w_fea_delta_null", __LINE__)
        << "build_fea" << " | m_nNNFrameNum_: " << m_nNNFrameNum_
        << ", vecStaticFB40Ftr_ size : " << vecStaticFB40Ftr_.size();
}

int FeaDeltaNULL::read_fea(int32_t *out, int isLast)
{
    // Before the end four frames are held back: with five built and none read, L is 5 - 4 = 1 and
    // frame 0 goes out.
    const int32_t L = isLast ? vecStaticFB40Ftr_.tail() : vecStaticFB40Ftr_.tail() - 4;
    const int32_t n = m_nNNFrameNum_;
    if (L <= n || !out || vecStaticFB40Ftr_.empty())
        return 0;
    std::memcpy(out, vecStaticFB40Ftr_.at(n), kDim * sizeof(int32_t));
    pool_.free(vecStaticFB40Ftr_.front());
    vecStaticFB40Ftr_.pop_front();
    m_nNNFrameNum_ = n + 1;
    return 1;
}

}  // namespace WKX
