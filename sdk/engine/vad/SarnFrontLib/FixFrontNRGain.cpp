// Noise estimate (minima-controlled recursive averaging with two passes) and
// the log-spectral-amplitude gain with speech-presence probability, per bin.
#include "SarnFrontLib.h"

namespace {

// Works out a gain for each bin of one frame from its spectrum and the state of earlier frames.
// Power is first compared with the old noise estimate, then two rounds of minimum tracking decide
// which bins may update that estimate. The new noise level and the smoothed SNR give a prior for
// speech, which blends the speech gain with a lower limit. The order matters, since lambda,
// g2gamma and nPrevMeanXi are read as last frame's values before they are replaced. nFrame is only
// read here. SNR values are in Q10, probabilities and most factors in Q15.
const int N = FIX_NR_BINS;

// A divisor of zero or less counts as 1, so an empty bin gives a large ratio, which the callers
// clamp, instead of a division fault.
int64_t div1(int64_t a, int64_t b) { return a / (b > 0 ? b : 1); }

int32_t minI(int32_t a, int32_t b) { return a < b ? a : b; }

// A-posteriori SNR in Q10 of power p against noise l.
int32_t gammaOf(int32_t p, int32_t l)
{
    // The factor 1024 is split between the two operands so that p keeps within 32 bits. For p =
    // 2^25 and l = 2^23, s is 5 and 2^30 / 2^18 gives 4096, a ratio of 4. The upper clamp is just
    // under 64.
    const int s = minI(FixNorm(p), 10);
    const int64_t g = div1((int64_t)FixShl32(p, s), (int64_t)(l >> (10 - s)));
    return (int32_t)(g > 65535 ? 65535 : (g < 0 ? 0 : g));
}

// e^(-nu) in Q10; it vanishes where nu leaves 16 bits.
int32_t expNeg(int64_t nu) { return nu >= 32768 ? 0 : FixExp(10, FixWrap16((int32_t)-nu)); }

// Speech-presence probability (1-q)/((1-q) + q(1+xi)e^-nu) in Q15.
int64_t presence(int64_t q, int64_t xi, int64_t nu)
{
    // q is the prior for absence. With q = 16384, xi = 1024 and nu = 0 the terms are 16384 and
    // about 32768, so the result is near one third.
    const int64_t num = 32768 - q;
    int64_t t = (q * (xi + 1024)) >> 10;
    t = (t * expNeg(nu)) >> 10;
    const int64_t den = num + t;
    return div1(num << 15, den);
}

// log10(v / 1024) in Q15 mapped onto the presence terms' Q15 range.
int32_t log10Q15(int32_t v) { return FixMulQ15(FixLn((uint32_t)v, 10), 14231) >> 7; }

// Rises in a straight line from about 0.001 at an SNR of 0.1 to 1 at about 0.32, that is from -1
// to -0.5 in log10. Halfway, L = -24576 gives 16399. The 33 at the bottom keeps the products of
// these terms above zero.
int32_t mapLog(int32_t L)
{
    if (L < -32767)
        return 33;
    if (L > -16385)
        return 32768;
    return (int32_t)((((int64_t)L * 32735 + 1072660480) >> 15) * 2 + 33);
}

// Each term is divided before the addition, which keeps the sum within 32 bits. The end bins have
// one neighbour and so reach 3/4 of the level: a flat 400 gives 300 there.
void smooth3(const int32_t* in, int32_t* out)
{
    out[0] = in[0] / 2 + in[1] / 4;
    for (int k = 1; k < N - 1; ++k)
        out[k] = in[k - 1] / 4 + in[k] / 2 + in[k + 1] / 4;
    out[N - 1] = in[N - 1] / 2 + in[N - 2] / 4;
}

}  // namespace

