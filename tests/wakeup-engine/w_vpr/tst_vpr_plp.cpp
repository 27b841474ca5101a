// The voiceprint's feature store: the filterbank ring, PLP frames against a
// double-precision recipe of their own, and the in-place normalisation.
#include "VprCfg.h"
#include "VprLPCC.h"
#include "wkx_alloc_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using WKX::VprLPCC;

namespace {

// Tests here change settings in the one VprCfg instance the whole process shares, so TearDown
// assigns a default-built block over it; otherwise a kind chosen by one test would still hold in
// the next.
class VprPlp : public ::testing::Test {
protected:
    void TearDown() override { VprCfg::instance() = VprCfg(); }
    static void kind(int k) { VprCfg::instance().set_para_value("wvpr_param_nIvectorType", std::to_string(k).c_str()); }
};

std::vector<float> fb24(std::mt19937& rng)
{
    // The range starts at 2, above the floor of one, so frames from here are never altered by that
    // floor.
    std::uniform_real_distribution<float> d(2.0f, 4000.0f);
    std::vector<float> f(24);
    for (float& v : f)
        v = d(rng);
    return f;
}

// Order-12 predictor of r by solving the Toeplitz normal equations
// R a = -r(1..12) with Gaussian elimination in double.
std::vector<double> toeplitz_solve(const double* r)
{
    const int n = 12;
    // Each row carries its right-hand side in the extra column n, so row swaps and eliminations
    // act on both sides together.
    std::vector<std::vector<double>> m(n, std::vector<double>(n + 1));
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            m[i][j] = r[std::abs(i - j)];
        m[i][n] = -r[i + 1];
    }
    for (int c = 0; c < n; ++c) {
        // Partial pivoting: the row with the largest entry in column c becomes the pivot row,
        // which keeps the divisor in f away from small values.
        int p = c;
        for (int i = c + 1; i < n; ++i)
            if (std::fabs(m[i][c]) > std::fabs(m[p][c]))
                p = i;
        std::swap(m[c], m[p]);
        // Column c is cleared in the rows above the pivot as well as below it. The matrix ends up
        // diagonal, so each unknown is one division and no back substitution is needed.
        for (int i = 0; i < n; ++i) {
            if (i == c)
                continue;
            const double f = m[i][c] / m[c][c];
            for (int j = c; j <= n; ++j)
                m[i][j] -= f * m[c][j];
        }
    }
    // Coefficients sit at 1..12 as in Durbin's output; index 0 stays zero and is not part of the
    // solution.
    std::vector<double> a(n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        a[i + 1] = m[i][n] / m[i][i];
    return a;
}

// The whole static recipe in double: 13 values, liftered, energy last.
std::vector<double> plp_reference(const std::vector<float>& fb)
{
    static const double w[24] = {0.0002, 0.0027, 0.0119, 0.0297, 0.0542, 0.0824, 0.1124, 0.1440,
                                 0.1778, 0.2147, 0.2555, 0.3004, 0.3494, 0.4018, 0.4566, 0.5126,
                                 0.5682, 0.6221, 0.6729, 0.7198, 0.7621, 0.7997, 0.8324, 0.8606};
    double p[26];
    // The floor of one comes before the weight and the cube-root-like power, so a channel holding
    // 0 counts as 1 * w[k], not as zero.
    for (int k = 0; k < 24; ++k)
        p[k + 1] = std::pow(std::max(1.0, (double)fb[k]) * w[k], 0.33);
    // The 24 channels fill 1..24 and the two end points copy their neighbours, giving the 26
    // points the cosine sum needs.
    p[0] = p[1];
    p[25] = p[24];
    double r[13];
    for (int k = 0; k <= 12; ++k) {
        // The 26 points are half of a symmetric spectrum of 50: the two ends occur once, the 24
        // inner points twice. With every p equal to 1, r[0] is (1 + 1 + 48) / 50 = 1.
        double s = p[0] + p[25] * std::cos(25 * k * M_PI / 25);
        for (int j = 1; j <= 24; ++j)
            s += 2 * p[j] * std::cos(j * k * M_PI / 25);
        r[k] = s / 50;
    }
    const std::vector<double> a = toeplitz_solve(r);
    // The prediction error left by the solved coefficients, r[0] plus the sum of a[j] * r[j]; its
    // logarithm becomes the energy value.
    double err = r[0];
    for (int j = 1; j <= 12; ++j)
        err += a[j] * r[j];
    // The predictor has order 12 but the recursion below runs to n = 13 and reads ax[13], so a
    // zero coefficient is appended.
    std::vector<double> ax(a);
    ax.push_back(0.0);
    std::vector<double> c(14, 0.0);
    // Cepstrum from predictor, each value using the earlier ones: c[1] = -a[1], c[2] = -(a[2] +
    // c[1] * a[1] / 2), and so on. The order of n therefore matters.
    for (int n = 1; n <= 13; ++n) {
        double s = 0;
        for (int m = 1; m < n; ++m)
            s += m * c[m] * ax[n - m];
        c[n] = -(ax[n] + s / n);
    }
    std::vector<double> out(c.begin() + 1, c.end());
    // The last slot holds the log error in place of c[13]; the lifter below stops at the twelfth
    // value, so the energy is not scaled.
    out[12] = std::log(err);
    // The weight rises from about 2.57 at i = 1 to its peak of 12 at i = 11, where the sine is 1.
    for (int i = 1; i <= 12; ++i)
        out[i - 1] *= 1 + 11 * std::sin(i * M_PI / 22);
    return out;
}

} // namespace

