// EsVAD, the energy VAD: one 256-sample window per call; energies in dB in a ring, a
// noise floor learned from the first 50 frames, status codes for the front end.
#include "SarnFrontLib.h"

namespace {

// Turns each window into one ring entry, lets an endpoint tracker search the ring, and reports the
// tracker's findings as return codes. Create must come first, then Process once per 10 ms step;
// Reset starts a new search but keeps the settings. Energy is carried twice, plain and scaled
// down, so that the scaled copy can take over when the plain sum overflows. The trackers leave
// positions and pending flags in tResult, and Process turns each flag into a code reported once. A
// nonzero nStatus stops the tracking until Reset, and Flush closes speech still open when the
// input ends.
int32_t ringEntry(int32_t L) { return (int32_t)((((int64_t)((L + 16384) >> 15) * 142310) + 1024) >> 11); }

// Levels come out with 2048 steps per dB, since 142310 is 10/ln(10) in Q15. The floor is added
// before the logarithm, so a silent frame lands on the floor's level instead of far below it. It
// must be in the units of the energy chosen here: with nSelector at -8 that is the scaled one, and
// the -8 given to FixLn multiplies it by 256 again.
int32_t levelOf(const FixNAXOVAD* v, int32_t E, int32_t Q)
{
    if (v->nSelector == -8)
        return ringEntry(FixLn((uint32_t)FixAdd32(Q, v->nFloor), -8));
    return ringEntry(FixLn((uint32_t)FixAdd32(E, v->nFloor), 0));
}

void learnFloor(FixNAXOVAD* v)
{
    // The divisor 3000 is 50 frames times 60, so the floor follows a sixtieth of the mean energy.
    // The cap joins without a step: a sum of 7202999 already gives 2400.
    if (v->bOverflow) {
        v->nSelector = -8;
        const int32_t S = v->nSumScaled;
        v->nFloor = S >= 7203000 ? 2400 : (S > 2999 ? S / 3000 : 1);
    } else {
        v->nSelector = 0;
        const int32_t S = v->nSumPlain;
        if (S >= 7203000) {
            v->nFloor = 614400;
        } else if (S > 2999) {
            v->nFloor = (S / 3000) * 256;
        } else {
            // For small sums S / 3000 would be 0, so the factor 256 is applied before the division
            // by 60. S = 750 gives 15 * 256 / 60 = 64, while S = 700 gives 59 and falls back to 1.
            const int32_t f = (S / 50 * 256) / 60;
            v->nFloor = f > 59 ? f : 1;
        }
    }
    // The first 50 levels can be formed only now that floor and selector are final, so the stored
    // raw energies are replayed into the slots they would have had.
    for (int i = 0; i < 50; ++i)
        v->m_tVADBuffer.pFrameEnergy[i % v->m_tVADBuffer.nCapacity] =
            levelOf(v, v->m_nVADBufferEnergy[i], v->m_nVADBufferEnergyQ8[i]);
}

void energies(FixNAXOVAD* v, int32_t* E, int32_t* Q, int32_t* snr)
{
    const int16_t* x = v->m_pPCMFrame;
    int32_t e = 0, q = 0;
    *snr = 0;
    if (v->nMeasure == 0) {
        // Only the first 160 of the 256 samples count, which is the 10 ms step that the frame
        // limits assume. q sums the squares divided by 256: 4 * 4 from the shift of h and 16 from
        // the rounded shift.
        for (int i = 0; i < 160; ++i) {
            const int32_t s = x[i], h = s >> 2;
            e = FixEnergyAdd(e, (int64_t)s * s);
            q = FixEnergyAdd(q, (h * h + 8) >> 4);
        }
    } else if (v->nMeasure == 1) {
        int32_t w1 = v->w1, w2 = v->w2, z = v->z;
        for (int i = 0; i < 160; ++i) {
            // Second-order high-pass section. Coefficients near 2 do not fit Q15, so they are
            // stored halved and the product is shifted left by one: -31200 stands for -1.904.
            const int32_t w = FixSub32(FixSub32(FixMulQ15(x[i], 16866), FixShl32(FixMulQ15(w1, -31200), 1)),
                                       FixMulQ15(w2, 30097));
            const int32_t y1 = FixAdd32(FixAdd32(w, FixShl32(FixMulQ15(w1, -32743), 1)), w2);
            // A first-order section with its pole at about 0.43 follows; subtracting the previous
            // output z then removes what is left of a constant offset.
            const int32_t y2 = FixSub32(FixShl32(FixMulQ15(y1, 14116), 2), FixMulQ15(z, -14015));
            const int32_t d = FixSub32(y2, z);
            const int32_t h = d >> 2;
            e = FixEnergyAdd(e, (int64_t)d * d);
            q = FixEnergyAdd(q, ((int64_t)h * h + 8) >> 4);
            w2 = w1;
            w1 = w;
            z = y2;
        }
        // The filter memory moves on by 160 samples per call and must survive between calls,
        // otherwise each window would start with a transient.
        v->w1 = w1;
        v->w2 = w2;
        v->z = z;
    } else {
        FixNREnergy en = {0, 0};
        // The noise reducer takes the full window and is the one measure that supplies an SNR; the
        // other two leave it at 0.
        FixFrontNRProcess(v->pNR, x, 256, &en, snr);
        e = en.nPlain;
        q = en.nScaled;
    }
    *E = e;
    *Q = q;
}

}  // namespace

