// The float fully convolutional speaker-vector extractor: the vector against
// a double evaluation of its own, the same bits for every pool size, the
// gender table, keyword choice, refusals and the pool's size.
#include "FulllyCnn_iVector.h"
#include "VprLPCC.h"
#include "res_fixture.h"
#include "vpr_fixture.h"
#include "wVidInst.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

using namespace vprtest;
using WKX::CnnVectorConv;
using WKX::CnnVectorGroup;
using WKX::FulllyCnn_iVector;

namespace {

// Convolution layers (kernel_h, kernel_w, channels), then the output layer
// of O rows over the last map's D rows; its bias and normalisation have D
// channels.
struct NetSpec {
    std::string name;
    std::vector<std::array<uint32_t, 3>> convs;
    uint32_t pairsPerRow = 1; // O = 2 * D * pairsPerRow
};

// Owns the arrays and names that net points into, so it must outlive any extractor started from
// it, and a copy would still point into the original.
struct FcnnModel {
    explicit FcnnModel(const std::vector<NetSpec>& specs, uint32_t seed = 21)
    {
        std::mt19937 rng(seed);
        std::normal_distribution<float> nd(0.0f, 0.5f);
        std::uniform_real_distribution<float> ud(0.5f, 1.5f);
        arrays.reserve(1000);
        // Appends an array of n random values and returns its address. Positive arrays, used for
        // scale factors, lie between 0.5 and 1.5; the others are normal around 0.
        auto fill = [&](size_t n, bool positive) {
            arrays.emplace_back(n);
            for (float& v : arrays.back())
                v = positive ? ud(rng) : nd(rng);
            return arrays.back().data();
        };
        names.reserve(specs.size());
        for (size_t k = 0; k < specs.size(); ++k) {
            CnnVectorGroup& g = net.groups[k];
            // in and W follow the channels and bands of the map entering the next layer.
            uint32_t in = 1, W = 40;
            const auto& cv = specs[k].convs;
            for (size_t l = 0; l < cv.size(); ++l) {
                CnnVectorConv& c = g.conv[l];
                c.kernelH = cv[l][0];
                c.kernelW = cv[l][1];
                // Half the kernel on each side keeps the frame and band counts for the odd kernels
                // used here.
                c.padH = c.kernelH / 2;
                c.padW = c.kernelW / 2;
                c.inChannels = in;
                c.outChannels = cv[l][2];
                c.weightRows = c.outChannels;
                // One weight row holds the full kernel of one output channel over all its input
                // channels.
                c.weightCols = c.kernelH * c.kernelW * in;
                c.weight = fill((size_t)c.weightRows * c.weightCols, false);
                c.bias = fill(c.outChannels, false);
                c.bnBeta = fill(c.outChannels, false);
                c.bnGamma = fill(c.outChannels, true);
                c.bnMean = fill(c.outChannels, false);
                in = c.outChannels;
                // Mirrors the pooling that halves the bands after each convolution, with odd
                // counts rounded down, as 5 to 2.
                W /= 2;
            }
            CnnVectorConv& o = g.conv[cv.size()];
            // D is the number of values per frame left by the convolutions. Five layers ending in
            // 4 channels leave one band and D = 4; three layers ending in 2 channels leave 5 bands
            // and D = 10.
            const uint32_t D = in * W;
            o.kernelH = o.kernelW = 1;
            o.padH = o.padW = 0;
            o.inChannels = in;
            o.outChannels = D;
            o.weightCols = D;
            // With D = 10 and W = 5 this gives 100 rows, that is 50 pairs, or 5 pairs for each of
            // the 10 normalisation channels.
            o.weightRows = 2 * D * W * specs[k].pairsPerRow;
            o.weight = fill((size_t)o.weightRows * D, false);
            o.bias = fill(D, false);
            o.bnBeta = fill(D, false);
            o.bnGamma = fill(D, true);
            o.bnMean = fill(D, false);
            g.convCount = (int32_t)cv.size() + 1;
            g.inputDim = o.weightRows;
            g.mean = fill(40, false);
            g.var = fill(40, true);
            // the two-class layer: rows D rounded up to 32 apart
            const uint32_t stride = (D + 31) / 32 * 32;
            // Two rows, one stride apart: with D = 2 the second starts at 32 and the array holds
            // 64 values.
            g.speakerWeight = fill((size_t)2 * stride, false);
            g.speakerWeightLen = (uint64_t)2 * stride;
            g.speakerBias = fill(2, false);
            g.speakerBiasLen = 2;
            names.push_back(specs[k].name);
            // The thresholds differ by index, so a lookup can be told apart: network 1 has 1.5.
            net.thresh[k] = 0.5f + (float)k;
        }
        // The pointers are taken after all names are stored, because adding a string to the vector
        // could otherwise move earlier ones.
        for (size_t k = 0; k < specs.size(); ++k)
            net.keywords[k] = &names[k][0];
        net.groupCount = (int32_t)specs.size();
    }
    std::vector<std::vector<float>> arrays;
    std::vector<std::string> names;
    WKX::CnnVectorNet net;
};

// The network on frames [b, e), straight from the layer rules, in double.
std::vector<double> reference_vector(const CnnVectorGroup& g, const WKX::VprLPCC& fea, int b, int e)
{
    // T, W and C describe the map currently in x, stored by channel, frame and band.
    int T = e - b, W = 40, C = 1;
    std::vector<double> x((size_t)T * 40);
    for (int t = 0; t < T; ++t)
        for (int f = 0; f < 40; ++f)
            x[(size_t)t * 40 + f] = ((double)fea.fb_frame(b + t)[f] - g.mean[f]) * g.var[f];
    const int L = g.convCount;
    for (int l = 0; l + 1 < L; ++l) {
        const CnnVectorConv& c = g.conv[l];
        const int O = (int)c.outChannels, kh = (int)c.kernelH, kw = (int)c.kernelW;
        std::vector<double> y((size_t)O * T * W);
        for (int o = 0; o < O; ++o)
            for (int t = 0; t < T; ++t)
                for (int w = 0; w < W; ++w) {
                    double s = 0;
                    for (int m = 0; m < C; ++m)
                        for (int i = 0; i < kh; ++i)
                            for (int j = 0; j < kw; ++j) {
                                // The kernel is centred on the cell; positions outside the map add
                                // nothing, which equals zero padding.
                                const int r = t + i - kh / 2, q = w + j - kw / 2;
                                if (r >= 0 && r < T && q >= 0 && q < W)
                                    s += c.weight[(((size_t)o * C + m) * kh + i) * kw + j] * x[((size_t)m * T + r) * W + q];
                            }
                    // Bias first, then negative sums become 0, then the normalisation. Moving the
                    // cut after the normalisation would lose its negative results.
                    s += c.bias[o];
                    y[((size_t)o * T + t) * W + w] = (std::max(s, 0.0) - c.bnMean[o]) * c.bnGamma[o] + c.bnBeta[o];
                }
        // The last convolution is followed by a 2 x 2 mean that halves frames and bands; earlier
        // layers take the larger of two neighbouring bands and keep the frames.
        const bool last = l == L - 2;
        const int T2 = last ? T / 2 : T, W2 = W / 2;
        x.assign((size_t)O * T2 * W2, 0.0);
        // The lambda holds T and W by reference and uses them to index y, so they must keep the
        // old sizes until pooling is done.
        auto at = [&](int o, int t, int w) { return y[((size_t)o * T + t) * W + w]; };
        for (int o = 0; o < O; ++o)
            for (int t = 0; t < T2; ++t)
                for (int w = 0; w < W2; ++w)
                    x[((size_t)o * T2 + t) * W2 + w] =
                        last ? (at(o, 2 * t, 2 * w) + at(o, 2 * t + 1, 2 * w) + at(o, 2 * t, 2 * w + 1) +
                                at(o, 2 * t + 1, 2 * w + 1)) / 4
                             : std::max(at(o, t, 2 * w), at(o, t, 2 * w + 1));
        // Updated last, once y is no longer read through at().
        T = T2, W = W2, C = O;
    }
    // Output pairs: row p holds outputs 2p and 2p + 1 of every frame, side by side.
    const CnnVectorConv& o = g.conv[L - 1];
    // D equals the remaining channels times bands, and the O rows are used two by two.
    const int D = (int)o.weightCols, O = (int)o.weightRows;
    std::vector<double> rows((size_t)(O / 2) * 2 * T);
    for (int p = 0; p < O / 2; ++p)
        for (int t = 0; t < T; ++t)
            for (int h = 0; h < 2; ++h) {
                double s = 0;
                // The map's buffer is read as D rows of T values in memory order, without
                // rearranging. With 2 channels, 5 bands and T = 50, row 1 starts at element 50,
                // which is channel 0, frame 10, band 0. With one band left, a row is simply a
                // channel.
                for (int d = 0; d < D; ++d)
                    s += x[(size_t)d * T + t] * o.weight[(size_t)(2 * p + h) * D + d];
                rows[(size_t)p * 2 * T + 2 * t + h] = s;
            }
    // Bias by row, the normalisation by channels of W rows each (W bands
    // were left), then each row's mean.
    for (int c = 0; c < D; ++c)
        for (int i = 0; i < 2 * T; ++i)
            rows[(size_t)c * 2 * T + i] += o.bias[c];
    // Covers D * W rows. With D = 10 and W = 5, channel 0 normalises rows 0 to 4 and channel 1
    // rows 5 to 9, whereas the bias above went to rows 0 to 9, one value each.
    for (int c = 0; c < (int)o.outChannels; ++c)
        for (int i = 0; i < W * 2 * T; ++i) {
            double& r = rows[(size_t)c * W * 2 * T + i];
            r = (std::max(r, 0.0) - o.bnMean[c]) * o.bnGamma[c] + o.bnBeta[c];
        }
    // The vector is the mean of the first D rows over both outputs of each frame. T must be at
    // least 1 after the halving, or this would divide by 0.
    std::vector<double> v(D);
    for (int c = 0; c < D; ++c) {
        double s = 0;
        for (int i = 0; i < 2 * T; ++i)
            s += rows[(size_t)c * 2 * T + i];
        v[c] = s / (2 * T);
    }
    return v;
}

void expect_near(const std::vector<float>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    // The tolerance grows with the wanted value, 1e-4 near 0 and 1e-3 at 9, because the extractor
    // sums in float and the reference in double.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4 * (1.0 + std::fabs(want[i]))) << i;
}

void set_threads(int n)
{
    // Goes to the process-wide block because the extractor's constructor takes the pool size from
    // there, not from the caller's copy.
    VprCfg::instance().set_para_value("wvpr_param_nCalThread", std::to_string(n).c_str());
}

class FcnnIVector : public ::testing::Test {
protected:
    FcnnIVector()
        // six layers bring the 40 bands to 1 (the fourth pools 5 bands to 2);
        // three layers leave 5 bands to the output layer
        : model({{"hello", {{3, 3, 2}, {3, 3, 3}, {1, 3, 2}, {3, 1, 3}, {3, 3, 4}}},
                 {"world", {{3, 3, 2}, {1, 1, 2}, {3, 3, 2}}}}),
          kw({{"hello", {1}}, {"other", {3}}}), fea(40)
    {
        // Selects the float extractor's kind, which the comparison test at the end relies on.
        VprCfg::instance().set_para_value("wvpr_param_nIvectorType", "2");
        std::mt19937 rng(4);
        std::uniform_int_distribution<int32_t> d(-40000, 40000);
        // More frames than the ring's 512, so the oldest are gone and the tests count their spans
        // from fb_begin().
        for (int t = 0; t < 530; ++t) {
            std::vector<int32_t> f(40);
            for (int32_t& v : f)
                v = d(rng);
            fea.push(f.data());
        }
        // The items point at members of this fixture, so the list is filled after model and kw are
        // built. The names overlap in "hello" alone: "world" has no keyword record and "other" no
        // network.
        list = {item(&model.net, "WKX_VPR_MLP"), item(&kw.net, "WKX_KEYWORD"), item(nullptr, "WKX_KEYWORD")};
    }
    // Restores the defaults so that the kind and thread count set here do not reach other tests.
    ~FcnnIVector() override { VprCfg::instance() = VprCfg(); }

