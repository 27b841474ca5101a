// The fixed-point convolution kernels: their known values, the lines they
// print for shapes they leave out, and every vector form equal to the scalar
// reference bit for bit on random shapes and values.
#include "cnnfix_kernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace WKX;

namespace {

std::string printed(const std::function<void()>& f)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <class T>
std::vector<T> rnd(size_t n, std::mt19937& g, int lo, int hi)
{
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (auto& x : v)
        x = (T)d(g);
    return v;
}

std::vector<CnnFixKernels> vector_forms()
{
    std::vector<CnnFixKernels> f{cnnfix_kernels_sse2()};
    if (__builtin_cpu_supports("avx2"))
        f.push_back(cnnfix_kernels_avx2());
    return f;
}

} // namespace

TEST(CnnFixKernels, KnownValues)
{
    const CnnFixKernels k = cnnfix_kernels(DenseIsa::Scalar);
    // 127 * 127 three times saturates at 32767 (fc: K = 3, one block).
    std::vector<int8_t> w(32 * 3, 127), x(3, 127);
    std::vector<int16_t> y(32);
    k.calc_neon_fc_char(x.data(), w.data(), 3, 32, y.data());
    EXPECT_EQ(y[0], 32767);
    EXPECT_EQ(y[31], 32767);
    // The log-add and its table.
    EXPECT_EQ(cnnfix_log_add(0, 0), 709);
    EXPECT_EQ(cnnfix_log_add(0, -3072), 0);
    EXPECT_EQ(cnnfix_log_add(-2013265920, -1000), -1000);
    const std::pair<int, int> rows[] = {{0, 709},  {1, 705},  {2, 701},  {16, 647}, {17, 643},
                                        {64, 485}, {128, 320}, {256, 129}, {383, 49}};
    for (auto r : rows)
        EXPECT_EQ(cnnfix_logadd_table[r.first], r.second) << r.first;
    for (int d = 0; d < 384; ++d) {
        const double v = 1024.0 * std::log1p(std::exp(-d / 128.0));
        EXPECT_TRUE(cnnfix_logadd_table[d] <= v && cnnfix_logadd_table[d] >= std::floor(v) - 1) << d;
    }
    // Log-softmax: two equal values -178 each; a single one 0.
    int32_t two[2] = {0, 0}, out2[2];
    cnnfix_log_softmax(two, 2, 20, out2);
    EXPECT_EQ(out2[0], -178);
    EXPECT_EQ(out2[1], -178);
    int32_t one[1] = {5 << 20}, out1[1];
    cnnfix_log_softmax(one, 1, 20, out1);
    EXPECT_EQ(out1[0], 0);
    // Ring pooling: a window wholly in the padding -16; {-64, -8} -1.
    {
        const int8_t in[2] = {-64, -8};
        int8_t ring[8 * 6] = {};
        int pos = 0, OH = 0, OW = 0;
        // 1 x 2 map, kernel 1 x 2, stride 2 along w, pad 2 along w: the
        // first window is all padding, the second holds both values.
        maxpool_to_ring(in, 1, 1, 2, CnnPool{1, 2, 0, 2, 1, 2}, ring, 8, &pos, 1, &OH, &OW);
        ASSERT_EQ(OH, 1);
        ASSERT_EQ(OW, 3);
        EXPECT_EQ(ring[0], 0);
        EXPECT_EQ(ring[1], -16);
        EXPECT_EQ(ring[2], -1);
        EXPECT_EQ(ring[4], 0) << "the byte after the last value";
        EXPECT_EQ(pos, 1);
    }
    // maxpool_char: a clipped 3x3 window gives 0; a 2x2 its largest value.
    {
        std::vector<int8_t> in(9, -5), out(9, 99);
        in[4] = 7;
        int OH, OW;
        maxpool_char(in.data(), 1, 3, 3, CnnPool{3, 3, 0, 0, 3, 3}, out.data(), &OH, &OW);
        ASSERT_EQ(OH * OW, 1);
        EXPECT_EQ(out[0], 0);
        maxpool_char(in.data(), 1, 3, 3, CnnPool{2, 2, 0, 0, 2, 2}, out.data(), &OH, &OW);
        ASSERT_EQ(OH, 2);
        EXPECT_EQ(out[0], 7) << "rows 0-1, columns 0-1";
        EXPECT_EQ(out[3], -5) << "the clipped 1x1 corner";
    }
    // Rescaling: (1000 * 3 + 24) >> 5 = 94, on the vector and single paths.
    {
        std::vector<int16_t> a(9, 1000);
        std::vector<int8_t> o(9);
        const int32_t b = 24;
        requant_s16_to_s8(a.data(), 1, 9, &b, CnnFixQ{3, 5, 0}, o.data());
        EXPECT_EQ(o[0], 94);
        EXPECT_EQ(o[8], 94);
        // qw -2 shifts the accumulator left before the bias: ((5 << 2) + 1) * 2.
        std::vector<int32_t> acc(8, 5);
        const int32_t b1 = 1;
        requant_s32_to_s8(acc.data(), 1, 8, &b1, CnnFixQ{-2, 0, 2}, o.data());
        EXPECT_EQ(o[0], 42);
        // The vector path clamps to -128, the single positions to -127.
        std::vector<int16_t> neg(9, -30000);
        requant_s16_to_s8(neg.data(), 1, 9, &b, CnnFixQ{1, 0, 0}, o.data());
        EXPECT_EQ(o[7], -128);
        EXPECT_EQ(o[8], -127);
    }
}

