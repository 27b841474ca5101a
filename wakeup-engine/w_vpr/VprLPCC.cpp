/*
 * Buffers filterbank frames in a bounded ring and derives speaker features from them in
 * build_plp(). For feature kinds 1 to 3 the result is the frames themselves with their mean
 * removed. Otherwise each frame of the span passes through loudness weighting, an inverse DFT to
 * autocorrelations, linear prediction and a cepstrum recursion, and time differences are added
 * last. The rings hold pointers into the pools, so a ring and its pool are emptied together.
 */
#include "VprLPCC.h"

#include "VprCfg.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <cmath>
#include <cstring>

namespace WKX {

namespace {

// Equal-loudness weights of the 24 channels.
const float kLoudness[VprLPCC::kAspecChannels] = {
    0.0002f, 0.0027f, 0.0119f, 0.0297f, 0.0542f, 0.0824f, 0.1124f, 0.1440f, 0.1778f, 0.2147f, 0.2555f, 0.3004f,
    0.3494f, 0.4018f, 0.4566f, 0.5126f, 0.5682f, 0.6221f, 0.6729f, 0.7198f, 0.7621f, 0.7997f, 0.8324f, 0.8606f};

// Regression over ±2 frames, the indexes clamped to [b, e - 1].
float regression(const circleVec<float*>& ring, int32_t t, int32_t b, int32_t e, int v)
{
    // The weights are k / 10, with 10 = 2 * (1 + 4), so a steady rise of 1 per frame gives 0.1 * 2
    // + 0.2 * 4 = 1. At the first frame the clamped past cuts the same ramp to 0.1 + 0.4 = 0.5.
    static const float w[3] = {0.0f, 0.1f, 0.2f};
    float sum = 0.0f;
    for (int k = 1; k <= 2; ++k) {
        const int32_t lo = t - k < b ? b : t - k;
        const int32_t hi = t + k >= e ? e - 1 : t + k;
        sum -= w[k] * ring.at(lo)[v];
        sum += w[k] * ring.at(hi)[v];
    }
    return sum;
}

} // namespace

VprLPCC::VprLPCC(int32_t nFbDim)
    : fb_(kRing), nFbDim_(nFbDim), plp_(kRing), fbPool_((uint64_t)kRing * (nFbDim > 0 ? nFbDim : 1), nFbDim > 0 ? nFbDim : 1),
      plpPool_((uint64_t)kRing * kPlpDim, kPlpDim), nPlpDim_(kPlpDim)
{
    FuncTraceScope trace("VprLPCC");
    init_IDFT();
    init_cepswin();
}

VprLPCC::~VprLPCC() { FuncTraceScope trace("~VprLPCC"); }

// Cosine table for a symmetric spectrum: inner points occur twice on the full circle and weigh 2,
// the two end points once. Row k belongs to lag k.
void VprLPCC::init_IDFT()
{
    FuncTraceScope trace("init_IDFT");
    const float step = 0.12566371f; // pi / 25
    for (int k = 0; k <= kOrder; ++k) {
        const float x = (float)k * step;
        idft_[k][0] = 1.0f;
        for (int j = 1; j < kPoints - 1; ++j)
            idft_[k][j] = 2.0f * std::cos((float)j * x);
        idft_[k][kPoints - 1] = std::cos((float)(kPoints - 1) * x);
    }
}

// Window 1 + 11 sin(i * pi / 22), which peaks at 12 for i = 11. Entry i - 1 belongs to cepstral
// coefficient i.
void VprLPCC::init_cepswin()
{
    FuncTraceScope trace("init_cepswin");
    const float step = 0.14279968f; // pi / 22
    for (int i = 1; i <= kOrder; ++i)
        cepsWin_[i - 1] = 1.0f + 11.0f * std::sin((float)i * step);
}

void VprLPCC::push(const void* pfFb)
{
    FuncTraceScope trace("push");
    if (!pfFb)
        return;
    // A full ring gives up its oldest frame before alloc(), because the pool is sized for kRing
    // frames.
    if (fb_.size() > kRing - 1) {
        fbPool_.free(fb_.front());
        fb_.pop_front();
    }
    float* frame = fbPool_.alloc();
    const int32_t kind = vpr_feature_kind();
    // Kinds 1 and 2 arrive as 32-bit integers scaled by 2^14, so 32768 becomes 2.0.
    if (kind == 1 || kind == 2) {
        const int32_t* in = static_cast<const int32_t*>(pfFb);
        for (int32_t k = 0; k < nFbDim_; ++k)
            frame[k] = (float)((double)in[k] * 6.103515625e-5);
    } else {
        // Copied bit for bit: for kind 3 the float slots then hold integers, which normalize()
        // reads back through memcpy.
        std::memcpy(frame, pfFb, sizeof(float) * (size_t)nFbDim_);
    }
    fb_.push_back(frame);
}

int32_t VprLPCC::build_plp(int32_t iBegin, int32_t iEnd)
{
    FuncTraceScope trace("build_plp");
    const int32_t kind = vpr_feature_kind();
    // These kinds ignore the span and build no cepstra.
    if (kind >= 1 && kind <= 3) {
        const int32_t ret = normalize();
        if (ret != 0)
            WKX_LOG(ERROR) << "build_plp" << " | normalize Fb fail." << WKX_ERR_RET(ret);
        return ret;
    }
    // Clears the features of an earlier build only; the filterbank frames are read next.
    reset();
    build_static_plp(iBegin, iEnd);
    build_dynamic_plp();
    return 0;
}

// Every frame held, not only the span, loses the ring's mean.
int32_t VprLPCC::normalize()
{
    FuncTraceScope trace("normalize");
    const int32_t n = fb_.size();
    if (n <= 0) {
        WKX_LOG_NULL_PARA("vFeaInput.size()>0", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    const int32_t b = fb_.head(), e = fb_.tail();
    if (vpr_feature_kind() == 3) {
        for (int32_t k = 0; k < nFbDim_; ++k) {
            int32_t sum = 0;
            for (int32_t t = b; t < e; ++t) {
                int32_t v;
                std::memcpy(&v, fb_.at(t) + k, sizeof v);
                sum = (int32_t)((uint32_t)sum + (uint32_t)v);
            }
            // Integer division cuts toward zero: a sum of -7 over 2 frames gives a mean of -3.
            const int32_t mean = sum / n;
            for (int32_t t = b; t < e; ++t) {
                int32_t v;
                std::memcpy(&v, fb_.at(t) + k, sizeof v);
                v = (int32_t)((uint32_t)v - (uint32_t)mean);
                std::memcpy(fb_.at(t) + k, &v, sizeof v);
            }
        }
        return 0;
    }
    for (int32_t k = 0; k < nFbDim_; ++k) {
        float sum = 0.0f;
        for (int32_t t = b; t < e; ++t)
            sum += fb_.at(t)[k];
        const float mean = sum / (float)n;
        for (int32_t t = b; t < e; ++t)
            fb_.at(t)[k] -= mean;
    }
    return 0;
}

void VprLPCC::build_static_plp(int32_t iBegin, int32_t iEnd)
{
    FuncTraceScope trace("build_static_plp");
    if (fb_.empty())
        return;
    float aspec[kPoints];
    for (int32_t i = iBegin; i < iEnd; ++i) {
        float* frame = plpPool_.alloc();
        filterbank_to_aspec(fb_.at(i), aspec);
        aspec_to_LPCep(aspec, frame);
        weight_Cepstrum_LPCC(frame);
        if (!plp_.push_back(frame))
            plpPool_.free(frame);
    }
}

void VprLPCC::filterbank_to_aspec(float* fb, float* aspec) const
{
    FuncTraceScope trace("filterbank_to_aspec");
    for (int k = 0; k < kAspecChannels; ++k) {
        float v = fb[k];
        // Written as a negation so that NaN also falls to the floor of 1. The floor is stored back
        // into the buffered frame too.
        if (!(v >= 1.0f)) {
            fb[k] = 1.0f;
            v = 1.0f;
        }
        aspec[k + 1] = std::pow(v * kLoudness[k], 0.33f);
    }
    // The two edge points have no channel of their own and copy their neighbours.
    aspec[0] = aspec[1];
    aspec[kPoints - 1] = aspec[kPoints - 2];
}

void VprLPCC::matrix_IDFT(const float* aspec, float* r) const
{
    FuncTraceScope trace("matrix_IDFT");
    for (int k = 0; k <= kOrder; ++k) {
        double sum = 0.0;
        for (int j = 0; j < kPoints; ++j)
            sum += (double)(aspec[j] * idft_[k][j]);
        // 50 is the sum of row 0 of the table, 1 + 24 * 2 + 1, so a flat spectrum of 1 gives r[0]
        // = 1 and other lags near 0.
        r[k] = (float)(sum / 50.0);
    }
}

// Levinson-Durbin recursion, raising the order by one per step. With r = 1, 0.5, 0.25, step 1
// gives k = 0.5, a[1] = -0.5 and E = 0.75; step 2 finds q = 0 and changes neither. a[0] stays 0
// and is not used.
bool VprLPCC::Durbin(const float* r, float* a, float* err)
{
    FuncTraceScope trace("Durbin");
    float prev[kOrder + 1] = {};
    for (int i = 0; i <= kOrder; ++i)
        a[i] = 0.0f;
    float E = r[0];
    for (int i = 1; i <= kOrder; ++i) {
        float q = r[i];
        for (int j = 1; j < i; ++j)
            q += a[j] * r[i - j];
        const float k = q / E;
        E = E * (1.0f - k * k);
        // The update mixes a[j] with a[i - j], so it must read the values from before this step.
        std::memcpy(prev, a, sizeof prev);
        a[i] = -k;
        for (int j = 1; j < i; ++j)
            a[j] = prev[j] - prev[i - j] * k;
    }
    *err = E;
    // NaN compares false, so an r[0] of 0, whose division spoils E, is reported as a failure.
    return E > 0.0f;
}

void VprLPCC::LPC_to_Cepstrum(const float* a, float* c)
{
    FuncTraceScope trace("LPC_to_Cepstrum");
    // a has 13 usable orders: a[13] = 0.
    float ax[kOrder + 2];
    std::memcpy(ax, a, sizeof(float) * (kOrder + 1));
    ax[kOrder + 1] = 0.0f;
    c[0] = 0.0f;
    // Ascending, since c[n] needs the lower ones. With a[1] = -0.5 alone, c[1] = 0.5 and c[2] =
    // 0.125.
    for (int n = 1; n <= kOrder + 1; ++n) {
        float sum = 0.0f;
        for (int m = n - 1; m >= 1; --m)
            sum += (float)m * c[m] * ax[n - m];
        c[n] = -(ax[n] + (1.0f / (float)n) * sum);
    }
}

void VprLPCC::aspec_to_LPCep(const float* aspec, float* out) const
{
    FuncTraceScope trace("aspec_to_LPCep");
    float r[kOrder + 1], a[kOrder + 1], E = 0.0f;
    matrix_IDFT(aspec, r);
    if (!Durbin(r, a, &E)) {
        WKX_LOG(ERROR) << "aspec_to_LPCep" << " | Durbin get predictor coefficients fail.";
        // The cepstrum of a failed prediction is not defined: zeros.
        std::memset(out, 0, sizeof(float) * (kOrder + 1));
        return;
    }
    float c[kOrder + 2];
    LPC_to_Cepstrum(a, c);
    std::memcpy(out, c + 1, sizeof(float) * (kOrder + 1));
    // Replaces the c[13] just copied with the log of the prediction error. weight_Cepstrum_LPCC()
    // stops before this slot, so it stays unweighted.
    out[kOrder] = -std::log(1.0f / E);
}

void VprLPCC::weight_Cepstrum_LPCC(float* out) const
{
    FuncTraceScope trace("weight_Cepstrum_LPCC");
    for (int i = 0; i < kOrder; ++i)
        out[i] *= cepsWin_[i];
}

void VprLPCC::build_dynamic_plp()
{
    FuncTraceScope trace("build_dynamic_plp");
    const int32_t b = plp_.head(), e = plp_.tail();
    if (b == e)
        return;
    const int32_t d1 = kOrder + 1, d2 = 2 * (kOrder + 1);
    // A frame holds 13 static values, 13 first and 13 second differences. The first inner loop
    // must finish over the frames before the second, which reads first differences up to two
    // frames ahead.
    for (int v = 0; v <= kOrder; ++v) {
        for (int32_t t = b; t < e; ++t)
            plp_.at(t)[d1 + v] = regression(plp_, t, b, e, v);
        for (int32_t t = b; t < e; ++t)
            plp_.at(t)[d2 + v] = regression(plp_, t, b, e, d1 + v);
    }
}

void VprLPCC::reset()
{
    FuncTraceScope trace("reset");
    plp_.clear();
    plpPool_.reset();
}

// Unlike reset(), this also drops the filterbank frames.
void VprLPCC::stop()
{
    FuncTraceScope trace("stop");
    fb_.clear();
    plp_.clear();
    fbPool_.reset();
    plpPool_.reset();
}

} // namespace WKX
