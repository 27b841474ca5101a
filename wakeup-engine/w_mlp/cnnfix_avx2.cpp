// The fixed-point products in 256-bit registers, built with -mavx2 and
// called only on a CPU that has it: 16 lanes where the lanes are contiguous
// (channels of the depthwise kernel, positions of the 1x1, 2x2 and first
// layer kernels), then the SSE2 width, then the scalar rule. The dense
// product takes two weight blocks of 8 outputs to a register; the grouped
// and output products keep the SSE2 form (their lanes are the 8 outputs of
// one weight block). The rescaling forms take 8 values to a
// register where the shapes fill them, the shared loops otherwise.
#include "cnnfix_rescale.h"
#include "cnnfix_simd.h"

#include <immintrin.h>

namespace WKX {

namespace {

using cnnfix_simd::Sse;

struct Avx {
    typedef __m256i T;
    static constexpr int L = 16;
    static T load8(const int8_t* p)
    {
        return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static T set1(int v) { return _mm256_set1_epi16((short)v); }
    static T zero() { return _mm256_setzero_si256(); }
    static T mul(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T adds(T a, T b) { return _mm256_adds_epi16(a, b); }
    static void store(int16_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
};

void k3x3_short_avx2(const int16_t* in, const int16_t* w, int Cin, int H, int W, int Cout, int32_t* out)
{
    cnnfix_simd::k3x3_short_run(
        in, w, Cin, H, W, Cout, out, [](const int16_t* x, const int16_t* wk, int W_, int OW, int oy, int32_t* yr) {
            int ox = 0;
            for (; OW - ox >= 8; ox += 8) {
                __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yr + ox));
                for (int t = 0; t < 9; ++t) {
                    const __m256i xv = _mm256_cvtepi16_epi32(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + (oy + t / 3) * W_ + ox + t % 3)));
                    a = _mm256_add_epi32(a, _mm256_mullo_epi32(xv, _mm256_set1_epi32(wk[t])));
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(yr + ox), a);
            }
            return ox;
        });
}

void k2x2_avx2(const int8_t* in, const int8_t* w, int C, int H, int W, int Cout, int8_t* tmp, int16_t* out)
{
    cnnfix_simd::k2x2_run(in, w, C, H, W, Cout, tmp, out,
                          [](const int8_t* t, const int8_t* wo, int C_, int Np, int n8, int16_t* y) {
                              const int p = cnnfix_simd::k2x2_lanes<Avx>(t, wo, C_, Np, n8, 0, y);
                              return cnnfix_simd::k2x2_lanes<Sse>(t, wo, C_, Np, n8, p, y);
                          });
}

void dw_avx2(const int8_t* in, const int8_t* w, int C, int sh, int sw, int W, int OW, int OH, int16_t* out)
{
    cnnfix_simd::dw_run(in, w, C, sh, sw, W, OW, OH, out,
                        [](const int8_t* i, const int8_t* w_, int C_, int W_, int y0, int x0, int16_t* y) {
                            const int c = cnnfix_simd::dw_lanes<Avx>(i, w_, C_, W_, y0, x0, 0, y);
                            return cnnfix_simd::dw_lanes<Sse>(i, w_, C_, W_, y0, x0, c, y);
                        });
}

void k1x1_avx2(const int8_t* in, const int8_t* w, int K, int N, int Cout, int16_t* out)
{
    cnnfix_simd::k1x1_run(in, w, K, N, Cout, out, [](const int8_t* i, const int8_t* wo, int K_, int N_, int16_t* y) {
        const int p = cnnfix_simd::k1x1_lanes<Avx>(i, wo, K_, N_, 0, y);
        return cnnfix_simd::k1x1_lanes<Sse>(i, wo, K_, N_, p, y);
    });
}

// The dense product: two weight blocks of 8 outputs to a register, two
// registers at a time; each lane still sums its own output in order of k.
void fc_avx2(const int8_t* x, const int8_t* w, int K, int M, int16_t* out)
{
    const int blocks = (M + 31) / 32 * 4;
    const size_t B = (size_t)8 * K; // bytes of a block
    for (int b = 0; b < blocks; b += 4) {
        const int8_t* wb = w + (size_t)b * B;
        __m256i a01 = _mm256_setzero_si256(), a23 = a01;
        for (int k = 0; k < K; ++k) {
            const __m256i xv = _mm256_set1_epi16((short)x[k]);
            const auto pair = [&](const int8_t* p) {
                return _mm256_cvtepi8_epi16(
                    _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + (size_t)k * 8)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + B + (size_t)k * 8))));
            };
            a01 = _mm256_adds_epi16(a01, _mm256_mullo_epi16(pair(wb), xv));
            a23 = _mm256_adds_epi16(a23, _mm256_mullo_epi16(pair(wb + 2 * B), xv));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (size_t)b * 8), a01);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (size_t)(b + 2) * 8), a23);
    }
}

} // namespace

