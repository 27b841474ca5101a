// The dense products in 256-bit registers, built with -mavx2 and called
// only on a CPU that has it. The float product holds two frames to a
// register: each half keeps one frame's four lanes, so every lane sees the
// scalar rule's operations in its order (the weights broadcast to both
// halves). The 16-bit product takes 16 values at a time: its sums wrap, so
// their order does not matter.
#include "dense_kernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace WKX {

namespace {
template <int N>
void float_avx2_n(const float* w, int W, int I, const float* in, int nRun, float* out)
{
    const int n = N > 0 ? N : nRun;
    const int pairs = n / 2;
    for (int j = 0; j < W; ++j) {
        const float* wr = w + (size_t)j * I;
        __m256 acc[4];
        __m128 odd = _mm_setzero_ps();
        for (int p = 0; p < pairs; ++p)
            acc[p] = _mm256_setzero_ps();
        for (int i = 0; i < I; i += 4) {
            const __m128 w4 = _mm_loadu_ps(wr + i);
            const __m256 wv = _mm256_insertf128_ps(_mm256_castps128_ps256(w4), w4, 1);
            for (int p = 0; p < pairs; ++p) {
                const float* x = in + (size_t)(2 * p) * I + i;
                const __m256 xv = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(x)), _mm_loadu_ps(x + I), 1);
                acc[p] = _mm256_add_ps(acc[p], _mm256_mul_ps(wv, xv));
            }
            if (n & 1)
                odd = _mm_add_ps(odd, _mm_mul_ps(w4, _mm_loadu_ps(in + (size_t)(n - 1) * I + i)));
        }
        for (int p = 0; p < pairs; ++p) {
            float l[8];
            _mm256_storeu_ps(l, acc[p]);
            out[(size_t)(2 * p) * W + j] = ((l[0] + l[1]) + l[2]) + l[3];
            out[(size_t)(2 * p + 1) * W + j] = ((l[4] + l[5]) + l[6]) + l[7];
        }
        if (n & 1) {
            float l[4];
            _mm_storeu_ps(l, odd);
            out[(size_t)(n - 1) * W + j] = ((l[0] + l[1]) + l[2]) + l[3];
        }
    }
}
template <int N>
void l0_avx2_n(const int16_t* w, int W, int I, const int16_t* in, int nRun, int32_t* out)
{
    const int n = N > 0 ? N : nRun;
    for (int j = 0; j < W; ++j) {
        const int16_t* wr = w + (size_t)j * I;
        __m256i acc[8];
        for (int f = 0; f < n; ++f)
            acc[f] = _mm256_setzero_si256();
        for (int i = 0; i < I; i += 16) {
            const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wr + i));
            for (int f = 0; f < n; ++f)
                acc[f] = _mm256_add_epi32(acc[f], _mm256_madd_epi16(wv, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                                           in + (size_t)f * I + i))));
        }
        for (int f = 0; f < n; ++f) {
            __m128i v = _mm_add_epi32(_mm256_castsi256_si128(acc[f]), _mm256_extracti128_si256(acc[f], 1));
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
            v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
            out[(size_t)f * W + j] = _mm_cvtsi128_si32(v);
        }
    }
}
} // namespace

// Eight positions to a register, one register per lane of the float rule;
// two outputs at a time share the column loads. The last positions go to
// the 128-bit form.
void dense_planar_avx2(const float* w, int O, int K, const float* col, int P, float* out)
{
    const int P8 = P / 8 * 8;
    int o = 0;
    for (; o + 2 <= O; o += 2) {
        const float* w0 = w + (size_t)o * K;
        const float* w1 = w0 + K;
        for (int p = 0; p < P8; p += 8) {
            __m256 a[4], b[4];
            for (int r = 0; r < 4; ++r)
                a[r] = b[r] = _mm256_setzero_ps();
            for (int k = 0; k < K; k += 4)
                for (int r = 0; r < 4; ++r) {
                    const __m256 x = _mm256_loadu_ps(col + (size_t)(k + r) * P + p);
                    a[r] = _mm256_add_ps(a[r], _mm256_mul_ps(_mm256_broadcast_ss(w0 + k + r), x));
                    b[r] = _mm256_add_ps(b[r], _mm256_mul_ps(_mm256_broadcast_ss(w1 + k + r), x));
                }
            _mm256_storeu_ps(out + (size_t)o * P + p,
                             _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a[0], a[1]), a[2]), a[3]));
            _mm256_storeu_ps(out + (size_t)(o + 1) * P + p,
                             _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(b[0], b[1]), b[2]), b[3]));
        }
    }
    for (; o < O; ++o) {
        const float* w0 = w + (size_t)o * K;
        for (int p = 0; p < P8; p += 8) {
            __m256 a[4];
            for (int r = 0; r < 4; ++r)
                a[r] = _mm256_setzero_ps();
            for (int k = 0; k < K; k += 4)
                for (int r = 0; r < 4; ++r)
                    a[r] = _mm256_add_ps(
                        a[r], _mm256_mul_ps(_mm256_broadcast_ss(w0 + k + r), _mm256_loadu_ps(col + (size_t)(k + r) * P + p)));
            _mm256_storeu_ps(out + (size_t)o * P + p,
                             _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a[0], a[1]), a[2]), a[3]));
        }
    }
    if (P8 < P)
        dense_planar_sse2(w, O, K, col, P, out, P8);
}

void dense_l0_avx2(const int16_t* w, int W, int I, const int16_t* in, int n, int32_t* out)
{
    if (n == 8)
        l0_avx2_n<8>(w, W, I, in, n, out);
    else
        l0_avx2_n<0>(w, W, I, in, n, out);
}

void dense_float_avx2(const float* w, int W, int I, const float* in, int n, float* out)
{
    if (n == 8)
        float_avx2_n<8>(w, W, I, in, n, out);
    else
        float_avx2_n<0>(w, W, I, in, n, out);
}

} // namespace WKX
