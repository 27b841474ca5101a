/*
 * Builds a CNN in memory from a resource image. generate_res_cnn walks the image's sections for
 * the parameter tables and the layer text, then picks a builder by the header's type name. The
 * builder parses the text into layer records, allocates one block, copies the tables into it one
 * after another and fills the net's layer slots: convolutions first, then prj layers, then pools.
 * The conv and prj counts must be known before slots are assigned, and each copy must start where
 * the last one ended.
 */
#include "CNNMemRes.h"

#include "MlpResHeader.h"
#include "ModelFile.h"
#include "res_helpers.h"
#include "wkx_log.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace WKX {

namespace {

// Splits at blanks, braces, colons, quotes and line ends. The parsers below take the token right
// after a key as its value.
std::vector<std::string> tokens(const char* text, uint64_t len)
{
    std::vector<std::string> t;
    str_split(std::string(text, (size_t)len), t, " {:\"}\r\n");
    return t;
}

// Text that is not a number gives 0. Callers that store the result in a byte keep its low 8 bits,
// so 300 becomes 44.
long number(const std::string& t) { return std::strtol(t.c_str(), nullptr, 10); }

// A count of -1 marks channels the text has not given. The placeholder name is not empty, so a
// later block without a name is still recorded when it ends.
void reset(CnnLayerConfig& c)
{
    c = CnnLayerConfig();
    c.in_channels = c.num_output = -1;
    c.name = "undefine";
}

// The byte field a key names, or null.
uint8_t* byte_field(CnnLayerConfig& c, const std::string& key, bool contains)
{
    // Pairs each key with a pointer to its member, so one loop serves both parsers. The first
    // match in table order wins.
    const struct {
        const char* key;
        uint8_t CnnLayerConfig::*field;
    } keys[] = {{"pad_h", &CnnLayerConfig::pad_h},       {"pad_w", &CnnLayerConfig::pad_w},
                {"kernel_h", &CnnLayerConfig::kernel_h}, {"kernel_w", &CnnLayerConfig::kernel_w},
                {"stride_h", &CnnLayerConfig::stride_h}, {"stride_w", &CnnLayerConfig::stride_w}};
    for (const auto& k : keys)
        if (contains ? key.find(k.key) != std::string::npos : key == k.key)
            return &(c.*k.field);
    // Null tells the parsers that the token is none of these keys, and they go on to their next
    // test.
    return nullptr;
}

} // namespace

// Reads a plain chain of layers, where each num_output becomes the input channels of the next
// layer that has one. Outputs of 32 and then 64 give 1 to 32 and 32 to 64, because the first layer
// is taken to have one input channel. A layer without num_output, such as a pool, does not break
// the chain.
void parse_cnn_layer_config(const char* text, uint64_t len, std::vector<CnnLayerConfig>& out)
{
    // The length is cut at the first zero byte, so padding after the text is not parsed.
    const std::vector<std::string> t = tokens(text, strnlen(text, (size_t)len));
    CnnLayerConfig c;
    int32_t last = 1;
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& k = t[i];
        const bool hasValue = i + 1 < t.size();
        if (k == "layer") {
            // The keyword opens a new layer, so the record gathered so far is complete and is
            // stored first.
            if (!c.name.empty()) {
                out.push_back(c);
                reset(c);
            }
        } else if (k == "name" && hasValue) {
            c.name = t[++i];
        } else if (uint8_t* f = byte_field(c, k, false)) {
            // The value is consumed together with its key, so it is not tested as a key on the
            // next round.
            if (hasValue)
                *f = (uint8_t)number(t[++i]);
        } else if (k == "dilation_w_right" && hasValue) {
            c.dilation_w_right = (uint8_t)number(t[++i]);
        } else if (k == "num_output" && hasValue) {
            c.in_channels = last;
            c.num_output = last = (int32_t)number(t[++i]);
        }
    }
    // No keyword follows the last layer, so it is recorded here.
    if (!c.name.empty())
        out.push_back(c);
}