int FixNAXOVADCreate(FixNAXOVAD* pThis, FrontOSService* pOSW, int nRate, int nCapacity)
{
    FIX_ASSERT(pThis && pOSW);
    pThis->pOSW = pOSW;
    pThis->nRate = nRate;
    pThis->tA.nPhase = 0;
    pThis->tB.nPhase = 0;
    pThis->m_pPCMFrame = static_cast<int16_t*>(FrontPoolRealloc(pOSW, nullptr, 512));
    FIX_ASSERT(pThis->m_pPCMFrame);
    pThis->m_tVADBuffer.pFrameEnergy = static_cast<int32_t*>(FrontPoolRealloc(pOSW, nullptr, 4u * (uint32_t)nCapacity));
    FIX_ASSERT(pThis->m_tVADBuffer.pFrameEnergy);
    pThis->m_tVADBuffer.nCapacity = nCapacity;
    pThis->m_nVADBufferEnergy = static_cast<int32_t*>(FrontPoolRealloc(pOSW, nullptr, 200));
    FIX_ASSERT(pThis->m_nVADBufferEnergy);
    pThis->m_nVADBufferEnergyQ8 = static_cast<int32_t*>(FrontPoolRealloc(pOSW, nullptr, 200));
    FIX_ASSERT(pThis->m_nVADBufferEnergyQ8);
    uint32_t size = 0;
    // The first call, without memory, asks for the size; the second sets up the block allocated
    // with it.
    FixFrontNRCreate(nullptr, &size);
    pThis->pNR = FrontPoolRealloc(pOSW, nullptr, size);
    FixFrontNRCreate(pThis->pNR, &size);
    pThis->nStartTimeoutMs = 20000;
    pThis->nEndSilenceMs = 1200;
    pThis->nEndHoldMs = 400;
    pThis->nMeasure = 2;
    pThis->nMaxSpeechMs = 20000;
    pThis->nStored = 30;
    // Reset must come after the settings, because it derives nBeginCount from nStartTimeoutMs:
    // 20000 ms gives 2000 frames.
    FixNAXOVADReset(pThis);
    return 0;
}

// Accepts null and frees the five blocks taken in Create, but not the object itself. The pool
// service must still be alive.
void FixNAXOVADDestroy(FixNAXOVAD* pThis)
{
    if (!pThis)
        return;
    FrontPoolFree(pThis->pOSW, pThis->pNR);
    FrontPoolFree(pThis->pOSW, pThis->m_nVADBufferEnergyQ8);
    FrontPoolFree(pThis->pOSW, pThis->m_nVADBufferEnergy);
    FrontPoolFree(pThis->pOSW, pThis->m_tVADBuffer.pFrameEnergy);
    FrontPoolFree(pThis->pOSW, pThis->m_pPCMFrame);
}

