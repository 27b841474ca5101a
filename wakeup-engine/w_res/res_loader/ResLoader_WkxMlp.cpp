/*
 * Turns a compressed model file into a network object hung on the resource link. open_model does
 * the work common to both loaders: inflate, check the tag, MD5 and lengths, and report where the
 * body lies. The plain loader then deciphers the body if marked and picks a builder by model type,
 * while the vector loader hands the body to load_res. The DNN builders share one pattern: read
 * sizes from the entry table, allocate a single block, then copy the entries into it with a moving
 * cursor.
 */
#include "ResLoader_WkxMlp.h"

#include "CNNMemRes.h"
#include "CnnVectorNet.h"
#include "ModelFile.h"
#include "res_helpers.h"
#include "wkx_log.h"
#include "wkx_str.h"
#include "wkx_subst_tables.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace WKX {

// The DNN builders point their arrays into this one block, so freeing it releases the weights,
// biases and statistics together.
WkxMemResBase::~WkxMemResBase() { aligned_free(block); }

namespace {

// Little-endian and read by bytes, so the address needs no alignment: 0x34 0x12 gives 0x1234.
uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint64_t u64(const uint8_t* p)
{
    // Runs from the highest byte down, so byte 0 ends up lowest, as in u16.
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// "bias" followed by one digit: the layer count of a DNN body.
int layer_count(const MlpHeaderParser& t) { return t.count_numbered("bias*"); }
// k counts layers from 1 and the name joins the two levels it links: layer 1 is "weights12", layer
// 2 "weights23".
std::string weights_name(int k) { return "weights" + std::to_string(k) + std::to_string(k + 1); }
// The bias carries the number of the level it feeds, so layer 1 pairs "weights12" with "bias2".
std::string bias_name(int k) { return "bias" + std::to_string(k + 1); }

// A missing entry yields the largest u32, not 0, so that absence differs from an empty dimension.
uint32_t rows_or_all(const MlpHeaderParser& t, const char* name)
{
    const int i = t.find_entry(name);
    return i < 0 ? ~0u : (uint32_t)t.dim_outer(i);
}

// The block of a table: 4 bytes per padded element. Null when the sizes
// cannot be had.
uint8_t* table_block(MlpHeaderParser& t, const char* fn)
{
    const uint64_t total = t.aligned_element_total();
    // Below 2^40 elements the product by 4 cannot wrap. Anything larger is passed on as the
    // maximum size rather than as a small wrapped one that would seem to succeed.
    uint8_t* b = t.alloc_block(total < ((uint64_t)1 << 40) ? total * 4 : ~0ull);
    if (!b)
        WKX_LOG(ERROR) << fn << " | malloc size " << total * 4 << " Failed" << WKX_ERR_RET(0);
    return b;
}

// Has to pass before any per-layer array is touched: the builders index those arrays up to
// layerCount - 1, and they have kMaxLayers places.
template <class Net>
bool layers_fit(Net& net, const MlpHeaderParser& t, const char* fn)
{
    net.layerCount = layer_count(t);
    if (net.layerCount > Net::kMaxLayers) {
        WKX_LOG(ERROR) << fn << " | " << net.layerCount << " layers, at most " << (int)Net::kMaxLayers
                       << WKX_ERR_RET(0);
        return false;
    }
    return true;
}

// Copies an entry and records the elements it took.
template <class T>
uint8_t* copy_counted(MlpHeaderParser& t, const char* name, T** out, uint64_t* len, uint8_t* at)
{
    // The length is measured from how far the cursor moved, so padding counts as elements. An
    // int16_t entry that moves it 128 bytes is recorded as 64.
    uint8_t* next = t.register_value_typed(name, out, at);
    *len = (uint64_t)(next - at) / sizeof(T);
    return next;
}

} // namespace

// Reads the dimensions first, then allocates and copies. The net sits in a unique_ptr until the
// end, so a failure on the way returns null and frees what was built.
DNNMemResWkx* generate_float_dnn_res(ResLoader*, MlpHeaderParser& t)
{
    std::unique_ptr<DNNMemResWkx> net(new (std::nothrow) DNNMemResWkx);
    if (!net || !layers_fit(*net, t, "generate_float_dnn_res"))
        return nullptr;
    net->meanDim = rows_or_all(t, "mean");
    net->priDim = rows_or_all(t, "pri");
    // Layer k is stored at index k - 1. An absent weight entry gives a 0 by 0 layer here and does
    // not stop the load.
    for (int k = 1; k <= net->layerCount; ++k) {
        const int i = t.find_entry(weights_name(k).c_str());
        net->rows[k - 1] = i < 0 ? 0 : (uint32_t)pad32(t.dim_outer(i));
        net->cols[k - 1] = i < 0 ? 0 : (uint32_t)pad32(t.dim_inner(i));
    }
    // The net owns the block from here on, and its base destructor frees it if the copying fails.
    if (!(net->block = table_block(t, "generate_float_dnn_res")))
        return nullptr;
    uint8_t* at = net->block;
    // One cursor runs through the block in a fixed order: mean, var, pri, then weights and bias
    // layer by layer. Each call must start where the previous one ended, or entries would
    // overwrite each other.
    at = copy_counted(t, "mean", &net->mean, &net->meanLen, at);
    at = copy_counted(t, "var", &net->var, &net->varLen, at);
    at = copy_counted(t, "pri", &net->pri, &net->priLen, at);
    for (int k = 1; k <= net->layerCount; ++k) {
        at = copy_counted(t, weights_name(k).c_str(), &net->weights[k - 1], &net->weightsLen[k - 1], at);
        at = copy_counted(t, bias_name(k).c_str(), &net->bias[k - 1], &net->biasLen[k - 1], at);
    }
    // Checked once after the copies instead of after each entry; an overrun discards the whole
    // net.
    return t.overrun() ? nullptr : net.release();
}

// Follows the float builder, but also records a Q pair for each entry beside its dimensions.
DNNMemResWkxFix* generate_fix_dnn_res(ResLoader*, MlpHeaderParser& t)
{
    std::unique_ptr<DNNMemResWkxFix> net(new (std::nothrow) DNNMemResWkxFix);
    if (!net || !layers_fit(*net, t, "generate_fix_dnn_res"))
        return nullptr;
    net->meanDim = rows_or_all(t, "mean");
    net->priDim = rows_or_all(t, "pri");
    // Q pairs come from the table alone, so they can be read before the block exists.
    net->meanQ = qpair(t.get_entry_pair("mean"));
    net->varQ = qpair(t.get_entry_pair("var"));
    net->priQ = qpair(t.get_entry_pair("pri"));
    for (int k = 1; k <= net->layerCount; ++k) {
        const int i = t.find_entry(weights_name(k).c_str());
        net->rows[k - 1] = i < 0 ? 0 : (uint32_t)pad32(t.dim_outer(i));
        net->cols[k - 1] = i < 0 ? 0 : (uint32_t)pad32(t.dim_inner(i));
        net->weightsQ[k - 1] = qpair(t.get_entry_pair(weights_name(k).c_str()));
        net->biasQ[k - 1] = qpair(t.get_entry_pair(bias_name(k).c_str()));
    }
    if (!(net->block = table_block(t, "generate_fix_dnn_res")))
        return nullptr;
    uint8_t* at = net->block;
    at = copy_counted(t, "mean", &net->mean, &net->meanLen, at);
    at = copy_counted(t, "var", &net->var, &net->varLen, at);
    at = copy_counted(t, "pri", &net->pri, &net->priLen, at);
    for (int k = 1; k <= net->layerCount; ++k) {
        // First-layer weights are 16-bit and later ones 8-bit. The casts choose the element type,
        // which also decides the recorded length: 64 bytes count as 32 elements in layer 1 but as
        // 64 in layer 2. Code that reads weights must make the same split by layer.
        if (k == 1)
            at = copy_counted(t, weights_name(k).c_str(), reinterpret_cast<int16_t**>(&net->weights[0]),
                              &net->weightsLen[0], at);
        else
            at = copy_counted(t, weights_name(k).c_str(), reinterpret_cast<int8_t**>(&net->weights[k - 1]),
                              &net->weightsLen[k - 1], at);
        at = copy_counted(t, bias_name(k).c_str(), &net->bias[k - 1], &net->biasLen[k - 1], at);
    }
    return t.overrun() ? nullptr : net.release();
}

// Like the fixed-point builder, with a window size and one index array per layer added.
DNNMemResWkxSparseFix* generate_sparse_dnn_res(ResLoader*, MlpHeaderParser& t)
{
    std::unique_ptr<DNNMemResWkxSparseFix> net(new (std::nothrow) DNNMemResWkxSparseFix);
    if (!net || !layers_fit(*net, t, "generate_sparse_dnn_res"))
        return nullptr;
    const int p = t.find_param("nwinsize");
    // A table without this parameter leaves the window size at 0.
    net->winSize = p < 0 ? 0 : str_to_int(t.param_value(p).c_str());
    net->meanDim = rows_or_all(t, "mean");
    net->priDim = rows_or_all(t, "pri");
    for (int k = 1; k <= net->layerCount; ++k) {
        // The output size is taken from the bias entry and not passed through pad32, unlike the
        // rows and cols of the dense builders.
        const int i = t.find_entry(bias_name(k).c_str());
        net->outDim[k - 1] = i < 0 ? 0 : (uint32_t)t.dim_inner(i);
    }
    if (!(net->block = table_block(t, "generate_sparse_dnn_res")))
        return nullptr;
    net->meanQ = qpair(t.get_entry_pair("mean"));
    net->priQ = qpair(t.get_entry_pair("pri"));
    net->varQ = qpair(t.get_entry_pair("var"));
    for (int k = 1; k <= net->layerCount; ++k) {
        net->weightsQ[k - 1] = qpair(t.get_entry_pair(weights_name(k).c_str()));
        net->biasQ[k - 1] = qpair(t.get_entry_pair(bias_name(k).c_str()));
    }
    uint8_t* at = net->block;
    // Captures the cursor by reference, so the calls below advance it in turn and their order is
    // the layout of the block.
    auto copy = [&](const char* name, auto** out, uint64_t* len) { at = copy_counted(t, name, out, len, at); };
    copy("mean", &net->mean, &net->meanLen);
    copy("var", &net->var, &net->varLen);
    copy("pri", &net->pri, &net->priLen);
    for (int k = 1; k <= net->layerCount; ++k) {
        const std::string w = weights_name(k);
        if (k == 1)
            copy(w.c_str(), reinterpret_cast<int16_t**>(&net->weights[0]), &net->weightsLen[0]);
        else
            copy(w.c_str(), reinterpret_cast<int8_t**>(&net->weights[k - 1]), &net->weightsLen[k - 1]);
        copy(bias_name(k).c_str(), &net->bias[k - 1], &net->biasLen[k - 1]);
        // The index is found by the weights' own name plus a suffix, "weights12_index" for layer
        // 1, and is copied right after that layer's bias.
        copy((w + "_index").c_str(), &net->index[k - 1], &net->indexLen[k - 1]);
    }
    return t.overrun() ? nullptr : net.release();
}

// A body is a table of fixed size followed by its data. The type name in the table selects the
// builder, and an unknown name gives null.
WkxMemResBase* generate_res_dnn(ResLoader* loader, const uint8_t* body, uint64_t len)
{
    // Also keeps the data length computed below from wrapping below zero.
    if (len < MlpResHeaderV3::layout.size) {
        WKX_LOG(ERROR) << "generate_res_dnn" << " | body shorter than its table: " << len << WKX_ERR_RET(0);
        return nullptr;
    }
    MlpHeaderParser t(MlpResHeaderV3::layout, body, body + MlpResHeaderV3::layout.size,
                      len - MlpResHeaderV3::layout.size);
    const std::string type = t.type_name();
    if (type == "MLP_RES_DNN_SPARSE")
        return generate_sparse_dnn_res(loader, t);
    if (type == "MLP_RES_DNN_FLOAT")
        return generate_float_dnn_res(loader, t);
    if (type == "MLP_RES_DNN_CHAR")
        return generate_fix_dnn_res(loader, t);
    if (type == "MLP_RES_DNN") {
        // This type name does not say how the numbers are stored, so the mean entry decides: float
        // selects the float builder, while another type or no mean at all selects the fixed-point
        // one.
        const int mean = t.find_entry("mean");
        if (mean >= 0 && t.entry_type(mean) == "float")
            return generate_float_dnn_res(loader, t);
        return generate_fix_dnn_res(loader, t);
    }
    WKX_LOG(ERROR) << "generate_res_dnn" << " | pResParserV3.verifyType failed" << WKX_ERR_RET(0);
    return nullptr;
}

namespace {

// The checks both model loaders make: the inflated image, its head, MD5 and
// length. 0 and the image, the section head length and the body length.
int open_model(IRes** plink, const void* data, uint64_t len, const ResSet* set, const char* nullPrefix,
               std::vector<uint8_t>& image, uint64_t& H, uint64_t& L)
{
    // set may be null; the type is used for log texts alone.
    const char* T = set ? set->szResType_ : "";
    if (!plink || !*plink || len == 0 || !data) {
        WKX_LOG(ERROR) << nullPrefix << "resType " << T << " is NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const uint64_t size = MySARN_ESR::snappy::UnzipLength(data, len);
    // At least one byte is kept, so data() is a usable pointer even when the announced length is
    // 0; that case is refused just below.
    image.assign(size ? size : 1, 0);
    char* out = reinterpret_cast<char*>(image.data());
    // The inflated length must equal the announced one, so a partly decoded image does not go
    // further.
    if (size == 0 || MySARN_ESR::snappy::Unzip(data, len, &out, size) != size) {
        WKX_LOG(ERROR) << "data_size = " << 0 << WKX_ERR_RET(RES_MGR_ERROR_SIZE);
        return RES_MGR_ERROR_SIZE;
    }
    char rate[32];
    // Compressed over full size: 300 bytes that inflate to 1000 log as 0.3.
    std::snprintf(rate, sizeof rate, "%.1f", (double)len / (double)size);
    WKX_LOG(INFO) << "load_imp" << " | Zip rate = " << rate;
    // The size test comes first so that the compare stays inside the image. Eight bytes are the
    // seven letters of the tag and its NUL.
    if (size < kModelHeadSize || std::memcmp(image.data(), "sarnova", 8) != 0) {
        WKX_LOG(ERROR) << "Res " << T << " Head Error!" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    const char* stored = reinterpret_cast<const char*>(image.data() + kModelMd5At);
    // The MD5 covers what follows the model head as stored, so the body must still be enciphered
    // here; load_imp deciphers it afterwards.
    if (md5_hex(image.data() + kModelHeadSize, size - kModelHeadSize) != std::string(stored, strnlen(stored, 33))) {
        WKX_LOG(ERROR) << "Res " << T << " is InValid" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_DATA);
        return RES_MGR_ERROR_INVALID_DATA;
    }
    if (!as_link(*plink)) {
        WKX_LOG(ERROR) << "load link should not be NULL" << WKX_ERR_RET(RES_MGR_ERROR_INVALID_PARA_VALUE);
        return RES_MGR_ERROR_INVALID_PARA_VALUE;
    }
    const uint8_t* head = image.data() + kModelHeadSize;
    const bool hasHead = size >= kModelHeadSize + kSectionHeadSize;
    // Without room for a section head both lengths stay 0 and nothing is read beyond the image.
    H = hasHead ? u16(head + kSectionHeadLenAt) : 0;
    L = hasHead ? u64(head + kSectionBodyLenAt) : 0;
    // L is held against size before the sum, which could otherwise wrap round to a matching value.
    // The three parts must then fill the image exactly, with no bytes left over.
    if (!hasHead || H < kSectionHeadSize || L > size || size != kModelHeadSize + H + L) {
        WKX_LOG(ERROR) << "load_imp" << " | Res has desrupt." << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
        return RES_MGR_ERROR_BAD_DATA;
    }
    return 0;
}

} // namespace

int ResLoader_WkxMlp::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet* set, IRes**, int32_t,
                               int32_t)
{
    std::vector<uint8_t> image;
    uint64_t H = 0, L = 0;
    if (const int r = open_model(plink, data, len, set, "", image, H, L))
        return r;
    GeneralResourceLink* link = as_link(*plink);
    const uint64_t size = image.size();
    const uint8_t* head = image.data() + kModelHeadSize;
    uint8_t* body = image.data() + kModelHeadSize + H;
    // Deciphering applies to section format 3 carrying the mark, where eight bytes include the
    // NUL. Other bodies are used as they are. It rewrites the local image, not the caller's data.
    if (u16(head + kSectionFormatAt) == 3 && std::memcmp(head + kSectionCipherAt, "ENCRYPT", 8) == 0)
        for (uint64_t i = 0; i < L; ++i)
            body[i] = kWkxModelTable[body[i]];
    const char* modelType = reinterpret_cast<const char*>(image.data() + kModelTypeAt);
    // The type field is read up to 10 characters and may fill them without a NUL.
    const std::string mt(modelType, strnlen(modelType, 10));
    WkxMemResBase* net = nullptr;
    if (mt == "MLP_ENN") {
        // This builder gets the section head as well as the body, unlike generate_res_dnn, which
        // starts at the body's table.
        net = generate_res_cnn(head, size - kModelHeadSize);
    } else if (mt == "MLP_AGE" || mt == "MLP_GEND") {
        // The body at its fixed place must lie inside the image.
        if (size < kAgeGenderBodyAt + MlpResHeaderV3::layout.size) {
            WKX_LOG(ERROR) << "load_imp" << " | Res has desrupt." << WKX_ERR_RET(RES_MGR_ERROR_BAD_DATA);
            return RES_MGR_ERROR_BAD_DATA;
        }
        net = generate_res_dnn(this, image.data() + kAgeGenderBodyAt, size - kAgeGenderBodyAt);
    } else {
        net = generate_res_dnn(this, body, L);
    }
    // Set on failure too, so the link then holds null and can still be unloaded. The image dies
    // with this call, which the DNN builders allow for by copying into their own block.
    link->pResObj_ = net;
    return net ? 0 : RES_MGR_ERROR_INVALID_DATA;
}

// Shares the file checks with the model loader but passes the body on as open_model left it,
// without a deciphering step.
int ResLoader_WkxCnnVector::load_imp(IRes** plink, const void* data, uint64_t len, const ResSet* set, IRes**,
                                     int32_t, int32_t)
{
    std::vector<uint8_t> image;
    uint64_t H = 0, L = 0;
    if (const int r = open_model(plink, data, len, set, "load_imp", image, H, L))
        return r;
    GeneralResourceLink* link = as_link(*plink);
    CnnVectorLoad load;
    link->pResObj_ = load_res(load, image.data() + kModelHeadSize + H, L);
    // Stored in the loader and not in the link, so the next load through the same loader replaces
    // it.
    kind_ = load.kind;
    // A body with no network of ours still loads; a broken one does not.
    return load.refused ? RES_MGR_ERROR_INVALID_DATA : 0;
}

// Frees the network and then the link, whose pointer must not be used afterwards. A link without a
// network is fine, since deleting null does nothing.
void unload_mem_res(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload" << " | resource link should not be NULL";
        return;
    }
    delete static_cast<WkxMemResBase*>(link->pResObj_);
    delete link;
}

void ResLoader_WkxMlp::unload(IRes* res) { unload_mem_res(res); }

void ResLoader_WkxCnnVector::unload(IRes* res)
{
    GeneralResourceLink* link = as_link(res);
    if (!link) {
        WKX_LOG(ERROR) << "unload" << " | pReslink should not be null";
        return;
    }
    // Each layout is released its own way: the fixed one owns its planes.
    WkxMemResBase* net = static_cast<WkxMemResBase*>(link->pResObj_);
    // The cast tells which layout the object has, and the delete then goes through that exact
    // type. An object of neither layout is deleted through the base.
    if (CnnVectorNetFix* fix = mem_res_cast<CnnVectorNetFix>(net))
        delete fix;
    else if (CnnVectorNet* flt = mem_res_cast<CnnVectorNet>(net))
        delete flt;
    else
        delete net;
    delete link;
}

} // namespace WKX
