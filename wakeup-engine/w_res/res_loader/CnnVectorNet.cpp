/*
 * Turns a model section holding one or more keyword sub-models into a single network object with
 * one group per sub-model. load_res first checks the bounds of all the sub-models, takes the kind
 * from the first one and sizes one shared block. A generator then creates the net and hands it the
 * block, and fill_groups walks the sub-models in order, moving a single write cursor through the
 * block past weights and keywords. The order of the registering calls therefore decides the
 * layout. Fixed-point nets also get transformed copies of their middle 3x3 kernels, which live
 * outside the block.
 */
#include "CnnVectorNet.h"

#include "MlpResHeader.h"
#include "ModelFile.h"
#include "ResCfg.h"
#include "res_helpers.h"
#include "wkx_gbk.h"
#include "wkx_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace WKX {

CnnVectorNetFix::~CnnVectorNetFix()
{
    // The planes are separate arrays made by winograd_planes, not parts of the block, so they are
    // deleted here. The loop covers the whole groups array and does not look at groupCount, which
    // lets a net abandoned halfway through loading release the planes it already had.
    for (CnnVectorGroupFix& g : groups)
        for (CnnVectorConvFix& c : g.conv)
            for (int16_t*& p : c.planes) {
                delete[] p;
                p = nullptr;
            }
}