// Reads layers as a graph: each names its inputs with bottom entries, and channel counts missing
// from the text are worked out from those inputs. Keys match anywhere within a token, so the order
// of the tests matters: a token that contains two keys goes to the earlier branch.
void parse_cnn_layer_graph(const char* text, uint64_t len, std::vector<CnnLayerConfig>& out)
{
    const std::vector<std::string> t = tokens(text, len);
    // Output channels by layer name. A lookup of an unknown name inserts it as 0, and the later
    // emplace does not replace that, so a layer has to come after its inputs in the text.
    std::map<std::string, int32_t> channels{{"label", 0}};
    std::vector<std::string> inputs;
    CnnLayerConfig c;
    const auto has = [](const std::string& tok, const char* key) { return tok.find(key) != std::string::npos; };
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& k = t[i];
        const bool hasValue = i + 1 < t.size();
        if (has(k, "layer")) {
            if (c.name.empty())
                continue;
            if (c.in_channels == -1) {
                c.in_channels = 0;
                // The inputs of a sum are added element by element, so the first one's channel
                // count stands for the result. Otherwise the inputs' channels add up: 32 and 64
                // give 96.
                if (has(c.name, "sum")) {
                    c.in_channels = inputs.empty() ? 0 : channels[inputs[0]];
                } else {
                    for (const std::string& in : inputs)
                        c.in_channels += channels[in];
                }
            }
            // A layer that states no output count passes its input channels through, and is
            // entered in the map so that later layers can name it.
            if (c.num_output == -1) {
                c.num_output = c.in_channels;
                channels.emplace(c.name, c.num_output);
            }
            out.push_back(c);
            reset(c);
            inputs.clear();
        } else if (has(k, "name")) {
            if (hasValue)
                c.name = t[++i];
        } else if (has(k, "bottom")) {
            if (hasValue)
                inputs.push_back(t[++i]);
        } else if (has(k, "DeepWiseConvolution")) {
            c.depthwise = 1;
        } else if (has(k, "group")) {
            // Narrowed to a signed byte before widening, so values above 127 turn negative: 200 is
            // stored as -56.
            if (hasValue)
                c.group = (int32_t)(int8_t)(uint8_t)number(t[++i]);
        } else if (uint8_t* f = byte_field(c, k, true)) {
            if (hasValue)
                *f = (uint8_t)number(t[++i]);
        } else if (has(k, "num_output")) {
            if (hasValue) {
                c.num_output = (int32_t)number(t[++i]);
                // Filed under the name read so far, so name must come before num_output within a
                // layer's text.
                channels.emplace(c.name, c.num_output);
            }
        } else if (has(k, "right_context")) {
            if (hasValue)
                c.dilation_w_right = (uint8_t)number(t[++i]);
        }
    }
    if (!c.name.empty())
        out.push_back(c);
}

