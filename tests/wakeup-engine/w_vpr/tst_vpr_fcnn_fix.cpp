// The fixed-point fully convolutional extractor: the Winograd layer against
// a direct convolution, the requantisation and pooling rules, and whole
// networks against an integer reference of their own for any thread count,
// with the span cut, the 8-layer pooling plan and the classifiers.
#include "FulllyCnnFix_iVector.h"
#include "IvecRes.h"
#include "VprLPCC.h"
#include "fcnn_fix_fixture.h"
#include "fcnn_fix_kernels.h"
#include "res_fixture.h"
#include "vpr_fixture.h"
#include "wVidInst.h"
#include "wkx_vpr_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace fixtest;
using WKX::FulllyCnnFix_iVector;
namespace fx = WKX::fcnnfix;

namespace {

// Keeps the low 32 bits, so callers add in 64 bits and get modulo-2^32 sums without signed
// overflow, which C++ leaves undefined. 2^31 comes back as -2^31.
int32_t wrap32(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }
// Moves a value between binary scales: positive d shifts left, negative d shifts right with the
// sign kept.
int32_t shift_q(int32_t x, int32_t d)
{
    // The shift goes through uint32_t so that bits pushed off the top simply drop: 1 << 30 moved
    // left by 2 gives 0.
    if (d >= 0 && d <= 31)
        return (int32_t)((uint32_t)x << d);
    // The right shift rounds toward minus infinity, not toward zero: -5 by 2 gives -2, and -8 by
    // 31 gives -1.
    if (d < 0 && d >= -31)
        return x >> -d;
    // C++ does not define a 32-bit shift by 32 or more, so the rule is spelled out as 0.
    return 0;
}
// Rounds halves away from zero and clamps while still in double, so the conversion to int32_t gets
// a value that fits.
int32_t rounded(double y, int32_t lo, int32_t hi) { return (int32_t)std::max<double>(lo, std::min<double>(hi, std::round(y))); }

// Sum of 8-bit products with each group of four wrapped to 16 bits.
int32_t grouped(const std::vector<int32_t>& p)
{
    // Which products share a group depends on their order in p, so callers must push them in the
    // order the weights are stored. Four products of -128 * -128 add up to 65536, which wraps to 0
    // in 16 bits and contributes nothing.
    int32_t acc = 0;
    size_t k = 0;
    for (; k + 4 <= p.size(); k += 4)
        acc = wrap32((int64_t)acc + (int16_t)(uint16_t)(uint32_t)(p[k] + p[k + 1] + p[k + 2] + p[k + 3]));
    // The last one to three products are added at full width, without the 16-bit wrap.
    for (; k < p.size(); ++k)
        acc = wrap32((int64_t)acc + p[k]);
    return acc;
}

// An integer feature map stored channel by channel, then frame by frame, with the bands of a frame
// adjacent. It starts as zeros, and at() does no range check.
struct Map {
    int C, T, W;
    std::vector<int32_t> v;
    Map(int c, int t, int w) : C(c), T(t), W(w), v((size_t)c * t * w) {}
    int32_t& at(int c, int t, int w) { return v[((size_t)c * T + t) * W + w]; }
    // Reads outside the frames or bands give 0, which is how direct_conv gets its zero padding.
    // The channel index is not checked.
    int32_t get(int c, int t, int w) const
    {
        return t < 0 || t >= T || w < 0 || w >= W ? 0 : v[((size_t)c * T + t) * W + w];
    }
};

// Direct convolution with the layer's padding; `grouped8` follows the 8-bit
// product's grouping, else the sums are plain 32-bit.
Map direct_conv(const Map& in, const std::vector<int32_t>& w, int O, int kh, int kw, bool grouped8)
{
    // The output keeps T and W because the kernel is centred on each cell and cells past the edge
    // count as 0.
    Map out(O, in.T, in.W);
    for (int o = 0; o < O; ++o)
        for (int t = 0; t < in.T; ++t)
            for (int x = 0; x < in.W; ++x) {
                // The buffer is kept between cells and calls to save allocations, so it must be
                // cleared before each cell.
                static thread_local std::vector<int32_t> p;
                p.clear();
                // Products are pushed by input channel, kernel row and kernel column. This order
                // decides the groups of four in grouped(), so reordering the loops would change
                // the 8-bit results.
                for (int c = 0; c < in.C; ++c)
                    for (int i = 0; i < kh; ++i)
                        for (int j = 0; j < kw; ++j)
                            p.push_back(w[(((size_t)o * in.C + c) * kh + i) * kw + j] *
                                        in.get(c, t + i - kh / 2, x + j - kw / 2));
                // The plain sum is taken in 64 bits and wrapped once at the end, which gives the
                // same low 32 bits as wrapping after every addition.
                int64_t s = 0;
                for (int32_t v : p)
                    s += v;
                out.at(o, t, x) = grouped8 ? grouped(p) : wrap32(s);
            }
    return out;
}

// The network of model k over frames [b, e) of the ring, from the rules.
std::vector<float> reference(const FixModel& m, int k, const WKX::VprLPCC& fea, int b, int e)
{
    // Follows the integer rules step by step with plain loops; the tests compare its result with
    // the extractor's for exact equality, so each wrap, shift and rounding below counts.
    const WKX::CnnVectorGroupFix& g = m.net.groups[k];
    const int L = g.convCount;
    // The input is one channel of 40 bands, and a span longer than 256 frames loses its tail.
    Map x(1, std::min(e - b, 256), 40);
    for (int t = 0; t < x.T; ++t)
        for (int band = 0; band < 40; ++band) {
            // The four bytes of each band are taken as an int32_t; memcpy does this without
            // breaking the aliasing rules. The difference and the product each wrap to 32 bits,
            // then the product is shifted right by 13 and cut to 16 bits. With var at 8192, a
            // difference of 100 stays 100.
            int32_t raw;
            std::memcpy(&raw, fea.fb_frame(b + t) + band, 4);
            x.at(0, t, band) = (int16_t)(uint16_t)(uint32_t)(wrap32((int64_t)wrap32((int64_t)raw - g.mean[band]) *
                                                                    g.var[band]) >> 13);
        }
    // The last layer is left out here because it has its own rounding, scale and averaging further
    // down.
    for (int l = 0; l < L - 1; ++l) {
        const WKX::CnnVectorConvFix& c = g.conv[l];
        const int O = (int)c.outChannels, kh = (int)c.kernelH, kw = (int)c.kernelW;
        // The first layer and the 3 x 3 kernels use plain 32-bit sums; other kernels past the
        // first layer follow the grouping in fours.
        Map y = direct_conv(x, m.plain[k][l], O, kh, kw, l > 0 && !(kh == 3 && kw == 3));
        // The sums arrive at scale qp, are shifted to the bias scale qb, and leave at qn, the
        // input scale of the next layer. With qb = 10 and qn = 4 the factor s is 2^-6.
        const int32_t qb = (int32_t)g.biasQ[l].lo, qp = (int32_t)g.biasQ[l].hi, qn = (int32_t)g.weightQ[l + 1].hi;
        const float s = 1.0f / std::pow(2.0f, (float)(qb - qn));
        for (int o = 0; o < O; ++o)
            for (size_t i = 0; i < (size_t)y.T * y.W; ++i) {
                int32_t& v = y.v[(size_t)o * y.T * y.W + i];
                // The bias is added after the shift because it is stored at scale qb; before the
                // shift the two would be at different scales.
                v = wrap32((int64_t)shift_q(v, qb - qp) + c.bias[o]);
                // Negative sums become 0 before the normalisation, so bnBeta can still make the
                // result negative. The arithmetic stays in float: wider arithmetic could land on
                // the other side of a half and change the rounded value.
                const float f = ((float)std::max(v, 0) * c.bnGamma[o] + c.bnBeta[o]) * s;
                v = rounded(f, -128, 127);
            }
        // With eight layers the mean pooling is at l = 6, so it cannot coincide with the two
        // unpooled layers.
        const bool keep = L == 8 && (l == 2 || l == 4), avg = l == L - 2;
        if (keep) {
            x = y;
            continue;
        }
        // Max pooling halves the bands alone; the mean pooling after the last convolution halves
        // the frames too. Integer halving drops an odd last row or column.
        Map p(O, avg ? y.T / 2 : y.T, y.W / 2);
        for (int o = 0; o < O; ++o)
            for (int t = 0; t < p.T; ++t)
                for (int w = 0; w < p.W; ++w)
                    p.at(o, t, w) = avg ? (y.at(o, 2 * t, 2 * w) + y.at(o, 2 * t, 2 * w + 1) + y.at(o, 2 * t + 1, 2 * w) +
                                           y.at(o, 2 * t + 1, 2 * w + 1)) / 4
                                        : std::max(y.at(o, t, 2 * w), y.at(o, t, 2 * w + 1));
        x = p;
    }
    // The output layer below reads band 0 alone, so the pooling must have left exactly one band,
    // as in 40, 20, 10, 5, 2, 1.
    EXPECT_EQ(x.W, 1);
    const WKX::CnnVectorConvFix& c = g.conv[L - 1];
    const int M = (int)c.outChannels;
    std::vector<float> out((size_t)M);
    for (int o = 0; o < M; ++o) {
        // Each output is rounded to 16 bits per frame, at a scale of 2^-11, and the rounded values
        // are summed over the frames. Rounding once after the sum would give other results.
        int32_t sum = 0;
        for (int t = 0; t < x.T; ++t) {
            static thread_local std::vector<int32_t> p;
            p.clear();
            for (int i = 0; i < x.C; ++i)
                p.push_back(m.plain[k][L - 1][(size_t)o * x.C + i] * x.get(i, t, 0));
            // The output layer works on 8-bit values, so its products follow the grouping in fours
            // as well.
            int32_t v = wrap32((int64_t)shift_q(grouped(p), (int32_t)g.biasQ[L - 1].lo - (int32_t)g.biasQ[L - 1].hi) +
                               c.bias[o]);
            const float f = ((float)std::max(v, 0) * c.bnGamma[o] + c.bnBeta[o]) * 0.00048828125f;
            sum = wrap32((int64_t)sum + rounded(f, -32768, 32767));
        }
        // Divides by the frame count and by 1024: two frames that sum to 2048 give 1.0. T must be
        // at least 1, which takes a span of two frames or more.
        out[(size_t)o] = (float)((double)sum / (x.T * 1024.0));
    }
    return out;
}

// The classifier's estimate from its network's vector.
std::vector<float> estimate(const WKX::CnnVectorGroupFix& g, const std::vector<float>& v)
{
    // Entry i is close to e^(i - 10), with the first four entries cut to 0.
    static const float E[21] = {0, 0, 0, 0, 0.0025f, 0.0067f, 0.0183f, 0.0498f, 0.1353f, 0.3679f, 1.0f,
                                2.7183f, 7.3891f, 20.0855f, 54.5982f, 148.4132f, 403.4288f, 1096.6f, 2981.0f,
                                8103.1f, 22026.0f};
    const int L = g.convCount, D = (int)g.inputDim;
    // qi is the scale the vector is converted to, qp that of the products and qb that of the bias.
    const int32_t qi = (int32_t)g.weightQ[L - 1].hi, qb = (int32_t)g.biasQ[L - 1].lo, qp = (int32_t)g.biasQ[L - 1].hi;
    std::vector<float> e;
    float sum = 0.0f;
    for (uint32_t k = 0; k < g.fcOutDim; ++k) {
        // Weight rows start at multiples of D rounded up to 32, so with D = 16 the second row
        // begins at 32. The products are summed modulo 2^32.
        int32_t acc = 0;
        for (int i = 0; i < D; ++i)
            acc = wrap32((int64_t)acc + g.fcWeight[k * ((D + 31) / 32 * 32) + i] * (int32_t)std::round(v[i] * std::pow(2.0, qi)));
        // Shifts the sum to the bias scale, adds the bias and turns the result into a real number
        // by dividing by 2^qb.
        const float p = (float)((double)wrap32((int64_t)shift_q(acc, qb - qp) + g.fcBias[k]) / std::pow(2.0, qb));
        // The index is 11 + p cut toward zero and held within 0 to 20: p = 0 picks entry 11, p =
        // -0.5 picks entry 10.
        e.push_back(E[std::max(0, std::min(20, (int)std::trunc(11.0 + p)))]);
        sum += e.back();
    }
    // Dividing by the sum makes the shares add up to 1. At least one class must reach entry 4,
    // which means p of -7 or more, or this would be 0/0; the all-zero case has a test of its own
    // with literal values.
    for (float& x : e)
        x /= sum;
    return e;
}

// A random 8-bit map and kernels; the Winograd layer, in both vector forms,
// against the direct one.
TEST(FcnnFixKernels, WinogradEqualsADirectConvolution)
{
    // Odd T and W take an extra zero row and column whose outputs drop;
    // 13 and 21 output channels use blocks of 8, one of 4 and singles; tiles
    // go two at a time, an odd count's last alone (5 x 5: nine tiles).
    struct Shape {
        int T, W, Cin, Cout;
    } shapes[] = {{4, 6, 3, 13}, {5, 7, 2, 8}, {1, 1, 1, 5}, {6, 3, 9, 21}, {7, 10, 16, 4}, {2, 5, 4, 1}, {5, 5, 3, 9}};
    // The fixed seed gives the same maps and kernels on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> v8(-128, 127);
    for (const Shape& s : shapes) {
        Map in(s.Cin, s.T, s.W);
        for (int32_t& v : in.v)
            v = v8(rng);
        std::vector<int32_t> w((size_t)s.Cout * s.Cin * 9);
        for (int32_t& v : w)
            v = v8(rng);
        std::vector<int8_t> stored, in8(in.v.begin(), in.v.end());
        // Packs the weights as winograd_planes reads them: blocks of eight output channels, inside
        // a block by input channel and kernel element, with the outputs of the block adjacent.
        // With 13 outputs the second block holds five values per element and no filler.
        for (int first = 0; first < s.Cout; first += 8)
            for (int c = 0; c < s.Cin; ++c)
                for (int e = 0; e < 9; ++e)
                    for (int o = first; o < std::min(s.Cout, first + 8); ++o)
                        stored.push_back((int8_t)w[((size_t)o * s.Cin + c) * 9 + e]);
        // winograd_planes fills these four pointers with arrays that the test has to release.
        int16_t* planes[4] = {};
        uint64_t len = 0;
        ASSERT_TRUE(WKX::winograd_planes(stored.data(), (uint32_t)s.Cin, (uint32_t)s.Cout, planes, &len));
        // Plain 32-bit sums are the reference, as for the 3 x 3 layers in reference().
        const Map ref = direct_conv(in, w, s.Cout, 3, 3, false);
        for (fx::WinogradIsa isa : {fx::WinogradIsa::Sse2, fx::WinogradIsa::Best}) {
            // The scratch area starts at 77 instead of 0, so border cells that the layer forgot to
            // clear would spoil the sums.
            std::vector<int16_t> pad(fx::Winograd::padded_elems(s.Cin, s.T, s.W), 77);
            std::vector<int16_t> tin(fx::Winograd::tile_in_elems(s.Cin));
            std::vector<int32_t> tout(fx::Winograd::tile_out_elems(s.Cout));
            const size_t n = (size_t)s.Cout * s.T * s.W;
            // Sixteen extra values of -999 follow the map; the count below shows whether a vector
            // store ran past its end.
            std::vector<int32_t> out(n + 16, -999);
            fx::winograd_conv3x3(in8.data(), s.Cin, s.T, s.W, planes, s.Cout, pad.data(), tin.data(), tout.data(),
                                 out.data(), fx::winograd_blocks(isa));
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + (long)n), ref.v) << s.T << "x" << s.W;
            EXPECT_EQ(std::count(out.begin() + (long)n, out.end(), -999), 16) << "written past the map";
        }
        // Released after both vector forms have run, since they share the planes.
        for (int16_t*& p : planes)
            delete[] p;
    }
}

