// Speaker-vector bodies: the float network with PLDA, the fully
// convolutional float and fixed-point networks as written, the keyword
// texts in the block, the Winograd kernels of the fixed layers, and the
// bodies that are refused or hold no network.
#include "CnnVectorNet.h"
#include "res_fixture.h"

#include <random>
#include <vector>

using restest::key;
using restest::LogCapture;
using WKX::ModelEntry;

namespace {

// Copies the raw bytes of v in host byte order. The type text has to match T by the caller's
// choice, for example "char" with int8_t or "short" with int16_t, and rows x cols is stored as
// given without a check against v.size().
template <class T>
ModelEntry entry(const std::string& name, const char* type, int rows, int cols, const std::vector<T>& v)
{
    ModelEntry e;
    e.name = name;
    e.type = type;
    e.rows = rows;
    e.cols = cols;
    e.data = std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    return e;
}
// rows x cols floats counting up from start.
ModelEntry floats(const std::string& name, int rows, int cols, float start = 1.0f)
{
    std::vector<float> v((size_t)rows * cols);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = start + (float)i;
    return entry(name, "float", rows, cols, v);
}
// The fixed-point counterpart of floats(), with the same counting by rows, so 40 x 1 values from 5
// end at 44.
ModelEntry ints(const std::string& name, int rows, int cols, int32_t start = 1)
{
    std::vector<int32_t> v((size_t)rows * cols);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = start + (int32_t)i;
    return entry(name, "int", rows, cols, v);
}

// Both parameters travel as text, which lets a test pass a threshold that is no number, and a
// keyword in either GBK or plain letters.
std::string table(const char* type, const std::vector<ModelEntry>& e, const std::string& keyword, const char* thresh)
{
    return WKX::write_mlp_table(type, e, {{"keyword", keyword}, {"thresh", thresh}});
}
// Each string is one finished sub-model table. Their order becomes the order of groups, keywords
// and thresholds in the loaded net.
std::string model(const std::vector<std::string>& tables)
{
    return WKX::write_model("DNN", WKX::write_cnn_vector_body(tables), false);
}

const ResSet VEC = key(1, "WKX_VPR_MLP");

// Gives null when the key has no resource and also when the loaded object is of another type than
// Net, so one call serves both to fetch a net and to prove that it is not of the other kind.
template <class Net>
Net* net_of(IRes_mgr* mgr, const ResSet& k)
{
    WKX::GeneralResourceLink* link = WKX::as_link(mgr->Res_query(&k));
    return link ? WKX::mem_res_cast<Net>(static_cast<WKX::WkxMemResBase*>(link->pResObj_)) : nullptr;
}

// Batch-norm vectors of layer j.
void add_bn(std::vector<ModelEntry>& e, int j, int n, bool var = true)
{
    // The start values grow with j (10j, 20j, 30j, 40j), so a vector read from the wrong layer or
    // the wrong slot shows up as a wrong number. Layer 2 variances of 8 channels run from 80 to
    // 87. With var false the variances are left out, as the fixed-point test needs.
    const std::string bn = "bn" + std::to_string(j);
    e.push_back(floats(bn + "_beta", n, 1, 10.0f * j));
    e.push_back(floats(bn + "_gamma", n, 1, 20.0f * j));
    e.push_back(floats(bn + "_moving_mean", n, 1, 30.0f * j));
    if (var)
        e.push_back(floats(bn + "_moving_var", n, 1, 40.0f * j));
}

// Correlation of a 4 x 4 tile with a 3 x 3 kernel: the 2 x 2 valid outputs.
void correlate(const int32_t d[16], const int16_t g[9], int64_t y[4])
{
    // The kernel is not flipped, and r + i and c + j reach at most 3, so the tile's edge is never
    // passed. The sum is kept in 64 bits and serves as the reference for the Winograd result.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            int64_t s = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    s += (int64_t)d[(r + i) * 4 + c + j] * g[i * 3 + j];
            y[r * 2 + c] = s;
        }
}

} // namespace

