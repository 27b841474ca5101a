// The shuffled float convolutional evaluator on networks whose rows follow
// by hand: the channel shuffle, the clamp of middle layers (not the last),
// the depthwise and grouped products (a group of no inputs gives its bias),
// the expansion; the delayed branch, zero in the first two runs and kept
// over a stop; then a random network through the vector and the scalar
// products alike, and no allocation per frame.
#include "../util/wkx_alloc_count.h"
#include "DecoderCNNFloatShuffle.h"
#include "cnnfloat_net.h"
#include "mlp_test_helpers.h"
#include "w_mlp.h"

#include <gtest/gtest.h>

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