namespace {

// Rounds up to a multiple of 32: 0 stays 0, 1 and 32 give 32, 33 gives 64.
uint64_t round32(uint64_t n) { return (n + 31) / 32 * 32; }

// One sub-model: its named-entry table and data.
struct SubModel {
    // Points into the caller's image at the sub-model's V3 header; nothing is copied. len counts
    // that header too, which is why the parsers are given len minus the layout size.
    const uint8_t* table;
    uint64_t len;
};

// A missing parameter and an empty one both come back as an empty string.
std::string param(const MlpHeaderParser& t, const char* name)
{
    const int k = t.find_param(name);
    return k < 0 ? std::string() : t.param_value(k);
}

float thresh_of(const MlpHeaderParser& t)
{
    const std::string v = param(t, "thresh");
    char* end = nullptr;
    const float f = std::strtof(v.c_str(), &end);
    // strtof leaves end at the start when it finds no number, so a missing or non-numeric
    // threshold becomes 0. Trailing text is ignored: "0.5x" gives 0.5.
    return end == v.c_str() ? 0.0f : f;
}

std::string keyword_of(const MlpHeaderParser& t) { return gbk_to_utf8(param(t, "keyword").c_str()); }

// An entry name of a layer from its format ("%s_bias", "bn%s_beta").
std::string named(const char* format, const std::string& s)
{
    // snprintf cuts the name at 63 characters, so a longer entry name would no longer match its
    // table entry.
    char name[64];
    std::snprintf(name, sizeof name, format, s.c_str());
    return name;
}

// Gives ~0u when the entry is absent, a marker and not a real count. build_fix_group tests for it
// before using the value as a channel count.
uint32_t rows_or_all(const MlpHeaderParser& t, const std::string& name)
{
    const int i = t.find_entry(name.c_str());
    return i < 0 ? ~0u : (uint32_t)t.dim_outer(i);
}

template <class Conv>
void weight_shape(const MlpHeaderParser& t, const std::string& name, Conv& c)
{
    const int i = t.find_entry(name.c_str());
    // A missing weight entry gives a 0 by 0 shape, which build_fix_group's size check then rejects
    // for layers that need planes.
    c.weightRows = i < 0 ? 0 : (uint32_t)t.dim_outer(i);
    c.weightCols = i < 0 ? 0 : (uint32_t)t.dim_inner(i);
}

template <class Conv>
void kernel_of(Conv& c)
{
    // Kernel and padding come from the process-wide configuration, not from the model, and are
    // square. The configuration must therefore suit the model before load_res runs.
    const ResCfg& cfg = ResCfg::instance();
    c.kernelH = c.kernelW = (uint32_t)cfg.get_wres_param_kernel_size();
    c.padH = c.padW = (uint32_t)cfg.get_wres_param_pad_size();
}

// "conv" j, or "dconv" j for the last layer of the fully convolutional kinds.
std::string layer_name(uint32_t kind, int j, int layers)
{
    // With five layers, the fully convolutional kinds use conv1 to conv4 and then dconv5, while
    // the float kind uses conv1 to conv5.
    return (kind != kCnnVectorFloat && j == layers ? "dconv" : "conv") + std::to_string(j);
}

int layer_count(uint32_t kind, const MlpHeaderParser& t)
{
    // Must agree with layer_name: the dconv layers are added to the total so that the last index
    // falls on one. Four conv weights and one dconv weight make 5.
    const int conv = t.count_layers_by_pattern("conv*weight");
    return kind == kCnnVectorFloat ? conv : conv + t.count_layers_by_pattern("dconv*weight");
}

// The float kinds: PLDA (kind 0) or a fully connected output (kind 2).
bool build_float_group(uint32_t kind, MlpHeaderParser& t, CnnVectorGroup& g, int layers, uint8_t*& at)
{
    // Each call registers one entry at the cursor and returns the next position, so moving a call
    // moves the data of the entries after it.
    if (kind == kCnnVectorFloat) {
        at = t.register_value_typed_noalign("factor", &g.factor, at);
        const int sw = t.find_entry("speaker_weight");
        at = t.register_value_typed_noalign("speaker_weight", &g.speakerWeight, at);
        g.speakerOutDim = sw < 0 ? 0 : (uint32_t)t.dim_outer(sw);
        // The speaker weight's inner dimension also serves as the group's input dimension; without
        // that entry both are 0.
        g.speakerInDim = g.inputDim = sw < 0 ? 0 : (uint32_t)t.dim_inner(sw);
        at = t.register_value_typed("speaker_bias", &g.speakerBias, at);
        at = t.register_value_typed("mean", &g.mean, at);
        at = t.register_value_typed("var", &g.var, at);
        at = t.register_value_typed("mat0_0", &g.pldaMat, at);
        at = t.register_value_typed("mu_0", &g.pldaMu, at);
        at = t.register_value_typed("P_0", &g.pldaP, at);
        at = t.register_value_typed("pldamean_0", &g.pldaMean, at);
        at = t.register_value_typed("Q_0", &g.pldaQ, at);
        at = t.register_value_typed("vv_0", &g.pldaVv, at);
    } else {
        at = t.register_value_typed("mean", &g.mean, at);
        at = t.register_value_typed("var", &g.var, at);
        for (int n = t.count_layers_by_pattern("fc*weight"); n > 0; --n) {
            const uint8_t* from = at;
            at = t.register_value_typed_noalign("fc7_weight", &g.speakerWeight, at);
            // The length is taken from how far the cursor moved: 4096 bytes make 1024 floats. Only
            // the registration may come between saving the cursor and this line.
            g.speakerWeightLen = (uint64_t)(at - from) / sizeof(float);
            const uint8_t* bias = at;
            at = t.register_value_typed_noalign("fc7_bias", &g.speakerBias, at);
            g.speakerBiasLen = (uint64_t)(at - bias) / sizeof(float);
        }
    }
    for (int j = 1; j <= layers; ++j) {
        CnnVectorConv& c = g.conv[j - 1];
        const std::string s = layer_name(kind, j, layers), n = std::to_string(j);
        kernel_of(c);
        at = t.register_value_typed(named("%s_bias", s).c_str(), &c.bias, at);
        at = t.register_value_typed(named("bn%s_beta", n).c_str(), &c.bnBeta, at);
        at = t.register_value_typed(named("bn%s_gamma", n).c_str(), &c.bnGamma, at);
        at = t.register_value_typed(named("bn%s_moving_mean", n).c_str(), &c.bnMean, at);
        at = t.register_value_typed(named("bn%s_moving_var", n).c_str(), &c.bnVar, at);
        c.outChannels = rows_or_all(t, named("%s_bias", s));
        at = t.register_value_typed_noalign(named("%s_weight", s).c_str(), &c.weight, at);
        // The first layer reads a single input channel; later ones take the previous layer's
        // output count. Layers must be built in ascending order for that count to be ready.
        c.inChannels = j == 1 ? 1 : g.conv[j - 2].outChannels;
        weight_shape(t, named("%s_weight", s), c);
    }
    // The fully convolutional kind takes its input dimension from the last layer's weight rows,
    // which weight_shape has filled in by now.
    if (kind != kCnnVectorFloat)
        g.inputDim = layers > 0 ? g.conv[layers - 1].weightRows : 0;
    // An overrun is looked at once, after all the registrations, so the pointers set above must
    // not be read before this test passes.
    return !t.overrun();
}

bool build_fix_group(MlpHeaderParser& t, CnnVectorGroupFix& g, int layers, uint8_t*& at)
{
    at = t.register_value_typed("mean", &g.mean, at);
    at = t.register_value_typed("var", &g.var, at);
    for (int n = t.count_layers_by_pattern("fc*weight"); n > 0; --n) {
        const uint8_t* from = at;
        at = t.register_value_typed_noalign("fc7_weight", &g.fcWeight, at);
        // Kept in bytes, while the bias length below is divided down to int32_t elements.
        g.fcWeightLen = (uint64_t)(at - from);
        const uint8_t* bias = at;
        at = t.register_value_typed_noalign("fc7_bias", &g.fcBias, at);
        g.fcBiasLen = (uint64_t)(at - bias) / sizeof(int32_t);
        g.fcOutDim = (uint32_t)t.get_output_dim("fc7_bias");
    }
    g.meanQ = qpair(t.get_entry_pair("mean"));
    g.varQ = qpair(t.get_entry_pair("var"));
    for (int j = 1; j <= layers; ++j) {
        CnnVectorConvFix& c = g.conv[j - 1];
        const std::string s = layer_name(kFullyFixCnnVector, j, layers), n = std::to_string(j);
        kernel_of(c);
        at = t.register_value_typed(named("%s_bias", s).c_str(), &c.bias, at);
        // The Q arrays use the same zero-based index as conv, so layer j keeps its pair at j - 1.
        g.biasQ[j - 1] = qpair(t.get_entry_pair(named("%s_bias", s).c_str()));
        c.outChannels = rows_or_all(t, named("%s_bias", s));
        at = t.register_value_typed(named("bn%s_beta", n).c_str(), &c.bnBeta, at);
        at = t.register_value_typed(named("bn%s_gamma", n).c_str(), &c.bnGamma, at);
        at = t.register_value_typed(named("bn%s_moving_mean", n).c_str(), &c.bnMean, at);
        g.betaQ[j - 1] = qpair(t.get_entry_pair(named("bn%s_beta", n).c_str()));
        g.gammaQ[j - 1] = qpair(t.get_entry_pair(named("bn%s_gamma", n).c_str()));
        g.bnMeanQ[j - 1] = qpair(t.get_entry_pair(named("bn%s_moving_mean", n).c_str()));
        const std::string w = named("%s_weight", s);
        // The first layer's weights are 16-bit and those of later layers 8-bit, though both go
        // through the same weight pointer. Code reading it must choose the type by the layer's
        // position.
        if (j == 1)
            at = t.register_value_typed_noalign(w.c_str(), reinterpret_cast<int16_t**>(&c.weight), at);
        else
            at = t.register_value_typed_noalign(w.c_str(), reinterpret_cast<int8_t**>(&c.weight), at);
        g.weightQ[j - 1] = qpair(t.get_entry_pair(w.c_str()));
        c.inChannels = j == 1 ? 1 : g.conv[j - 2].outChannels;
        weight_shape(t, w, c);
        // Checked within the loop, unlike in build_float_group, because the step below reads this
        // layer's weights right away.
        if (t.overrun())
            return false;
        // Only middle layers get planes: the first has 16-bit weights and the last is the dconv
        // layer. With five layers that leaves 2, 3 and 4, provided the configured kernel is 3x3.
        if (j > 1 && j < layers && c.kernelH == 3 && c.kernelW == 3) {
            // Nine weights for each input and output pair: 64 inputs and 128 outputs need 73728.
            // The cast makes the product 64-bit, so large counts do not wrap at 32 bits.
            const uint64_t need = (uint64_t)c.inChannels * c.outChannels * 9;
            if (t.find_entry(w.c_str()) < 0 || c.outChannels == ~0u ||
                (uint64_t)c.weightRows * c.weightCols < need) {
                WKX_LOG(ERROR) << "generate_fullyfixcnn_vector" << " | " << w << " holds fewer than "
                               << need << " weights" << WKX_ERR_RET(0);
                return false;
            }
            if (!winograd_planes(static_cast<const int8_t*>(c.weight), c.inChannels, c.outChannels, c.planes,
                                 &c.planeLen))
                return false;
        }
    }
    g.inputDim = layers > 0 ? g.conv[layers - 1].weightRows : 0;
    return !t.overrun();
}

template <class Net>
bool fill_groups(uint32_t kind, Net& net, const std::vector<SubModel>& subs, uint64_t blockLen)
{
    // One cursor serves all the sub-models, so each group's data starts where the previous keyword
    // ended.
    uint8_t* at = net.block;
    for (size_t i = 0; i < subs.size(); ++i) {
        MlpHeaderParser t(MlpResHeaderV3::layout, subs[i].table, subs[i].table + MlpResHeaderV3::layout.size,
                          subs[i].len - MlpResHeaderV3::layout.size);
        // Gives the parser the block's limits before the first registration; overrun() is asked
        // about them later.
        t.bind_block(net.block, blockLen);
        const int layers = layer_count(kind, t);
        // Must come before the group is built, since the builders index conv and the Q arrays by
        // layer without checking again.
        if (layers > kCnnVectorMaxLayers) {
            WKX_LOG(ERROR) << "load_res" << " | " << layers << " layers, at most " << (int)kCnnVectorMaxLayers
                           << WKX_ERR_RET(0);
            return false;
        }
        auto& g = net.groups[i];
        g.convCount = layers;
        net.thresh[i] = thresh_of(t);
        bool ok;
        if constexpr (std::is_same<Net, CnnVectorNetFix>::value)
            ok = build_fix_group(t, g, layers, at);
        else
            ok = build_float_group(kind, t, g, layers, at);
        if (!ok)
            return false;
        const std::string kw = keyword_of(t);
        // The first test keeps the subtraction from going negative and turning into a huge
        // unsigned size. The + 1 leaves room for the terminating zero that copy_keyword writes.
        if (at > net.block + blockLen || kw.size() + 1 > (uint64_t)(net.block + blockLen - at))
            return false;
        at = copy_keyword(kw, &net.keywords[i], at);
    }
    net.groupCount = (int32_t)subs.size();
    return true;
}

// Takes over the block in every outcome. If the net cannot be allocated the block is freed here,
// otherwise the net holds it from before filling starts. On success release() passes the net to
// the caller.
template <class Net>
WkxMemResBase* generate(uint32_t kind, const std::vector<SubModel>& subs, uint8_t* block, uint64_t blockLen)
{
    std::unique_ptr<Net> net(new (std::nothrow) Net);
    if (!net) {
        aligned_free(block);
        return nullptr;
    }
    net->block = block;
    return fill_groups(kind, *net, subs, blockLen) ? net.release() : nullptr;
}

WkxMemResBase* generate_cnn_vector_float(const std::vector<SubModel>& subs, uint8_t* block, uint64_t len)
{
    return generate<CnnVectorNet>(kCnnVectorFloat, subs, block, len);
}
WkxMemResBase* generate_fullycnn_vector(const std::vector<SubModel>& subs, uint8_t* block, uint64_t len)
{
    return generate<CnnVectorNet>(kFullyCnnVector, subs, block, len);
}
WkxMemResBase* generate_fullyfixcnn_vector(const std::vector<SubModel>& subs, uint8_t* block, uint64_t len)
{
    return generate<CnnVectorNetFix>(kFullyFixCnnVector, subs, block, len);
}

// The comparison is exact, so these strings must stay spelled as they are. A model with any other
// type name becomes kCnnVectorUnknown, for which load_res returns null.
uint32_t kind_of(const std::string& type)
{
    if (type == "MLP_RES_CNN_VETOR_FLOAT")
        return kCnnVectorFloat;
    if (type == "MLP_RES_CNN_VECTOR_FIX")
        return kCnnVectorFix;
    if (type == "MLP_RES_FULLYCNN_VECTOR")
        return kFullyCnnVector;
    if (type == "MLP_RES_FULLYFIXCNN_VECTOR")
        return kFullyFixCnnVector;
    return kCnnVectorUnknown;
}

} // namespace

