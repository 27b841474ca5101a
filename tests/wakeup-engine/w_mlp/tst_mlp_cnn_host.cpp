// Through the library as a host drives it: a wake-up instance of network
// type 4, 5 or 6 runs on a convolutional network of that kind written by
// wkx-mkres (a table of entries and the layer text), and refuses a network
// of another kind.
#include "cnnfix_net_fixture.h"
#include "mlp_host_run.h"
#include "model_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using modeltest::stream;

// The graph text's last layer is kept as read, without its channels worked
// out: a closing layer after the network's own.
const char* const kLast = "layer {\n  name: \"prob\"\n}\n";

struct Spec {
    const char* name;
    int cin, cout, kh, kw, sh, sw, ph, pw, group;
    const char* extra; // more of the layer's text
    int wRows, wCols;  // the weight entry
};

std::vector<float> rnd(std::mt19937& g, size_t n, float r)
{
    std::uniform_real_distribution<float> u(-r, r);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(g);
    return v;
}

std::string layer(const Spec& s, bool graph, const char* bottom)
{
    std::string t = std::string("layer {\n  name: \"") + s.name + "\"\n";
    if (graph)
        t += std::string("  bottom: \"") + bottom + "\"\n";
    t += "  num_output: " + std::to_string(s.cout) + "\n  kernel_h: " + std::to_string(s.kh) +
         "\n  kernel_w: " + std::to_string(s.kw) + "\n  stride_h: " + std::to_string(s.sh) +
         "\n  stride_w: " + std::to_string(s.sw) + "\n  pad_h: " + std::to_string(s.ph) +
         "\n  pad_w: " + std::to_string(s.pw) + "\n" + (graph ? "  right_context: 0\n" : "  dilation_w_right: 0\n");
    if (s.group > 1)
        t += "  group: " + std::to_string(s.group) + "\n";
    return t + s.extra + "}\n";
}

// A float network of 8 values per frame: layer texts and entries.
std::string float_model(const char* table, const std::vector<Spec>& specs, bool graph, uint32_t seed,
                        const std::vector<std::string>& more = {})
{
    std::mt19937 g(seed);
    std::vector<WKX::ModelEntry> e;
    const int Kf = 8, D = 8;
    e.push_back(stream("mean", "float", Kf, 1, std::vector<float>(Kf, 0.1f)));
    e.push_back(stream("var", "float", Kf, 1, std::vector<float>(Kf, 0.5f)));
    e.push_back(stream("pri", "float", D, 1, std::vector<float>{0.0f, -0.2f, 0.1f, 0, 0, 0, 0, 0}));
    std::string text = graph ? "layer {\n  name: \"data\"\n  num_output: 1\n}\n" : "";
    const char* bottom = "data";
    for (const Spec& s : specs) {
        text += layer(s, graph, bottom);
        bottom = s.name;
        e.push_back(stream(std::string(s.name) + "_bias", "float", s.cout, 1, rnd(g, s.cout, 0.3f)));
        e.push_back(stream(std::string(s.name) + "_weight", "float", s.wRows, s.wCols,
                           rnd(g, (size_t)s.wRows * s.wCols, 0.4f)));
    }
    for (const std::string& m : more)
        text += m;
    if (graph)
        text += kLast;
    return mlphost::model_file(table, e, text);
}

