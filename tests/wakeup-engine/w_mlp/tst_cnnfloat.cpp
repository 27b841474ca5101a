// The float convolutional evaluator: a network with two layers that keep
// frames for their successors, a strided layer that sums up a block, the
// expansion layer and a 1x1 output layer, streamed block by block against
// a whole-stream double reference of its own; the schedule of runs and the
// flush; a shortcut, projection and ceil pooling by hand; the rows' edge
// values; vector products as the scalar ones; layers
// reaching past their arrays refused; no allocation per frame.
#include "../util/wkx_alloc_count.h"
#include "DecoderCNNFloat.h"
#include "cnnfloat_net.h"
#include "mlp_test_helpers.h"
#include "w_mlp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using WKX::DecoderCNNFloat;
using mlptest::random_frames;
using mlptest::row_of;
using mlptest::Softmax;
using mlptest::Stride;
using Driver = mlptest::Driver<DecoderCNNFloat>;

using cnnfloattest::D;
using cnnfloattest::FloatNet;
using cnnfloattest::Kf;
using cnnfloattest::Layer;

namespace {

double leaky(double x) { return x < 0 ? 0.1 * x : x; }

// The whole stream in double: layer outputs per frame tau (1-based, frame 0
// and earlier zero; a layer's output before its first frame zero), and per
// run (after frame t = 5, 9, ...) four rows.
struct Reference {
    const FloatNet& f;
    std::vector<std::vector<double>> X;      // normalised frames, X[0] zero
    std::vector<std::vector<double>> L0, L1; // [tau][c * Kf + h]

    explicit Reference(const FloatNet& n) : f(n) { X.push_back(std::vector<double>(Kf, 0.0)); }

    void frame(const int32_t* x)
    {
        std::vector<double> v(Kf, 0.0);
        for (int k = 0; k < Kf && x; ++k)
            v[k] = ((double)x[k] / 16384.0 - f.mean[k]) * f.var[k];
        X.push_back(v);
    }
    // A 3x3 layer (pad 1 along the values) at frame tau over three inputs.
    static std::vector<double> conv3(const Layer& l, const std::vector<const std::vector<double>*>& in, bool act)
    {
        std::vector<double> y((size_t)l.cout * Kf);
        for (int o = 0; o < l.cout; ++o)
            for (int h = 0; h < Kf; ++h) {
                double a = l.b[o];
                for (int c = 0; c < l.cin; ++c)
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) {
                            const int hh = h - 1 + i;
                            if (hh >= 0 && hh < Kf)
                                a += (double)l.w[((size_t)o * l.cin * 3 + c * 3 + i) * 3 + j] * (*in[j])[c * Kf + hh];
                        }
                y[(size_t)o * Kf + h] = act ? leaky(a) : a;
            }
        return y;
    }
    std::vector<std::vector<double>> run(int t)
    {
        const std::vector<double> z((size_t)4 * Kf, 0.0);
        while ((int)L0.size() <= t) {
            const int tau = (int)L0.size();
            if (tau < 2) {
                L0.push_back(z);
                L1.push_back(z);
                continue;
            }
            std::vector<const std::vector<double>*> in = {&X[tau - 2], &X[tau - 1], &X[tau]};
            L0.push_back(conv3(f.L[0], in, true));
            std::vector<const std::vector<double>*> in1 = {&L0[tau - 2], &L0[tau - 1], &L0[tau]};
            L1.push_back(conv3(f.L[1], in1, true));
        }
        // l2 over L1 at t-6 .. t-3.
        const Layer& l2 = f.L[2];
        std::vector<double> s(l2.cout);
        for (int o = 0; o < l2.cout; ++o) {
            double a = l2.b[o];
            for (int c = 0; c < l2.cin; ++c)
                for (int i = 0; i < Kf; ++i)
                    for (int j = 0; j < 4; ++j) {
                        const int tau = t - 6 + j;
                        const double v = tau < 0 ? 0.0 : L1[tau][c * Kf + i];
                        a += (double)l2.w[((size_t)o * l2.cin * Kf + c * Kf + i) * 4 + j] * v;
                    }
            s[o] = leaky(a);
        }
        // l3: the expansion, weights [cin][cout * 4].
        const Layer& l3 = f.L[3];
        std::vector<double> e((size_t)l3.cout * 4);
        for (int n = 0; n < l3.cout * 4; ++n) {
            double a = l3.b[n / 4];
            for (int c = 0; c < l3.cin; ++c)
                a += s[c] * l3.w[(size_t)c * l3.cout * 4 + n];
            e[n] = a;
        }
        const Layer& l4 = f.L[4];
        std::vector<std::vector<double>> rows(4, std::vector<double>(D));
        for (int p = 0; p < 4; ++p)
            for (int o = 0; o < D; ++o) {
                double a = l4.b[o];
                for (int c = 0; c < l4.cin; ++c)
                    a += l4.w[(size_t)o * l4.cin + c] * e[(size_t)c * 4 + p];
                rows[p][o] = a;
            }
        return rows;
    }
    std::vector<int> score(const std::vector<double>& y) const
    {
        double m = y[0];
        for (double v : y)
            m = std::max(m, v);
        double S = 0;
        for (double v : y)
            S += std::exp(v - m);
        std::vector<int> r;
        for (int j = 0; j < D; ++j)
            r.push_back((int)((y[j] - m - std::log(S) + f.pri[j]) * 256.0));
        return r;
    }
};