    std::vector<float> run(FulllyCnn_iVector& x, const char* keyword, int b, int e, int32_t* idx = nullptr,
                           int32_t want = 0)
    {
        // The length comes from the extractor, so start must have run. The fill of -99 lets a
        // caller see that no vector was written.
        std::vector<float> v((size_t)x.get_ivector_dim(), -99.0f);
        int32_t i = -9;
        // The return code is checked here against want, so the tests that expect a refusal pass
        // its code.
        EXPECT_EQ(x.flush(&fea, keyword, (int32_t)std::strlen(keyword), b, e, &i, v.data()), want);
        if (idx)
            *idx = i;
        return v;
    }

    FcnnModel model;
    Keywords kw;
    WKX::VprLPCC fea;
    VprCfg cfg;
    std::vector<WkxResItem> list;
};

} // namespace

TEST_F(FcnnIVector, VectorEqualsADoubleEvaluationForOddEvenAndLongSpans)
{
    // One extractor serves both networks and all spans, so values left over from a longer run
    // would show in a shorter one.
    FulllyCnn_iVector x(&cfg);
    ASSERT_EQ(x.start(list.data(), (int32_t)list.size()), 0);
    const int b0 = fea.fb_begin();
    // 500 frames: beyond the 384 the buffers once held, within the ring's 512
    struct Span {
        // Lengths of 100, 37, 500 and 2 frames. The odd one loses a frame in the mean pooling, and
        // the shortest leaves a single frame.
        int b, e;
    } spans[] = {{b0 + 10, b0 + 110}, {b0 + 3, b0 + 40}, {b0, b0 + 500}, {b0 + 100, b0 + 102}};
    for (const char* kwd : {"hello", "world"}) {
        const int k = kwd[0] == 'h' ? 0 : 1;
        for (const Span& s : spans) {
            SCOPED_TRACE(::testing::Message() << kwd << " [" << s.b << ", " << s.e << ")");
            int32_t idx = -9;
            std::vector<float> v = run(x, kwd, s.b, s.e, &idx);
            EXPECT_EQ(idx, k);
            // The buffer has the length of the longest vector in the model, 10, while "hello"
            // fills 4, so the rest is cut before comparing.
            const int D = FulllyCnn_iVector::vector_dim(model.net.groups[k]);
            v.resize(D);
            expect_near(v, reference_vector(model.net.groups[k], fea, s.b, s.e));
        }
    }
    // The largest network counts: "world" leaves 5 bands of 2 channels.
    EXPECT_EQ(x.get_ivector_dim(), 5 * 2);
}