TEST(FcnnFixKernels, RequantisationRoundsHalfAwayFromZeroAndClamps)
{
    // Row 1: 5 * 0.5 = 2.5 rounds to 3, while in the last layer 2.5 / 2048 rounds to 0. An x of
    // -40 or -7 counts as 0 before a and b apply. 5120 / 2048 = 2.5 again gives 3, now in the last
    // layer. NaN comes out as 0 in both.
    struct Row {
        int32_t x;
        float a, b, s;
        int32_t hidden, last; // the last layer scales by 2^-11 instead of s
    } rows[] = {
        {5, 0.5f, 0.0f, 1.0f, 3, 0},          {0, 1.0f, -2.5f, 1.0f, -3, 0},
        {-40, 1.0f, -2.5f, 1.0f, -3, 0},      {200, 1.0f, 0.0f, 1.0f, 127, 0},
        {-7, 1.0f, -200.0f, 1.0f, -128, 0},   {3, 1.0f, 0.0f, 0.5f, 2, 0},
        {5120, 1.0f, 0.0f, 1.0f, 127, 3},     {0, 1.0f, -5120.0f, 1.0f, -128, -3},
        {1 << 30, 1.0f, 0.0f, 1.0f, 127, 32767}, {0, 1.0f, -1e9f, 1.0f, -128, -32768},
        {7, NAN, 0.0f, 1.0f, 0, 0},
    };
    for (const Row& r : rows) {
        // Both functions overwrite their input, so each gets its own copy.
        int32_t h = r.x, l = r.x;
        fx::requant8(&h, 1, 1, &r.a, &r.b, r.s);
        fx::requant_last(&l, 1, 1, &r.a, &r.b);
        // requant8 leaves an 8-bit result in the first byte of the buffer, so a byte is read here;
        // requant_last keeps 32-bit values.
        EXPECT_EQ((int32_t) reinterpret_cast<const int8_t*>(&h)[0], r.hidden) << r.x << " " << r.b;
        EXPECT_EQ(l, r.last) << r.x << " " << r.b;
    }
    // Sixteen lanes at a time equal the rule value by value, halves included.
    std::mt19937 rng(4);
    std::uniform_int_distribution<int32_t> dx(-300, 2000);
    // Two channels of 37 values: two full runs of sixteen and five left over in each, so both the
    // vector loop and the remainder are compared.
    std::vector<int32_t> many(2 * 37);
    for (int32_t& v : many)
        v = dx(rng);
    // Index 41 lies in channel 1, where the largest int32_t ends far above 127 and must clamp.
    many[3] = 5, many[40] = 3, many[41] = 0x7fffffff;
    // The call overwrites its input, so the inputs are saved for the rule.
    const std::vector<int32_t> before = many;
    const float a2[2] = {0.5f, 0.25f}, b2[2] = {-2.5f, 0.5f}, s2 = 0.25f;
    fx::requant8(many.data(), 2, 37, a2, b2, s2);
    for (size_t k = 0; k < before.size(); ++k) {
        const int c = k < 37 ? 0 : 1;
        const double y = ((float)std::max(before[k], 0) * a2[c] + b2[c]) * s2;
        EXPECT_EQ(reinterpret_cast<const int8_t*>(many.data())[k], rounded(y, -128, 127)) << k;
    }
    // Packed in place: one byte per value, channel by channel.
    int32_t x[6] = {10, 20, 30, 40, 50, 60};
    const float a[2] = {1.0f, 0.5f}, b[2] = {0.0f, 0.0f};
    // Channel 0 passes unchanged and channel 1 is halved, so 40, 50, 60 follow as 20, 25, 30 right
    // behind the first three bytes.
    fx::requant8(x, 2, 3, a, b, 1.0f);
    const int8_t want[6] = {10, 20, 30, 20, 25, 30};
    EXPECT_EQ(std::memcmp(x, want, 6), 0);
}

