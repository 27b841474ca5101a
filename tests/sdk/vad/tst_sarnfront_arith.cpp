// The front end's integer arithmetic against double precision, and its pool.
#include "SarnFrontLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Exercises the fixed-point helpers against references worked out in double precision or 64-bit
// integers, then the pool the front end allocates from, and last the 256-point real FFT with its
// inverse. Tolerances combine a share of the expected value with a few output steps, so they hold
// for both small and large results. The pool tests treat allocations as a stack: blocks go back
// newest first, and breaking that order must abort with the failed condition in the message.
TEST(FixArith, NormEdgesAndPowersOfTwo)
{
    EXPECT_EQ(FixNorm(0), 0);
    EXPECT_EQ(FixNorm(-1), 31);
    EXPECT_EQ(FixNorm(1), 30);
    EXPECT_EQ(FixNorm(0x40000000), 0);
    EXPECT_EQ(FixNorm(INT32_MAX), 0);
    EXPECT_EQ(FixNorm(INT32_MIN), 0);
    EXPECT_EQ(FixNorm(-2), 30);
    // The result is the left shift that brings the top set bit to bit 30: b = 0 needs 30, b = 30
    // needs none. Bit 31 is left out because it is the sign.
    for (int b = 0; b < 31; ++b)
        EXPECT_EQ(FixNorm((int32_t)1 << b), 30 - b) << b;
}

TEST(FixArith, MulQ15SplitsHalves)
{
    struct Case {
        int32_t v, c;
    } cases[] = {{1 << 20, 16384}, {-(1 << 20), 16384}, {123456789, -31200}, {-7, 29491}, {70000, 50000}, {-65536, 3277}};
    for (const Case& k : cases) {
        // Only the low half is rounded, and downwards. For v = -7, c = 29491 the low half is
        // 65529, giving 58975, and the high half is -1, giving -58982; the sum is -7 where the
        // exact product is about -6.3.
        const int64_t lo = ((int64_t)((uint32_t)k.v & 0xFFFF) * k.c) >> 15;
        const int64_t hi = 2 * (int64_t)(k.v >> 16) * k.c;
        EXPECT_EQ(FixMulQ15(k.v, k.c), (int32_t)(lo + hi)) << k.v;
        EXPECT_NEAR(FixMulQ15(k.v, k.c), (double)k.v * k.c / 32768.0, 1.0 + std::fabs(k.c) / 32768.0);
    }
}

