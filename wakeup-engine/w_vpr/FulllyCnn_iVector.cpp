/*
 * Computes speaker vectors and gender scores from feature frames with a floating-point
 * convolutional network. A start accepts networks whose shapes chain correctly and sizes the
 * buffers; a flush runs the gender network first, if there is one, and then the network of the
 * keyword it was given. Each run normalises the frames, passes them through convolution and
 * pooling layers that swap two buffers, and averages the output layer into the vector. The runs
 * share those buffers and the patch buffer, so they cannot overlap.
 */
#include "FulllyCnn_iVector.h"

#include "VprLPCC.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace WKX {

namespace {

// Bands left after layer l's pooling.
int32_t bands_after(int32_t layers)
{
    // The argument counts the pooled layers, so bands_after(l) is the width that layer l reads:
    // 40, 20, 10, 5, 2, 1 for 0 to 5. Six poolings would leave no band, which network_runs
    // refuses.
    return FulllyCnn_iVector::kBands >> layers;
}

// A network the steps can run without reading or writing past an array:
// convolutions that keep the map's size with chained channels, and an output
// layer whose input dimension is the last map's rows and whose pairs of
// outputs cover the rows that the bias, the normalisation and the average
// read.
bool network_runs(const CnnVectorGroup& g)
{
    const int32_t L = g.convCount;
    if (L < 1 || L > kCnnVectorMaxLayers)
        return false;
    // The input is a map of one channel, and each layer's outputs must be the next one's inputs.
    uint32_t in = 1;
    for (int32_t l = 0; l + 1 < L; ++l) {
        const CnnVectorConv& c = g.conv[l];
        // A pad of half the kernel keeps the map's size, as a 3-wide kernel does with a pad of 1.
        // cal_conv relies on this when it uses one position count for input and output.
        if (c.kernelH != 2 * c.padH + 1 || c.kernelW != 2 * c.padW + 1 || c.kernelH > 15 || c.kernelW > 15)
            return false;
        if (c.inChannels != in || c.outChannels < 1 || c.outChannels > 4096)
            return false;
        if (!c.weight || !c.bias || !c.bnBeta || !c.bnGamma || !c.bnMean)
            return false;
        if (c.weightRows != c.outChannels || c.weightCols != c.kernelH * c.kernelW * c.inChannels)
            return false;
        in = c.outChannels;
    }
    const CnnVectorConv& o = g.conv[L - 1];
    const uint64_t W = (uint64_t)bands_after(L - 1);
    const uint64_t D = o.weightCols, O = o.weightRows;
    // The last map is read as D rows, channels times remaining bands, and outputs are used in
    // pairs, so at least 2 * D of them are needed. With 128 channels and one band, D is 128 and O
    // at least 256.
    if (W < 1 || D != (uint64_t)in * W || D < 1 || O / 2 < D || O > 65536)
        return false;
    if (!o.weight || !o.bias || !o.bnBeta || !o.bnGamma || !o.bnMean)
        return false;
    // Normalisation covers outChannels * W rows of the paired outputs, so that product may not
    // pass O / 2, the number of rows written.
    return o.outChannels >= D && (uint64_t)o.outChannels * W <= O / 2 && g.mean && g.var;
}

bool gender_runs(const CnnVectorGroup& g)
{
    return network_runs(g) && g.speakerWeight && g.speakerBias;
}

// The two-class rows are read D rounded up to 32 apart, but the loader
// copies the entry as it is.
bool gender_rows_fit(const CnnVectorGroup& g)
{
    return g.speakerWeightLen >= vpr_class_rows_span((uint64_t)FulllyCnn_iVector::vector_dim(g), 2) &&
           g.speakerBiasLen >= 2;
}

} // namespace

// The vector has one value per input of the output layer, not per output; a group without layers
// gives zero.
int32_t FulllyCnn_iVector::vector_dim(const CnnVectorGroup& g)
{
    return g.convCount >= 1 ? (int32_t)g.conv[g.convCount - 1].weightCols : 0;
}

FulllyCnn_iVector::FulllyCnn_iVector(VprCfg* pParam) : pParam_(pParam)
{
    vpr_refill(pParam_);
    vpr_keyword_net_clear(keywords_);
    // The thread count comes from the module's own block, whatever pParam held.
    pool_.reset(new MatrixMulThreadPool(vpr_module_cfg().get_wvpr_param_nCalThread()));
}

FulllyCnn_iVector::~FulllyCnn_iVector()
{
    pool_.reset();
    delete[] bufA_;
    delete[] bufB_;
    delete[] col_;
    vpr_keyword_net_clear(keywords_);
}