TEST(FcnnFixKernels, PoolingAndTheBiasShift)
{
    // W = 5 max-pools to 2, the fifth band dropped.
    int8_t m[2 * 5] = {1, 9, -3, -4, 100, 5, 5, 7, -8, 120};
    // The result is packed in place at the new width: row 0 gives max(1, 9) and max(-3, -4), and
    // row 1 starts at index 2, not 5.
    fx::max_pool(m, 1, 2, 5);
    EXPECT_EQ(std::vector<int8_t>(m, m + 4), (std::vector<int8_t>{9, -3, 5, 7}));
    // 2 x 2 means truncate toward zero; an odd last row and column drop.
    int8_t q[3 * 3] = {-1, -2, 50, -2, -2, 50, 60, 60, 60};
    // The four values sum to -7, and -7 / 4 truncates to -1; rounding or flooring would give -2.
    fx::avg_pool(q, 1, 3, 3);
    EXPECT_EQ(q[0], -1);
    // Each wanted value is the shifted x plus the bias of 1. Shifts of 32 either way leave the
    // bare bias, and so does 1 << 30 moved by 2, whose bit falls off the top.
    struct Row {
        int32_t x, d, want;
    } rows[] = {{-5, -2, -2 + 1}, {3, 3, 24 + 1}, {7, 32, 1}, {7, -32, 1}, {1 << 30, 2, 1}, {-8, -31, -1 + 1}};
    for (const Row& r : rows) {
        int32_t v = r.x, bias = 1;
        fx::add_bias(&v, 1, 1, &bias, r.d);
        EXPECT_EQ(v, r.want) << r.x << " " << r.d;
    }
}

