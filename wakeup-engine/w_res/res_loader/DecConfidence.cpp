/*
 * Turns the model image of a decoder-confidence network into a net object and attaches it to the
 * keyword net carried by the load link. The load tests the magic, the MD5 digest and the section
 * bounds, deciphers a marked body in place, and passes it to the generator, which chooses the
 * float or fixed-point layout by the header's type text. The generator counts the layers, takes
 * one block for the copied entries and fills it through a moving write position. The link must
 * already hold its KeywordNet, and a type text that is not recognised is passed over with success.
 */
#include "DecConfidence.h"

#include "DNNMemResDecConfidence.h"
#include "MlpResHeader.h"
#include "ModelFile.h"
#include "StateArcNet.h"
#include "res_helpers.h"
#include "wkx_gbk.h"
#include "wkx_ini.h"
#include "wkx_log.h"
#include "wkx_subst_tables.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace WKX {

namespace {

// Sizes the block at 4 bytes per element, which covers the int8 weights of the fixed net as well.
// Totals of 2^40 or more are not multiplied, since total * 4 could wrap to a small size; the
// largest 64-bit value is requested instead.
uint8_t* conf_block(MlpHeaderParser& t)
{
    const uint64_t total = t.aligned_element_total();
    uint8_t* b = t.alloc_block(total < ((uint64_t)1 << 40) ? total * 4 : ~0ull);
    if (!b)
        WKX_LOG(ERROR) << "generate_dnn_decConfidence_res" << " | malloc size " << total * 4 << " failed"
                       << WKX_ERR_RET(0);
    return b;
}

// Gives ~0u when the table has no such entry, so an absent entry can be told from a width of 0.
uint32_t cols_or_all(const MlpHeaderParser& t, const std::string& name)
{
    const int i = t.find_entry(name.c_str());
    return i < 0 ? ~0u : (uint32_t)t.dim_inner(i);
}

// Float entries carry two successive numbers in their names: 1 gives "12", as in weights12, and 2
// gives "23".
std::string num(int k) { return std::to_string(k) + std::to_string(k + 1); }

} // namespace