// Loads two float sub-models that share their entries and differ in keyword and threshold alone,
// so one loop can check both groups against the same numbers.
TEST(CnnVector, FloatBodyWithPlda)
{
    // A layer's weight has one row for each output channel and 9 columns for each input channel: 4
    // x 9 is 1 input to 4 outputs, 8 x 36 is 4 inputs to 8 outputs. The layers have to chain, and
    // speaker_weight takes the 8 outputs of the last one.
    std::vector<ModelEntry> e = {floats("conv1_weight", 4, 9), floats("conv1_bias", 4, 1), floats("conv2_weight", 8, 36),
                                 floats("conv2_bias", 8, 1),   floats("speaker_weight", 16, 8, 100.0f),
                                 floats("speaker_bias", 16, 1), floats("factor", 1, 1, 0.5f), floats("mean", 40, 1),
                                 floats("var", 40, 1),          floats("mat0_0", 16, 16),
                                 floats("pldamean_0", 16, 1, 7.0f), floats("mu_0", 16, 1),
                                 floats("P_0", 16, 16, 3.0f),   floats("Q_0", 16, 16), floats("vv_0", 16, 16)};
    add_bn(e, 1, 4);
    add_bn(e, 2, 8);
    restest::Manager m;
    ASSERT_EQ(m.addM(VEC, model({table("MLP_RES_CNN_VETOR_FLOAT", e, "abc", "0.75"),
                                 table("MLP_RES_CNN_VETOR_FLOAT", e, "\xc4\xe3\xba\xc3", "x")})),
              0);
    EXPECT_EQ(net_of<WKX::CnnVectorNetFix>(m.mgr, VEC), nullptr);
    const WKX::CnnVectorNet* n = net_of<WKX::CnnVectorNet>(m.mgr, VEC);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->groupCount, 2);
    EXPECT_STREQ(n->keywords[0], "abc");
    // Two GBK characters of two bytes each become six bytes of UTF-8, so the stored text is longer
    // than the one in the table.
    EXPECT_STREQ(n->keywords[1], "\xe4\xbd\xa0\xe5\xa5\xbd"); // GBK to UTF-8
    EXPECT_FLOAT_EQ(n->thresh[0], 0.75f);
    EXPECT_FLOAT_EQ(n->thresh[1], 0.0f); // no number
    for (int i = 0; i < 2; ++i) {
        const WKX::CnnVectorGroup& g = n->groups[i];
        EXPECT_EQ(g.convCount, 2);
        EXPECT_EQ(g.speakerOutDim, 16u);
        EXPECT_EQ(g.speakerInDim, 8u);
        EXPECT_EQ(g.inputDim, 8u);
        // Last of 16 x 8 values counted from 100, which proves that the whole matrix was reached
        // and not just its start.
        EXPECT_FLOAT_EQ(g.speakerWeight[127], 227.0f);
        EXPECT_FLOAT_EQ(*g.factor, 0.5f);
        const WKX::CnnVectorConv& c = g.conv[1];
        // Derived from the 36 weight columns: 36 / (3 x 3) = 4, the output count of layer 1.
        EXPECT_EQ(c.inChannels, 4u);
        EXPECT_EQ(c.outChannels, 8u);
        EXPECT_EQ(c.weightRows, 8u);
        EXPECT_EQ(c.weightCols, 36u);
        EXPECT_EQ(c.kernelH, 3u);
        EXPECT_EQ(c.padW, 1u);
        EXPECT_FLOAT_EQ(c.weight[287], 288.0f);
        // Variances of layer 2 start at 40 x 2 = 80, so the eighth is 87.
        EXPECT_FLOAT_EQ(c.bnVar[7], 87.0f);
        EXPECT_EQ(g.conv[0].inChannels, 1u);
        const WKX::WkxPldaRes p = g.plda();
        EXPECT_FLOAT_EQ(p.pldamean[15], 22.0f);
        // Padded copies: row 1 of P starts 32 values on.
        EXPECT_FLOAT_EQ(p.P[32], 19.0f);
        // Row 0 of P fills 16 of its 32 places and the rest is zero. Unpadded, index 16 would hold
        // 19, the first value of row 1.
        EXPECT_FLOAT_EQ(p.P[16], 0.0f);
        // The slot after the last layer stays null, so convCount and the first empty slot agree.
        EXPECT_EQ(g.conv[2].weight, nullptr);
    }
}

