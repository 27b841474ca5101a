// The sparse 8-bit evaluator: its tables, activation and output rules, the
// batch, queue and store placement of the evaluator base, and every kernel
// set against a per-frame evaluation written from the rules.
#include "../w_res/res_fixture.h"
#include "DNNMemResWkxSparseFix.h"
#include "DecoderDNNCharSparse.h"
#include "ResLoader.h"
#include "MlpCfg.h"
#include "MlpResHeader.h"
#include "mlp_test_helpers.h"
#include "sparse_net_fixture.h"
#include "wkx_int.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using WKX::DecoderDNNCharSparse;
using WKX::SparseIsa;
using mlptest::cut;
using mlptest::entry;
using mlptest::random_frames;
using mlptest::Stride;
using mlptest::stream;

namespace {

// One frame through the network, one vector at a time, as the rules read.
std::vector<int16_t> reference_row(const WKX::SparseNetView& n, const int32_t* x, bool softmax)
{
    const int P = ((n.nwin * n.K + 31) / 32) * 32;
    std::vector<int32_t> in(P, 0);
    for (int e = 0; e < n.nwin * n.K; ++e)
        in[e] = wkx_low16(wkx_mul32(wkx_sub32(x[e], n.mean[e % n.K]), n.var[e % n.K]) >> 13);
    std::vector<int32_t> acc;
    for (int l = 0; l < n.layers; ++l) {
        acc.assign(n.width[l], 0);
        const uint8_t* ix = n.index[l];
        const int16_t* w16 = static_cast<const int16_t*>(n.weights[l]);
        const int8_t* w8 = static_cast<const int8_t*>(n.weights[l]);
        for (int j = 0; j < n.width[l]; ++j) {
            int32_t s32[4] = {0, 0, 0, 0};
            int16_t s16[4] = {0, 0, 0, 0};
            int pos = 0;
            while (ix[0] != 255) {
                for (int k = 0; k < 4; ++k) {
                    pos += ix[k];
                    if (l == 0)
                        s32[k] = wkx_sat_add32(s32[k], *w16++ * in[pos]);
                    else
                        s16[k] = wkx_add16(s16[k], wkx_mul16((int16_t)*w8++, (int16_t)in[pos]));
                }
                ix += 4;
            }
            ix += 4;
            const int32_t raw = l == 0 ? wkx_sat_add32(wkx_sat_add32(s32[0], s32[1]), wkx_sat_add32(s32[2], s32[3]))
                                       : wkx_sat_add16(wkx_sat_add16(s16[0], s16[1]), wkx_sat_add16(s16[2], s16[3]));
            acc[j] = wkx_add32(wkx_shift(raw, n.qp[l] - n.qa[l]), n.bias[l][j]);
        }
        if (l < n.layers - 1) {
            in.assign(acc.size(), 0);
            for (size_t j = 0; j < acc.size(); ++j)
                in[j] = DecoderDNNCharSparse::activate(acc[j], n.qa[l], n.qi[l + 1]);
        }
    }
    std::vector<int32_t> lanes(acc.size() * 8);
    for (size_t j = 0; j < acc.size(); ++j)
        lanes[j * 8] = acc[j];
    std::vector<int16_t> row(n.D);
    DecoderDNNCharSparse::output_row(lanes.data(), n.D, n.qa[n.layers - 1], n.pri, softmax, row.data());
    return row;
}

using Driver = mlptest::Driver<DecoderDNNCharSparse>;

} // namespace

TEST(SparseTables, SigmoidAndLogAddRows)
{
    const int32_t* T = WKX::sparse_sigmoid_table();
    EXPECT_EQ(T[0], 120);
    EXPECT_EQ(T[4096], 1 << 29);
    EXPECT_EQ(T[8191], (1 << 30) - 128);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(WKX::kSparseLogAdd[k], (int32_t)std::floor(1024.0 * std::log(1.0 + std::exp(-(k + 0.5) / 4.0))));
}

TEST(SparseActivation, ZeroAndBothSaturations)
{
    struct Case {
        int32_t x;
        int qa, q;
        int16_t want;
    };
    for (const Case& c : {Case{0, 10, 12, 0}, Case{16 << 10, 10, 12, 2048}, Case{100 << 10, 10, 12, 2048},
                          Case{-(16 << 10), 10, 12, -2048}, Case{INT32_MIN, 10, 12, -2048}, Case{0, 26, 15, 0},
                          Case{16 << 20, 20, 15, 16384}, Case{-(16 << 20), 20, 1, -1}})
        EXPECT_EQ(DecoderDNNCharSparse::activate(c.x, c.qa, c.q), c.want) << c.x << " " << c.qa << " " << c.q;
}

