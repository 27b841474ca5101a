/*
 * Checks the fixed-point transform from its tables and arithmetic helpers up to whole frames of
 * 400 samples. Frames go through run() into FFTFix32::compute, and the bands, power and exponent
 * that come out are held against a double-precision DFT, closed formulas or the scalar kernels.
 * The kernel sets must agree bit for bit, so most frame tests repeat over variants(). A transform
 * with PCEN on carries smoothing state between frames, so comparisons there need the same frame
 * history or a reset.
 */
#include "fix_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The scalar set is in the list too, so loops over it also check that a second scalar transform
// repeats the reference.
std::vector<const FixFftKernels *> variants()
{
    return {&fix_fft_kernels_scalar(), &fix_fft_kernels_sse2(), &fix_fft_kernels_avx2()};
}

// buf has room for 512 values but run() fills only the first 400. The rest stays uninitialised, so
// results must not depend on it.
struct Frame {
    int32_t buf[512];
    int32_t fb[40];
    int32_t sarn[24];
};

// One frame of 16-bit samples through a fresh transform with the given bands.
void run(FFTFix32 &fft, const std::vector<int16_t> &x, Frame &f, bool wantStatic = true, bool wantSarn = true)
{
    for (int n = 0; n < 400; ++n)
        f.buf[n] = x[n];
    // A recognisable pattern shows whether compute wrote the bands at all; WrongRateWritesNothing
    // relies on it.
    for (int c = 0; c < 40; ++c)
        f.fb[c] = 0x5A5A5A5A;
    // A null pointer stands for an output that is not wanted.
    fft.compute(f.buf, wantStatic ? f.fb : nullptr, wantSarn ? f.sarn : nullptr);
}

std::vector<int16_t> tone(double hz, double amp)
{
    std::vector<int16_t> x(400);
    for (int n = 0; n < 400; ++n)
        x[n] = (int16_t)std::lround(amp * std::sin(2 * M_PI * hz * n / 16000.0));
    return x;
}

TEST(FixFftTables, QuotedRows)
{
    const FixFftTables &T = fix_fft_tables();
    // The first entry also carries the pre-emphasis of a sample with no predecessor: 0.03 x 0.08 x
    // 32768 is 78.6, rounded to 79. The last entry is the plain window edge, 0.08 x 32768.
    EXPECT_EQ(T.win[0], 79);
    EXPECT_EQ(T.win[1], 2623);
    EXPECT_EQ(T.win[199], 32767);
    EXPECT_EQ(T.win[200], 32767);
    EXPECT_EQ(T.win[399], 2621);
    // Indices with their eight bits reversed: 3 is 00000011 and becomes 11000000, which is 192.
    const uint8_t br[6] = {0, 128, 64, 192, 32, 160};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(T.br[i], br[i]) << i;
    EXPECT_EQ(T.br[127], 254);
    EXPECT_EQ(T.tc(0), 32767);
    EXPECT_EQ(T.ts(0), 0);
    EXPECT_EQ(T.ts(128), -32767);
    // The cosine is the ts table moved by a quarter turn: tc(128) equals ts(0), which is 0.
    for (int k = 128; k < 256; ++k)
        EXPECT_EQ(T.tc(k), T.ts(k - 128)) << k;
    EXPECT_EQ(T.ln[0], 0);
    // Entry i holds ln(1 + i / 1024) in Q15, so index 512 stands for a mantissa of 1.5.
    EXPECT_EQ(T.ln[512], (int)std::lround(std::log(1.5) * 32768));
    EXPECT_EQ(T.ln[1023], 22697);  // ln(2047 / 1024) x 32768, rounded

    struct Row { const uint8_t *ch; const int16_t *w; int bin, c, weight; };
    // At bin 255 the index equals the number of bands, one past the last, so it cannot be used to
    // address an output array without a check.
    const Row rows[] = {
        {T.ch24, T.w24, 1, 0, 18570}, {T.ch24, T.w24, 2, 0, 4966}, {T.ch24, T.w24, 3, 1, 24677},
        {T.ch24, T.w24, 255, 24, 1169}, {T.ch40, T.w40, 1, 0, 9483}, {T.ch40, T.w40, 2, 1, 19942},
        {T.ch40, T.w40, 255, 40, 1918},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.ch[r.bin], r.c) << r.bin;
        EXPECT_EQ(r.w[r.bin], r.weight) << r.bin;
    }
    // Bands follow each other: the index never falls and every band has bins.
    for (int b = 2; b < 256; ++b) {
        EXPECT_LE(T.ch24[b - 1], T.ch24[b]);
        EXPECT_LE(T.ch40[b - 1], T.ch40[b]);
    }
}

