// The dense evaluators, float and 8-bit: their edge rows, per-frame
// evaluations written from the rules, written and loaded networks, the
// 8-bit form against the float one, the base's queue rows, and no
// allocation per frame.
#include "../util/wkx_alloc_count.h"
#include "../w_res/res_fixture.h"
#include "DNNMemResWkxSparseFix.h"
#include "DecoderDNNChar.h"
#include "DecoderDNNCharSparse.h"
#include "DecoderDNNFloat.h"
#include "ResLoader.h"
#include "dense_net_fixture.h"
#include "mlp_test_helpers.h"
#include "w_mlp_def.h"
#include "wkx_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using WKX::DecoderDNNChar;
using WKX::DecoderDNNFloat;
using mlptest::random_frames;
using mlptest::row_of;
using mlptest::Softmax;
using mlptest::Stride;
using FloatDriver = mlptest::Driver<DecoderDNNFloat>;
using CharDriver = mlptest::Driver<DecoderDNNChar>;

namespace {

// One frame through the float network, one vector at a time, as the rules
// read: the final values.
std::vector<float> float_finals(const WKX::DNNMemResWkx& n, const int32_t* x)
{
    const int K = (int)n.meanDim, I0 = (int)n.cols[0], NK = I0 / K * K;
    std::vector<float> in(I0, 0.0f), y;
    for (int c = 0; c < I0 / K; ++c)
        for (int k = 0; k < K; ++k)
            in[c * K + k] = ((float)x[c * K + k] * (1.0f / 16384.0f) - n.mean[k]) * n.var[k];
    for (int i = NK; i < I0; ++i)
        EXPECT_EQ(in[i], 0.0f);
    for (int l = 0; l < n.layerCount; ++l) {
        const int I = (int)n.cols[l], W = (int)n.rows[l];
        y.assign(W, 0.0f);
        for (int j = 0; j < W; ++j) {
            float lane[4] = {0, 0, 0, 0};
            for (int blk = 0; blk < I / 4; ++blk)
                for (int r = 0; r < 4; ++r)
                    lane[r] += n.weights[l][(size_t)j * I + 4 * blk + r] * in[4 * blk + r];
            y[j] = ((lane[0] + lane[1]) + lane[2]) + lane[3];
            y[j] += n.bias[l][j];
            if (l < n.layerCount - 1)
                y[j] = 1.0f / (std::exp(-y[j]) + 1.0f);
        }
        in = y;
    }
    return y;
}

// The row of a frame: its final values through the float log-softmax.
std::vector<int16_t> float_reference(const WKX::DNNMemResWkx& n, const int32_t* x, bool softmax)
{
    const std::vector<float> y = float_finals(n, x);
    const int D = (int)n.priDim;
    std::vector<int16_t> row(D);
    if (!softmax) {
        for (int j = 0; j < D; ++j)
            row[j] = (int16_t)(int32_t)(y[j] * 256.0f);
        return row;
    }
    float m = y[0];
    for (int j = 0; j < D; ++j)
        m = std::max(m, y[j]);
    float s[4] = {0, 0, 0, 0}, S = 0;
    for (int j = 0; j < D / 4 * 4; ++j)
        s[j % 4] += std::exp(y[j] - m);
    S = ((s[0] + s[1]) + s[2]) + s[3];
    for (int j = D / 4 * 4; j < D; ++j)
        S += std::exp(y[j] - m);
    for (int j = 0; j < D; ++j)
        row[j] = (int16_t)(int32_t)((y[j] - (std::log(S) + m) + n.pri[j]) * 256.0f);
    return row;
}

// One frame through the 8-bit network, as the rules read.
std::vector<int16_t> char_reference(const WKX::DNNMemResWkxFix& n, const int32_t* x, bool softmax)
{
    const int K = (int)n.meanDim, I0 = (int)n.cols[0];
    std::vector<int32_t> in(I0, 0), acc;
    for (int c = 0; c < I0 / K; ++c)
        for (int k = 0; k < K; ++k)
            in[c * K + k] = wkx_low16(wkx_mul32(wkx_sub32(x[c * K + k], n.mean[k]), n.var[k]) >> 13);
    for (int l = 0; l < n.layerCount; ++l) {
        const int I = (int)n.cols[l], W = (int)n.rows[l];
        const int qa = (int)n.biasQ[l].lo, d = (int)n.biasQ[l].hi - qa;
        acc.assign(W, 0);
        for (int j = 0; j < W; ++j) {
            int32_t s = 0;
            for (int i = 0; i < I; ++i) {
                const int32_t w = l == 0 ? static_cast<const int16_t*>(n.weights[0])[(size_t)j * I + i]
                                         : static_cast<const int8_t*>(n.weights[l])[(size_t)j * I + i];
                s = wkx_add32(s, w * in[i]);
            }
            if (l > 0)
                s = wkx_sat16(s);
            acc[j] = wkx_add32(wkx_shift(s, d), n.bias[l][j]);
        }
        if (l < n.layerCount - 1) {
            in.assign(W, 0);
            for (int j = 0; j < W; ++j)
                in[j] = DecoderDNNChar::activate(acc[j], qa, (int)n.weightsQ[l + 1].hi);
        }
    }
    std::vector<int16_t> row(n.priDim);
    WKX::DecoderDNNCharSparse::output_row(acc.data(), (int)n.priDim, (int)n.biasQ[n.layerCount - 1].lo, n.pri,
                                          softmax, row.data(), 1);
    return row;
}

// Every frame evaluated with stride 1 and a flush: the rows in order.
template <class Drv>
std::vector<std::vector<int16_t>> run(Drv& d, const std::vector<std::vector<int32_t>>& frames, int D)
{
    std::vector<std::vector<int16_t>> out;
    auto take = [&] {
        for (const int16_t* r : d.read(8))
            out.push_back(row_of(r, D));
    };
    for (const auto& f : frames) {
        d.write(f.data());
        take();
    }
    d.dec.process(true);
    take();
    return out;
}

// A one-layer float network of D outputs whose final values are its biases.
struct BiasOnlyFloat {
    std::vector<float> mean{0, 0, 0, 0}, var{1, 1, 1, 1}, w, b, pri;
    WKX::DNNMemResWkx net;
    BiasOnlyFloat(std::vector<float> bias, std::vector<float> prior) : w(bias.size() * 4, 0.0f), b(bias), pri(prior)
    {
        net.layerCount = 1;
        net.meanDim = 4;
        net.priDim = (uint32_t)b.size();
        net.mean = mean.data();
        net.var = var.data();
        net.pri = pri.data();
        net.meanLen = net.varLen = 4;
        net.priLen = pri.size();
        net.weights[0] = w.data();
        net.bias[0] = b.data();
        net.cols[0] = 4;
        net.rows[0] = net.priDim;
        net.weightsLen[0] = w.size();
        net.biasLen[0] = b.size();
    }
};

} // namespace

