// The fixed-point convolutional evaluator and its layer pipeline: the step
// table, the rings' history rows, the held projection and the rotation, the
// schedule of priming, blocks, reset and flush, the output rows, vector
// kernels against the scalar ones, a stream against a whole-stream integer
// reference, and no allocation per frame.
#include "../util/wkx_alloc_count.h"
#include "CNNFixEngine.h"
#include "DecoderCNNFix.h"
#include "cnnfix_net_fixture.h"
#include "mlp_test_helpers.h"
#include "cnnfix_kernels.h"
#include "w_mlp.h"
#include "wkx_int.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using WKX::CNNFixEngine;
using WKX::DecoderCNNFix;
using cnnfixtest::CnnFixNet;
using cnnfixtest::Options;
using mlptest::random_frames;
using mlptest::row_of;
using mlptest::Softmax;
using mlptest::Stride;
using Driver = mlptest::Driver<DecoderCNNFix>;

namespace {

std::vector<std::string> steps(const CNNFixEngine& e, int n)
{
    std::vector<std::string> s;
    for (int i = 0; i < n; ++i)
        s.push_back(e.step_name(i));
    return s;
}

std::vector<std::vector<int32_t>> frames(int n, uint32_t seed) { return random_frames(n, 16, seed, 300); }

} // namespace

TEST(CnnFixEngine, StepTableByPlace)
{
    using V = std::vector<std::string>;
    const struct {
        int nConv;
        V names;
    } rows[] = {
        {7, {"stem", "dw", "pw", "dw", "group_pool", "dense", "output"}},
        {9, {"stem", "dw", "pw", "dw", "group", "dw", "group_pool", "dense", "output"}},
        // Below 6 the tail replaces the head.
        {5, {"stem", "dw", "group_pool", "dense", "output"}},
        {3, {"group_pool", "dense", "output"}},
    };
    for (const auto& r : rows) {
        CnnFixNet f;
        f.net.conv_count = r.nConv;
        f.net.layers[r.nConv - 1].num_output = 13;
        CNNFixEngine e;
        ASSERT_TRUE(e.bind_network(&f.net)) << r.nConv;
        EXPECT_EQ(steps(e, r.nConv), r.names) << r.nConv;
    }
}

TEST(CnnFixEngine, RefusesWhatItCannotRun)
{
    // The step table holds 50 entries: 51 convolution records are refused
    // at start, not written past it.
    {
        CnnFixNet f;
        f.net.conv_count = 51;
        f.net.layers[50].num_output = 13;
        DecoderCNNFix d;
        EXPECT_EQ(d.start(&f.net), WMLP_ERROR_INVALID_PARA_VALUE);
        CNNFixEngine e;
        EXPECT_FALSE(e.bind_network(&f.net));
        EXPECT_NE(e.error().find("at most 50"), std::string::npos) << e.error();
    }
    // Arrays shorter than the steps read: each refused by the dry walk.
    const struct {
        const char* what;
        void (*cut)(CnnFixNet&);
    } cuts[] = {
        {"stem weights", [](CnnFixNet& f) { f.net.layers[0].weight_len = 8 * 9 - 1; }},
        {"dense weights", [](CnnFixNet& f) { f.net.layers[5].weight_len -= 1; }},
        {"output weights for the aligned width", [](CnnFixNet& f) { f.net.layers[6].weight_len = 13 * 8; }},
        {"shuffle table", [](CnnFixNet& f) { f.net.layers[4].shuffle_len = 15; }},
        {"rescaling steps", [](CnnFixNet& f) { f.net.q_bias_len = 7; }},
        {"group count", [](CnnFixNet& f) { f.net.layers[4].group = 0; }},
        {"pooling stride", [](CnnFixNet& f) { f.net.layers[8].stride_w = 0; }},
        {"mean", [](CnnFixNet& f) { f.net.mean_len = 15; }},
        {"pri", [](CnnFixNet& f) { f.net.prior_len = 12; }},
    };
    for (const auto& c : cuts) {
        CnnFixNet f;
        DecoderCNNFix d;
        ASSERT_EQ(d.start(&f.net), 0) << c.what << ": " << d.engine().error();
        c.cut(f);
        EXPECT_EQ(DecoderCNNFix().start(&f.net), WMLP_ERROR_INVALID_PARA_VALUE) << c.what;
    }
    // A network of another kind.
    WKX::CNNMemResFloat other;
    EXPECT_EQ(DecoderCNNFix().start(&other), WMLP_ERROR_INVALID_PARA_VALUE);
}