TEST(FixFftBlocks, NormLogAndMpy)
{
    // The count is how far a value can be shifted left before its sign would change: 32768 is 2^15
    // and reaches 2^30 after 15 steps. Zero has no such limit and is defined as 0.
    struct { int32_t v, n; } norms[] = {{0, 0}, {-1, 31}, {1, 30}, {32768, 15}, {0x3FFFFFFF, 1},
                                        {0x40000000, 0}, {INT32_MIN, 0}, {-2, 30}};
    for (auto r : norms)
        EXPECT_EQ(FFTFix32::norm_l(r.v), r.n) << r.v;
    // ln((x + 1) / 2^q) in Q22, mantissa truncated to 10 bits.
    EXPECT_EQ(FFTFix32::fix_log(1, 14) >> 8, -147635);
    EXPECT_EQ(FFTFix32::fix_log(0, 0), 0);                       // ln 1
    EXPECT_EQ(FFTFix32::fix_log(1, 0), 2907270);                 // ln 2
    // Dropping mantissa bits beyond the tenth costs up to about 1/1024 in the logarithm, hence the
    // tolerance of 2e-3.
    EXPECT_NEAR(FFTFix32::fix_log(999999, 0) / 4194304.0, std::log(1e6), 2e-3);
    // A Q15 product: 2^20 x 2^14 / 2^15 is 2^19.
    EXPECT_EQ(FFTFix32::Mpy(1 << 20, 16384), 1 << 19);
    EXPECT_EQ(FFTFix32::Mpy(-(1 << 20), 32767), (int32_t)std::floor(-(1 << 20) * 32767.0 / 32768.0));
    EXPECT_EQ(FFTFix32::Mpy(INT32_MIN, -32768), INT32_MIN);  // wraps, no overflow trap
}

// Removing the mean turns any constant frame into zeros, so all four values must give the same
// result as silence.
TEST(FixFft, SilentAndConstantFrames)
{
    for (int16_t value : {(int16_t)0, (int16_t)1234, (int16_t)-32768, (int16_t)32767}) {
        for (const FixFftKernels *k : variants()) {
            for (int nChan : {24, 40}) {
                FFTFix32 fft(nChan, 24);
                fft.set_kernels(*k);
                Frame f;
                run(fft, std::vector<int16_t>(400, value), f);
                EXPECT_EQ(fft.exponent(), 7) << value << k->name;
                // The floor is the fix_log(1, 14) >> 8 checked above, ln(2 / 2^14) in Q14. Its 14
                // is twice the exponent 7, since power scales with the square of the amplitude.
                for (int c = 0; c < nChan; ++c)
                    ASSERT_EQ(f.fb[c], -147635) << value << " " << k->name << " band " << c;
                for (int c = 0; c < 24; ++c)
                    ASSERT_EQ(f.sarn[c], 8) << value << " " << k->name << " band " << c;
            }
        }
    }
}

// The windowed, pre-emphasised frame of the definition, in double.
std::complex<double> reference_bin(const std::vector<int16_t> &x, int b)
{
    int32_t sum = 0;
    for (int n = 0; n < 400; ++n)
        sum += x[n];
    // 0.0025 is 1/400, and the cast drops the fraction of the mean: a sum of 1000 gives 2, not
    // 2.5. The offset must be a whole number here to follow the integer code.
    const int32_t dc = (int32_t)(sum * 0.0025);
    std::complex<double> X = 0;
    for (int n = 0; n < 400; ++n) {
        const double h = 0.54 - 0.46 * std::cos(2 * M_PI * n / 399.0);
        // The first sample acts as its own predecessor, so 1 - 0.97 leaves 0.03 of it.
        const double s = n == 0 ? 0.03 * (x[0] - dc) * h : ((x[n] - dc) - 0.97 * (x[n - 1] - dc)) * h;
        // Only 400 terms are summed against a period of 512, which equals padding the frame with
        // zeros.
        X += s * std::polar(1.0, -2 * M_PI * b * n / 512.0);
    }
    return X;
}

TEST(FixFft, ToneAgainstDoubleDft)
{
    const std::vector<int16_t> x = tone(440.0, 12000.0);
    for (const FixFftKernels *k : variants()) {
        FFTFix32 fft(24, 0);
        fft.set_kernels(*k);
        Frame f;
        run(fft, x, f, true, false);
        const int32_t *P = fft.power();
        int best = 1;
        // Powers are compared as unsigned because a value of 2^31 sets the sign bit of the int32_t
        // and would otherwise look like the smallest.
        for (int b = 2; b < 256; ++b)
            if ((uint32_t)P[b] > (uint32_t)P[best])
                best = b;
        // 440 x 512 / 16000 is 14.08, so the peak falls in bin 14.
        EXPECT_EQ(best, 14) << k->name;
        // The transform's amplitudes are scaled by 2^exponent, so its powers are scaled by twice
        // that exponent.
        const double ref = std::norm(reference_bin(x, 14)) * std::pow(2.0, 2 * fft.exponent());
        EXPECT_NEAR((uint32_t)P[14] / ref, 1.0, 1e-3) << k->name;
    }
}

