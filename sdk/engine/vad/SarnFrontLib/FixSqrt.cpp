// sqrt(x + 1) in Q14: even normalisation, then a 769-entry table.
#include "SarnFrontLib.h"

int32_t FixSqrt(uint32_t x)
{
    uint32_t y = x + 1u;
    int k = 0;
    while (y < 0x40000000u && k < 15) {
        y <<= 2;
        ++k;
    }
    const uint32_t i = (y - 0x3FE00001u) >> 22;
    return ((int32_t)T_sqrt[i] << 15) >> k;
}
