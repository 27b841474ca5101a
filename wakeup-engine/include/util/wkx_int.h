// Integer helpers of the engine: every fixed-point step names its rule
// (wrapping, saturating, the shift and its rounding), so the kernels read like
// their description and stay free of undefined behaviour.
#pragma once

#include <cstdint>

// Two's-complement wrapping arithmetic (through unsigned, which is defined).
inline int32_t wkx_add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t wkx_sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t wkx_mul32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t wkx_neg32(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
inline int16_t wkx_add16(int16_t a, int16_t b) { return (int16_t)(uint16_t)((uint32_t)a + (uint32_t)b); }
inline int16_t wkx_sub16(int16_t a, int16_t b) { return (int16_t)(uint16_t)((uint32_t)a - (uint32_t)b); }
inline int16_t wkx_mul16(int16_t a, int16_t b) { return (int16_t)(uint16_t)((uint32_t)a * (uint32_t)b); }
// The low 16 (8) bits of a value, as a signed value.
inline int16_t wkx_low16(int32_t a) { return (int16_t)(uint16_t)(uint32_t)a; }
inline int8_t wkx_low8(int32_t a) { return (int8_t)(uint8_t)(uint32_t)a; }

// Saturation to a signed range.
inline int16_t wkx_sat16(int32_t a) { return a > 32767 ? (int16_t)32767 : a < -32768 ? (int16_t)-32768 : (int16_t)a; }
inline int32_t wkx_sat32(int64_t a)
{
    return a > INT32_MAX ? INT32_MAX : a < INT32_MIN ? INT32_MIN : (int32_t)a;
}
inline int8_t wkx_sat8(int32_t a) { return a > 127 ? (int8_t)127 : a < -128 ? (int8_t)-128 : (int8_t)a; }
// Clamp to [lo, hi] (the requantisers' [-127, 127], for example).
inline int32_t wkx_clamp32(int32_t a, int32_t lo, int32_t hi) { return a < lo ? lo : a > hi ? hi : a; }
inline int16_t wkx_sat_add16(int16_t a, int16_t b) { return wkx_sat16((int32_t)a + b); }
inline int16_t wkx_sat_sub16(int16_t a, int16_t b) { return wkx_sat16((int32_t)a - b); }
inline int32_t wkx_sat_add32(int32_t a, int32_t b) { return wkx_sat32((int64_t)a + b); }
inline int32_t wkx_sat_sub32(int32_t a, int32_t b) { return wkx_sat32((int64_t)a - b); }

// Shifts. Right shifts are arithmetic (floor division by a power of two).
inline int32_t wkx_shr32(int32_t a, int n) { return a >> n; }
inline int64_t wkx_shr64(int64_t a, int n) { return a >> n; }
// Left shift with wrapping, defined for negative values too.
inline int32_t wkx_shl32(int32_t a, int n) { return (int32_t)((uint32_t)a << n); }
// shl(x, s): left by s when s >= 0, arithmetically right by -s when s < 0,
// and 0 once the count reaches 32 either way.
inline int32_t wkx_shl(int32_t a, int s)
{
    if (s >= 32 || s <= -32)
        return 0;
    return s >= 0 ? wkx_shl32(a, s) : (a >> -s);
}
// The scaling step's shift: right by d when d > 0, else left by -d.
inline int32_t wkx_shift(int32_t a, int d) { return d > 0 ? (a >> d) : wkx_shl32(a, -d); }
// Right shift with rounding: (a + 2^(n-1)) >> n, the addition wrapping; n 0 is no shift.
inline int32_t wkx_shr_round32(int32_t a, int n)
{
    return n <= 0 ? a : (wkx_add32(a, (int32_t)(1u << (n - 1))) >> n);
}
inline int64_t wkx_shr_round64(int64_t a, int n)
{
    return n <= 0 ? a : (int64_t)(((uint64_t)a + (1ull << (n - 1)))) >> n;
}
