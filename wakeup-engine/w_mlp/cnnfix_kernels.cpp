/*
 * Computes the fixed-point products of the network in scalar and SSE2 forms, rescales their sums
 * to 8 or 32 bits, pools maps and ends with an integer log-softmax. A caller picks a kernel table
 * and a rescaling table by instruction set; the scalar and vector forms are built to give the same
 * numbers, so the order of the saturating additions is part of the result. Rescaled or pooled maps
 * go into a ring of rows, whose write position the writers advance and the gather step reads back
 * from. Rows must therefore be written before they are gathered.
 */
#include "cnnfix_kernels.h"
#include "cnnfix_rescale.h"

#include "cnnfix_simd.h"
#include "wkx_int.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace WKX {

namespace cnnfix_line {
// These helpers print one line to standard output and return; whether the work stops is up to the
// caller. The grouped product goes on after its message, the eight-row product returns.
void k2x2_error() { std::printf("%s | Error\n", "calc_neon_cnn_kernel2x2_char_general_2"); }
// Printed once per output block, not once per group: two groups of width 9 have one block of 8
// each and print it twice.
void group_odd() { std::puts("calc_neon_cnn_group_kernel1x1_char Not Support"); }
void group_width() { std::puts("not Support"); }
void not_do() { std::puts("not do"); }
void no_support() { std::puts("no support"); }
} // namespace cnnfix_line