std::vector<std::vector<int32_t>> frames(int n, uint32_t seed) { return random_frames(n, Kf, seed, 30000); }

void expect_near_rows(const std::vector<const int16_t*>& got, const std::vector<std::vector<int>>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        for (int j = 0; j < D; ++j)
            EXPECT_NEAR(got[i][j], want[i][j], 1) << "row " << i << " output " << j;
}

} // namespace

TEST(DecoderCnnFloat, StreamedEqualsTheWholeStreamReference)
{
    Stride s(1);
    FloatNet f(3);
    Driver d;
    ASSERT_EQ(d.dec.start(&f.net), 0) << d.dec.error();
    Reference ref(f);
    const auto fr = frames(23, 4);
    std::vector<std::vector<int>> want;
    for (int i = 0; i < 23; ++i) {
        d.write(fr[i].data());
        const int t = i + 1;
        if (t <= 21) // the last two stay held and a flush drops them
            ref.frame(fr[i].data());
        if (t >= 5 && (t - 1) % 4 == 0)
            for (const auto& r : ref.run(t))
                want.push_back(ref.score(r));
    }
    // The first frame never runs; after 4k + 1 frames R = 4k.
    EXPECT_EQ(d.dec.rows_produced(), 20u);
    EXPECT_EQ(d.dec.batch_count(), 2);
    // A flush drops the 2 held frames and pushes zero frames for the rest:
    // 21 placed, 20 rowed: one run of 4 zero frames, for 1 row.
    d.dec.process(true);
    EXPECT_EQ(d.dec.frames_placed(), 25u);
    EXPECT_EQ(d.dec.rows_produced(), 21u);
    for (int z = 0; z < 4; ++z)
        ref.frame(nullptr);
    want.push_back(ref.score(ref.run(25)[0]));
    expect_near_rows(d.read(64), want);
}

