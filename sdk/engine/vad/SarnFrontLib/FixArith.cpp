// Shared integer helpers of the front end: Q15 product, normalisation, memory.
#include "SarnFrontLib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void FixAssertFail(const char* cond, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, cond);
    std::abort();
}

// Low half unsigned, high half arithmetic: the filters depend on this split.
int32_t FixMulQ15(int32_t v, int32_t c)
{
    const int64_t lo = ((int64_t)((uint32_t)v & 0xFFFFu) * c) >> 15;
    const int64_t hi = 2 * (int64_t)(v >> 16) * c;
    return FixWrap32(lo + hi);
}

int FixNorm(int32_t x)
{
    if (x == 0)
        return 0;
    if (x == -1)
        return 31;
    uint32_t y = (uint32_t)(x ^ (x >> 31));
    int n = 0;
    while (y <= 0x3FFFFFFFu) {
        y <<= 1;
        ++n;
    }
    return n;
}

void FixMemZero(void* p, uint32_t n)
{
    FIX_ASSERT(p);
    std::memset(p, 0, n);
}

void FixMemCopy(void* dst, const void* src, uint32_t n)
{
    FIX_ASSERT(dst && src);
    std::memmove(dst, src, n);
}
