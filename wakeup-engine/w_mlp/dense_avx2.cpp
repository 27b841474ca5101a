// The float product with two frames to a 256-bit register: each half keeps
// one frame's four lanes, so every lane sees the scalar rule's operations in
// its order (the weights broadcast to both halves). Built with -mavx2 and
// called only on a CPU that has it.
#include <immintrin.h>

#include <cstddef>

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
} // namespace

void dense_float_avx2(const float* w, int W, int I, const float* in, int n, float* out)
{
    if (n == 8)
        float_avx2_n<8>(w, W, I, in, n, out);
    else
        float_avx2_n<0>(w, W, I, in, n, out);
}

} // namespace WKX
