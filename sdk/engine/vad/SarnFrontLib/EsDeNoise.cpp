// EsDeNoise, the noise reducer: one 256-sample window at a time through analysis, gain and
// synthesis; outputs the cleaned window's energies and a mean SNR.
#include "SarnFrontLib.h"

// Reduces noise in fixed point inside a memory block that the caller supplies. Create reports the
// size or resets the block, and each Process call then takes one window through analysis, gain and
// synthesis, with the shift returned by analysis passed on to the later steps. The output is
// cleared at the start of a call, so windows are not overlapped here. What the caller gets back
// are two energies and the SNR value from the gain step.
static_assert(sizeof(FixFrontNRState) <= FIX_NR_STATE_BYTES, "noise reducer state outgrew its block");

namespace {
FixFrontNRState* stateOf(void* pObj)
{
    // Moves the start up to the next multiple of 4, so an address with remainder 1 goes up by 3.
    // The same block must be passed at the same address in later calls.
    const uintptr_t mis = (uintptr_t)pObj & 3u;
    return reinterpret_cast<FixFrontNRState*>(static_cast<uint8_t*>(pObj) + (mis ? 4 - mis : 0));
}
}  // namespace

// Called twice: with a null block it writes the size and returns 1, then with the block it resets
// it and returns 0. A size that is too small gives 2. Nothing is allocated.
int FixFrontNRCreate(void* pObj, uint32_t* pnSize)
{
    FIX_ASSERT((0) != pnSize);
    if (!pObj) {
        *pnSize = FIX_NR_BLOCK_BYTES;
        return 1;
    }
    if (*pnSize < FIX_NR_BLOCK_BYTES)
        return 2;
    FixFrontNRReset(pObj);
    return 0;
}

int FixFrontNRReset(void* pObj)
{
    FIX_ASSERT((0) != pObj);
    FixFrontNRState* s = stateOf(pObj);
    FixMemZero(s, FIX_NR_STATE_BYTES);
    s->nBandStart = 4;
    s->nBandEnd = 80;
    s->nNoiseFactor = 50000;
    for (int k = 0; k < FIX_NR_BINS; ++k)
        s->g2gamma[k] = 1024;
    return 0;
}

int FixFrontNRAnalyze(FixFrontNRState* s)
{
    // The window is symmetric, so 128 table entries serve both halves.
    for (int n = 0; n < 128; ++n) {
        s->windowed[n] = (int32_t)s->in[n] * T_nrWindow[n];
        s->windowed[255 - n] = (int32_t)s->in[255 - n] * T_nrWindow[n];
    }
    return FixRealFFT256(s->windowed, s->re, s->im);
}

void FixFrontNRSynthesize(FixFrontNRState* s, int a)
{
    int16_t re[129], im[129];
    for (int k = 0; k <= 128; ++k) {
        if (k < s->nBandStart || k > s->nBandEnd) {
            re[k] = 0;
            im[k] = 0;
        } else {
            // The gain has 10 fraction bits, so 1024 leaves a bin unchanged. The product is taken
            // in 64 bits and limited to 16.
            re[k] = FixSat16(((int64_t)s->re[k] * s->gain[k]) >> 10);
            im[k] = FixSat16(((int64_t)s->im[k] * s->gain[k]) >> 10);
        }
    }
    // Mirror kept consistent for anyone reading the full spectrum afterwards.
    for (int k = 0; k <= 128; ++k) {
        s->re[k] = re[k];
        s->im[k] = im[k];
    }
    for (int k = 1; k < 128; ++k) {
        s->re[256 - k] = re[k];
        // The upper half is the complex conjugate. Negating -32768 gives 32768, which does not fit
        // 16 bits, hence the limit.
        s->im[256 - k] = FixSat16(-(int32_t)im[k]);
    }
    int16_t y[256];
    const int i = FixRealIFFT256(re, im, y);
    // Combines the scaling of both transforms. The result may be negative, which means a
    // multiplication, and the caps of 62 and 30 keep the shift counts valid.
    const int sh = a - i + 12;
    for (int n = 0; n < 256; ++n) {
        const int64_t p = (int64_t)y[n] * T_nrWindow[n < 128 ? n : 255 - n];
        int64_t v = sh >= 0 ? (p >> (sh > 62 ? 62 : sh)) : p * ((int64_t)1 << (-sh > 30 ? 30 : -sh));
        v += s->out[n];
        s->out[n] = (int16_t)(v > 32760 ? 32760 : (v < -32760 ? -32760 : v));
    }
}

int FixFrontNRProcess(void* pObj, const int16_t* pSamples, int nSamples, FixNREnergy* pEnergy, int32_t* pnMeanSnr)
{
    FIX_ASSERT((0) != pObj);
    if (!pSamples)
        return 3;
    // A wrong length also clears the energies, whereas null samples leave them untouched; both
    // return 3.
    if (nSamples != 256) {
        if (pEnergy) {
            pEnergy->nPlain = 0;
            pEnergy->nScaled = 0;
        }
        return 3;
    }
    FixFrontNRState* s = stateOf(pObj);
    FixMemCopy(s->in, pSamples, sizeof(s->in));
    FixMemZero(s->out, sizeof(s->out));
    const int a = FixFrontNRAnalyze(s);
    const int32_t snr = FixFrontNRGain(s, 18 - a);
    FixFrontNRSynthesize(s, a);
    int32_t plain = 0, scaled = 0;
    // Energy covers the 144 samples from 16 to 159, not the whole window.
    for (int n = 16; n < 160; ++n) {
        const int32_t y = s->out[n];
        plain = FixEnergyAdd(plain, (int64_t)y * y);
        // Scaling by 4 before squaring and 16 after it gives about 1/256 of the plain energy, and
        // q * q fits 32 bits. For y = 100, q is 25 and (625 + 8) >> 4 is 39.
        const int32_t q = y >> 2;
        scaled = FixEnergyAdd(scaled, (q * q + 8) >> 4);
    }
    if (pEnergy) {
        pEnergy->nPlain = plain;
        pEnergy->nScaled = scaled;
    }
    s->nFrame = FixAdd32(s->nFrame, 1);
    if (pnMeanSnr)
        *pnMeanSnr = snr;
    return 0;
}