TEST(SparseOutput, LogSoftmaxRows)
{
    const int16_t pri0[2] = {0, 0};
    std::vector<int32_t> fin(16, 0);
    int16_t row[2];
    // Two equal outputs: S = 647, each score (0 - 647) >> 2.
    fin[0] = fin[8] = 5 << 12;
    DecoderDNNCharSparse::output_row(fin.data(), 2, 12, pri0, true, row);
    EXPECT_EQ(row[0], -162);
    EXPECT_EQ(row[1], -162);
    // One far output: 0 for it, (z - m) >> 2 for the other; then the offset.
    fin[0] = 3000 << 2; // 3000 at 10 fraction bits
    fin[8] = 100 << 2;
    const int16_t pri[2] = {400, -7};
    DecoderDNNCharSparse::output_row(fin.data(), 2, 12, pri, true, row);
    EXPECT_EQ(row[0], 100);
    EXPECT_EQ(row[1], (int16_t)(((100 - 3000) >> 2) + (-7 >> 2)));
    // Softmax off: the offset plus the final value's low 16 bits, unshifted.
    fin[0] = 0x12345;
    DecoderDNNCharSparse::output_row(fin.data(), 2, 12, pri, false, row);
    EXPECT_EQ(row[0], (int16_t)(0x2345 + 100));
}

class SparseEval : public ::testing::TestWithParam<SparseIsa> {};

