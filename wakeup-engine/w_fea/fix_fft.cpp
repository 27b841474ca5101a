/*
 * Computes filterbank values from a 400-sample frame in integer arithmetic, with floating point
 * kept to table building, square roots and PCEN. compute() calls transform(), which windows the
 * caller's buffer in place and passes it with its headroom to spectrum(); the resulting spectrum
 * becomes power and then one or both filterbanks. A block exponent travels with the data and is
 * undone in the final log, PCEN or shift. The heavy steps go through a replaceable kernel table
 * over shared constant tables. Apart from PCEN's running average, one frame's values do not depend
 * on earlier frames.
 */
#include "fix_fft.h"

#include "fea_log.h"
#include "wkx_int.h"

#include <cmath>
#include <cstring>

namespace {

// Truncation toward zero, limited to the int16 range the tables use.
int16_t trunc16(double v, int32_t lo, int32_t hi)
{
    double t = std::trunc(v);
    if (t > hi)
        t = hi;
    if (t < lo)
        t = lo;
    return (int16_t)t;
}

// Places B + 2 edges evenly on the mel scale from 0 to 8000 Hz and records, per FFT bin, the edge
// interval it falls in and the share owed to the band whose slope is falling there. For B = 24 the
// edges are about 113.6 mel apart; bin 1 (31.25 Hz, about 49.2 mel) gets ch = 0 and a weight near
// 0.57.
void make_bands(int B, bool nearest, uint8_t *ch, int16_t *w)
{
    auto mel = [](double f) { return 1127.0 * std::log(1.0 + f / 700.0); };
    // Sized for the largest use, B = 40, which needs 42 edges.
    double edge[42];
    const double top = mel(8000.0);
    for (int j = 0; j < B + 2; ++j)
        edge[j] = top * j / (B + 1);
    ch[0] = 0;
    w[0] = 0;
    for (int b = 1; b < 256; ++b) {
        const double m = mel(31.25 * b);
        int j = 0;
        // The bound stops j at B, so edge[j + 1] below stays within the B + 2 edges filled above.
        while (j + 1 < B + 1 && edge[j + 1] <= m)
            ++j;
        const double f = (edge[j + 1] - m) / (edge[j + 1] - edge[j]) * 32768.0;
        ch[b] = (uint8_t)j;
        w[b] = nearest ? (int16_t)std::lround(f) : (int16_t)std::trunc(f);
    }
}

FixFftTables make_tables()
{
    FixFftTables t;
    const double pi = 3.14159265358979323846;
    t.win[0] = 79;  // 0.03 x the window's first factor: pre-emphasis of sample 0
    for (int n = 1; n < 400; ++n)
        t.win[n] = trunc16((0.54 - 0.46 * std::cos(2.0 * pi * n / 399.0)) * 32768.0, -32767, 32767);
    // The reversed index is doubled because the frame is treated as interleaved complex numbers,
    // even samples real and odd ones imaginary. For i = 1 the reversal is 64, so br is 128, the
    // real part of z[64].
    for (int i = 0; i < 128; ++i) {
        int r = 0;
        for (int bit = 0; bit < 7; ++bit)
            if (i & (1 << bit))
                r |= 1 << (6 - bit);
        t.br[i] = (uint8_t)(2 * r);
    }
    // cos(0) scales to 32768, which int16 cannot hold, so trunc16 limits it to 32767. The sine
    // half must follow directly: tc(k) for k >= 128 runs on into it, as -sin(x - 90 degrees)
    // equals cos(x).
    for (int k = 0; k < 128; ++k)
        t.tw[k] = trunc16(std::cos(2.0 * pi * k / 512.0) * 32768.0, -32767, 32767);
    for (int k = 0; k < 256; ++k)
        t.tw[128 + k] = trunc16(-std::sin(2.0 * pi * k / 512.0) * 32768.0, -32767, 32767);
    for (int i = 0; i < 1024; ++i)
        t.ln[i] = (int16_t)std::lround(std::log(1.0 + i / 1024.0) * 32768.0);
    make_bands(24, false, t.ch24, t.w24);
    make_bands(40, true, t.ch40, t.w40);
    // Stages have halves 2, 4, ... 128, stored from offset half - 2; the last starts at 126 and
    // ends exactly at the 254 entries available.
    for (int s = 7; s >= 1; --s) {
        const int half = 1 << (8 - s);
        for (int j = 0; j < half; ++j) {
            t.stc[half - 2 + j] = t.tw[j << s];  // TC over the shared array
            t.sts[half - 2 + j] = t.tw[128 + (j << s)];
        }
    }
    return t;
}

// Reference kernels, step by step as the transform is defined.

int32_t window_scalar(int32_t *buf, int32_t dc)
{
    const int16_t *W = fix_fft_tables().win;
    // The seed caps the headroom at 15, since norm_l(32768) is 15. Without it a quiet frame could
    // give a larger norm and make the shift 17 - norm in spectrum() negative.
    uint32_t m = 32768;
    // Runs from the end to the start because each output needs the still unwindowed buf[n - 1].
    // The factor -31785 is -0.97 in Q15, so the results are Q15 samples.
    for (int n = 399; n >= 1; --n) {
        const int32_t v = wkx_add32(wkx_shl32(wkx_sub32(buf[n], dc), 15), wkx_mul32(wkx_sub32(buf[n - 1], dc), -31785));
        buf[n] = FFTFix32::Mpy(v, W[n]);
        m |= buf[n] < 0 ? 0u - (uint32_t)buf[n] : (uint32_t)buf[n];
    }
    buf[0] = wkx_mul32(wkx_sub32(buf[0], dc), 79);
    return (int32_t)m;
}

void stages_scalar(const int32_t *buf, int shift, int32_t r, int16_t *re, int16_t *im)
{
    fix_fft_first_stage_scalar(buf, shift, r, re, im);
    for (int s = 7; s >= 1; --s)
        fix_fft_stage_scalar(re, im, s);
}

void split_scalar(int16_t *re, int16_t *im)
{
    // The complex spectrum is periodic, so bin 256 equals bin 0. Copying it lets the split pair k
    // with 256 - k from k = 0 on, and requires at least 257 entries in re and im.
    re[256] = re[0];
    im[256] = im[0];
    fix_fft_split_scalar(re, im, 0, 128);
}

void power_scalar(const int16_t *re, const int16_t *im, int32_t *P)
{
    // Reaches 2^31 when both parts are -32768: formed unsigned, kept wrapped.
    for (int b = 1; b < 256; ++b)
        P[b] = (int32_t)((uint32_t)(re[b] * re[b]) + (uint32_t)(im[b] * im[b]));
}

void fbank_scalar(const int32_t *P, const uint8_t *ch, const int16_t *w, int32_t nChan, int32_t *out)
{
    for (int c = 0; c < nChan; ++c)
        out[c] = 0;
    for (int b = 1; b < 256; ++b) {
        const int32_t wp = FFTFix32::Mpy(P[b], w[b]);
        const int c = ch[b];
        // The rising share is taken by subtraction, so both shares add up to P[b] exactly: P =
        // 1000 with w = 16384 gives 500 to each neighbour. Bins with c = 0 have no band below, and
        // bins with c = nChan none above, so that share is dropped.
        if (c < nChan)
            out[c] = wkx_add32(out[c], wkx_sub32(P[b], wp));
        if (c >= 1 && c <= nChan)
            out[c - 1] = wkx_add32(out[c - 1], wp);
    }
}

// Same band split as fbank_scalar, but over amplitudes, so the result scales with 2^e instead of
// 2^(2e).
void sarn_scalar(const int32_t *P, const uint8_t *ch, const int16_t *w, int32_t nSarn, int32_t *out)
{
    for (int c = 0; c < nSarn; ++c)
        out[c] = 0;
    for (int b = 1; b < 256; ++b) {
        const int32_t a = fix_sqrt_trunc(P[b]);
        const int32_t wa = FFTFix32::Mpy(a, w[b]);
        const int c = ch[b];
        if (c < nSarn)
            out[c] = wkx_add32(out[c], wkx_sub32(a, wa));
        if (c >= 1 && c <= nSarn)
            out[c - 1] = wkx_add32(out[c - 1], wa);
    }
}

const FixFftKernels kScalar = {"scalar", window_scalar, stages_scalar, split_scalar, power_scalar, fbank_scalar, sarn_scalar};

// A float result as int32, truncated; what has no int32 value gives 0.
int32_t float_to_i32(float v)
{
    // Written as a negated range test so that NaN fails it too; converting such a value to int32
    // would be undefined.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return 0;
    return (int32_t)v;
}

}  // namespace

