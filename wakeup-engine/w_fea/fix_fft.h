// One 400-sample frame to its filterbank values: DC removal, pre-emphasis and
// Hamming window, a 512-point real FFT as a 256-point complex FFT in 16-bit
// block floating point (one exponent per frame), the static log or PCEN
// filterbank and the alternative linear 24-band filterbank.
#pragma once

#include <cstdint>

// Constant tables, made once from their defining formulas.
struct FixFftTables {
    int16_t win[400];   // pre-emphasis-and-Hamming factors, Q15
    uint8_t br[128];    // 2 x (7-bit reversal of i)
    int16_t tw[384];    // TC[0..127] then TS[0..255]; TC[k >= 128] is TS[k - 128]
    int16_t ln[1024];   // ln(1 + i / 1024), Q15
    uint8_t ch24[256];  // band index per bin (1..255) and its falling weight, Q15
    int16_t w24[256];
    uint8_t ch40[256];
    int16_t w40[256];
    // Per butterfly stage of half h, the twiddles of j = 1..h side by side
    // (from offset h - 2), so SIMD code reads them contiguously.
    int32_t stc[254];
    int32_t sts[254];

    int16_t tc(int k) const { return tw[k]; }
    int16_t ts(int k) const { return tw[128 + k]; }
};
const FixFftTables &fix_fft_tables();

// The vectorisable steps of a frame. The scalar set is the reference; the
// SSE2 and AVX2 sets compute the same values bit for bit.
struct FixFftKernels {
    const char *name;
    // Step 3 in place on buf[0..399]; returns m (32768 OR'ed with every |buf[n]|, n >= 1).
    int32_t (*window)(int32_t *buf, int32_t dc);
    // Steps 5 and 6: the bit-reversed first stage of buf (shift, rounding r)
    // into re/im[0..255], then the seven butterfly stages.
    void (*stages)(const int32_t *buf, int shift, int32_t r, int16_t *re, int16_t *im);
    // Step 7: the 256 complex bins split into the real spectrum's 257 (in place).
    void (*split)(int16_t *re, int16_t *im);
    // Step 8: P[b] = re^2 + im^2 for b = 1..255 (wrapping at 2^31).
    void (*power)(const int16_t *re, const int16_t *im, int32_t *P);
    // Step 9: triangular bands over P[1..255] into out[0..nChan-1].
    void (*fbank)(const int32_t *P, const uint8_t *ch, const int16_t *w, int32_t nChan, int32_t *out);
    // Step 10: the same over the truncated square roots of P.
    void (*sarn)(const int32_t *P, const uint8_t *ch, const int16_t *w, int32_t nSarn, int32_t *out);
};
const FixFftKernels &fix_fft_kernels_scalar();
const FixFftKernels &fix_fft_kernels_sse2();
const FixFftKernels &fix_fft_kernels_avx2();  // the SSE2 set when the CPU lacks AVX2
const FixFftKernels &fix_fft_kernels_best();

// Building blocks of the frame shared with the SIMD kernels' tails.
void fix_fft_stage_scalar(int16_t *re, int16_t *im, int s);
void fix_fft_split_scalar(int16_t *re, int16_t *im, int k0, int k1);
void fix_fft_first_stage_scalar(const int32_t *buf, int shift, int32_t r, int16_t *re, int16_t *im);
int32_t fix_sqrt_trunc(int32_t p);

class FFTFix32 {
public:
    FFTFix32(int32_t nChan, int32_t nSarn);
    ~FFTFix32();
    FFTFix32(const FFTFix32 &) = delete;

    // a x w / 32768 as a 32-by-16-bit fractional multiply, wrapping.
    static int32_t Mpy(int32_t a, int16_t w);
    // Doublings that bring |v| (v XOR its sign) above 2^30 - 1; 0 for 0, 31 for -1.
    static int32_t norm_l(int32_t v);
    // ln((x + 1) / 2^q) in Q22 from the 10-bit mantissa table.
    static int32_t fix_log(int32_t x, int16_t q);
    FFTFix32 &operator=(const FFTFix32 &) = delete;

    void set_sample_rate(int16_t rate);
    void reset() { first_ = 1; }
    // buf: int32[512] with the frame's samples in buf[0..399], overwritten.
    // Either output may be null; a null output is neither written nor computed.
    void compute(int32_t *buf, int32_t *staticOut, int32_t *sarnOut);

    // Steps 1 to 7 only: re/im then hold 2^e times the real spectrum.
    int32_t transform(int32_t *buf);
    // Steps 5 to 7 on a windowed frame buf[0..511] of block exponent norm
    // (buf is only read); returns e.
    int32_t spectrum(const int32_t *buf, int32_t norm);
    // The per-channel energy normalisation switch; the front points it at
    // the process-wide [fea] block's flag.
    void set_pcen_source(const bool *isPCEN) { pcen_ = isPCEN; }
    void set_kernels(const FixFftKernels &k) { k_ = &k; }

    int32_t exponent() const { return e_; }
    int32_t norm() const { return norm_; }
    const int16_t *re() const { return re_; }
    const int16_t *im() const { return im_; }
    const int32_t *power() const { return P_; }
    const float *smoothed() const { return M_; }
    int32_t transform_chansnum() const { return nChan_; }

private:
    void pcen(int32_t *out);

    int32_t nChan_;
    int32_t nSarn_;
    int16_t *re_;
    int16_t *im_;
    int32_t rate_;
    const uint8_t *ch_;
    const int16_t *w_;
    float *E_;
    float *M_;
    int32_t first_;
    int32_t *P_;
    int32_t e_;
    int32_t norm_;
    const bool *pcen_;
    const FixFftKernels *k_;
};
