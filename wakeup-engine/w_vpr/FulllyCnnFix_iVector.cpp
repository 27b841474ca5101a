/*
 * Turns a span of feature frames into a speaker vector with an integer convolutional network
 * picked by keyword, and into age or gender scores with networks of the same form. A start checks
 * the networks a flush may run and sizes the scratch buffers for the largest of them, so it has to
 * succeed first. In a run the frames are copied, normalised and passed through the hidden layers,
 * which hand maps back and forth between two buffers, and the output layer is averaged over the
 * frames. The runs share T_ and the buffers, so they go one after another.
 */
#include "FulllyCnnFix_iVector.h"

#include "MatrixMulThreadPool.h"
#include "VprLPCC.h"
#include "fcnn_fix_kernels.h"
#include "wkx_int.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace WKX {

using namespace fcnnfix;

namespace {

// Fraction bits of layer l: of its input map, of its bias and of its raw
// product (the bias entry's pair holds the bias's bits first and the
// product's second; the weight entry's second word is the input's bits).
int32_t q_in(const CnnVectorGroupFix& g, int32_t l) { return (int32_t)g.weightQ[l].hi; }
int32_t q_bias(const CnnVectorGroupFix& g, int32_t l) { return (int32_t)g.biasQ[l].lo; }
int32_t q_prod(const CnnVectorGroupFix& g, int32_t l) { return (int32_t)g.biasQ[l].hi; }

// Replaces the buffer only when it is missing or too small; old contents are not carried over. The
// pointer is nulled before the allocation so that, if that throws, the old block is not deleted
// twice, and the test of buf makes the next call allocate again although cap still holds the old
// size.
template <class T>
void grow_buffer(T*& buf, uint64_t& cap, uint64_t need)
{
    if (need <= cap && buf)
        return;
    delete[] buf;
    buf = nullptr;
    buf = new T[need ? need : 1];
    cap = need;
}

// The classes a classifier of each kind has room for.
int32_t classes_of(int32_t kind) { return kind == FulllyCnnFix_iVector::kAge ? 3 : 2; }

const char* kind_res_name(int32_t kind) { return kind == FulllyCnnFix_iVector::kAge ? "age res" : "gender res"; }

} // namespace

FulllyCnnFix_iVector::FulllyCnnFix_iVector(VprCfg* pParam) : pParam_(pParam)
{
    pool_ = new MatrixMulThreadPool(pParam_ ? pParam_->get_wvpr_param_nCalThread()
                                            : vpr_module_cfg().get_wvpr_param_nCalThread());
    vpr_keyword_net_clear(keywords_);
    vpr_refill(pParam_);
}

FulllyCnnFix_iVector::~FulllyCnnFix_iVector()
{
    delete pool_;
    for (int32_t*& b : buf_)
        delete[] b;
    delete[] prod_;
    delete[] pad_;
    delete[] tileIn_;
    delete[] tileOut_;
    vpr_keyword_net_clear(keywords_);
}

int32_t FulllyCnnFix_iVector::pool_threads() const { return pool_->thread_count(); }

// Halving 40 bands five times gives 20, 10, 5, 2 and 1. With 6 layers the five hidden ones all
// halve; with 8 there are seven, so layers 2 and 4 skip it. Other layer counts do not end at one
// band, and unfit refuses them. The last hidden layer also halves the frames.
FulllyCnnFix_iVector::Pool FulllyCnnFix_iVector::pool_of(int32_t l, int32_t L)
{
    if (L == 8 && (l == 2 || l == 4))
        return kNoPool;
    return l == L - 2 ? kAvg2x2 : kMaxW;
}