TEST(DecoderCnnFloat, RowsAndKernels)
{
    Stride s(1);
    // Equal final values with D = 3: -281 each (256 ln 3) before the offset.
    {
        FloatNet f(5, 0.25f, true);
        Driver d;
        ASSERT_EQ(d.dec.start(&f.net), 0);
        const auto fr = frames(5, 1);
        for (const auto& x : fr)
            d.write(x.data());
        const auto r = d.read(8);
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(row_of(r[0], D), (std::vector<int16_t>{-281, -281 - 128, -281}));
        Softmax off(false);
        Driver e;
        ASSERT_EQ(e.dec.start(&f.net), 0);
        for (const auto& x : fr)
            e.write(x.data());
        EXPECT_EQ(row_of(e.read(8)[0], D), (std::vector<int16_t>{64, 64, 64}));
    }
    // The SSE2 and AVX2 products score as the scalar one.
    FloatNet f(9);
    Driver a(WKX::DenseIsa::Scalar), b;
    ASSERT_EQ(a.dec.start(&f.net), 0);
    ASSERT_EQ(b.dec.start(&f.net), 0);
    const auto fr = frames(41, 2);
    size_t rows = 0;
    for (const auto& x : fr) {
        a.write(x.data());
        b.write(x.data());
        const auto ra = a.read(8), rb = b.read(8);
        ASSERT_EQ(ra.size(), rb.size());
        for (size_t i = 0; i < ra.size(); ++i)
            EXPECT_EQ(row_of(ra[i], D), row_of(rb[i], D)) << rows + i;
        rows += ra.size();
    }
    EXPECT_EQ(rows, 40u);
}

TEST(DecoderCnnFloat, RefusesLayersPastTheirArrays)
{
    const struct {
        const char* what;
        void (*cut)(FloatNet&);
    } cuts[] = {
        {"weights", [](FloatNet& f) { f.net.layers[1].weight_len -= 1; }},
        {"bias", [](FloatNet& f) { f.net.layers[4].bias_len = 2; }},
        {"expansion weights", [](FloatNet& f) { f.net.layers[3].weight_len = 6 * 5 * 4 - 1; }},
        {"stride", [](FloatNet& f) { f.net.layers[2].stride_w = 0; }},
        {"rows", [](FloatNet& f) { f.net.output_count = 4; f.net.prior_len = 4; }},
    };
    for (const auto& c : cuts) {
        FloatNet f(1);
        ASSERT_EQ(DecoderCNNFloat().start(&f.net), 0) << c.what;
        c.cut(f);
        EXPECT_EQ(DecoderCNNFloat().start(&f.net), WMLP_ERROR_INVALID_PARA_VALUE) << c.what;
    }
}

TEST(DecoderCnnFloat, NoAllocationPerFrameOnceWarm)
{
    FloatNet f(2);
    Driver d;
    ASSERT_EQ(d.dec.start(&f.net), 0);
    const auto fr = frames(200, 6);
    const int16_t* rows[64];
    for (int i = 0; i < 40; ++i) {
        d.write(fr[i].data());
        d.dec.read_rows(rows, 64);
    }
    const long before = g_allocs.load();
    for (int i = 40; i < 200; ++i) {
        d.write(fr[i].data());
        d.dec.read_rows(rows, 64);
    }
    EXPECT_EQ(g_allocs.load() - before, 0);
}

