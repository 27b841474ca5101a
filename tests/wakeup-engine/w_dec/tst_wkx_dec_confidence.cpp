// The false-wake-up check: the decoder-confidence network's integer forward
// pass and table softmax on hand-built networks, and the check as a wake-up
// meets it, with the ring of recent scores and the dump file.
#include "KeyWordLinesDecoder.h"
#include "keyword_driver.h"

#include "res_mgr/IRes.h"
#include "writer/ResWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

using namespace dectest;

namespace {

// A network whose arrays the test holds.
struct HandNet {
    // net holds raw pointers into this object's vectors, so the object must outlive the use of
    // net, and the net of a copy would still point at the first one's arrays.
    HandNet(std::vector<std::vector<int8_t>> w, std::vector<std::vector<int32_t>> b, std::vector<int32_t> mean,
            std::vector<int32_t> var)
        : w_(std::move(w)), b_(std::move(b)), mean_(std::move(mean)), var_(std::move(var))
    {
        net.layerCount = (int32_t)w_.size();
        for (size_t l = 0; l < w_.size(); ++l) {
            // Weights lie row by row, one row per output, and the bias count sets the number of
            // outputs: in the first network below, row {0, 1, -1} gives -128 - 10 = -138.
            net.weights[l] = w_[l].data();
            net.bias[l] = b_[l].data();
            net.outDim[l] = (uint32_t)b_[l].size();
        }
        net.mean = mean_.data();
        net.var = var_.data();
        net.meanDim = (uint32_t)mean_.size();
    }
    WKX::DNNMemResDecConfidenceFix net;

private:
    std::vector<std::vector<int8_t>> w_;
    std::vector<std::vector<int32_t>> b_;
    std::vector<int32_t> mean_, var_;
};

// dec_confidence_width gives the size both work buffers need and has to be above 0 before the
// forward pass may run; y needs only the last layer's outputs.
std::vector<int32_t> forward(const WKX::DNNMemResDecConfidenceFix& net, std::vector<int32_t> features)
{
    const int32_t width = WKX::dec_confidence_width(net, (int32_t)features.size());
    EXPECT_GT(width, 0);
    std::vector<int8_t> q((size_t)width);
    std::vector<int32_t> acc((size_t)width), y(net.outDim[net.layerCount - 1]);
    WKX::dec_confidence_forward(net, features.data(), (int32_t)features.size(), q.data(), acc.data(), y.data());
    return y;
}

} // namespace

TEST(DecConfidence, ForwardPass)
{
    {
        SCOPED_TRACE("two layers: saturation, clamps, ReLU, the cap at 127, shifts both ways");
        // The third input shows the scaling: 3 << 12 is 12288, less the mean 12283 leaves 5, and
        // << 1 makes 10. The other two saturate at 32 bits and are then clamped to 127 and -128.
        HandNet h({{1, 1, 1, 0, 1, -1, 1, 0, 0}, {2, 0, 1, -1, 3, -1}}, {{4, 0, 2000}, {1, -3}}, {0, 0, 12288 - 5},
                  {1, 1, 1});
        h.net.meanQ = {12, 0};                 // features << 12: 2^32 saturates both ways
        h.net.varQ = {1, 1};                   // with weightsQ[0].hi 3: << 1
        h.net.weightsQ[0] = {0, 3};
        h.net.biasQ[0] = {4, 2};               // acc << 2; then >> (4 - weightsQ[1].hi 1) = 3
        h.net.weightsQ[1] = {0, 1};
        h.net.biasQ[1] = {2, 5};               // acc << -3, i.e. >> 3; the output >> 2
        // inputs 127, -128, 10; hidden (9*4+4)>>3 = 5, ReLU(-552) = 0, (508+2000)>>3 capped 127;
        // outputs ((137>>3)+1)>>2 = 4 and ((-132>>3)-3)>>2 = -5
        EXPECT_EQ(forward(h.net, {1 << 20, -(1 << 20), 3}), (std::vector<int32_t>{4, -5}));
    }
    {
        SCOPED_TRACE("one layer: a right shift at the input");
        HandNet h({{1, 1, 2, -1}}, {{0, 1}}, {0, 0}, {3, 3});
        h.net.varQ = {0, 2}; // 21 >> 2 = 5, -27 >> 2 = -7
        // The sums 5 - 7 = -2 and 2 * 5 + 7 = 17 are shifted left by 1 to -4 and 34; with biases 0
        // and 1 added and >> 1 they are -2 and 17 again. Right shifts round down, hence -7 for -27
        // >> 2.
        h.net.biasQ[0] = {1, 0};
        EXPECT_EQ(forward(h.net, {7, -9}), (std::vector<int32_t>{-2, 17}));
    }
}