TEST_P(SparseEval, EqualsThePerFrameRulesOnRandomNetworks)
{
    struct Shape {
        int nwin, K;
        std::vector<int> widths;
        double density;
        int w0Max;
        bool mixedShifts = false; // scalings left and right, activations to 1 to 15 bits
    };
    // Layer 0 rows that cannot saturate (the first two), that could (the
    // third) and that do (the fourth); inputs too wide for 16-bit offsets
    // into layers 0 and 1 (the last).
    for (const Shape& s : {Shape{11, 72, {128, 128, 27}, 0.5, 150}, Shape{1, 40, {64, 33, 40, 5}, 0.2, 300},
                           Shape{11, 72, {128, 128, 27}, 0.5, 2000}, Shape{3, 10, {8, 3}, 0.9, 32767},
                           Shape{11, 200, {4100, 16, 7}, 0.004, 300},
                           Shape{1, 40, {64, 33, 40, 5}, 0.2, 300, true}}) {
        SparseNetFixture net(s.nwin, s.K, s.widths, s.density, 7, s.w0Max);
        if (s.mixedShifts) {
            const int qp[4] = {8, 9, 12, 10}, qi[4] = {0, 7, 15, 1};
            for (int l = 0; l < 4; ++l) {
                net.view.qp[l] = qp[l];
                net.view.qi[l] = l == 0 ? net.view.qi[l] : qi[l];
            }
        }
        Stride one(1);
        Driver d(GetParam());
        ASSERT_EQ(d.dec.start_view(net.view), 0);
        const auto frames = random_frames(13, s.nwin * s.K, 3, s.w0Max == 32767 ? 2000000 : 40000);
        for (const auto& f : frames)
            d.write(f.data());
        d.dec.process(true);
        const auto rows = d.read(32);
        ASSERT_EQ(rows.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto want = reference_row(net.view, frames[i].data(), true);
            ASSERT_EQ(std::vector<int16_t>(rows[i], rows[i] + net.view.D), want) << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, SparseEval, ::testing::Values(SparseIsa::Scalar, SparseIsa::Sse2, SparseIsa::Avx2),
                         [](const ::testing::TestParamInfo<SparseIsa>& i) {
                             return std::string(i.param == SparseIsa::Scalar ? "Scalar"
                                                : i.param == SparseIsa::Sse2 ? "Sse2"
                                                                             : "Avx2");
                         });

TEST(SparseEval, AFrameEqualToTheMeanGivesZeroInputAndAnEndGroupRowItsBias)
{
    // Layer 0 row 1 holds only the end group: its sum is 0, so its value is
    // its bias; with zero input every layer-0 value is its bias.
    SparseNetFixture net(2, 4, {4, 2}, 0.8, 11);
    net.idx[0].clear();
    net.w0.clear();
    SparseNetFixture::put_row<int16_t>({{0, 5}, {3, -9}}, net.w0, net.idx[0]);
    SparseNetFixture::put_row<int16_t>({}, net.w0, net.idx[0]);
    SparseNetFixture::put_row<int16_t>({{7, 100}}, net.w0, net.idx[0]);
    SparseNetFixture::put_row<int16_t>({{1, 1}}, net.w0, net.idx[0]);
    net.bind();
    std::vector<int32_t> frame(8);
    for (int e = 0; e < 8; ++e)
        frame[e] = net.mean[e % 4];
    Stride one(1);
    std::vector<int32_t> far = frame;
    far[7] += 1 << 20; // only row 2 reads element 7
    for (const auto* f : {&frame, &far}) {
        const auto want = reference_row(net.view, f->data(), true);
        Driver d;
        ASSERT_EQ(d.dec.start_view(net.view), 0);
        d.write(f->data());
        d.dec.process(true);
        const auto rows = d.read(1);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(std::vector<int16_t>(rows[0], rows[0] + 2), want);
    }
    // Zero input: every layer-0 accumulator is its bias, so the rows of the
    // mean frame and of a network whose layer 0 is all end groups agree.
    SparseNetFixture empty(2, 4, {4, 2}, 0.8, 11);
    empty.idx[0].clear();
    empty.w0.clear();
    for (int j = 0; j < 4; ++j)
        SparseNetFixture::put_row<int16_t>({}, empty.w0, empty.idx[0]);
    empty.bind();
    EXPECT_EQ(reference_row(empty.view, far.data(), true), reference_row(net.view, frame.data(), true));
}

TEST(SparseEval, AFlushOfThreeFramesUsesLanesZeroToTwo)
{
    SparseNetFixture net(11, 72, {64, 32, 9}, 0.3, 5);
    const auto frames = random_frames(8, 792, 9);
    Stride one(1);
    Driver full, part;
    ASSERT_EQ(full.dec.start_view(net.view), 0);
    ASSERT_EQ(part.dec.start_view(net.view), 0);
    for (const auto& f : frames)
        full.write(f.data());
    for (int i = 0; i < 3; ++i)
        part.write(frames[i].data());
    part.dec.process(true);
    const auto a = full.read(8), b = part.read(8);
    ASSERT_EQ(a.size(), 8u);
    ASSERT_EQ(b.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<int16_t>(a[i], a[i] + 9), std::vector<int16_t>(b[i], b[i] + 9));
}

TEST(SparseEval, NetworksOutsideItsShapeAreRefused)
{
    SparseNetFixture net(2, 4, {4, 2}, 0.8, 11);
    Driver d;
    EXPECT_EQ(d.dec.start(nullptr), 50003);
    auto bad = net.view;
    bad.layers = 1;
    EXPECT_EQ(d.dec.start_view(bad), 50003);
    bad = net.view;
    bad.qa[0] = 40;
    EXPECT_EQ(d.dec.start_view(bad), 50003);
    bad = net.view;
    bad.D = 3; // more outputs than the last layer has
    EXPECT_EQ(d.dec.start_view(bad), 50003);
    std::vector<uint8_t> far = net.idx[1];
    far[0] = 200; // a position past layer 0's 4 outputs
    bad = net.view;
    bad.index[1] = far.data();
    EXPECT_EQ(d.dec.start_view(bad), 50003);
    EXPECT_FALSE(d.dec.bound());
    EXPECT_EQ(d.dec.start_view(net.view), 0);
}

// The base's contract, with the default stride 2.
TEST(SparseQueue, StrideRowsFlushResetStopAndStore)
{
    SparseNetFixture net(1, 8, {8, 3}, 0.5, 2);
    const auto frames = random_frames(40, 8, 4);
    Driver d;
    ASSERT_EQ(d.dec.start_view(net.view), 0);
    mlptest::check_queue_rows(
        d, 3, frames, [&] { ASSERT_EQ(d.dec.start_view(net.view), 0); },
        [&](const int32_t* f) { return reference_row(net.view, f, true); });
}

TEST(SparseQueue, ALaggingReaderHoldsTheBatchInsideTheStore)
{
    SparseNetFixture net(1, 8, {8, 3}, 0.5, 2);
    const auto frames = random_frames(64, 8, 4);
    Driver d;
    ASSERT_EQ(d.dec.start_view(net.view), 0);
    // Two batches fill the store's 16 rows; the third waits for the reader.
    for (int i = 0; i < 48; ++i)
        d.write(frames[i].data());
    EXPECT_EQ(d.dec.queued(), 32u);
    EXPECT_EQ(d.dec.batch_count(), 8);
    auto rows = d.read(64);
    ASSERT_EQ(rows.size(), 32u);
    for (const int16_t* r : rows)
        EXPECT_TRUE(r >= d.dec.store() && r + 3 <= d.dec.store() + 16 * 3);
    EXPECT_EQ(std::vector<int16_t>(rows[31], rows[31] + 3), reference_row(net.view, frames[30].data(), true));
    // Drained: the next write evaluates the held batch at the store's start.
    d.write(frames[48].data());
    rows = d.read(64);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], d.dec.store());
    EXPECT_EQ(std::vector<int16_t>(rows[15], rows[15] + 3), reference_row(net.view, frames[46].data(), true));
}

