// The CNN speaker-vector extractor: windows of a span, the network against a
// direct double-precision evaluation of its own, refusals.
#include "Cnn_iVector.h"
#include "VprLPCC.h"
#include "res_fixture.h"
#include "vpr_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <random>

using namespace vprtest;
using WKX::Cnn_iVector;
using WKX::CnnVectorConv;
using WKX::CnnVectorGroup;

namespace {

// A CNN speaker-vector model of random values; layer shapes per keyword as
// (kernel_h, kernel_w, num_output).
struct CnnModel {
    // Builds one group per keyword, in the order of kws, so a keyword's position there is its
    // model index. The net holds bare pointers into arrays and names: both must live as long as it
    // does, and a copied CnnModel would still point into the original.
    CnnModel(const std::vector<std::pair<std::string, std::vector<std::array<uint32_t, 3>>>>& kws, uint32_t D)
    {
        std::mt19937 rng(13);
        std::normal_distribution<float> nd(0.0f, 0.4f);
        std::uniform_real_distribution<float> ud(0.5f, 1.5f);
        // Adds one array and returns its address. Positive values, 0.5 to 1.5, go to the scales
        // and variances, so the square root in the batch normalisation never sees a negative
        // number; the others spread around 0.
        auto fill = [&](size_t n, bool positive) {
            arrays.emplace_back(n);
            for (float& v : arrays.back())
                v = positive ? ud(rng) : nd(rng);
            return arrays.back().data();
        };
        arrays.reserve(1000);
        names.reserve(kws.size());
        for (size_t k = 0; k < kws.size(); ++k) {
            CnnVectorGroup& g = net.groups[k];
            uint32_t in = 1;
            for (size_t l = 0; l < kws[k].second.size(); ++l) {
                CnnVectorConv& c = g.conv[l];
                c.kernelH = kws[k].second[l][0];
                c.kernelW = kws[k].second[l][1];
                // Half the kernel as padding keeps the map's size for odd kernels: 3 pads by 1, 1
                // pads by 0. The speaker input size below relies on this, since it lets only the
                // pooling shrink the map.
                c.padH = c.kernelH / 2;
                c.padW = c.kernelW / 2;
                c.inChannels = in;
                c.outChannels = kws[k].second[l][2];
                // One row per output channel, each holding the kernels of all input channels one
                // after the other. The reference indexes the weights in the same order.
                c.weight = fill((size_t)c.outChannels * c.kernelH * c.kernelW * in, false);
                c.weightRows = c.outChannels;
                c.weightCols = c.kernelH * c.kernelW * in;
                c.bias = fill(c.outChannels, false);
                c.bnBeta = fill(c.outChannels, false);
                c.bnGamma = fill(c.outChannels, true);
                c.bnMean = fill(c.outChannels, false);
                c.bnVar = fill(c.outChannels, true);
                in = c.outChannels;
            }
            const uint32_t L = (uint32_t)kws[k].second.size();
            g.convCount = (int32_t)L;
            // Each layer's pooling halves both axes. Two layers ending in 2 channels give 2 * 32 *
            // 10 = 640 values; one layer with 1 channel gives 64 * 20 = 1280.
            g.speakerInDim = in * (128 >> L) * (40 >> L);
            g.speakerOutDim = D;
            g.inputDim = g.speakerInDim;
            g.speakerWeight = fill((size_t)D * g.speakerInDim, false);
            g.speakerBias = fill(D, false);
            // One mean and one scale for each value of the 128 x 40 window, hence 5120.
            g.mean = fill(5120, false);
            g.var = fill(5120, true);
            names.push_back(kws[k].first);
            net.thresh[k] = 0.25f * (float)(k + 1);
        }
        // The pointers are taken after the last push_back: a short string can keep its characters
        // inside the object itself, so they would move if names grew.
        for (size_t k = 0; k < kws.size(); ++k)
            net.keywords[k] = &names[k][0];
        net.groupCount = (int32_t)kws.size();
    }
    std::vector<std::vector<float>> arrays;
    std::vector<std::string> names;
    WKX::CnnVectorNet net;
};

// The network on one window, straight from the layer rules, in double.
std::vector<double> reference_vector(const CnnVectorGroup& g, const std::vector<float>& window)
{
    // T rows, F bands and M channels describe the current map; every layer ends by updating them.
    int T = 128, F = 40, M = 1;
    std::vector<double> x(5120);
    // var is multiplied, not divided by, so it acts as a ready scale.
    for (int i = 0; i < 5120; ++i)
        x[i] = ((double)window[i] - g.mean[i]) * g.var[i];
    for (int l = 0; l < g.convCount; ++l) {
        const CnnVectorConv& c = g.conv[l];
        const int O = (int)c.outChannels, kh = (int)c.kernelH, kw = (int)c.kernelW;
        std::vector<double> y((size_t)O * T * F);
        for (int o = 0; o < O; ++o)
            for (int t = 0; t < T; ++t)
                for (int f = 0; f < F; ++f) {
                    double s = c.bias[o];
                    for (int m = 0; m < M; ++m)
                        for (int i = 0; i < kh; ++i)
                            for (int j = 0; j < kw; ++j) {
                                // The kernel is centred on the cell, and positions outside the map
                                // are skipped, which equals padding with zeros. With kh = 3 and t
                                // = 0, i = 0 gives r = -1 and adds nothing.
                                const int r = t + i - kh / 2, q = f + j - kw / 2;
                                if (r >= 0 && r < T && q >= 0 && q < F)
                                    s += c.weight[(((size_t)o * M + m) * kh + i) * kw + j] * x[((size_t)m * T + r) * F + q];
                            }
                    // Negative sums are cut to 0 before the batch normalisation, not after it.
                    // Swapping the two steps would give other values, because the normalisation
                    // can turn a 0 into a negative number.
                    s = std::max(0.0, s);
                    // bnVar is a variance, so its root is taken; 1e-5 keeps the divisor above 0.
                    y[((size_t)o * T + t) * F + f] =
                        (s - c.bnMean[o]) / std::sqrt((double)c.bnVar[o] + 1e-5) * c.bnGamma[o] + c.bnBeta[o];
                }
        const int T2 = T / 2, F2 = F / 2;
        x.assign((size_t)O * T2 * F2, 0.0);
        for (int o = 0; o < O; ++o)
            for (int t = 0; t < T2; ++t)
                for (int f = 0; f < F2; ++f) {
                    const double v[4] = {y[((size_t)o * T + 2 * t) * F + 2 * f], y[((size_t)o * T + 2 * t) * F + 2 * f + 1],
                                         y[((size_t)o * T + 2 * t + 1) * F + 2 * f],
                                         y[((size_t)o * T + 2 * t + 1) * F + 2 * f + 1]};
                    // The last layer averages each 2 x 2 block, the earlier ones take its maximum.
                    // A group with one layer, such as "world", therefore only averages.
                    x[((size_t)o * T2 + t) * F2 + f] = l == g.convCount - 1 ? (v[0] + v[1] + v[2] + v[3]) / 4
                                                                          : std::max({v[0], v[1], v[2], v[3]});
                }
        T = T2, F = F2, M = O;
    }
    // A plain linear projection of the flattened map, channel by channel, with no activation after
    // it.
    std::vector<double> out(g.speakerOutDim);
    for (uint32_t j = 0; j < g.speakerOutDim; ++j) {
        double s = g.speakerBias[j];
        for (uint32_t i = 0; i < g.speakerInDim; ++i)
            s += x[i] * g.speakerWeight[(size_t)j * g.speakerInDim + i];
        out[j] = s;
    }
    return out;
}

// Sets up a model with "hello" at index 0 and "world" at index 1, both giving vectors of 3 values,
// and 400 random frames of 40 bands. The keyword records come in another order and include one the
// model lacks, so an index taken from the records instead of the model would show. cfg is declared
// before x and is thus constructed when x receives its address.
class CnnIVector : public ::testing::Test {
protected:
    CnnIVector()
        : model({{"hello", {{{3, 3, 2}}, {{1, 3, 2}}}}, {"world", {{{3, 1, 1}}}}}, 3),
          kw({{"world", {1}}, {"hello", {2}}, {"other", {3}}}), fea(40), x(&cfg)
    {
        // This goes to the process-wide block, not to the cfg handed to x, so the destructor has
        // to restore the defaults for later tests.
        VprCfg::instance().set_para_value("wvpr_param_nIvectorType", "1");
        std::mt19937 rng(2);
        std::uniform_int_distribution<int32_t> d(-30000, 60000);
        for (int t = 0; t < 400; ++t) {
            std::vector<int32_t> f(40);
            for (int32_t& v : f)
                v = d(rng);
            fea.push(f.data());
        }
        // The last item is a keyword entry without data; start has to accept the list all the
        // same.
        list = {item(&model.net, "WKX_VPR_MLP"), item(&kw.net, "WKX_KEYWORD"), item(nullptr, "WKX_KEYWORD")};
    }
    ~CnnIVector() override { VprCfg::instance() = VprCfg(); }

