// The false-wake-up check's network: an integer forward pass over int8
// weights and a softmax read from a table of e^x.
#include "KeyWordLinesDecoder.h"

#include "wkx_int.h"

#include <cmath>

namespace WKX {

namespace {

// The difference of two fixed-point numbers as a shift count.
inline int shift_of(int64_t a, int64_t b)
{
    // The clamp makes the difference fit an int and keeps it safe to negate, as the forward pass
    // does with some of these counts.
    const int64_t d = a - b;
    return d > 64 ? 64 : d < -64 ? -64 : (int)d;
}

// x << s saturated to int32; a negative s shifts right (arithmetic).
inline int32_t sat_shl(int32_t x, int s)
{
    if (x == 0 || s == 0)
        return x;
    // Shifting an int32 by 32 or more is undefined, so the value it would settle at is returned
    // directly: -1 for negatives, otherwise 0.
    if (s < 0)
        return s <= -32 ? (x < 0 ? -1 : 0) : (x >> -s);
    if (s >= 32)
        return x > 0 ? INT32_MAX : INT32_MIN;
    // s is at most 31 here, so the product stays within 2^62 and cannot overflow before it is
    // saturated.
    return wkx_sat32((int64_t)x * ((int64_t)1 << s));
}

// x << s wrapping; a negative s shifts right.
inline int32_t shl(int32_t x, int s) { return wkx_shl(x, s); }

int32_t dot(const int8_t* w, const int8_t* q, int32_t n)
{
    int32_t acc = 0;
    for (int32_t j = 0; j < n; ++j)
        acc = wkx_add32(acc, (int32_t)w[j] * (int32_t)q[j]);
    return acc;
}

// E[i] = e^(i/10 - 15) rounded to six decimal places.
struct ExpTable {
    // Runs from e[0], where e^-15 rounds to 0, up to e[150], which is exactly 1.
    float e[151];
    ExpTable()
    {
        for (int i = 0; i <= 150; ++i)
            e[i] = (float)(std::round(std::exp(i / 10.0 - 15.0) * 1e6) / 1e6);
    }
};

} // namespace

int32_t dec_confidence_width(const DNNMemResDecConfidenceFix& net, int32_t in)
{
    const int32_t layers = net.layerCount;
    if (in < 1 || layers < 1 || layers > DNNMemResDecConfidenceFix::kMaxLayers || !net.mean || !net.var)
        return 0;
    int32_t width = in;
    for (int32_t l = 0; l < layers; ++l) {
        // The limit of 2^20 also keeps the casts to int32_t below from turning negative.
        const uint32_t d = net.outDim[l];
        if (d == 0 || d > (1u << 20) || !net.weights[l] || !net.bias[l])
            return 0;
        if ((int32_t)d > width)
            width = (int32_t)d;
    }
    return net.outDim[layers - 1] < 2 ? 0 : width;
}

void dec_confidence_forward(const DNNMemResDecConfidenceFix& net, const int32_t* features, int32_t in, int8_t* q,
                            int32_t* acc, int32_t* y)
{
    const int sa = shift_of(net.meanQ.lo, net.meanQ.hi);
    // Widened before subtracting, so the intermediate difference cannot overflow 32 bits.
    const int sc = shift_of((int64_t)net.weightsQ[0].hi - net.varQ.lo, net.varQ.hi);
    for (int32_t j = 0; j < in; ++j) {
        const int32_t a = sat_shl(features[j], sa);
        const int32_t b = wkx_mul32(wkx_sub32(a, net.mean[j]), net.var[j]);
        q[j] = wkx_sat8(wkx_sat16(sat_shl(b, sc)));
    }
    int32_t cols = in;
    const int32_t last = net.layerCount - 1;
    for (int32_t l = 0; l <= last; ++l) {
        const int32_t rows = (int32_t)net.outDim[l];
        const int8_t* w = net.weights[l];
        // All rows are summed into acc before q is overwritten, because each row reads the
        // complete previous layer.
        for (int32_t r = 0; r < rows; ++r)
            acc[r] = dot(w + (size_t)r * (size_t)cols, q, cols);
        const int sb = shift_of(net.biasQ[l].lo, net.biasQ[l].hi);
        if (l < last) {
            // The shift depends on the next layer's weight format, which is why the last layer has
            // a branch of its own.
            const int down = shift_of(net.biasQ[l].lo, net.weightsQ[l + 1].hi);
            for (int32_t r = 0; r < rows; ++r) {
                int32_t t = wkx_add32(shl(acc[r], sb), net.bias[l][r]);
                // Negatives become 0 and large values stop at 127 to fit int8: a sum of 300 with
                // down = 1 gives 150, stored as 127.
                t = t < 0 ? 0 : t;
                t = shl(t, -down);
                q[r] = (int8_t)(t > 127 ? 127 : t);
            }
        } else {
            // The outputs keep their sign and lose all their fraction bits, which gives the
            // whole-number steps the softmax table is indexed by.
            const int down = shift_of(net.biasQ[l].lo, 0);
            for (int32_t r = 0; r < rows; ++r)
                y[r] = shl(wkx_add32(shl(acc[r], sb), net.bias[l][r]), -down);
        }
        cols = rows;
    }
}

void dec_confidence_softmax(const int32_t* y, int32_t n, float* p)
{
    static const ExpTable table;
    // Subtracting the maximum makes every d zero or negative, so the index stays inside the table.
    // The largest output contributes 1, so sum is never 0. n must be at least 1.
    int32_t m = y[0];
    for (int32_t r = 1; r < n; ++r)
        m = y[r] > m ? y[r] : m;
    float sum = 0;
    for (int32_t r = 0; r < n; ++r) {
        const int64_t d = (int64_t)y[r] - m;
        // For outputs 3 and 1, d is 0 and -2, which reads e[150] = 1 and e[130] = 0.135335; after
        // division the probabilities are about 0.881 and 0.119.
        p[r] = d <= -15 ? 0.0f : table.e[10 * (d + 15)];
        sum += p[r];
    }
    for (int32_t r = 0; r < n; ++r)
        p[r] = p[r] / sum;
}

} // namespace WKX