const FixFftTables &fix_fft_tables()
{
    static const FixFftTables t = make_tables();
    return t;
}

const FixFftKernels &fix_fft_kernels_scalar() { return kScalar; }

// Must not be called without the CPU check below: the code behind it may use instructions the
// processor lacks.
const FixFftKernels &fix_fft_kernels_avx2_unchecked();

const FixFftKernels &fix_fft_kernels_avx2()
{
    // The check runs once and is cached. __builtin_cpu_init() prepares the feature data in case
    // this is reached before constructors have run.
    static const bool ok = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return ok ? fix_fft_kernels_avx2_unchecked() : fix_fft_kernels_sse2();
}

const FixFftKernels &fix_fft_kernels_best() { return fix_fft_kernels_avx2(); }

int32_t FFTFix32::Mpy(int32_t a, int16_t w)
{
    // a x w / 32768 as a 32-by-16-bit fractional multiply, wrapping.
    const int32_t lo = (int32_t)(((uint32_t)a & 0xFFFFu) * (uint32_t)(int32_t)w) >> 15;
    return wkx_add32(lo, wkx_mul32(wkx_mul32(a >> 16, w), 2));
}

int32_t FFTFix32::norm_l(int32_t v)
{
    // Zero and -1 both give x = 0 below, which no shift raises, so the loop would not end without
    // these two returns.
    if (v == 0)
        return 0;
    if (v == -1)
        return 31;
    uint32_t x = (uint32_t)(v ^ (v >> 31));
    int32_t n = 0;
    while (x <= 0x3FFFFFFFu) {
        x <<= 1;
        ++n;
    }
    return n;
}

