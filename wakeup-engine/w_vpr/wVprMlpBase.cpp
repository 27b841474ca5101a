/*
 * Scores classes by running a feed-forward network over the PLP frames between plp_begin and
 * plp_end. start checks the network and sizes the buffers; flush then sends blocks of frames
 * through normalize, which builds the input rows, and forward, which adds up the softmax outputs.
 * The sums are divided by the class priors and accumulated over successive flushes, and
 * get_out_fea exposes them scaled by their total. stop keeps the buffers for the next start,
 * whereas reset frees them; after either one, start is needed again.
 */
#include "wVprMlpBase.h"

#include "DNNMemResWkx.h"
#include "VprLPCC.h"
#include "dense_kernels.h"
#include "wkx_log.h"
#include "wkx_vpr_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace WKX {

namespace {

// Frames per call of the product kernel. Both work buffers are sized for it, so a change here
// carries through start, flush and forward.
constexpr int kBlock = 8;
constexpr std::align_val_t kAlign{32};

// Memory from here must go back through free_floats, since aligned new needs the matching aligned
// delete. A size of 0 still yields one float.
float* alloc_floats(size_t n)
{
    float* p = new (kAlign) float[n > 0 ? n : 1];
    std::fill(p, p + (n > 0 ? n : 1), 0.0f);
    return p;
}

// Clears the caller's pointer too, so freeing twice does no harm.
void free_floats(float*& p)
{
    if (p)
        ::operator delete[](p, kAlign);
    p = nullptr;
}

// What the scorer walks: layers chained, F whole PLP frames of context
// within the first layer, and priors it may divide by.
bool scorable(const DNNMemResWkx& n)
{
    const int L = n.layerCount;
    const int F = (int)n.meanDim;
    if (L < 1 || L > DNNMemResWkx::kMaxLayers || F < 1 || F > VprLPCC::kPlpDim || !n.mean || !n.var ||
        n.meanLen < (uint64_t)F || n.varLen < (uint64_t)F || !n.pri || n.priDim == 0 || n.priDim == ~0u ||
        n.priLen < n.priDim)
        return false;
    // Each layer's input width must equal the previous layer's output width, because forward feeds
    // one straight into the next.
    for (int l = 0; l < L; ++l) {
        const uint32_t I = n.cols[l], W = n.rows[l];
        if (I == 0 || I % 4 != 0 || W == 0 || !n.weights[l] || !n.bias[l] || n.weightsLen[l] < (uint64_t)W * I ||
            n.biasLen[l] < W || (l > 0 && I != n.rows[l - 1]))
            return false;
    }
    // The first layer must hold 2h + 1 whole frames. With F = 12 and 64 inputs, 64 / 12 = 5, h =
    // 2, and 60 inputs are used. With 48 inputs, 48 / 12 = 4 gives h = 2 as well, but 60 does not
    // fit and the network is refused.
    const int h = ((int)n.cols[0] / F) / 2;
    return (2 * h + 1) * F <= (int)n.cols[0] && n.rows[L - 1] >= n.priDim;
}

// exp as 2^n p(r), r = x - n ln 2 within half a ln 2 (Cephes' polynomial,
// within 2 ulp of std::exp over the clamped range); rounding by the 1.5 x 2^23
// trick keeps the logistic loop free of calls, so it runs four lanes wide.
inline float exp_poly(float x)
{
    // The clamp keeps n within -126..127, so n + 127 stays a valid exponent for a normal float.
    x = std::min(std::max(x, -87.0f), 88.0f);
    // Adding the constant moves the value to where floats are 1 apart, which rounds it;
    // subtracting brings back the whole number. For x = 1, 1.44 becomes n = 1. Compiler options
    // that reassociate float arithmetic would cancel the two steps.
    const float n = (x * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
    // ln 2 is taken off in two parts, a short one whose product with n is exact and a small
    // remainder, so that r keeps its low bits.
    float r = x - n * 0.693359375f;
    r -= n * -2.12194440e-4f;
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    p = p * r * r + r + 1.0f;
    // Builds the bits of 2^n by placing the biased exponent above the 23 mantissa bits: n = 1
    // gives 128 << 23, which is 2.0.
    const int32_t e = ((int32_t)n + 127) << 23;
    float scale;
    std::memcpy(&scale, &e, sizeof scale);
    return p * scale;
}

#if defined(__SSE2__)
void logistic(float* y, int W)
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 log2e = _mm_set1_ps(1.44269504088896341f), magic = _mm_set1_ps(12582912.0f);
    const __m128 c1 = _mm_set1_ps(0.693359375f), c2 = _mm_set1_ps(-2.12194440e-4f);
    int j = 0;
    // Four values at a time, then the scalar loop for the rest: a width of 10 takes two rounds and
    // leaves 2. Unaligned loads are needed because rows start at multiples of W.
    for (; j + 4 <= W; j += 4) {
        // exp(-y) as exp_poly does it, lane by lane.
        __m128 x = _mm_sub_ps(_mm_setzero_ps(), _mm_loadu_ps(y + j));
        x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-87.0f)), _mm_set1_ps(88.0f));
        const __m128 n = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x, log2e), magic), magic);
        __m128 r = _mm_sub_ps(x, _mm_mul_ps(n, c1));
        r = _mm_sub_ps(r, _mm_mul_ps(n, c2));
        __m128 p = _mm_set1_ps(1.9875691500e-4f);
        p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.3981999507e-3f));
        p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(8.3334519073e-3f));
        p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(4.1665795894e-2f));
        p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.6666665459e-1f));
        p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(5.0000001201e-1f));
        p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, r), r), r), one);
        const __m128i e = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(127)), 23);
        const __m128 ex = _mm_mul_ps(p, _mm_castsi128_ps(e));
        _mm_storeu_ps(y + j, _mm_div_ps(one, _mm_add_ps(one, ex)));
    }
    for (; j < W; ++j)
        y[j] = 1.0f / (1.0f + exp_poly(-y[j]));
}
#else
void logistic(float* y, int W)
{
    for (int j = 0; j < W; ++j)
        y[j] = 1.0f / (1.0f + exp_poly(-y[j]));
}
#endif

} // namespace