namespace {

using namespace cnnfix_simd;

// --- the scalar references ---------------------------------------------

void k3x3_short_ref(const int16_t* in, const int16_t* w, int Cin, int H, int W, int Cout, int32_t* out)
{
    // The callback reports how many positions it has finished. Returning 0 leaves the whole row to
    // the shared loop, so the scalar form runs through the same driver as the vector forms.
    k3x3_short_run(in, w, Cin, H, W, Cout, out,
                   [](const int16_t*, const int16_t*, int, int, int, int32_t*) { return 0; });
}

void k2x2_ref(const int8_t* in, const int8_t* w, int C, int H, int W, int Cout, int8_t* tmp, int16_t* out)
{
    k2x2_run(in, w, C, H, W, Cout, tmp, out, [](const int8_t*, const int8_t*, int, int, int, int16_t*) { return 0; });
}

void dw_ref(const int8_t* in, const int8_t* w, int C, int sh, int sw, int W, int OW, int OH, int16_t* out)
{
    dw_run(in, w, C, sh, sw, W, OW, OH, out, [](const int8_t*, const int8_t*, int, int, int, int, int16_t*) { return 0; });
}

void k1x1_ref(const int8_t* in, const int8_t* w, int K, int N, int Cout, int16_t* out)
{
    k1x1_run(in, w, K, N, Cout, out, [](const int8_t*, const int8_t*, int, int, int16_t*) { return 0; });
}

// Grouped 1x1: blocks of 8 then 4 outputs; an odd group width leaves its
// last input out, outputs past the last multiple of 4 stay unwritten.
template <class Block>
void group_run(const int8_t* in, const int8_t* w, int C, int G, int N, int16_t* out, Block block)
{
    // Keeps the division by G defined and the group width at 1 or more.
    if (G < 1 || C < G)
        return;
    // Inputs are consumed in pairs, so the width is rounded down to even: a group of 7 uses inputs
    // 0 to 5.
    const int Cg = C / G, Kp = Cg / 2 * 2;
    for (int g = 0; g < G; ++g) {
        // Each group owns a square of Cg by Cg weights, laid end to end.
        const int8_t* wg = w + (size_t)g * Cg * Cg;
        int o = 0;
        // The step must equal the b chosen in the body. With Cg = 20 the blocks start at 0, 8 and
        // 16 with widths 8, 8 and 4; the blocks before o fill o * Cg weight bytes, which is why
        // the offset below holds for mixed widths.
        for (; o + 4 <= Cg; o += Cg - o >= 8 ? 8 : 4) {
            const int b = Cg - o >= 8 ? 8 : 4;
            block(in + (size_t)g * Cg, wg + (size_t)o * Cg, C, N, Kp, b, out + (size_t)g * Cg + o);
            if (Kp != Cg)
                cnnfix_line::group_odd();
        }
        // Cg = 14 gives blocks of 8 and 4 and stops at 12, so outputs 12 and 13 of the group keep
        // what the buffer held.
        if (o < Cg)
            cnnfix_line::group_width();
    }
}

// One block of b outputs (weights [Kp][b]) at every position.
void group_block_ref(const int8_t* in, const int8_t* wb, int C, int N, int Kp, int b, int16_t* out)
{
    // Weights of one output lie b bytes apart while inputs are adjacent, hence the strides b and
    // 1. Positions are C values apart because the channels of all groups are interleaved.
    for (int p = 0; p < N; ++p)
        for (int l = 0; l < b; ++l)
            out[(size_t)p * C + l] = pair_sum(wb + l, b, in + (size_t)p * C, 1, Kp);
}

void group_ref(const int8_t* in, const int8_t* w, int C, int G, int N, int16_t* out)
{
    group_run(in, w, C, G, N, out, group_block_ref);
}

void fc_ref(const int8_t* x, const int8_t* w, int K, int M, int16_t* out)
{
    // Outputs are rounded up to a multiple of 32, so M = 40 writes 64 values; both the weights and
    // the output buffer must have room for them.
    const int M32 = (M + 31) / 32 * 32;
    for (int m = 0; m < M32; ++m) {
        // Weights are stored in blocks of 8 outputs, interleaved by input. For K = 4, output 10
        // lies in block 1 at byte 32, lane 2, so its weights are bytes 34, 42, 50 and 58.
        const int8_t* wb = w + (size_t)(m / 8) * 8 * K + m % 8;
        int16_t a = 0;
        // The sum saturates after each product, so reordering k could change the result once a
        // partial sum reaches the 16-bit limit.
        for (int k = 0; k < K; ++k)
            a = wkx_sat_add16(a, prod(wb[(size_t)k * 8], x[k]));
        out[m] = a;
    }
}

void k8rows_ref(const int8_t* in, const int8_t* w, int K, int Cout, int HW, int16_t* out)
{
    // HW serves only as this test. With 3 or less the output is left untouched; otherwise exactly
    // 8 rows are processed, whatever HW is, so the input must hold 8 * K values.
    if (HW <= 3) {
        cnnfix_line::not_do();
        return;
    }
    // Only whole blocks of 8 outputs are computed, yet rows stay Cout apart: with Cout = 20,
    // values 16 to 19 of each row are not written.
    for (int p = 0; p < 8; ++p)
        for (int o = 0; o < Cout / 8 * 8; ++o) {
            const int8_t* wb = w + (size_t)(o / 8) * 8 * K + o % 8;
            int16_t a = 0;
            for (int k = 0; k < K; ++k)
                a = wkx_sat_add16(a, prod(wb[(size_t)k * 8], in[(size_t)p * K + k]));
            out[(size_t)p * Cout + o] = a;
        }
}

// --- SSE2 --------------------------------------------------------------


void k3x3_short_sse2(const int16_t* in, const int16_t* w, int Cin, int H, int W, int Cout, int32_t* out)
{
    k3x3_short_run(in, w, Cin, H, W, Cout, out,
                   [](const int16_t* x, const int16_t* wk, int W_, int OW, int oy, int32_t* yr) {
                       int ox = 0;
                       // Takes 4 positions at a time and returns where it stopped, so the shared
                       // loop finishes the last OW % 4 positions.
                       for (; OW - ox >= 4; ox += 4) {
                           __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + ox));
                           for (int t = 0; t < 9; ++t) {
                               // Term t of the 3x3 window sits t / 3 rows down and t % 3 columns
                               // along; the load takes exactly the 4 inputs that term needs for
                               // the 4 positions.
                               const __m128i xv = _mm_loadl_epi64(
                                   reinterpret_cast<const __m128i*>(x + (oy + t / 3) * W_ + ox + t % 3));
                               const __m128i wv = _mm_set1_epi16(wk[t]);
                               // SSE2 has no 32-bit low multiply, so the product is put together
                               // from its 16-bit halves. 300 * -200 = -60000 has low half 0x15A0
                               // and high half 0xFFFF, interleaved to 0xFFFF15A0.
                               a = _mm_add_epi32(a, _mm_unpacklo_epi16(_mm_mullo_epi16(xv, wv), _mm_mulhi_epi16(xv, wv)));
                           }
                           _mm_storeu_si128(reinterpret_cast<__m128i*>(yr + ox), a);
                       }
                       return ox;
                   });
}

void k2x2_sse2(const int8_t* in, const int8_t* w, int C, int H, int W, int Cout, int8_t* tmp, int16_t* out)
{
    k2x2_run(in, w, C, H, W, Cout, tmp, out,
             [](const int8_t* t, const int8_t* wo, int C_, int Np, int n8, int16_t* y) {
                 // Starts at lane 0 since no wider pass came before; the AVX2 form passes its own
                 // stopping point here instead.
                 return cnnfix_simd::k2x2_lanes<Sse>(t, wo, C_, Np, n8, 0, y);
             });
}