    // The mean of the reference vectors of windows given by their frames.
    std::vector<double> mean_of(int k, const std::vector<std::vector<int>>& windows)
    {
        // Sums in double, with each window weighing 1 / count. The size 3 is the speaker dimension
        // given to the model above.
        std::vector<double> sum(3, 0.0);
        for (const auto& frames : windows) {
            std::vector<float> w;
            // Frames are joined row by row into the 128 * 40 = 5120 values that reference_vector
            // reads.
            for (int t : frames)
                w.insert(w.end(), fea.fb_frame(t), fea.fb_frame(t) + 40);
            const std::vector<double> v = reference_vector(model.net.groups[k], w);
            for (int j = 0; j < 3; ++j)
                sum[j] += v[j] / (double)windows.size();
        }
        return sum;
    }

    CnnModel model;
    Keywords kw;
    WKX::VprLPCC fea;
    VprCfg cfg;
    Cnn_iVector x;
    std::vector<WkxResItem> list;
};

// frames a to b - 1, then the span's last frame until the window has 128 rows
std::vector<int> rows(int a, int b, int last)
{
    std::vector<int> r(b - a);
    std::iota(r.begin(), r.end(), a);
    // rows(20, 120, 119) holds 100 frames and then frame 119 another 28 times; rows(20, 148, 149)
    // is already full, so its third argument goes unused.
    while (r.size() < 128)
        r.push_back(last);
    return r;
}

} // namespace