// Does not check for room; fill_groups does so beforehand. The cursor moves on in steps of 32, so
// a five-letter keyword fills 6 bytes and advances it by 32. That can carry it past the block's
// end, which is why fill_groups tests the cursor again for the next keyword.
uint8_t* copy_keyword(const std::string& utf8, char** out, uint8_t* at)
{
    std::memcpy(at, utf8.c_str(), utf8.size() + 1);
    *out = reinterpret_cast<char*>(at);
    return at + round32(utf8.size() + 1);
}

// Computes G * g * transposed G, the kernel transform of Winograd F(2x2, 3x3). G is twice the
// usual matrix so that it holds whole numbers, which makes U four times the usual result; whoever
// uses U must divide that out. For a kernel of all ones the rows of tmp hold 2, 3, 1 and 2, and
// the first row of U is 4, 6, 2, 4.
void winograd_kernel(const int16_t g[9], int16_t U[16])
{
    static const int G[4][3] = {{2, 0, 0}, {1, 1, 1}, {1, -1, 1}, {0, 0, 2}};
    // Arithmetic modulo 2^16 commutes with the final truncation.
    int32_t tmp[4][3];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            tmp[i][k] = G[i][0] * g[k] + G[i][1] * g[3 + k] + G[i][2] * g[6 + k];
    for (int i = 0; i < 4; ++i)
        for (int l = 0; l < 4; ++l)
            U[4 * i + l] = (int16_t)(uint16_t)(tmp[i][0] * G[l][0] + tmp[i][1] * G[l][1] + tmp[i][2] * G[l][2]);
}