// The fixed network of the evaluator tests as entries and layer text.
std::string fix_model()
{
    const cnnfixtest::CnnFixNet f;
    const WKX::CNNMemResFix& n = f.net;
    std::vector<WKX::ModelEntry> e;
    e.push_back(stream("mean", "int", 16, 1, std::vector<int32_t>(f.mean.begin(), f.mean.begin() + 16)));
    e.push_back(stream("var", "int", 16, 1, std::vector<int32_t>(f.var.begin(), f.var.begin() + 16)));
    e.push_back(stream("pri", "int", 13, 1, std::vector<int32_t>(f.pri.begin(), f.pri.begin() + 13)));
    e.push_back(stream("QBias", "uchar", (int)f.qb.size(), 1, f.qb));
    e.push_back(stream("QWeight", "int", (int)f.qw.size(), 1, f.qw));
    e.push_back(stream("QBiasOut", "int", (int)f.qbo.size(), 1, f.qbo));
    auto conv = [&](int i, const char* name) {
        const WKX::CnnLayerDesc& d = n.layers[i];
        e.push_back(stream(std::string(name) + "_bias", "int", d.num_output, 1,
                           std::vector<int32_t>((const int32_t*)d.bias, (const int32_t*)d.bias + d.bias_len)));
        if (i == 0)
            e.push_back(stream("conv0_weight", "short", (int)d.weight_len, 1, f.w0));
        else
            e.push_back(stream(std::string(name) + "_weight", "char", (int)d.weight_len, 1, f.w8[i]));
    };
    const char* names[] = {"conv0", "conv1", "conv2", "conv3", "conv4", "conv5", "conv6"};
    for (int i = 0; i < 7; ++i)
        conv(i, names[i]);
    conv(7, "prj1");
    e.push_back(stream("shuffle_a", "short", 16, 1, f.shuffle[4]));
    auto rec = [&](int i, const char* name, const char* bottom, const char* extra = "") {
        const WKX::CnnLayerDesc& d = n.layers[i];
        return layer(Spec{name, d.in_channels, d.num_output, d.kernel_h, d.kernel_w, d.stride_h, d.stride_w, d.pad_h,
                          d.pad_w, d.group, extra, 0, 0},
                     true, bottom);
    };
    auto pool = [&](int i, const char* name, const char* bottom) {
        const WKX::CnnLayerDesc& d = n.layers[i];
        return std::string("layer {\n  name: \"") + name + "\"\n  bottom: \"" + bottom +
               "\"\n  kernel_h: " + std::to_string(d.kernel_h) + "\n  kernel_w: " + std::to_string(d.kernel_w) +
               "\n  stride_h: " + std::to_string(d.stride_h) + "\n  stride_w: " + std::to_string(d.stride_w) +
               "\n}\n";
    };
    std::string text = "layer {\n  name: \"data\"\n  num_output: 1\n}\n";
    text += rec(0, "conv0", "data") + rec(7, "prj1", "conv0") + pool(8, "pool0", "conv0");
    text += rec(1, "conv1", "pool0", "  DeepWiseConvolution\n") + rec(2, "conv2", "conv1") +
            rec(3, "conv3", "conv2", "  DeepWiseConvolution\n") + rec(4, "conv4", "conv3");
    text += "layer {\n  name: \"shuffle4a\"\n  bottom: \"conv4\"\n}\n";
    text += pool(9, "pool1", "conv4") + pool(10, "pool2", "conv4");
    // The dense layer reads the whole pooled map as one vector.
    text += "layer {\n  name: \"flat\"\n  num_output: 128\n}\n";
    text += rec(5, "conv5", "flat") + rec(6, "conv6", "conv5") + kLast;
    return mlphost::model_file("MLP_RES_CNN_FIX", e, text);
}

void expect_rows(const mlphost::Dumped& r, size_t D, size_t atLeast)
{
    ASSERT_EQ(r.start, 0);
    EXPECT_GE(r.rows.size(), atLeast);
    std::set<std::string> distinct(r.rows.begin(), r.rows.end());
    EXPECT_GT(distinct.size(), 2u) << "silence and the tone score apart";
    for (const std::string& l : r.rows) {
        size_t spaces = 0;
        for (char ch : l)
            spaces += ch == ' ';
        EXPECT_EQ(spaces, D) << l;
    }
}

} // namespace

TEST(WkxCnnHost, TypesFourFiveAndSixRunOnTheirNetworks)
{
    // Type 4: two layers keeping frames, a strided one summing the block,
    // the expansion and the output layer (8 values, 8 outputs).
    const std::string plain = float_model("MLP_RES_CNN_FLOAT",
                                          {{"conv0", 1, 4, 3, 3, 1, 1, 1, 0, 1, "", 4, 9},
                                           {"conv1", 4, 4, 3, 3, 1, 1, 1, 0, 1, "", 4, 36},
                                           {"conv2", 4, 6, 8, 4, 1, 4, 0, 0, 1, "", 6, 128},
                                           {"conv3", 6, 5, 1, 4, 1, 1, 0, 0, 1, "", 6, 20},
                                           {"conv4", 5, 8, 1, 1, 1, 1, 0, 0, 1, "", 8, 5}},
                                          false, 4);
    // Type 6: a shuffled, grouped and depthwise network of the same shape
    // (the weight entries' rows are the weights per output).
    const std::string shuffled = float_model(
        "MLP_RES_CNN_SHUFFLE_FLOAT",
        {{"conv0", 1, 4, 3, 3, 1, 1, 1, 0, 1, "", 9, 4},
         {"conv1", 4, 4, 3, 3, 1, 1, 1, 0, 2, "", 18, 4},
         {"conv2", 4, 4, 8, 4, 1, 4, 0, 0, 1, "  DeepWiseConvolution\n", 32, 4},
         {"conv3", 4, 5, 1, 4, 1, 1, 0, 0, 1, "", 20, 4},
         {"conv4", 5, 8, 1, 1, 1, 1, 0, 0, 1, "", 5, 8}},
        true, 6);
    const std::string fixed = fix_model();
    struct Case {
        int type;
        const std::string& net;
        const std::string& other;
        size_t D, rows;
    };
    // 98 frames of 400 samples, every second one evaluated.
    const Case cases[] = {{4, plain, fixed, 8, 80}, {5, fixed, plain, 13, 40}, {6, shuffled, fixed, 8, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        expect_rows(mlphost::run_type(c.type, c.net), c.D, c.rows);
        EXPECT_NE(mlphost::run_type(c.type, c.other).start, 0);
    }
}