// Checks how a span is cut, by comparing with the mean over hand-listed windows. Up to 130 frames
// give one window here, so in 20 to 150 the frames 148 and 149 are not used. Longer spans get full
// windows from the start and a last one that begins 127 frames before the end: 350 - 127 = 223 for
// the span 50 to 350. That one has 127 frames of its own and repeats the last frame once.
TEST_F(CnnIVector, SpansBecomeWindowsOf128Rows)
{
    ASSERT_EQ(x.start(list.data(), (int32_t)list.size()), 0);
    EXPECT_EQ(x.get_ivector_dim(), 3);
    struct Row {
        int b, e;
        std::vector<std::vector<int>> windows;
    } spans[] = {
        {20, 120, {rows(20, 120, 119)}},
        {20, 150, {rows(20, 148, 149)}},
        {10, 266, {rows(10, 138, 265), rows(139, 266, 265)}},
        {50, 350, {rows(50, 178, 349), rows(178, 306, 349), rows(223, 350, 349)}},
        {5, 6, {rows(5, 6, 5)}},
    };
    for (const Row& s : spans) {
        std::vector<float> iv(3, 0.0f);
        // -9 is no index the extractor gives in these tests, so a flush that leaves idx alone
        // would be noticed.
        int32_t idx = -9;
        ASSERT_EQ(x.flush(&fea, "hello", 5, s.b, s.e, &idx, iv.data()), 0);
        EXPECT_EQ(idx, 0);
        const std::vector<double> ref = mean_of(0, s.windows);
        // The tolerance is absolute near 0 and grows with the reference, as the extractor's vector
        // is float and the reference double.
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(iv[j], ref[j], 2e-3 * (1 + std::fabs(ref[j]))) << "span of " << s.e - s.b << ", value " << j;
    }
    const WKX::WkxPldaRes* plda = nullptr;
    ASSERT_EQ(x.get_plda_res(&plda, 0), 0);
    EXPECT_EQ(plda->P, model.net.groups[0].pldaP);
}

