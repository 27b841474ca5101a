// SSE2 product kernels: one 16-byte element holds the 8 lanes of a 16-bit
// vector; 32-bit sums take two registers. Equal to the scalar kernels.
#include "dnn_sparse_kernels.h"

#include <emmintrin.h>

namespace WKX {

namespace {
// Signed 32-bit saturating addition: where the sum's sign differs from both
// operands' it overflowed, and takes the bound on the operands' side.
inline __m128i adds32(__m128i a, __m128i b)
{
    const __m128i s = _mm_add_epi32(a, b);
    const __m128i ov = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, s), _mm_xor_si128(b, s)), 31);
    const __m128i bound = _mm_xor_si128(_mm_srai_epi32(a, 31), _mm_set1_epi32(0x7fffffff));
    return _mm_or_si128(_mm_andnot_si128(ov, s), _mm_and_si128(ov, bound));
}
inline __m128i ld(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
} // namespace

void sparse_l0_sse2(const int16_t* w, const uint8_t* idx, const uint32_t*, int32_t rows, const uint8_t* safe,
                    const int16_t* in, int32_t, int32_t*, int32_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        __m128i* o = reinterpret_cast<__m128i*>(out + (size_t)j * kLanes);
        if (safe[j]) {
            // Cannot saturate: exact in any order, two entries per
            // multiply-add with their weights side by side as in the stream.
            __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
            idx = sparse_row(idx, [&](const size_t* p) {
                for (int k = 0; k < 4; k += 2) {
                    const __m128i x = ld(in + p[k] * kLanes), y = ld(in + p[k + 1] * kLanes);
                    int32_t pw;
                    __builtin_memcpy(&pw, w + k, 4);
                    const __m128i wv = _mm_set1_epi32(pw);
                    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(x, y), wv));
                    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(x, y), wv));
                }
                w += 4;
            });
            _mm_storeu_si128(o, lo);
            _mm_storeu_si128(o + 1, hi);
            continue;
        }
        __m128i lo[4], hi[4];
        for (int k = 0; k < 4; ++k)
            lo[k] = hi[k] = _mm_setzero_si128();
        idx = sparse_row(idx, [&](const size_t* p) {
            for (int k = 0; k < 4; ++k) {
                const __m128i x = ld(in + p[k] * kLanes);
                const __m128i wv = _mm_set1_epi16(w[k]);
                const __m128i pl = _mm_mullo_epi16(x, wv), ph = _mm_mulhi_epi16(x, wv);
                lo[k] = adds32(lo[k], _mm_unpacklo_epi16(pl, ph));
                hi[k] = adds32(hi[k], _mm_unpackhi_epi16(pl, ph));
            }
            w += 4;
        });
        _mm_storeu_si128(o, adds32(adds32(lo[0], lo[1]), adds32(lo[2], lo[3])));
        _mm_storeu_si128(o + 1, adds32(adds32(hi[0], hi[1]), adds32(hi[2], hi[3])));
    }
}

void sparse_hid_sse2(const int8_t* w, const uint8_t* idx, const uint32_t*, int32_t rows, const int16_t* in,
                     int16_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        __m128i s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = _mm_setzero_si128();
        idx = sparse_row(idx, [&](const size_t* p) {
            for (int k = 0; k < 4; ++k)
                s[k] = _mm_add_epi16(s[k], _mm_mullo_epi16(ld(in + p[k] * kLanes), _mm_set1_epi16(w[k])));
            w += 4;
        });
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)j * kLanes),
                         _mm_adds_epi16(_mm_adds_epi16(s[0], s[1]), _mm_adds_epi16(s[2], s[3])));
    }
}

} // namespace WKX