TEST_F(FcnnIVector, SameBitsForEveryPoolSize)
{
    std::vector<float> first;
    for (int n = 1; n <= 8; ++n) {
        // Set before construction, because a pool that is already built does not change its size.
        set_threads(n);
        FulllyCnn_iVector x(&cfg);
        ASSERT_EQ(x.pool_threads(), n);
        ASSERT_EQ(x.start(list.data(), (int32_t)list.size()), 0);
        std::vector<float> v = run(x, "world", fea.fb_begin() + 7, fea.fb_begin() + 207);
        if (n == 1)
            first = v;
        else
            EXPECT_EQ(0, std::memcmp(first.data(), v.data(), v.size() * sizeof(float))) << n;
    }
}

TEST_F(FcnnIVector, PoolSizeIsTheProcessWideValueAtConstruction)
{
    // The caller's copy is overwritten by the process-wide block first; a
    // value that is no number loads as 0, which the pool clamps to 1.
    struct Row {
        const char* text;
        int threads;
    } rows[] = {{"3", 3}, {"many", 1}, {"12", 8}, {"-2", 1}};
    // A real configuration file is written and loaded, so the text passes through the same parsing
    // as in use.
    const std::string dir = restest::temp_dir();
    for (const Row& r : rows) {
        restest::write_file(dir + "/wkx_g.cfg", std::string("[vpr]\nwvpr_param_nCalThread = ") + r.text + "\n");
        VprCfg::instance().init((dir + "/wkx_g.cfg").c_str());
        // 5 is none of the expected sizes, so taking the caller's copy would be noticed.
        cfg.set_para_value("wvpr_param_nCalThread", "5");
        FulllyCnn_iVector x(&cfg);
        // 12 comes out as 8 and -2 as 1, the two ends of the clamp.
        EXPECT_EQ(x.pool_threads(), r.threads) << r.text;
        set_threads(6); // later changes do not reach a built pool
        EXPECT_EQ(x.pool_threads(), r.threads) << r.text;
    }
}