void dw_sse2(const int8_t* in, const int8_t* w, int C, int sh, int sw, int W, int OW, int OH, int16_t* out)
{
    dw_run(in, w, C, sh, sw, W, OW, OH, out,
           [](const int8_t* i, const int8_t* w_, int C_, int W_, int y0, int x0, int16_t* y) {
               return cnnfix_simd::dw_lanes<Sse>(i, w_, C_, W_, y0, x0, 0, y);
           });
}

void k1x1_sse2(const int8_t* in, const int8_t* w, int K, int N, int Cout, int16_t* out)
{
    k1x1_run(in, w, K, N, Cout, out, [](const int8_t* i, const int8_t* wo, int K_, int N_, int16_t* y) {
        return cnnfix_simd::k1x1_lanes<Sse>(i, wo, K_, N_, 0, y);
    });
}

// Eight outputs per vector: each lane an output of the block, the input
// value broadcast; a block of 4 takes the lower half.
void group_block_sse2(const int8_t* in, const int8_t* wb, int C, int N, int Kp, int b, int16_t* out)
{
    for (int p = 0; p < N; ++p) {
        const int8_t* x = in + (size_t)p * C;
        __m128i acc = _mm_setzero_si128();
        // Kp is even, so reading k + 1 stays within the inputs used.
        for (int k = 0; k < Kp; k += 2) {
            __m128i w0, w1;
            if (b == 8) {
                w0 = Sse::load8(wb + (size_t)k * 8);
                w1 = Sse::load8(wb + (size_t)(k + 1) * 8);
            } else {
                // A block of 4 has only 4 weights per input. An 8-byte load would take in the next
                // input's weights and, at the last one, run past the block.
                int32_t l0, l1;
                std::memcpy(&l0, wb + (size_t)k * 4, 4);
                std::memcpy(&l1, wb + (size_t)(k + 1) * 4, 4);
                const __m128i b0 = _mm_cvtsi32_si128(l0), b1 = _mm_cvtsi32_si128(l1);
                // Doubling each byte and shifting right by 8 sign-extends it: 0xFE becomes 0xFEFE,
                // then 0xFFFE, which is -2.
                w0 = _mm_srai_epi16(_mm_unpacklo_epi8(b0, b0), 8);
                w1 = _mm_srai_epi16(_mm_unpacklo_epi8(b1, b1), 8);
            }
            // The two products of a pair are added before they join the running sum, and both
            // additions saturate. Products 16384 and 16384 followed by a pair worth -16384 give
            // 32767 - 16384 = 16383, where an exact sum would give 16384.
            const __m128i pr = Sse::adds(Sse::mul(w0, Sse::set1(x[k])), Sse::mul(w1, Sse::set1(x[k + 1])));
            acc = Sse::adds(acc, pr);
        }
        // Going through a local array lets a block of 4 write just its 4 outputs; storing the full
        // register would overwrite the neighbouring channels.
        int16_t lanes[8];
        Sse::store(lanes, acc);
        std::memcpy(out + (size_t)p * C, lanes, sizeof(int16_t) * (size_t)b);
    }
}

void group_sse2(const int8_t* in, const int8_t* w, int C, int G, int N, int16_t* out)
{
    group_run(in, w, C, G, N, out, group_block_sse2);
}

void fc_sse2(const int8_t* x, const int8_t* w, int K, int M, int16_t* out)
{
    // Counts blocks of 8 outputs but keeps the rounding to 32: M = 40 gives 8 blocks, the same 64
    // values as the scalar form.
    const int blocks = (M + 31) / 32 * 4;
    for (int b = 0; b < blocks; ++b) {
        const int8_t* wb = w + (size_t)b * 8 * K;
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < K; ++k)
            acc = Sse::adds(acc, Sse::mul(Sse::load8(wb + (size_t)k * 8), Sse::set1(x[k])));
        Sse::store(out + (size_t)b * 8, acc);
    }
}

