// AVX2 product kernels: layer 0's 32-bit sums fill one register (a 16-bit
// multiply-add against the weight in the low half of each lane gives the
// exact product); later layers pair entries 0/1 and 2/3 of a group in the
// two halves of a register. Equal to the scalar kernels.
#include "dnn_sparse_kernels.h"

#include <immintrin.h>

namespace WKX {

namespace {
inline __m256i adds32(__m256i a, __m256i b)
{
    const __m256i s = _mm256_add_epi32(a, b);
    const __m256i ov = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)), 31);
    const __m256i bound = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(s, bound, ov);
}
inline __m128i ld(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
} // namespace

void sparse_l0_avx2(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t* safe, const int16_t* in,
                    int32_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        __m256i s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = _mm256_setzero_si256();
        int32_t pos = 0;
        const bool plain = safe[j] != 0;
        for (;; idx += 4) {
            if (idx[0] == 255) {
                idx += 4;
                break;
            }
            for (int k = 0; k < 4; ++k) {
                pos += idx[k];
                const __m256i x = _mm256_cvtepi16_epi32(ld(in + (size_t)pos * kLanes));
                const __m256i p = _mm256_madd_epi16(x, _mm256_set1_epi32((int32_t)(uint16_t)w[k]));
                s[k] = plain ? _mm256_add_epi32(s[k], p) : adds32(s[k], p);
            }
            w += 4;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (size_t)j * kLanes),
                            adds32(adds32(s[0], s[1]), adds32(s[2], s[3])));
    }
}

void sparse_hid_avx2(const int8_t* w, const uint8_t* idx, int32_t rows, const int16_t* in, int16_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        __m256i s01 = _mm256_setzero_si256(), s23 = _mm256_setzero_si256();
        int32_t pos = 0;
        for (;; idx += 4) {
            if (idx[0] == 255) {
                idx += 4;
                break;
            }
            const int32_t p0 = pos + idx[0], p1 = p0 + idx[1], p2 = p1 + idx[2], p3 = p2 + idx[3];
            pos = p3;
            const __m256i x01 = _mm256_inserti128_si256(_mm256_castsi128_si256(ld(in + (size_t)p0 * kLanes)),
                                                        ld(in + (size_t)p1 * kLanes), 1);
            const __m256i x23 = _mm256_inserti128_si256(_mm256_castsi128_si256(ld(in + (size_t)p2 * kLanes)),
                                                        ld(in + (size_t)p3 * kLanes), 1);
            const __m256i w01 = _mm256_setr_m128i(_mm_set1_epi16(w[0]), _mm_set1_epi16(w[1]));
            const __m256i w23 = _mm256_setr_m128i(_mm_set1_epi16(w[2]), _mm_set1_epi16(w[3]));
            s01 = _mm256_add_epi16(s01, _mm256_mullo_epi16(x01, w01));
            s23 = _mm256_add_epi16(s23, _mm256_mullo_epi16(x23, w23));
            w += 4;
        }
        const __m128i a = _mm_adds_epi16(_mm256_castsi256_si128(s01), _mm256_extracti128_si256(s01, 1));
        const __m128i b = _mm_adds_epi16(_mm256_castsi256_si128(s23), _mm256_extracti128_si256(s23, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)j * kLanes), _mm_adds_epi16(a, b));
    }
}

} // namespace WKX