class FcnnFix : public ::testing::Test {
protected:
    FcnnFix() : fea(40), kw({{"world", {1}}, {"hello", {2}}})
    {
        // The kind of extractor is set in the process-wide block before the tests build theirs.
        VprCfg::instance().set_para_value("wvpr_param_nIvectorType", "3");
        std::mt19937 rng(11);
        std::uniform_int_distribution<int32_t> d(-3000, 3000);
        // 400 frames with a fixed seed cover every span used below; the longest reaches frame 320.
        for (int t = 0; t < 400; ++t) {
            std::vector<int32_t> f(40);
            for (int32_t& v : f)
                v = d(rng);
            fea.push(f.data());
        }
    }
    // Puts the process-wide block back to its defaults so that settings made here do not reach
    // other tests.
    ~FcnnFix() override { VprCfg::instance() = VprCfg(); }

    WKX::VprLPCC fea;
    vprtest::Keywords kw;
};

TEST_F(FcnnFix, TheVectorEqualsTheIntegerReferenceForAnyThreadCount)
{
    FixModel model({{"hello", small_net()}}, 16);
    const std::vector<float> ref = reference(model, 0, fea, 30, 130);
    // The fixture's scales keep the maps alive: not all zero, not one value.
    EXPECT_GE(std::count_if(ref.begin(), ref.end(), [](float v) { return v > 0.01f; }), 4) << ::testing::PrintToString(ref);
    // The null keyword item is accepted, whereas a null model, gender or age item makes start
    // fail.
    const WkxResItem list[] = {item(&model.net, "WKX_VPR_MLP"), item(&kw.net, "WKX_KEYWORD"),
                               item(nullptr, "WKX_KEYWORD")};
    for (const char* threads : {"1", "2", "5"}) {
        VprCfg cfg;
        // The count must be set before the extractor is built, as the constructor sizes the pool.
        // The block is new on each turn because the constructor overwrites it.
        cfg.set_para_value("wvpr_param_nCalThread", threads);
        FulllyCnnFix_iVector x(&cfg);
        ASSERT_EQ(x.start(list, 3), 0);
        EXPECT_EQ(x.get_ivector_dim(), 16);
        // The vector and the index start at values no correct run yields here, so an output left
        // unwritten would show.
        std::vector<float> v(16, -1.0f);
        int32_t idx = -9;
        ASSERT_EQ(x.flush(&fea, "hello", 5, 30, 130, &idx, v.data()), 0);
        EXPECT_EQ(idx, 0);
        EXPECT_EQ(v, ref) << threads << " threads";
        // 100 frames halved by the mean pooling.
        EXPECT_EQ(x.frames(), 50);
    }
}