TEST(CnnVector, FullyConvolutionalFloatBodyNamesItsLastLayerDconv)
{
    std::vector<ModelEntry> e = {floats("mean", 40, 1), floats("var", 40, 1), floats("conv1_weight", 4, 9),
                                 floats("conv1_bias", 4, 1), floats("conv2_weight", 4, 36), floats("conv2_bias", 4, 1),
                                 floats("dconv3_weight", 6, 36, 500.0f), floats("dconv3_bias", 6, 1),
                                 floats("fc7_weight", 2, 6, -1.0f), floats("fc7_bias", 2, 1, 9.0f)};
    // Each vector's length follows its layer's output channels: 4, 4 and then 6 for the layer
    // named dconv3.
    for (int j = 1; j <= 3; ++j)
        add_bn(e, j, j == 3 ? 6 : 4);
    restest::Manager m;
    ASSERT_EQ(m.addM(VEC, model({table("MLP_RES_FULLYCNN_VECTOR", e, "k", "1")})), 0);
    const WKX::CnnVectorNet* n = net_of<WKX::CnnVectorNet>(m.mgr, VEC);
    ASSERT_NE(n, nullptr);
    const WKX::CnnVectorGroup& g = n->groups[0];
    // The dconv layer counts as the third convolution and takes the next slot, so code that walks
    // conv[0] to conv[convCount - 1] meets it last.
    EXPECT_EQ(g.convCount, 3);
    EXPECT_FLOAT_EQ(g.conv[2].weight[0], 500.0f);
    // 6 x 36 = 216 values from 500 end at 715.
    EXPECT_FLOAT_EQ(g.conv[2].weight[215], 715.0f);
    EXPECT_EQ(g.conv[2].outChannels, 6u);
    EXPECT_EQ(g.conv[2].inChannels, 4u);
    // The classifier's input is the 6 output channels of the last layer, matching the 6 columns of
    // fc7_weight.
    EXPECT_EQ(g.inputDim, 6u);
    EXPECT_FLOAT_EQ(g.speakerWeight[11], 10.0f);
    EXPECT_FLOAT_EQ(g.speakerBias[1], 10.0f);
    // This table came from the plain table writer, which adds no row padding, so the length is 2 x
    // 6 = 12. The next test uses the writer that pads.
    EXPECT_EQ(g.speakerWeightLen, 12u) << "copied as it is";
    EXPECT_EQ(g.speakerBiasLen, 2u);
    EXPECT_FLOAT_EQ(g.conv[2].bnBeta[0], 30.0f);
}