TEST(DecConfidence, NetworksThatCannotRun)
{
    // Width 0 is the refusal: one output, no features, an absent layer or no layer at all. A
    // network that can run gives a buffer width, here 2 for two inputs and two outputs.
    HandNet one({{1, 1}}, {{0}}, {0, 0}, {1, 1});
    EXPECT_EQ(WKX::dec_confidence_width(one.net, 2), 0) << "one output has no second probability";
    HandNet two({{1, 1, 1, 1}}, {{0, 0}}, {0, 0}, {1, 1});
    EXPECT_EQ(WKX::dec_confidence_width(two.net, 2), 2);
    EXPECT_EQ(WKX::dec_confidence_width(two.net, 0), 0);
    two.net.outDim[0] = ~0u; // an absent layer
    EXPECT_EQ(WKX::dec_confidence_width(two.net, 2), 0);
    WKX::DNNMemResDecConfidenceFix none;
    EXPECT_EQ(WKX::dec_confidence_width(none, 2), 0);
}

TEST(DecConfidence, TableSoftmax)
{
    struct Row {
        std::vector<int32_t> y;
        std::vector<float> p;
    };
    // The expected values follow the distance from the largest output: 0 gives 1, 1 gives
    // 0.367879, 14 gives 0.000001 and 15 gives 0, before dividing by the sum. In the last row the
    // distance is 2^32 - 1, which 32-bit signed arithmetic cannot hold.
    const Row rows[] = {
        {{0, 0}, {0.5f, 0.5f}},
        {{7, 6}, {1.0f / 1.367879f, 0.367879f / 1.367879f}},
        {{0, -14}, {1.0f / 1.000001f, 0.000001f / 1.000001f}},
        {{0, -15}, {1.0f, 0.0f}},
        {{3, 3, 3}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        {{INT32_MIN, INT32_MAX}, {0.0f, 1.0f}},
    };
    for (const Row& r : rows) {
        std::vector<float> p(r.y.size());
        WKX::dec_confidence_softmax(r.y.data(), (int32_t)r.y.size(), p.data());
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_FLOAT_EQ(p[i], r.p[i]) << r.y[0] << " " << i;
    }
}

// The loader names the input width of the network it builds.
TEST(DecConfidence, LoadedNetworkNamesItsInputWidth)
{
    restest::Manager m;
    const ResSet k = restest::key(1, "WKX_KEYWORD");
    WKX::ModelEntry mean{"mean", "int", 3, 1, 0, 0, std::string(12, '\0')};
    // The strings are raw bytes, so their lengths must match type and shape: 2 x 3 chars are 6, 2
    // ints 8, 3 ints 12. The weight columns, mean and var agree on 3 inputs.
    const std::vector<WKX::ModelEntry> fix = {{"layer1_weight", "char", 2, 3, 0, 0, std::string(6, '\1')},
                                              {"layer1_bias", "int", 1, 2, 0, 0, std::string(8, '\0')},
                                              mean,
                                              {"var", "int", 3, 1, 0, 0, std::string(12, '\0')}};
    ASSERT_EQ(m.addM(k, WKX::write_confidence("1 2,\"CM\":4,\"Keyword\":hi,\"ID\":1\n",
                                              WKX::write_mlp_table("MLP_RES_DNN_DECCONFIDENCE_FIX", fix, {}), false,
                                              false)),
              0);
    auto* net = static_cast<WKX::KeywordNet*>(WKX::as_link(m.mgr->Res_query(&k))->pResObj_);
    auto* c = WKX::mem_res_cast<WKX::DNNMemResDecConfidenceFix>(net->pDecConfidence);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->get_input_dim(), 3u);
    EXPECT_EQ(m.mgr->Res_delete(&k), 0);
}