TEST_F(FcnnFix, ALongSpanIsCutTo256FramesAndOddSpansRun)
{
    FixModel model({{"hello", small_net()}}, 8);
    const WkxResItem list[] = {item(&model.net, "WKX_VPR_MLP")};
    VprCfg cfg;
    FulllyCnnFix_iVector x(&cfg);
    ASSERT_EQ(x.start(list, 1), 0);
    // 300 frames are cut to 256 and halved to 128; 37 frames give 18 because the odd one drops; 2
    // frames give 1, the shortest span with a mean.
    struct Span {
        int b, e, frames;
    } spans[] = {{20, 320, 128}, {20, 276, 128}, {101, 138, 18}, {7, 9, 1}};
    for (const Span& s : spans) {
        std::vector<float> v(8);
        int32_t idx = -9;
        ASSERT_EQ(x.flush(&fea, "hello", 5, s.b, s.e, &idx, v.data()), 0);
        EXPECT_EQ(x.frames(), s.frames) << s.b << ".." << s.e;
        EXPECT_EQ(v, reference(model, 0, fea, s.b, std::min(s.e, s.b + 256))) << s.b << ".." << s.e;
    }
    // One frame pools to none: no mean to take.
    std::vector<float> v(8);
    int32_t idx = -9;
    EXPECT_EQ(x.flush(&fea, "hello", 5, 7, 8, &idx, v.data()), WVPR_ERROR_FEA_EMPTY);
    EXPECT_EQ(x.flush(&fea, "hello", 5, 7, 7, &idx, v.data()), WVPR_ERROR_FEA_EMPTY);
}