namespace {
// Form B on 8 positions of one channel: the shift fixed for a call; zero
// when its count reaches 32 either way (the caller takes the loop then).
struct Rescale8 {
    __m128i l, r;
    __m256i qw;
    bool zero;
    explicit Rescale8(CnnFixQ q)
    {
        const CnnShl sh(-q.qb);
        l = _mm_cvtsi32_si128(sh.l);
        r = _mm_cvtsi32_si128(sh.r);
        qw = _mm256_set1_epi32(q.qw);
        zero = sh.mask == 0;
    }
    __m256i form_b(const int16_t* a, __m256i bias) const
    {
        const __m256i x = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
        const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(x, qw), bias);
        return _mm256_sra_epi32(_mm256_sll_epi32(t, l), r);
    }
    // 8 values already within the 8-bit range.
    static void store(int8_t* o, __m256i t)
    {
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packs_epi16(w, w));
    }
};

void s32_to_s8_avx2(const int32_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    cnnfix_rescale::s32_to_s8(acc, C, N, bias, q, out);
}
void s16_to_s8_avx2(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const Rescale8 r(q);
    const int n8 = N / 8 * 8;
    if (r.zero || n8 != N) {
        cnnfix_rescale::s16_to_s8(acc, C, N, bias, q, out);
        return;
    }
    const __m256i lo = _mm256_set1_epi32(-128), hi = _mm256_set1_epi32(127);
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < N; p += 8) {
            const size_t at = (size_t)c * N + p;
            r.store(out + at, _mm256_min_epi32(_mm256_max_epi32(r.form_b(acc + at, _mm256_set1_epi32(bias[c])), lo), hi));
        }
}
// Eight channels of a position to a register: the loop over channels is
// too short for the compiler's widening.
void s16_to_s8_hwc_avx2(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const Rescale8 r(q);
    if (r.zero || C % 8) {
        cnnfix_rescale::s16_to_s8_hwc(acc, C, N, bias, q, out);
        return;
    }
    const __m256i lo = _mm256_set1_epi32(-128), hi = _mm256_set1_epi32(127);
    for (int p = 0; p < N; ++p)
        for (int c = 0; c < C; c += 8) {
            const size_t at = (size_t)p * C + c;
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bias + c));
            r.store(out + at, _mm256_min_epi32(_mm256_max_epi32(r.form_b(acc + at, b), lo), hi));
        }
}

void s16_to_act_avx2(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const Rescale8 r(q);
    if (r.zero || N % 8) {
        cnnfix_rescale::s16_to_act(acc, C, N, bias, q, out);
        return;
    }
    const __m256i lo = _mm256_set1_epi32(-127), hi = _mm256_set1_epi32(127);
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < N; p += 8) {
            const size_t at = (size_t)c * N + p;
            // Kept to 16 bits, clamped, negatives >> 3: max(v, v >> 3).
            __m256i t = _mm256_srai_epi32(_mm256_slli_epi32(r.form_b(acc + at, _mm256_set1_epi32(bias[c])), 16), 16);
            t = _mm256_min_epi32(_mm256_max_epi32(t, lo), hi);
            r.store(out + at, _mm256_max_epi32(t, _mm256_srai_epi32(t, 3)));
        }
}
} // namespace

CnnFixRescale cnnfix_rescale_avx2()
{
    return CnnFixRescale{s32_to_s8_avx2, s16_to_s8_avx2, s16_to_s8_hwc_avx2, s16_to_act_avx2};
}

CnnFixKernels cnnfix_kernels_avx2()
{
    CnnFixKernels k = cnnfix_kernels_sse2();
    k.calc_neon_cnn_kernel3x3_short = k3x3_short_avx2;
    k.calc_neon_cnn_kernel2x2_char_general_2 = k2x2_avx2;
    k.calc_neon_cnn_dw_kernel3x3_char = dw_avx2;
    k.calc_neon_cnn_kernel1x1_char = k1x1_avx2;
    k.calc_neon_fc_char = fc_avx2;
    return k;
}

} // namespace WKX
