// The age and gender scorer: posteriors of a float network over the PLP
// frames of each flush, prior-divided and averaged since the start.
#include "VprCfg.h"
#include "VprLPCC.h"
#include "mlp_scorer_fixture.h"
#include "wVprMlpBase.h"
#include "wkx_vpr_api.h"
#include "../util/wkx_res_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using vprtest::ScorerNet;
using WKX::wVprMlpBase;

namespace {

// The prior-divided posterior sums of frames b..e-1 in double, each frame on
// its own with its context clamped to the span.
std::vector<double> reference_sums(const ScorerNet& s, const WKX::VprLPCC& plp)
{
    const WKX::DNNMemResWkx& n = s.n;
    const int F = (int)n.meanDim, D = (int)n.priDim, I0 = (int)n.cols[0], h = (I0 / F) / 2;
    const int b = plp.plp_begin(), e = plp.plp_end();
    std::vector<double> sum(D, 0.0);
    for (int t = b; t < e; ++t) {
        std::vector<double> x(I0, 0.0);
        int c = 0;
        for (int o = -h; o <= h; ++o) {
            const float* f = plp.plp_frame(std::min(std::max(t + o, b), e - 1));
            for (int k = 0; k < F; ++k)
                x[c++] = ((double)f[k] - n.mean[k]) * n.var[k];
        }
        for (int l = 0; l < n.layerCount; ++l) {
            const int I = (int)n.cols[l], W = (int)n.rows[l];
            std::vector<double> y(W);
            for (int j = 0; j < W; ++j) {
                double a = n.bias[l][j];
                for (int i = 0; i < I; ++i)
                    a += (double)n.weights[l][(size_t)j * I + i] * x[i];
                y[j] = l + 1 < n.layerCount ? 1.0 / (1.0 + std::exp(-a)) : a;
            }
            x = y;
        }
        const double top = *std::max_element(x.begin(), x.begin() + D);
        double z = 0;
        for (int j = 0; j < D; ++j)
            z += std::exp(x[j] - top);
        for (int j = 0; j < D; ++j)
            sum[j] += std::exp(x[j] - top) / z;
    }
    for (int j = 0; j < D; ++j)
        sum[j] /= n.pri[j];
    return sum;
}

std::vector<double> normalised(std::vector<double> v)
{
    double t = 0;
    for (double x : v)
        t += x;
    for (double& x : v)
        x /= t;
    return v;
}

int32_t start(wVprMlpBase& m, ScorerNet& s)
{
    const WkxResItem it = item(&s.n, "WKX_AGE");
    return m.start(&it, 1);
}

} // namespace

TEST(VprMlpScorer, SpansInBlocksOfEightMatchEachFrameOnItsOwn)
{
    // Three frames of context (F = 39, in(0) = 120: 117 values and 3 zeros).
    for (int frames : {1, 8, 9, 16, 21}) {
        ScorerNet s(39, {120, 24, 16, 3}, 3);
        wVprMlpBase m;
        ASSERT_EQ(start(m, s), 0);
        auto plp = vprtest::plp_frames(frames);
        ASSERT_EQ(plp->plp_end() - plp->plp_begin(), frames);
        ASSERT_EQ(m.flush(plp.get()), 0);
        ASSERT_EQ(m.get_out_dim(), 3);
        const std::vector<double> want = normalised(reference_sums(s, *plp));
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.get_out_fea()[j], want[j], 2e-5) << frames << " frames, class " << j;
    }
}