namespace {

// The entries of a model file holding the fixture's network.
std::vector<WKX::ModelEntry> model_entries(const SparseNetFixture& fx)
{
    const WKX::SparseNetView& v = fx.view;
    std::vector<WKX::ModelEntry> e = {stream("mean", "int", v.K, 1, fx.mean), stream("var", "int", v.K, 1, fx.var),
                                      stream("pri", "short", v.D, 1, fx.pri)};
    for (int l = 0; l < v.layers; ++l) {
        const std::string w = "weights" + std::to_string(l + 1) + std::to_string(l + 2);
        // The streams as single rows: padding only after their end.
        if (l == 0)
            e.push_back(stream(w, "short", 1, (int)fx.w0.size(), fx.w0, 0, (uint32_t)v.qi[l]));
        else
            e.push_back(stream(w, "char", 1, (int)fx.w[l].size(), fx.w[l], 0, (uint32_t)v.qi[l]));
        e.push_back(stream("bias" + std::to_string(l + 2), "int", 1, v.width[l], fx.bias[l], (uint32_t)v.qa[l],
                           (uint32_t)v.qp[l]));
        e.push_back(stream(w + "_index", "uchar", 1, (int)fx.idx[l].size(), fx.idx[l]));
    }
    return e;
}

std::string sparse_body(const std::vector<WKX::ModelEntry>& e)
{
    return WKX::write_mlp_table("MLP_RES_DNN_SPARSE", e, {{"nwinsize", "11"}});
}

} // namespace

// A network written as a model file and loaded by the resource manager scores
// bit for bit as its arrays do under the per-frame rules.
TEST(SparseModel, AWrittenAndLoadedNetworkScoresLikeItsArrays)
{
    Stride one(1);
    SparseNetFixture fx(11, 72, {64, 48, 27}, 0.4, 8, 2000);
    const WKX::SparseNetView& v = fx.view;
    const std::vector<WKX::ModelEntry> e = model_entries(fx);
    restest::Manager m;
    const ResSet k = restest::key(1, "WKX_MLP");
    ASSERT_EQ(m.addM(k, WKX::write_model("DNN", sparse_body(e), true)), 0);
    WKX::GeneralResourceLink* link = WKX::as_link(m.mgr->Res_query(&k));
    ASSERT_NE(link, nullptr);
    const auto frames = random_frames(11, 792, 6);
    for (SparseIsa isa : {SparseIsa::Scalar, SparseIsa::Sse2, SparseIsa::Avx2}) {
        Driver d(isa);
        ASSERT_EQ(d.dec.start(link->pResObj_), 0);
        for (const auto& f : frames)
            d.write(f.data());
        d.dec.process(true);
        const auto rows = d.read(32);
        ASSERT_EQ(rows.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i)
            ASSERT_EQ(std::vector<int16_t>(rows[i], rows[i] + v.D), reference_row(v, frames[i].data(), true)) << i;
    }
}