WkxMemResBase* generate_dnn_decConfidence_res(ResLoader*, const uint8_t* body, uint64_t len)
{
    // The header must fit before the parser is set on it, and this test also keeps the length
    // subtraction below from wrapping.
    if (len < MlpResHeaderV3::layout.size)
        return nullptr;
    MlpHeaderParser t(MlpResHeaderV3::layout, body, body + MlpResHeaderV3::layout.size,
                      len - MlpResHeaderV3::layout.size);
    const std::string type = t.type_name();
    if (type == "MLP_RES_DNN_DECCONFIDENCE") {
        std::unique_ptr<DNNMemResDecConfidence> net(new (std::nothrow) DNNMemResDecConfidence);
        if (!net)
            return nullptr;
        net->layerCount = t.count_numbered("bias*");
        // The limit has to hold before the loops below, which index arrays of kMaxLayers with k -
        // 1.
        if (net->layerCount > DNNMemResDecConfidence::kMaxLayers)
            return nullptr;
        // Biases are numbered from 2: layer 1 takes its output width from bias2, and a three-layer
        // net ends with bias4.
        for (int k = 1; k <= net->layerCount; ++k)
            net->outDim[k - 1] = cols_or_all(t, "bias" + std::to_string(k + 1));
        if (!(net->block = conf_block(t)))
            return nullptr;
        uint8_t* at = net->block;
        for (int k = 1; k <= net->layerCount; ++k) {
            at = t.register_value_typed_noalign<float>(("weights" + num(k)).c_str(), &net->weights[k - 1], at);
            at = t.register_value_typed_noalign<float>(("bias" + std::to_string(k + 1)).c_str(), &net->bias[k - 1], at);
            // The last layer takes no after-norm, mean or var entries, so those pointers stay null
            // for it.
            if (k == net->layerCount)
                continue;
            at = t.register_value_typed<float>(("afternormweights" + num(k)).c_str(), &net->normWeights[k - 1], at);
            at = t.register_value_typed<float>(("afternormbias" + std::to_string(k + 1)).c_str(), &net->normBias[k - 1],
                                               at);
            at = t.register_value_typed<float>(("mean" + num(k)).c_str(), &net->mean[k - 1], at);
            at = t.register_value_typed<float>(("var" + num(k)).c_str(), &net->var[k - 1], at);
        }
        // An overrun is asked about once, after the copies; on failure the unique_ptr destroys the
        // half-filled net.
        return t.overrun() ? nullptr : net.release();
    }
    if (type == "MLP_RES_DNN_DECCONFIDENCE_FIX") {
        std::unique_ptr<DNNMemResDecConfidenceFix> net(new (std::nothrow) DNNMemResDecConfidenceFix);
        if (!net)
            return nullptr;
        net->layerCount = t.count_layers_by_pattern("layer*bias");
        if (net->layerCount > DNNMemResDecConfidenceFix::kMaxLayers)
            return nullptr;
        // Here the entry numbers match the layers: layer 1 reads layer1_weight and layer1_bias.
        for (int k = 1; k <= net->layerCount; ++k)
            net->outDim[k - 1] = cols_or_all(t, "layer" + std::to_string(k) + "_bias");
        if (!(net->block = conf_block(t)))
            return nullptr;
        uint8_t* at = net->block;
        for (int k = 1; k <= net->layerCount; ++k) {
            const std::string w = "layer" + std::to_string(k) + "_weight", b = "layer" + std::to_string(k) + "_bias";
            at = t.register_value_typed_noalign<int8_t>(w.c_str(), &net->weights[k - 1], at);
            at = t.register_value_typed_noalign<int32_t>(b.c_str(), &net->bias[k - 1], at);
            net->biasQ[k - 1] = qpair(t.get_entry_pair(b.c_str()));
            net->weightsQ[k - 1] = qpair(t.get_entry_pair(w.c_str()));
        }
        at = t.register_value_typed<int32_t>("mean", &net->mean, at);
        at = t.register_value_typed<int32_t>("var", &net->var, at);
        net->meanQ = qpair(t.get_entry_pair("mean"));
        const int meanAt = t.find_entry("mean");
        // The input width is the outer dimension of "mean", whereas the layer widths above are
        // inner dimensions.
        net->meanDim = meanAt < 0 ? ~0u : (uint32_t)t.dim_outer(meanAt);
        net->varQ = qpair(t.get_entry_pair("var"));
        const int th = t.find_param("thresh");
        // A threshold that is missing or does not parse counts as 0.
        float thresh = 0;
        if (th >= 0 && !wkx_parse_float(t.param_value(th).c_str(), &thresh))
            thresh = 0;
        net->thresh = thresh;
        // Numbers may have gaps, and the texts are packed: keyword0 and keyword3 alone land in
        // slots 0 and 1. Eight tries keep keywordCount within its array.
        for (int n = 0; n < 8; ++n) {
            const int p = t.find_param(("keyword" + std::to_string(n)).c_str());
            if (p < 0)
                continue;
            const std::string gbk = t.param_value(p);
            const std::string utf8 = gbk_to_utf8(gbk.c_str());
            // A slot holds 32 bytes with the NUL, so 31 bytes is the longest text. The converted
            // length counts: eleven Chinese characters of 2 bytes in GBK and 3 in UTF-8 grow from
            // 22 to 33 bytes and are skipped.
            if (utf8.size() >= 32) {
                WKX_LOG(WARNING) << "generate_dnn_decConfidence_res" << " | keyword too long, is " << gbk;
                continue;
            }
            std::memcpy(net->keywords[net->keywordCount++], utf8.c_str(), utf8.size() + 1);
        }
        return t.overrun() ? nullptr : net.release();
    }
    return nullptr;
}

