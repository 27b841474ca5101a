/*
 * Multiplies weight rows by input vectors and hands callers a table of function pointers picked
 * for the processor. Float products keep four partial sums, value i going to sum i mod 4, and join
 * them in one fixed order, so the scalar and SSE2 loops round alike. Integer products add with
 * 32-bit wraparound, which makes their order free. The planar functions work on columns of
 * positions and take a start position, so a wider loop can do the full registers and pass the
 * remaining positions down to a narrower one.
 */
#include "dense_kernels.h"

#include "wkx_int.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace WKX {

namespace {

void float_ref(const float* w, int W, int I, const float* in, int n, float* out)
{
    for (int j = 0; j < W; ++j) {
        const float* wr = w + (size_t)j * I;
        for (int f = 0; f < n; ++f) {
            const float* x = in + (size_t)f * I;
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int i = 0; i < I; i += 4)
                for (int r = 0; r < 4; ++r)
                    acc[r] += wr[i + r] * x[i + r];
            // Float addition is not associative, so this order is part of the result. With partial
            // sums 1e8, 1, -1e8, 0 it gives 0, because 1e8 + 1 rounds back to 1e8; adding the
            // first and third first would give 1.
            out[(size_t)f * W + j] = ((acc[0] + acc[1]) + acc[2]) + acc[3];
        }
    }
}

void planar_ref(const float* w, int O, int K, const float* col, int P, float* out)
{
    dense_planar_ref(w, O, K, col, P, out, 0);
}

void l0_ref(const int16_t* w, int W, int I, const int16_t* in, int n, int32_t* out)
{
    for (int j = 0; j < W; ++j) {
        const int16_t* wr = w + (size_t)j * I;
        for (int f = 0; f < n; ++f) {
            const int16_t* x = in + (size_t)f * I;
            int32_t acc = 0;
            for (int i = 0; i < I; ++i)
                acc = wkx_add32(acc, (int32_t)wr[i] * x[i]);
            out[(size_t)f * W + j] = acc;
        }
    }
}

// Signed weights meet unsigned inputs, so an input byte of 200 counts as 200 and not as -56.
void hid_ref(const int8_t* w, int W, int I, const uint8_t* in, int n, int32_t* out)
{
    for (int j = 0; j < W; ++j) {
        const int8_t* wr = w + (size_t)j * I;
        for (int f = 0; f < n; ++f) {
            const uint8_t* x = in + (size_t)f * I;
            int32_t acc = 0;
            for (int i = 0; i < I; ++i)
                acc = wkx_add32(acc, (int32_t)wr[i] * (int32_t)x[i]);
            // The clamp to 16 bits comes once, after the whole sum: partial sums of 40000 and then
            // 30000 store 30000, where clamping at each step would lose the excess. The result
            // still occupies a 32-bit slot.
            out[(size_t)f * W + j] = wkx_sat16(acc);
        }
    }
}

#if defined(__SSE2__)
// One weight load serves every frame of the batch; N frames known at
// compile time keep their accumulators in registers.
template <int N>
void float_sse2_n(const float* w, int W, int I, const float* in, int nRun, float* out)
{
    // N = 0 selects the run-time count. Either way n may not exceed 8, the size of acc.
    const int n = N > 0 ? N : nRun;
    for (int j = 0; j < W; ++j) {
        const float* wr = w + (size_t)j * I;
        __m128 acc[8];
        for (int f = 0; f < n; ++f)
            acc[f] = _mm_setzero_ps();
        for (int i = 0; i < I; i += 4) {
            const __m128 wv = _mm_loadu_ps(wr + i);
            for (int f = 0; f < n; ++f)
                acc[f] = _mm_add_ps(acc[f], _mm_mul_ps(wv, _mm_loadu_ps(in + (size_t)f * I + i)));
        }
        for (int f = 0; f < n; ++f) {
            float l[4];
            // The lanes are spilled so that they can be added in the scalar order; a pairwise
            // horizontal add would round differently.
            _mm_storeu_ps(l, acc[f]);
            out[(size_t)f * W + j] = ((l[0] + l[1]) + l[2]) + l[3];
        }
    }
}

void planar_sse2(const float* w, int O, int K, const float* col, int P, float* out)
{
    dense_planar_sse2(w, O, K, col, P, out, 0);
}

