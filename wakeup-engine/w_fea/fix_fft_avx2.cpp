// The transform's kernels on AVX2; built with -mavx2 and chosen at run time
// only on a CPU that has it.
#include "fix_fft.h"

#include <immintrin.h>

#define FIX_LANES 8
#define FIX_KERNEL_NAME "avx2"
#define FIX_SQRT(v) ((vf)_mm256_sqrt_ps((__m256)(v)))
#define FIX_REVERSE ((vi){7, 6, 5, 4, 3, 2, 1, 0})
#include "fix_fft_simd.inc"

namespace {

// The butterfly stages on interleaved complex values: each 32-bit word holds
// the real part in its low and the imaginary part in its high 16 bits, so
// one multiply-add forms xr c - xi t and another xr t + xi c.
struct StageTwiddles {
    // Per stage s (index 7 - s): max(half, 8) words of (c, -t) and (t, c).
    alignas(32) int32_t ct[7][128];
    alignas(32) int32_t tc[7][128];
    StageTwiddles()
    {
        const FixFftTables &T = fix_fft_tables();
        for (int s = 7; s >= 1; --s) {
            const int half = 1 << (8 - s);
            const int n = half < 8 ? 8 : half;
            for (int i = 0; i < n; ++i) {
                const int j = i & (half - 1);
                const int32_t c = T.stc[half - 2 + j], t = T.sts[half - 2 + j];
                ct[7 - s][i] = (int32_t)(((uint32_t)c & 0xFFFFu) | ((uint32_t)(-t) << 16));
                tc[7 - s][i] = (int32_t)(((uint32_t)t & 0xFFFFu) | ((uint32_t)c << 16));
            }
        }
    }
};

template <bool Scaled>
inline void butterfly(__m256i a, __m256i b, __m256i ct, __m256i tc, __m256i &top, __m256i &bot)
{
    const __m256i rnd = _mm256_set1_epi32(16384);
    const __m256i tr = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(b, ct), rnd), 15);
    const __m256i ti = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(b, tc), rnd), 15);
    const __m256i ar = _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16);
    const __m256i ai = _mm256_srai_epi32(a, 16);
    __m256i r0 = _mm256_add_epi32(ar, tr), i0 = _mm256_add_epi32(ai, ti);
    __m256i r1 = _mm256_sub_epi32(ar, tr), i1 = _mm256_sub_epi32(ai, ti);
    if (Scaled) {
        const __m256i one = _mm256_set1_epi32(1);
        r0 = _mm256_srai_epi32(_mm256_add_epi32(r0, one), 1);
        i0 = _mm256_srai_epi32(_mm256_add_epi32(i0, one), 1);
        r1 = _mm256_srai_epi32(_mm256_add_epi32(r1, one), 1);
        i1 = _mm256_srai_epi32(_mm256_add_epi32(i1, one), 1);
    }
    const __m256i lo = _mm256_set1_epi32(0xFFFF);
    top = _mm256_or_si256(_mm256_and_si256(r0, lo), _mm256_slli_epi32(i0, 16));
    bot = _mm256_or_si256(_mm256_and_si256(r1, lo), _mm256_slli_epi32(i1, 16));
}