TEST_F(VprPlp, TheRingKeepsTheLast512FramesWithoutAllocating)
{
    VprLPCC s(24);
    std::vector<float> f(24);
    for (int i = 0; i < 512; ++i) {
        f[0] = (float)i;
        s.push(f.data());
    }
    EXPECT_EQ(s.fb_begin(), 0);
    // The counter is read only once the ring is full, so whatever the first 512 frames allocate is
    // not counted.
    const long before = g_allocs.load();
    for (int i = 512; i < 2000; ++i) {
        f[0] = (float)i;
        s.push(f.data());
        // Frame numbers run on from the first push and the end is exclusive: after the push with i
        // = 512 the ring holds frames 1 to 512.
        if (i == 512) {
            EXPECT_EQ(s.fb_begin(), 1) << "the 513th push drops frame 0";
            EXPECT_EQ(s.fb_end(), 513);
            EXPECT_EQ(s.fb_frame(1)[0], 1.0f);
            EXPECT_EQ(s.fb_frame(512)[0], 512.0f);
        }
    }
    EXPECT_EQ(g_allocs.load(), before) << "frames leaving the ring are reused";
    EXPECT_EQ(s.fb_begin(), 2000 - 512);
    EXPECT_EQ(s.fb_frame(1999)[0], 1999.0f);
    s.stop();
    EXPECT_EQ(s.fb_begin(), 0);
    EXPECT_EQ(s.fb_end(), 0);
}

TEST_F(VprPlp, StaticValuesFollowTheDoubleRecipe)
{
    std::mt19937 rng(7);
    VprLPCC s(24);
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 20; ++i) {
        frames.push_back(fb24(rng));
        s.push(frames.back().data());
    }
    // The span excludes its end, so 3..17 gives 14 frames. PLP numbering starts again at 0, hence
    // PLP frame i is compared with filterbank frame 3 + i.
    ASSERT_EQ(s.build_plp(3, 17), 0);
    EXPECT_EQ(s.plp_begin(), 0);
    ASSERT_EQ(s.plp_end(), 14);
    for (int i = 0; i < 14; ++i) {
        const std::vector<double> ref = plp_reference(frames[3 + i]);
        for (int v = 0; v < 13; ++v)
            EXPECT_NEAR(s.plp_frame(i)[v], ref[v], 2e-3 * (1 + std::fabs(ref[v]))) << "frame " << i << " value " << v;
    }
}

TEST_F(VprPlp, DeltasRegressOverTwoFramesEachSideClampedAtTheSpan)
{
    std::mt19937 rng(11);
    VprLPCC s(24);
    for (int i = 0; i < 9; ++i)
        s.push(fb24(rng).data());
    ASSERT_EQ(s.build_plp(1, 8), 0);
    const int n = s.plp_end();
    ASSERT_EQ(n, 7);
    // Neighbours are clamped to the span, not to the ring: filterbank frames 0 and 8 are still
    // held on either side of 1..7, yet must not enter the regression.
    auto x = [&](int t, int v) { return (double)s.plp_frame(std::min(std::max(t, 0), n - 1))[v]; };
    // Least-squares slope over offsets 1 and 2, whose weights are 1/10 and 2/10. A ramp rising by
    // 1 per frame gives 0.1 * 2 + 0.2 * 4 = 1.
    auto reg = [&](int t, int v) { return 0.1 * (x(t + 1, v) - x(t - 1, v)) + 0.2 * (x(t + 2, v) - x(t - 2, v)); };
    for (int t = 0; t < n; ++t)
        for (int v = 0; v < 13; ++v) {
            EXPECT_NEAR(s.plp_frame(t)[13 + v], reg(t, v), 1e-4 * (1 + std::fabs(reg(t, v))));
            // The second deltas apply the same regression to the first deltas at 13..25, so those
            // must be complete for the whole span first.
            EXPECT_NEAR(s.plp_frame(t)[26 + v], reg(t, 13 + v), 1e-4 * (1 + std::fabs(reg(t, 13 + v))));
        }

    ASSERT_EQ(s.build_plp(4, 5), 0);
    ASSERT_EQ(s.plp_end(), 1) << "the ring was emptied first";
    for (int v = 13; v < 39; ++v)
        EXPECT_EQ(s.plp_frame(0)[v], 0.0f) << "a one-frame span has every neighbour itself";
}