void float_sse2(const float* w, int W, int I, const float* in, int n, float* out)
{
    if (n == 8)
        float_sse2_n<8>(w, W, I, in, n, out);
    else
        float_sse2_n<0>(w, W, I, in, n, out);
}

inline int32_t hsum32(__m128i v)
{
    // Swapping the 64-bit halves and then the neighbours folds four lanes into one: 1, 2, 3, 4
    // becomes 4, 6, 4, 6 and then 10 in the lowest lane.
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// Pairs of exact products added in 32 bits (-32768 squared twice wraps as
// the sum would).
template <int N>
void l0_sse2_n(const int16_t* w, int W, int I, const int16_t* in, int nRun, int32_t* out)
{
    const int n = N > 0 ? N : nRun;
    for (int j = 0; j < W; ++j) {
        const int16_t* wr = w + (size_t)j * I;
        __m128i acc[8];
        for (int f = 0; f < n; ++f)
            acc[f] = _mm_setzero_si128();
        for (int i = 0; i < I; i += 8) {
            const __m128i wv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wr + i));
            for (int f = 0; f < n; ++f)
                acc[f] = _mm_add_epi32(
                    acc[f], _mm_madd_epi16(wv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + (size_t)f * I + i))));
        }
        for (int f = 0; f < n; ++f)
            out[(size_t)f * W + j] = hsum32(acc[f]);
    }
}

void l0_sse2(const int16_t* w, int W, int I, const int16_t* in, int n, int32_t* out)
{
    if (n == 8)
        l0_sse2_n<8>(w, W, I, in, n, out);
    else
        l0_sse2_n<0>(w, W, I, in, n, out);
}

// Bytes widened to 16 bits (weights sign-extended), pairs multiplied and
// added exactly in 32 bits.
template <int N>
void hid_sse2_n(const int8_t* w, int W, int I, const uint8_t* in, int nRun, int32_t* out)
{
    const int n = N > 0 ? N : nRun;
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < W; ++j) {
        const int8_t* wr = w + (size_t)j * I;
        __m128i acc[8];
        for (int f = 0; f < n; ++f)
            acc[f] = zero;
        for (int i = 0; i < I; i += 8) {
            const __m128i wb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wr + i));
            // Doubling each byte puts it in the high half of its 16-bit lane, and the arithmetic
            // shift brings it down with its sign: 0xFE becomes 0xFEFE, then 0xFFFE, which is -2.
            const __m128i wv = _mm_srai_epi16(_mm_unpacklo_epi8(wb, wb), 8);
            for (int f = 0; f < n; ++f) {
                const __m128i xb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + (size_t)f * I + i));
                // Interleaving with zero keeps inputs of 128 and above positive. A pair reaches at
                // most 2 * 255 * 128 = 65280 in magnitude, too wide for 16 bits but exact in the
                // 32-bit lanes.
                acc[f] = _mm_add_epi32(acc[f], _mm_madd_epi16(wv, _mm_unpacklo_epi8(xb, zero)));
            }
        }
        for (int f = 0; f < n; ++f)
            out[(size_t)f * W + j] = wkx_sat16(hsum32(acc[f]));
    }
}

void hid_sse2(const int8_t* w, int W, int I, const uint8_t* in, int n, int32_t* out)
{
    if (n == 8)
        hid_sse2_n<8>(w, W, I, in, n, out);
    else
        hid_sse2_n<0>(w, W, I, in, n, out);
}
#endif

} // namespace

// Input k of position p sits at k*P + p, and output o at o*P + p. Positions below p0 are left
// untouched, which lets a vector loop finish its tail here; K must be a multiple of 4.
void dense_planar_ref(const float* w, int O, int K, const float* col, int P, float* out, int p0)
{
    for (int o = 0; o < O; ++o) {
        const float* wr = w + (size_t)o * K;
        for (int p = p0; p < P; ++p) {
            float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; k < K; k += 4)
                for (int r = 0; r < 4; ++r)
                    acc[r] += wr[k + r] * col[(size_t)(k + r) * P + p];
            out[(size_t)o * P + p] = ((acc[0] + acc[1]) + acc[2]) + acc[3];
        }
    }
}

