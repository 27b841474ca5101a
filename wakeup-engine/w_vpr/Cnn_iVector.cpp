/*
 * Turns the feature frames of a keyword's span into one speaker vector. start checks the whole
 * model before adopting it, then sizes the work buffers for its largest layer. flush picks the
 * keyword's group, and calculate_ivector cuts the span into windows, normalizes each, runs it
 * through the layers with two buffers that swap roles, then projects and averages. pCur_ and
 * curIdx_ carry the chosen group to normalize and get_plda_res, so flush has to set them first.
 * The model is used in place and has to stay in memory until stop.
 */
#include "Cnn_iVector.h"

#include "VprLPCC.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace WKX {

namespace {

// A group the layers can run: kernels that keep the frame size, channels
// chained from one input plane, a projection that reads the last layer's
// whole output. A file that says otherwise would make the layers read past
// their arrays.
bool group_runs(const CnnVectorGroup& g)
{
    if (g.convCount < 1 || g.convCount > kCnnVectorMaxLayers)
        return false;
    uint32_t in = 1;
    for (int32_t l = 0; l < g.convCount; ++l) {
        const CnnVectorConv& c = g.conv[l];
        // Odd kernels padded by half keep a plane's size: padH 1 demands kernelH 3, padH 2 demands
        // 5.
        if (c.kernelH != 2 * c.padH + 1 || c.kernelW != 2 * c.padW + 1 || c.kernelH > 15 || c.kernelW > 15)
            return false;
        if (c.inChannels != in || c.outChannels < 1 || c.outChannels > 4096)
            return false;
        if (!c.weight || !c.bias || !c.bnBeta || !c.bnGamma || !c.bnMean || !c.bnVar)
            return false;
        if (c.weightRows != c.outChannels || c.weightCols != c.kernelH * c.kernelW * c.inChannels)
            return false;
        in = c.outChannels;
    }
    // Each layer halves both axes, rounding down. Two layers ending in 64 channels leave 64 * 32 *
    // 10 = 20480 values, and speakerInDim must be exactly that.
    const uint64_t I = (uint64_t)in * (uint64_t)(Cnn_iVector::kRows >> g.convCount) *
                       (uint64_t)(Cnn_iVector::kCols >> g.convCount);
    return g.speakerInDim == I && g.speakerOutDim >= 1 && g.speakerWeight && g.speakerBias && g.mean && g.var;
}

} // namespace

Cnn_iVector::Cnn_iVector(VprCfg* pParam) : pParam_(pParam)
{
    vpr_keyword_net_clear(keywords_);
    vpr_refill(pParam_);
}

Cnn_iVector::~Cnn_iVector()
{
    delete[] bufA_;
    delete[] bufB_;
    delete[] patch_;
}

