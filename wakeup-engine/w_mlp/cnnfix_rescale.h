// The rescaling loops of the fixed-point layers, shared by the baseline
// build and the AVX2 one (cnnfix_avx2.cpp), whose compiler widens them:
// integer steps only, so both give the same bytes.
#pragma once

#include "cnnfix_kernels.h"
#include "wkx_int.h"

#include <cstddef>
#include <cstdint>

namespace WKX {
namespace cnnfix_rescale {

// The rescaling forms with their shifts fixed for a call.
struct FormA {
    CnnShl in, out;
    int32_t m;
    explicit FormA(CnnFixQ q) : in(-q.qw), out(-q.qb), m(q.m) {}
    int32_t operator()(int32_t a, int32_t b) const { return out(wkx_mul32(wkx_add32(in(a), b), m)); }
};
struct FormB {
    CnnShl out;
    int32_t qw;
    explicit FormB(CnnFixQ q) : out(-q.qb), qw(q.qw) {}
    int32_t operator()(int32_t a, int32_t b) const { return out(wkx_add32(wkx_mul32(a, qw), b)); }
};
inline int8_t clamp8(int32_t t, int lo) { return (int8_t)wkx_clamp32(t, lo, 127); }

inline void s32_to_s8(const int32_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const FormA form_a(q);
    const int n8 = N / 8 * 8;
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < n8; ++p)
            out[(size_t)c * N + p] = clamp8(form_a(acc[(size_t)c * N + p], bias[c]), -128);
}

inline void s16_to_s8(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const FormB form_b(q);
    const int n8 = N / 8 * 8;
    for (int c = 0; c < C; ++c) {
        for (int p = 0; p < n8; ++p)
            out[(size_t)c * N + p] = clamp8(form_b(acc[(size_t)c * N + p], bias[c]), -128);
        for (int p = n8; p < N; ++p)
            out[(size_t)c * N + p] = clamp8(form_b(acc[(size_t)c * N + p], bias[c]), -127);
    }
}

inline void s16_to_s8_hwc(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const FormB form_b(q);
    const int c8 = C / 8 * 8;
    for (int p = 0; p < N; ++p)
        for (int c = 0; c < c8; ++c)
            out[(size_t)p * C + c] = clamp8(form_b(acc[(size_t)p * C + c], bias[c]), -128);
    if (C > 0 && c8 != C)
        cnnfix_line::no_support();
}

// Clamped, negatives scaled down by 8.
inline int8_t activation(int32_t t)
{
    const int32_t v = wkx_clamp32(t, -127, 127);
    return (int8_t)(v < 0 ? v >> 3 : v);
}

// The pointwise layer's form B, planar C x N, kept to 16 bits, activated.
inline void s16_to_act(const int16_t* acc, int C, int N, const int32_t* bias, CnnFixQ q, int8_t* out)
{
    const CnnShl shift(-q.qb);
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < N; ++p) {
            const int32_t t = shift(wkx_add32(wkx_mul32(acc[(size_t)c * N + p], q.qw), bias[c]));
            out[(size_t)c * N + p] = activation(wkx_low16(t));
        }
}

} // namespace cnnfix_rescale
} // namespace WKX
