// The shuffled float convolutional evaluator on networks whose rows follow
// by hand: the channel shuffle, the clamp of middle layers (not the last),
// the depthwise and grouped products (a group of no inputs gives its bias),
// the expansion; the delayed branch, zero in the first two runs and kept
// over a stop; a network of all of them streamed block by block against a
// whole-stream double reference of its own; then a random network through
// the vector and the scalar products alike, and no allocation per frame.
#include "../util/wkx_alloc_count.h"
#include "DecoderCNNFloatShuffle.h"
#include "cnnfloat_net.h"
#include "mlp_test_helpers.h"
#include "w_mlp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using WKX::DecoderCNNFloatShuffle;
using mlptest::random_frames;
using mlptest::row_of;
using mlptest::Softmax;
using mlptest::Stride;
using Driver = mlptest::Driver<DecoderCNNFloatShuffle>;

namespace {

struct Layer {
    int cin, cout, kh, kw, wpo, group;
    bool depthwise, shuffle;
    std::vector<float> w, b;
};

// One feature; l0: 1 -> 3, bias only, shuffled by 2, 0, 1; l1: grouped
// (c1 groups of one output); l2: depthwise over 6 frames, stride 6, keeping
// the last; l3: the expansion, identity to 3 channels; l4: twice the identity.
struct ShuffleNet {
    WKX::CNNMemResFloat net;
    std::vector<Layer> L;
    std::vector<float> mean{0.0f}, var{1.0f}, pri{0.0f, 0.0f, 0.0f};
    std::vector<int16_t> table{2, 0, 1};

    ShuffleNet(int c1, std::vector<float> b1, float w1, uint32_t randomSeed = 0)
    {
        L = {{1, 3, 1, 1, 1, 1, false, true, {0, 0, 0}, {7, 1, -7}},
             {3, c1, 1, 1, 1, c1, false, false, std::vector<float>(c1, w1), b1},
             {c1, c1, 1, 6, 6, 1, true, false, std::vector<float>((size_t)c1 * 6, 0.0f), std::vector<float>(c1, 0)},
             {c1, 3, 1, 4, 0, 1, false, false, std::vector<float>((size_t)c1 * 12, 0.0f), {0, 0, 0}},
             {3, 3, 1, 1, 3, 1, false, false, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {0, 0, 0}}};
        for (int o = 0; o < c1; ++o)
            L[2].w[(size_t)o * 6 + 5] = 1.0f;
        for (int c = 0; c < 3; ++c)
            for (int j = 0; j < 4; ++j)
                L[3].w[(size_t)c * 12 + c * 4 + j] = 1.0f;
        if (randomSeed) {
            std::mt19937 g(randomSeed);
            std::uniform_real_distribution<float> u(-1.5f, 1.5f);
            for (Layer& l : L) {
                for (float& x : l.w)
                    x = u(g);
                for (float& x : l.b)
                    x = u(g);
            }
        }
        cnnfloattest::bind_vectors(net, mean, var, pri, (int)L.size());
        for (size_t i = 0; i < L.size(); ++i) {
            WKX::CnnLayerDesc& d = net.layers[i];
            const Layer& l = L[i];
            cnnfloattest::bind_layer(d, l.cin, l.cout, l.kh, l.kw, 1, 1, l.w, l.b);
            d.weight_dim_b = l.wpo;
            d.group = l.group;
            d.depthwise = l.depthwise;
            d.shuffle_after = l.shuffle;
        }
        net.layers[2].stride_w = 6; // over the 5 held frames and the first new one
        net.layers[0].shuffle_table = table.data();
        net.layers[0].shuffle_len = table.size();
    }
    ShuffleNet(const ShuffleNet&) = delete;
};

std::vector<int16_t> first_row(ShuffleNet& f)
{
    Stride s(1);
    Softmax off(false);
    Driver d;
    EXPECT_EQ(d.dec.start(&f.net), 0) << d.dec.error();
    const auto fr = random_frames(5, 1, 3);
    for (const auto& x : fr)
        d.write(x.data());
    const auto r = d.read(8);
    EXPECT_EQ(r.size(), 4u);
    return r.empty() ? std::vector<int16_t>() : row_of(r[0], 3);
}

} // namespace

