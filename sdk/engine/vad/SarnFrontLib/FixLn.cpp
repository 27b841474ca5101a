// ln((x + 1) * 2^-q) in Q22 from the leading one and a 1024-entry table.
#include "SarnFrontLib.h"

int32_t FixLn(uint32_t x, int q)
{
    const uint32_t y = x + 1u;  // wraps for 0xFFFFFFFF: taken as 2^32
    if (y == 0)
        return FixWrap32((int64_t)(32 - q) * 2907270);
    int s = 0;
    uint32_t n = y;
    while (!(n & 0x80000000u)) {
        n <<= 1;
        ++s;
    }
    const int i = (int)((n >> 21) & 0x3FFu);
    return FixWrap32((int64_t)(31 - q - s) * 2907270 + 128 * (int64_t)T_ln[i]);
}