namespace {

// The network of the wake-up tests, on the 3 filler units' scores:
// inputs (s >> 2) + 100, hidden = inputs 0 and 1, outputs (h0 + 12, h1).
// With the units at -300, -250 and -200 that is (37, 37): p[1] = 0.5.
struct CheckNet : HandNet {
    // The third unit has weight 0 in both hidden rows and cannot change the verdict. Shifts round
    // down: -250 >> 2 is -63, so input 1 is 37; input 0 is -75 + 100 = 25, and the bias 12 lifts
    // it to 37 as well.
    explicit CheckNet(float thresh, const char* keyword = "hello")
        : HandNet({{1, 0, 0, 0, 1, 0}, {1, 0, 0, 1}}, {{0, 0}, {12, 0}}, {-100, -100, -100}, {1, 1, 1})
    {
        net.meanQ = {0, 2};
        net.thresh = thresh;
        net.keywordCount = 1;
        std::strcpy(net.keywords[0], keyword);
    }
};

// The 24-state keyword "hello" (outputs 3..26) at 900 in frames 20..60: it
// wakes at frame 43, nStart 21, nDuration 22, so the check reads the rows of
// frames 21..43. The filler units score -300, -250, -200 (filler score 0).
struct Scene {
    explicit Scene(const std::string& cfg) : d(cfg)
    {
        net = keyword_net({keyword_arc(state_run(3, 26), 0)}, {"hello"});
    }
    // Extra bursts go last because play writes bursts in order and a later one overwrites the same
    // output, so a test can change a unit for a single frame.
    std::vector<Burst> script(std::vector<Burst> extra = {}) const
    {
        std::vector<Burst> b = {{0, 0, -300, 0, 99}, {1, 1, -250, 0, 99}, {2, 2, -200, 0, 99}, {3, 26, 900, 20, 60}};
        b.insert(b.end(), extra.begin(), extra.end());
        return b;
    }
    WKX::KeyWordLinesDecoder& dec() { return static_cast<WKX::KeyWordLinesDecoder&>(d.kw()); }
    Driver d;
    std::unique_ptr<WKX::KeywordNet> net;
};

const char kType2[] = "wdec_param_decConfidenceType=2\n";

} // namespace