TEST(CnnVector, TheWriterSpacesClassifierRowsAsTheExtractorsReadThem)
{
    // Rows of D = 6 (float) and 4 (8-bit) values padded to 32, the second
    // row at 32; other kinds' entries and rows of 32 stay as given.
    const std::vector<ModelEntry> f = {floats("fc7_weight", 2, 6, -1.0f), floats("fc7_bias", 2, 1)},
                                  x = {entry("fc7_weight", "char", 3, 4, std::vector<int8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
                                       ints("fc7_bias", 3, 1)},
                                  wide = {floats("fc7_weight", 2, 32), floats("fc7_bias", 2, 1)};
    restest::Manager m;
    const ResSet a = key(1, "WKX_VPR_MLP"), b = key(2, "WKX_VPR_MLP"), c = key(3, "WKX_VPR_MLP");
    // These tables hold classifier entries and no convolution, which is enough to load and keeps
    // the test on row spacing.
    const std::vector<std::pair<std::string, std::string>> p = {{"keyword", "k"}, {"thresh", "1"}};
    ASSERT_EQ(m.addM(a, model({WKX::write_cnn_vector_table("MLP_RES_FULLYCNN_VECTOR", f, p)})), 0);
    ASSERT_EQ(m.addM(b, model({WKX::write_cnn_vector_table("MLP_RES_FULLYFIXCNN_VECTOR", x, p)})), 0);
    ASSERT_EQ(m.addM(c, model({WKX::write_cnn_vector_table("MLP_RES_FULLYCNN_VECTOR", wide, p)})), 0);
    const WKX::CnnVectorGroup& g = net_of<WKX::CnnVectorNet>(m.mgr, a)->groups[0];
    // Two rows of 6 become two rows of 32. A reader that steps by 32 finds row 1 at index 32,
    // where value 5 lies, since -1 + 6 = 5.
    ASSERT_EQ(g.speakerWeightLen, 64u);
    EXPECT_EQ(std::vector<float>(g.speakerWeight, g.speakerWeight + 6), (std::vector<float>{-1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<float>(g.speakerWeight + 6, g.speakerWeight + 32), std::vector<float>(26, 0.0f));
    EXPECT_EQ(std::vector<float>(g.speakerWeight + 32, g.speakerWeight + 38), (std::vector<float>{5, 6, 7, 8, 9, 10}));
    const WKX::CnnVectorGroupFix& h = net_of<WKX::CnnVectorNetFix>(m.mgr, b)->groups[0];
    ASSERT_EQ(h.fcWeightLen, 96u);
    // Row 2 starts at 2 x 32 = 64 and holds 9 to 12; the fifth value is already padding.
    EXPECT_EQ(std::vector<int8_t>(h.fcWeight + 64, h.fcWeight + 69), (std::vector<int8_t>{9, 10, 11, 12, 0}));
    EXPECT_EQ(net_of<WKX::CnnVectorNet>(m.mgr, c)->groups[0].speakerWeightLen, 64u);
    // With 32 columns the rows need no padding: row 1 follows at once, and its first value is 1 +
    // 32 = 33.
    EXPECT_FLOAT_EQ(net_of<WKX::CnnVectorNet>(m.mgr, c)->groups[0].speakerWeight[32], 33.0f);
    // For a kind that is not fully convolutional the writer has to produce the same bytes as the
    // plain one, even though the entry names match.
    EXPECT_EQ(WKX::write_cnn_vector_table("MLP_RES_CNN_VETOR_FLOAT", f, p), WKX::write_mlp_table("MLP_RES_CNN_VETOR_FLOAT", f, p));
}

TEST(CnnVector, FixedBodyWithWinogradKernels)
{
    // Layer 2: 2 input and 13 output channels, one whole block of 8, a block
    // of 4 and one channel, stored interleaved by blocks.
    const uint32_t I = 2, O = 13;
    // A fixed seed makes a failure repeat with the same kernels and tiles.
    std::mt19937 rng(5);
    // Drawn as int because the standard distribution is not defined for 8-bit types. The range
    // covers all 8-bit values, -128 included.
    std::uniform_int_distribution<int> w(-128, 127);
    std::vector<std::vector<std::vector<int16_t>>> g(O, std::vector<std::vector<int16_t>>(I, std::vector<int16_t>(9)));
    for (auto& o : g)
        for (auto& c : o)
            for (int16_t& x : c)
                x = (int16_t)w(rng);
    // Flattens the kernels in storage order: block of outputs, then input channel, then kernel
    // position, with the outputs of a block side by side. Output 9, input 1, position 2 lies at 8
    // x 2 x 9 + 9 x 5 + 2 x 5 + 1 = 200 of 234 values.
    std::vector<int8_t> stored;
    for (uint32_t first = 0; first < O; first += 8) {
        // The second block is 13 - 8 = 5 wide. It is stored five wide although the planes later
        // split it into four and one.
        const uint32_t width = std::min(8u, O - first);
        for (uint32_t c = 0; c < I; ++c)
            for (int e = 0; e < 9; ++e)
                for (uint32_t o = first; o < first + width; ++o)
                    stored.push_back((int8_t)g[o][c][(size_t)e]);
    }
    // The order of the entries matters. fc7_bias has to stay first, because the output size is
    // read from the first entry and noBias drops exactly that one; mean has to stay second,
    // because e[1] is given the quantiser value below.
    std::vector<ModelEntry> e = {ints("fc7_bias", 3, 1), ints("mean", 40, 1, 5), ints("var", 40, 1),
                                 entry("conv1_weight", "short", 2, 9, std::vector<int16_t>(18, -300)),
                                 ints("conv1_bias", (int)I, 1), entry("conv2_weight", "char", (int)O, (int)I * 9, stored),
                                 ints("conv2_bias", (int)O, 1), entry("dconv3_weight", "char", 4, 13, std::vector<int8_t>(52, 3)),
                                 ints("dconv3_bias", 4, 1),
                                 entry("fc7_weight", "char", 3, 4, std::vector<int8_t>(12, -2))};
    for (int j = 1; j <= 3; ++j)
        add_bn(e, j, 4, false);
    // Set before the tables are written so that it reaches meanQ. The other entries keep their
    // default, which the checks on betaQ and varQ for 0 rely on.
    e[1].qlo = 11;
    std::vector<ModelEntry> noBias(e.begin() + 1, e.end());
    restest::Manager m;
    const ResSet second = key(2, "WKX_VPR_MLP");
    ASSERT_EQ(m.addM(VEC, model({table("MLP_RES_FULLYFIXCNN_VECTOR", e, "k", "2.5")})), 0);
    {
        // The capture surrounds the second load alone, so the message can't come from the first.
        // That load still succeeds; it just leaves an output size of 0.
        LogCapture log;
        ASSERT_EQ(m.addM(second, model({table("MLP_RES_FULLYFIXCNN_VECTOR", noBias, "k", "2.5")})), 0);
        EXPECT_NE(log.text().find("get_output_dim | register_value_typed: can't find  fc7_bias in resource ERROR: ret = 0"),
                  std::string::npos);
    }
    EXPECT_EQ(net_of<WKX::CnnVectorNet>(m.mgr, VEC), nullptr);
    const WKX::CnnVectorNetFix* n = net_of<WKX::CnnVectorNetFix>(m.mgr, VEC);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(net_of<WKX::CnnVectorNetFix>(m.mgr, second)->groups[0].fcOutDim, 0u);
    const WKX::CnnVectorGroupFix& gr = n->groups[0];
    EXPECT_EQ(gr.fcOutDim, 3u); // fc7_bias is the table's first entry
    EXPECT_EQ(gr.mean[39], 44);
    EXPECT_EQ(gr.meanQ.lo, 11u);
    EXPECT_EQ(gr.convCount, 3);
    EXPECT_EQ(gr.inputDim, 4u);
    EXPECT_EQ(gr.fcWeight[11], -2);
    EXPECT_EQ(gr.fcWeightLen, 12u);
    EXPECT_EQ(gr.fcBiasLen, (uint64_t)gr.fcOutDim);
    // The weight pointer carries no element type. The first layer holds 16-bit values, which -300
    // proves as it does not fit in 8 bits, and the last layer holds 8-bit ones.
    EXPECT_EQ(static_cast<const int16_t*>(gr.conv[0].weight)[17], -300);
    EXPECT_EQ(static_cast<const int8_t*>(gr.conv[2].weight)[51], 3);
    EXPECT_EQ(gr.betaQ[0].lo, 0u);
    EXPECT_EQ(gr.varQ.lo, 0u);
    // First and last layers keep no planes.
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(gr.conv[0].planes[p], nullptr);
        EXPECT_EQ(gr.conv[2].planes[p], nullptr);
    }
    const WKX::CnnVectorConvFix& c = gr.conv[1];
    EXPECT_EQ(c.inChannels, I);
    EXPECT_EQ(c.outChannels, O);
    ASSERT_EQ(c.planeLen, 3u * I * 32);
    // Each kernel is looked up at its place in the planes. Within a block the input channels
    // follow each other, 4 values for each output: output 7, input 1 lies at 32 + 28 = 60; output
    // 9, input 1 at 64 + 16 + 4 = 84; output 12, input 1 at 128 + 4 = 132.
    for (uint32_t o = 0; o < O; ++o)
        for (uint32_t ch = 0; ch < I; ++ch) {
            // Where the channel's four values of each plane lie.
            const uint32_t at = o < 8 ? ch * 32 + o * 4 : o < 12 ? I * 32 + ch * 16 + (o - 8) * 4 : 2 * I * 32 + ch * 4;
            int16_t U[16];
            // Row p of the 4 x 4 result is kept in plane p, so the four planes together rebuild U.
            WKX::winograd_kernel(g[o][ch].data(), U);
            for (int p = 0; p < 4; ++p)
                for (int q = 0; q < 4; ++q)
                    ASSERT_EQ(c.planes[p][at + (uint32_t)q], U[4 * p + q]) << o << " " << ch << " " << p;
            // The planes of an 8-bit kernel hold 4 G g G^T exactly:
            // A^T [U . (B^T d B)] A is four times the correlation.
            std::uniform_int_distribution<int> dv(-2000, 2000);
            // Inputs of at most 2000 in size can't overflow here: each row of Bt has two entries
            // of 1 or -1, so BtD stays within 4000 and V within 8000.
            int32_t d[16], V[16], BtD[16];
            for (int32_t& x : d)
                x = dv(rng);
            // The input transform for 2 outputs and 3 taps. It has whole numbers only; the halves
            // sit in the kernel transform G, and doubling G on both sides is where the factor 4
            // comes from.
            static const int Bt[4][4] = {{1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, 1, 0, -1}};
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    BtD[i * 4 + j] = 0;
                    for (int k = 0; k < 4; ++k)
                        BtD[i * 4 + j] += Bt[i][k] * d[k * 4 + j];
                }
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    // Multiplies by B from the right. B is the transpose of Bt, hence Bt[j][k]
                    // instead of Bt[k][j].
                    V[i * 4 + j] = 0;
                    for (int k = 0; k < 4; ++k)
                        V[i * 4 + j] += BtD[i * 4 + k] * Bt[j][k];
                }
            static const int At[2][4] = {{1, 1, 1, 0}, {0, 1, -1, -1}};
            // Products and sums are kept in 64 bits, so no wrapping in the check itself can hide a
            // wrong plane.
            int64_t M[16], y[4], want[4];
            for (int i = 0; i < 16; ++i)
                M[i] = (int64_t)c.planes[i / 4][at + (uint32_t)(i % 4)] * V[i];
            for (int r = 0; r < 2; ++r)
                for (int s = 0; s < 2; ++s) {
                    // Output (r, s) is row r of At times M times row s of At, which folds the 16
                    // products into the 2 x 2 valid outputs.
                    int64_t v = 0;
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j)
                            v += At[r][i] * M[i * 4 + j] * At[s][j];
                    y[r * 2 + s] = v;
                }
            correlate(d, g[o][ch].data(), want);
            // Exact equality is right, as both sides are whole numbers. An 8-bit kernel's
            // transform is at most 9 x 128 = 1152 in size, so the 16-bit planes lose nothing.
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(y[k], 4 * want[k]) << o << " " << ch;
        }
}

