// A float network of the age and gender scorer, in memory: layers of the
// given widths (inputs padded to 4), random weights, and the PLP frames it
// scores.
#pragma once

#include "DNNMemResWkx.h"
#include "VprLPCC.h"

#include <memory>
#include <random>
#include <vector>

namespace vprtest {

struct ScorerNet {
    // widths: in(0), out(0), out(1), ...; F values per frame, D classes.
    ScorerNet(int F, std::vector<int> widths, int D, uint32_t seed = 3)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<float> nd(0.0f, 0.15f);
        std::uniform_real_distribution<float> ud(0.2f, 0.8f);
        const int L = (int)widths.size() - 1;
        n.layerCount = L;
        for (int l = 0; l < L; ++l) {
            const int I = widths[l], W = widths[l + 1];
            w.emplace_back((size_t)W * I);
            b.emplace_back(W);
            for (float& v : w.back())
                v = nd(rng);
            for (float& v : b.back())
                v = nd(rng);
            n.cols[l] = I;
            n.rows[l] = W;
            n.weights[l] = w.back().data();
            n.bias[l] = b.back().data();
            n.weightsLen[l] = w.back().size();
            n.biasLen[l] = W;
        }
        mean.resize(F);
        var.resize(F);
        pri.resize(D);
        for (int k = 0; k < F; ++k)
            mean[k] = nd(rng), var[k] = 0.5f + ud(rng);
        for (float& p : pri)
            p = ud(rng);
        n.mean = mean.data();
        n.var = var.data();
        n.pri = pri.data();
        n.meanDim = F;
        n.priDim = D;
        n.meanLen = n.varLen = F;
        n.priLen = D;
    }
    std::vector<std::vector<float>> w, b;
    std::vector<float> mean, var, pri;
    WKX::DNNMemResWkx n;
};

// A PLP builder holding `frames` frames built from random filterbanks.
inline std::unique_ptr<WKX::VprLPCC> plp_frames(int frames, uint32_t seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(2.0f, 4000.0f);
    auto s = std::make_unique<WKX::VprLPCC>(24);
    std::vector<float> f(24);
    for (int i = 0; i < frames; ++i) {
        for (float& v : f)
            v = d(rng);
        s->push(f.data());
    }
    s->build_plp(0, frames);
    return s;
}

} // namespace vprtest