int load_dnn_decConfidence_res(ResLoader* loader, IRes** plink, uint8_t* image, uint64_t len, const ResSet* set)
{
    const char* T = set ? set->szResType_ : "";
    // Eight bytes are compared, so the NUL after the seven letters must match too.
    if (len < kModelHeadSize || std::memcmp(image, "sarnova", 8) != 0) {
        WKX_LOG(ERROR) << "Res " << T << " Head Error" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    const char* stored = reinterpret_cast<const char*>(image + kModelMd5At);
    // The digest covers the bytes behind the model head as stored, so it must be tested before the
    // body is deciphered in place.
    if (md5_hex(image + kModelHeadSize, len - kModelHeadSize) != std::string(stored, strnlen(stored, 33))) {
        WKX_LOG(ERROR) << "Res " << T << " is invalid" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // The section head and the body it names must lie inside the image.
    const uint8_t* head = image + kModelHeadSize;
    if (len < kModelHeadSize + kSectionHeadSize) {
        WKX_LOG(ERROR) << "load_dnn_decConfidence_res" << " | image too short" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    // Both lengths are little-endian: head bytes 0x34, 0x12 give H = 0x1234.
    const uint64_t H = (uint64_t)(head[kSectionHeadLenAt] | head[kSectionHeadLenAt + 1] << 8);
    uint64_t L = 0;
    for (int i = 7; i >= 0; --i)
        L = L << 8 | head[kSectionBodyLenAt + i];
    // H is tested first so that the second subtraction cannot wrap; adding H and L instead could
    // overflow for a huge L.
    if (H > len - kModelHeadSize || L > len - kModelHeadSize - H) {
        WKX_LOG(ERROR) << "load_dnn_decConfidence_res" << " | body beyond the image" << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    uint8_t* body = image + kModelHeadSize + H;
    const uint16_t format = (uint16_t)(head[kSectionFormatAt] | head[kSectionFormatAt + 1] << 8);
    if (format == 3 && std::memcmp(head + kSectionCipherAt, "ENCRYPT", 8) == 0)
        for (uint64_t i = 0; i < L; ++i)
            body[i] = kWkxLoadTable[body[i]];
    GeneralResourceLink* link = plink ? as_link(*plink) : nullptr;
    if (!link) {
        WKX_LOG(ERROR) << "load_dnn_decConfidence_res" << " | load link should not be null"
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    // The cast is unchecked: the caller must pass a link whose object is a KeywordNet.
    KeywordNet* net = static_cast<KeywordNet*>(link->pResObj_);
    if (!net) {
        WKX_LOG(ERROR) << "load_dnn_decConfidence_res" << " | pKeywordRes should not be NULL"
                       << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    // Layer counts beyond the arrays, and shifts the evaluator cannot make
    // (32 or more either way), are refused rather than ignored.
    const uint64_t bodyLen = L;
    std::unique_ptr<WkxMemResBase> built(generate_dnn_decConfidence_res(loader, body, bodyLen));
    if (!built) {
        const char* typeText = reinterpret_cast<const char*>(body + kMlpTypeAt);
        // The type text is read again to tell a broken network from a foreign one. A known name is
        // an error; another name, or a body shorter than the header, is logged and the load goes
        // on to store null and return 0.
        const std::string type = bodyLen >= MlpResHeaderV3::layout.size ? std::string(typeText, strnlen(typeText, 32))
                                                                        : std::string();
        const bool known = type == "MLP_RES_DNN_DECCONFIDENCE" || type == "MLP_RES_DNN_DECCONFIDENCE_FIX";
        if (known) {
            WKX_LOG(ERROR) << "load_dnn_decConfidence_res" << " | network cannot be built"
                           << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
            return RES_MGR_ERROR_INVALID_DATA;
        }
        WKX_LOG(ERROR) << "load_dnn_decConfidence_res" << " dnn dec confidence res is NULL. ignore it";
    }
    if (DNNMemResDecConfidenceFix* fx = mem_res_cast<DNNMemResDecConfidenceFix>(built.get()))
        for (int k = 0; k < fx->layerCount; ++k) {
            // The difference is taken in 64 bits so that extreme pairs cannot overflow. With hi 40
            // and lo 8 the shift is 32 and the load is refused; with hi 39 it is 31 and passes. A
            // lo of ~0u exempts the layer.
            const int64_t shift = (int64_t)(int32_t)fx->biasQ[k].hi - (int64_t)(int32_t)fx->biasQ[k].lo;
            if (fx->biasQ[k].lo != ~0u && (shift >= 32 || shift <= -32)) {
                WKX_LOG(ERROR) << "load_dnn_decConfidence_res" << " | layer " << k + 1 << " shift " << shift
                               << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
                return RES_MGR_ERROR_INVALID_DATA;
            }
        }
    // Ownership passes to the keyword net here; on the error returns above, the unique_ptr still
    // destroys the network.
    net->pDecConfidence = built.release();
    return 0;
}

} // namespace WKX
