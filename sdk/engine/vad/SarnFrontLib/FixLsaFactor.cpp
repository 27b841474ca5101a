// exp(E1(v) / 2) in Q15 for v in Q10, from two tables.
#include "SarnFrontLib.h"

int32_t FixLsaFactor(int16_t v)
{
    if (v > 5119)
        return 32787;
    if (v < 1024)
        return T_lsa1[v < 0 ? 0 : v];  // callers pass v >= 1; a negative one reads the first entry
    return T_lsa2[(v - 1024) >> 3];
}