// Looks for a speaker model and a gender network and needs at least one of them. Later entries of
// a type replace earlier ones. The model pointers are set only after both networks have passed
// their checks.
int32_t FulllyCnn_iVector::start(const WkxResItem* pResSet, int32_t nRes)
{
    FuncTraceScope trace("start");
    // Cleared first, so after a refused start get_gender reports an error instead of an old
    // estimate.
    genderStarted_ = false;
    const CnnVectorNet* model = nullptr;
    const CnnVectorNet* gender = nullptr;
    for (int32_t e = 0; pResSet && e < nRes; ++e) {
        const bool isModel = std::strncmp(pResSet[e].strType, "WKX_VPR_MLP", sizeof pResSet[e].strType) == 0;
        const bool isGender = std::strncmp(pResSet[e].strType, "WKX_GENDER_MLP", sizeof pResSet[e].strType) == 0;
        if (!isModel && !isGender)
            continue;
        if (!pResSet[e].pData) {
            WKX_LOG(ERROR) << "VID Res is NULL" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
        // If the cast yields null, the slot is treated below as if the entry had not been given.
        const CnnVectorNet* net = mem_res_cast<CnnVectorNet>(static_cast<WkxMemResBase*>(pResSet[e].pData));
        (isModel ? model : gender) = net;
    }
    // A group count out of range counts as no model, which is an error only when there is no
    // gender network either.
    if (model && (model->groupCount < 0 || model->groupCount > kCnnVectorMaxGroups))
        model = nullptr;
    for (int32_t k = 0; model && k < model->groupCount; ++k)
        if (!network_runs(model->groups[k])) {
            WKX_LOG(ERROR) << "start" << " | CNNVector Res is invalid, keyword " << k << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
    if (gender && (gender->groupCount < 1 || !gender_runs(gender->groups[0]))) {
        WKX_LOG(ERROR) << "start" << " | gender Res is invalid" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    if (gender && !gender_rows_fit(gender->groups[0])) {
        const CnnVectorGroup& g = gender->groups[0];
        WKX_LOG(ERROR) << "start" << " | gender Res: fc7_weight holds " << g.speakerWeightLen
                       << " values, its two rows span " << vpr_class_rows_span((uint64_t)vector_dim(g), 2)
                       << ", fc7_bias holds " << g.speakerBiasLen
                       << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    pGender_ = gender;
    genderStarted_ = gender != nullptr;
    pModel_ = model;
    // No keyword has been run since this start; flush sets the index that get_plda_res uses.
    curIdx_ = -1;
    if (!model) {
        if (gender) {
            alloc_buffers();
            return 0;
        }
        WKX_LOG(ERROR) << "start" << " | CNNVector Res is NULL" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    vpr_collect_keywords(keywords_, pResSet, nRes, pModel_->keywords, pModel_->groupCount,
                         [](const KeyWord_Arc&, int32_t) { return 0; });
    for (int32_t k = 0; k < pModel_->groupCount; ++k)
        plda_[k] = pModel_->groups[k].plda();
    alloc_buffers();
    return 0;
}

// Sized for the longest span the feature ring holds; buffers only grow.
void FulllyCnn_iVector::alloc_buffers()
{
    // The gender network shares the buffers with the keywords' networks, so it is measured along
    // with them.
    std::vector<const CnnVectorGroup*> nets;
    for (int32_t k = 0; pModel_ && k < pModel_->groupCount; ++k)
        nets.push_back(&pModel_->groups[k]);
    if (pGender_)
        nets.push_back(&pGender_->groups[0]);
    uint64_t feat = (uint64_t)kMaxFrames * kBands, col = 0;
    for (const CnnVectorGroup* g : nets) {
        for (int32_t l = 0; l < g->convCount; ++l) {
            const CnnVectorConv& c = g->conv[l];
            const uint64_t W = (uint64_t)bands_after(l);
            // Room for one patch per position: a 3 x 3 kernel over 16 channels takes 144 values
            // for each frame and band.
            col = std::max(col, (uint64_t)c.kernelW * c.kernelH * c.inChannels * kMaxFrames * W);
            feat = std::max(feat, W * kMaxFrames * c.inChannels * c.outChannels);
        }
        // The output layer's products land in the patch buffer, its pairs and
        // the transposed map in the feature buffers.
        const CnnVectorConv& o = g->conv[g->convCount - 1];
        col = std::max(col, (uint64_t)o.weightRows * kMaxFrames);
        feat = std::max(feat, (uint64_t)std::max(o.weightRows, o.weightCols) * kMaxFrames);
    }
    // Both feature buffers share one capacity and are replaced together, because the layers swap
    // them and either one may hold the largest map.
    if (!bufA_ || feat > bufCap_) {
        delete[] bufA_;
        delete[] bufB_;
        bufA_ = bufB_ = nullptr;
        bufCap_ = std::max(bufCap_, feat);
        bufA_ = new float[bufCap_];
        bufB_ = new float[bufCap_];
    }
    if (col > colCap_) {
        delete[] col_;
        col_ = nullptr;
        col_ = new float[col];
        colCap_ = col;
    }
}

// The models belong to the resource manager and may go after a stop, so
// they are forgotten with the keyword list; the last gender estimate stays
// readable.
int32_t FulllyCnn_iVector::stop()
{
    FuncTraceScope trace("stop");
    vpr_keyword_net_clear(keywords_);
    // genderStarted_ is left as it is, which is what lets get_gender still answer after a stop.
    pModel_ = nullptr;
    pGender_ = nullptr;
    curIdx_ = -1;
    vpr_refill(pParam_);
    return 0;
}

// The gender vector goes to a local buffer, so pIvec is needed only with a speaker model. If the
// gender run fails, the keyword's network is not run. With the gender network alone the keyword
// index becomes -1.
int32_t FulllyCnn_iVector::flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin,
                                 int32_t iEnd, int32_t* pKwIdx, float* pIvec)
{
    FuncTraceScope trace("flush");
    if ((!pModel_ && !pGender_) || !pFeaInput || !pKwIdx || (pModel_ && !pIvec)) {
        WKX_LOG(ERROR) << "flush" << " | not started or a null argument" << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    if (pGender_) {
        const CnnVectorGroup& g = pGender_->groups[0];
        const int32_t D = vector_dim(g);
        std::vector<float> v((size_t)D);
        const int32_t ret = calculate_ivector(pFeaInput, iBegin, iEnd, g, v.data());
        if (ret != 0) {
            WKX_LOG(ERROR) << "calculate gender fail" << WKX_ERR_RET(ret);
            return ret;
        }
        // Rounds the row length up to a multiple of 32: D = 100 puts the second class's weights at
        // 128.
        const int32_t stride = (D + 31) / 32 * 32;
        float s[2];
        for (int32_t c = 0; c < 2; ++c) {
            const float* w = g.speakerWeight + (size_t)c * stride;
            float acc = 0.0f;
            for (int32_t i = 0; i < D; ++i)
                acc += v[i] * w[i];
            s[c] = g.speakerBias[c] + acc;
        }
        // The exponentials come from a table, with vpr_exp_index turning each score into its
        // position.
        const float e[2] = {kVprExpTable[vpr_exp_index(s[0])], kVprExpTable[vpr_exp_index(s[1])]};
        vpr_shares(e, 2, gender_);
    }
    if (!pModel_) {
        *pKwIdx = -1;
        return 0;
    }
    return vpr_flush_keywords(keywords_, pModel_->keywords, pModel_->groupCount, szKeyword, nKeywordLen, pKwIdx,
                              [&](int32_t k) {
                                  // Set before the run, so get_plda_res refers to this keyword
                                  // even if the calculation fails.
                                  curIdx_ = k;
                                  return calculate_ivector(pFeaInput, iBegin, iEnd, pModel_->groups[k], pIvec);
                              });
}

// Writes D floats to pIvec, where D is vector_dim of the group. A refused span returns before
// pIvec is touched.
int32_t FulllyCnn_iVector::calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd,
                                             const CnnVectorGroup& g, float* pIvec)
{
    FuncTraceScope trace("calculate_ivector");
    if (iBegin >= iEnd) {
        WKX_LOG(ERROR) << "calculate_ivector" << "| Fea Stack is Null" << WKX_ERR_RET(WVPR_ERROR_FEA_EMPTY);
        return WVPR_ERROR_FEA_EMPTY;
    }
    // The length is taken in 64 bits so that ends far apart cannot overflow. A span longer than
    // the buffers is refused here, not shortened.
    if (pFeaInput->fb_dim() != kBands || pFeaInput->fb_begin() == pFeaInput->fb_end() ||
        (int64_t)iEnd - iBegin > kMaxFrames) {
        WKX_LOG(ERROR) << "calculate_ivector" << " | frames of " << pFeaInput->fb_dim() << " values, span "
                       << (int64_t)iEnd - iBegin << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    const int32_t L = g.convCount;
    const CnnVectorConv& o = g.conv[L - 1];
    const int32_t D = (int32_t)o.weightCols, O = (int32_t)o.weightRows;
    // The last convolution halves the frames: too short a span leaves none.
    int32_t T = iEnd - iBegin;
    // A network with only an output layer has no pooling and can use a single frame; otherwise two
    // are the least, and 3 frames leave one.
    if (L >= 2 && T / 2 < 1) {
        WKX_LOG(ERROR) << "calculate_ivector" << " | span of " << T << " frame" << WKX_ERR_RET(WVPR_ERROR_FEA_EMPTY);
        return WVPR_ERROR_FEA_EMPTY;
    }
    std::fill(pIvec, pIvec + D, 0.0f);
    buildInput(pFeaInput, iBegin, T, bufA_);
    normalize(g, T, bufA_);
    float* cur = bufA_;
    float* other = bufB_;
    int32_t W = kBands;
    // cal_conv takes T and W by reference and shrinks them, so after the loop both describe the
    // last map.
    for (int32_t l = 0; l + 1 < L; ++l) {
        cal_conv(cur, l, T, W, g, other);
        std::swap(cur, other);
    }
    // The last map as D rows of T, transposed to T rows of D.
    for (int32_t d = 0; d < D; ++d)
        for (int32_t t = 0; t < T; ++t)
            other[(size_t)t * D + d] = cur[(size_t)d * T + t];
    // Outputs 2p and 2p + 1 of frame t go side by side into row p of 2T.
    pool_->multiply_float(o.weight, other, col_, 2 * (O / 2), T, D);
    // The map in cur was already transposed into the other buffer, so cur can be overwritten. With
    // T = 50, output rows 6 and 7 at frame 4 become entries 8 and 9 of row 3, at 308 and 309.
    for (int32_t p = 0; p < O / 2; ++p)
        for (int32_t t = 0; t < T; ++t) {
            cur[(size_t)p * 2 * T + 2 * t] = col_[(size_t)(2 * p) * T + t];
            cur[(size_t)p * 2 * T + 2 * t + 1] = col_[(size_t)(2 * p + 1) * T + t];
        }
    for (int32_t c = 0; c < D; ++c)
        for (int32_t i = 0; i < 2 * T; ++i)
            cur[(size_t)c * 2 * T + i] += o.bias[c];
    bn_relu(o, (int32_t)o.outChannels, W * T * 2, cur);
    // Each value averages both outputs of its pair over the frames, so 50 frames give a mean of
    // 100 numbers.
    for (int32_t c = 0; c < D; ++c) {
        float s = 0.0f;
        for (int32_t i = 0; i < 2 * T; ++i)
            s += cur[(size_t)c * 2 * T + i];
        pIvec[c] = s / (float)(2 * T);
    }
    return 0;
}

void FulllyCnn_iVector::buildInput(VprLPCC* pFeaInput, int32_t iBegin, int32_t T, float* out)
{
    FuncTraceScope trace("buildInput");
    for (int32_t t = 0; t < T; ++t)
        std::memcpy(out + (size_t)t * kBands, pFeaInput->fb_frame(iBegin + t), sizeof(float) * kBands);
}

// var is a factor and not a divisor: a value of 12 with mean 10 and var 0.5 becomes 1.
void FulllyCnn_iVector::normalize(const CnnVectorGroup& g, int32_t T, float* map) const
{
    FuncTraceScope trace("normalize");
    for (int32_t t = 0; t < T; ++t)
        for (int32_t b = 0; b < kBands; ++b) {
            float& x = map[(size_t)t * kBands + b];
            x = (x - g.mean[b]) * g.var[b];
        }
}

// Negative values are cut to zero before the normalisation, not after it, so the result can still
// be negative. With mean 0.5, gamma 2 and beta 1, an input of 2 gives 4 and an input of -3 gives
// 0.
void FulllyCnn_iVector::bn_relu(const CnnVectorConv& layer, int32_t channels, int32_t perChannel, float* map) const
{
    for (int32_t c = 0; c < channels; ++c) {
        float* x = map + (size_t)c * perChannel;
        for (int32_t i = 0; i < perChannel; ++i)
            x[i] = (std::max(x[i], 0.0f) - layer.bnMean[c]) * layer.bnGamma[c] + layer.bnBeta[c];
    }
}

// Gathers the patches into col_, multiplies them by the weights, adds the bias, normalises and
// then pools in place. T and W are changed only at the end, since the earlier steps and the
// pooling itself need the old sizes.
void FulllyCnn_iVector::cal_conv(const float* in, int32_t l, int32_t& T, int32_t& W, const CnnVectorGroup& g,
                                 float* out)
{
    FuncTraceScope trace("cal_conv");
    const CnnVectorConv& c = g.conv[l];
    const int32_t kh = (int32_t)c.kernelH, kw = (int32_t)c.kernelW, ph = (int32_t)c.padH, pw = (int32_t)c.padW;
    const int32_t Cin = (int32_t)c.inChannels, Cout = (int32_t)c.outChannels;
    const int32_t K = Cin * kh * kw, P = T * W;
    for (int32_t t = 0; t < T; ++t)
        for (int32_t w = 0; w < W; ++w) {
            float* x = col_ + (size_t)(t * W + w) * K;
            for (int32_t ci = 0; ci < Cin; ++ci)
                for (int32_t i = 0; i < kh; ++i) {
                    // A row or column off the map contributes zeros: at frame 0 with a pad of 1,
                    // the kernel's first row falls on row -1.
                    const int32_t row = t + i - ph;
                    for (int32_t j = 0; j < kw; ++j) {
                        const int32_t col = w + j - pw;
                        const bool inside = row >= 0 && row < T && col >= 0 && col < W;
                        // Values are ordered by channel, kernel row and kernel column, which the
                        // weight rows must match: channel 1, row 2, column 0 of a 3 x 3 kernel is
                        // entry 15.
                        x[(ci * kh + i) * kw + j] = inside ? in[((size_t)ci * T + row) * W + col] : 0.0f;
                    }
                }
        }
    pool_->multiply_float(c.weight, col_, out, Cout, P, K);
    for (int32_t o = 0; o < Cout; ++o)
        for (int32_t p = 0; p < P; ++p)
            out[(size_t)o * P + p] += c.bias[o];
    bn_relu(c, Cout, P, out);
    // Pooling in place: each output lies at or before what it reads.
    if (l == g.convCount - 2) {
        // An odd last frame or band is dropped: 75 frames become 37.
        const int32_t T2 = T / 2, W2 = W / 2;
        for (int32_t o = 0; o < Cout; ++o) {
            const float* s = out + (size_t)o * P;
            // Channels are packed closely for the next layer, so they must be handled in ascending
            // order. With 10 frames of 2 bands, channel 2 is read from 40 and written from 10.
            float* d = out + (size_t)o * T2 * W2;
            for (int32_t t = 0; t < T2; ++t)
                for (int32_t w = 0; w < W2; ++w)
                    d[t * W2 + w] = (s[(2 * t) * W + 2 * w] + s[(2 * t + 1) * W + 2 * w] + s[(2 * t) * W + 2 * w + 1] +
                                     s[(2 * t + 1) * W + 2 * w + 1]) *
                                    0.25f;
        }
        T = T2;
        W = W2;
    } else {
        // The hidden layers before the last one pool only along the bands and keep every frame; of
        // 5 bands the fifth is left out.
        const int32_t W2 = W / 2;
        for (int32_t o = 0; o < Cout; ++o)
            for (int32_t t = 0; t < T; ++t) {
                const float* s = out + ((size_t)o * T + t) * W;
                float* d = out + ((size_t)o * T + t) * W2;
                for (int32_t w = 0; w < W2; ++w)
                    d[w] = std::max(s[2 * w], s[2 * w + 1]);
            }
        W = W2;
    }
}

// The largest dimension among the keywords, so that one caller buffer fits them all; zero without
// a speaker model.
int32_t FulllyCnn_iVector::get_ivector_dim()
{
    int32_t d = 0;
    for (int32_t k = 0; pModel_ && k < pModel_->groupCount; ++k)
        d = std::max(d, vector_dim(pModel_->groups[k]));
    return d;
}

int32_t FulllyCnn_iVector::get_plda_res(const WkxPldaRes** pRes, int32_t)
{
    return vpr_last_plda(plda_, curIdx_, pRes);
}

int32_t FulllyCnn_iVector::get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold)
{
    return pModel_ ? vpr_keyword_info(pModel_->keywords, pModel_->thresh, pModel_->groupCount, kwIdx, pName, pThreshold)
                   : WVPR_ERROR_INVALID_PARA;
}

// A missing gender network is reported before a null pointer is, each with its own code. pOut
// receives two floats.
int32_t FulllyCnn_iVector::get_gender(float* pOut)
{
    if (!genderStarted_)
        return WVPR_ERROR_NULL_HANDLE;
    if (!pOut)
        return WVPR_ERROR_INVALID_PARA;
    pOut[0] = gender_[0];
    pOut[1] = gender_[1];
    return 0;
}

// start picks up no age network, so there is no estimate to give.
int32_t FulllyCnn_iVector::get_age(float*) { return WVPR_ERROR_NULL_HANDLE; }

} // namespace WKX