TEST(FixArith, LnWithinQuantisation)
{
    for (int q : {-8, 0, 10, 15}) {
        // The argument is x + 1, so x = 0 has a finite logarithm and 0xFFFFFFFE is the largest
        // input whose sum still fits 32 bits. With q = 10, x = 1023 stands for 1.0 and gives 0.
        for (uint32_t x : {0u, 1u, 5u, 1023u, 1024u, 99999u, 123456789u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
            const double want = std::log(((double)x + 1.0) * std::ldexp(1.0, -q)) * 4194304.0;
            EXPECT_NEAR(FixLn(x, q), want, 4194304.0 / 1024.0) << x << " q " << q;
        }
    }
}

TEST(FixArith, SqrtWithinQuantisation)
{
    // The result carries 14 fraction bits: x = 3 gives 2 * 16384 = 32768, and 0xFFFFFFFE gives
    // 2^30, which still fits an int32_t.
    for (uint32_t x : {0u, 3u, 255u, 65535u, 1000000u, 0x3FFFFFFFu, 0x40000000u, 0xFFFFFFFEu}) {
        const double want = std::sqrt((double)x + 1.0) * 16384.0;
        EXPECT_NEAR(FixSqrt(x), want, want / 256.0 + 2.0) << x;
    }
}

TEST(FixArith, ExpWithinQuantisationAndSaturation)
{
    for (int q : {0, 8, 10, 15}) {
        for (int x = -32768; x <= 32767; x += 97) {
            const double arg = x / std::ldexp(1.0, q);
            // The shift rounds down, so the limits are not symmetric: results become 0 from an
            // argument of -6 downwards but saturate just above +5. With q = 10, x = 5120 gives d =
            // -5 and is computed, while 5121 gives -6 and saturates.
            const int32_t d = (-x) >> q;
            const int32_t got = FixExp(q, (int16_t)x);
            if (d > 5) {
                EXPECT_EQ(got, 0) << x;
            } else if (d < -5) {
                EXPECT_EQ(got, (int32_t)1 << (30 - q)) << x;
            } else {
                const double want = std::exp(arg) * std::ldexp(1.0, q);
                EXPECT_NEAR(got, want, want * 0.005 + 1.0) << "q " << q << " x " << x;
            }
        }
    }
}

TEST(FixArith, LsaFactorFollowsExponentialIntegral)
{
    EXPECT_EQ(T_lsa2[0], 36567);
    EXPECT_EQ(T_lsa2[511], 32787);
    for (int v : {5120, 6000, 32767})
        EXPECT_EQ(FixLsaFactor((int16_t)v), 32787);
    // exp(E1(v)/2) from a numeric integral of e^-t/t.
    auto e1 = [](double x) {
        double s = 0, h = 1e-4;
        for (double t = x; t < x + 60; t += h)
            s += h * (std::exp(-t) / t + 4 * std::exp(-(t + h / 2)) / (t + h / 2) + std::exp(-(t + h)) / (t + h)) / 6;
        return s;
    };
    for (int v : {1, 10, 512, 1023, 1024, 2048, 4000, 5119}) {
        // From 1024 up, arguments move in steps of 8/1024, so 5119 falls on index 511 and is
        // compared at 5112/1024. Below that, the added 1 keeps the argument off zero, where the
        // integral diverges.
        const double arg = v < 1024 ? (32.0 * v + 1) / 32768.0 : (1024 + 8 * ((v - 1024) >> 3)) / 1024.0;
        const double want = 32768.0 * std::exp(0.5 * e1(arg));
        EXPECT_NEAR(FixLsaFactor((int16_t)v), want, want * 0.01) << v;
    }
}

TEST(FrontPool, ReverseFreesReturnToRootAndGrowthStaysInPlace)
{
    std::vector<uint8_t> mem(4096 + 3);
    // The odd start address and the odd owner size below make the pool do its own aligning; the 3
    // spare bytes cover the shifted start.
    FrontUserSys sys{mem.data() + 1, 4096};
    FrontOSService* svc = nullptr;
    FrontPoolInit(&svc, sizeof(FrontOSService) + 5, &sys);
    ASSERT_EQ((uintptr_t)svc % alignof(FrontNode), 0u);
    const uint32_t remain = svc->nRemain;
    EXPECT_EQ(svc->pCurNode, &svc->tRoot);
    void* a = FrontPoolRealloc(svc, nullptr, 10);
    void* b = FrontPoolRealloc(svc, nullptr, 100);
    EXPECT_EQ((uintptr_t)a & 3u, 0u);
    EXPECT_EQ((uintptr_t)b & 3u, 0u);
    EXPECT_GE((uint8_t*)b, (uint8_t*)a + 12);
    EXPECT_EQ(FrontPoolRealloc(svc, b, 400), b);
    EXPECT_EQ(FrontPoolRealloc(svc, b, 50), b);
    // Shrinking b to 50 bytes does not give space back: the free pointer stays at the 400-byte
    // extent, so c must land beyond it.
    EXPECT_EQ(svc->pCurNode->pFree, (uint8_t*)b + 400);
    void* c = FrontPoolRealloc(svc, nullptr, 8);
    EXPECT_GE((uint8_t*)c, (uint8_t*)b + 400);
    EXPECT_EQ(FrontPoolFree(svc, c), 0);
    EXPECT_EQ(FrontPoolFree(svc, b), 0);
    EXPECT_EQ(FrontPoolFree(svc, a), 0);
    EXPECT_EQ(svc->pCurNode, &svc->tRoot);
    EXPECT_EQ(svc->tRoot.pNext, nullptr);
    EXPECT_EQ(svc->nRemain, remain);
}

TEST(FrontPoolDeathTest, MisuseNamesTheCondition)
{
    std::vector<uint8_t> mem(1024);
    FrontUserSys sys{mem.data(), 1024};
    FrontOSService* svc = nullptr;
    FrontPoolInit(&svc, sizeof(FrontOSService), &sys);
    void* a = FrontPoolRealloc(svc, nullptr, 16);
    FrontPoolRealloc(svc, nullptr, 16);
    // The second allocation is now the newest, so freeing a breaks the order. Each death statement
    // runs in a child process, which leaves this pool unchanged for the next check.
    EXPECT_DEATH(FrontPoolFree(svc, a), "pMem == pCurNode->pBuf");
    EXPECT_DEATH(FrontPoolRealloc(svc, nullptr, 4096), "pHeapEnd");
    FrontUserSys none{nullptr, 1024};
    EXPECT_DEATH(FrontPoolInit(&svc, 64, &none), "pUserSys->pWorkBuffer");
}

namespace {
// Double DFT of real input.
void dft(const std::vector<double>& x, std::vector<double>& re, std::vector<double>& im)
{
    const int n = (int)x.size();
    re.assign(n / 2 + 1, 0);
    im.assign(n / 2 + 1, 0);
    for (int k = 0; k <= n / 2; ++k)
        for (int t = 0; t < n; ++t) {
            re[k] += x[t] * std::cos(2 * M_PI * k * t / n);
            im[k] -= x[t] * std::sin(2 * M_PI * k * t / n);
        }
}
}  // namespace

TEST(FixRealFFT, MatchesDoubleDftAfterBlockExponent)
{
    uint32_t seed = 12345;
    for (int amp : {40, 3000, 30000}) {
        int32_t in[256];
        std::vector<double> x(256);
        for (int n = 0; n < 256; ++n) {
            seed = seed * 1103515245u + 12345u;
            const int s = (int)((seed >> 16) % (2 * amp + 1)) - amp;
            in[n] = s * T_nrWindow[n < 128 ? n : 255 - n];
            x[n] = in[n];
        }
        int16_t re[256], im[256];
        const int a = FixRealFFT256(in, re, im);
        // One output step is worth 2^(18 - a) in DFT units, so a larger a means finer output.
        const int e = 18 - a;
        std::vector<double> dr, di;
        dft(x, dr, di);
        double peak = 0, err = 0;
        for (int k = 0; k <= 128; ++k) {
            // All bins share one exponent, so the error is judged against the largest bin; a weak
            // bin may be off by much of its own size.
            peak = std::max(peak, std::hypot(dr[k], di[k]));
            err = std::max(err, std::hypot(re[k] * std::ldexp(1.0, e) - dr[k], im[k] * std::ldexp(1.0, e) - di[k]));
        }
        EXPECT_LT(err, peak * 0.01 + std::ldexp(8.0, e)) << amp;
        for (int k = 1; k < 128; ++k) {
            EXPECT_EQ(re[256 - k], re[k]);
            EXPECT_EQ(im[256 - k], -im[k]);
        }
        // And back: the inverse returns the input within its quantisation.
        int16_t y[256];
        const int i = FixRealIFFT256(re, im, y);
        for (int n = 0; n < 256; ++n) {
            // y * 2^i is in the units of re and im; the forward exponent e then brings it back to
            // the units of the input.
            const double back = y[n] * std::ldexp(1.0, i) * std::ldexp(1.0, e);
            EXPECT_NEAR(back, x[n], peak / 256.0 * 0.05 + std::ldexp(16.0, e)) << n;
        }
    }
}