int32_t FixFrontNRGain(FixFrontNRState* s, int e)
{
    int32_t* P = s->power;
    // The spectrum carries the block exponent e, and squaring doubles it. Shifting by 40 - 2e
    // brings all frames to one scale, without which the averages over time would mix units.
    const int sh = 40 - 2 * e;
    for (int k = 0; k < N; ++k) {
        const int64_t pw = (int64_t)s->re[k] * s->re[k] + (int64_t)s->im[k] * s->im[k];
        const int64_t v = sh >= 0 ? pw >> (sh > 62 ? 62 : sh) : pw << (-sh > 30 ? 30 : -sh);
        P[k] = FixSat32(v);
    }
    const bool first = s->nFrame == 0;
    if (first)
        for (int k = 0; k < N; ++k)
            s->lambda[k] = P[k];

    int32_t xi3[N], nu3[N];
    for (int k = 0; k < N; ++k) {
        const int32_t g = gammaOf(P[k], s->lambda[k]);
        // Decision-directed SNR: 0.1 of the present excess plus 0.9 of last frame's cleaned value.
        // For g = 3072 and g2gamma = 1024 this is 204 + 921 = 1125. The minimum of 16 is 1/64.
        int64_t xi = ((int64_t)(g > 1024 ? g - 1024 : 0) * 3277 >> 15) + ((int64_t)s->g2gamma[k] * 29491 >> 15);
        if (xi < 16)
            xi = 16;
        xi3[k] = (int32_t)xi;
        nu3[k] = (int32_t)(((int64_t)g * ((xi * 32768) / (xi + 1024))) >> 15);
    }

    int32_t Sf[N];
    smooth3(P, Sf);
    for (int k = 0; k < N; ++k) {
        if (first) {
            s->S[k] = Sf[k];
            s->St[k] = Sf[k];
        } else {
            s->S[k] = FixAdd32(FixMulQ15(s->S[k], 29491), FixMulQ15(Sf[k], 3277));
        }
    }

    // During the first 14 frames the minima simply follow the smoothed power, so that a poor first
    // frame cannot fix them too low.
    if (s->nFrame <= 13) {
        for (int k = 0; k < N; ++k) {
            s->Smin[k] = s->SminSw[k] = s->StMin[k] = s->StMinSw[k] = s->St[k] = s->S[k];
        }
    } else {
        for (int k = 0; k < N; ++k) {
            s->Smin[k] = minI(s->Smin[k], s->S[k]);
            s->SminSw[k] = minI(s->SminSw[k], s->S[k]);
            // Second pass: only bins that look like noise in both power and smoothed power feed
            // St, so speech does not lift its minimum. The limits are about 7.6 and 2.8 times
            // Smin, written as products to avoid divisions.
            if (FixMulQ15(P[k], 4291) < s->Smin[k] && FixMulQ15(s->S[k], 11820) < s->Smin[k])
                s->St[k] = FixAdd32(FixMulQ15(s->St[k], 29491), FixMulQ15(P[k], 3277));
            s->StMin[k] = minI(s->StMin[k], s->St[k]);
            s->StMinSw[k] = minI(s->StMinSw[k], s->St[k]);
        }
    }

    for (int k = 0; k < N; ++k) {
        // 19740 is about 0.6 in Q15 and makes up for a minimum lying below the mean of the noise.
        int64_t gmin = (div1((int64_t)P[k] << 10, s->StMin[k]) * 19740) >> 15;
        int64_t zeta = (div1((int64_t)s->S[k] << 10, s->StMin[k]) * 19740) >> 15;
        gmin = gmin > 65535 ? 65535 : (gmin < 0 ? 0 : gmin);
        zeta = zeta > 65535 ? 65535 : (zeta < 0 ? 0 : zeta);
        // Clear speech leaves the noise average as it was.
        if (zeta > 1709 || gmin > 3071)
            continue;
        int32_t alpha;
        if (gmin <= 1024) {
            alpha = 27853;
        } else {
            // Between ratios 1 and 3 the prior for absence falls from 1 to 0; 2048 gives 16384.
            // The likelier speech is, the slower the average moves: p = 16384 raises alpha from
            // 0.85 to about 0.925.
            const int64_t p = presence((3072 - gmin) * 16, xi3[k], nu3[k]);
            alpha = 27853 + (int32_t)((p * 4915) >> 15);
        }
        s->lambdaAvg[k] = FixAdd32(FixMulQ15(s->lambdaAvg[k], alpha), FixMulQ15(P[k], 32768 - alpha));
    }

    // Runs on every tenth call. The minimum is rebuilt from five stored stretches of ten frames,
    // so an old low value drops out and the estimate can follow noise that grows louder.
    if (s->nSubWin >= 9) {
        s->nSubWin = 0;
        const bool firstSub = s->nFrame < 10;
        for (int k = 0; k < N; ++k) {
            if (firstSub) {
                for (int j = 0; j < 5; ++j) {
                    s->histS[k][j] = s->S[k];
                    s->histSt[k][j] = s->St[k];
                }
            } else {
                for (int j = 0; j < 4; ++j) {
                    s->histS[k][j] = s->histS[k][j + 1];
                    s->histSt[k][j] = s->histSt[k][j + 1];
                }
                s->histS[k][4] = s->SminSw[k];
                s->histSt[k][4] = s->StMinSw[k];
                int32_t a = s->histS[k][0], b = s->histSt[k][0];
                for (int j = 1; j < 5; ++j) {
                    a = minI(a, s->histS[k][j]);
                    b = minI(b, s->histSt[k][j]);
                }
                s->Smin[k] = a;
                s->StMin[k] = b;
                // The running minimum starts again from the present value for the next stretch.
                s->SminSw[k] = s->S[k];
                s->StMinSw[k] = s->St[k];
            }
        }
    } else {
        ++s->nSubWin;
    }

    for (int k = 0; k < N; ++k) {
        // The shift by 2 makes nNoiseFactor a Q13 number, so 8192 would leave the average
        // unchanged.
        s->lambda[k] = FixShl32(FixMulQ15(s->lambdaAvg[k], s->nNoiseFactor), 2);
        s->xiS[k] = (uint16_t)(((int64_t)xi3[k] * 9830 >> 15) + ((int64_t)s->xiS[k] * 22938 >> 15));
    }

    // Speech-presence terms: local, global and frame.
    int32_t xs[N], loc[N], Pl[N], Pg[N];
    for (int k = 0; k < N; ++k)
        xs[k] = s->xiS[k];
    smooth3(xs, loc);
    for (int k = 0; k < N; ++k) {
        int32_t g = 0;
        for (int j = 0; j <= 30; ++j) {
            // Taps beyond either end are skipped without rescaling, so the wide average is lower
            // near the edges.
            const int idx = k + j - 15;
            if (idx >= 0 && idx < N)
                g += (T_nrSmooth[j] * xs[idx]) >> 15;
        }
        Pl[k] = mapLog(log10Q15(loc[k]));
        Pg[k] = mapLog(log10Q15(g));
    }
    int64_t lsum = 0;
    for (int k = 2; k <= 126; ++k)
        lsum += Pl[k];
    // 262 / 32768 is 1/125, the mean over bins 2 to 126. Below a quarter the frame hardly looks
    // like speech, and the middle bins drop to the minimum.
    if ((lsum * 262) / 32768 <= 8191)
        for (int k = 16; k <= 113; ++k)
            Pl[k] = 33;
    int64_t xsum = 0;
    for (int k = 0; k < N; ++k)
        xsum += xs[k];
    const int32_t M = (int32_t)(xsum >> 7);
    const int32_t LM = log10Q15(M);
    int32_t Pf;
    // The frame term uses the same line as mapLog, but only while the mean falls; a mean that
    // holds or rises counts as speech at once, so onsets are not cut.
    if (LM < -32767)
        Pf = 33;
    else if (M < s->nPrevMeanXi && LM < -16384)
        Pf = (int32_t)(((((int64_t)LM * 32735 + 1072660480) >> 14) & ~(int64_t)1) + 33);
    else
        Pf = 32768;
    s->nPrevMeanXi = M;

    int64_t snrSum = 0;
    for (int k = s->nBandStart; k <= s->nBandEnd; ++k) {
        const int64_t q = 32768 - ((((int64_t)Pl[k] * Pg[k]) >> 15) * Pf >> 15);
        const int32_t g = gammaOf(P[k], s->lambda[k]);
        snrSum += g;
        int64_t xi = ((int64_t)s->g2gamma[k] * 29491 >> 15) +
                     (g == 65535 ? 6451 : ((int64_t)(g > 1024 ? g - 1024 : 0) * 3277 >> 15));
        if (xi < 16)
            xi = 16;
        s->xi[k] = (uint16_t)(xi > 65535 ? 65535 : xi);
        const int64_t nu = ((int64_t)g * xi) / (xi + 1024);
        const int64_t ratio = (xi << 15) / (xi + 1024);
        // At nu = 0 the exponential integral has no finite value, so the gain is set to 1. Above
        // 5.0 its correction is negligible and the plain ratio is enough.
        int64_t gh1;
        if (nu == 0)
            gh1 = 32768;
        else if (nu <= 5120)
            gh1 = (ratio * FixLsaFactor((int16_t)nu)) >> 15;
        else
            gh1 = ratio;
        int64_t p;
        if (q < 29491) {
            p = presence(q, xi, nu);
            p = p < 1 ? 1 : (p > 65535 ? 65535 : p);
        } else {
            p = 1;
        }
        s->powX[k] = FixAdd32(FixMulQ15(s->powX[k], 26214), FixMulQ15(P[k], 6554));
        const int km = k - 3 < 0 ? 0 : k - 3, kp = k + 3 > N - 1 ? N - 1 : k + 3;
        // The lower limit follows the noise share of the smoothed power, taking the smallest of
        // three noise values. With noise equal to power, r is 32768 and the limit about 4163, or
        // 0.127.
        const int32_t lmin = minI(minI(s->lambda[km], s->lambda[k]), s->lambda[kp]);
        int64_t r = div1((int64_t)(lmin < 0 ? 0 : lmin) << 15, s->powX[k]);
        r = r > 0xFFFFFFFFll ? 0xFFFFFFFFll : (r < 0 ? 0 : r);
        const int32_t gFloor = FixMulQ15(FixSqrt((uint32_t)r), 46);
        const int64_t lnH1 = FixLn((uint32_t)(gh1 > 0xFFFFFFFFll ? 0xFFFFFFFFll : gh1), 15);
        const int64_t lnMin = FixLn((uint32_t)(gFloor < 0 ? 0 : gFloor), 15);
        // Weighting the logarithms gives gh1^p * gFloor^(1-p). Gains of 1/2 and 1/8 at p = 16384
        // meet at 1/4, which is 256 in Q10.
        int64_t sum = (p * lnH1 + (32768 - p) * lnMin) >> 15;  // Q22
        sum >>= 12;                                             // Q10
        const int32_t gv = FixExp(10, FixSat16(sum));
        s->gain[k] = (uint16_t)(gv >= 65536 ? 65535 : gv);
        const int64_t g10 = gh1 >> 5;
        int64_t g2 = (g10 * g10) >> 10;
        g2 = g2 > 65535 ? 65535 : g2;
        int64_t g2g = (g2 * g) >> 10;
        // Kept for the next frame's SNR estimate. It uses the speech gain gh1 and not the final
        // gain, so the lower limit does not feed back.
        s->g2gamma[k] = (uint16_t)(g2g > 65535 ? 65535 : g2g);
    }
    // The result is the mean ratio in Q10 as long as the band holds 77 bins.
    return (int32_t)(snrSum / 77);
}