TEST(CnnFixKernels, UnsupportedShapesPrintAndStayUnwritten)
{
    for (const CnnFixKernels& k : {cnnfix_kernels(DenseIsa::Scalar), cnnfix_kernels_sse2()}) {
        // 8 rows with H*W = 3: "not do", nothing written.
        std::vector<int8_t> in(8 * 8, 1), w(8 * 8, 1);
        std::vector<int16_t> out(64, 77);
        EXPECT_EQ(printed([&] { k.calc_neon_cnn_kernel1x1_char_8rows(in.data(), w.data(), 8, 8, 3, out.data()); }),
                  "not do\n");
        EXPECT_EQ(out[0], 77);
        // 2x2 on a 6 x 6 map: 9 positions, the ninth left; one line per pair.
        std::vector<int8_t> m(36, 1), w2(2 * 4, 1), tmp(36);
        std::vector<int16_t> o2(18, 77);
        EXPECT_EQ(printed([&] {
                      k.calc_neon_cnn_kernel2x2_char_general_2(m.data(), w2.data(), 1, 6, 6, 2, tmp.data(), o2.data());
                  }),
                  "calc_neon_cnn_kernel2x2_char_general_2 | Error\n");
        EXPECT_EQ(o2[0], 4);
        EXPECT_EQ(o2[8], 77);
        // Grouped: an odd group width leaves its last input out.
        std::vector<int8_t> gi(5, 1), gw(25, 1);
        std::vector<int16_t> go(5, 77);
        EXPECT_EQ(printed([&] { k.calc_neon_cnn_group_kernel1x1_char(gi.data(), gw.data(), 5, 1, 1, go.data()); }),
                  "calc_neon_cnn_group_kernel1x1_char Not Support\nnot Support\n");
        EXPECT_EQ(go[0], 4);
        EXPECT_EQ(go[4], 77);
    }
    std::vector<int16_t> a(12, 1);
    std::vector<int8_t> o(12, 9);
    const int32_t b[12] = {};
    EXPECT_EQ(printed([&] { requant_s16_to_s8_hwc(a.data(), 12, 1, b, CnnFixQ{1, 0, 0}, o.data()); }), "no support\n");
    EXPECT_EQ(o[7], 1);
    EXPECT_EQ(o[8], 9);
}