// One output row, with a single running sum per position taken in ascending k. That rounds
// differently from the four-sum rule, so the two are not interchangeable bit for bit; K may be any
// length. y is cleared before x is read, so they must not overlap.
void dense_planar_ordered(const float* w, int K, const float* x, int P, float* y)
{
    for (int p = 0; p < P; ++p)
        y[p] = 0.0f;
    for (int k = 0; k < K; ++k) {
        const float wk = w[k];
        const float* xk = x + (size_t)k * P;
        for (int p = 0; p < P; ++p)
            y[p] += xk[p] * wk;
    }
}

#if defined(__SSE2__)
// Four positions to a register, one register per lane of the rule; two
// outputs at a time share the column loads.
void dense_planar_sse2(const float* w, int O, int K, const float* col, int P, float* out, int p0)
{
    // Whole groups of four are counted from p0, not from 0. With p0 = 8 and P = 15, P4 is 12: one
    // register covers 8 to 11, and 12 to 14 are left over.
    const int P4 = p0 + (P - p0) / 4 * 4;
    int o = 0;
    for (; o + 2 <= O; o += 2) {
        const float* w0 = w + (size_t)o * K;
        const float* w1 = w0 + K;
        for (int p = p0; p < P4; p += 4) {
            __m128 a[4], b[4];
            for (int r = 0; r < 4; ++r)
                a[r] = b[r] = _mm_setzero_ps();
            for (int k = 0; k < K; k += 4)
                for (int r = 0; r < 4; ++r) {
                    const __m128 x = _mm_loadu_ps(col + (size_t)(k + r) * P + p);
                    a[r] = _mm_add_ps(a[r], _mm_mul_ps(_mm_set1_ps(w0[k + r]), x));
                    b[r] = _mm_add_ps(b[r], _mm_mul_ps(_mm_set1_ps(w1[k + r]), x));
                }
            _mm_storeu_ps(out + (size_t)o * P + p, _mm_add_ps(_mm_add_ps(_mm_add_ps(a[0], a[1]), a[2]), a[3]));
            _mm_storeu_ps(out + (size_t)(o + 1) * P + p, _mm_add_ps(_mm_add_ps(_mm_add_ps(b[0], b[1]), b[2]), b[3]));
        }
    }
    // Runs once when O is odd, for the output that has no partner.
    for (; o < O; ++o) {
        const float* w0 = w + (size_t)o * K;
        for (int p = p0; p < P4; p += 4) {
            __m128 a[4];
            for (int r = 0; r < 4; ++r)
                a[r] = _mm_setzero_ps();
            for (int k = 0; k < K; k += 4)
                for (int r = 0; r < 4; ++r)
                    a[r] = _mm_add_ps(a[r], _mm_mul_ps(_mm_set1_ps(w0[k + r]), _mm_loadu_ps(col + (size_t)(k + r) * P + p)));
            _mm_storeu_ps(out + (size_t)o * P + p, _mm_add_ps(_mm_add_ps(_mm_add_ps(a[0], a[1]), a[2]), a[3]));
        }
    }
    // The leftover positions are done for all O outputs in one call, using the same four sums, so
    // a value does not depend on which loop produced it.
    if (P4 < P)
        dense_planar_ref(w, O, K, col, P, out, P4);
}
#endif

DenseKernels dense_kernels(DenseIsa isa)
{
#if defined(__SSE2__)
    if (isa != DenseIsa::Scalar) {
        // An explicit Sse2 request skips the processor test; other non-scalar requests get AVX2
        // only if the CPU reports it, since running those functions elsewhere would hit illegal
        // instructions.
        const bool avx2 = isa != DenseIsa::Sse2 && __builtin_cpu_supports("avx2");
        // The initializers are positional, so their order must follow the struct's fields. The
        // 8-bit product uses its SSE2 form even when AVX2 is chosen.
        return DenseKernels{avx2 ? dense_float_avx2 : float_sse2, avx2 ? dense_l0_avx2 : l0_sse2, hid_sse2,
                            avx2 ? dense_planar_avx2 : planar_sse2};
    }
#endif
    (void)isa;
    // Reached for a Scalar request, and for every request in a build without SSE2.
    return DenseKernels{float_ref, l0_ref, hid_ref, planar_ref};
}

} // namespace WKX
