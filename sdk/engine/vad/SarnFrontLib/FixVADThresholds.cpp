// Span statistics (mean, deviation, two-means clustering) and the adaptive
// thresholds the endpoint trackers derive from them.
#include "SarnFrontLib.h"

namespace {
// Measures a stretch of the energy ring and decides whether it holds one level or two, then places
// four thresholds to suit. The mean gives the spread, a two-means search gives a low and a high
// centre, and the two average distances, both divided by the deviation, show how much the split
// explains. Levels have 2048 steps per dB, so 205 is 0.1 dB. len must be above zero.
int64_t absI(int64_t v) { return v < 0 ? -v : v; }
}

void FixVADThresholds(EndpointTracker* t, const FixVADBuffer* b, int32_t start, int32_t len, int variant)
{
    const int32_t cap = b->nCapacity;
    // The second modulo keeps the index valid when start is negative.
    auto at = [&](int32_t i) -> int64_t { return b->pFrameEnergy[(((int64_t)start + i) % cap + cap) % cap]; };
    int64_t sum = 0;
    for (int32_t i = 0; i < len; ++i)
        sum += at(i);
    const int64_t m = sum / len;
    int64_t mad = 0, v = 0;
    for (int32_t i = 0; i < len; ++i) {
        const int64_t dlt = at(i) - m;
        mad += absI(dlt);
        // Shifting before and after the square divides it by 1024 in all, so c is the deviation
        // times 512.
        const int64_t q = dlt >> 3;
        v += (q * q) >> 4;
    }
    v /= len;
    const int32_t c = FixSqrt((uint32_t)(v > 0xFFFFFFFFll ? 0xFFFFFFFFll : v));

    int64_t lo = m - 205, hi = m + 205, dist = 0;
    for (int pass = 0; pass < 11; ++pass) {
        int64_t sl = 0, sh = 0, nl = 0, nh = 0;
        dist = 0;
        for (int32_t i = 0; i < len; ++i) {
            const int64_t x = at(i);
            const int64_t dl = absI(x - lo), dh = absI(x - hi);
            if (dl < dh) {
                sl += x;
                ++nl;
                dist += dl;
            } else {
                sh += x;
                ++nh;
                dist += dh;
            }
        }
        // An empty cluster falls back to the mean, which avoids a division by zero.
        const int64_t nlo = nl ? sl / nl : m, nhi = nh ? sh / nh : m;
        const bool same = nlo == lo && nhi == hi;
        lo = nlo;
        hi = nhi;
        if (same)
            break;
    }
    // Scales both distances to Q11 fractions of the deviation. Even for a flat stretch c >> 5 is
    // about 512, because FixSqrt adds 1 to its input, so the divisor is not zero.
    const int64_t g = ((int64_t)1 << 30) / ((int64_t)len * (c >> 5));
    const int64_t nMad = (g * mad) >> 15;
    const int64_t nDist = (g * dist) >> 15;
    const int64_t diff = hi - lo;
    const int64_t d = t->nScale;
    t->nMean = (int32_t)m;
    t->nLow = (int32_t)lo;
    t->nHigh = (int32_t)hi;
    t->nMad = FixSat32(nMad);
    t->nDist = FixSat32(nDist);
    auto over8192 = [](int64_t x) { return (x / 4) >> 11; };
    int64_t T[4];
    // One level: the split gains at most 0.4 of a deviation and the centres are within 7 dB.
    // Thresholds stand above the mean, with nScale = 4 at 2, 3, 5 and 8 dB for variant 0.
    if (nDist + 818 >= nMad && diff <= 14335) {
        if (variant == 0) {
            T[0] = m + d * 1024;
            T[2] = m + d * 1536;
            T[1] = m + d * 2560;
            T[3] = m + d * 4096;
        } else {
            T[0] = m;
            T[1] = m + d * 1024;
            T[2] = m + d * 2560;
            T[3] = 0;
        }
    } else if (nMad > nDist + 819 && diff > 24576) {
        // Two levels more than 12 dB apart: thresholds are shares of the gap, at nScale = 4 being
        // 0.1, 0.2, 0.3 and 0.6. A gap of 30720 puts T[0] 3075 above the low centre.
        if (variant == 0) {
            T[0] = lo + over8192(diff * d * 205);
            T[2] = lo + over8192(diff * d * 410);
            T[1] = lo + over8192(diff * d * 614);
            T[3] = lo + over8192(diff * d * 1229);
        } else {
            T[0] = lo;
            T[1] = lo + over8192(diff * d * 205);
            T[2] = lo + over8192(diff * d * 614);
            T[3] = 0;
        }
    } else {
        // Unclear case: the low centre is the base if the mean lies more than a fifth of the gap
        // above it, otherwise the mean.
        const int64_t base = m > lo + ((diff * 410) >> 11) ? lo : m;
        if (variant == 0) {
            T[0] = base + d * 512;
            T[2] = base + d * 1024;
            T[1] = base + d * 2048;
            T[3] = base + d * 4096;
        } else {
            T[0] = base;
            T[1] = base + d * 512;
            T[2] = base + d * 2048;
            T[3] = 0;
        }
    }
    for (int i = 0; i < 4; ++i)
        t->T[i] = FixSat32(T[i]);
    t->bReady = 1;
}