// Random shapes, values near the saturation edges: every vector form equal
// to the reference.
TEST(CnnFixKernels, VectorFormsEqualTheReference)
{
    const CnnFixKernels ref = cnnfix_kernels(DenseIsa::Scalar);
    std::mt19937 g(62);
    std::uniform_int_distribution<int> small(1, 5), mid(1, 40);
    for (const CnnFixKernels& k : vector_forms()) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(trial);
            {
                const int Cin = small(g), H = 3 + mid(g) % 9, W = 3 + mid(g), Cout = small(g);
                auto in = rnd<int16_t>((size_t)Cin * H * W, g, -32768, 32767);
                auto w = rnd<int16_t>((size_t)Cout * Cin * 9, g, -32768, 32767);
                std::vector<int32_t> a((size_t)Cout * (H - 2) * (W - 2), 1), b(a.size(), 2);
                ref.calc_neon_cnn_kernel3x3_short(in.data(), w.data(), Cin, H, W, Cout, a.data());
                k.calc_neon_cnn_kernel3x3_short(in.data(), w.data(), Cin, H, W, Cout, b.data());
                EXPECT_EQ(a, b) << "3x3 short";
            }
            {
                const int C = small(g), H = 2 * small(g), W = 2 * mid(g), Cout = 2 * small(g);
                auto in = rnd<int8_t>((size_t)C * H * W, g, -128, 127);
                auto w = rnd<int8_t>((size_t)Cout * C * 4, g, -128, 127);
                std::vector<int8_t> t(in.size());
                std::vector<int16_t> a((size_t)Cout * H * W / 4, 5), b(a);
                printed([&] {
                    ref.calc_neon_cnn_kernel2x2_char_general_2(in.data(), w.data(), C, H, W, Cout, t.data(), a.data());
                    k.calc_neon_cnn_kernel2x2_char_general_2(in.data(), w.data(), C, H, W, Cout, t.data(), b.data());
                });
                EXPECT_EQ(a, b) << "2x2";
            }
            {
                const int C = mid(g), sh = small(g) % 2 + 1, sw = small(g) % 2 + 1, OH = small(g), OW = small(g);
                const int W = (OW - 1) * sw + 3, R = (OH - 1) * sh + 3;
                auto in = rnd<int8_t>((size_t)R * W * C, g, -128, 127);
                auto w = rnd<int8_t>((size_t)9 * C, g, -128, 127);
                std::vector<int16_t> a((size_t)OH * OW * C, 3), b(a);
                ref.calc_neon_cnn_dw_kernel3x3_char(in.data(), w.data(), C, sh, sw, W, OW, OH, a.data());
                k.calc_neon_cnn_dw_kernel3x3_char(in.data(), w.data(), C, sh, sw, W, OW, OH, b.data());
                EXPECT_EQ(a, b) << "depthwise";
            }
            {
                const int K = mid(g), N = mid(g), Cout = small(g);
                auto in = rnd<int8_t>((size_t)K * N, g, -128, 127);
                auto w = rnd<int8_t>((size_t)Cout * K, g, -128, 127);
                std::vector<int16_t> a((size_t)Cout * N), b(a);
                ref.calc_neon_cnn_kernel1x1_char(in.data(), w.data(), K, N, Cout, a.data());
                k.calc_neon_cnn_kernel1x1_char(in.data(), w.data(), K, N, Cout, b.data());
                EXPECT_EQ(a, b) << "1x1";
            }
            {
                const int G = small(g), Cg = 4 * small(g), C = G * Cg, N = mid(g);
                auto in = rnd<int8_t>((size_t)N * C, g, -128, 127);
                auto w = rnd<int8_t>((size_t)G * Cg * Cg, g, -128, 127);
                std::vector<int16_t> a((size_t)N * C), b(a);
                ref.calc_neon_cnn_group_kernel1x1_char(in.data(), w.data(), C, G, N, a.data());
                k.calc_neon_cnn_group_kernel1x1_char(in.data(), w.data(), C, G, N, b.data());
                EXPECT_EQ(a, b) << "grouped";
            }
            {
                const int K = mid(g), M = 32 * small(g);
                auto x = rnd<int8_t>((size_t)K, g, -128, 127);
                auto w = rnd<int8_t>((size_t)M * K, g, -128, 127);
                std::vector<int16_t> a((size_t)M), b(a);
                ref.calc_neon_fc_char(x.data(), w.data(), K, M, a.data());
                k.calc_neon_fc_char(x.data(), w.data(), K, M, b.data());
                EXPECT_EQ(a, b) << "dense";
            }
            {
                const int K = mid(g), Cout = 8 * small(g);
                auto in = rnd<int8_t>((size_t)8 * K, g, -128, 127);
                auto w = rnd<int8_t>((size_t)Cout * K, g, -128, 127);
                std::vector<int16_t> a((size_t)8 * Cout), b(a);
                ref.calc_neon_cnn_kernel1x1_char_8rows(in.data(), w.data(), K, Cout, 8, a.data());
                k.calc_neon_cnn_kernel1x1_char_8rows(in.data(), w.data(), K, Cout, 8, b.data());
                EXPECT_EQ(a, b) << "output";
            }
        }
    }
}