TEST_F(VprPlp, ValuesBelowOneBecomeOneInTheBufferedFrame)
{
    VprLPCC s(24);
    std::vector<float> zeros(24, 0.0f), ones(24, 1.0f);
    // A negative value is included because the floor has to catch it before the fractional power,
    // which has no real result for it.
    zeros[5] = -3.0f;
    s.push(zeros.data());
    s.push(ones.data());
    ASSERT_EQ(s.build_plp(0, 2), 0);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ(s.fb_frame(0)[k], 1.0f);
    EXPECT_EQ(std::memcmp(s.plp_frame(0), s.plp_frame(1), 13 * sizeof(float)), 0)
        << "a silent frame is the frame of ones";
    float aspec[26];
    s.filterbank_to_aspec(s.fb_frame(0), aspec);
    EXPECT_EQ(aspec[0], aspec[1]);
    EXPECT_EQ(aspec[25], aspec[24]);
}

TEST_F(VprPlp, DurbinEqualsADoubleToeplitzSolve)
{
    std::mt19937 rng(3);
    VprLPCC s(24);
    for (int round = 0; round < 20; ++round) {
        // The three steps are chained as aspec, autocorrelation, predictor. The reference solve
        // starts from the float r they produced, so only Durbin's own rounding is measured.
        float aspec[26], r[13], a[13], err = 0;
        std::vector<float> fb = fb24(rng);
        s.filterbank_to_aspec(fb.data(), aspec);
        s.matrix_IDFT(aspec, r);
        ASSERT_TRUE(VprLPCC::Durbin(r, a, &err));
        double rd[13];
        for (int k = 0; k < 13; ++k)
            rd[k] = r[k];
        const std::vector<double> ref = toeplitz_solve(rd);
        double e = rd[0];
        for (int j = 1; j <= 12; ++j) {
            EXPECT_NEAR(a[j], ref[j], 2e-3 * (1 + std::fabs(ref[j]))) << "round " << round << " a" << j;
            e += ref[j] * rd[j];
        }
        // The error is compared relative to its own size, since it scales with the
        // autocorrelation.
        EXPECT_NEAR(err, e, 1e-3 * e);
    }
    const float flat[13] = {0.0f};
    float a[13], err = 1;
    EXPECT_FALSE(VprLPCC::Durbin(flat, a, &err)) << "no positive error from a zero autocorrelation";
}

TEST_F(VprPlp, NetworkKindsNormaliseTheWholeRingInPlace)
{
    kind(1);
    VprLPCC s(40);
    EXPECT_EQ(s.build_plp(0, 0), 90004) << "an empty ring";
    std::vector<int32_t> in(40, 16384);
    s.push(in.data());
    EXPECT_EQ(s.fb_frame(0)[0], 1.0f) << "16384 is 1.0";
    in.assign(40, 3 * 16384);
    s.push(in.data());
    // The three frames hold 1, 3 and 5 in every channel, so their mean is 3 and normalising leaves
    // -2, 0 and 2. Frames 0 and 1 lie outside the span passed to build_plp and change all the
    // same.
    in.assign(40, 5 * 16384);
    s.push(in.data());
    ASSERT_EQ(s.build_plp(2, 3), 0);
    EXPECT_EQ(s.plp_end(), 0) << "no PLP frames";
    EXPECT_EQ(s.fb_frame(0)[7], -2.0f) << "every frame held, not only the span";
    EXPECT_EQ(s.fb_frame(1)[7], 0.0f);
    EXPECT_EQ(s.fb_frame(2)[39], 2.0f);

    kind(3);
    VprLPCC q(40);
    for (int32_t v : {1, 2}) {
        in.assign(40, v);
        q.push(in.data());
    }
    ASSERT_EQ(q.build_plp(0, 2), 0);
    // For this kind the buffered words are integers although fb_frame returns a float pointer;
    // copying the bytes reads them without a conversion.
    int32_t w[2];
    std::memcpy(&w[0], q.fb_frame(0), 4);
    std::memcpy(&w[1], q.fb_frame(1), 4);
    EXPECT_EQ(w[0], 0) << "the integer mean of 1 and 2 is 1";
    EXPECT_EQ(w[1], 1);
}
