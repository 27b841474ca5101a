#include "DecoderDNNChar.h"

#include "DNNMemResWkxFix.h"
#include "DecoderDNNCharSparse.h"
#include "dnn_sparse_kernels.h"
#include "w_mlp.h"
#include "wkx_int.h"
#include "wkx_log.h"

#include <algorithm>
#include <utility>

namespace WKX {

namespace {
constexpr uint32_t kMaxWidth = 1u << 20;

int qi_of(const DNNMemResWkxFix& n, int l) { return (int)n.weightsQ[l].hi; }
int qa_of(const DNNMemResWkxFix& n, int l) { return (int)n.biasQ[l].lo; }
int qp_of(const DNNMemResWkxFix& n, int l) { return (int)n.biasQ[l].hi; }

// The shape, shifts and arrays the walk reads, each array within its length.
bool readable(const DNNMemResWkxFix& n)
{
    const int L = n.layerCount;
    if (L < 2 || L > DNNMemResWkxFix::kMaxLayers || n.meanDim == 0 || n.meanDim > kMaxWidth || n.priDim == 0 ||
        n.priDim > kMaxWidth || !n.mean || !n.var || !n.pri || n.meanLen < n.meanDim || n.varLen < n.meanDim ||
        n.priLen < n.priDim)
        return false;
    for (int l = 0; l < L; ++l) {
        const uint32_t I = n.cols[l], W = n.rows[l];
        const int64_t qa = n.biasQ[l].lo, d = (int64_t)n.biasQ[l].hi - n.biasQ[l].lo;
        if (I == 0 || I > kMaxWidth || I % (l == 0 ? 16 : 8) != 0 || W == 0 || W > kMaxWidth || !n.weights[l] ||
            !n.bias[l] || n.weightsLen[l] < (uint64_t)W * I || n.biasLen[l] < W || (l > 0 && I != n.rows[l - 1]) ||
            qa < (l == L - 1 ? 10 : 8) || qa >= 27 || d <= -32 || d >= 32 ||
            (l > 0 && (n.weightsQ[l].hi < 1 || n.weightsQ[l].hi > 7)))
            return false;
    }
    return n.rows[L - 1] >= n.priDim;
}

// Scaling of the held rows in place: shifted by qp - qa, plus the bias.
void scale_rows(int32_t* v, int n, int W, int d, const int16_t* bias)
{
    for (int f = 0; f < n; ++f)
        for (int j = 0; j < W; ++j)
            v[(size_t)f * W + j] = wkx_add32(wkx_shift(v[(size_t)f * W + j], d), bias[j]);
}

// Activation of the held rows into bytes over the same buffer: byte i is
// written after value i is read and before value i + 1, which lies beyond it.
void activate_rows(int32_t* v, int n, int W, int qa, int q)
{
    uint8_t* out = reinterpret_cast<uint8_t*>(v);
    const int32_t* T = sparse_sigmoid_table();
    const float inv = inverse_pow2(q);
    const size_t all = (size_t)n * W;
    for (size_t i = 0; i < all; ++i)
        out[i] = (uint8_t)sigmoid_level(T, inv, v[i], qa, q);
}
} // namespace

uint8_t DecoderDNNChar::activate(int32_t x, int qa, int q)
{
    return (uint8_t)sigmoid_level(sparse_sigmoid_table(), inverse_pow2(q), x, qa, q);
}

int DecoderDNNChar::start(const void* network)
{
    sparse_sigmoid_table(); // made now, not on the first frame
    return bind(network, readable, "an 8-bit fully connected network");
}

void DecoderDNNChar::evaluate(int n, int16_t* rows)
{
    const DNNMemResWkxFix& net = *net_;
    const int K = (int)net.meanDim, D = (int)net.priDim, L = net.layerCount;
    const int I0 = (int)net.cols[0];
    const int NK = I0 / K * K;
    // 1. Input conversion into A as 16-bit values, the window's tail 0.
    int16_t* in16 = reinterpret_cast<int16_t*>(work_.a());
    for (int f = 0; f < n; ++f) {
        const int32_t* x = batch_[f].data;
        int16_t* a = in16 + (size_t)f * I0;
        for (int c = 0; c < NK; c += K)
            for (int k = 0; k < K; ++k)
                a[c + k] = wkx_low16(wkx_mul32(wkx_sub32(x[c + k], net.mean[k]), net.var[k]) >> 13);
        std::fill(a + NK, a + I0, (int16_t)0);
    }
    // 2-4. Layer 0 into B: exact products, wrapping sums; scaled; bytes.
    int32_t* cur = reinterpret_cast<int32_t*>(work_.b());
    int32_t* other = reinterpret_cast<int32_t*>(work_.a());
    int W = (int)net.rows[0];
    {
        k_.l0(static_cast<const int16_t*>(net.weights[0]), W, I0, in16, n, cur);
        scale_rows(cur, n, W, qp_of(net, 0) - qa_of(net, 0), net.bias[0]);
        activate_rows(cur, n, W, qa_of(net, 0), qi_of(net, 1));
    }
    // 5-6. Later layers: 8-bit weights times bytes, clamped to 16 bits,
    // scaled, and activated but for the last.
    for (int l = 1; l < L; ++l) {
        const int I = (int)net.rows[l - 1];
        W = (int)net.rows[l];
        k_.hid(static_cast<const int8_t*>(net.weights[l]), W, I, reinterpret_cast<const uint8_t*>(cur), n, other);
        scale_rows(other, n, W, qp_of(net, l) - qa_of(net, l), net.bias[l]);
        if (l < L - 1)
            activate_rows(other, n, W, qa_of(net, l), qi_of(net, l + 1));
        std::swap(cur, other);
    }
    // 7. One row per frame from its first D final values.
    const bool soft = mlp_softmax();
    const int qaLast = qa_of(net, L - 1);
    for (int f = 0; f < n; ++f)
        DecoderDNNCharSparse::output_row(cur + (size_t)f * W, D, qaLast, net.pri, soft, rows + (size_t)f * D, 1);
}

} // namespace WKX