// The rescaling forms built for AVX2 write the references' bytes, over
// shifts both ways, counts of 32 and more, wrapping products and the
// clamp bounds; what a form leaves unwritten stays so.
TEST(CnnFixKernels, VectorRescalingEqualsTheReference)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2";
    const CnnFixRescale ref = cnnfix_rescale_forms(DenseIsa::Scalar), v = cnnfix_rescale_avx2();
    std::mt19937 g(162);
    std::uniform_int_distribution<int> count(1, 40), shift(-34, 34), any(-(1 << 30), 1 << 30);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const int C = 8 * (count(g) % 4 + 1) + (trial % 3 == 0 ? count(g) % 8 : 0);
        const int N = trial % 2 ? count(g) : 8 * (count(g) % 5 + 1); // whole registers, or a tail
        const CnnFixQ q{trial % 2 ? shift(g) : any(g) % 300, shift(g), any(g) % 4000};
        auto bias = rnd<int32_t>((size_t)C, g, -(1 << 20), 1 << 20);
        auto a16 = rnd<int16_t>((size_t)C * N, g, -32768, 32767);
        auto a32 = rnd<int32_t>((size_t)C * N, g, -(1 << 30), 1 << 30);
        std::vector<int8_t> x((size_t)C * N, 7), y(x);
        ref.s32_to_s8(a32.data(), C, N, bias.data(), q, x.data());
        v.s32_to_s8(a32.data(), C, N, bias.data(), q, y.data());
        EXPECT_EQ(x, y) << "32 to 8";
        ref.s16_to_s8(a16.data(), C, N, bias.data(), q, x.data());
        v.s16_to_s8(a16.data(), C, N, bias.data(), q, y.data());
        EXPECT_EQ(x, y) << "16 to 8";
        printed([&] {
            ref.s16_to_s8_hwc(a16.data(), C, N, bias.data(), q, x.data());
            v.s16_to_s8_hwc(a16.data(), C, N, bias.data(), q, y.data());
        });
        EXPECT_EQ(x, y) << "16 to 8 interleaved";
        ref.s16_to_act(a16.data(), C, N, bias.data(), q, x.data());
        v.s16_to_act(a16.data(), C, N, bias.data(), q, y.data());
        EXPECT_EQ(x, y) << "pointwise";
    }
}

// Pooling into the ring, window by window from its definition: clipped
// windows at either edge, one row read in place or several folded, empty
// windows, the padding either side and the slot the position points at;
// and the planar pooling's rule on the same shapes.
TEST(CnnFixKernels, PoolingByItsWindows)
{
    std::mt19937 g(262);
    std::uniform_int_distribution<int> d(1, 4), size(1, 20);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // Every other trial pools pairs, as the first layer does, over rows
        // long enough for the 8-window steps.
        const bool pairs = trial % 2 == 0;
        const CnnPool p{d(g) % 3 + 1, pairs ? 2 : d(g), d(g) % 2, d(g) % 3, d(g) % 2 + 1, pairs ? 2 : d(g)};
        const int C = d(g), H = size(g) % 6 + 1, W = size(g) + (pairs ? 2 * size(g) : 0), S = 8, pad = d(g) % 3,
                  at = d(g);
        const auto in = rnd<int8_t>((size_t)C * H * W, g, -128, 127);
        const int OH = cnnfix_pool_size(H, p.ph, p.sh), OW = cnnfix_pool_size(W, p.pw, p.sw), Wr = OW + 2 * pad;
        ASSERT_LE(OH, S);
        std::vector<int8_t> ring((size_t)S * C * Wr, 55), want(ring);
        for (int oy = 0; oy < OH; ++oy)
            for (int c = 0; c < C; ++c) {
                int8_t* row = want.data() + ((size_t)((at + oy) % S) * C + c) * Wr;
                std::fill(row, row + Wr, 0);
                for (int ox = 0; ox < OW; ++ox) {
                    int m = -128;
                    for (int y = std::max(oy * p.sh - p.ph, 0); y < std::min(oy * p.sh - p.ph + p.kh, H); ++y)
                        for (int x = std::max(ox * p.sw - p.pw, 0); x < std::min(ox * p.sw - p.pw + p.kw, W); ++x)
                            m = std::max(m, (int)in[((size_t)c * H + y) * W + x]);
                    row[pad + ox] = (int8_t)(m < 0 ? m >> 3 : m);
                }
            }
        int pos = at, oh = 0, ow = 0;
        maxpool_to_ring(in.data(), C, H, W, p, ring.data(), S, &pos, pad, &oh, &ow);
        EXPECT_EQ(oh, OH);
        EXPECT_EQ(ow, OW);
        EXPECT_EQ(pos, (at + OH) % S);
        EXPECT_EQ(ring, want);
        // The planar pooling: only windows of 1 x 1..3 and 2 x 1..2 give
        // their largest value, any other 0.
        std::vector<int8_t> planar((size_t)C * OH * OW + 1, 55), flat(planar);
        for (int c = 0; c < C; ++c)
            for (int oy = 0; oy < OH; ++oy)
                for (int ox = 0; ox < OW; ++ox) {
                    const int y0 = std::max(oy * p.sh - p.ph, 0), y1 = std::min(oy * p.sh - p.ph + p.kh, H);
                    const int x0 = std::max(ox * p.sw - p.pw, 0), x1 = std::min(ox * p.sw - p.pw + p.kw, W);
                    const int r = y1 - y0, k = x1 - x0;
                    int m = -128;
                    for (int y = y0; y < y1; ++y)
                        for (int x = x0; x < x1; ++x)
                            m = std::max(m, (int)in[((size_t)c * H + y) * W + x]);
                    const bool kept = (r == 1 && k >= 1 && k <= 3) || (r == 2 && (k == 1 || k == 2));
                    flat[((size_t)c * OH + oy) * OW + ox] = (int8_t)(kept ? m : 0);
                }
        maxpool_char(in.data(), C, H, W, p, planar.data(), &oh, &ow);
        EXPECT_EQ(planar, flat);
    }
}