TEST(DecoderCnnShuffle, ShuffleClampAndGroupsByHand)
{
    // l0: 7, 1, -7 clamped to 6, 1, -6, shuffled to 1, -6, 6; l1 doubles
    // each channel: 2, -12, 12, clamped to 2, -6, 6; the last layer doubles
    // again and is not clamped: 4, -12, 12 (x 256).
    {
        ShuffleNet f(3, {0, 0, 0}, 2.0f);
        EXPECT_EQ(first_row(f), (std::vector<int16_t>{1024, -3072, 3072}));
    }
    // Four groups over three inputs: no input per group, the bias alone
    // (3, -8, 0.5, 9 clamped to 3, -6, 0.5, 6); the first three go on.
    {
        ShuffleNet f(4, {3, -8, 0.5f, 9}, 2.0f);
        EXPECT_EQ(first_row(f), (std::vector<int16_t>{1536, -3072, 256}));
    }
}

TEST(DecoderCnnShuffle, VectorProductsAndNoAllocation)
{
    Stride s(1);
    ShuffleNet f(3, {0, 0, 0}, 1.0f, 17);
    // Plain products in the last two layers go through the dense kernels.
    f.L[4].wpo = 3;
    Driver a(WKX::DenseIsa::Scalar), b;
    ASSERT_EQ(a.dec.start(&f.net), 0) << a.dec.error();
    ASSERT_EQ(b.dec.start(&f.net), 0);
    const auto fr = random_frames(200, 1, 8, 30000);
    const int16_t* ra[16];
    const int16_t* rb[16];
    long allocs = 0;
    for (int i = 0; i < 200; ++i) {
        const long before = g_allocs.load();
        a.write(fr[i].data());
        b.write(fr[i].data());
        const int na = a.dec.read_rows(ra, 16), nb = b.dec.read_rows(rb, 16);
        if (i >= 40)
            allocs += g_allocs.load() - before;
        ASSERT_EQ(na, nb);
        for (int k = 0; k < na; ++k)
            EXPECT_EQ(row_of(ra[k], 3), row_of(rb[k], 3)) << i;
    }
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(a.dec.rows_produced(), 196u);
}

// The delayed branch: layer 1 pools its map (all 2) into the delayed buffer
// of the run at the third stored place; layer 2 joins the buffer stored two
// runs before as a channel before its own. Rows: [joined, own] x 256.
TEST(DecoderCnnShuffle, DelayedBranchJoinsTwoRunsLaterAndOutlivesStop)
{
    Stride s(1);
    Softmax off(false);
    std::vector<float> mean{0.0f}, var{1.0f}, pri{0.0f, 0.0f};
    std::vector<float> w0{0}, b0{1}, w1{0}, b1{2}, w2{1}, b2{0}, w3(24, 0.0f), b3{0, 0}, w4(16, 0.0f), b4{0, 0},
        w5{1, 0, 0, 1}, b5{0, 0};
    w3[5] = w3[12 + 11] = 1.0f; // each channel's newest frame
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j)
            w4[(size_t)c * 8 + c * 4 + j] = 1.0f;
    WKX::CNNMemResFloat net;
    cnnfloattest::bind_vectors(net, mean, var, pri, 6);
    net.pool_count = 3;
    cnnfloattest::bind_layer(net.layers[0], 1, 1, 1, 1, 1, 1, w0, b0);
    cnnfloattest::bind_layer(net.layers[1], 1, 1, 1, 1, 1, 1, w1, b1);
    cnnfloattest::bind_layer(net.layers[2], 1, 1, 1, 1, 1, 1, w2, b2);
    cnnfloattest::bind_layer(net.layers[3], 2, 2, 1, 6, 1, 6, w3, b3);
    cnnfloattest::bind_layer(net.layers[4], 2, 2, 1, 4, 1, 1, w4, b4);
    cnnfloattest::bind_layer(net.layers[5], 2, 2, 1, 1, 1, 1, w5, b5);
    for (int l : {0, 1, 2, 3, 5})
        net.layers[l].weight_dim_b = l == 3 ? 12 : l == 5 ? 2 : 1;
    net.layers[0].pool_after = 1;
    net.layers[1].concat_after = 1;
    net.layers[1].pool_after = 1;
    net.layers[2].concat_after = 1;
    for (int p = 6; p < 9; ++p)
        net.layers[p].kernel_h = net.layers[p].kernel_w = net.layers[p].stride_h = net.layers[p].stride_w = 1;
    Driver d;
    ASSERT_EQ(d.dec.start(&net), 0) << d.dec.error();
    const std::vector<int32_t> x{0};
    for (int i = 0; i < 13; ++i)
        d.write(x.data());
    auto rows = d.read(16);
    ASSERT_EQ(rows.size(), 12u);
    for (int r = 0; r < 12; ++r)
        EXPECT_EQ(row_of(rows[r], 2), (std::vector<int16_t>{(int16_t)(r < 8 ? 0 : 512), 512})) << r;
    EXPECT_EQ(d.dec.delayed_count(), 3);
    // After a stop and a start the branch of the run before is joined.
    d.dec.clear_queue();
    d.dec.clear_counters();
    d.dec.stop();
    ASSERT_EQ(d.dec.start(&net), 0);
    for (int i = 0; i < 5; ++i)
        d.write(x.data());
    rows = d.read(16);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(row_of(rows[0], 2), (std::vector<int16_t>{512, 512}));
}