// A model whose streams run out before their rows do (an end group gone, a
// stream cut, counts that disagree) loads, as its file is sound, and is
// refused when the evaluator starts on it; nothing reads past an entry.
TEST(SparseModel, StreamsThatRunOutAreRefusedAtStart)
{
    SparseNetFixture fx(11, 72, {64, 48, 27}, 0.4, 8, 2000);
    const size_t lastIdx = fx.idx[2].size();
    struct Case {
        const char* what;
        std::function<void(std::vector<WKX::ModelEntry>&)> spoil;
        std::function<void(std::string&)> flip; // on the body's bytes
    };
    const Case cases[] = {
        {"untouched", [](auto&) {}, nullptr},
        {"the last end group removed",
         [&](auto& e) { cut(entry(e, "weights34_index"), (int)lastIdx - 4, 1); }, nullptr},
        {"the last end byte zeroed",
         [&](auto& e) { entry(e, "weights34_index")->data[lastIdx - 4] = 0; }, nullptr},
        {"layer 0's index stream cut inside a row",
         [&](auto& e) { cut(entry(e, "weights12_index"), (int)fx.idx[0].size() / 2, 1); }, nullptr},
        {"layer 1's weights cut", [&](auto& e) { cut(entry(e, "weights23"), (int)fx.w[1].size() / 2, 1); }, nullptr},
        {"layer 0's weights cut", [&](auto& e) { cut(entry(e, "weights12"), (int)fx.w0.size() / 2, 2); }, nullptr},
        {"layer 1's weights absent",
         [&](auto& e) { e.erase(e.begin() + (entry(e, "weights23") - e.data())); }, nullptr},
        {"layer 0 wider than its streams",
         [&](auto& e) {
             std::vector<int32_t> b = fx.bias[0];
             b.resize(b.size() + 32, 0);
             *entry(e, "bias2") = stream("bias2", "int", 1, (int)b.size(), b, 10, 20);
         },
         nullptr},
        {"var shorter than mean",
         [&](auto& e) {
             entry(e, "var")->rows = 64;
             entry(e, "var")->data.resize(64 * 4);
         },
         nullptr},
        // The last entry's count halved in the table itself.
        {"the last index count flipped", [](auto&) {},
         [](std::string& body) {
             const WKX::MlpHeadLayout& t = WKX::MlpResHeaderV3::layout;
             int32_t n, cols;
             std::memcpy(&n, body.data() + WKX::kMlpCountAt, 4);
             std::memcpy(&cols, body.data() + t.innerAt + 4 * (size_t)(n - 1), 4);
             cols /= 2;
             std::memcpy(&body[t.innerAt + 4 * (size_t)(n - 1)], &cols, 4);
         }},
    };
    restest::Manager m;
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WKX::ModelEntry> e = model_entries(fx);
        c.spoil(e);
        std::string body = sparse_body(e);
        if (c.flip)
            c.flip(body);
        const ResSet k = restest::key(id++, "WKX_MLP");
        ASSERT_EQ(m.addM(k, WKX::write_model("DNN", body, false)), 0);
        WKX::GeneralResourceLink* link = WKX::as_link(m.mgr->Res_query(&k));
        ASSERT_NE(link, nullptr);
        for (SparseIsa isa : {SparseIsa::Scalar, SparseIsa::Avx2}) {
            DecoderDNNCharSparse dec(isa);
            EXPECT_EQ(dec.start(link->pResObj_), std::string(c.what) == "untouched" ? 0 : 50003);
        }
    }
}

// The same faults on arrays of exactly their length, where a walk past an
// end is a heap overflow the sanitizer reports.
TEST(SparseEval, StreamsThatRunOutAreRefusedWithinTheirLength)
{
    SparseNetFixture fx(2, 40, {40, 32, 5}, 0.5, 3);
    struct Case {
        const char* what;
        int layer;
        bool weights; // else the index stream
        size_t drop;  // elements dropped from the end
        uint8_t endByte;
    };
    const Case cases[] = {
        {"layer 0 index without its end group", 0, false, 4, 255},
        {"layer 2 index without its end group", 2, false, 4, 255},
        {"layer 1 index ending in a group's first byte", 1, false, 3, 255},
        {"layer 1 last end byte zeroed", 1, false, 0, 0},
        {"layer 0 weights a group short", 0, true, 4, 255},
        {"layer 2 weights one short", 2, true, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t>& ix = fx.idx[c.layer];
        const size_t wn = c.layer == 0 ? fx.w0.size() : fx.w[c.layer].size();
        const size_t wsz = c.layer == 0 ? 2 : 1;
        const size_t in = c.weights ? ix.size() : ix.size() - c.drop;
        const size_t nw = c.weights ? wn - c.drop : wn;
        std::unique_ptr<uint8_t[]> idx(new uint8_t[in]);
        std::unique_ptr<uint8_t[]> w(new uint8_t[nw * wsz]);
        std::memcpy(idx.get(), ix.data(), in);
        if (c.endByte != 255)
            idx[in - 4] = c.endByte;
        std::memcpy(w.get(), fx.view.weights[c.layer], nw * wsz);
        WKX::SparseNetView v = fx.view;
        v.index[c.layer] = idx.get();
        v.indexLen[c.layer] = in;
        v.weights[c.layer] = w.get();
        v.weightsLen[c.layer] = nw;
        for (SparseIsa isa : {SparseIsa::Scalar, SparseIsa::Sse2, SparseIsa::Avx2}) {
            DecoderDNNCharSparse dec(isa);
            EXPECT_EQ(dec.start_view(v), 50003);
            EXPECT_FALSE(dec.bound());
        }
    }
    // Arrays shorter than the shape they serve.
    for (int which = 0; which < 4; ++which) {
        WKX::SparseNetView v = fx.view;
        (which == 0 ? v.meanLen : which == 1 ? v.varLen : which == 2 ? v.priLen : v.biasLen[1]) -= 1;
        DecoderDNNCharSparse dec;
        EXPECT_EQ(dec.start_view(v), 50003) << which;
    }
}