void k8rows_sse2(const int8_t* in, const int8_t* w, int K, int Cout, int HW, int16_t* out)
{
    if (HW <= 3) {
        cnnfix_line::not_do();
        return;
    }
    for (int b = 0; b < Cout / 8; ++b) {
        const int8_t* wb = w + (size_t)b * 8 * K;
        // One sum per row, so each weight vector is loaded once and used for all 8 rows. Within a
        // lane the products still arrive in order of k, as saturation requires.
        __m128i acc[8];
        for (int p = 0; p < 8; ++p)
            acc[p] = _mm_setzero_si128();
        for (int k = 0; k < K; ++k) {
            const __m128i wv = Sse::load8(wb + (size_t)k * 8);
            for (int p = 0; p < 8; ++p)
                acc[p] = Sse::adds(acc[p], Sse::mul(wv, Sse::set1(in[(size_t)p * K + k])));
        }
        for (int p = 0; p < 8; ++p)
            Sse::store(out + (size_t)p * Cout + b * 8, acc[p]);
    }
}

} // namespace

// The entries are positional and must follow the order of the structure's fields. The AVX2 table
// starts from this one and replaces five entries, so a change to the grouped or eight-row product
// here reaches it too.
CnnFixKernels cnnfix_kernels_sse2()
{
    return CnnFixKernels{k3x3_short_sse2, k2x2_sse2, dw_sse2, k1x1_sse2, group_sse2, fc_sse2, k8rows_sse2};
}

CnnFixKernels cnnfix_kernels(DenseIsa isa)
{
    if (isa == DenseIsa::Scalar)
        return CnnFixKernels{k3x3_short_ref, k2x2_ref, dw_ref, k1x1_ref, group_ref, fc_ref, k8rows_ref};
    // The processor is asked at run time, so a request for the best form falls back to SSE2 where
    // AVX2 is absent.
    if (isa != DenseIsa::Sse2 && __builtin_cpu_supports("avx2"))
        return cnnfix_kernels_avx2();
    return cnnfix_kernels_sse2();
}

// --- rescaling ---------------------------------------------------------

using cnnfix_rescale::clamp8;
using cnnfix_rescale::FormA;

void requant_s32_to_s8(const int32_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    cnnfix_rescale::s32_to_s8(acc, C, N, bias, q, out);
}

void requant_s16_to_s8(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    cnnfix_rescale::s16_to_s8(acc, C, N, bias, q, out);
}

void requant_s16_to_s8_hwc(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    cnnfix_rescale::s16_to_s8_hwc(acc, C, N, bias, q, out);
}

void requant_s16_to_act(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    cnnfix_rescale::s16_to_act(acc, C, N, bias, q, out);
}

// The plain loops serve both Scalar and Sse2. The AVX2 forms themselves return to the same shared
// loops when the shape does not fill their registers.
CnnFixRescale cnnfix_rescale_forms(DenseIsa isa)
{
    if (isa != DenseIsa::Scalar && isa != DenseIsa::Sse2 && __builtin_cpu_supports("avx2"))
        return cnnfix_rescale_avx2();
    return CnnFixRescale{requant_s32_to_s8, requant_s16_to_s8, requant_s16_to_s8_hwc, requant_s16_to_act};
}

// Channels are handled in whole groups of 8 with a lower bound of -127. C = 20 writes channels 0
// to 15, leaves 16 to 19 as they were and prints the message.
void requant_s16_to_s8_shift(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const FormA form_a(q);
    const int c8 = C / 8 * 8;
    for (int c = 0; c < c8; ++c)
        for (int p = 0; p < N; ++p)
            out[(size_t)c * N + p] = clamp8(form_a(acc[(size_t)c * N + p], bias[c]), -127);
    if (C > 0 && c8 != C)
        cnnfix_line::no_support();
}

// Works on a fixed 8 rows of C values. Columns past the last multiple of 4 are not written, and
// columns from nBias on are rescaled with a bias of 0, so bias needs only nBias entries.
void requant_s16_to_s32(const int16_t* acc, int C, const int32_t* bias, int nBias, CnnFixQ q, int32_t* out)
{
    const FormA form_a(q);
    const int c4 = C / 4 * 4;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < c4; ++c)
            out[(size_t)r * C + c] = form_a(acc[(size_t)r * C + c], c < nBias ? bias[c] : 0);
}