namespace {

constexpr int kF = 4; // values per frame

double clamp6(double x) { return std::min(6.0, std::max(-6.0, x)); }
double leaky(double x) { return x < 0 ? 0.1 * x : x; }

// l0 (entry): 1 -> 3, 3x3 across values and frames, pooled 1x1, leaky,
// shuffled by 2, 0, 1; l1: 3 -> 4, 3x3, leaky, its clamped map pooled into
// the delayed branch; l2: grouped 1x1 4 -> 8 in G groups (8: no inputs per
// group), joining the branch of two runs before, leaky; l3 (entry): over all
// values and 5 frames, stride 4, leaky; l4: the expansion to 3 x (1 x 4);
// l5: 1x1 to D = 3, not clamped.
struct BranchNet {
    WKX::CNNMemResFloat net;
    std::vector<float> mean{0.0f, 0.1f, -0.2f, 0.3f}, var{1.5f, 1.2f, 1.0f, 1.4f}, pri{0, 0, 0};
    std::vector<std::vector<float>> w, b;
    std::vector<int16_t> table{2, 0, 1};
    int G;

    explicit BranchNet(int groups, uint32_t seed) : G(groups)
    {
        std::mt19937 g(seed);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const int nw[6] = {27, 108, 16, 5 * 12 * kF * 5, 5 * 12, 9}, nb[6] = {3, 4, 8, 5, 3, 3};
        w.resize(6);
        b.resize(6);
        for (int l = 0; l < 6; ++l) {
            for (int i = 0; i < nw[l]; ++i)
                w[l].push_back(u(g) * (l == 0 ? 3.0f : l == 5 ? 4.0f : 1.0f));
            for (int i = 0; i < nb[l]; ++i)
                b[l].push_back(u(g) * (l == 2 ? 8.0f : 1.0f)); // biases past the clamp
        }
        cnnfloattest::bind_vectors(net, mean, var, pri, 6);
        net.pool_count = 3;
        const struct {
            int cin, cout, kh, kw, sw, wpo;
        } L[6] = {{1, 3, 3, 3, 1, 9}, {3, 4, 3, 3, 1, 27}, {4, 8, 1, 1, 1, 4 / G},
                  {12, 5, kF, 5, 4, 12 * kF * 5}, {5, 3, 1, 4, 1, 0}, {3, 3, 1, 1, 1, 3}};
        for (int l = 0; l < 6; ++l) {
            WKX::CnnLayerDesc& d = net.layers[l];
            cnnfloattest::bind_layer(d, L[l].cin, L[l].cout, L[l].kh, L[l].kw, 1, L[l].sw, w[l], b[l]);
            d.weight_dim_b = L[l].wpo;
            d.pad_h = L[l].kh == 3 ? 1 : 0;
        }
        net.layers[2].group = G;
        net.layers[0].pool_after = net.layers[0].relu_after = net.layers[0].shuffle_after = 1;
        net.layers[0].shuffle_table = table.data();
        net.layers[0].shuffle_len = table.size();
        net.layers[1].concat_after = net.layers[1].pool_after = net.layers[1].relu_after = 1;
        net.layers[2].concat_after = net.layers[2].relu_after = 1;
        net.layers[3].relu_after = 1;
        for (int p = 6; p < 9; ++p)
            net.layers[p].kernel_h = net.layers[p].kernel_w = net.layers[p].stride_h = net.layers[p].stride_w = 1;
    }
    BranchNet(const BranchNet&) = delete;
};

// The whole stream in double. Per frame tau (1-based, frame 0 zero): l0 and
// l1 and l2 as [c][h]; per run the delayed branch (l1's clamped map of its
// four frames), kept over streams.
struct BranchReference {
    using Col = std::vector<double>;
    const BranchNet& f;
    std::vector<Col> X, L0, L1pre, L1, L2;
    std::vector<std::vector<Col>> branch; // per run, over the streams
    Col lastJoined;                       // l2's joined last frame of the run before