// Transforms each 3x3 kernel and spreads it over four planes, row p of U going to planes[p].
// stored must hold I * O * 9 values, which build_fix_group checks first. On success the caller
// owns the four arrays.
bool winograd_planes(const int8_t* stored, uint32_t I, uint32_t O, int16_t* planes[4], uint64_t* planeLen)
{
    const uint64_t whole = O / 8 * 8, tail = O % 8;
    // One unit for each full group of 8 outputs, one for a group of 4 in the rest, and one for
    // each output still left. O = 13 gives 1 + 1 + 1 = 3. Each unit is I * 32 values long even
    // when a smaller group fills only part of it; the rest stays zero from the value-initialising
    // new.
    const uint64_t units = O % 4 + O / 8 + (O % 8) / 4;
    const uint64_t len = units * I * 32;
    for (int p = 0; p < 4; ++p)
        if (!(planes[p] = new (std::nothrow) int16_t[len]())) {
            // Clearing the pointers matters as much as deleting the arrays, because
            // ~CnnVectorNetFix deletes them again.
            for (int q = 0; q <= p; ++q) {
                delete[] planes[q];
                planes[q] = nullptr;
            }
            return false;
        }
    *planeLen = len;
    for (uint64_t o = 0; o < O; ++o) {
        // Where the stored block of this channel starts and how wide it is.
        const uint64_t width = o < whole ? 8 : tail, first = o < whole ? o / 8 * 8 : whole;
        // Stored outputs come in blocks of 8 plus one narrower block for the rest, with the
        // outputs interleaved inside a block. For O = 13 and I = 2, output 9 lies in the block
        // starting at 8 * 2 * 9 = 144, which is 5 wide. Its first weight for input 1 is at 144 + 9
        // * 5 + 1 = 190.
        const int8_t* src = stored + first * I * 9;
        for (uint64_t c = 0; c < I; ++c) {
            int16_t g[9], U[16];
            for (int e = 0; e < 9; ++e)
                g[e] = src[(c * 9 + (uint64_t)e) * width + (o - first)];
            winograd_kernel(g, U);
            uint64_t at;
            // The target offset depends on the output's group. For O = 13, outputs 0 to 7 share
            // unit 0 with 32 values per input, 8 to 11 share unit 1 with 16 per input, and 12 has
            // unit 2 to itself with 4 per input.
            if (o < whole)
                at = o / 8 * I * 32 + c * 32 + o % 8 * 4;
            else if (tail >= 4 && o < whole + 4)
                at = O / 8 * I * 32 + c * 16 + o % 8 * 4;
            else
                at = (o / 8 + (o % 8 > 3 ? 1 : 0) + o % 4) * I * 32 + c * 4;
            for (int p = 0; p < 4; ++p)
                for (int q = 0; q < 4; ++q)
                    planes[p][at + (uint64_t)q] = U[4 * p + q];
        }
    }
    return true;
}