int32_t FFTFix32::fix_log(int32_t x, int16_t q)
{
    // Formed as unsigned, so a band sum that wrapped negative is read as the large value it stands
    // for. The steps below move the leading one to bit 31 and count the shifts in e.
    uint32_t u = (uint32_t)x + 1u;
    int32_t e = q;
    if (u < 65536u) {
        u <<= 16;
        e += 16;
    }
    if (!(u & 0xFF000000u)) {
        u <<= 8;
        e += 8;
    }
    if (!(u & 0xF0000000u)) {
        u <<= 4;
        e += 4;
    }
    if (!(u & 0xC0000000u)) {
        u <<= 2;
        e += 2;
    }
    if (!(u & 0x80000000u)) {
        u <<= 1;
        e += 1;
    }
    // The ten bits under the leading one index the table, whose Q15 value times 128 is Q22;
    // 2907270 is ln 2 in Q22. For x = 1, q = 0, u is 2 and e ends at 30, so the result is 0 + 1 x
    // 2907270.
    const int i = (int)((u >> 21) & 0x3FFu);
    return wkx_add32(fix_fft_tables().ln[i] * 128, wkx_mul32(31 - e, 2907270));
}

void fix_fft_split_scalar(int16_t *re, int16_t *im, int k0, int k1)
{
    // All four values of a k are read before any is written; bin 128 stays.
    const FixFftTables &T = fix_fft_tables();
    for (int k = k0; k < k1; ++k) {
        const int32_t rk = re[k], ik = im[k], rn = re[256 - k], in = im[256 - k];
        const int32_t U = (ik + in + 1) >> 1;
        const int32_t V = (rn - rk + 1) >> 1;
        const int32_t G = (rk + rn + 1) >> 1;
        const int32_t H = (ik - in + 1) >> 1;
        const int32_t ts = T.ts(k), tc = T.tc(k);
        const int32_t T1 = (U * ts + V * tc + 16384) >> 15;
        const int32_t T2 = (U * tc - V * ts + 16384) >> 15;
        // Rounded separately, since it is not just -T2: if the product is 16384, T2 becomes 1
        // while T3 becomes 0.
        const int32_t T3 = (V * ts - U * tc + 16384) >> 15;
        re[k] = wkx_low16(G + T2);
        im[k] = wkx_low16(H + T1);
        re[256 - k] = wkx_low16(G + T3);
        im[256 - k] = wkx_low16(T1 - H);
    }
}