// Separates the two ways of getting no vector: an empty span is an error, while an unknown keyword
// returns 0 with index -1 and leaves the output as it was, here all 7. A caller therefore has to
// look at the index as well as the return code.
TEST_F(CnnIVector, KeywordsAndRefusals)
{
    ASSERT_EQ(x.start(list.data(), (int32_t)list.size()), 0);
    std::vector<float> iv(3, 7.0f);
    int32_t idx = 0;
    EXPECT_EQ(x.flush(&fea, "hello", 5, 30, 30, &idx, iv.data()), 90013);
    EXPECT_EQ(x.flush(&fea, "nobody", 6, 0, 50, &idx, iv.data()), 0);
    EXPECT_EQ(idx, -1) << "a keyword the model does not know";
    EXPECT_EQ(iv, std::vector<float>(3, 7.0f));

    // The result is the vector of group 1 alone, not a mix of both keywords: 100 frames and then
    // frame 99 repeated, through the "world" layer.
    ASSERT_EQ(x.flush(&fea, "", 0, 0, 100, &idx, iv.data()), 0);
    EXPECT_EQ(idx, 1) << "no keyword: the last model keyword's index";
    const std::vector<double> ref = mean_of(1, {rows(0, 100, 99)});
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(iv[j], ref[j], 2e-3 * (1 + std::fabs(ref[j])));
    const char* name = nullptr;
    float th = 0;
    ASSERT_EQ(x.get_keyword_info(1, &name, &th), 0);
    EXPECT_STREQ(name, "world");
    // Exact equality holds because 0.25 * (1 + 1) = 0.5 has an exact float form.
    EXPECT_EQ(th, 0.5f);
    // This extractor offers neither gender nor age, so both calls must report failure.
    EXPECT_NE(x.get_gender(iv.data()), 0);
    EXPECT_NE(x.get_age(iv.data()), 0);
    EXPECT_EQ(x.stop(), 0);

    const WkxResItem noModel[] = {item(&kw.net, "WKX_KEYWORD")};
    {
        // The block ends the capture before the starts below, which make log lines of their own.
        restest::LogCapture log;
        EXPECT_EQ(x.start(noModel, 1), 90008);
        EXPECT_NE(log.text().find("start | CNNVector Res is NULL ERROR: ret = 90008"), std::string::npos);
    }
    // Each change from here on is undone before the next one, so each refusal has a single cause.
    // The first leaves 639 inputs where the layers give 640. The last start returns 0, which shows
    // that the model is whole again and that refusals do not block a later start.
    model.net.groups[0].speakerInDim -= 1;
    EXPECT_EQ(x.start(list.data(), (int32_t)list.size()), 90008) << "a projection that reads less than the layers give";
    model.net.groups[0].speakerInDim += 1;
    // The first layer gives 2 channels, and the second now claims to read 3.
    model.net.groups[0].conv[1].inChannels = 3;
    EXPECT_EQ(x.start(list.data(), (int32_t)list.size()), 90008) << "channels that do not chain";
    model.net.groups[0].conv[1].inChannels = 2;
    // A 1 x 3 kernel over 2 channels needs 6 weights per output; 5 would make the convolution read
    // past the row.
    model.net.groups[0].conv[1].weightCols -= 1;
    EXPECT_EQ(x.start(list.data(), (int32_t)list.size()), 90008) << "a weight entry narrower than the kernel";
    model.net.groups[0].conv[1].weightCols += 1;
    EXPECT_EQ(x.start(list.data(), (int32_t)list.size()), 0);
}

