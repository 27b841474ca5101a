// The vector bodies of the fixed-point products, over a lane type of 8
// (SSE2) or 16 (AVX2) signed 16-bit lanes: products of 8-bit operands are
// exact in 16 bits and every sum saturates lane by lane, in the reference's
// order. Each body takes what fills whole vectors from a start index and
// returns where it stopped; the caller finishes with narrower lanes and the
// scalar rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

#include "cnnfix_kernels.h"
#include "wkx_int.h"

#include <cstring>

namespace WKX {
namespace cnnfix_simd {

struct Sse {
    typedef __m128i T;
    static constexpr int L = 8;
    static T load8(const int8_t* p)
    {
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_srai_epi16(_mm_unpacklo_epi8(b, b), 8);
    }
    static T set1(int v) { return _mm_set1_epi16((short)v); }
    static T zero() { return _mm_setzero_si128(); }
    static T mul(T a, T b) { return _mm_mullo_epi16(a, b); }
    static T adds(T a, T b) { return _mm_adds_epi16(a, b); }
    static void store(int16_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
};

// Depthwise 3x3: channels from c0 in steps of V::L at one output position.
template <class V>
int dw_lanes(const int8_t* in, const int8_t* w, int C, int W, int y0, int x0, int c0, int16_t* out)
{
    int c = c0;
    for (; C - c >= V::L; c += V::L) {
        typename V::T acc = V::zero();
        for (int ky = 0; ky < 3; ++ky)
            for (int kx = 0; kx < 3; ++kx)
                acc = V::adds(acc, V::mul(V::load8(w + (size_t)(3 * ky + kx) * C + c),
                                          V::load8(in + ((size_t)(y0 + ky) * W + x0 + kx) * C + c)));
        V::store(out + c, acc);
    }
    return c;
}

// Planar 1x1: positions from p0 in steps of V::L of output channel o;
// input channels two at a time (the pair saturated first), then the last.
template <class V>
int k1x1_lanes(const int8_t* in, const int8_t* wo, int K, int N, int p0, int16_t* out)
{
    int p = p0;
    for (; N - p >= V::L; p += V::L) {
        typename V::T acc = V::zero();
        int k = 0;
        for (; k + 1 < K; k += 2) {
            const typename V::T a = V::mul(V::set1(wo[k]), V::load8(in + (size_t)k * N + p));
            const typename V::T b = V::mul(V::set1(wo[k + 1]), V::load8(in + (size_t)(k + 1) * N + p));
            acc = V::adds(acc, V::adds(a, b));
        }
        if (k < K)
            acc = V::adds(acc, V::mul(V::set1(wo[k]), V::load8(in + (size_t)k * N + p)));
        V::store(out + p, acc);
    }
    return p;
}

// Stride-2 2x2 on the phase layout: positions from p0 (below n8) in steps
// of V::L of output channel o; k = 4c + phase ascending.
template <class V>
int k2x2_lanes(const int8_t* tmp, const int8_t* wo, int C, int Np, int n8, int p0, int16_t* out)
{
    int p = p0;
    for (; n8 - p >= V::L; p += V::L) {
        typename V::T acc = V::zero();
        for (int k = 0; k < 4 * C; ++k)
            acc = V::adds(acc, V::mul(V::set1(wo[k]), V::load8(tmp + (size_t)k * Np + p)));
        V::store(out + p, acc);
    }
    return p;
}

// The first layer: for each output channel, input channel and output row,
// lanes(x, wk, W, OW, oy, yrow) adds the nine taps from column 0 and
// returns where it stopped; the scalar rule does the rest (wrapping sums).
template <class Lanes>
inline void k3x3_short_run(const int16_t* in, const int16_t* w, int Cin, int H, int W, int Cout, int32_t* out,
                           Lanes lanes)
{
    const int OH = H - 2, OW = W - 2;
    if (OH < 1 || OW < 1)
        return;
    std::memset(out, 0, sizeof(int32_t) * (size_t)Cout * OH * OW);
    for (int o = 0; o < Cout; ++o)
        for (int c = 0; c < Cin; ++c) {
            const int16_t* wk = w + ((size_t)o * Cin + c) * 9;
            const int16_t* x = in + (size_t)c * H * W;
            int32_t* y = out + (size_t)o * OH * OW;
            for (int oy = 0; oy < OH; ++oy) {
                int32_t* yr = y + (size_t)oy * OW;
                for (int ox = lanes(x, wk, W, OW, oy, yr); ox < OW; ++ox) {
                    int32_t a = yr[ox];
                    for (int t = 0; t < 9; ++t)
                        a = wkx_add32(a, (int32_t)wk[t] * x[(oy + t / 3) * W + ox + t % 3]);
                    yr[ox] = a;
                }
            }
        }
}

// The drivers every form shares: the scalar rule finishes what the lanes
// leave (lanes returns the index it stopped at).

inline int16_t prod(int8_t a, int8_t b) { return (int16_t)(a * b); }

// The 2x2 kernel's phase layout: (c, y, x) to c*4N' + phase*N' + pos.
inline void phase_layout(const int8_t* in, int C, int H, int W, int8_t* tmp)
{
    const int OW = W / 2, Np = (H / 2) * OW;
    for (int c = 0; c < C; ++c)
        for (int y = 0; y < H / 2 * 2; ++y) {
            const int8_t* r = in + ((size_t)c * H + y) * W;
            int8_t* even = tmp + (size_t)c * 4 * Np + (size_t)(2 * (y & 1)) * Np + (size_t)(y >> 1) * OW;
            int8_t* odd = even + Np;
            for (int x = 0; x < OW; ++x) {
                even[x] = r[2 * x];
                odd[x] = r[2 * x + 1];
            }
        }
}

// Pairs of output channels; pos beyond the last 8 stay unwritten.
template <class Lanes>
inline void k2x2_run(const int8_t* in, const int8_t* w, int C, int H, int W, int Cout, int8_t* tmp, int16_t* out,
              Lanes lanes)
{
    const int Np = (H / 2) * (W / 2);
    if (Np < 1 || C < 1)
        return;
    phase_layout(in, C, H, W, tmp);
    const int n8 = Np / 8 * 8;
    for (int o = 0; o + 1 < Cout; o += 2) {
        for (int oo = o; oo < o + 2; ++oo) {
            const int8_t* wo = w + (size_t)oo * 4 * C;
            int16_t* y = out + (size_t)oo * Np;
            for (int p = lanes(tmp, wo, C, Np, n8, y); p < n8; ++p) {
                int16_t a = 0;
                for (int k = 0; k < 4 * C; ++k)
                    a = wkx_sat_add16(a, prod(wo[k], tmp[(size_t)k * Np + p]));
                y[p] = a;
            }
        }
        if (n8 != Np)
            cnnfix_line::k2x2_error();
    }
}

// The channels C mod 8 (or all, from c0): nine products summed in 32 bits,
// clamped once.
inline void dw_rest(const int8_t* in, const int8_t* w, int C, int W, int y0, int x0, int c0, int16_t* out)
{
    for (int c = c0; c < C; ++c) {
        int32_t a = 0;
        for (int t = 0; t < 9; ++t)
            a += w[(size_t)t * C + c] * in[((size_t)(y0 + t / 3) * W + x0 + t % 3) * C + c];
        out[c] = wkx_sat16(a);
    }
}

template <class Lanes>
inline void dw_run(const int8_t* in, const int8_t* w, int C, int sh, int sw, int W, int OW, int OH, int16_t* out,
            Lanes lanes)
{
    for (int oy = 0; oy < OH; ++oy)
        for (int ox = 0; ox < OW; ++ox) {
            int16_t* y = out + ((size_t)oy * OW + ox) * C;
            const int y0 = oy * sh, x0 = ox * sw;
            int c = lanes(in, w, C, W, y0, x0, y);
            // The reference's groups of 8: sat16 after every tap.
            for (; C - c >= 8; c += 8)
                for (int l = c; l < c + 8; ++l) {
                    int16_t a = 0;
                    for (int t = 0; t < 9; ++t)
                        a = wkx_sat_add16(a, prod(w[(size_t)t * C + l], in[((size_t)(y0 + t / 3) * W + x0 + t % 3) * C + l]));
                    y[l] = a;
                }
            dw_rest(in, w, C, W, y0, x0, c, y);
        }
}

// One output of a pairwise sum over k (stride st between inputs).
inline int16_t pair_sum(const int8_t* wo, int wst, const int8_t* x, size_t st, int K)
{
    int16_t a = 0;
    int k = 0;
    for (; k + 1 < K; k += 2)
        a = wkx_sat_add16(a, wkx_sat_add16(prod(wo[(size_t)k * wst], x[k * st]), prod(wo[(size_t)(k + 1) * wst], x[(k + 1) * st])));
    if (k < K)
        a = wkx_sat_add16(a, prod(wo[(size_t)k * wst], x[k * st]));
    return a;
}

template <class Lanes>
inline void k1x1_run(const int8_t* in, const int8_t* w, int K, int N, int Cout, int16_t* out, Lanes lanes)
{
    for (int o = 0; o < Cout; ++o) {
        const int8_t* wo = w + (size_t)o * K;
        int16_t* y = out + (size_t)o * N;
        for (int p = lanes(in, wo, K, N, y); p < N; ++p)
            y[p] = pair_sum(wo, 1, in + p, (size_t)N, K);
    }
}

} // namespace cnnfix_simd
} // namespace WKX