TEST_F(FcnnFix, AnEightLayerNetworkLeavesLayers2And4Unpooled)
{
    EXPECT_EQ(FulllyCnnFix_iVector::pool_of(2, 8), FulllyCnnFix_iVector::kNoPool);
    EXPECT_EQ(FulllyCnnFix_iVector::pool_of(2, 6), FulllyCnnFix_iVector::kMaxW);
    // 40 -> 20 -> 10 -> 10 -> 5 -> 5 -> 2 -> 1: pooled at every layer it
    // would leave no band.
    FixModel model({{"hello", {{3, 3, 4}, {3, 3, 8}, {3, 3, 9}, {3, 3, 8}, {1, 1, 16}, {3, 3, 8}, {3, 3, 12}}}}, 8);
    // The seven convolutions listed and the output layer make up the eight layers.
    const WkxResItem list[] = {item(&model.net, "WKX_VPR_MLP")};
    VprCfg cfg;
    FulllyCnnFix_iVector x(&cfg);
    ASSERT_EQ(x.start(list, 1), 0);
    std::vector<float> v(8);
    int32_t idx = -9;
    // 61 frames, an odd count, so the mean pooling also drops a frame here.
    ASSERT_EQ(x.flush(&fea, "hello", 5, 3, 64, &idx, v.data()), 0);
    EXPECT_EQ(idx, 0);
    EXPECT_EQ(v, reference(model, 0, fea, 3, 64));
}

TEST_F(FcnnFix, GenderAndAgeClassifiers)
{
    FixModel model({{"hello", small_net()}}, 16);
    FixModel gender({{"g", small_net()}}, 16, 2, 21), age({{"a", small_net()}}, 16, 3, 22);
    // Three values although gender writes two: the third must keep its -1.
    float g[3] = {-1, -1, -1};
    int32_t idx = -9;
    {
        // Gender only: before a flush the estimate is zeros; a flush fills it
        // and computes no speaker vector.
        const WkxResItem list[] = {item(&gender.net, "WKX_GENDER_MLP")};
        VprCfg cfg;
        FulllyCnnFix_iVector x(&cfg);
        ASSERT_EQ(x.start(list, 1), 0);
        ASSERT_EQ(x.get_gender(g), 0);
        EXPECT_EQ(std::vector<float>(g, g + 3), (std::vector<float>{0, 0, -1}));
        EXPECT_EQ(x.get_age(g), WVPR_ERROR_NULL_HANDLE);
        // With no speaker network loaded a null vector is accepted, and the index keeps its -9.
        ASSERT_EQ(x.flush(&fea, "hello", 5, 40, 140, &idx, nullptr), 0);
        EXPECT_EQ(idx, -9);
        ASSERT_EQ(x.get_gender(g), 0);
        const std::vector<float> want = estimate(gender.net.groups[0], reference(gender, 0, fea, 40, 140));
        EXPECT_EQ(std::vector<float>(g, g + 2), want);
        EXPECT_GT(std::fabs(want[0] - want[1]), 0.01f) << "a classifier that says nothing";
    }
    // With the model too; a second classifier of a kind is ignored.
    const WkxResItem list[] = {item(&age.net, "WKX_CNN_AGE"), item(&model.net, "WKX_VPR_MLP"),
                               item(&gender.net, "WKX_GENDER_MLP"), item(&model.net, "WKX_CNN_AGE")};
    VprCfg cfg;
    FulllyCnnFix_iVector x(&cfg);
    ASSERT_EQ(x.start(list, 4), 0);
    std::vector<float> v(16);
    ASSERT_EQ(x.flush(&fea, "hello", 5, 40, 140, &idx, v.data()), 0);
    EXPECT_EQ(v, reference(model, 0, fea, 40, 140));
    ASSERT_EQ(x.get_age(g), 0);
    EXPECT_EQ(std::vector<float>(g, g + 3), estimate(age.net.groups[0], reference(age, 0, fea, 40, 140)));
    // The classifiers outlive a stop.
    x.stop();
    EXPECT_EQ(x.get_gender(g), 0);
    EXPECT_EQ(x.get_ivector_dim(), 0);
}