// At the start of a stream a ring hands on (k - 1) - skip zero rows; a
// stride 2 next layer keeps k - s rows; the projection is held once, and the
// second pooling's rotation goes on over a reset.
TEST(CnnFixEngine, RingsProjectionAndRotation)
{
    Stride s(1);
    // With the grouped layer (its pooling feeds the rotation), and with a
    // stride 2 depthwise layer after the pointwise one.
    for (int stride : {1, 2}) {
        Options o;
        o.withGroup = stride == 1;
        o.pwNextStrideH = stride;
        CnnFixNet f(o);
        const int prj = f.net.conv_count;
        const uint32_t turn = o.withGroup ? 4 : 0;
        Driver d;
        ASSERT_EQ(d.dec.start(&f.net), 0) << d.dec.engine().error();
        const CNNFixEngine& e = d.dec.engine();
        const auto fr = frames(1, 3);
        d.write(fr[0].data()); // primes: four blocks
        EXPECT_EQ(e.state(0).history, 2) << "k - 1 rows kept by the stem's ring";
        EXPECT_EQ(e.state(2).history, 3 - stride) << "k - s rows kept for the next layer";
        EXPECT_EQ(e.state(prj).history, 4) << "the projection's mark: its height";
        EXPECT_EQ(e.rotation(), turn);
        d.dec.reset();
        EXPECT_EQ(e.state(0).history, 0);
        EXPECT_EQ(e.state(prj).history, 0);
        EXPECT_EQ(e.rotation(), turn) << "a reset keeps the rotation";
        for (uint32_t i = 0; i < e.state(0).capacity; ++i)
            ASSERT_EQ(e.state(0).buffer[i], 0) << "the ring starts from zero rows";
        d.write(fr[0].data());
        EXPECT_EQ(e.rotation(), 2 * turn);
    }
}

// Part of the schedule: four blocks primed (32 rows dropped), the 8th frame
// after them runs a block and queues 8 rows s times, a reset primes again,
// a flush with 3 frames emits their block and 4 rows more.
TEST(DecoderCnnFix, Schedule)
{
    ASSERT_EQ(WKX::mlp_stride(), 2);
    CnnFixNet f;
    Driver d;
    ASSERT_EQ(d.dec.start(&f.net), 0) << d.dec.engine().error();
    const auto fr = frames(64, 7);
    d.write(fr[0].data());
    EXPECT_EQ(d.dec.rows_emitted(), 32u);
    EXPECT_EQ(d.dec.rows_pushed(), 33u);
    EXPECT_EQ(d.dec.queued(), 0u);
    // Stored frames 2..8 (written 2..15, stride 2): the 8th stored runs.
    for (int i = 1; i < 15; ++i)
        d.write(fr[i].data());
    EXPECT_EQ(d.dec.queued(), 0u);
    d.write(fr[15].data());
    d.write(fr[16].data());
    EXPECT_EQ(d.dec.queued(), 16u) << "8 rows, each twice";
    EXPECT_EQ(d.dec.rows_emitted(), 40u);
    // A reset between frames primes again and drops 32 rows; the queue stays.
    d.dec.reset();
    d.write(fr[17].data());
    d.write(fr[18].data());
    EXPECT_EQ(d.dec.rows_emitted(), 32u);
    EXPECT_EQ(d.dec.queued(), 16u);
    EXPECT_EQ(d.read(64).size(), 16u);
    // Steady state, 3 stored frames held: the flush emits 8 + 4 rows and
    // leaves rows pushed 8 below rows emitted.
    for (int i = 19; i < 19 + 14 + 6; ++i)
        d.write(fr[i].data());
    ASSERT_EQ(d.dec.batch_count(), 3);
    const uint64_t emitted = d.dec.rows_emitted();
    const size_t queued = d.dec.queued();
    d.dec.process(true);
    EXPECT_EQ(d.dec.rows_emitted(), emitted + 12);
    EXPECT_EQ(d.dec.queued(), queued + 24);
    EXPECT_EQ(d.dec.rows_pushed() + 8, d.dec.rows_emitted());
    EXPECT_EQ(d.dec.batch_count(), 0);
}