namespace {

// The block of a CNN: 10 % over the padded element total, 4 bytes each.
// Every copy is bounded by it: a layer text that names an entry more often
// than the table holds it runs out of room and the model is refused.
uint8_t* cnn_block(MlpHeaderParser& t, const char* fn)
{
    // Computed in double so that a huge element total cannot wrap round. 1000 elements ask for
    // 4400 bytes. From 2^40 bytes up the request becomes the largest 64-bit value, which no
    // allocation can meet.
    const double bytes = (double)t.aligned_element_total() * 4 * 1.1;
    uint8_t* b = t.alloc_block(bytes < (double)((uint64_t)1 << 40) ? (uint64_t)bytes : ~0ull);
    if (!b)
        WKX_LOG(ERROR) << fn << " | malloc size " << (uint64_t)bytes << " Failed" << WKX_ERR_RET(0);
    return b;
}

void copy_config(CnnLayerDesc& d, const CnnLayerConfig& c, bool graph)
{
    d.pad_h = c.pad_h;
    d.pad_w = c.pad_w;
    d.kernel_w = c.kernel_w;
    d.kernel_h = c.kernel_h;
    d.stride_w = c.stride_w;
    d.stride_h = c.stride_h;
    d.dilation_w = c.dilation_w;
    d.dilation_h = c.dilation_h;
    d.dilation_w_right = c.dilation_w_right;
    d.in_channels = c.in_channels;
    d.num_output = c.num_output;
    // Only the graph parser reads these two from the text, so the plain builder leaves the
    // descriptor's own values.
    if (graph) {
        d.depthwise = c.depthwise;
        d.group = c.group;
    }
}

// Gives -1 when the model has no entry of that name, so callers can tell it from a dimension of 0.
int32_t outer_or(const MlpHeaderParser& t, const char* name)
{
    const int i = t.find_entry(name);
    return i < 0 ? -1 : t.dim_outer(i);
}

// The elements a copy took, from the block positions before and after it.
template <class T>
uint64_t took(const uint8_t* before, const uint8_t* after)
{
    // The copies return the next free place, so the distance moved gives the count: 100 bytes are
    // 25 floats.
    return (uint64_t)(after - before) / sizeof(T);
}

bool starts(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// Classifies the graph records of the shuffle and fixed builders and fills
// their layers; copy(desc, name) makes the layer's weight and bias copies.
// False for a model that needs more records than the table holds.
template <class Net, class Copy>
bool fill_graph_layers(Net& net, MlpHeaderParser& t, const std::vector<CnnLayerConfig>& cfg, uint8_t*& at, Copy copy)
{
    // Running numbers within each kind. With 4 convs and 2 prjs counted in the net, convs take
    // slots 0 to 3, prjs 4 and 5, and pools start at 6.
    int convs = 0, prjs = 0, pools = 0;
    for (const CnnLayerConfig& c : cfg) {
        int index = -1;
        // Layers that follow a convolution are noted as flags on it, so this points at the latest
        // one, or is null before the first.
        CnnLayerDesc* lastConv = convs > 0 ? &net.layers[convs - 1] : nullptr;
        if (starts(c.name, "conv")) {
            index = convs++;
        } else if (!lastConv) {
            // Nothing to attach to yet: layers ahead of the first convolution are left out.
            continue;
        } else if (starts(c.name, "prj")) {
            // A prj sets a flag and also takes a slot of its own, as a pool does. The sum, relu,
            // shuffle and concate layers leave index at -1 and so get no slot.
            lastConv->prj_after = 1;
            index = net.conv_count + prjs++;
        } else if (starts(c.name, "pool")) {
            lastConv->pool_after = 1;
            index = net.conv_count + net.prj_count + pools++;
        } else if (starts(c.name, "sum")) {
            lastConv->sum_after = 1;
        } else if (starts(c.name, "relu")) {
            lastConv->relu_after = 1;
        } else if (starts(c.name, "shuffle")) {
            lastConv->shuffle_after = 1;
            // The table's entry name is the layer's name with an underscore as its eighth
            // character, right after "shuffle": a layer "shuffle-2" looks up "shuffle_2".
            std::string table = c.name;
            if (table.size() >= 8)
                table[7] = '_';
            uint8_t* from = at;
            at = t.register_value_typed<int16_t>(table.c_str(), &lastConv->shuffle_table, at);
            lastConv->shuffle_len = took<int16_t>(from, at);
        } else if (starts(c.name, "concate")) {
            lastConv->concat_after = 1;
        }
        if (index < 0)
            continue;
        // Tested before the slot is touched. It also keeps lastConv within the table, since one
        // convolution too many returns here before the next record is read.
        if (index >= kCnnMaxLayers)
            return false;
        CnnLayerDesc& d = net.layers[index];
        // Slots below this bound are convs and prjs, which have weights and biases. Pools lie
        // above it and get only their shape figures.
        if (index < net.conv_count + net.prj_count) {
            copy(d, c.name, at);
            const int w = t.find_entry((c.name + "_weight").c_str());
            d.weight_dim_a = w < 0 ? -1 : t.dim_inner(w);
            d.weight_dim_b = w < 0 ? -1 : t.dim_outer(w);
        }
        copy_config(d, c, true);
    }
    net.pool_count = pools;
    return true;
}

// What the float and shuffle builders share: the counts, the block, the
// input and prior copies. at: the block's next free place.
CNNMemResFloat* float_cnn_start(MlpHeaderParser& t, const char* fn, uint8_t*& at)
{
    // Held by unique_ptr so that the early returns below free the net.
    std::unique_ptr<CNNMemResFloat> net(new (std::nothrow) CNNMemResFloat);
    if (!net)
        return nullptr;
    net->prj_count = t.count_numbered("prj*_bias");
    // Halved because each convolution has two entries, a bias and a weight: 8 entries make 4
    // layers.
    net->conv_count = t.count_layers_by_prefix("conv") / 2;
    if (!(net->block = cnn_block(t, fn)))
        return nullptr;
    at = net->block;
    uint8_t* from = at;
    at = t.register_value_typed<float>("mean", &net->mean, at);
    net->mean_len = took<float>(from, at);
    // The last argument saves the current position in from and passes that same position on, so
    // took can measure this copy alone.
    at = t.register_value_typed<float>("var", &net->var, from = at);
    net->var_len = took<float>(from, at);
    at = t.register_value_typed<float>("pri", &net->prior, from = at);
    net->prior_len = took<float>(from, at);
    net->input_dim = outer_or(t, "mean");
    if (net->input_dim == 0) // the units per frame would divide by zero
        return nullptr;
    // Always 1 at this point, since 0 was refused above and a model without "mean" has -1 here.
    // output_count is therefore the outer dimension of "pri".
    net->unit_a = net->unit_b = net->input_dim / net->input_dim;
    net->output_count = outer_or(t, "pri") / net->unit_a;
    return net.release();
}

} // namespace

// Builds the float network from the plain chain text. Layer kinds are recognized by a word
// anywhere in the name, whereas fill_graph_layers looks at the start of it.
CNNMemResFloat* generate_float_cnn_res(MlpHeaderParser& t, const char* text, uint64_t len)
{
    std::vector<CnnLayerConfig> cfg;
    parse_cnn_layer_config(text, len, cfg);
    uint8_t* at = nullptr;
    std::unique_ptr<CNNMemResFloat> net(float_cnn_start(t, "generate_float_cnn_res", at));
    if (!net)
        return nullptr;
    int convs = 0, prjs = 0, pools = 0;
    for (const CnnLayerConfig& c : cfg) {
        int index = -1;
        if (c.name.find("conv") != std::string::npos) {
            index = convs++;
        } else if (convs && c.name.find("prj") != std::string::npos) {
            index = net->conv_count + prjs++;
        } else if (convs && c.name.find("pool") != std::string::npos) {
            // convs is tested first in these branches, so convs - 1 is a valid slot. A pool or sum
            // ahead of the first convolution is skipped.
            net->layers[convs - 1].pool_after = 1;
            index = net->conv_count + net->prj_count + pools++;
        } else if (convs && c.name.find("sum") != std::string::npos) {
            net->layers[convs - 1].sum_after = 1;
        }
        if (index < 0)
            continue;
        if (index >= kCnnMaxLayers)
            return nullptr;
        CnnLayerDesc& d = net->layers[index];
        if (index < net->conv_count + net->prj_count) {
            // Bias first, then weight, each starting where the last copy ended. The descriptor
            // receives pointers into the net's block, not memory of its own.
            uint8_t* from = at;
            at = t.register_value_typed_noalign<float>((c.name + "_bias").c_str(), reinterpret_cast<float**>(&d.bias),
                                                       at);
            d.bias_len = took<float>(from, at);
            at = t.register_value_typed_noalign<float>((c.name + "_weight").c_str(),
                                                       reinterpret_cast<float**>(&d.weight), from = at);
            d.weight_len = took<float>(from, at);
            const int w = t.find_entry((c.name + "_weight").c_str());
            // Outer dimension in a, inner in b, the reverse of fill_graph_layers. Code that reads
            // these two has to know which builder made the net.
            d.weight_dim_a = w < 0 ? -1 : t.dim_outer(w);
            d.weight_dim_b = w < 0 ? -1 : t.dim_inner(w);
        }
        copy_config(d, c, false);
    }
    net->pool_count = pools;
    // One test after the last copy covers them all. If the block ran out of room, the whole net is
    // given up instead of being returned in part.
    return t.overrun() ? nullptr : net.release();
}

CNNMemResFloat* generate_shuffle_cnn_res(MlpHeaderParser& t, const char* text, uint64_t len)
{
    std::vector<CnnLayerConfig> cfg;
    parse_cnn_layer_graph(text, len, cfg);
    uint8_t* at = nullptr;
    std::unique_ptr<CNNMemResFloat> net(float_cnn_start(t, "generate_shuffle_cnn_res", at));
    if (!net)
        return nullptr;
    // fill_graph_layers advances at through the reference p, so a shuffle table met between two
    // layers lands after the weights copied so far.
    const bool ok = fill_graph_layers(*net, t, cfg, at, [&](CnnLayerDesc& d, const std::string& name, uint8_t*& p) {
        uint8_t* from = p;
        p = t.register_value_typed_noalign<float>((name + "_bias").c_str(), reinterpret_cast<float**>(&d.bias), p);
        d.bias_len = took<float>(from, p);
        p = t.register_value_typed_noalign<float>((name + "_weight").c_str(), reinterpret_cast<float**>(&d.weight),
                                                  from = p);
        d.weight_len = took<float>(from, p);
    });
    return ok && !t.overrun() ? net.release() : nullptr;
}

// Builds the fixed-point network from the graph text. Its tables are integers of several widths,
// so each length must be taken with the type used for the copy.
CNNMemResFix* generate_fix_cnn_res(MlpHeaderParser& t, const char* text, uint64_t len)
{
    std::unique_ptr<CNNMemResFix> net(new (std::nothrow) CNNMemResFix);
    if (!net)
        return nullptr;
    net->prj_count = t.count_layers_by_pattern("prj*_bias");
    // Matches bias entries alone, one for each layer, so the count needs no halving.
    net->conv_count = t.count_layers_by_pattern("conv*_bias");
    std::vector<CnnLayerConfig> cfg;
    parse_cnn_layer_graph(text, len, cfg);
    if (!(net->block = cnn_block(t, "generate_fix_cnn_res")))
        return nullptr;
    uint8_t* at = net->block;
    uint8_t* from = at;
    at = t.register_value_typed<int32_t>("mean", &net->mean, at);
    net->mean_len = took<int32_t>(from, at);
    at = t.register_value_typed<int32_t>("var", &net->var, from = at);
    net->var_len = took<int32_t>(from, at);
    at = t.register_value_typed<int32_t>("pri", &net->prior, from = at);
    net->prior_len = took<int32_t>(from, at);
    at = t.register_value_typed<uint8_t>("QBias", &net->q_bias, from = at);
    net->q_bias_len = took<uint8_t>(from, at);
    at = t.register_value_typed<int32_t>("QWeight", &net->q_weight, from = at);
    net->q_weight_len = took<int32_t>(from, at);
    at = t.register_value_typed<int32_t>("QBiasOut", &net->q_bias_out, from = at);
    net->q_bias_out_len = took<int32_t>(from, at);
    net->input_dim = outer_or(t, "mean");
    net->output_count = outer_or(t, "pri");
    const bool ok = fill_graph_layers(*net, t, cfg, at, [&](CnnLayerDesc& d, const std::string& name, uint8_t*& p) {
        uint8_t* from = p;
        p = t.register_value_typed_noalign<int32_t>((name + "_bias").c_str(), reinterpret_cast<int32_t**>(&d.bias), p);
        d.bias_len = took<int32_t>(from, p);
        from = p;
        // Weights are 16-bit for layers with conv0 in the name and 8-bit for the rest. The match
        // is on part of the name, so conv01 counts as 16-bit too, while conv10 does not.
        if (name.find("conv0") != std::string::npos)
            p = t.register_value_typed_noalign<int16_t>((name + "_weight").c_str(),
                                                        reinterpret_cast<int16_t**>(&d.weight), p);
        else
            p = t.register_value_typed_noalign<int8_t>((name + "_weight").c_str(),
                                                       reinterpret_cast<int8_t**>(&d.weight), p);
        // Must use the same test as the copy above: 200 bytes are 100 weights for conv0 but 200
        // for a later layer.
        d.weight_len = name.find("conv0") != std::string::npos ? took<int16_t>(from, p) : took<int8_t>(from, p);
    });
    return ok && !t.overrun() ? net.release() : nullptr;
}

// Finds the two sections, checks them and hands them to the matching builder. The caller owns the
// returned net; null means a malformed image, an unknown type or a failed build.
WkxMemResBase* generate_res_cnn(const uint8_t* image, uint64_t len)
{
    // Fields are put together byte by byte, low byte first, so the image needs no alignment: bytes
    // 34 12 in hex give 0x1234.
    const auto u16 = [](const uint8_t* p) { return (uint64_t)(p[0] | p[1] << 8); };
    const auto u64 = [](const uint8_t* p) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | p[i];
        return v;
    };
    const uint8_t *param = nullptr, *model = nullptr;
    uint64_t paramLen = 0, modelLen = 0;
    if (len >= kSectionHeadSize) {
        const uint64_t count = u16(image + kSectionCountAt);
        // The image's own head comes first, so the first section starts at that head's length.
        uint64_t at = u16(image + kSectionHeadLenAt);
        // at <= len is tested before the subtraction, which would otherwise wrap round to a huge
        // unsigned value.
        for (uint64_t s = 0; s < count && at <= len && len - at >= kSectionHeadSize; ++s) {
            const uint8_t* head = image + at;
            const uint64_t h = u16(head + kSectionHeadLenAt), body = u64(head + kSectionBodyLenAt);
            // Each test protects the next: h is known to fit before it is subtracted. Comparing
            // against the space left, instead of adding h and body, cannot overflow whatever
            // lengths the head states.
            if (h < kSectionHeadSize || h > len - at || body > len - at - h)
                break; // a section reaching past the image ends the walk
            const char* name = reinterpret_cast<const char*>(head + kSectionNameAt);
            // The name field is at most 32 bytes and may fill them without a terminator, so its
            // length is bounded. If a name occurs twice, the later section is used.
            const std::string n(name, strnlen(name, 32));
            if (n == "ENN_PARAM")
                param = head + h, paramLen = body;
            else if (n == "ENN_MODEL")
                model = head + h, modelLen = body;
            at += h + body;
        }
    }
    // The parameter section has to hold at least the header, which also keeps the length passed to
    // the parser below from wrapping round. An image too short for a single head ends here too.
    if (!param || !model || paramLen < MlpResHeaderCnn::layout.size) {
        WKX_LOG(ERROR) << "generate_res_cnn" << " | Res MLP_ENN is InValid" << WKX_ERR_RET(0);
        return nullptr;
    }
    // The header comes first in the section and the table data follows it directly, so the parser
    // gets both places and the length of what remains.
    MlpHeaderParser t(MlpResHeaderCnn::layout, param, param + MlpResHeaderCnn::layout.size,
                      paramLen - MlpResHeaderCnn::layout.size);
    const std::string type = t.type_name();
    const char* text = reinterpret_cast<const char*>(model);
    if (type == "MLP_RES_CNN_FLOAT")
        return generate_float_cnn_res(t, text, modelLen);
    if (type == "MLP_RES_CNN_FIX")
        return generate_fix_cnn_res(t, text, modelLen);
    if (type == "MLP_RES_CNN_SHUFFLE_FLOAT")
        return generate_shuffle_cnn_res(t, text, modelLen);
    return nullptr;
}

} // namespace WKX
