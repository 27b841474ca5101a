// e^(x / 2^q) in Q(q): table of the fraction, interpolated, times the integer part.
#include "SarnFrontLib.h"

int32_t FixExp(int q, int16_t x)
{
    FIX_ASSERT(q >= 0 && q <= 16);
    const int32_t s = -(int32_t)x;
    const int32_t d = s >> q;
    if (d > 5)
        return 0;
    if (d < -5)
        return (int32_t)1 << (30 - q);
    const uint32_t f = ((uint32_t)s << (16 - q)) & 0xFFFFu;
    const uint32_t idx = f >> 8;
    uint32_t fv = T_exp[idx];
    if (q > 8)
        fv -= ((fv - T_exp[idx + 1]) * (f & 0xFFu)) >> 8;
    const uint32_t ti = (uint32_t)T_int[5 - d];
    uint32_t r;
    if (d > 0) {
        r = (fv * ti + 32767u) >> 16;
    } else {
        // T_int reaches 24 bits here: the product is split to stay in 32 bits.
        r = fv * (ti >> 16) + ((fv * (ti & 0xFFFFu)) >> 16);
    }
    return (int32_t)(r >> (16 - q));
}