struct wVprMlpBase::Impl {
    // Capacity of cur and acc. It grows with priDim and shrinks only in reset.
    int32_t outDim = 0;
    int32_t feaDim = 0;
    int32_t workDim = 0;
    // Holds per-class sums during a flush and the scaled result after it; acc and total carry the
    // sums from flush to flush.
    float* cur = nullptr;
    float* acc = nullptr;
    float* work[2] = {nullptr, nullptr};
    // Borrowed from the resource given to start, which must stay alive until stop or reset.
    const DNNMemResWkx* net = nullptr;
    VprLPCC* plp = nullptr;
    float total = 0;
    int32_t bStart_ = 0;
    DenseFloatFn product = dense_kernels(DenseIsa::Best).product;

    void free_all()
    {
        free_floats(cur);
        free_floats(acc);
        free_floats(work[0]);
        free_floats(work[1]);
    }
    void normalize(int32_t t0, int32_t n, int32_t b, int32_t e);
    void forward(int32_t n);
};

wVprMlpBase::wVprMlpBase() : d_(new Impl) {}

wVprMlpBase::~wVprMlpBase()
{
    FuncTraceScope trace("~wVprMlpBase");
    d_->free_all();
    delete d_;
}

// The checks all come before the first change of state, so a refused start leaves the instance as
// it was.
int32_t wVprMlpBase::start(const WkxResItem* pResSet, int32_t nRes)
{
    FuncTraceScope trace("start");
    Impl& m = *d_;
    if (m.bStart_) {
        WKX_LOG_NULL_PARA("!bStart_", "WVPR_ERROR_ALREADY_START", WVPR_ERROR_ALREADY_START);
        return WVPR_ERROR_ALREADY_START;
    }
    if (!pResSet) {
        WKX_LOG_NULL_PARA("pResSet", "WVPR_ERROR_NULL_HANDLE", WVPR_ERROR_NULL_HANDLE);
        return WVPR_ERROR_NULL_HANDLE;
    }
    if (nRes != 1) {
        WKX_LOG_NULL_PARA("nRes==1", "WVPR_ERROR_INVALID_PARA_VALUE", WVPR_ERROR_INVALID_PARA_VALUE);
        return WVPR_ERROR_INVALID_PARA_VALUE;
    }
    const DNNMemResWkx* net = mem_res_cast<DNNMemResWkx>(static_cast<WkxMemResBase*>(pResSet[0].pData));
    if (!net || !scorable(*net)) {
        WKX_LOG(ERROR) << "start" << " | the network cannot be scored" << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
        return WVPR_ERROR_RES_INVALID;
    }
    // Every output is divided by its prior: a zero one would poison the average.
    for (uint32_t j = 0; j < net->priDim; ++j)
        if (!(net->pri[j] != 0.0f) || !std::isfinite(net->pri[j])) {
            WKX_LOG(ERROR) << "start" << " | pri[" << j << "] = " << net->pri[j]
                           << WKX_ERR_RET(WVPR_ERROR_RES_INVALID);
            return WVPR_ERROR_RES_INVALID;
        }
    m.net = net;
    m.feaDim = (int32_t)net->meanDim;
    int32_t width = 0;
    // Both buffers get the widest size of any layer side, because they swap between input and
    // output at every layer.
    for (int l = 0; l < net->layerCount; ++l)
        width = std::max(width, (int32_t)std::max(net->cols[l], net->rows[l]));
    if (width > m.workDim) {
        free_floats(m.work[0]);
        free_floats(m.work[1]);
        m.work[0] = alloc_floats((size_t)kBlock * width);
        m.work[1] = alloc_floats((size_t)kBlock * width);
        m.workDim = width;
    }
    if ((int32_t)net->priDim > m.outDim) {
        free_floats(m.cur);
        free_floats(m.acc);
        m.outDim = (int32_t)net->priDim;
        m.cur = alloc_floats(m.outDim);
        m.acc = alloc_floats(m.outDim);
    }
    std::fill(m.cur, m.cur + m.outDim, 0.0f);
    std::fill(m.acc, m.acc + m.outDim, 0.0f);
    m.bStart_ = 1;
    return 0;
}