void cnnfix_mean_act(int8_t* a, const int8_t* b, size_t n)
{
    size_t k = 0;
    const __m128i lo = _mm_set1_epi16(-127), hi = _mm_set1_epi16(127);
    const auto half = [&](__m128i x, __m128i y) {
        __m128i t = _mm_add_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8), _mm_srai_epi16(_mm_unpacklo_epi8(y, y), 8));
        // Adding the sign bit before the shift matches C's integer division: -5 becomes -4, then
        // -2, where a bare shift would give -3. The scalar tail below relies on the same rounding.
        t = _mm_srai_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 15)), 1); // halved toward zero
        // The mean of -128 and -128 is -128, which the lower bound turns into -127 before the
        // negative slope is applied.
        t = _mm_min_epi16(_mm_max_epi16(t, lo), hi);
        return _mm_max_epi16(t, _mm_srai_epi16(t, 3)); // a negative v gives v >> 3
    };
    for (; k + 16 <= n; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        // half widens only the low 8 bytes, so the upper ones are moved down for the second call.
        const __m128i l = half(x, y), h = half(_mm_unpackhi_epi64(x, x), _mm_unpackhi_epi64(y, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + k), _mm_packs_epi16(l, h));
    }
    for (; k < n; ++k)
        a[k] = cnnfix_rescale::activation((a[k] + b[k]) / 2);
}

namespace {
// Copies a row of W values, dividing negatives by 8 with rounding down when shift is set. There is
// no clamp: -128 gives -16.
inline void row_to_ring(const int8_t* src, int W, bool shift, int8_t* dst)
{
    int x = 0;
    if (shift)
        for (; x + 8 <= W; x += 8) {
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x));
            const __m128i v = _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
            const __m128i t = _mm_max_epi16(v, _mm_srai_epi16(v, 3)); // a negative v gives v >> 3
            // The values lie between -16 and 127 here, so the saturating pack changes none of
            // them.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packs_epi16(t, t));
        }
    else
        for (; x + 8 <= W; x += 8)
            std::memcpy(dst + x, src + x, 8);
    for (; x < W; ++x)
        dst[x] = shift && src[x] < 0 ? (int8_t)(src[x] >> 3) : src[x];
}
} // namespace

// Turns a map stored channel by channel into ring slots that each hold one row of all C channels,
// padded on both sides. With S = 5, *pos = 4 and H = 3 the rows go to slots 4, 0 and 1 and *pos
// becomes 2. If H exceeds S, later rows overwrite earlier ones.
void cnnfix_map_to_ring(const int8_t* map, int C, int H, int W, bool shift, int8_t* ring, int S, int* pos, int pad)
{
    if (S < 1)
        return;
    const int Wr = W + 2 * pad;
    for (int oy = 0; oy < H; ++oy) {
        int8_t* slot = ring + (size_t)((*pos + oy) % S) * C * Wr;
        for (int c = 0; c < C; ++c) {
            int8_t* row = slot + (size_t)c * Wr;
            for (int k = 0; k < pad; ++k) // the padding either side; a call costs more
                row[k] = row[pad + W + k] = 0;
            row_to_ring(map + ((size_t)c * H + oy) * W, W, shift, row + pad);
        }
    }
    *pos = (*pos + H) % S;
}

// --- pooling and the ring ----------------------------------------------

int cnnfix_pool_size(int n, int p, int s)
{
    // The quotient is (n + 2p) / s rounded up; the window size plays no part. n = 5, p = 0, s = 2
    // gives v = 6 and 3 outputs. The stride must be at least 1.
    const int v = n + 2 * p + s - 1;
    return s == 1 || s == 2 ? v >> (s - 1) : v / s;
}

namespace {
// A pooling axis: the clipped window [lo, hi) of each output, computed once.
struct PoolAxis {
    // With n = 4, k = 2, pad = 1, s = 2 the three windows are [0, 1), [1, 3) and [3, 4). As the
    // output count ignores k, a window can be empty: n = 3, k = 2, pad = 1, s = 1 ends with [3,
    // 3).
    int lo, hi;
};
void pool_axis(int n, int k, int pad, int s, int outs, PoolAxis* a)
{
    for (int o = 0; o < outs; ++o)
        a[o] = PoolAxis{std::max(o * s - pad, 0), std::min(o * s - pad + k, n)};
}
// The windows of a map too wide for the stack come from the heap.
struct PoolAxes {
    // y and x may point into this object's own arrays, so copying it would leave the copy pointing
    // at the original.
    PoolAxis small[2][256];
    std::vector<PoolAxis> big;
    PoolAxis* y;
    PoolAxis* x;
    PoolAxes(int H, int W, const CnnPool& p, int OH, int OW)
    {
        if (OH <= 256 && OW <= 256) {
            y = small[0];
            x = small[1];
        } else {
            // Both axes share one allocation, with x starting after y's entries; negative sizes
            // count as 0 so that they cannot become a huge request.
            big.resize((size_t)std::max(OH, 0) + std::max(OW, 0));
            y = big.data();
            x = y + std::max(OH, 0);
        }
        pool_axis(H, p.kh, p.ph, p.sh, OH, y);
        pool_axis(W, p.kw, p.pw, p.sw, OW, x);
    }
};
// The largest of m and a window's values, the window's first row at r;
// single rows of up to 3 columns unrolled (a loop of 2 or 3 steps costs
// more in its set-up than in itself).
inline int window_max(const int8_t* r, int W, int rows, int k, int m)
{
    // An empty window returns m unchanged, so the caller's starting value decides its result.
    if (rows == 1 && k <= 3) {
        if (k > 0)
            m = std::max(m, (int)r[0]);
        if (k > 1)
            m = std::max(m, (int)r[1]);
        if (k > 2)
            m = std::max(m, (int)r[2]);
        return m;
    }
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < k; ++x)
            m = std::max(m, (int)r[(size_t)y * W + x]);
    return m;
}