    explicit BranchReference(const BranchNet& n) : f(n) { new_stream(); }

    void new_stream()
    {
        X.assign(1, Col(kF, 0.0));
        L0.clear();
        L1pre.clear();
        L1.clear();
        L2.clear();
        lastJoined.assign((size_t)12 * kF, 0.0);
    }
    void frame(const int32_t* x)
    {
        Col v(kF);
        for (int k = 0; k < kF; ++k)
            v[k] = ((double)x[k] / 16384.0 - f.mean[k]) * f.var[k];
        X.push_back(v);
    }
    // A 3x3 layer (pad 1 along the values) over three frames, oldest first;
    // the float rule's bias added.
    static Col conv3(const std::vector<float>& w, const std::vector<float>& b, int cin, int cout,
                     const Col* in[3])
    {
        Col y((size_t)cout * kF);
        for (int o = 0; o < cout; ++o)
            for (int h = 0; h < kF; ++h) {
                double a = 0;
                for (int c = 0; c < cin; ++c)
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) {
                            const int hh = h - 1 + i;
                            if (hh >= 0 && hh < kF)
                                a += (double)w[((size_t)(o * cin + c) * 3 + i) * 3 + j] * (*in[j])[c * kF + hh];
                        }
                y[(size_t)o * kF + h] = a + b[o];
            }
        return y;
    }
    void layers_to(int t)
    {
        const Col z3((size_t)3 * kF, 0.0), z4((size_t)4 * kF, 0.0);
        while ((int)L0.size() <= t) {
            const int tau = (int)L0.size();
            if (tau < 2) {
                L0.push_back(z3);
                L1pre.push_back(z4);
                L1.push_back(z4);
                L2.push_back(Col((size_t)8 * kF, 0.0));
                continue;
            }
            const Col* in0[3] = {&X[tau - 2], &X[tau - 1], &X[tau]};
            Col a = conv3(f.w[0], f.b[0], 1, 3, in0), s(a.size());
            for (double& v : a)
                v = leaky(clamp6(v));
            for (int c = 0; c < 3; ++c) // the order 1, 2, 0
                for (int h = 0; h < kF; ++h)
                    s[(size_t)c * kF + h] = a[(size_t)((c + 1) % 3) * kF + h];
            L0.push_back(s);
            const Col* in1[3] = {&L0[tau - 2], &L0[tau - 1], &L0[tau]};
            Col p = conv3(f.w[1], f.b[1], 3, 4, in1);
            for (double& v : p)
                v = clamp6(v);
            L1pre.push_back(p);
            for (double& v : p)
                v = leaky(v);
            L1.push_back(p);
            // Grouped: output o of group o / (8 / G) over its 4 / G inputs.
            const int Cg = 8 / f.G, Kg = 4 / f.G;
            Col q((size_t)8 * kF);
            for (int o = 0; o < 8; ++o)
                for (int h = 0; h < kF; ++h) {
                    double acc = 0;
                    for (int k = 0; k < Kg; ++k)
                        acc += (double)f.w[2][(size_t)o * Kg + k] * L1[tau][(size_t)((o / Cg) * Kg + k) * kF + h];
                    q[(size_t)o * kF + h] = clamp6(acc + f.b[2][o]);
                }
            L2.push_back(q);
        }
    }
    // The run after frame t: four rows of D values.
    std::vector<std::vector<double>> run(int t)
    {
        layers_to(t);
        std::vector<Col> br;
        for (int j = 0; j < 4; ++j)
            br.push_back(L1pre[t - 3 + j]);
        branch.push_back(br);
        const size_t n = branch.size() - 1;
        // l2's joined map per frame: the branch of two runs before, then its own.
        std::vector<Col> J;
        for (int j = 0; j < 4; ++j) {
            Col c = n >= 2 ? branch[n - 2][j] : Col((size_t)4 * kF, 0.0);
            c.insert(c.end(), L2[t - 3 + j].begin(), L2[t - 3 + j].end());
            for (double& v : c)
                v = leaky(v);
            J.push_back(c);
        }
        std::vector<const Col*> win = {&lastJoined, &J[0], &J[1], &J[2], &J[3]};
        Col s3(5);
        for (int o = 0; o < 5; ++o) {
            double a = 0;
            for (int c = 0; c < 12; ++c)
                for (int i = 0; i < kF; ++i)
                    for (int j = 0; j < 5; ++j)
                        a += (double)f.w[3][((size_t)(o * 12 + c) * kF + i) * 5 + j] * (*win[j])[(size_t)c * kF + i];
            s3[o] = leaky(clamp6(a + f.b[3][o]));
        }
        lastJoined = J[3];
        std::vector<double> e(12);
        for (int k = 0; k < 12; ++k) {
            double a = 0;
            for (int c = 0; c < 5; ++c)
                a += s3[c] * f.w[4][(size_t)c * 12 + k];
            e[k] = a + f.b[4][k / 4];
        }
        std::vector<std::vector<double>> rows(4, std::vector<double>(3));
        for (int p = 0; p < 4; ++p)
            for (int o = 0; o < 3; ++o) {
                double a = 0;
                for (int c = 0; c < 3; ++c)
                    a += (double)f.w[5][(size_t)o * 3 + c] * e[(size_t)c * 4 + p];
                rows[p][o] = a + f.b[5][o];
            }
        return rows;
    }
};

} // namespace