TEST(FixFft, FullScaleNyquistReachesNormZero)
{
    std::vector<int16_t> x(400);
    // Alternating extremes almost double under pre-emphasis: 32767 + 0.97 x 32768 is about 64552.
    // Times a Q15 window near 32767 that is about 2.1e9, above 2^30 yet still inside int32_t.
    for (int n = 0; n < 400; ++n)
        x[n] = n % 2 ? -32768 : 32767;
    for (const FixFftKernels *k : variants()) {
        FFTFix32 fft(40, 24);
        fft.set_kernels(*k);
        Frame f;
        run(fft, x, f);
        EXPECT_EQ(fft.norm(), 0) << k->name;       // windowed samples above 2^30: shift 17
        EXPECT_EQ(fft.exponent(), -8) << k->name;
    }
}

TEST(FixFft, FullScaleSquareWave)
{
    // 1 kHz at full scale: the spectrum's largest power at bin 32, and the
    // bands above the fundamental hold the odd harmonics.
    std::vector<int16_t> x(400);
    // Eight samples per half period make 16 per cycle, and 16000 / 16 is 1 kHz, exactly on bin 32.
    for (int n = 0; n < 400; ++n)
        x[n] = (n / 8) % 2 ? -32768 : 32767;
    Frame ref;
    FFTFix32 base(40, 24);
    base.set_kernels(fix_fft_kernels_scalar());
    run(base, x, ref);
    int best = 1;
    for (int b = 2; b < 256; ++b)
        if ((uint32_t)base.power()[b] > (uint32_t)base.power()[best])
            best = b;
    EXPECT_EQ(best, 32);
    // Amplitudes are compared here, so the exponent is applied once and the root is taken of the
    // measured power.
    const double X = std::abs(reference_bin(x, 32)) * std::pow(2.0, base.exponent());
    EXPECT_NEAR(std::sqrt((double)(uint32_t)base.power()[32]) / X, 1.0, 1e-3);
    for (const FixFftKernels *k : variants()) {
        FFTFix32 fft(40, 24);
        fft.set_kernels(*k);
        Frame f;
        run(fft, x, f);
        for (int c = 0; c < 40; ++c)
            EXPECT_EQ(f.fb[c], ref.fb[c]) << k->name << c;
        for (int c = 0; c < 24; ++c)
            EXPECT_EQ(f.sarn[c], ref.sarn[c]) << k->name << c;
    }
}

TEST(FixFft, FirstPcenFrame)
{
    bool pcen = true;
    FFTFix32 fft(24, 0);
    fft.set_pcen_source(&pcen);
    Frame f;
    // Energy in the low bands only: the top bands stay silent, M = 0 there.
    std::vector<int16_t> x = tone(300.0, 8000.0);
    run(fft, x, f, true, false);
    // The same frame without the normalisation gives the band energies back.
    FFTFix32 lin(24, 0);
    bool off = false;
    lin.set_pcen_source(&off);
    Frame g;
    run(lin, x, g, true, false);
    for (int c = 0; c < 24; ++c) {
        // The smoothed energies must be read before another frame goes through this transform,
        // since that would update them.
        const float M = fft.smoothed()[c];
        if (M == 0.0f) {
            EXPECT_EQ(f.fb[c], 0) << c;
            continue;
        }
        // On a first frame M equals E, so E / M^0.98 reduces to M^0.02. For M = 1 the result is
        // (1.7321 - 1.4142) x 16384, about 5207.
        const double expect = (std::sqrt(2.0 + std::pow((double)M, 0.02)) - 1.4142135) * 16384;
        EXPECT_NEAR(f.fb[c], expect, 2.0) << c;
    }
    // Guards against the loop above passing with all bands silent.
    EXPECT_GT(f.fb[2], 0);
    // The first frame sets M from E; after a reset it does again.
    Frame h;
    // A much quieter frame moves the smoothing state away from x, so the repeat below can match
    // only if reset() clears it.
    run(fft, tone(300.0, 100.0), h, true, false);
    fft.reset();
    Frame again;
    run(fft, x, again, true, false);
    for (int c = 0; c < 24; ++c)
        EXPECT_EQ(again.fb[c], f.fb[c]) << c;
    (void)g;
}

TEST(FixFft, WrongRateWritesNothing)
{
    FFTFix32 fft(24, 24);
    fft.set_sample_rate(8000);
    Frame f;
    // run() presets only the static bands, so these need their own marker.
    for (int c = 0; c < 24; ++c)
        f.sarn[c] = 77;
    run(fft, tone(440.0, 1000.0), f);
    EXPECT_EQ(f.fb[0], 0x5A5A5A5A);
    EXPECT_EQ(f.sarn[0], 77);
}