int32_t Cnn_iVector::start(const WkxResItem* pResSet, int32_t nRes)
{
    FuncTraceScope trace("start");
    const CnnVectorNet* model = nullptr;
    // A later matching entry replaces an earlier one, while a matching entry without data fails
    // the start at once.
    for (int32_t e = 0; pResSet && e < nRes; ++e) {
        if (std::strncmp(pResSet[e].strType, "WKX_VPR_MLP", sizeof pResSet[e].strType) != 0)
            continue;
        if (!pResSet[e].pData) {
            WKX_LOG(ERROR) << "VID Res is NULL" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
        model = mem_res_cast<CnnVectorNet>(static_cast<WkxMemResBase*>(pResSet[e].pData));
    }
    if (!model) {
        WKX_LOG(ERROR) << "start" << " | CNNVector Res is NULL" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    const int32_t K = model->groupCount;
    if (K < 0 || K > kCnnVectorMaxGroups) {
        WKX_LOG(ERROR) << "start" << " | CNNVector Res is invalid, keywords = " << K << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    // No member changes until every group has passed, so a refused start leaves the former model
    // in place.
    for (int32_t k = 0; k < K; ++k)
        if (!group_runs(model->groups[k])) {
            WKX_LOG(ERROR) << "start" << " | CNNVector Res is invalid, keyword " << k << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }

    pModel_ = model;
    pCur_ = nullptr;
    curIdx_ = -1;
    vpr_collect_keywords(keywords_, pResSet, nRes, pModel_->keywords, K,
                         [](const KeyWord_Arc&, int32_t) { return 0; });

    uint64_t need = kWindow, patchNeed = 0;
    for (int32_t k = 0; k < K; ++k) {
        const CnnVectorGroup& g = pModel_->groups[k];
        plda_[k] = g.plda();
        for (int32_t l = 0; l < g.convCount; ++l) {
            const CnnVectorConv& c = g.conv[l];
            const uint64_t tf = (uint64_t)(kRows >> l) * (uint64_t)(kCols >> l);
            // The product covers both the input planes and the unpooled output, as neither channel
            // count is below 1. A first layer with 32 outputs asks for 5120 * 1 * 32 = 163840
            // floats.
            need = std::max(need, tf * c.inChannels * c.outChannels);
            // cal_conv stores one patch per position: a 3 x 3 kernel on the first layer takes 5120
            // * 9 = 46080 floats.
            patchNeed = std::max(patchNeed, tf * c.kernelH * c.kernelW * c.inChannels);
        }
    }
    // bufCap_ starts at kWindow with no memory behind it, hence the null test. The buffers grow
    // but do not shrink, and stop keeps them for the next start.
    if (!bufA_ || need > bufCap_) {
        delete[] bufA_;
        delete[] bufB_;
        bufA_ = bufB_ = nullptr;
        bufCap_ = std::max<uint64_t>(need, bufCap_);
        bufA_ = new float[bufCap_];
        bufB_ = new float[bufCap_];
    }
    if (patchNeed > patchCap_) {
        delete[] patch_;
        patch_ = nullptr;
        patch_ = new float[patchNeed];
        patchCap_ = patchNeed;
    }
    return 0;
}

int32_t Cnn_iVector::stop()
{
    FuncTraceScope trace("stop");
    vpr_keyword_net_clear(keywords_);
    pModel_ = nullptr;
    pCur_ = nullptr;
    curIdx_ = -1;
    vpr_refill(pParam_);
    return 0;
}

int32_t Cnn_iVector::flush(VprLPCC* pFeaInput, const char* szKeyword, int32_t nKeywordLen, int32_t iBegin,
                           int32_t iEnd, int32_t* pKwIdx, float* pIvec)
{
    FuncTraceScope trace("flush");
    if (!pModel_ || !pFeaInput || !pKwIdx || !pIvec) {
        WKX_LOG(ERROR) << "flush" << " | not started or a null argument" << WKX_ERR_RET(WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    return vpr_flush_keywords(keywords_, pModel_->keywords, pModel_->groupCount, szKeyword, nKeywordLen, pKwIdx,
                              [&](int32_t k) {
                                  pCur_ = &pModel_->groups[k];
                                  curIdx_ = k;
                                  return calculate_ivector(pFeaInput, iBegin, iEnd, pIvec);
                              });
}

int32_t Cnn_iVector::calculate_ivector(VprLPCC* pFeaInput, int32_t iBegin, int32_t iEnd, float* pIvec)
{
    FuncTraceScope trace("calculate_ivector");
    if (const int32_t ret = vpr_check_span(pFeaInput, iBegin, iEnd, kCols))
        return ret;
    const CnnVectorGroup& g = *pCur_;
    const uint32_t D = g.speakerOutDim;
    // buildInput raises this on the first full window of a long span, so it has to begin at 0 for
    // each span.
    longSpan_ = 0;
    int32_t c = iBegin;
    std::fill(pIvec, pIvec + D, 0.0f);
    int32_t n = 0;
    const int32_t L = g.convCount;
    // The body runs at least once, so n is not 0 in the division below. buildInput moves c on, to
    // iEnd with the last window.
    do {
        buildInput(pFeaInput, c, iEnd, bufA_);
        normalize(bufA_);
        float* in = bufA_;
        float* out = bufB_;
        for (int32_t l = 0; l < L; ++l) {
            cal_conv(g.conv[l], l, l == L - 1, in, out);
            // After the swap `in` holds the newest output, so the projection reads the last
            // layer's result whichever buffer that is.
            std::swap(in, out);
        }
        const uint32_t I = g.speakerInDim;
        for (uint32_t j = 0; j < D; ++j) {
            const float* w = g.speakerWeight + (uint64_t)j * I;
            float v = 0.0f;
            for (uint32_t i = 0; i < I; ++i)
                v += in[i] * w[i];
            pIvec[j] += v + g.speakerBias[j];
        }
        ++n;
    } while (c < iEnd);
    for (uint32_t j = 0; j < D; ++j)
        pIvec[j] /= (float)n;
    return 0;
}

// Rows past the span's last frame repeat that frame: the ring holds it, and
// it keeps the window's statistics closest to the speech.
void Cnn_iVector::buildInput(VprLPCC* pFeaInput, int32_t& c, int32_t iEnd, float* window)
{
    FuncTraceScope trace("buildInput");
    const int32_t r = iEnd - c;
    int32_t first = c, rows = 0;
    // A long span is cut in steps of 128. For frames 0 to 299 the windows start at 0 and 128; with
    // 44 left, the next branch steps back to 173 and takes 173 to 299, which overlaps the window
    // before but avoids 84 rows of padding.
    if (r > kRows) {
        longSpan_ = 1;
        rows = kRows;
        c += kRows;
        // Up to 9 frames left over are dropped instead of getting a window: 135 frames give the
        // single window 0 to 127.
        if (r <= kRows + 9)
            c = iEnd;
    } else if (longSpan_) {
        first = iEnd - (kRows - 1);
        rows = kRows - 1;
        c = iEnd;
    } else {
        // A span of 100 frames fills rows 0 to 99 and repeats its last frame in the other 28.
        rows = r;
        c = iEnd;
    }
    for (int32_t t = 0; t < kRows; ++t) {
        const int32_t frame = t < rows ? first + t : iEnd - 1;
        std::memcpy(window + (size_t)t * kCols, pFeaInput->fb_frame(frame), sizeof(float) * kCols);
    }
}

void Cnn_iVector::normalize(float* window) const
{
    FuncTraceScope trace("normalize");
    // var is multiplied in, so it has to hold a scale factor, not a divisor.
    for (int32_t i = 0; i < kWindow; ++i)
        window[i] = (window[i] - pCur_->mean[i]) * pCur_->var[i];
}

void Cnn_iVector::cal_conv(const CnnVectorConv& layer, int32_t l, bool last, const float* in, float* out)
{
    FuncTraceScope trace("cal_conv");
    const int32_t T = kRows >> l, F = kCols >> l;
    const int32_t M = (int32_t)layer.inChannels, kh = (int32_t)layer.kernelH, kw = (int32_t)layer.kernelW;
    const int32_t ph = (int32_t)layer.padH, pw = (int32_t)layer.padW, O = (int32_t)layer.outChannels;
    const int32_t K = kh * M * kw, P = T * F;
    for (int32_t t = 0; t < T; ++t)
        for (int32_t f = 0; f < F; ++f) {
            // A patch is laid out by channel, row and column, matching a weight row, so each
            // output value is one dot product of K values.
            float* patch = patch_ + (size_t)(t * F + f) * K;
            for (int32_t m = 0; m < M; ++m)
                for (int32_t i = 0; i < kh; ++i) {
                    const int32_t row = t + i - ph;
                    for (int32_t j = 0; j < kw; ++j) {
                        const int32_t col = f + j - pw;
                        const bool inside = row >= 0 && row < T && col >= 0 && col < F;
                        patch[(m * kh + i) * kw + j] = inside ? in[((size_t)m * T + row) * F + col] : 0.0f;
                    }
                }
        }
    for (int32_t o = 0; o < O; ++o) {
        const float* w = layer.weight + (size_t)o * K;
        // The 1e-5 keeps the divisor above 0 for a channel whose variance is 0.
        const float sd = std::sqrt(layer.bnVar[o] + 1e-5f);
        float* plane = out + (size_t)o * P;
        for (int32_t p = 0; p < P; ++p) {
            const float* patch = patch_ + (size_t)p * K;
            float x = 0.0f;
            for (int32_t k = 0; k < K; ++k)
                x += w[k] * patch[k];
            x += layer.bias[o];
            // Negative sums are cut to 0 before the batch normalization: x = -3 with mean 1, sd 2,
            // gamma 1 and beta 0 gives -0.5.
            plane[p] = (std::max(0.0f, x) - layer.bnMean[o]) / sd * layer.bnGamma[o] + layer.bnBeta[o];
        }
    }
    // 2 x 2 pooling in place: each output lies at or before what it reads.
    const int32_t T2 = T >> 1, F2 = F >> 1;
    // Planes are packed together as they shrink: on the first layer plane 1 is read from 5120 and
    // written from 1280. Ascending order keeps a write from covering a plane not yet read. An odd
    // last column is dropped, so 5 columns give 2.
    for (int32_t o = 0; o < O; ++o) {
        const float* src = out + (size_t)o * P;
        float* dst = out + (size_t)o * T2 * F2;
        for (int32_t t = 0; t < T2; ++t)
            for (int32_t f = 0; f < F2; ++f) {
                const float a = src[(2 * t) * F + 2 * f], b = src[(2 * t) * F + 2 * f + 1];
                const float c = src[(2 * t + 1) * F + 2 * f], d = src[(2 * t + 1) * F + 2 * f + 1];
                // The last layer averages and the others take the maximum: 1, 2, 3 and 6 become 3
                // or 6.
                dst[t * F2 + f] = last ? (a + b + c + d) * 0.25f : std::max(std::max(a, b), std::max(c, d));
            }
    }
}

// The largest group decides, so a buffer of this size fits whichever keyword flush picks.
int32_t Cnn_iVector::get_ivector_dim()
{
    int32_t d = 0;
    for (int32_t k = 0; pModel_ && k < pModel_->groupCount; ++k)
        d = std::max(d, (int32_t)pModel_->groups[k].speakerOutDim);
    return d;
}

// The index argument is ignored; curIdx_, the keyword flush last selected, decides.
int32_t Cnn_iVector::get_plda_res(const WkxPldaRes** pRes, int32_t)
{
    return vpr_last_plda(plda_, curIdx_, pRes);
}

int32_t Cnn_iVector::get_keyword_info(int32_t kwIdx, const char** pName, float* pThreshold)
{
    return pModel_ ? vpr_keyword_info(pModel_->keywords, pModel_->thresh, pModel_->groupCount, kwIdx, pName, pThreshold)
                   : WVPR_ERROR_INVALID_PARA;
}

} // namespace WKX