// The windows [ox0, ox1) that lie whole inside a row of W values.
void whole_windows(const PoolAxes& ax, const CnnPool& p, int OW, int& ox0, int& ox1)
{
    // A window is whole when neither end was clipped. For W = 4, kw = 2, pw = 1, sw = 2 window 0
    // is cut at the left and window 2 at the right, leaving [1, 2). When none is whole, both
    // bounds end at OW and the callers' edge loops cover the row.
    ox0 = 0;
    ox1 = OW;
    while (ox0 < OW && (ax.x[ox0].lo != ox0 * p.sw - p.pw || ax.x[ox0].hi != ax.x[ox0].lo + p.kw))
        ++ox0;
    while (ox1 > ox0 && ax.x[ox1 - 1].hi != (ox1 - 1) * p.sw - p.pw + p.kw)
        --ox1;
}

// The largest of each whole window of width kw (1 to 3) of a row.
inline void whole_maxima(const int8_t* src, int sw, int pw, int kw, int ox0, int ox1, int8_t* o)
{
    // Reads w[0] without a test and knows nothing of the row's ends, so it may be given only the
    // range found by whole_windows.
    for (int ox = ox0; ox < ox1; ++ox) {
        const int8_t* w = src + ox * sw - pw;
        int8_t v = w[0];
        if (kw > 1)
            v = std::max(v, w[1]);
        if (kw > 2)
            v = std::max(v, w[2]);
        o[ox] = v;
    }
}
} // namespace

void maxpool_char(const int8_t* in, int C, int H, int W, const CnnPool& p, int8_t* out, int* OHp, int* OWp)
{
    const int OH = cnnfix_pool_size(H, p.ph, p.sh), OW = cnnfix_pool_size(W, p.pw, p.sw);
    *OHp = OH;
    *OWp = OW;
    const PoolAxes ax(H, W, p, OH, OW);
    int ox0, ox1;
    whole_windows(ax, p, OW, ox0, ox1);
    for (int c = 0; c < C; ++c) {
        const int8_t* plane = in + (size_t)c * H * W;
        int8_t* o = out + (size_t)c * OH * OW;
        for (int oy = 0; oy < OH; ++oy) {
            const int y0 = ax.y[oy].lo, r = ax.y[oy].hi - y0;
            const auto window = [&](int ox) {
                const int x0 = ax.x[ox].lo, k = ax.x[ox].hi - x0;
                // A maximum is written only for clipped shapes of 1 row by 1 to 3 columns or 2
                // rows by 1 or 2 columns. Other shapes, empty ones included, write 0. The test
                // looks at the clipped size, so it can differ between the edge and the middle of a
                // map.
                const bool kept = (r == 1 && k >= 1 && k <= 3) || (r == 2 && (k == 1 || k == 2));
                o[(size_t)oy * OW + ox] = (int8_t)(kept ? window_max(plane + (size_t)y0 * W + x0, W, r, k, -128) : 0);
            };
            // One row of windows up to 3 wide, all of them kept: the whole
            // ones without the rule's tests.
            if (r == 1 && p.kw >= 1 && p.kw <= 3) {
                for (int ox = 0; ox < ox0; ++ox)
                    window(ox);
                whole_maxima(plane + (size_t)y0 * W, p.sw, p.pw, p.kw, ox0, ox1, o + (size_t)oy * OW);
                for (int ox = ox1; ox < OW; ++ox)
                    window(ox);
            } else {
                for (int ox = 0; ox < OW; ++ox)
                    window(ox);
            }
        }
    }
}

