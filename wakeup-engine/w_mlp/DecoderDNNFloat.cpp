/*
 * Evaluates a dense fully connected network in floating point over a batch of frames stored as
 * consecutive rows. start binds a network only if readable accepts its shape and array lengths,
 * which evaluate then relies on. evaluate normalizes the integer input, passes it through the
 * layers between two work buffers, and writes each frame's scores as 16-bit values with 8 fraction
 * bits.
 */
#include "DecoderDNNFloat.h"

#include "DNNMemResWkx.h"
#include "w_mlp.h"
#include "wkx_int.h"
#include "wkx_log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace WKX {

namespace {
constexpr uint32_t kMaxWidth = 1u << 20;

// The shape and arrays the walk reads, each array within its length.
bool readable(const DNNMemResWkx& n)
{
    const int L = n.layerCount;
    // The layer count is checked before it is used to index the per-layer arrays.
    if (L < 1 || L > DNNMemResWkx::kMaxLayers || n.meanDim == 0 || n.meanDim > kMaxWidth || n.priDim == 0 ||
        n.priDim > kMaxWidth || !n.mean || !n.var || !n.pri || n.meanLen < n.meanDim || n.varLen < n.meanDim ||
        n.priLen < n.priDim)
        return false;
    for (int l = 0; l < L; ++l) {
        const uint32_t I = n.cols[l], W = n.rows[l];
        // Input widths must be multiples of 4 for the four-lane product. The weight count is
        // multiplied in 64 bits, since two widths of 2^20 would overflow 32.
        if (I == 0 || I > kMaxWidth || I % 4 != 0 || W == 0 || W > kMaxWidth || !n.weights[l] || !n.bias[l] ||
            n.weightsLen[l] < (uint64_t)W * I || n.biasLen[l] < W || (l > 0 && I != n.rows[l - 1]))
            return false;
    }
    // The last layer may be wider than the prior; outputs beyond priDim are ignored.
    return n.rows[L - 1] >= n.priDim;
}
} // namespace

int DecoderDNNFloat::start(const void* network)
{
    return bind(network, readable, "a float fully connected network");
}

void DecoderDNNFloat::log_softmax(float* x, int D)
{
    // Reads x[0] unconditionally, so D must be at least 1. Subtracting the maximum makes the
    // largest term exp(0) = 1, which keeps the exponentials from overflowing.
    float m = x[0];
    for (int j = 1; j < D; ++j)
        if (x[j] > m)
            m = x[j];
    const int D4 = D / 4 * 4;
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Four partial sums fix the order of the additions and so the rounding. With D = 10, elements
    // 0 and 4 go to the first sum, while 8 and 9 are added at the end.
    for (int j = 0; j < D4; ++j)
        s[j % 4] += std::exp(x[j] - m);
    float S = ((s[0] + s[1]) + s[2]) + s[3];
    for (int j = D4; j < D; ++j)
        S += std::exp(x[j] - m);
    const float off = std::log(S) + m;
    for (int j = 0; j < D; ++j)
        x[j] = x[j] - off;
}

int16_t DecoderDNNFloat::to_score(float v)
{
    // NaN and values beyond the 32-bit range are handled first, because converting them to int32_t
    // is undefined. The conversion itself truncates toward zero.
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return wkx_low16(INT32_MAX);
    if (v < -2147483648.0f)
        return wkx_low16(INT32_MIN);
    return wkx_low16((int32_t)v);
}

void DecoderDNNFloat::evaluate(int n, int16_t* rows)
{
    const DNNMemResWkx& net = *net_;
    const int K = (int)net.meanDim, D = (int)net.priDim, L = net.layerCount;
    const int I0 = (int)net.cols[0];
    // Only whole repeats of the K means are converted: an input of 100 with K = 24 converts 96
    // values and leaves 4 at zero.
    const int NK = I0 / K * K;
    float* in = reinterpret_cast<float*>(work_.a());
    float* out = reinterpret_cast<float*>(work_.b());
    // 1. Input conversion: (x * 2^-14 - mean) * var, the window's tail 0.
    for (int f = 0; f < n; ++f) {
        const int32_t* x = batch_[f].data;
        float* a = in + (size_t)f * I0;
        for (int c = 0; c < NK; c += K)
            for (int k = 0; k < K; ++k)
                a[c + k] = ((float)x[c + k] * (1.0f / 16384.0f) - net.mean[k]) * net.var[k];
        std::fill(a + NK, a + I0, 0.0f);
    }
    // 2. The layers: four-lane products, bias, and the logistic on all but
    // the last.
    int W = 0;
    for (int l = 0; l < L; ++l) {
        const int I = (int)net.cols[l];
        W = (int)net.rows[l];
        k_.product(net.weights[l], W, I, in, n, out);
        const float* b = net.bias[l];
        for (int f = 0; f < n; ++f) {
            float* y = out + (size_t)f * W;
            for (int j = 0; j < W; ++j)
                y[j] += b[j];
            if (l < L - 1)
                for (int j = 0; j < W; ++j)
                    y[j] = 1.0f / (std::exp(-y[j]) + 1.0f);
        }
        // After the swap in holds the newest outputs, so the final values are read from it whether
        // the layer count is odd or even.
        std::swap(in, out);
    }
    // 3-4. One row per frame from its first D final values.
    const bool soft = mlp_softmax();
    for (int f = 0; f < n; ++f) {
        float* y = in + (size_t)f * W;
        int16_t* row = rows + (size_t)f * D;
        if (soft) {
            log_softmax(y, D);
            // The prior is added only on the softmax path. A log score of -1.5 after the prior is
            // written as -384.
            for (int j = 0; j < D; ++j)
                row[j] = to_score((y[j] + net.pri[j]) * 256.0f);
        } else {
            for (int j = 0; j < D; ++j)
                row[j] = to_score(y[j] * 256.0f);
        }
    }
}

} // namespace WKX
