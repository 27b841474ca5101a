// 256-point real FFT and its inverse as a 128-point complex radix-2 FFT with
// block floating point: the first stage applies the block shift, the fourth
// keeps its scale and the other five halve with rounding.
#include "SarnFrontLib.h"

namespace {

// Treats 256 real samples as 128 complex points, so that a half-length transform is enough, and a
// split step with the cosine table recovers the real spectrum; the inverse runs that step first.
// sinAt reads the same table a quarter turn, 64 entries, earlier. Both directions measure their
// input, choose the shift of the first stage from it and return an exponent, which callers need to
// compare one block with another.
int32_t sinAt(int i) { return T_fftCos[(i - 64) & 255]; }

// In-place on bit-reversed data; sign -1 forward, +1 inverse.
void complexFFT128(int32_t* re, int32_t* im, int firstShift, int sign)
{
    // Pairs of neighbours need no twiddle factor here, so this stage can carry the whole block
    // shift. Sums are 64 bits wide, so no bits are lost before it.
    for (int i = 0; i < 128; i += 2) {
        const int32_t ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
        int64_t s0 = (int64_t)ar + br, s1 = (int64_t)ai + bi, d0 = (int64_t)ar - br, d1 = (int64_t)ai - bi;
        if (firstShift >= 0) {
            s0 >>= firstShift;
            s1 >>= firstShift;
            d0 >>= firstShift;
            d1 >>= firstShift;
        } else {
            // A negative shift enlarges quiet blocks; the cast to unsigned keeps the left shift of
            // negative values defined.
            s0 = (int64_t)((uint64_t)s0 << -firstShift);
            s1 = (int64_t)((uint64_t)s1 << -firstShift);
            d0 = (int64_t)((uint64_t)d0 << -firstShift);
            d1 = (int64_t)((uint64_t)d1 << -firstShift);
        }
        re[i] = FixWrap32(s0);
        im[i] = FixWrap32(s1);
        re[i + 1] = FixWrap32(d0);
        im[i + 1] = FixWrap32(d1);
    }
    for (int stage = 2, half = 2; stage <= 7; ++stage, half <<= 1) {
        const bool halve = stage != 4;
        // A butterfly group spans 2 * half points, a full turn of 256 entries: half = 2 gives step
        // 64, a quarter turn.
        const int step = 128 / half;  // twiddle index step within the 256-entry table
        for (int base = 0; base < 128; base += 2 * half) {
            for (int j = 0; j < half; ++j) {
                const int32_t c = T_fftCos[j * step];
                const int32_t s = sinAt(j * step);
                const int a = base + j, b = a + half;
                const int64_t br = re[b], bi = im[b];
                int64_t tr, ti;
                // The forward transform multiplies by c - is, the inverse by c + is.
                if (sign < 0) {
                    tr = (br * c + bi * s) >> 15;
                    ti = (bi * c - br * s) >> 15;
                } else {
                    tr = (br * c - bi * s) >> 15;
                    ti = (bi * c + br * s) >> 15;
                }
                int64_t xr = re[a] + tr, xi = im[a] + ti, yr = re[a] - tr, yi = im[a] - ti;
                if (halve) {
                    xr = (xr + 1) >> 1;
                    xi = (xi + 1) >> 1;
                    yr = (yr + 1) >> 1;
                    yi = (yi + 1) >> 1;
                }
                re[a] = FixWrap32(xr);
                im[a] = FixWrap32(xi);
                re[b] = FixWrap32(yr);
                im[b] = FixWrap32(yi);
            }
        }
    }
}

}  // namespace

int FixRealFFT256(const int32_t* in, int16_t* re, int16_t* im)
{
    // Starting from 0x8000 limits the norm to 15 and the shift to at least 3, so silence and very
    // quiet blocks share one scale instead of having their rounding noise enlarged.
    uint32_t m = 0x8000u;
    for (int n = 0; n < 256; ++n)
        m |= (uint32_t)(in[n] < 0 ? -(int64_t)in[n] : in[n]);
    const int nm = FixNorm((int32_t)m);
    const int shift = nm < 2 ? 17 : 18 - nm;
    int32_t zr[128], zi[128];
    for (int n = 0; n < 128; ++n) {
        const int r = T_bitRev7[n];
        zr[n] = in[2 * r];
        zi[n] = in[2 * r + 1];
    }
    complexFFT128(zr, zi, shift, -1);
    for (int k = 0; k <= 128; ++k) {
        // Indices wrap at 128, so bins 0 and 128 are both built from point 0, as its real part
        // plus and minus its imaginary part.
        const int ka = k & 127, kb = (128 - k) & 127;
        const int64_t ar = (int64_t)zr[ka] + zr[kb], ai = (int64_t)zi[ka] - zi[kb];
        const int64_t br = (int64_t)zr[ka] - zr[kb], bi = (int64_t)zi[ka] + zi[kb];
        const int64_t c = T_fftCos[k], s = sinAt(k);
        const int64_t xr = (ar + ((c * bi - s * br) >> 15) + 1) >> 1;
        const int64_t xi = (ai + ((-c * br - s * bi) >> 15) + 1) >> 1;
        re[k] = FixSat16(xr);
        im[k] = FixSat16(xi);
    }
    // A real signal has a mirrored, conjugate spectrum; re and im therefore need 256 entries.
    // Negating -32768 saturates.
    for (int k = 1; k < 128; ++k) {
        re[256 - k] = re[k];
        im[256 - k] = FixSat16(-(int32_t)im[k]);
    }
    // The output is the transform divided by 2^(shift + 5), the 5 being the halving stages. A peak
    // below 65536 has shift 3 and returns 10.
    return 18 - (shift + 5);
}

// Reads bins 0 to 128 only and takes the mirrored half for granted.
int FixRealIFFT256(const int16_t* re, const int16_t* im, int16_t* out)
{
    int32_t zr[128], zi[128];
    uint32_t m = 0;
    for (int k = 0; k < 128; ++k) {
        const int32_t ar = re[k] + re[128 - k], ai = im[k] - im[128 - k];
        const int32_t br = re[k] - re[128 - k], bi = im[k] + im[128 - k];
        const int64_t c = T_fftCos[k], s = sinAt(k);
        const int64_t r = (ar - ((br * s + bi * c) >> 15) + 1) >> 1;
        const int64_t i = (ai + ((br * c - bi * s) >> 15) + 1) >> 1;
        const int r7 = T_bitRev7[k];
        zr[r7] = (int32_t)r;
        zi[r7] = (int32_t)i;
        m |= (uint32_t)(r < 0 ? -r : r) | (uint32_t)(i < 0 ? -i : i);
    }
    // Brings the largest value just under 2^14: m = 1000 has norm 21, so sh = -4 and 1000 becomes
    // 16000. An all-zero block gets 0, because FixNorm gives no useful count for it.
    const int sh = m == 0 ? 0 : 17 - FixNorm((int32_t)m);
    complexFFT128(zr, zi, sh, 1);
    for (int n = 0; n < 128; ++n) {
        out[2 * n] = FixSat16(zr[n]);
        out[2 * n + 1] = FixSat16(zi[n]);
    }
    return (sh + 6) - 8;
}