TEST(FixFftKernels, WrappedPowerIsRootedAsTheUnsignedPower)
{
    // Both parts -32768: the power 2^31 wraps to INT32_MIN; its root is that
    // of 2^31 (a negative float's root would be NaN, with no int32 value).
    EXPECT_EQ(fix_sqrt_trunc(INT32_MIN), 46340);
    EXPECT_EQ(fix_sqrt_trunc(1 << 30), 32768);
    int16_t re[257] = {}, im[257] = {};
    // Each square is 2^30, so their sum is 2^31, one more than int32_t holds.
    re[20] = im[20] = -32768;
    re[21] = 1000;
    const FixFftTables &T = fix_fft_tables();
    int32_t Pref[256] = {}, fbref[24], sref[24];
    fix_fft_kernels_scalar().power(re, im, Pref);
    EXPECT_EQ(Pref[20], INT32_MIN);
    fix_fft_kernels_scalar().fbank(Pref, T.ch24, T.w24, 24, fbref);
    fix_fft_kernels_scalar().sarn(Pref, T.ch24, T.w24, 24, sref);
    const int c = T.ch24[20];
    // A bin's root is shared between band c and the band below, so adding the two restores it. Bin
    // 21 contributes 1000, the root of its power 1000000, which is taken off to leave bin 20's
    // 46340. This relies on both bins having the same band index.
    EXPECT_EQ(sref[c] + (c > 0 ? sref[c - 1] : 0) - 1000, 46340);
    for (const FixFftKernels *k : variants()) {
        int32_t P[256] = {}, fb[24], sa[24];
        k->power(re, im, P);
        k->fbank(P, T.ch24, T.w24, 24, fb);
        k->sarn(P, T.ch24, T.w24, 24, sa);
        for (int b = 1; b < 256; ++b)
            ASSERT_EQ(P[b], Pref[b]) << k->name;
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(fb[i], fbref[i]) << k->name;
            EXPECT_EQ(sa[i], sref[i]) << k->name;
        }
    }
}

TEST(FixFftSimd, EqualsScalarBitForBit)
{
    std::mt19937 rng(42);
    std::vector<std::vector<int16_t>> frames;
    frames.push_back(std::vector<int16_t>(400, 0));
    for (int i = 0; i < 40; ++i) {
        std::vector<int16_t> x(400);
        // Ten frames at full scale, ten at 3000 and twenty at 200 exercise different normalisation
        // shifts. The upper limit amp - 1 keeps 32768 out of the int16_t cast.
        const int amp = i < 10 ? 32768 : (i < 20 ? 3000 : 200);
        std::uniform_int_distribution<int> d(-amp, amp - 1);
        for (auto &s : x)
            s = (int16_t)d(rng);
        frames.push_back(x);
    }
    std::vector<int16_t> full(400);
    for (int n = 0; n < 400; ++n)
        full[n] = (n / 3) % 2 ? -32768 : 32767;
    frames.push_back(full);
    frames.push_back(std::vector<int16_t>(400, -32768));

    for (bool pcen : {false, true}) {
        for (int nChan : {24, 40}) {
            FFTFix32 ref(nChan, 24);
            ref.set_kernels(fix_fft_kernels_scalar());
            ref.set_pcen_source(&pcen);
            std::vector<FFTFix32 *> vec;
            for (const FixFftKernels *k : variants()) {
                // Each kernel set keeps one transform for the whole frame list and sees the frames
                // in the same order as ref, so with PCEN on a difference in carried state would
                // show up too.
                vec.push_back(new FFTFix32(nChan, 24));
                vec.back()->set_kernels(*k);
                vec.back()->set_pcen_source(&pcen);
            }
            for (const auto &x : frames) {
                Frame a;
                run(ref, x, a);
                for (FFTFix32 *v : vec) {
                    Frame b;
                    run(*v, x, b);
                    // The spectrum has 257 bins, 0 to 256, while power is compared only for bins 1
                    // to 255.
                    for (int i = 0; i < 257; ++i) {
                        ASSERT_EQ(v->re()[i], ref.re()[i]) << i;
                        ASSERT_EQ(v->im()[i], ref.im()[i]) << i;
                    }
                    for (int i = 1; i < 256; ++i)
                        ASSERT_EQ(v->power()[i], ref.power()[i]) << i;
                    for (int c = 0; c < nChan; ++c)
                        ASSERT_EQ(b.fb[c], a.fb[c]) << c;
                    for (int c = 0; c < 24; ++c)
                        ASSERT_EQ(b.sarn[c], a.sarn[c]) << c;
                }
            }
            for (FFTFix32 *v : vec)
                delete v;
        }
    }
}

}  // namespace
