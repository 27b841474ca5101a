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
                    int32_t inWidth, int32_t* scratch, int32_t* out)
{
    // The input once more in two 32-bit forms: each value in the low half
    // of its lane (the high half 0) and in the high half (the low half 0),
    // so that one OR pairs two entries' inputs for one multiply-add.
    int32_t* lo = scratch;
    int32_t* hi = scratch + (size_t)inWidth * kLanes;
    for (int32_t e = 0; e < inWidth; ++e) {
        const __m256i v = _mm256_cvtepu16_epi32(ld(in + (size_t)e * kLanes));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lo + (size_t)e * kLanes), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(hi + (size_t)e * kLanes), _mm256_slli_epi32(v, 16));
    }
    auto at = [](const int32_t* base, size_t p) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(base + (size_t)p * kLanes));
    };
    for (int32_t j = 0; j < rows; ++j) {
        size_t pos = 0; // unsigned: no sign extension per address
        __m256i* o = reinterpret_cast<__m256i*>(out + (size_t)j * kLanes);
        if (safe[j]) {
            // Cannot saturate: the sum is exact in any order, so entries
            // 0/1 and 2/3 of a group share a multiply-add, their weights
            // side by side as they lie in the stream.
            __m256i s01 = _mm256_setzero_si256(), s23 = _mm256_setzero_si256();
            for (;; idx += 4) {
                if (idx[0] == 255) {
                    idx += 4;
                    break;
                }
                const size_t p0 = pos + idx[0], p1 = p0 + idx[1], p2 = p1 + idx[2], p3 = p2 + idx[3];
                pos = p3;
                int32_t w01, w23;
                __builtin_memcpy(&w01, w, 4);
                __builtin_memcpy(&w23, w + 2, 4);
                s01 = _mm256_add_epi32(
                    s01, _mm256_madd_epi16(_mm256_or_si256(at(lo, p0), at(hi, p1)), _mm256_set1_epi32(w01)));
                s23 = _mm256_add_epi32(
                    s23, _mm256_madd_epi16(_mm256_or_si256(at(lo, p2), at(hi, p3)), _mm256_set1_epi32(w23)));
                w += 4;
            }
            _mm256_storeu_si256(o, _mm256_add_epi32(s01, s23));
            continue;
        }
        __m256i s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = _mm256_setzero_si256();
        for (;; idx += 4) {
            if (idx[0] == 255) {
                idx += 4;
                break;
            }
            for (int k = 0; k < 4; ++k) {
                pos += idx[k];
                // The value times w plus the zero high half times 0: exact.
                s[k] = adds32(s[k], _mm256_madd_epi16(at(lo, pos), _mm256_set1_epi32((int32_t)(uint16_t)w[k])));
            }
            w += 4;
        }
        _mm256_storeu_si256(o, adds32(adds32(s[0], s[1]), adds32(s[2], s[3])));
    }
}

void sparse_hid_avx2(const int8_t* w, const uint8_t* idx, int32_t rows, const int16_t* in, int16_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        __m256i s01 = _mm256_setzero_si256(), s23 = _mm256_setzero_si256();
        size_t pos = 0;
        for (;; idx += 4) {
            if (idx[0] == 255) {
                idx += 4;
                break;
            }
            const size_t p0 = pos + idx[0], p1 = p0 + idx[1], p2 = p1 + idx[2], p3 = p2 + idx[3];
            pos = p3;
            const __m256i x01 = _mm256_inserti128_si256(_mm256_castsi128_si256(ld(in + p0 * kLanes)),
                                                        ld(in + p1 * kLanes), 1);
            const __m256i x23 = _mm256_inserti128_si256(_mm256_castsi128_si256(ld(in + p2 * kLanes)),
                                                        ld(in + p3 * kLanes), 1);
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