// Pools straight into ring slots and applies the negative slope on the way. Unlike maxpool_char it
// takes the maximum for windows of other sizes too, and an empty window gives -128 >> 3 = -16
// instead of 0.
void maxpool_to_ring(const int8_t* in, int C, int H, int W, const CnnPool& p, int8_t* ring, int S, int* pos, int pad,
                     int* OHp, int* OWp)
{
    const int OH = cnnfix_pool_size(H, p.ph, p.sh), OW = cnnfix_pool_size(W, p.pw, p.sw);
    *OHp = OH;
    *OWp = OW;
    const int Wr = OW + 2 * pad, at = *pos;
    const PoolAxes ax(H, W, p, OH, OW);
    // Each window's largest value as the largest of its columns' largest:
    // the rows of a window are folded once for all of its columns (a
    // single row is read in place), and the windows that lie whole inside
    // the row take a loop of their own width.
    int8_t small[512];
    std::vector<int8_t> big;
    int8_t* col = small;
    if (W > (int)sizeof small) {
        big.resize((size_t)W);
        col = big.data();
    }
    int ox0, ox1;
    whole_windows(ax, p, OW, ox0, ox1);
    for (int oy = 0; oy < OH; ++oy) {
        int8_t* slot = ring + (size_t)((at + oy) % S) * C * Wr;
        const int y0 = ax.y[oy].lo, y1 = ax.y[oy].hi;
        for (int c = 0; c < C; ++c) {
            int8_t* row = slot + (size_t)c * Wr;
            const int8_t* plane = in + (size_t)c * H * W;
            const int8_t* src = col;
            if (y1 - y0 == 1) {
                src = plane + (size_t)y0 * W;
            } else {
                // -128 is the lowest 8-bit value, so the first row folded in replaces it. The
                // buffer is shared by all channels and must be refilled for each.
                for (int x = 0; x < W; ++x)
                    col[x] = -128;
                for (int y = y0; y < y1; ++y) {
                    const int8_t* r = plane + (size_t)y * W;
                    for (int x = 0; x < W; ++x)
                        col[x] = std::max(col[x], r[x]);
                }
            }
            int8_t* o = row + pad;
            for (int k = 0; k < pad; ++k) // the padding either side; a call costs more
                o[-1 - k] = o[OW + k] = 0;
            const auto edge = [&](int ox) {
                const int x0 = ax.x[ox].lo;
                const int m = window_max(src + x0, W, 1, ax.x[ox].hi - x0, -128);
                o[ox] = (int8_t)(m < 0 ? m >> 3 : m);
            };
            // One counter runs through the loops below, each resuming where the last stopped, so
            // their order must stay left to right.
            int ox = 0;
            for (; ox < ox0; ++ox)
                edge(ox);
            if (p.kw == 2 && p.sw == 2)
                // 8 windows of 2 from 16 bytes: the even and the odd bytes
                // widened, their maxima; a maximum m below 0 gives m >> 3,
                // which is max(m, m >> 3).
                for (; ox + 8 <= ox1; ox += 8) {
                    // Because windows ox to ox + 7 are whole, the 16 bytes read lie inside the
                    // row.
                    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * ox - p.pw));
                    const __m128i m = _mm_max_epi16(_mm_srai_epi16(_mm_slli_epi16(x, 8), 8), _mm_srai_epi16(x, 8));
                    const __m128i v = _mm_max_epi16(m, _mm_srai_epi16(m, 3));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + ox), _mm_packs_epi16(v, v));
                }
            if (p.kw == 2)
                for (; ox < ox1; ++ox) {
                    const int8_t* w = src + ox * p.sw - p.pw;
                    const int m = std::max(w[0], w[1]);
                    o[ox] = (int8_t)(m < 0 ? m >> 3 : m);
                }
            else if (p.kw == 3)
                for (; ox < ox1; ++ox) {
                    const int8_t* w = src + ox * p.sw - p.pw;
                    const int m = std::max(std::max(w[0], w[1]), w[2]);
                    o[ox] = (int8_t)(m < 0 ? m >> 3 : m);
                }
            // Besides the clipped windows on the right, this handles the whole ones for widths
            // other than 2 and 3, since no loop above has taken them.
            for (; ox < OW; ++ox)
                edge(ox);
        }
    }
    *pos = S > 0 ? (at + OH) % S : 0;
}