TEST(VprMlpScorer, AccumulatesOverFlushesUntilStopOrReset)
{
    ScorerNet s(39, {120, 16, 2}, 2);
    wVprMlpBase m;
    ASSERT_EQ(start(m, s), 0);
    auto a = vprtest::plp_frames(9, 1), b = vprtest::plp_frames(5, 2);
    ASSERT_EQ(m.flush(a.get()), 0);
    const std::vector<float> one(m.get_out_fea(), m.get_out_fea() + 2);
    ASSERT_EQ(m.flush(a.get()), 0);
    for (int j = 0; j < 2; ++j)
        EXPECT_FLOAT_EQ(m.get_out_fea()[j], one[j]) << "two identical flushes equal one";

    // A different span joins the average with its own weight.
    ASSERT_EQ(m.flush(b.get()), 0);
    std::vector<double> ra = reference_sums(s, *a), rb = reference_sums(s, *b);
    std::vector<double> all{2 * ra[0] + rb[0], 2 * ra[1] + rb[1]};
    all = normalised(all);
    EXPECT_NEAR(m.get_out_fea()[0], all[0], 2e-5);

    // An empty ring adds nothing: the previous average again.
    WKX::VprLPCC empty(24);
    const float before = m.get_out_fea()[0];
    ASSERT_EQ(m.flush(&empty), 0);
    EXPECT_FLOAT_EQ(m.get_out_fea()[0], before);

    // A stop clears the average: an empty flush after a new start is 0 / 0.
    ASSERT_EQ(m.stop(), 0);
    EXPECT_EQ(m.flush(a.get()), 90003);
    ASSERT_EQ(start(m, s), 0);
    ASSERT_EQ(m.flush(&empty), 0);
    EXPECT_TRUE(std::isnan(m.get_out_fea()[0]));

    // A reset frees everything and refuses flushes until a new start.
    ASSERT_EQ(m.reset(), 0);
    EXPECT_EQ(m.get_out_dim(), 0);
    EXPECT_EQ(m.flush(a.get()), 90003);
    EXPECT_EQ(m.reset(), 90003);
    EXPECT_EQ(m.stop(), 90003);
}

TEST(VprMlpScorer, LargeOutputsStayFinite)
{
    // Last-layer biases of +-1000: exp without the maximum is inf / inf;
    // hidden biases of +-500 saturate the logistic both ways.
    ScorerNet s(39, {40, 8, 3}, 3);
    s.b.back() = {1000.0f, -1000.0f, 999.0f};
    for (size_t j = 0; j < s.b[0].size(); ++j)
        s.b[0][j] = j % 3 == 0 ? 500.0f : j % 3 == 1 ? -500.0f : s.b[0][j];
    wVprMlpBase m;
    ASSERT_EQ(start(m, s), 0);
    auto plp = vprtest::plp_frames(10);
    ASSERT_EQ(m.flush(plp.get()), 0);
    const float* o = m.get_out_fea();
    for (int j = 0; j < 3; ++j)
        EXPECT_TRUE(std::isfinite(o[j])) << j;
    const std::vector<double> want = normalised(reference_sums(s, *plp));
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(o[j], want[j], 2e-5) << j;
}

TEST(VprMlpScorer, StartRefusals)
{
    ScorerNet s(39, {120, 16, 2}, 2);
    wVprMlpBase m;
    const WkxResItem two[] = {item(&s.n, "WKX_AGE"), item(&s.n, "WKX_AGE")};
    EXPECT_EQ(m.start(nullptr, 1), 90006);
    EXPECT_EQ(m.start(two, 2), 90005);
    EXPECT_EQ(m.flush(nullptr), 90003);

    struct Row {
        const char* what;
        void (*spoil)(ScorerNet&);
    } rows[] = {
        {"a zero prior", [](ScorerNet& x) { x.pri[1] = 0.0f; }},
        {"more context than the first layer holds", [](ScorerNet& x) { x.n.cols[0] = 80; x.n.weightsLen[0] = 80 * 16; }},
        {"layers that do not chain", [](ScorerNet& x) { x.n.rows[0] = 12; }},
        {"frames wider than a PLP frame", [](ScorerNet& x) { x.mean.resize(40); x.n.meanDim = x.n.meanLen = 40; }},
    };
    for (const Row& r : rows) {
        ScorerNet bad(39, {120, 16, 2}, 2);
        r.spoil(bad);
        wVprMlpBase x;
        EXPECT_EQ(start(x, bad), 90008) << r.what;
    }
    const WkxResItem none = item(nullptr, "WKX_AGE");
    EXPECT_EQ(m.start(&none, 1), 90008);

    ASSERT_EQ(start(m, s), 0);
    EXPECT_EQ(start(m, s), 90002);
    EXPECT_EQ(m.flush(nullptr), 90004);
}