// A flush with no frame held convolves the last two rows of the block
// before as its context: the same rows as a stream that goes on with frames
// that normalise to zero.
TEST(DecoderCnnFix, FlushWithoutFramesKeepsTheContextRows)
{
    Stride s(1);
    CnnFixNet f;
    const auto fr = frames(16, 11);
    std::vector<int32_t> zero(16);
    for (int j = 0; j < 16; ++j)
        zero[j] = f.mean[j];
    Driver a, b;
    ASSERT_EQ(a.dec.start(&f.net), 0);
    ASSERT_EQ(b.dec.start(&f.net), 0);
    // 1 + 8 frames: the first block after priming runs at the 9th.
    for (int i = 0; i < 9; ++i) {
        a.write(fr[i].data());
        b.write(fr[i].data());
    }
    ASSERT_EQ(a.dec.batch_count(), 0);
    a.read(64);
    b.read(64);
    a.dec.process(true);
    for (int i = 0; i < 8; ++i)
        b.write(zero.data());
    // Frames written bound the rows read: 7 more lift it without a block.
    for (int i = 0; i < 7; ++i)
        a.write(zero.data());
    const auto ra = a.read(64), rb = b.read(64);
    ASSERT_GE(ra.size(), 8u);
    ASSERT_EQ(rb.size(), 8u);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(row_of(ra[r], 13), row_of(rb[r], 13)) << r;
}

TEST(DecoderCnnFix, OutputRowsAndSizes)
{
    Stride s(1);
    // D = 13: aligned width 16, a store of 48 rows of it, blocks of 32 rows.
    {
        CnnFixNet f;
        DecoderCNNFix d;
        ASSERT_EQ(d.start(&f.net), 0);
        EXPECT_EQ(d.aligned_out(), 16);
        EXPECT_EQ(d.store_bytes(), 1536);
        EXPECT_GE(d.block_bytes(), 512);
    }
    // Zero output weights: the outputs are the biases (no shift).
    Options o;
    o.D = 2;
    o.zeroOutputWeights = true;
    CnnFixNet f(o);
    const auto fr = frames(9, 1);
    auto rows_for = [&](int32_t b0, int32_t b1, bool soft) {
        Softmax sm(soft);
        f.bias[6][0] = b0;
        f.bias[6][1] = b1;
        Driver d;
        EXPECT_EQ(d.dec.start(&f.net), 0);
        for (int i = 0; i < 9; ++i)
            d.write(fr[i].data());
        const auto r = d.read(64);
        EXPECT_EQ(r.size(), 8u);
        return r.empty() ? std::vector<int16_t>() : row_of(r[0], 2);
    };
    EXPECT_EQ(rows_for(1, 256, false), (std::vector<int16_t>{256, 0})) << "low 16 bits of 65536";
    // Equal values: -178 each, plus pri >> 2 (pri 0 and -40).
    EXPECT_EQ(rows_for(5 << 20, 5 << 20, true), (std::vector<int16_t>{-178, -178 - 10}));
}

TEST(DecoderCnnFix, VectorKernelsScoreAsTheScalarOnes)
{
    for (bool group : {false, true}) {
        Options o;
        o.withGroup = group;
        CnnFixNet f(o);
        Driver scalar(WKX::DenseIsa::Scalar), best;
        ASSERT_EQ(scalar.dec.start(&f.net), 0);
        ASSERT_EQ(best.dec.start(&f.net), 0);
        const auto fr = frames(60, 21);
        std::set<std::vector<int16_t>> distinct;
        for (const auto& x : fr) {
            scalar.write(x.data());
            best.write(x.data());
        }
        scalar.dec.process(true);
        best.dec.process(true);
        const auto a = scalar.read(200), b = best.read(200);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 40u);
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(row_of(a[i], 13), row_of(b[i], 13)) << i;
            distinct.insert(row_of(a[i], 13));
        }
        EXPECT_GT(distinct.size(), 10u) << "the rows depend on the frames";
    }
}

TEST(DecoderCnnFix, NoAllocationPerFrameOnceWarm)
{
    CnnFixNet f;
    Driver d;
    ASSERT_EQ(d.dec.start(&f.net), 0);
    const auto fr = frames(200, 2);
    auto run = [&](int from, int to) {
        const long before = g_allocs.load();
        const int16_t* rows[64];
        for (int i = from; i < to; ++i) {
            d.write(fr[i].data());
            d.dec.read_rows(rows, 64);
        }
        return g_allocs.load() - before;
    };
    run(0, 60);
    EXPECT_EQ(run(60, 200), 0);
    d.dec.process(true);
}

namespace {

// The fixture's network (16 features, seven layers) over a whole stream of
// rows at once: 31 zero rows, then the frames. The layers that convolve
// along time run over the whole stream, two zero rows before its start
// standing for the empty histories; the projection, the grouped layer's
// mean with it, the pooling, the dense and the output layers take each
// block of 8 rows alone. Rows of the first 4 blocks are dropped.
struct WholeStream {
    const CnnFixNet& f;
    const WKX::CnnFixKernels k = WKX::cnnfix_kernels(WKX::DenseIsa::Scalar);