TEST(FalseWakeup, SuppressedExactlyWhenTheSecondProbabilityIsAtMostThresh)
{
    struct Row {
        const char* what;
        float thresh;
        std::vector<Burst> extra;
        bool written;
    };
    // Equal outputs give p[1] exactly 0.5, so the first two rows pin the boundary: at the
    // threshold the wake-up is suppressed, just above it is written. In the third, -210 >> 2 is
    // -53, which gives 47 against 37.
    const Row rows[] = {
        {"p[1] 0.5 at thresh 0.5", 0.5f, {}, false},
        {"p[1] 0.5 above thresh 0.4999", 0.4999f, {}, true},
        // unit 1 at -210 in frame 21: its maximum gives output 1 = 47, p[1] near 1
        {"a higher unit score inside the window", 0.5f, {{1, 1, -210, 21, 21}}, true},
        {"the same one frame before the window", 0.5f, {{1, 1, -210, 20, 20}}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s(kType2);
        CheckNet c(r.thresh);
        s.net->pDecConfidence = &c.net;
        ASSERT_EQ(s.d.start({item(s.net.get(), "WKX_KEYWORD", 7)}), 0);
        LogCapture log(2);
        s.d.play(44, 40, -500, s.script(r.extra));
        EXPECT_EQ(log.text(), "") << "the check ran without a refusal";
        EXPECT_EQ(s.d.of(1).size(), r.written ? 1u : 0u);
        // A suppressed wake-up asks for the reset just as a written one does.
        EXPECT_EQ(s.d.kw().need_reset(), 1);
        // c is declared after s and is destroyed first, so it is detached before s releases its
        // net.
        s.net->pDecConfidence = nullptr;
        s.d.m.inst->wDecStop();
    }
}

TEST(FalseWakeup, TheRingIsConsumed)
{
    Scene s(kType2);
    CheckNet c(0.5f);
    s.net->pDecConfidence = &c.net;
    ASSERT_EQ(s.d.start({item(s.net.get(), "WKX_KEYWORD", 7)}), 0);
    s.d.play(43, 40, -500, s.script({{1, 1, -210, 30, 30}}));
    ASSERT_EQ(s.dec().confidenceRing.size(), 256u * 3);
    EXPECT_EQ(s.dec().nRingPos, 43);
    // play counts its script from 0 again, so decoder frame 43 gets script frame 0: the filler
    // units are unchanged, the keyword outputs are at -500. The check still runs, as the moved
    // position shows.
    s.d.play(1, 40, -500, s.script({{1, 1, -210, 30, 30}}));
    // frames 21..43 read: the write position back to frame 21's row, frame
    // 43's row holding the maxima
    EXPECT_EQ(s.dec().nRingPos, 21);
    // Row and frame numbers agree because fewer than 256 frames have been written. The -210 comes
    // from frame 30; the other two maxima are constant scores.
    const int16_t* row43 = s.dec().confidenceRing.data() + 43 * 3;
    EXPECT_EQ(std::vector<int16_t>(row43, row43 + 3), (std::vector<int16_t>{-300, -210, -200}));
    s.net->pDecConfidence = nullptr;
    s.d.m.inst->wDecStop();
}

TEST(FalseWakeup, DumpFile)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The decoder writes under the working directory and appends, so the test starts from an
    // emptied directory of its own and changes back at the end.
    const std::string dir = restest::temp_dir() + "/dump";
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The second run changes only unit 2, which has no weight in the network: the verdict, start
    // and duration stay the same, so both runs write to one file.
    for (int run = 0; run < 2; ++run) {
        Scene s(std::string(kType2) + "wdec_param_bDumpDecStateMeanMaxScore=1\n");
        CheckNet c(0.5f);
        s.net->pDecConfidence = &c.net;
        ASSERT_EQ(s.d.m.inst->wDecSetParameter("wdec_param_sid", "/data/rec_07.pcm"), 0);
        ASSERT_EQ(s.d.start({item(s.net.get(), "WKX_KEYWORD", 7)}), 0);
        s.d.play(44, 40, -500, s.script(run ? std::vector<Burst>{{2, 2, -201, 0, 99}} : std::vector<Burst>{}));
        s.net->pDecConfidence = nullptr;
        s.d.m.inst->wDecStop();
    }
    // The name is built from the base name of the sid without its extension, the start and
    // duration of the wake-up, and the item's id 7.
    std::ifstream in(dir + "/posterior_probability/rec_07_start21_duration22_resId7_resIndex0_max_fea_state.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "-300 -250 -200-300 -250 -201") << "appended, no blank after the last, no line end";
    ASSERT_EQ(chdir(cwd), 0);
}

// Every refusal logs its line and lets the wake-up through; a threshold of
// 1 would judge any wake-up false had the network run.
TEST(FalseWakeup, RefusalsLetTheWakeUpThrough)
{
    WKX::DNNMemResDecConfidence floatNet;
    struct Row {
        const char* what;
        std::string cfg;
        int net; // 0 none, 1 the check network, 2 its keyword another, 3 four inputs, 4 a float network
        const char* startLine;
        const char* line;
    };
    const Row rows[] = {
        {"no network", kType2, 0, nullptr, "is_false_wakeup | have not dec confidenceRes ERROR: ret = 0"},
        {"keyword not among the network's", kType2, 2, nullptr, "keyword not in decConfidence res ERROR: ret = 0"},
        {"type 1", "wdec_param_decConfidenceType=1\n", 1, nullptr,
         "is_false_wakeup | dec confidence type err ERROR: ret = 0"},
        {"input width not the filler unit count", kType2, 3, "input width 4 does not fit 3 filler units",
         "is_false_wakeup | have not dec confidenceRes"},
        {"a float network", kType2, 4, "is not fixed point", "is_false_wakeup | have not dec confidenceRes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Scene s(r.cfg);
        CheckNet c(1.0f, r.net == 2 ? "other" : "hello");
        if (r.net == 3)
            c.net.meanDim = 4;
        s.net->pDecConfidence = r.net == 4 ? (WKX::WkxMemResBase*)&floatNet : r.net ? &c.net : nullptr;
        // Capture begins before the start, because the last two rows log one line while starting
        // and another at the wake-up.
        LogCapture log(2);
        ASSERT_EQ(s.d.start({item(s.net.get(), "WKX_KEYWORD", 7)}), 0);
        s.d.play(44, 40, -500, s.script());
        const std::string text = log.text();
        if (r.startLine) {
            EXPECT_NE(text.find(r.startLine), std::string::npos) << text;
        }
        EXPECT_NE(text.find(r.line), std::string::npos) << text;
        EXPECT_EQ(s.d.of(1).size(), 1u);
        s.net->pDecConfidence = nullptr;
        s.d.m.inst->wDecStop();
    }
}

// The check reads nDuration + 1 rows, 23 for a duration of 22, so 255 is the longest the 256-row
// ring can serve. Here 276 - 20 = 256 would need 257 rows, and the refusal lets the wake-up
// through.
TEST(FalseWakeup, DurationAbove255)
{
    // 14 states walked from frame 19 (nStart 20) to 276: nDuration 256
    Driver d(kType2);
    auto net = keyword_net({keyword_arc(state_run(3, 16), 0)}, {"hello"});
    CheckNet c(1.0f);
    net->pDecConfidence = &c.net;
    ASSERT_EQ(d.start({item(net.get(), "WKX_KEYWORD", 7)}), 0);
    const std::vector<Burst> b = chain(3, 14, 19, 276);
    LogCapture log(2);
    d.play(277, 40, -500, b);
    EXPECT_NE(log.text().find("is_false_wakeup | duration too big, is 256 ERROR: ret = 0"), std::string::npos)
        << log.text();
    const std::vector<Result> w = d.of(1);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].frame, 276);
    EXPECT_NE(w[0].text.find("\"istart\":20,\"iresid\":7,\"iresIndex\":0,\"iduration\":256,"), std::string::npos);
    net->pDecConfidence = nullptr;
    d.m.inst->wDecStop();
}