// A float body as the writer stores it and the loader builds it.
TEST_F(CnnIVector, ALoadedBodyRunsAsItsLayersSay)
{
    // Takes a model through the writer and the loader, then compares the extractor with the
    // reference run on the loaded net itself. A wrong shape in loading shows up in the sizes or in
    // the refusal of start.
    std::mt19937 rng(6);
    std::normal_distribution<float> nd(0.0f, 0.3f);
    // With lo above 0 the values are lo plus a magnitude, so none falls below lo; otherwise they
    // spread around 0. The floats are stored as their raw bytes.
    auto floats = [&](const std::string& name, int rows, int cols, float lo = 0.0f) {
        std::vector<float> v((size_t)rows * cols);
        for (float& f : v)
            f = lo > 0 ? lo + std::fabs(nd(rng)) : nd(rng);
        WKX::ModelEntry e;
        e.name = name;
        e.type = "float";
        e.rows = rows;
        e.cols = cols;
        e.data = std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
        return e;
    };
    // The shapes have to chain: 9 = 3 * 3 * 1 weights for each of 2 outputs, 18 = 3 * 3 * 2 for
    // each of 3 outputs, and 960 = 3 * 32 * 10 values after two poolings.
    std::vector<WKX::ModelEntry> e = {floats("conv1_weight", 2, 9),       floats("conv1_bias", 2, 1),
                                      floats("conv2_weight", 3, 18),      floats("conv2_bias", 3, 1),
                                      floats("speaker_weight", 4, 960),   floats("speaker_bias", 4, 1),
                                      floats("factor", 1, 1),             floats("mean", 5120, 1),
                                      floats("var", 5120, 1, 0.5f)};
    // Layer j has j + 1 outputs, so bn1 has 2 rows and bn2 has 3. Only the moving variance needs
    // the lower bound of 0.5, because its root is a divisor.
    for (int j = 1; j <= 2; ++j)
        for (const char* bn : {"_beta", "_gamma", "_moving_mean", "_moving_var"})
            e.push_back(floats("bn" + std::to_string(j) + bn, j + 1, 1, std::string(bn) == "_moving_var" ? 0.5f : 0.0f));
    restest::Manager m;
    const ResSet vec = restest::key(1, "WKX_VPR_MLP");
    const std::string body = WKX::write_cnn_vector_body(
        {WKX::write_mlp_table("MLP_RES_CNN_VETOR_FLOAT", e, {{"keyword", "hello"}, {"thresh", "0.5"}})});
    ASSERT_EQ(m.addM(vec, WKX::write_model("DNN", body, false)), 0);
    WKX::GeneralResourceLink* link = WKX::as_link(m.mgr->Res_query(&vec));
    ASSERT_NE(link, nullptr);
    const WKX::CnnVectorNet* net = WKX::mem_res_cast<WKX::CnnVectorNet>(static_cast<WKX::WkxMemResBase*>(link->pResObj_));
    ASSERT_NE(net, nullptr);

    // start gets the loaded object itself, and net is a typed view of the same object, so both
    // sides read the same weights.
    const WkxResItem loaded[] = {item(link->pResObj_, "WKX_VPR_MLP"), item(&kw.net, "WKX_KEYWORD")};
    ASSERT_EQ(x.start(loaded, 2), 0);
    EXPECT_EQ(x.get_ivector_dim(), 4);
    std::vector<float> iv(4);
    int32_t idx = -1;
    ASSERT_EQ(x.flush(&fea, "hello", 5, 40, 140, &idx, iv.data()), 0);
    EXPECT_EQ(idx, 0);
    // 100 frames make one window, so the reference is compared without a mean; mean_of would not
    // fit, as it sums 3 values and this model gives 4.
    std::vector<float> w;
    for (int t : rows(40, 140, 139))
        w.insert(w.end(), fea.fb_frame(t), fea.fb_frame(t) + 40);
    const std::vector<double> ref = reference_vector(net->groups[0], w);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(iv[j], ref[j], 2e-3 * (1 + std::fabs(ref[j]))) << j;
}