TEST(DenseFloat, OutputRows)
{
    Stride one(1);
    struct Row {
        const char* what;
        std::vector<float> finals, pri;
        bool softmax;
        std::vector<int16_t> want;
    };
    const Row rows[] = {
        {"D = 2 equal: -ln 2, truncated from -177.4", {3, 3}, {0, 0}, true, {-177, -177}},
        {"the offset after the log-softmax", {3, 3}, {0, 1.5f}, true, {-177, 206}},
        {"D = 5 equal: -ln 5", {-1, -1, -1, -1, -1}, {0, 0, 0, 0, 0}, true, {-412, -412, -412, -412, -412}},
        {"one far output", {20, 0}, {0, 0}, true, {0, -5120}},
        {"softmax off: 0.5 gives 128, no offset", {0.5f, -0.3f}, {7, 7}, false, {128, -76}},
        {"off the 32-bit range: clamped, then 16 bits", {1e10f, -1e10f}, {0, 0}, false, {-1, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Softmax sm(r.softmax);
        BiasOnlyFloat n(r.finals, r.pri);
        FloatDriver d;
        ASSERT_EQ(d.dec.start(&n.net), 0);
        const int32_t frame[4] = {1, 2, 3, 4};
        d.write(frame);
        d.dec.process(true);
        const auto got = d.read(4);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(row_of(got[0], (int)r.want.size()), r.want);
    }
}

TEST(DenseChar, ActivationRows)
{
    struct Row {
        int32_t x;
        int qa, q;
        uint8_t want;
    };
    const Row rows[] = {
        {0, 10, 7, 64},                  // 0 to 2^(q-1)
        {16 << 10, 10, 7, 128},          // 16 or more to 2^q
        {(16 << 10) - 1, 10, 7, 128},    // the table's top entry rounds up to 2^q
        {-(16 << 10), 10, 7, 0},         // -16 or less to 0
        {1 << 10, 10, 7, 94},            // sigma(1) = 0.731 x 128
        {0, 12, 1, 1},
        {INT32_MAX - (1 << 29), 26, 7, 0}, // the offset's sum wraps negative
    };
    for (const Row& r : rows)
        EXPECT_EQ(DecoderDNNChar::activate(r.x, r.qa, r.q), r.want) << r.x << " qa " << r.qa << " q " << r.q;
}

// Small 8-bit networks whose rows show one rule each.
TEST(DenseChar, EdgeRows)
{
    Stride one(1);
    struct Row {
        const char* what;
        int8_t w1; // every layer-1 weight
        int16_t bias0, bias1;
        std::vector<int16_t> pri;
        bool softmax;
        std::vector<int16_t> want;
    };
    // Layer 0 (zero weights) activates every unit to 2^7 with a bias of
    // 16 in natural units; layer 1 sums 16 of them by its weight.
    const Row rows[] = {
        {"a hidden sum above 32767 clamped", 127, 16 << 10, 0, {0, 0}, false, {32767, 32767}},
        {"a hidden sum below -32768 clamped", -127, 16 << 10, 0, {0, 0}, false, {-32768, -32768}},
        {"D = 2 equal: -162 each before the offset", 0, 0, 5 << 10, {400, -200}, true, {-162 + 100, -162 - 50}},
        {"softmax off: the offset's shift plus the low 16 bits", 1, 0, 0, {400, -200}, false,
         {100 + 64 * 16, -50 + 64 * 16}},
        {"the offset and the final value wrap in 16 bits", 127, 16 << 10, 0, {400, -200}, false,
         {-32669, 32717}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Softmax sm(r.softmax);
        // K = 5, I0 = 16: the window is 3 frames and one trailing value.
        std::vector<int16_t> mean(5, 0), var(5, 1 << 12), pri(r.pri), w0(16 * 16, 0), b0(16, r.bias0),
            b1(2, r.bias1);
        std::vector<int8_t> w1(2 * 16, r.w1);
        WKX::DNNMemResWkxFix n;
        n.layerCount = 2;
        n.meanDim = 5;
        n.priDim = 2;
        n.mean = mean.data();
        n.var = var.data();
        n.pri = pri.data();
        n.meanLen = n.varLen = 5;
        n.priLen = 2;
        n.weights[0] = w0.data();
        n.weights[1] = w1.data();
        n.bias[0] = b0.data();
        n.bias[1] = b1.data();
        n.cols[0] = 16;
        n.rows[0] = 16;
        n.cols[1] = 16;
        n.rows[1] = 2;
        n.weightsLen[0] = w0.size();
        n.weightsLen[1] = w1.size();
        n.biasLen[0] = 16;
        n.biasLen[1] = 2;
        n.weightsQ[1] = WKX::QPair{0, 7};
        n.biasQ[0] = WKX::QPair{10, 10};
        n.biasQ[1] = WKX::QPair{10, 10};
        CharDriver d;
        ASSERT_EQ(d.dec.start(&n), 0);
        const int32_t frame[16] = {1, 2, 3};
        d.write(frame);
        d.dec.process(true);
        const auto got = d.read(4);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(row_of(got[0], 2), r.want);
    }
}

// The values past the window are 0 whatever the frame holds there: weights
// only on them score as no weights at all.
TEST(DenseEval, InputsPastTheWindowAreZero)
{
    Stride one(1);
    Softmax off(false);
    FloatNetFixture f(3, 5, {8, 2}, 1); // 15 values in a 16-wide input
    CharNetFixture c(f);
    const std::vector<int32_t> frame(16, 30000);
    std::vector<int16_t> rows[2][2];
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 16; ++i) {
                f.w[0][j * 16 + i] = pass == 0 && i == 15 ? 1.0f : 0.0f;
                c.w0[j * 16 + i] = pass == 0 && i == 15 ? 4096 : 0;
            }
        FloatDriver fd;
        ASSERT_EQ(fd.dec.start(&f.net), 0);
        CharDriver cd;
        ASSERT_EQ(cd.dec.start(&c.net), 0);
        rows[0][pass] = run(fd, {frame}, 2).at(0);
        rows[1][pass] = run(cd, {frame}, 2).at(0);
    }
    EXPECT_EQ(rows[0][0], rows[0][1]);
    EXPECT_EQ(rows[1][0], rows[1][1]);
}

// Random networks: a batch of 8 gives each frame's own row, as does a
// partial batch, with the softmax on and off, scalar, SSE2 and AVX2 (where
// the CPU has it) products.
TEST(DenseEval, BatchesEqualThePerFrameRules)
{
    Stride one(1);
    FloatNetFixture f(11, 72, {64, 48, 27}, 3);
    CharNetFixture c(f);
    const auto frames = random_frames(19, 800, 5);
    const WKX::DenseIsa isas[3] = {WKX::DenseIsa::Scalar, WKX::DenseIsa::Sse2, WKX::DenseIsa::Avx2};
    for (int pass = 0; pass < 6; ++pass) {
        const bool soft = pass % 2 == 0;
        const WKX::DenseIsa isa = isas[pass / 2];
        SCOPED_TRACE(std::string(soft ? "softmax on" : "softmax off") + ", kernels " + std::to_string(pass / 2));
        Softmax sm(soft);
        FloatDriver fd(isa);
        ASSERT_EQ(fd.dec.start(&f.net), 0);
        CharDriver cd(isa);
        ASSERT_EQ(cd.dec.start(&c.net), 0);
        const auto fr = run(fd, frames, 27), cr = run(cd, frames, 27);
        ASSERT_EQ(fr.size(), frames.size());
        ASSERT_EQ(cr.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(fr[i], float_reference(f.net, frames[i].data(), soft)) << i;
            EXPECT_EQ(cr[i], char_reference(c.net, frames[i].data(), soft)) << i;
        }
    }
}

// A network of another kind, or one whose shape, shifts or arrays lie
// outside what the walk reads, is refused at start and nothing is bound.
TEST(DenseEval, NetworksOfAnotherKindOrShapeAreRefused)
{
    FloatNetFixture f(3, 8, {16, 8, 4}, 2);
    CharNetFixture c(f);
    WKX::DNNMemResWkxSparseFix sparse;
    struct FloatCase {
        const char* what;
        std::function<void(WKX::DNNMemResWkx&)> spoil;
    };
    const FloatCase fcases[] = {
        {"untouched", [](auto&) {}},
        {"no layers", [](auto& n) { n.layerCount = 0; }},
        {"17 layers", [](auto& n) { n.layerCount = 17; }},
        {"a width not a multiple of 4", [](auto& n) { n.cols[1] = 14, n.rows[0] = 14; }},
        {"widths that disagree", [](auto& n) { n.cols[1] = 8; }},
        {"fewer last outputs than offsets", [](auto& n) { n.rows[2] = 3; }},
        {"weights shorter than their rows", [](auto& n) { n.weightsLen[1] -= 1; }},
        {"a bias short", [](auto& n) { n.biasLen[2] -= 1; }},
        {"var shorter than mean", [](auto& n) { n.varLen -= 1; }},
        {"pri short", [](auto& n) { n.priLen -= 1; }},
        {"no weights", [](auto& n) { n.weights[0] = nullptr; }},
    };
    for (const FloatCase& k : fcases) {
        SCOPED_TRACE(k.what);
        f.bind();
        k.spoil(f.net);
        DecoderDNNFloat dec;
        const bool good = std::string(k.what) == "untouched";
        EXPECT_EQ(dec.start(&f.net), good ? 0 : 50003);
        EXPECT_EQ(dec.bound(), good);
    }
    struct CharCase {
        const char* what;
        std::function<void(WKX::DNNMemResWkxFix&)> spoil;
    };
    const CharCase ccases[] = {
        {"untouched", [](auto&) {}},
        {"one layer", [](auto& n) { n.layerCount = 1; }},
        {"9 layers", [](auto& n) { n.layerCount = 9; }},
        {"a first width not a multiple of 16", [](auto& n) { n.cols[0] = 24; }},
        {"a later width not a multiple of 8", [](auto& n) { n.cols[1] = 12, n.rows[0] = 12; }},
        {"widths that disagree", [](auto& n) { n.cols[2] = 16; }},
        {"an activation of 8 fraction bits", [](auto& n) { n.weightsQ[1].hi = 8; }},
        {"an activation of 0 fraction bits", [](auto& n) { n.weightsQ[2].hi = 0; }},
        {"an accumulator of 27 bits", [](auto& n) { n.biasQ[0].lo = 27; }},
        {"a last accumulator of 9 bits", [](auto& n) { n.biasQ[2].lo = 9; }},
        {"a shift of 32", [](auto& n) { n.biasQ[1].hi = n.biasQ[1].lo + 32; }},
        {"weights shorter than their rows", [](auto& n) { n.weightsLen[0] -= 1; }},
        {"a bias short", [](auto& n) { n.biasLen[1] -= 1; }},
        {"mean short", [](auto& n) { n.meanLen -= 1; }},
    };
    for (const CharCase& k : ccases) {
        SCOPED_TRACE(k.what);
        c.bind();
        k.spoil(c.net);
        DecoderDNNChar dec;
        const bool good = std::string(k.what) == "untouched";
        EXPECT_EQ(dec.start(&c.net), good ? 0 : 50003);
        EXPECT_EQ(dec.bound(), good);
    }
    // Each kind where the other's evaluator runs.
    c.bind();
    f.bind();
    DecoderDNNFloat fd;
    DecoderDNNChar cd;
    WKX::DecoderDNNCharSparse sd;
    EXPECT_EQ(fd.start(&c.net), 50003);
    EXPECT_EQ(fd.start(&sparse), 50003);
    EXPECT_EQ(fd.start(nullptr), 50003);
    EXPECT_EQ(cd.start(&f.net), 50003);
    EXPECT_EQ(cd.start(&sparse), 50003);
    EXPECT_EQ(cd.start(nullptr), 50003);
    EXPECT_EQ(sd.start(&f.net), 50003);
    EXPECT_EQ(sd.start(&c.net), 50003);
}

// The evaluator base's rows, with the default stride 2, for both.
TEST(DenseQueue, StrideRowsFlushResetStopAndStore)
{
    FloatNetFixture f(1, 16, {16, 3}, 4);
    CharNetFixture c(f);
    const auto frames = random_frames(40, 16, 4);
    {
        SCOPED_TRACE("float");
        FloatDriver d;
        ASSERT_EQ(d.dec.start(&f.net), 0);
        mlptest::check_queue_rows(
            d, 3, frames, [&] { ASSERT_EQ(d.dec.start(&f.net), 0); },
            [&](const int32_t* x) { return float_reference(f.net, x, true); });
    }
    {
        SCOPED_TRACE("8-bit");
        CharDriver d;
        ASSERT_EQ(d.dec.start(&c.net), 0);
        mlptest::check_queue_rows(
            d, 3, frames, [&] { ASSERT_EQ(d.dec.start(&c.net), 0); },
            [&](const int32_t* x) { return char_reference(c.net, x, true); });
    }
}

namespace {

// The network written by the writers under a table kind, loaded by the
// resource manager, and evaluated over frames; the rows in order.
template <class Dec>
std::vector<std::vector<int16_t>> load_and_run(restest::Manager& m, int id, const char* kind,
                                               const std::vector<WKX::ModelEntry>& e,
                                               const std::vector<std::vector<int32_t>>& frames, int D)
{
    const ResSet k = restest::key(id, "WKX_MLP");
    EXPECT_EQ(m.addM(k, WKX::write_model("DNN", WKX::write_mlp_table(kind, e, {}), true)), 0);
    WKX::GeneralResourceLink* link = WKX::as_link(m.mgr->Res_query(&k));
    EXPECT_NE(link, nullptr);
    if (!link)
        return {};
    mlptest::Driver<Dec> d;
    EXPECT_EQ(d.dec.start(link->pResObj_), 0);
    return run(d, frames, D);
}

} // namespace

// Written by the writers and loaded (padded to the loader's widths), both
// kinds score as the per-frame rules do on the test's own arrays; the
// plain kind goes by the type of its mean.
TEST(DenseModel, AWrittenAndLoadedNetworkScoresLikeItsArrays)
{
    Stride one(1);
    FloatNetFixture f(5, 40, {72, 48, 27}, 6); // 200 values in 208, loaded as 224
    CharNetFixture c(f);
    const auto frames = random_frames(11, 208, 7);
    std::vector<std::vector<int16_t>> fwant, cwant;
    for (const auto& x : frames) {
        fwant.push_back(float_reference(f.net, x.data(), true));
        cwant.push_back(char_reference(c.net, x.data(), true));
    }
    restest::Manager m;
    EXPECT_EQ(load_and_run<DecoderDNNFloat>(m, 1, "MLP_RES_DNN_FLOAT", densetest::model_entries(f), frames, 27),
              fwant);
    EXPECT_EQ(load_and_run<DecoderDNNFloat>(m, 2, "MLP_RES_DNN", densetest::model_entries(f), frames, 27), fwant);
    EXPECT_EQ(load_and_run<DecoderDNNChar>(m, 3, "MLP_RES_DNN_CHAR", densetest::model_entries(c), frames, 27), cwant);
    EXPECT_EQ(load_and_run<DecoderDNNChar>(m, 4, "MLP_RES_DNN", densetest::model_entries(c), frames, 27), cwant);
}

// The same network in its 8-bit form scores close to the float one. With
// the softmax off, the final values differ by the roundings of inputs (1/256),
// weights (2^-13, then 2^-7 for weights up to 1/4), biases, shifts and
// activations (1/256); the later weights' dominate: about 2^-7 / sqrt(3) x
// 0.55 x sqrt(128) = 0.03 in natural log (8 of 1/256) per value, carried
// through the layers; the bound is 4.5 of those. With the softmax on, the
// 8-bit log-softmax adds its table's steps: its scores equal that log-softmax
// over the float final values (at 10 fraction bits) within twice that bound
// (a value and the sum it is taken from) and a table step of 112/1024.
TEST(DenseModel, TheEightBitFormScoresCloseToTheFloatOne)
{
    Stride one(1);
    FloatNetFixture f(11, 72, {128, 128, 27}, 9);
    CharNetFixture c(f);
    // Inputs within a few units of the means: x / 2^14 in [-2, 2].
    const auto frames = random_frames(64, 800, 10, 32768);
    for (bool soft : {false, true}) {
        SCOPED_TRACE(soft ? "softmax on" : "softmax off");
        Softmax sm(soft);
        CharDriver cd;
        ASSERT_EQ(cd.dec.start(&c.net), 0);
        const auto cr = run(cd, frames, 27);
        ASSERT_EQ(cr.size(), frames.size());
        double worst = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::vector<float> y = float_finals(f.net, frames[i].data());
            std::vector<int32_t> z(27);
            for (int j = 0; j < 27; ++j)
                z[j] = (int32_t)std::lround(y[j] * 1024.0f);
            std::vector<int16_t> want(27);
            WKX::DecoderDNNCharSparse::output_row(z.data(), 27, 10, c.pri.data(), true, want.data(), 1);
            for (int j = 0; j < 27; ++j) {
                // Softmax off the 8-bit row is in 1/1024 after the offset's
                // shift; compared in 1/256.
                const double d = soft ? cr[i][j] - want[j] : (cr[i][j] - (c.pri[j] >> 2)) / 4.0 - y[j] * 256.0;
                worst = std::max(worst, std::fabs(d));
            }
        }
        RecordProperty(soft ? "worst_on" : "worst_off", (int)std::ceil(worst));
        EXPECT_LE(worst, soft ? 2 * 36.0 + 28.0 : 36.0);
    }
}