TEST(CnnVector, WinogradKernelWrapsInSixteenBits)
{
    // Values this large occur in no 8-bit kernel; they are chosen so that the transform leaves the
    // 16-bit range. It has to wrap modulo 65536, not saturate: 40000 - 65536 = -25536 and 90000 -
    // 65536 = 24464.
    int16_t g[9], U[16];
    for (int16_t& x : g)
        x = 10000;
    WKX::winograd_kernel(g, U);
    EXPECT_EQ(U[0], (int16_t)-25536); // 4 g00 = 40000
    EXPECT_EQ(U[5], (int16_t)24464);  // the sum of all nine, 90000
    // Five terms are added and four subtracted, so a single 10000 remains and nothing wraps.
    EXPECT_EQ(U[10], (int16_t)10000); // (g00 - g01 + g02 - g10 ...) = 10000
    EXPECT_EQ(U[3], (int16_t)-25536); // 4 g02
}

TEST(CnnVector, KeywordTextsAdvanceTheBlockByWholeRows)
{
    // Sub-models without entries: each keyword follows the one before.
    restest::Manager m;
    ASSERT_EQ(m.addM(VEC, model({table("MLP_RES_FULLYCNN_VECTOR", {}, "abc", "1"),
                                 table("MLP_RES_FULLYCNN_VECTOR", {}, "abcdefghijklmno", "1"),
                                 table("MLP_RES_FULLYCNN_VECTOR", {}, "z", "1")})),
              0);
    const WKX::CnnVectorNet* n = net_of<WKX::CnnVectorNet>(m.mgr, VEC);
    ASSERT_NE(n, nullptr);
    // Text and its ending zero are rounded up to whole rows of 32 bytes: 3 + 1 and 15 + 1 bytes
    // both take one row.
    EXPECT_EQ(n->keywords[1] - n->keywords[0], 32);
    EXPECT_EQ(n->keywords[2] - n->keywords[1], 32);
    EXPECT_EQ(n->keywords[0], reinterpret_cast<char*>(n->block));
    // The table's values hold 15 bytes; longer texts only by the copy.
    alignas(32) uint8_t block[128];
    char* out = nullptr;
    // Pairs of text length and expected advance around the limit: 31 characters and the zero fill
    // one row exactly, while 32 and the zero need 33 bytes and so two rows.
    for (const auto& row : {std::make_pair(3, 32), std::make_pair(31, 32), std::make_pair(32, 64)}) {
        EXPECT_EQ(WKX::copy_keyword(std::string((size_t)row.first, 'k'), &out, block) - block, row.second);
        EXPECT_EQ(out, reinterpret_cast<char*>(block));
        // The block has no initial values, so this zero has to come from a copy.
        EXPECT_EQ(block[row.first], 0);
    }
}