inline __m256i ld8(const int32_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
inline void st8(int32_t *p, __m256i v) { _mm256_storeu_si256((__m256i *)p, v); }

template <bool Scaled>
void stage(int32_t *z, int s, const StageTwiddles &W)
{
    const int half = 1 << (8 - s);
    const int32_t *ct = W.ct[7 - s], *tc = W.tc[7 - s];
    if (half == 2) {  // two groups per vector: tops are words 0-1 of each 128-bit half
        const __m256i c = ld8(ct), t = ld8(tc);
        for (int q = 0; q < 256; q += 16) {
            const __m256i v0 = ld8(z + q), v1 = ld8(z + q + 8);
            __m256i top, bot;
            butterfly<Scaled>(_mm256_unpacklo_epi64(v0, v1), _mm256_unpackhi_epi64(v0, v1), c, t, top, bot);
            st8(z + q, _mm256_unpacklo_epi64(top, bot));
            st8(z + q + 8, _mm256_unpackhi_epi64(top, bot));
        }
    } else if (half == 4) {  // one group per vector: tops in the low 128 bits
        const __m256i c = ld8(ct), t = ld8(tc);
        for (int q = 0; q < 256; q += 16) {
            const __m256i v0 = ld8(z + q), v1 = ld8(z + q + 8);
            __m256i top, bot;
            butterfly<Scaled>(_mm256_permute2x128_si256(v0, v1, 0x20), _mm256_permute2x128_si256(v0, v1, 0x31), c, t,
                              top, bot);
            st8(z + q, _mm256_permute2x128_si256(top, bot, 0x20));
            st8(z + q + 8, _mm256_permute2x128_si256(top, bot, 0x31));
        }
    } else {
        for (int g = 0; g < 256; g += 2 * half) {
            for (int j = 0; j < half; j += 8) {
                __m256i top, bot;
                butterfly<Scaled>(ld8(z + g + j), ld8(z + g + j + half), ld8(ct + j), ld8(tc + j), top, bot);
                st8(z + g + j, top);
                st8(z + g + j + half, bot);
            }
        }
    }
}

void stages_avx2(const int32_t *buf, int shift, int32_t r, int16_t *re, int16_t *im)
{
    static const StageTwiddles W;
    const uint8_t *BR = fix_fft_tables().br;
    alignas(32) int32_t z[256];
    // The first stage in natural order over contiguous samples, each result
    // pair (sum, difference) stored at its bit-reversed place.
    const __m256i vr = _mm256_set1_epi32(r);
    const __m128i sh = _mm_cvtsi32_si128(shift);
    const __m256i lo16 = _mm256_set1_epi64x(0xFFFF), hi16 = _mm256_set1_epi64x(0xFFFF0000);
    for (int q = 0; q < 128; q += 4) {
        const __m256i x = _mm256_add_epi32(ld8(buf + 2 * q), vr);
        const __m256i y = ld8(buf + 256 + 2 * q);
        const __m256i sum = _mm256_sra_epi32(_mm256_add_epi32(x, y), sh);
        const __m256i dif = _mm256_sra_epi32(_mm256_sub_epi32(x, y), sh);
        // (re, im) as the 32-bit halves of a 64-bit pair -> one word of two 16-bit halves.
        const __m256i sp = _mm256_or_si256(_mm256_and_si256(sum, lo16), _mm256_and_si256(_mm256_srli_epi64(sum, 16), hi16));
        const __m256i dp = _mm256_or_si256(_mm256_and_si256(dif, lo16), _mm256_and_si256(_mm256_srli_epi64(dif, 16), hi16));
        alignas(32) uint64_t w[4];
        _mm256_store_si256((__m256i *)w, _mm256_or_si256(sp, _mm256_slli_epi64(dp, 32)));
        for (int k = 0; k < 4; ++k)
            std::memcpy(z + BR[q + k], &w[k], 8);  // BR[q] = 2 x (q bit-reversed)
    }
    for (int s = 7; s >= 1; --s) {
        if (s == 4)
            stage<false>(z, s, W);
        else
            stage<true>(z, s, W);
    }
    // Back to separate real and imaginary parts.
    for (int k = 0; k < 256; k += 16) {
        const __m256i a = ld8(z + k), b = ld8(z + k + 8);
        const __m256i ra = _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16), rb = _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16);
        const __m256i ia = _mm256_srai_epi32(a, 16), ib = _mm256_srai_epi32(b, 16);
        _mm256_storeu_si256((__m256i *)(re + k), _mm256_permute4x64_epi64(_mm256_packs_epi32(ra, rb), 0xD8));
        _mm256_storeu_si256((__m256i *)(im + k), _mm256_permute4x64_epi64(_mm256_packs_epi32(ia, ib), 0xD8));
    }
}

const FixFftKernels kAvx2 = {FIX_KERNEL_NAME, kVec.window, stages_avx2, kVec.split, kVec.power, kVec.fbank, kVec.sarn};

}  // namespace

// The caller (fix_fft.cpp) checks the CPU first.
const FixFftKernels &fix_fft_kernels_avx2_unchecked() { return kAvx2; }