// Fills n input rows, each being frame t0 + r with h neighbours on both sides, scaled per
// coefficient. Indices are held within b..e - 1, so edge frames repeat: with h = 2 the first row
// uses b, b, b, b + 1, b + 2. Inputs left over after the last whole frame are zero.
void wVprMlpBase::Impl::normalize(int32_t t0, int32_t n, int32_t b, int32_t e)
{
    FuncTraceScope trace("normalize");
    const int32_t I0 = (int32_t)net->cols[0];
    const int32_t F = feaDim;
    const int32_t h = (I0 / F) / 2;
    for (int32_t r = 0; r < n; ++r) {
        float* row = work[0] + (size_t)r * I0;
        int32_t c = 0;
        for (int32_t o = -h; o <= h; ++o) {
            const int32_t idx = std::min(std::max(t0 + r + o, b), e - 1);
            const float* x = plp->plp_frame(idx);
            for (int32_t k = 0; k < F; ++k)
                row[c++] = (x[k] - net->mean[k]) * net->var[k];
        }
        std::fill(row + c, row + I0, 0.0f);
    }
}

void wVprMlpBase::Impl::forward(int32_t n)
{
    FuncTraceScope trace("forward");
    const int L = net->layerCount;
    float* in = work[0];
    float* out = work[1];
    int W = 0;
    for (int l = 0; l < L; ++l) {
        const int I = (int)net->cols[l];
        W = (int)net->rows[l];
        // The kernel runs on all kBlock rows even for a short last block. Rows past n hold
        // leftovers, whose outputs the softmax loop below does not read.
        product(net->weights[l], W, I, in, kBlock, out);
        const float* bias = net->bias[l];
        for (int f = 0; f < kBlock; ++f) {
            float* y = out + (size_t)f * W;
            for (int j = 0; j < W; ++j)
                y[j] += bias[j];
            // The last layer stays linear, since softmax is applied to it below.
            if (l < L - 1)
                logistic(y, W);
        }
        std::swap(in, out);
    }
    // After the final swap, in points at the last layer's output. Rows are W apart, but just the
    // first D values take part. Each frame adds a total of 1 to cur: outputs 2 and 0 add about
    // 0.88 and 0.12.
    const int32_t D = (int32_t)net->priDim;
    for (int32_t f = 0; f < n; ++f) {
        float* y = in + (size_t)f * W;
        // The largest first: exp of a large output overflows to inf / inf.
        const float top = *std::max_element(y, y + D);
        float s = 0;
        for (int32_t j = 0; j < D; ++j) {
            y[j] = std::exp(y[j] - top);
            s += y[j];
        }
        for (int32_t j = 0; j < D; ++j)
            cur[j] += y[j] / s;
    }
}