    explicit WholeStream(const CnnFixNet& n) : f(n) {}

    WKX::CnnFixQ q(int i) const { return WKX::CnnFixQ{f.qw[i], (int8_t)f.qb[i], f.qbo[i]}; }
    const int8_t* w(int rec) const { return f.w8[rec].data(); }
    const int32_t* b(int rec) const { return f.bias[rec].data(); }
    static int8_t act(int32_t t)
    {
        const int32_t v = std::min(127, std::max(-127, t));
        return (int8_t)(v < 0 ? v >> 3 : v);
    }
    // Planar C x H x W rows [r0, r0 + n) as interleaved rows of W + 2 columns
    // (a zero column each side) after two zero rows.
    static std::vector<int8_t> ring(const std::vector<int8_t>& planar, int C, int H, int W)
    {
        std::vector<int8_t> r((size_t)(H + 2) * (W + 2) * C, 0);
        for (int c = 0; c < C; ++c)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    r[((size_t)(y + 2) * (W + 2) + x + 1) * C + c] = planar[((size_t)c * H + y) * W + x];
        return r;
    }

    // The scored rows of the frames (the first at stream row 31).
    std::vector<std::vector<int16_t>> rows(const std::vector<std::vector<int32_t>>& frames)
    {
        const int B = (int)(31 + frames.size()) / 8, G = 8 * B, W0 = 18;
        std::vector<int16_t> x((size_t)(G + 2) * W0, 0);
        for (size_t i = 0; i < frames.size() && 31 + i < (size_t)G; ++i)
            for (int j = 0; j < 16; ++j) {
                const int32_t v = wkx_mul32(frames[i][j] - f.mean[j], f.var[j]) >> 13;
                x[(size_t)(2 + 31 + i) * W0 + 1 + j] = wkx_low16(v);
            }
        // Stem: 8 channels of G x 16.
        std::vector<int32_t> acc32((size_t)8 * G * 16);
        k.calc_neon_cnn_kernel3x3_short(x.data(), f.w0.data(), 1, G + 2, W0, 8, acc32.data());
        std::vector<int8_t> stem((size_t)8 * G * 16);
        WKX::requant_s32_to_s8(acc32.data(), 8, G * 16, b(0), q(0), stem.data());
        // Its pooling (1 x 2, stride 2 across): negative maxima scaled down by 8.
        std::vector<int8_t> pooled((size_t)8 * G * 8);
        for (size_t i = 0; i < pooled.size(); ++i) {
            const int m = std::max(stem[2 * i], stem[2 * i + 1]);
            pooled[i] = (int8_t)(m < 0 ? m >> 3 : m);
        }
        // Depthwise 3 x 3 over the pooled rows; pointwise 8 -> 16.
        std::vector<int16_t> acc16((size_t)16 * G * 16);
        k.calc_neon_cnn_dw_kernel3x3_char(ring(pooled, 8, G, 8).data(), w(1), 8, 1, 1, 10, 8, G, acc16.data());
        std::vector<int8_t> dw1((size_t)G * 8 * 8), planar((size_t)G * 8 * 8);
        WKX::requant_s16_to_s8_hwc(acc16.data(), 8, G * 8, b(1), q(2), dw1.data());
        const int N2 = G * 8;
        for (int p = 0; p < N2; ++p)
            for (int c = 0; c < 8; ++c)
                planar[(size_t)c * N2 + p] = dw1[(size_t)p * 8 + c];
        k.calc_neon_cnn_kernel1x1_char(planar.data(), w(2), 8, N2, 16, acc16.data());
        std::vector<int8_t> pw((size_t)16 * N2);
        for (int c = 0; c < 16; ++c)
            for (int p = 0; p < N2; ++p)
                pw[(size_t)c * N2 + p] = act(wkx_low16(wkx_shl(
                    wkx_add32(wkx_mul32(acc16[(size_t)c * N2 + p], q(3).qw), b(2)[c]), -q(3).qb)));
        // Depthwise 3 x 3, stride 2 across: 16 channels of G x 4, interleaved.
        k.calc_neon_cnn_dw_kernel3x3_char(ring(pw, 16, G, 8).data(), w(3), 16, 1, 2, 10, 4, G, acc16.data());
        std::vector<int8_t> dw3((size_t)G * 4 * 16);
        WKX::requant_s16_to_s8_hwc(acc16.data(), 16, G * 4, b(3), q(4), dw3.data());

        std::vector<std::vector<int16_t>> out;
        for (int blk = 4; blk < B; ++blk) {
            // The block's projection of its stem rows: 16 x 4 x 8.
            std::vector<int8_t> sb((size_t)8 * 8 * 16), tmp(sb.size()), prj((size_t)16 * 32);
            for (int c = 0; c < 8; ++c)
                std::copy_n(stem.begin() + ((size_t)c * G + 8 * blk) * 16, 8 * 16, sb.begin() + (size_t)c * 128);
            k.calc_neon_cnn_kernel2x2_char_general_2(sb.data(), w(7), 8, 8, 16, 16, tmp.data(), acc16.data());
            WKX::requant_s16_to_s8(acc16.data(), 16, 32, b(7), q(1), prj.data());
            // Grouped 1x1 (2 groups) on the block's 32 positions, the mean
            // with the projection, the shuffle and the pooling (1 x 3,
            // stride 4 across).
            std::vector<int16_t> g16(512), gp(512);
            k.calc_neon_cnn_group_kernel1x1_char(dw3.data() + (size_t)blk * 32 * 16, w(4), 16, 2, 32, g16.data());
            for (int p = 0; p < 32; ++p)
                for (int c = 0; c < 16; ++c)
                    gp[(size_t)c * 32 + p] = g16[(size_t)p * 16 + c];
            std::vector<int8_t> g8(512), sh(512), gpool(128);
            WKX::requant_s16_to_s8(gp.data(), 16, 32, b(4), q(5), g8.data());
            for (int i = 0; i < 512; ++i)
                g8[i] = act((int32_t)((g8[i] + prj[i]) * 0.5));
            for (int c = 0; c < 16; ++c)
                std::copy_n(g8.begin() + c * 32, 32, sh.begin() + f.shuffle[4][c] * 32);
            for (int c = 0; c < 16; ++c)
                for (int y = 0; y < 8; ++y)
                    gpool[(size_t)c * 8 + y] = std::max({sh[c * 32 + y * 4], sh[c * 32 + y * 4 + 1], sh[c * 32 + y * 4 + 2]});
            // Dense 128 -> 8 x 8 rows; output 8 -> 16 aligned outputs per row.
            std::vector<int8_t> dn(64), xi(64);
            k.calc_neon_fc_char(gpool.data(), w(5), 128, 64, acc16.data());
            WKX::requant_s16_to_s8_shift(acc16.data(), 8, 8, b(5), q(6), dn.data());
            for (int p = 0; p < 8; ++p)
                for (int c = 0; c < 8; ++c)
                    xi[(size_t)p * 8 + c] = dn[(size_t)c * 8 + p];
            k.calc_neon_cnn_kernel1x1_char_8rows(xi.data(), w(6), 8, 16, 8, acc16.data());
            std::vector<int32_t> o32(128), y(13);
            WKX::requant_s16_to_s32(acc16.data(), 16, b(6), 13, q(7), o32.data());
            for (int r = 0; r < 8; ++r) {
                WKX::cnnfix_log_softmax(o32.data() + r * 16, 13, 20, y.data());
                std::vector<int16_t> row(13);
                for (int j = 0; j < 13; ++j)
                    row[j] = (int16_t)(wkx_low16(f.pri[j] >> 2) + wkx_low16(y[j]));
                out.push_back(row);
            }
        }
        return out;
    }
};

} // namespace

TEST(DecoderCnnFix, StreamedEqualsTheWholeStreamReference)
{
    Stride s(1);
    CnnFixNet f;
    f.qw[3] = f.qw[5] = 2; // steps told apart by their place
    const auto fr = frames(41, 12);
    const auto want = WholeStream(f).rows(fr);
    ASSERT_EQ(want.size(), 40u);
    std::set<std::vector<int16_t>> distinct(want.begin(), want.end());
    EXPECT_GT(distinct.size(), 30u); // rows that follow the frames
    for (const auto isa : {WKX::DenseIsa::Scalar, WKX::DenseIsa::Best}) {
        Driver d(isa);
        ASSERT_EQ(d.dec.start(&f.net), 0) << d.dec.engine().error();
        for (const auto& x : fr)
            d.write(x.data());
        const auto got = d.read(64);
        ASSERT_EQ(got.size(), want.size());
        for (size_t r = 0; r < got.size(); ++r)
            EXPECT_EQ(row_of(got[r], 13), want[r]) << "row " << r << " isa " << (int)isa;
    }
}