// Walks the hidden layers as cal_conv will, carrying channels and width from one to the next, and
// returns the first rule broken. alloc_buffers and the layer code rely on these checks and do not
// repeat them.
const char* FulllyCnnFix_iVector::unfit(const CnnVectorGroupFix& g)
{
    const int32_t L = g.convCount;
    if (L < 2 || L > kCnnVectorMaxLayers)
        return "layer count";
    if (!g.mean || !g.var)
        return "input mean or scale";
    uint32_t in = 1;
    int32_t W = kBands;
    for (int32_t l = 0; l < L - 1; ++l) {
        const CnnVectorConvFix& c = g.conv[l];
        if (c.inChannels != in || c.outChannels < 1 || c.outChannels > 4096 || !c.weight || !c.bias || !c.bnBeta ||
            !c.bnGamma)
            return "layer channels or arrays";
        // Every layer keeps its T x W positions.
        if (c.kernelH != 2 * c.padH + 1 || c.kernelW != 2 * c.padW + 1 || c.kernelH > 15 || c.kernelW > 15)
            return "kernel and pads";
        // The number of weights behind one output: 16 input channels under a 3 x 3 kernel give
        // 144, so 32 outputs need 4608. The 64-bit type keeps the size tests below from wrapping
        // on large counts.
        const uint64_t K = (uint64_t)c.inChannels * c.kernelH * c.kernelW;
        if ((uint64_t)c.weightRows * c.weightCols < K * c.outChannels)
            return "weights";
        // A file's channel counts size the buffers: keep them to 256 MiB each.
        if ((uint64_t)kMaxFrames * W * std::max<uint64_t>(K, c.outChannels) > (1u << 26))
            return "buffers past 256 MiB";
        // The pool's integer kinds take B in whole panels of four or eight.
        if (l == 0 && c.outChannels % 4 != 0)
            return "first layer's outputs not a multiple of 4";
        if (l > 0 && c.kernelH == 3 && c.kernelW == 3) {
            // Outputs are grouped in eights, then a four, then singles: 14 outputs make 1 + 1 + 2
            // = 4 blocks. With 16 input channels each of the four planes then needs at least 4 *
            // 32 * 16 = 2048 entries.
            const uint64_t blocks = c.outChannels / 8 + (c.outChannels % 8) / 4 + c.outChannels % 4;
            if (!c.planes[0] || !c.planes[1] || !c.planes[2] || !c.planes[3] ||
                c.planeLen < blocks * 32 * c.inChannels)
                return "transformed kernels";
        } else if (l > 0 && c.outChannels % 8 != 0) {
            return "hidden layer's outputs not a multiple of 8";
        }
        in = c.outChannels;
        if (pool_of(l, L) != kNoPool)
            W /= 2;
    }
    // The last layer reads the map as Cin x T, so one band must be left.
    const CnnVectorConvFix& c = g.conv[L - 1];
    if (W != 1 || c.inChannels != in || !c.weight || !c.bias || !c.bnBeta || !c.bnGamma)
        return "last layer's input";
    if (c.outChannels < 1 || c.weightRows != c.outChannels || c.weightCols != in || g.inputDim != c.outChannels)
        return "last layer's shape";
    return nullptr;
}