TEST_F(FcnnIVector, KeywordChoice)
{
    FulllyCnn_iVector x(&cfg);
    ASSERT_EQ(x.start(list.data(), (int32_t)list.size()), 0);
    const int b = fea.fb_begin() + 20, e = b + 90;
    // Kept as the yardstick for the runs without a keyword, which must give the same vector.
    const std::vector<float> hello = run(x, "hello", b, e);
    // No keyword: every network with a keyword entry runs ("world" has none);
    // the index is the model's last network all the same.
    for (const char* none : {"", "undefine"}) {
        int32_t idx = -9;
        EXPECT_EQ(run(x, none, b, e, &idx), hello) << none;
        EXPECT_EQ(idx, 1) << none;
    }
    // An unknown name returns 0 but sets the index to -1 and leaves the vector as it was.
    int32_t idx = 5;
    const std::vector<float> v = run(x, "nobody", b, e, &idx);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(v, std::vector<float>(v.size(), -99.0f)) << "no vector";
    // An empty span is refused with 90013 before there is anything to average.
    run(x, "hello", b, b, nullptr, 90013);

    const char* name = nullptr;
    float th = 0;
    // The lookup goes by the model's index and works for "world" although it has no keyword
    // record.
    ASSERT_EQ(x.get_keyword_info(1, &name, &th), 0);
    EXPECT_STREQ(name, "world");
    EXPECT_FLOAT_EQ(th, 1.5f);
    EXPECT_EQ(x.get_age(nullptr), 90006);
    float g[2] = {7, 7};
    EXPECT_EQ(x.get_gender(g), 90006) << "no gender model";
    // A refused query leaves the caller's array untouched.
    EXPECT_EQ(g[0], 7.0f);
}