TEST_F(FcnnFix, ScoresBelowTheTableGiveNoEstimate)
{
    // Every class at p = -20 picks entry 0, which is 0: shares of 0, not 0/0.
    FixModel gender({{"g", small_net()}}, 16, 2, 21), age({{"a", small_net()}}, 16, 3, 22);
    for (FixModel* m : {&gender, &age}) {
        WKX::CnnVectorGroupFix& g = m->net.groups[0];
        // With zero weights the class sum is the bias alone. It is stored at scale 2^qb, so -20 *
        // 2^qb means p = -20, and 11 - 20 clamps to index 0.
        std::fill(g.fcWeight, g.fcWeight + g.fcWeightLen, (int8_t)0);
        const int32_t qb = (int32_t)g.biasQ[g.convCount - 1].lo;
        std::fill(g.fcBias, g.fcBias + g.fcOutDim, -20 * (1 << qb));
    }
    const WkxResItem list[] = {item(&gender.net, "WKX_GENDER_MLP"), item(&age.net, "WKX_CNN_AGE")};
    VprCfg cfg;
    FulllyCnnFix_iVector x(&cfg);
    ASSERT_EQ(x.start(list, 2), 0);
    int32_t idx = 0;
    ASSERT_EQ(x.flush(&fea, "hello", 5, 40, 140, &idx, nullptr), 0);
    float e[3] = {-1, -1, -1};
    ASSERT_EQ(x.get_age(e), 0);
    EXPECT_EQ(std::vector<float>(e, e + 3), std::vector<float>(3, 0.0f));
    ASSERT_EQ(x.get_gender(e), 0);
    EXPECT_EQ(std::vector<float>(e, e + 2), std::vector<float>(2, 0.0f));
}

TEST_F(FcnnFix, TheKeywordChoosesTheNetwork)
{
    // The model lists hello before world and the keyword records list them the other way round, so
    // index 1 for "world" shows that the model's order counts.
    FixModel model({{"hello", small_net()}, {"world", small_net()}, {"none", small_net()}}, 8);
    const WkxResItem list[] = {item(&model.net, "WKX_VPR_MLP"), item(&kw.net, "WKX_KEYWORD"),
                               item(nullptr, "WKX_KEYWORD")};
    VprCfg cfg;
    FulllyCnnFix_iVector x(&cfg);
    ASSERT_EQ(x.start(list, 3), 0);
    std::vector<float> v(8);
    int32_t idx = -9;
    ASSERT_EQ(x.flush(&fea, "world", 5, 10, 90, &idx, v.data()), 0);
    EXPECT_EQ(idx, 1);
    EXPECT_EQ(v, reference(model, 1, fea, 10, 90));
    const char* name = nullptr;
    float th = 0;
    ASSERT_EQ(x.get_keyword_info(1, &name, &th), 0);
    EXPECT_STREQ(name, "world");
    EXPECT_EQ(th, 1.5f);
    // An unknown keyword is no error: flush returns 0 and reports the index -1.
    ASSERT_EQ(x.flush(&fea, "nobody", 6, 10, 90, &idx, v.data()), 0);
    EXPECT_EQ(idx, -1);
    // Without a keyword every network with a keyword record runs; the last
    // network's index is reported though "none" has no record.
    ASSERT_EQ(x.flush(&fea, "undefine", 8, 10, 90, &idx, v.data()), 0);
    EXPECT_EQ(idx, 2);
    // Both "hello" and "world" have records, and the vector left in v is that of "world", the
    // later of the two.
    EXPECT_EQ(v, reference(model, 1, fea, 10, 90));
}