// Collects the networks in locals, checks them, and only then sets the members and buffers. Of
// several speaker models the last in the list is used, of several classifiers of one kind the
// first. A known type with null data refuses the whole start, while an unknown type is passed
// over.
int32_t FulllyCnnFix_iVector::start(const WkxResItem* pResSet, int32_t nRes)
{
    FuncTraceScope trace("start");
    classifiers_.clear();
    // A refused start leaves nothing of an earlier one to run.
    pModel_ = nullptr;
    pCur_ = nullptr;
    const CnnVectorNetFix* model = nullptr;
    std::map<int32_t, const CnnVectorNetFix*> found;
    for (int32_t e = 0; pResSet && e < nRes; ++e) {
        const char* type = pResSet[e].strType;
        // Bounding the comparison by the field's size lets a name fill the field without a
        // terminator.
        const size_t n = sizeof pResSet[e].strType;
        int32_t kind;
        const char* nullText;
        if (std::strncmp(type, "WKX_VPR_MLP", n) == 0) {
            kind = -1;
            nullText = "VID Res is NULL";
        } else if (std::strncmp(type, "WKX_GENDER_MLP", n) == 0) {
            kind = kGender;
            nullText = "gender res is NULL";
        } else if (std::strncmp(type, "WKX_CNN_AGE", n) == 0) {
            kind = kAge;
            nullText = "age res is NULL";
        } else {
            continue;
        }
        if (!pResSet[e].pData) {
            WKX_LOG(ERROR) << nullText << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
        const auto* net = mem_res_cast<CnnVectorNetFix>(static_cast<WkxMemResBase*>(pResSet[e].pData));
        if (!net) {
            WKX_LOG(ERROR) << "start" << " | " << type << " is not a fixed-point speaker-vector network"
                           << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
        if (kind < 0)
            model = net;
        else
            found.emplace(kind, net); // the first of a kind stays
    }
    // Everything that will run must fit the buffers and the products.
    for (const auto& kv : found) {
        const CnnVectorNetFix& net = *kv.second;
        const char* why = net.groupCount < 1 ? "no network" : unfit(net.groups[0]);
        // The class count must match exactly, because classify writes into arrays of three ages or
        // two genders. Only the first group of a classifier is checked, as it is the only one run.
        if (!why && (net.groups[0].fcOutDim != (uint32_t)classes_of(kv.first) || !net.groups[0].fcWeight ||
                     !net.groups[0].fcBias))
            why = "classes";
        // The rows are read D rounded up to 32 apart; the loader copies the
        // entry as it is.
        if (!why && net.groups[0].fcWeightLen < vpr_class_rows_span(net.groups[0].inputDim, net.groups[0].fcOutDim))
            why = "fc7_weight shorter than its rows";
        if (!why && net.groups[0].fcBiasLen < net.groups[0].fcOutDim)
            why = "fc7_bias shorter than its classes";
        if (why) {
            WKX_LOG(ERROR) << "start" << " | " << kind_res_name(kv.first) << " cannot run: " << why
                           << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
    }
    if (model) {
        if (model->groupCount < 0 || model->groupCount > kCnnVectorMaxGroups) {
            WKX_LOG(ERROR) << "start" << " | CNNVector Res is invalid, keywords = " << model->groupCount
                           << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
        for (int32_t k = 0; k < model->groupCount; ++k)
            if (const char* why = unfit(model->groups[k])) {
                WKX_LOG(ERROR) << "start" << " | CNNVector Res is invalid, keyword " << k << ": " << why
                               << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
                return WVPR_ERROR_RES_INVALID;
            }
    }
    classifiers_ = found;
    pModel_ = model;
    // Classifiers alone are enough to start; with neither a model nor a classifier the start
    // fails.
    if (!pModel_) {
        if (!classifiers_.empty()) {
            alloc_buffers();
            return 0;
        }
        WKX_LOG(ERROR) << "start" << " | CNNVector Res is NULL" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    vpr_collect_keywords(keywords_, pResSet, nRes, pModel_->keywords, pModel_->groupCount,
                         [](const KeyWord_Arc&, int32_t) { return 0; });
    alloc_buffers();
    return 0;
}

// Sized for 256 frames over every network a flush can run (the model's and
// the classifiers'), with the widths each layer really has.
void FulllyCnnFix_iVector::alloc_buffers()
{
    uint64_t work = (uint64_t)kMaxFrames * kBands, prod = 0, pad = 0, tileIn = 0, tileOut = 0;
    auto size_net = [&](const CnnVectorGroupFix& g) {
        const int32_t L = g.convCount;
        int32_t W = kBands;
        for (int32_t l = 0; l < L; ++l) {
            const CnnVectorConvFix& c = g.conv[l];
            const uint64_t TW = (uint64_t)kMaxFrames * W;
            const uint64_t out = TW * c.outChannels;
            // A work buffer serves in turn as input map, patches and 32-bit output, so it takes
            // the largest of them. A 3 x 3 layer with 16 inputs over 20 bands asks for 256 * 20 *
            // 144 = 737280 elements.
            work = std::max({work, out, TW * c.kernelH * c.kernelW * c.inChannels});
            if (l == L - 1)
                break;
            // Only hidden layers go through prod_; the output layer's product is written straight
            // into a work buffer, hence the break before this.
            prod = std::max(prod, out);
            if (l > 0 && c.kernelH == 3 && c.kernelW == 3) {
                pad = std::max<uint64_t>(pad, Winograd::padded_elems((int32_t)c.inChannels, kMaxFrames, W));
                tileIn = std::max<uint64_t>(tileIn, Winograd::tile_in_elems((int32_t)c.inChannels));
                tileOut = std::max<uint64_t>(tileOut, Winograd::tile_out_elems((int32_t)c.outChannels));
            }
            // The width has to shrink here just as it does in cal_conv, or later layers would be
            // sized wrongly.
            if (pool_of(l, L) != kNoPool)
                W /= 2;
        }
    };
    for (int32_t k = 0; pModel_ && k < pModel_->groupCount; ++k)
        size_net(pModel_->groups[k]);
    for (const auto& kv : classifiers_)
        size_net(kv.second->groups[0]);
    for (int i = 0; i < 2; ++i)
        grow_buffer(buf_[i], bufCap_[i], work);
    grow_buffer(prod_, prodCap_, prod);
    grow_buffer(pad_, padCap_, pad);
    grow_buffer(tileIn_, tileInCap_, tileIn);
    grow_buffer(tileOut_, tileOutCap_, tileOut);
}

// The pool and the scratch buffers stay allocated, so a later start reuses them if they are large
// enough.
int32_t FulllyCnnFix_iVector::stop()
{
    FuncTraceScope trace("stop");
    vpr_keyword_net_clear(keywords_);
    pModel_ = nullptr;
    pCur_ = nullptr;
    vpr_refill(pParam_);
    return 0;
}

// Runs each classifier before the speaker network, and a classifier that fails ends the flush with
// its code. pIvec may be null only when there is no speaker model; pKwIdx is needed in either
// case.
int32_t FulllyCnnFix_iVector::flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin,
                                    int32_t iEnd, int32_t* pKwIdx, float* pIvec)
{
    FuncTraceScope trace("flush");
    if ((!pModel_ && classifiers_.empty()) || !pFeaInput || !pKwIdx || (pModel_ && !pIvec)) {
        WKX_LOG(ERROR) << "flush" << " | not started or a null argument" << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    for (const auto& kv : classifiers_) {
        const int32_t ret = classify(kv.first, kv.second->groups[0], pFeaInput, iBegin, iEnd);
        if (ret != 0) {
            WKX_LOG(ERROR) << "calculate fail, type is " << kv.first << WKX_ERR_RET(ret);
            return ret;
        }
    }
    if (!pModel_)
        return 0;
    return vpr_flush_keywords(keywords_, pModel_->keywords, pModel_->groupCount, szKeyword, nKeywordLen, pKwIdx,
                              [&](int32_t k) {
                                  pCur_ = &pModel_->groups[k];
                                  return calculate_ivector(pFeaInput, iBegin, iEnd, *pCur_, pIvec);
                              });
}

// Computes the speaker vector of the classifier's own network, then applies a fixed-point linear
// layer with one row of weights per class. The stored estimate is touched only after the vector
// succeeded, so a failed run leaves the previous one readable.
int32_t FulllyCnnFix_iVector::classify(int32_t kind, const CnnVectorGroupFix& net, VprLPCC* pFeaInput, int32_t iBegin,
                                       int32_t iEnd)
{
    const int32_t D = (int32_t)net.inputDim;
    std::vector<float> v((size_t)D);
    const int32_t ret = calculate_ivector(pFeaInput, iBegin, iEnd, net, v.data());
    if (ret != 0)
        return ret;
    const int32_t n = (int32_t)net.fcOutDim, L = net.convCount;
    const int32_t qi = q_in(net, L - 1), qb = q_bias(net, L - 1), qp = q_prod(net, L - 1);
    float* est = kind == kAge ? age_ : gender_;
    std::fill(est, est + classes_of(kind), 0.0f);
    // Rows start at multiples of 32: for D = 100 the second row begins at 128, not at 100.
    const size_t stride = ((size_t)D + 31) / 32 * 32;
    const double scale = std::ldexp(1.0, qi);
    float e[3] = {};
    for (int32_t k = 0; k < n; ++k) {
        const int8_t* w = net.fcWeight + (size_t)k * stride;
        int32_t acc = 0;
        for (int32_t i = 0; i < D; ++i)
            acc = wkx_add32(acc, wkx_mul32(w[i], round_clamp((double)v[i] * scale, INT32_MIN, INT32_MAX)));
        // The sum is shifted from the product's fraction bits to the bias's before the two are
        // added. With 7 and 10 bits, a sum of 50 becomes 400, a bias of 112 makes it 512, and
        // dividing by 1024 gives 0.5.
        const float p = (float)((double)wkx_add32(wkx_shl(acc, qb - qp), net.fcBias[k]) / std::ldexp(1.0, qb));
        e[k] = kVprExpTable[vpr_exp_index(p)];
    }
    vpr_shares(e, n, est);
    return 0;
}

int32_t FulllyCnnFix_iVector::calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd,
                                                const CnnVectorGroupFix& net, float* pIvec)
{
    FuncTraceScope trace("calculate_ivector");
    if (const int32_t ret = vpr_check_span(pFeaInput, iBegin, iEnd, kBands))
        return ret;
    const int32_t L = net.convCount;
    const int32_t M = (int32_t)net.conv[L - 1].outChannels;
    std::fill(pIvec, pIvec + net.inputDim, 0.0f);
    // The buffers hold 256 frames, so a longer span is cut to its first 256. The last hidden layer
    // later halves T_.
    T_ = std::min<int32_t>(iEnd - iBegin, kMaxFrames);
    buildInput(pFeaInput, iBegin);
    normalize(net);
    // Layers must run in order: each reads buf_[cur], writes the other buffer, and updates W and
    // T_ for the next.
    int32_t W = kBands, cur = 0;
    for (int32_t l = 0; l < L - 1; ++l) {
        cal_conv(net, l, W, buf_[cur], buf_[1 - cur]);
        cur = 1 - cur;
    }
    // The mean over no frame is not a vector: a one-frame span halves to none.
    if (T_ < 1) {
        WKX_LOG(ERROR) << "calculate_ivector" << "| Fea Stack is Null" << WKX_ERR_RET(WVPR_ERROR_FEA_EMPTY);
        return WVPR_ERROR_FEA_EMPTY;
    }
    const CnnVectorConvFix& c = net.conv[L - 1];
    const int32_t K = (int32_t)c.inChannels;
    int32_t* R = buf_[1 - cur];
    // One band is left, so the map is already K rows of T_ and needs no patches; the result is M
    // rows of T_.
    pool_->multiply_int8(static_cast<const int8_t*>(c.weight), reinterpret_cast<const int8_t*>(buf_[cur]), R, K, M,
                         T_, 0, 0, 1.0f, 1.0f);
    add_bias(R, M, T_, c.bias, q_bias(net, L - 1) - q_prod(net, L - 1));
    requant_last(R, M, (int64_t)T_ * W, c.bnGamma, c.bnBeta);
    for (int32_t m = 0; m < M; ++m) {
        int32_t sum = 0;
        for (int32_t t = 0; t < T_; ++t)
            sum = wkx_add32(sum, R[(size_t)m * T_ + t]);
        // The requantised outputs carry 10 fraction bits, so the mean also divides by 1024: a sum
        // of 6144 over 4 frames gives 1.5.
        pIvec[m] = (float)((double)sum / (T_ * 1024.0));
    }
    return 0;
}

// Frames are copied as raw 32-bit words into rows of 40 without conversion, so the ring must
// already hold fixed-point values.
void FulllyCnnFix_iVector::buildInput(VprLPCC* pFeaInput, int32_t iBegin)
{
    FuncTraceScope trace("buildInput");
    for (int32_t t = 0; t < T_; ++t)
        std::memcpy(buf_[0] + (size_t)t * kBands, pFeaInput->fb_frame(iBegin + t), sizeof(int32_t) * kBands);
}

void FulllyCnnFix_iVector::normalize(const CnnVectorGroupFix& net)
{
    FuncTraceScope trace("normalize");
    // Each 16-bit value lands at or before the word it comes from.
    int32_t* x = buf_[0];
    int16_t* out = reinterpret_cast<int16_t*>(x);
    // The ascending order matters because input and output share the buffer: value 10 goes to byte
    // 20 while its word is at byte 40, so no unread word is overwritten. As an example of the
    // scaling, a difference of 1000 times 16384, shifted by 13, gives 2000.
    for (int32_t t = 0; t < T_; ++t)
        for (int32_t b = 0; b < kBands; ++b) {
            const size_t i = (size_t)t * kBands + b;
            out[i] = wkx_low16(wkx_mul32(wkx_sub32(x[i], net.mean[b]), net.var[b]) >> 13);
        }
}

// Runs one hidden layer: convolution by one of three routes, bias, requantisation to 8 bits, then
// pooling. Whatever the route, out holds Cout rows of P 32-bit sums before the bias is added.
void FulllyCnnFix_iVector::cal_conv(const CnnVectorGroupFix& net, int32_t l, int32_t& W, const void* in, int32_t* out)
{
    FuncTraceScope trace("cal_conv");
    const CnnVectorConvFix& c = net.conv[l];
    const int32_t Cin = (int32_t)c.inChannels, Cout = (int32_t)c.outChannels;
    const int32_t kh = (int32_t)c.kernelH, kw = (int32_t)c.kernelW, ph = (int32_t)c.padH, pw = (int32_t)c.padW;
    const int32_t K = Cin * kh * kw, P = T_ * W;
    if (l == 0) {
        // The patches borrow the output buffer. That works because the product goes to prod_,
        // after which the patches are no longer needed and the transpose may overwrite them.
        int16_t* patches = reinterpret_cast<int16_t*>(out);
        im2col16(static_cast<const int16_t*>(in), Cin, T_, W, kh, kw, ph, pw, patches);
        pool_->multiply_int16(patches, static_cast<const int16_t*>(c.weight), prod_, P, Cout, K);
        transpose(prod_, P, Cout, out);
    } else if (kh == 3 && kw == 3) {
        // This route writes its sums to out directly, using the transformed planes that unfit
        // requires for a 3 x 3 layer after the first.
        winograd_conv3x3(static_cast<const int8_t*>(in), Cin, T_, W, c.planes, Cout, pad_, tileIn_, tileOut_, out);
    } else {
        int8_t* patches = reinterpret_cast<int8_t*>(out);
        im2col8(static_cast<const int8_t*>(in), Cin, T_, W, kh, kw, ph, pw, patches);
        pool_->multiply_int8(patches, static_cast<const int8_t*>(c.weight), prod_, K, P, Cout, 0, -1, 1.0f, 1.0f);
        transpose(prod_, P, Cout, out);
    }
    add_bias(out, Cout, P, c.bias, q_bias(net, l) - q_prod(net, l));
    // Moves values from the bias's fraction bits to those the next layer expects: with 12 and 5
    // bits s is 1/128, which takes 640 to 5. Layer l + 1 exists because only hidden layers come
    // here.
    const float s = 1.0f / std::pow(2.0f, (float)(q_bias(net, l) - q_in(net, l + 1)));
    requant8(out, Cout, P, c.bnGamma, c.bnBeta, s);
    // From here on the same buffer is read as packed bytes, which is also how the next layer takes
    // it.
    int8_t* map = reinterpret_cast<int8_t*>(out);
    switch (pool_of(l, net.convCount)) {
    case kNoPool:
        break;
    case kMaxW:
        max_pool(map, Cout, T_, W);
        // An odd width loses its last band, as 5 becomes 2. The pooling call needs the old width,
        // so this follows it.
        W /= 2;
        break;
    case kAvg2x2:
        avg_pool(map, Cout, T_, W);
        T_ /= 2;
        W /= 2;
        break;
    }
}

// The largest dimension over the keywords, so a buffer of this size fits whichever one a flush
// picks; zero without a speaker model. Classifier vectors are not counted because they stay inside
// classify.
int32_t FulllyCnnFix_iVector::get_ivector_dim()
{
    int32_t d = 0;
    for (int32_t k = 0; pModel_ && k < pModel_->groupCount; ++k)
        d = std::max(d, (int32_t)pModel_->groups[k].inputDim);
    return d;
}

int32_t FulllyCnnFix_iVector::get_plda_res(const WkxPldaRes** pRes, int32_t)
{
    if (pRes)
        *pRes = nullptr;
    return 0;
}

int32_t FulllyCnnFix_iVector::get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold)
{
    return pModel_ ? vpr_keyword_info(pModel_->keywords, pModel_->thresh, pModel_->groupCount, kwIdx, pName, pThreshold)
                   : WVPR_ERROR_INVALID_PARA;
}

// Copies three floats for age or two for gender, so pOut must have that room. A null pOut gets the
// same code as a missing classifier, and before the first successful flush the values are zeros.
int32_t FulllyCnnFix_iVector::estimate(int32_t kind, float* pOut) const
{
    const auto it = classifiers_.find(kind);
    if (it == classifiers_.end() || !pOut)
        return WVPR_ERROR_NULL_HANDLE;
    const float* e = kind == kAge ? age_ : gender_;
    std::copy(e, e + it->second->groups[0].fcOutDim, pOut);
    return 0;
}

int32_t FulllyCnnFix_iVector::get_gender(float* pOut) { return estimate(kGender, pOut); }

int32_t FulllyCnnFix_iVector::get_age(float* pOut) { return estimate(kAge, pOut); }

} // namespace WKX