TEST_F(FcnnIVector, GenderThroughTheTable)
{
    // The gender network's vector v meets the two-class rows D rounded up to
    // 32 apart; the biases place s0 and s1 where the table index is known.
    FcnnModel gender({{"g", {{3, 3, 2}, {3, 3, 2}, {3, 3, 2}, {3, 3, 2}, {3, 3, 2}}}}, 8);
    CnnVectorGroup& g = gender.net.groups[0];
    // Five poolings bring 40 bands to 1, so D is the last layer's 2 channels.
    const int D = FulllyCnn_iVector::vector_dim(g);
    ASSERT_EQ(D, 2);
    for (int i = D; i < 32; ++i)
        g.speakerWeight[i] = 1e6f; // the gap between the rows must not be read
    const int b = fea.fb_begin() + 5, e = b + 64;
    const std::vector<double> v = reference_vector(g, fea, b, e);
    // What the weights alone contribute to each class; the second row is read from index 32.
    double dot[2] = {0, 0};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < D; ++i)
            dot[c] += v[i] * g.speakerWeight[c * 32 + i];
    const float E[21] = {0, 0, 0, 0, 0.0025f, 0.0067f, 0.0183f, 0.0498f, 0.1353f, 0.3679f, 1.0f,
                         2.7183f, 7.3891f, 20.0855f, 54.5982f, 148.4132f, 403.4288f, 1096.6f, 2981.0f, 8103.1f, 22026.0f};
    struct Row {
        // Traced: -0.5 + 11 = 10.5 gives 10, -11.5 + 11 = -0.5 cuts to 0, and 40 + 11 clamps to
        // 20. The sums stay clear of whole numbers, so float rounding in the network cannot move
        // an index.
        double s0, s1; // wanted sums
        int i0, i1;    // trunc(s + 11) clamped to 0..20
    } rows[] = {{0.3, 0.3, 11, 11}, {-0.5, 0.9, 10, 11}, {-11.5, 9.5, 0, 20}, {-30, 40, 0, 20},
                {2.5, -3.7, 13, 7}, {-8.2, -9.5, 2, 1}};
    const WkxResItem glist[] = {item(&gender.net, "WKX_GENDER_MLP")};
    for (const Row& r : rows) {
        // Subtracting the weights' share makes the class sum come out at the wanted s0 and s1.
        g.speakerBias[0] = (float)(r.s0 - dot[0]);
        g.speakerBias[1] = (float)(r.s1 - dot[1]);
        FulllyCnn_iVector x(&cfg);
        ASSERT_EQ(x.start(glist, 1), 0) << "a gender model alone starts";
        float out[2] = {-1, -1};
        ASSERT_EQ(x.get_gender(out), 0);
        EXPECT_EQ(out[0], 0.0f) << "zeros before the first flush";
        int32_t idx = 3;
        // A null vector is accepted without a speaker network, and the index changes from 3 to -1.
        ASSERT_EQ(x.flush(&fea, "hello", 5, b, e, &idx, nullptr), 0);
        EXPECT_EQ(idx, -1);
        EXPECT_EQ(x.get_ivector_dim(), 0);
        ASSERT_EQ(x.get_gender(out), 0);
        // Entries 0 to 3 are exactly 0, so the sum is exactly 0 when both indices fall there, as 2
        // and 1 in the last row.
        const float sum = 0.0f + E[r.i0] + E[r.i1];
        if (sum == 0.0f) {
            EXPECT_EQ(std::vector<float>(out, out + 2), std::vector<float>(2, 0.0f))
                << "no estimate, not 0/0, when both indices fall in 0..3";
        } else {
            EXPECT_FLOAT_EQ(out[0], E[r.i0] / sum) << r.s0;
            EXPECT_FLOAT_EQ(out[1], E[r.i1] / sum) << r.s1;
            // The estimate must stay readable after stop, so the same value is read a second time.
            x.stop();
            float kept[2] = {-1, -1};
            ASSERT_EQ(x.get_gender(kept), 0) << "the estimate of the last start stays readable";
            EXPECT_EQ(kept[0], out[0]);
        }
    }
}