TEST_F(FcnnFix, StartRefusalsThePoolAndTheMissingPldaRecord)
{
    // The pool takes the caller's thread count; the block then holds the
    // process-wide values.
    VprCfg cfg;
    cfg.set_para_value("wvpr_param_nCalThread", "3");
    FulllyCnnFix_iVector x(&cfg);
    EXPECT_EQ(x.pool_threads(), 3);
    EXPECT_EQ(cfg.get_wvpr_param_nCalThread(), 1);

    FixModel model({{"hello", small_net()}}, 8);
    FixModel oddFirst({{"hello", {{3, 3, 6}, {3, 3, 8}, {3, 3, 8}, {3, 3, 8}, {3, 3, 8}}}}, 8);
    FixModel tooShallow({{"hello", {{3, 3, 4}, {3, 3, 8}}}}, 8);
    FixModel noClasses({{"g", small_net()}}, 8);
    // D = 16: the second row is read at 32, past a 2 x D entry.
    FixModel shortRows({{"g", small_net()}}, 16, 2);
    // D = 16 puts the second row at 32 to 47, so 48 values are needed and these 32 fall short.
    std::vector<int8_t> twoByD(32, 1);
    shortRows.net.groups[0].fcWeight = twoByD.data();
    shortRows.net.groups[0].fcWeightLen = twoByD.size();
    FixModel shortBias({{"g", small_net()}}, 8, 2);
    shortBias.net.groups[0].fcBiasLen = 1;
    // 4096 x 9 patch elements of 20 bands and 256 frames: 755 MB a buffer.
    FixModel huge({{"hello", small_net()}}, 8);
    // The next layer's input sizes change along with the outputs, so the layers still chain and
    // the refusal comes from the buffer size.
    huge.net.groups[0].conv[0].outChannels = huge.net.groups[0].conv[0].weightRows = 4096;
    huge.net.groups[0].conv[1].inChannels = 4096;
    huge.net.groups[0].conv[1].weightCols = 4096 * 9;
    WKX::CnnVectorNet floatNet;
    struct Row {
        std::vector<WkxResItem> list;
        const char* log;
    } rows[] = {
        {{item(&model.net, "WKX_VPR_MLP"), item(nullptr, "WKX_VPR_MLP")}, "VID Res is NULL ERROR: ret = 90008"},
        {{item(nullptr, "WKX_GENDER_MLP")}, "gender res is NULL ERROR: ret = 90008"},
        {{item(nullptr, "WKX_CNN_AGE")}, "age res is NULL ERROR: ret = 90008"},
        {{item(&kw.net, "WKX_KEYWORD")}, "start | CNNVector Res is NULL ERROR: ret = 90008"},
        {{item(&floatNet, "WKX_VPR_MLP")}, "is not a fixed-point speaker-vector network"},
        {{item(&oddFirst.net, "WKX_VPR_MLP")}, "first layer's outputs not a multiple of 4"},
        {{item(&tooShallow.net, "WKX_VPR_MLP")}, "last layer's input"},
        {{item(&noClasses.net, "WKX_GENDER_MLP")}, "gender res cannot run: classes"},
        {{item(&shortRows.net, "WKX_GENDER_MLP")}, "gender res cannot run: fc7_weight shorter than its rows ERROR: ret = 90008"},
        {{item(&shortBias.net, "WKX_GENDER_MLP")}, "gender res cannot run: fc7_bias shorter than its classes ERROR: ret = 90008"},
        {{item(&huge.net, "WKX_VPR_MLP")}, "buffers past 256 MiB"},
    };
    // One extractor goes through all the rows, and after each refusal it must hold no gender
    // estimate.
    for (const Row& r : rows) {
        restest::LogCapture log;
        EXPECT_EQ(x.start(r.list.data(), (int32_t)r.list.size()), WVPR_ERROR_RES_INVALID) << r.log;
        EXPECT_NE(log.text().find(r.log), std::string::npos) << log.text();
        float g[2];
        EXPECT_EQ(x.get_gender(g), WVPR_ERROR_NULL_HANDLE);
    }
    // No PLDA record: a stale pointer is cleared.
    const WKX::WkxPldaRes stale{};
    const WKX::WkxPldaRes* p = &stale;
    EXPECT_EQ(x.get_plda_res(&p, 0), 0);
    EXPECT_EQ(p, nullptr);
}

TEST_F(FcnnFix, TheComparisonOfKindThreeScoresByCosineWithPldaOn)
{
    // PLDA on in the process-wide block, but this extractor has no record:
    // the comparison must not read a stale pointer; it scores by cosine and
    // says so once.
    VprCfg::instance().set_para_value("wvpr_param_plda", "1");
    FixModel model({{"hello", small_net()}}, 16);
    const int b = 30, e = 130;
    // The enrolled vector is the reference for the very span flushed below, so the cosine must
    // print as 1.0000.
    std::vector<float> spoken = reference(model, 0, fea, b, e);
    WKX::IvecRes same;
    same.dim = 16;
    same.count = 1;
    same.mean = spoken.data();
    VprCfg cfg;
    WKX::wVidInst vid(&cfg, nullptr);
    const WkxResItem list[] = {item(&model.net, "WKX_VPR_MLP"), item(&kw.net, "WKX_KEYWORD"),
                               item(nullptr, "WKX_KEYWORD")};
    ASSERT_EQ(vid.start(list, 3), 0);
    const WkxResItem enrolled[] = {item(&same, "WKX_IVECTOR", 42)};
    ASSERT_EQ(vid.enroll_ivector(enrolled, 1), 0);
    // Capturing starts after start and enrolment, so the count covers the flush and the
    // comparison.
    restest::LogCapture log;
    ASSERT_EQ(vid.flush(&fea, "hello", 5, b, e), 0);
    char text[512] = "";
    ASSERT_TRUE(vid.is_wakeup(text, sizeof text));
    EXPECT_NE(std::string(text).find("\"ivectorId\":\"42\",\"score\":\"1.0000\""), std::string::npos) << text;
    EXPECT_EQ(restest::LogCapture::count(log.text(), "no PLDA record for keyword 0, scoring by cosine"), 1u)
        << log.text();
    vid.stop();
}

} // namespace