int32_t wVprMlpBase::flush(VprLPCC* pPlpBuild)
{
    FuncTraceScope trace("flush");
    Impl& m = *d_;
    if (!m.bStart_) {
        WKX_LOG_NULL_PARA("bStart_", "WVPR_ERROR_NOT_START", WVPR_ERROR_NOT_START);
        return WVPR_ERROR_NOT_START;
    }
    if (!pPlpBuild) {
        WKX_LOG_NULL_PARA("pPlpBuild", "WVPR_ERROR_INVALID_PARA", WVPR_ERROR_INVALID_PARA);
        return WVPR_ERROR_INVALID_PARA;
    }
    m.plp = pPlpBuild;
    const int32_t b = pPlpBuild->plp_begin(), e = pPlpBuild->plp_end();
    const int32_t D = (int32_t)m.net->priDim;
    std::fill(m.cur, m.cur + m.outDim, 0.0f);
    // 20 frames run as blocks of 8, 8 and 4.
    for (int32_t t = b; t < e; t += kBlock) {
        const int32_t n = std::min(kBlock, e - t);
        m.normalize(t, n, b, e);
        m.forward(n);
    }
    // Dividing by the prior offsets classes that were common in it: sums 12 and 8 with priors 0.6
    // and 0.4 both give 20, hence 0.5 each. Frame sums are not averaged first, so a longer flush
    // weighs more.
    for (int32_t j = 0; j < D; ++j) {
        const float v = m.cur[j] / m.net->pri[j];
        m.total += v;
        m.acc[j] += v;
    }
    // A separate loop, because total has to be complete before anything is divided by it.
    for (int32_t j = 0; j < D; ++j)
        m.cur[j] = m.acc[j] / m.total;
    return 0;
}

int32_t wVprMlpBase::get_out_dim() const
{
    FuncTraceScope trace("get_out_dim");
    return d_->outDim;
}

// The buffer belongs to this object. Read it before stop, which zeroes it, and before reset, which
// frees it.
const float* wVprMlpBase::get_out_fea() const
{
    FuncTraceScope trace("get_out_fea");
    return d_->cur;
}

int32_t wVprMlpBase::stop()
{
    Impl& m = *d_;
    if (!m.bStart_) {
        WKX_LOG(WARNING) << "para " << "bStart_" << " is NULL. " << "WVPR_ERROR_NOT_START" << "="
                         << WVPR_ERROR_NOT_START;
        return WVPR_ERROR_NOT_START;
    }
    std::fill(m.cur, m.cur + m.outDim, 0.0f);
    std::fill(m.acc, m.acc + m.outDim, 0.0f);
    m.total = 0;
    m.net = nullptr;
    m.plp = nullptr;
    m.bStart_ = 0;
    return 0;
}

// Refused unless started, so calling it after stop frees nothing; the buffers then wait for the
// next start or the destructor.
int32_t wVprMlpBase::reset()
{
    FuncTraceScope trace("reset");
    Impl& m = *d_;
    if (!m.bStart_) {
        WKX_LOG(WARNING) << "para " << "bStart_" << " is NULL. " << "WVPR_ERROR_NOT_START" << "="
                         << WVPR_ERROR_NOT_START;
        return WVPR_ERROR_NOT_START;
    }
    m.free_all();
    m.outDim = m.feaDim = m.workDim = 0;
    m.total = 0;
    m.net = nullptr;
    m.plp = nullptr;
    m.bStart_ = 0;
    return 0;
}

} // namespace WKX