// The twiddle of this stage is 1, so no multiplication is needed. Indices reach p + 257 = 511, so
// the zero padding after the 400 samples must already be in place.
void fix_fft_first_stage_scalar(const int32_t *buf, int shift, int32_t r, int16_t *re, int16_t *im)
{
    // 2-point sums of z[k] and z[k + 128], k in bit-reversed order.
    const uint8_t *BR = fix_fft_tables().br;
    for (int i = 0; i < 128; ++i) {
        const int p = BR[i];
        re[2 * i] = wkx_low16(wkx_add32(wkx_add32(buf[p], r), buf[p + 256]) >> shift);
        re[2 * i + 1] = wkx_low16(wkx_sub32(wkx_add32(buf[p], r), buf[p + 256]) >> shift);
        im[2 * i] = wkx_low16(wkx_add32(wkx_add32(buf[p + 1], r), buf[p + 257]) >> shift);
        im[2 * i + 1] = wkx_low16(wkx_sub32(wkx_add32(buf[p + 1], r), buf[p + 257]) >> shift);
    }
}

// Butterflies of span 2 x half, in place: s = 7 has half 2 and twiddle indices 0 and 128, s = 1
// has half 128. Halving with rounding limits growth; as s = 4 skips it, the seven stages scale by
// 2^-6, which spectrum() subtracts from the exponent.
void fix_fft_stage_scalar(int16_t *re, int16_t *im, int s)
{
    const FixFftTables &T = fix_fft_tables();
    const int half = 1 << (8 - s);
    const int span = 2 * half;
    for (int j = 1; j <= half; ++j) {
        const int32_t c = T.tc((j - 1) << s);
        const int32_t t = T.ts((j - 1) << s);
        for (int p = j - 1; p < 256; p += span) {
            const int32_t xr = re[p + half];
            const int32_t xi = im[p + half];
            const int32_t tr = (xr * c - xi * t + 16384) >> 15;
            const int32_t ti = (xi * c + xr * t + 16384) >> 15;
            const int32_t ar = re[p];
            const int32_t ai = im[p];
            if (s == 4) {  // the one unscaled stage
                re[p + half] = wkx_low16(ar - tr);
                im[p + half] = wkx_low16(ai - ti);
                re[p] = wkx_low16(ar + tr);
                im[p] = wkx_low16(ai + ti);
            } else {
                re[p + half] = wkx_low16((ar - tr + 1) >> 1);
                im[p + half] = wkx_low16((ai - ti + 1) >> 1);
                re[p] = wkx_low16((ar + tr + 1) >> 1);
                im[p] = wkx_low16((ai + ti + 1) >> 1);
            }
        }
    }
}

int32_t fix_sqrt_trunc(int32_t p)
{
    // The power is non-negative by nature; the one wrapped value (2^31, seen
    // as negative) is rooted as the unsigned power it stands for.
    const float f = p < 0 ? (float)(uint32_t)p : (float)p;
    return float_to_i32(std::sqrt(f));
}

FFTFix32::FFTFix32(int32_t nChan, int32_t nSarn)
    : nChan_(nChan), nSarn_(nSarn), re_(new int16_t[512]()), im_(new int16_t[512]()), rate_(16000),
      ch_(nullptr), w_(nullptr), E_(new float[nChan > 0 ? nChan : 1]()), M_(new float[nChan > 0 ? nChan : 1]()),
      first_(1), P_(new int32_t[256]()), e_(0), norm_(0), pcen_(nullptr), k_(&fix_fft_kernels_best())
{
    const FixFftTables &T = fix_fft_tables();
    if (nChan == 40) {
        ch_ = T.ch40;
        w_ = T.w40;
    } else if (nChan == 24) {
        ch_ = T.ch24;
        w_ = T.w24;
    } else {
        // Not fatal: with ch_ still null, compute() skips the static output and can still fill the
        // alternative one.
        FEA_LOG_INFO("source/w_fea/fix_fft", 117) << "Input FFT transform_chansnum = " << nChan;
    }
}

FFTFix32::~FFTFix32()
{
    delete[] re_;
    delete[] im_;
    delete[] E_;
    delete[] M_;
    delete[] P_;
}