// The mean with the held projection, 16 values a step and the rest alone:
// halved toward zero, clamped to 127 either way, negatives >> 3; and rows
// into the ring.
TEST(CnnFixKernels, MeanWithTheProjectionAndRowsIntoTheRing)
{
    std::mt19937 g(362);
    for (size_t n : {0, 1, 15, 16, 17, 40, 512}) {
        SCOPED_TRACE(n);
        auto a = rnd<int8_t>(n, g, -128, 127);
        const auto b = rnd<int8_t>(n, g, -128, 127);
        std::vector<int8_t> want(n);
        for (size_t k = 0; k < n; ++k) {
            const int v = std::min(127, std::max(-127, (a[k] + b[k]) / 2));
            want[k] = (int8_t)(v < 0 ? v >> 3 : v);
        }
        cnnfix_mean_act(a.data(), b.data(), n);
        EXPECT_EQ(a, want);
    }
    // A map into the ring, shifted or copied, by 8 bytes and the rest, its
    // rows padded either side from the slot the position points at.
    for (int W : {1, 3, 8, 13, 16, 21})
        for (bool shift : {false, true}) {
            const int C = 3, H = 5, S = 8, pad = W % 2, Wr = W + 2 * pad, at = 6;
            const auto map = rnd<int8_t>((size_t)C * H * W, g, -128, 127);
            std::vector<int8_t> ring((size_t)S * C * Wr, 9), want(ring);
            for (int y = 0; y < H; ++y)
                for (int c = 0; c < C; ++c) {
                    int8_t* row = want.data() + ((size_t)((at + y) % S) * C + c) * Wr;
                    std::fill(row, row + Wr, 0);
                    for (int x = 0; x < W; ++x) {
                        const int8_t v = map[((size_t)c * H + y) * W + x];
                        row[pad + x] = (int8_t)(shift && v < 0 ? v >> 3 : v);
                    }
                }
            int pos = at;
            cnnfix_map_to_ring(map.data(), C, H, W, shift, ring.data(), S, &pos, pad);
            EXPECT_EQ(ring, want) << W << " " << shift;
            EXPECT_EQ(pos, (at + H) % S);
        }
    int8_t x[16], y[16];
    std::fill(x, x + 16, -128);
    std::fill(y, y + 16, -127);
    cnnfix_mean_act(x, y, 16); // -127.5 toward zero: -127, >> 3: -16
    EXPECT_EQ(std::vector<int8_t>(x, x + 16), std::vector<int8_t>(16, -16));
}

// The depthwise leftovers (C mod 8) are summed in 32 bits and clamped once,
// the groups of 8 saturate after every tap: the same taps differ.
TEST(CnnFixKernels, DepthwiseLeftoverChannelsClampOnce)
{
    const int C = 9;
    std::vector<int8_t> in(9 * C, -128), w(9 * C, -128);
    for (int t = 0; t < 9; ++t) {
        w[t * C + 0] = w[t * C + 8] = t < 3 ? -128 : t < 6 ? 127 : 0;
        in[t * C + 0] = in[t * C + 8] = t < 3 ? -128 : -128;
    }
    // 3 * 16384 saturates at 32767, then 3 * -16256 brings it to -16001;
    // in 32 bits the sum is 49152 - 48768 = 384.
    for (const CnnFixKernels& k : {cnnfix_kernels(DenseIsa::Scalar), cnnfix_kernels_sse2()}) {
        std::vector<int16_t> out(C);
        k.calc_neon_cnn_dw_kernel3x3_char(in.data(), w.data(), C, 1, 1, 3, 1, 1, out.data());
        EXPECT_EQ(out[0], 32767 - 3 * 16256);
        EXPECT_EQ(out[8], 384);
    }
}