TEST_F(FcnnIVector, GenderRowsMustReachAsFarAsTheyAreRead)
{
    // D = 2: the second row is read at 32, so a 2 x D entry as the loader
    // copies it is too short; each entry in an array of its own length.
    FcnnModel gender({{"g", {{3, 3, 2}, {3, 3, 2}, {3, 3, 2}, {3, 3, 2}, {3, 3, 2}}}}, 8);
    CnnVectorGroup& g = gender.net.groups[0];
    ASSERT_EQ(FulllyCnn_iVector::vector_dim(g), 2);
    const WkxResItem glist[] = {item(&gender.net, "WKX_GENDER_MLP")};
    const int b = fea.fb_begin() + 5, e = b + 64;
    // Zero biases and zero weights make both class sums 0; both pick entry 11, so the shares are
    // 0.5 each.
    g.speakerBias[0] = g.speakerBias[1] = 0.0f;
    // Row two spans 32 and 33, so 34 values are the least that will do; 4 is a tight 2 x 2 table
    // and 33 is one short.
    for (const size_t len : {4, 33, 34}) {
        std::vector<float> w(len, 0.0f);
        g.speakerWeight = w.data();
        g.speakerWeightLen = len;
        FulllyCnn_iVector x(&cfg);
        restest::LogCapture log;
        int32_t idx = 0;
        float out[2] = {-1, -1};
        if (len < 34) {
            EXPECT_EQ(x.start(glist, 1), 90008) << len;
            EXPECT_NE(log.text().find("start | gender Res: fc7_weight holds " + std::to_string(len) +
                                      " values, its two rows span 34, fc7_bias holds 2 ERROR: ret = 90008"),
                      std::string::npos)
                << log.text();
            // After a refused start the extractor is not running, and flush answers 90004.
            EXPECT_EQ(x.flush(&fea, "hello", 5, b, e, &idx, nullptr), 90004);
        } else {
            ASSERT_EQ(x.start(glist, 1), 0);
            ASSERT_EQ(x.flush(&fea, "hello", 5, b, e, &idx, nullptr), 0);
            ASSERT_EQ(x.get_gender(out), 0);
            EXPECT_EQ(std::vector<float>(out, out + 2), std::vector<float>(2, 0.5f)) << "both sums 0";
        }
    }
}