// Once started and warm, writing, evaluating and reading allocate nothing.
TEST(DenseEval, NothingIsAllocatedPerFrame)
{
    FloatNetFixture f(11, 72, {64, 27}, 11);
    CharNetFixture c(f);
    const auto frames = random_frames(64, 800, 12);
    auto count = [&](auto& d) {
        for (int i = 0; i < 16; ++i)
            d.write(frames[i].data());
        const int16_t* rows[32];
        d.dec.read_rows(rows, 32);
        const long before = g_allocs.load();
        for (int i = 16; i < 64; ++i) {
            d.write(frames[i].data());
            d.dec.read_rows(rows, 32);
        }
        d.dec.process(true);
        d.dec.read_rows(rows, 32);
        return g_allocs.load() - before;
    };
    FloatDriver fd;
    ASSERT_EQ(fd.dec.start(&f.net), 0);
    EXPECT_EQ(count(fd), 0);
    CharDriver cd;
    ASSERT_EQ(cd.dec.start(&c.net), 0);
    EXPECT_EQ(count(cd), 0);
}

// The acoustic-model instance makes the evaluator of its type (1 and 7
// are refused at creation, 50002) and starts only on a network of its kind
// (50003); the refused start leaves it unstarted.
TEST(DenseInst, TypesMakeTheirEvaluatorAndStartOnTheirKindOnly)
{
    FloatNetFixture f(1, 16, {16, 3}, 4);
    CharNetFixture c(f);
    WKX::DNNMemResWkxSparseFix sparse; // refused by all three
    const void* nets[3] = {&f.net, &c.net, &sparse};
    struct Row {
        int type, init, kind; // kind: index of the network it starts on, -1 none
    };
    const Row rows[] = {{0, 0, 0}, {1, 50002, -1}, {2, 0, 1}, {3, 0, -1},
                        {4, 0, -1}, {5, 0, -1}, {6, 0, -1}, {7, 50002, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        MlpCfg::instance().wmlp_param_mlp_type_ = r.type;
        MlpInst inst;
        MlpCfg::instance().wmlp_param_mlp_type_ = 3;
        ASSERT_EQ(inst.init(), r.init);
        if (r.init != 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            const MlpResEntry e{nets[k], 1};
            EXPECT_EQ(inst.start(&e, 1), k == r.kind ? 0 : 50003) << k;
            EXPECT_EQ(inst.started(), k == r.kind);
            inst.stop();
        }
    }
}