// Copies the R rows written just before pos, oldest first, from channel-by-channel slots to
// channels-last order. Only whole groups of 8 channels are copied, while positions in dst stay C
// apart; with fewer than 8 channels dst is untouched.
void ring_gather_hwc(const int8_t* ring, int pos, int S, int8_t* dst, int C, int R, int Wr)
{
    if (C < 8 || S < 1)
        return;
    const int c8 = C / 8 * 8;
    for (int r = 0; r < R; ++r) {
        // C's remainder keeps the sign, so S is added before the second one. With S = 5, pos = 1,
        // R = 3 the slots are 3, 4 and 0.
        const int slot = ((pos - R + r) % S + S) % S;
        const int8_t* src = ring + (size_t)slot * C * Wr;
        int8_t* d = dst + (size_t)r * Wr * C;
        // 8 channels by 8 columns at a time, transposed in registers.
        for (int c = 0; c < c8; c += 8) {
            const int8_t* s = src + (size_t)c * Wr;
            int x = 0;
            for (; x + 8 <= Wr; x += 8) {
                __m128i a[8];
                for (int l = 0; l < 8; ++l)
                    a[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (size_t)l * Wr + x));
                // Interleaving bytes, then pairs, then fours leaves two columns in each v[q]: its
                // low half holds column x + 2q of the 8 channels, its high half the next column.
                const __m128i t0 = _mm_unpacklo_epi8(a[0], a[1]), t1 = _mm_unpacklo_epi8(a[2], a[3]);
                const __m128i t2 = _mm_unpacklo_epi8(a[4], a[5]), t3 = _mm_unpacklo_epi8(a[6], a[7]);
                const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
                const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
                const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2),
                                      _mm_unpacklo_epi32(u1, u3), _mm_unpackhi_epi32(u1, u3)};
                for (int q = 0; q < 4; ++q) {
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + (size_t)(x + 2 * q) * C + c), v[q]);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + (size_t)(x + 2 * q + 1) * C + c),
                                     _mm_srli_si128(v[q], 8));
                }
            }
            for (; x < Wr; ++x)
                for (int l = 0; l < 8; ++l)
                    d[(size_t)x * C + c + l] = s[(size_t)l * Wr + x];
        }
    }
}

// --- the log-softmax ---------------------------------------------------

namespace {
// Holds the correction ln(1 + e^-z) in units of 1/1024, for z in steps of 1/128. Entry 0 is 1024 *
// ln 2 = 709.78, rounded down to 709.
struct LogAddTable {
    int32_t t[384];
    LogAddTable()
    {
        for (int d = 0; d < 384; ++d)
            t[d] = (int32_t)std::floor(1024.0 * std::log1p(std::exp(-d / 128.0)));
        // The rows the table is known by, one below the rule's rounding.
        t[17] = 643;
        t[383] = 49;
    }
};
// The constructor fills the table during static initialisation, so lookups belong after that
// point.
const LogAddTable kLogAdd;
} // namespace

const int32_t* const cnnfix_logadd_table = kLogAdd.t;

// Approximates ln(e^a + e^b) as the larger value plus a table correction, with 1024 standing for
// 1.0. The shift by 3 turns a difference into table steps of 1/128. Two inputs of 1024 give 1024 +
// 709 = 1733, about 1.692. Differences of 3072 (3.0) or more add nothing.
int32_t cnnfix_log_add(int32_t a, int32_t b)
{
    const bool aFirst = b <= a;
    const int32_t g = aFirst ? a : b;
    const int32_t d = wkx_sub32(aFirst ? a : b, aFirst ? b : a) >> 3;
    if (d < 0 || d > 383) // a difference that wrapped is beyond the table too
        return g;
    return wkx_add32(g, kLogAdd.t[d]);
}

void cnnfix_log_softmax(const int32_t* x, int D, int q, int32_t* y)
{
    const int sh = q - 10;
    // Starting from 0 makes m the larger of 0 and the greatest input, so the shifted terms are at
    // most 0 even when all inputs are negative.
    int32_t m = 0;
    for (int j = 0; j < D; ++j)
        m = std::max(m, wkx_shl(x[j], -sh));
    // A start this far below the terms stands for the logarithm of an empty sum: the first
    // difference falls outside the table, so the first term comes back unchanged.
    int32_t S = (int32_t)0x88000000u;
    for (int j = 0; j < D; ++j)
        S = cnnfix_log_add(S, wkx_sub32(wkx_shl(x[j], -sh), m));
    // m cancels out, as S was summed over terms with m already removed; the last shift goes from
    // 1024 to 256 per unit. With q = 10 and inputs 1024 and 0, m = 1024 and S = 320, giving -80
    // and -336, or about -0.31 and -1.31.
    for (int j = 0; j < D; ++j)
        y[j] = wkx_sub32(wkx_sub32(wkx_shl(x[j], -sh), m), S) >> 2;
}

} // namespace WKX