TEST(CnnVector, BodiesWithoutANetworkAndRefusedBodies)
{
    std::vector<ModelEntry> nine;
    for (int j = 1; j <= 9; ++j)
        nine.push_back(floats("conv" + std::to_string(j) + "_weight", 1, 1));
    // A middle fixed layer whose weights are fewer than its kernels.
    std::vector<ModelEntry> few = {ints("conv1_bias", 2, 1), entry("conv1_weight", "short", 2, 9, std::vector<int16_t>(18)),
                                   ints("conv2_bias", 8, 1), entry("conv2_weight", "char", 8, 9, std::vector<int8_t>(72)),
                                   ints("dconv3_bias", 1, 1), entry("dconv3_weight", "char", 1, 1, std::vector<int8_t>(1))};
    const std::string one = table("MLP_RES_FULLYCNN_VECTOR", {}, "k", "1");
    // The cut is made before write_model wraps the body, so the container is built around the
    // short body and the table reader is what runs out of bytes.
    std::string truncated = WKX::write_cnn_vector_body({one, one});
    truncated.resize(truncated.size() - 100);
    // Code 0 means the load is accepted but the link holds no network; 60007 means that no
    // resource is left under the key. For the weight count, 2 inputs x 8 outputs x 9 = 144 are
    // needed and the table brings 72.
    struct Row {
        const char* name;
        std::string bytes;
        int code;
        // Text expected somewhere in the log, or null when the row makes no claim about it.
        const char* line;
    } rows[] = {
        {"kind 1", model({table("MLP_RES_CNN_VECTOR_FIX", {}, "k", "1")}), 0, nullptr},
        {"unknown kind", model({table("MLP_RES_OTHER", {}, "k", "1")}), 0, "load_res | ResType is inValied"},
        {"no sub-model", model({}), 0, "load_res | keywordNum = 0 ERROR: ret = 0"},
        {"six sub-models", model(std::vector<std::string>(6, one)), 60007, "more than 5 sub-models"},
        {"nine layers", model({table("MLP_RES_CNN_VETOR_FLOAT", nine, "k", "1")}), 60007, " | 9 layers, at most 8"},
        {"truncated", WKX::write_model("DNN", truncated, false), 60007, "Res has desrupt."},
        {"too few weights", model({table("MLP_RES_FULLYFIXCNN_VECTOR", few, "k", "1")}), 60007,
         " | conv2_weight holds fewer than 144 weights"},
    };
    for (const Row& row : rows) {
        // Log and manager are new for each row, so messages and the shared key don't carry over
        // from the row before.
        LogCapture log;
        restest::Manager m;
        EXPECT_EQ(m.addM(VEC, row.bytes), row.code) << row.name;
        IRes* link = m.mgr->Res_query(&VEC);
        if (row.code == 0) {
            ASSERT_NE(link, nullptr) << row.name;
            EXPECT_EQ(WKX::as_link(link)->pResObj_, nullptr) << row.name;
        } else {
            EXPECT_EQ(link, nullptr) << row.name;
        }
        if (row.line)
            EXPECT_NE(log.text().find(row.line), std::string::npos) << row.name;
    }
}
