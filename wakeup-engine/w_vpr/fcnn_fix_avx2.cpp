// The Winograd block products sixteen 16-bit lanes wide (compiled with
// -mavx2, only called where the CPU has it). A 256-bit unpack interleaves
// within each half, so a half holds one channel's four values.
#include "fcnn_fix_kernels.h"

#include <immintrin.h>

namespace WKX {
namespace fcnnfix {

namespace {

template <int Lanes>
void block_products_avx2(const int16_t* u, const int16_t* v, int32_t Cin, int32_t* out)
{
    constexpr int G = Lanes / 16; // 256-bit loads per input channel
    __m256i acc[2 * G];
    for (__m256i& a : acc)
        a = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t ci = 0; ci < Cin; ci += 2) {
        const bool pair = ci + 1 < Cin;
        const __m128i x = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + (size_t)ci * 4))
                               : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + (size_t)ci * 4));
        const __m256i P = _mm256_broadcastsi128_si256(_mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)));
        const int16_t* v0 = v + (size_t)ci * Lanes;
        for (int g = 0; g < G; ++g) {
            const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v0 + 16 * g));
            const __m256i B =
                pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v0 + Lanes + 16 * g)) : zero;
            acc[2 * g] = _mm256_add_epi32(acc[2 * g], _mm256_madd_epi16(_mm256_unpacklo_epi16(A, B), P));
            acc[2 * g + 1] = _mm256_add_epi32(acc[2 * g + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(A, B), P));
        }
    }
    // acc[2g]: channels 4g and 4g + 2; acc[2g + 1]: 4g + 1 and 4g + 3.
    for (int g = 0; g < G; ++g)
        for (int h = 0; h < 2; ++h) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)(4 * g + h) * 16),
                             _mm256_castsi256_si128(acc[2 * g + h]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)(4 * g + h + 2) * 16),
                             _mm256_extracti128_si256(acc[2 * g + h], 1));
        }
}

// Channels 4g and 4g + 2 of acc[2g], 4g + 1 and 4g + 3 of acc[2g + 1].
inline void store_block(const __m256i* acc, int32_t* out)
{
    for (int g = 0; g < 2; ++g)
        for (int h = 0; h < 2; ++h) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)(4 * g + h) * 16),
                             _mm256_castsi256_si128(acc[2 * g + h]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)(4 * g + h + 2) * 16),
                             _mm256_extracti128_si256(acc[2 * g + h], 1));
        }
}

inline __m256i pair_of(const int16_t* u, int32_t ci, bool pair)
{
    const __m128i x = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + (size_t)ci * 4))
                           : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + (size_t)ci * 4));
    return _mm256_broadcastsi128_si256(_mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)));
}

// A block of eight channels for two tiles: each pair of kernel vectors is
// loaded and interleaved once.
void block32x2_avx2(const int16_t* u0, const int16_t* u1, const int16_t* v, int32_t Cin, int32_t* out0,
                    int32_t* out1)
{
    __m256i a0[4], a1[4];
    for (int k = 0; k < 4; ++k)
        a0[k] = a1[k] = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    for (int32_t ci = 0; ci < Cin; ci += 2) {
        const bool pair = ci + 1 < Cin;
        const __m256i P0 = pair_of(u0, ci, pair), P1 = pair_of(u1, ci, pair);
        const int16_t* v0 = v + (size_t)ci * 32;
        for (int g = 0; g < 2; ++g) {
            const __m256i A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v0 + 16 * g));
            const __m256i B = pair ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v0 + 32 + 16 * g)) : zero;
            const __m256i lo = _mm256_unpacklo_epi16(A, B), hi = _mm256_unpackhi_epi16(A, B);
            a0[2 * g] = _mm256_add_epi32(a0[2 * g], _mm256_madd_epi16(lo, P0));
            a0[2 * g + 1] = _mm256_add_epi32(a0[2 * g + 1], _mm256_madd_epi16(hi, P0));
            a1[2 * g] = _mm256_add_epi32(a1[2 * g], _mm256_madd_epi16(lo, P1));
            a1[2 * g + 1] = _mm256_add_epi32(a1[2 * g + 1], _mm256_madd_epi16(hi, P1));
        }
    }
    store_block(a0, out0);
    store_block(a1, out1);
}

const WinogradBlocks kAvx2 = {block_products_avx2<32>, block_products_avx2<16>, block32x2_avx2};

} // namespace

const WinogradBlocks& winograd_blocks_avx2() { return kAvx2; }

} // namespace fcnnfix
} // namespace WKX