WkxMemResBase* load_res(CnnVectorLoad& load, const uint8_t* body, uint64_t len)
{
    // Cleared first so that no kind or refusal from an earlier call remains. A null result alone
    // does not say why: refused is set for a malformed section or a failed build, but not for a
    // zero count, an unknown type or a failed block allocation.
    load = CnnVectorLoad();
    const auto refuse = [&](const char* why) -> WkxMemResBase* {
        WKX_LOG(ERROR) << "load_res" << " | " << why << WKX_ERR_RET(0);
        load.refused = true;
        return nullptr;
    };
    if (!body || len < kSectionHeadSize)
        return refuse("Res has desrupt.");
    const uint64_t keywordNum = read_le(body + kSectionCountAt, 2);
    if (keywordNum == 0) {
        WKX_LOG(ERROR) << "load_res" << " | keywordNum = " << 0 << WKX_ERR_RET(0);
        return nullptr;
    }
    if (keywordNum > kCnnVectorMaxGroups)
        return refuse("more than 5 sub-models");
    std::vector<SubModel> subs;
    uint64_t at = read_le(body + kSectionHeadLenAt, 2);
    for (uint64_t i = 0; i < keywordNum; ++i) {
        // at is compared with len before the subtraction, which would otherwise wrap. The same
        // order is kept below: with 100 bytes left and h = 20, n may be at most 80.
        if (at > len || len - at < kSectionHeadSize)
            return refuse("Res has desrupt.");
        const uint64_t h = read_le(body + at + kSectionHeadLenAt, 2), n = read_le(body + at + kSectionBodyLenAt, 4);
        if (h > len - at || n > len - at - h || n < MlpResHeaderV3::layout.size)
            return refuse("Res has desrupt.");
        subs.push_back(SubModel{body + at + h, n});
        at += h + n;
    }
    MlpHeaderParser first(MlpResHeaderV3::layout, subs[0].table, subs[0].table + MlpResHeaderV3::layout.size,
                          subs[0].len - MlpResHeaderV3::layout.size);
    // The first sub-model decides the kind for the whole section; the others are built as that
    // kind without their own type being read.
    load.kind = kind_of(first.type_name());
    if (load.kind == kCnnVectorUnknown) {
        WKX_LOG(ERROR) << "load_res" << " | ResType is inValied" << WKX_ERR_RET(0);
        return nullptr;
    }
    uint64_t t = 0;
    for (const SubModel& s : subs) {
        MlpHeaderParser p(MlpResHeaderV3::layout, s.table, s.table + MlpResHeaderV3::layout.size,
                          s.len - MlpResHeaderV3::layout.size);
        const uint64_t total = p.aligned_element_total();
        // The cap keeps 4 * total and the running sum far below the 64-bit limit.
        if (total >= ((uint64_t)1 << 36))
            return refuse("malloc size too large");
        // Four bytes per element plus a tenth as slack, then the rounded keyword. 1000 elements
        // and a five-letter keyword give 4400 + 32 = 4432 bytes. The Winograd planes are not
        // counted, as they are allocated separately.
        t += (uint64_t)(1.1 * (double)(4 * total));
        t += round32(keyword_of(p).size() + 1);
    }
    uint8_t* block = first.alloc_block(t);
    if (!block) {
        WKX_LOG(ERROR) << "load_res" << " | malloc size " << t << " Failed" << WKX_ERR_RET(0);
        return nullptr;
    }
    WkxMemResBase* net = nullptr;
    switch (load.kind) {
    case kCnnVectorFloat:
        net = generate_cnn_vector_float(subs, block, t);
        break;
    case kFullyCnnVector:
        net = generate_fullycnn_vector(subs, block, t);
        break;
    case kFullyFixCnnVector:
        net = generate_fullyfixcnn_vector(subs, block, t);
        break;
    default: // kind 1: no network
        // No generator took the block over, so it is freed here. refused stays false on this path.
        aligned_free(block);
        return nullptr;
    }
    load.refused = net == nullptr;
    return net;
}

} // namespace WKX