TEST(DecoderCnnShuffle, StreamedEqualsTheWholeStreamReference)
{
    Stride s(1);
    Softmax off(false);
    for (const int groups : {2, 8}) { // 8 groups over 4 inputs: the bias alone
        BranchNet f(groups, 11);
        Driver d;
        ASSERT_EQ(d.dec.start(&f.net), 0) << d.dec.error();
        BranchReference ref(f);
        bool pastSix = false; // the last layer is not clamped
        // Two streams: the second joins the branches the first stored.
        for (const int n : {21, 13}) {
            const auto fr = random_frames(n, kF, 30 + n, 30000);
            std::vector<std::vector<double>> want;
            for (int i = 0; i < n; ++i) {
                d.write(fr[i].data());
                ref.frame(fr[i].data());
                if (i + 1 >= 5 && i % 4 == 0)
                    for (const auto& r : ref.run(i + 1))
                        want.push_back(r);
            }
            const auto got = d.read(64);
            ASSERT_EQ(got.size(), want.size()) << groups;
            for (size_t r = 0; r < got.size(); ++r)
                for (int j = 0; j < 3; ++j) {
                    EXPECT_NEAR(got[r][j], (int)(want[r][j] * 256.0), 1) << groups << " row " << r << " output " << j;
                    pastSix = pastSix || std::abs(want[r][j]) > 6.0;
                }
            d.dec.clear_queue();
            d.dec.clear_counters();
            d.dec.stop();
            ASSERT_EQ(d.dec.start(&f.net), 0);
            ref.new_stream();
        }
        EXPECT_TRUE(pastSix) << groups;
        EXPECT_EQ(d.dec.delayed_count(), 8) << groups;
    }
}

// A grouped layer reads Kc / G weights for each of its outputs, more than
// Kc in all when a group has more than one output.
TEST(DecoderCnnShuffle, RefusesGroupedWeightsPastTheirArray)
{
    BranchNet f(2, 3);
    ASSERT_EQ(DecoderCNNFloatShuffle().start(&f.net), 0);
    f.net.layers[2].weight_len = 15; // 8 outputs x 2 inputs
    EXPECT_EQ(DecoderCNNFloatShuffle().start(&f.net), WMLP_ERROR_INVALID_PARA_VALUE);
}