// A shortcut by hand: layer 0 (x1) projects into the shortcut (2x + 1),
// is leaky (0.1) and max-pooled over 2 values with stride 2 (3 values: 2
// rows, the second clipped to the last value); layer 1 takes one pooled
// row over its held frames and adds the shortcut; the expansion and the
// output layer pass it on. Constant frames a, b, c; the third run's rows.
TEST(DecoderCnnFloat, ShortcutProjectionAndCeilPooling)
{
    Stride s(1);
    Softmax off(false);
    const struct {
        float a, b, c;
        int row;       // the pooled row layer 1 takes
        int16_t score; // 256 x (pooled + 2a + 1), leaky when negative
    } cases[] = {
        {0.5f, -1.0f, 2.0f, 0, 640},    // max(0.5, -0.1) + 2
        {0.5f, -1.0f, 2.0f, 1, 1024},   // the clipped window: 2 + 2
        {-1.0f, -2.0f, 1.0f, 0, -28},   // (max(-0.1, -0.2) - 1) x 0.1
    };
    for (const auto& c : cases) {
        std::vector<float> mean(3, 0.0f), var(3, 1.0f), pri(1, 0.0f);
        std::vector<float> w0{1}, b0{0}, w1(12, 0.0f), b1{0}, w2{1, 1, 1, 1}, b2{0}, w3{1}, b3{0}, wp{2}, bp{1};
        w1[(size_t)c.row * 6] = 1.0f;
        WKX::CNNMemResFloat net;
        cnnfloattest::bind_vectors(net, mean, var, pri, 4);
        net.prj_count = 1;
        net.pool_count = 1;
        cnnfloattest::bind_layer(net.layers[0], 1, 1, 1, 1, 1, 1, w0, b0);
        cnnfloattest::bind_layer(net.layers[1], 1, 1, 2, 6, 1, 6, w1, b1);
        cnnfloattest::bind_layer(net.layers[2], 1, 1, 1, 4, 1, 1, w2, b2);
        cnnfloattest::bind_layer(net.layers[3], 1, 1, 1, 1, 1, 1, w3, b3);
        cnnfloattest::bind_layer(net.layers[4], 1, 1, 1, 1, 1, 1, wp, bp);
        for (int l : {0, 1, 3, 4})
            net.layers[l].weight_dim_b = l == 1 ? 12 : 1;
        net.layers[0].pool_after = 1;
        net.layers[1].sum_after = 1;
        WKX::CnnLayerDesc& pool = net.layers[5];
        pool.kernel_h = 2;
        pool.stride_h = 2;
        pool.kernel_w = pool.stride_w = 1;
        Driver d;
        ASSERT_EQ(d.dec.start(&net), 0) << d.dec.error();
        const std::vector<int32_t> x{(int32_t)(c.a * 16384), (int32_t)(c.b * 16384), (int32_t)(c.c * 16384)};
        for (int i = 0; i < 13; ++i)
            d.write(x.data());
        const auto rows = d.read(16);
        ASSERT_EQ(rows.size(), 12u);
        for (int r = 8; r < 12; ++r)
            EXPECT_EQ(rows[r][0], c.score) << "row " << r << " of case " << c.row << " " << c.a;
    }
}

// The product across positions: every form equals the scalar rule bit for
// bit (lanes by k mod 4, then ((l0 + l1) + l2) + l3), through the 8- and
// 4-position bodies, their tails and an odd output; and stays near the sum
// in double.
TEST(DecoderCnnFloat, PlanarProductsEqualTheScalarRule)
{
    const struct {
        int O, K, P;
    } shapes[] = {{1, 4, 1}, {3, 8, 3}, {4, 12, 32}, {5, 36, 13}, {2, 128, 8}, {7, 20, 21}};
    const WKX::DenseKernels ref = WKX::dense_kernels(WKX::DenseIsa::Scalar);
    std::mt19937 g(8);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (const auto& sh : shapes) {
        std::vector<float> w((size_t)sh.O * sh.K), col((size_t)sh.K * sh.P);
        for (float& x : w)
            x = u(g);
        for (float& x : col)
            x = u(g);
        std::vector<float> want((size_t)sh.O * sh.P);
        ref.planar(w.data(), sh.O, sh.K, col.data(), sh.P, want.data());
        for (int o = 0; o < sh.O; ++o)
            for (int p = 0; p < sh.P; ++p) {
                double d = 0;
                for (int k = 0; k < sh.K; ++k)
                    d += (double)w[(size_t)o * sh.K + k] * col[(size_t)k * sh.P + p];
                EXPECT_NEAR(want[(size_t)o * sh.P + p], d, 1e-4 * sh.K) << sh.K << " " << p;
            }
        for (const auto isa : {WKX::DenseIsa::Sse2, WKX::DenseIsa::Best}) {
            std::vector<float> got(want.size(), -1.0f);
            WKX::dense_kernels(isa).planar(w.data(), sh.O, sh.K, col.data(), sh.P, got.data());
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size() * sizeof(float)))
                << "O " << sh.O << " K " << sh.K << " P " << sh.P << " isa " << (int)isa;
        }
    }
}