TEST_F(FcnnIVector, RefusedStarts)
{
    FcnnModel broken({{"hello", {{3, 3, 2}, {3, 3, 2}}}});
    // The layer before gives 2 channels, so an input count of 3 cannot follow it.
    broken.net.groups[0].conv[1].inChannels = 3; // does not chain
    FcnnModel gender({{"g", {{3, 3, 2}, {3, 3, 2}}}});
    gender.net.groups[0].speakerBias = nullptr;
    FcnnModel oneBias({{"g", {{3, 3, 2}, {3, 3, 2}}}});
    oneBias.net.groups[0].speakerBiasLen = 1; // the second class's bias would be read past it
    struct Row {
        const char* what;
        std::vector<WkxResItem> items;
    } rows[] = {
        {"no model", {item(&kw.net, "WKX_KEYWORD")}},
        {"null model", {item(nullptr, "WKX_VPR_MLP"), item(&model.net, "WKX_VPR_MLP")}},
        {"null gender", {item(&model.net, "WKX_VPR_MLP"), item(nullptr, "WKX_GENDER_MLP")}},
        {"layers that do not chain", {item(&broken.net, "WKX_VPR_MLP")}},
        {"gender without its two-class layer", {item(&model.net, "WKX_VPR_MLP"), item(&gender.net, "WKX_GENDER_MLP")}},
        {"gender with one bias", {item(&model.net, "WKX_VPR_MLP"), item(&oneBias.net, "WKX_GENDER_MLP")}},
    };
    // Each row gets a new extractor, so that flush failing with 90004 shows the refused start and
    // not an earlier one.
    for (const Row& r : rows) {
        FulllyCnn_iVector x(&cfg);
        EXPECT_EQ(x.start(r.items.data(), (int32_t)r.items.size()), 90008) << r.what;
        int32_t idx = 0;
        float v[16];
        EXPECT_EQ(x.flush(&fea, "hello", 5, fea.fb_begin(), fea.fb_begin() + 50, &idx, v), 90004) << r.what;
    }
    // A span the ring cannot hold is refused, not read past the buffers.
    FulllyCnn_iVector x(&cfg);
    ASSERT_EQ(x.start(list.data(), (int32_t)list.size()), 0);
    run(x, "hello", 0, 600, nullptr, 90004);
    run(x, "hello", 10, 11, nullptr, 90013); // one frame halves to none
}

TEST_F(FcnnIVector, TheComparisonMakesItForKindTwo)
{
    // The comparison picks its extractor by the kind set to 2 in the fixture.
    WKX::wVidInst vid(&cfg, nullptr);
    ASSERT_EQ(vid.start(list.data(), (int32_t)list.size()), 0);
    const int b = fea.fb_begin() + 30, e = b + 120;
    ASSERT_EQ(vid.flush(&fea, "world", 5, b, e), 0);
    // "world" yields ten values, and read_ivector counts in bytes, hence the expected 40.
    std::vector<float> v(10, 0.0f);
    int32_t len = -1;
    ASSERT_EQ(vid.read_ivector(reinterpret_cast<char*>(v.data()), (int32_t)(v.size() * sizeof(float)), &len), 0);
    EXPECT_EQ(len, 10 * 4);
    // Compared with network 1, so the keyword must have reached the extractor through the
    // comparison.
    expect_near(v, reference_vector(model.net.groups[1], fea, b, e));
    vid.stop();
}