void FFTFix32::set_sample_rate(int16_t rate)
{
    // Only 16 kHz, or a switch to 8 kHz, is taken.
    if (rate_ == 16000 || rate == 8000)
        rate_ = rate;
}

int32_t FFTFix32::transform(int32_t *buf)
{
    std::memset(buf + 400, 0, 112 * sizeof(int32_t));
    int32_t sum = 0;
    for (int n = 0; n < 400; ++n)
        sum = wkx_add32(sum, buf[n]);
    // Multiplying by 0.0025 divides by 400, and the cast truncates toward zero: a sum of 1000
    // gives 2.
    const int32_t dc = (int32_t)((double)sum * 0.0025);
    const int32_t m = k_->window(buf, dc);
    return spectrum(buf, FFTFix32::norm_l(m));
}

int32_t FFTFix32::spectrum(const int32_t *buf, int32_t norm)
{
    norm_ = norm;
    // Windowed samples are Q15, so shifting by 17 - norm leaves a scale of 2^(norm - 2), and r is
    // half the divisor for rounding. With norm = 15 the shift is 2, r is 2 and e ends at 13 - 6 =
    // 7.
    const int shift = 17 - norm_;
    const int32_t r = 1 << (16 - norm_);
    int32_t e = norm_ - 2;

    k_->stages(buf, shift, r, re_, im_);
    e -= 6;

    k_->split(re_, im_);
    e_ = e;
    return e;
}

void FFTFix32::compute(int32_t *buf, int32_t *staticOut, int32_t *sarnOut)
{
    // At another rate the outputs are left as they were, not cleared, and the PCEN state does not
    // advance.
    if ((int16_t)rate_ != 16000)
        return;
    if (!ch_)
        staticOut = nullptr;  // no static tables: nothing to fill
    if (!staticOut && !sarnOut)
        return;
    const int32_t e = transform(buf);
    k_->power(re_, im_, P_);
    if (staticOut)
        k_->fbank(P_, ch_, w_, nChan_, staticOut);
    if (sarnOut) {
        // The 24-band tables are used here whatever nChan_ is, so this output does not depend on
        // the static layout.
        const FixFftTables &T = fix_fft_tables();
        k_->sarn(P_, T.ch24, T.w24, nSarn_, sarnOut);
    }
    if (staticOut) {
        // The flag is read through the pointer on each frame, so a switch takes effect at the next
        // one.
        if (pcen_ && *pcen_) {
            pcen(staticOut);
        } else {
            // Power carries 2^(2e), hence q = 2e; the shift by 8 turns the Q22 logarithm into Q14.
            for (int c = 0; c < nChan_; ++c)
                staticOut[c] = FFTFix32::fix_log(wkx_add32(staticOut[c], 1), (int16_t)(int8_t)(2 * e)) >> 8;
        }
    }
    if (sarnOut)
        for (int c = 0; c < nSarn_; ++c)
            sarnOut[c] = wkx_shl32(wkx_add32(sarnOut[c], 1), 10 - e);
}

void FFTFix32::pcen(int32_t *out)
{
    const int32_t e = e_;
    // Both forms compute out / 2^(2e), the band energy with the block scaling removed.
    for (int c = 0; c < nChan_; ++c)
        E_[c] = e > 0 ? (float)out[c] / powf(2.0f, (float)(2 * e)) : (float)out[c] * powf(2.0f, (float)(-2 * e));
    // The first frame after construction or reset() seeds the average with its own energy, so it
    // does not have to climb from zero.
    if (first_) {
        for (int c = 0; c < nChan_; ++c)
            M_[c] = E_[c];
        first_ = 0;
    }
    for (int c = 0; c < nChan_; ++c) {
        M_[c] = 0.975f * M_[c] + 0.025f * E_[c];
        // A band whose smoothed energy is 0 (silence so far) gives 0, not a
        // division by zero.
        if (M_[c] == 0.0f) {
            out[c] = 0;
            continue;
        }
        // The result is Q14, like the log path. With E and M both 1 it is (sqrt(3) - 1.4142135) x
        // 16384, about 5207.
        const float v = (powf(2.0f + E_[c] / powf(M_[c], 0.98f), 0.5f) - 1.4142135f) * 16384.0f;
        out[c] = float_to_i32(v);
    }
}