void FixNAXOVADReset(FixNAXOVAD* pThis)
{
    FixVADBuffer* b = &pThis->m_tVADBuffer;
    b->nSearchStart = 0;
    // A zero count makes the next 50 frames learn a new floor; the old ring contents stay in
    // memory until overwritten.
    b->nCount = 0;
    b->nNext = 0;
    b->nAnchor = 0;
    b->nRestart = 1;
    pThis->nFloor = 0;
    pThis->nSelector = 0;
    pThis->bOverflow = 0;
    pThis->nSumPlain = 0;
    pThis->nSumScaled = 0;
    FixMemZero(&pThis->tResult, sizeof(pThis->tResult));
    pThis->tResult.nBeginMode = 1;
    pThis->nBeginCount = pThis->nStartTimeoutMs / 10;
    if (pThis->nVariant != 1)
        pThis->nVariant = 0;
    pThis->nProcessed = 0;
    pThis->nBeforeSpeech = 0;
    pThis->nSpeechFrames = 0;
    pThis->bInSpeech = 0;
    pThis->nStatus = 0;
    pThis->w1 = pThis->w2 = pThis->z = 0;
    FixFrontNRReset(pThis->pNR);
    FixEndpointTrackerReset(FixVADTracker(pThis), b);
}

int FixNAXOVADProcessOneFrameData(FixNAXOVAD* pThis, const uint8_t* pData, int nBytes, int32_t* pBegin, int32_t* pEnd,
                                  int32_t* pSnr)
{
    FIX_ASSERT(pThis && pData);
    // A short buffer is refused before any state changes, so the caller may try again with a full
    // window.
    if (nBytes < 512)
        return 1;
    if (pThis->nBeforeSpeech > pThis->nStartTimeoutMs / 10)
        pThis->nStatus = 10;

    int16_t* x = pThis->m_pPCMFrame;
    int32_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        // Samples are put together from bytes, low byte first, so pData needs no alignment.
        x[i] = (int16_t)(uint16_t)(pData[2 * i] | (pData[2 * i + 1] << 8));
        sum += x[i];
    }
    // The offset has to go before the energy is measured: a constant 100 would add 10000 per
    // sample. The sum of 256 samples stays within 2^23.
    const int32_t mean = (sum + 128) / 256;
    for (int i = 0; i < 256; ++i)
        x[i] = FixWrap16(x[i] - mean);

    int32_t E, Q, snr;
    energies(pThis, &E, &Q, &snr);
    if (pSnr)
        *pSnr = snr;

    FixVADBuffer* b = &pThis->m_tVADBuffer;
    const int32_t n = b->nCount;
    if (n >= 50) {
        b->pFrameEnergy[n % b->nCapacity] = levelOf(pThis, E, Q);
    } else {
        pThis->m_nVADBufferEnergy[n] = E;
        pThis->m_nVADBufferEnergyQ8[n] = Q;
        pThis->nSumPlain = FixAdd32(pThis->nSumPlain, E);
        pThis->nSumScaled = FixAdd32(pThis->nSumScaled, Q);
        // A negative running sum is taken as overflow. The flag stays set until Reset, even if
        // later frames bring the sum back above zero.
        if (pThis->nSumPlain < 0)
            pThis->bOverflow = 1;
        if (n == 49)
            learnFloor(pThis);
    }
    b->nCount = FixAdd32(n, 1);
    FixVADResult* r = &pThis->tResult;
    // Zero means that no silence is being timed; once nonzero, the value ages by one with each
    // call.
    if (r->nSilence != 0)
        r->nSilence = FixAdd32(r->nSilence, 1);
    if (r->nBeginMode == 1) {
        pThis->nBeginCount = FixSub32(pThis->nBeginCount, 1);
        if (pThis->nBeginCount == 0)
            r->nBeginMode = 2;
    }
    // Countdown of the trailing silence: state 1 runs until 40 silent frames, state 2 until
    // nEndSilenceMs. With 1200 ms the second part is 120 - 40 = 80 frames.
    if (r->nEndState == 1) {
        r->nEndCount = FixSub32(r->nEndCount, 1);
        if (r->nEndCount == 0) {
            r->nEndState = 2;
            r->nEndCount = pThis->nEndSilenceMs / 10 - 40;
        }
    } else if (r->nEndState == 2) {
        r->nEndCount = FixSub32(r->nEndCount, 1);
        if (r->nEndCount == 0)
            r->nEndState = 3;
    }
    // With a status set, ring and counters have still advanced, but no tracker runs and pBegin and
    // pEnd are left unwritten.
    if (pThis->nStatus != 0)
        return pThis->nStatus;

    if (pThis->nVariant == 1)
        FixEndpointTrackerB(pThis);
    else
        FixEndpointTrackerA(pThis);
    pThis->nProcessed = FixAdd32(pThis->nProcessed, 1);
    if (pBegin)
        *pBegin = r->nBegin;
    if (pEnd)
        *pEnd = r->nEnd;

    const int32_t h = r->nSilence;
    // The silence has lasted long enough to finish. Code 9 instead of 8 tells the caller that the
    // begin had not been reported yet either.
    if (h > pThis->nEndSilenceMs / 10) {
        r->nEndState = 3;
        r->nEndCount = 0;
        pThis->nStatus = 8;
        if (r->bBeginPending) {
            r->bBeginPending = 0;
            r->bEndPending = 0;
            pThis->bInSpeech = 1;
            return 9;
        }
        return 8;
    }
    if (h > 40) {
        // Begin and end were both found before either was reported, so 7 stands for the pair and
        // both flags are cleared.
        if (r->bBeginPending) {
            r->bBeginPending = 0;
            r->bEndPending = 0;
            pThis->nSpeechFrames = 0;
            pThis->bInSpeech = 1;
            return 7;
        }
        if (r->bEndPending) {
            r->bEndPending = 0;
            r->nEndState = 2;
            // The countdown is set again from the measured silence: h = 42 of 120 frames leaves
            // 78.
            r->nEndCount = pThis->nEndSilenceMs / 10 - h;
            pThis->nSpeechFrames = 0;
            return 6;
        }
    } else if (r->bBeginPending) {
        r->bBeginPending = 0;
        pThis->nSpeechFrames = 0;
        pThis->bInSpeech = 1;
        return 5;
    }
    // Speech frames are counted from the last code 5, 6 or 7, so the maximum length applies to
    // each stretch and not to the whole input.
    if (pThis->bInSpeech)
        pThis->nSpeechFrames = FixAdd32(pThis->nSpeechFrames, 1);
    else
        pThis->nBeforeSpeech = FixAdd32(pThis->nBeforeSpeech, 1);
    if (pThis->nSpeechFrames > pThis->nMaxSpeechMs / 10) {
        pThis->nStatus = 12;
        return 12;
    }
    return pThis->nStatus;
}

int FixNAXOVADFlush(FixNAXOVAD* pThis, int32_t* pBegin, int32_t* pEnd)
{
    FIX_ASSERT(pThis);
    EndpointTracker* t = FixVADTracker(pThis);
    // Phase 1 is confirmed speech without an end, so the end is forced here instead of waiting for
    // 40 silent frames.
    if (t->nPhase == 1)
        FixVADConfirmEnd(pThis, t, pThis->m_tVADBuffer.nNext, pThis->nVariant);
    if (pBegin)
        *pBegin = pThis->tResult.nBegin;
    if (pEnd)
        *pEnd = pThis->tResult.nEnd;
    if (pThis->tResult.nSilence < 2)
        return 0;
    if (pThis->tResult.bBeginPending) {
        pThis->tResult.bBeginPending = 0;
        // Latching 8 keeps later Process calls from tracking on after a flush that reported begin
        // and end together.
        pThis->nStatus = 8;
        return 9;
    }
    return 8;
}
