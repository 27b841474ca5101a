// Front end: input ring of arbitrary byte chunks, overlapping windows into the
// energy VAD, and hand-out of the input audio between begin and end of speech.
#include "SarnFrontLib.h"

namespace {

// Samples between the read and write positions. With nWrite 100 and nFrameRead 31900 the
// difference is -31800, which wraps to 200. Equal positions mean empty, so the ring may hold at
// most 31999 samples.
int32_t used(const SarnNAXOFixFront* f)
{
    int32_t u = f->nWrite - f->nFrameRead;
    return u < 0 ? u + SARN_RING_SAMPLES : u;
}

int16_t sampleOf(uint8_t lo, uint8_t hi) { return (int16_t)(uint16_t)(lo | (hi << 8)); }

// The end frame only moves forward here, so an earlier end reported by the VAD cannot pull it back
// behind audio already handed out.
void raiseEnd(SarnNAXOFixFront* f, int32_t e)
{
    if (f->nEndFrame < e)
        f->nEndFrame = e;
}

}  // namespace

int SarnNAXOFixFrontCreate(SarnNAXOFixFront** ppHandle, FrontUserSys* pUserSys, int nRate)
{
    if (!ppHandle || (nRate != 16000 && nRate != 8000))
        return 1;
    FrontOSService* svc = nullptr;
    FrontPoolInit(&svc, sizeof(SarnNAXOFixFront), pUserSys);
    // tPool is the first member, so the service pointer and the object pointer are the same
    // address. FrontPoolInit has already zeroed the whole object.
    SarnNAXOFixFront* pThis = reinterpret_cast<SarnNAXOFixFront*>(svc);
    pThis->pOSW = &pThis->tPool;
    pThis->nRate = nRate;
    pThis->nWindow = 256;
    // One hop is 10 ms at both rates: 160 samples at 16000 Hz, 80 at 8000 Hz. The window stays at
    // 256 samples either way.
    pThis->nHop = nRate == 16000 ? 160 : 80;
    // Created before the three buffers, so whatever it takes from the pool lies beneath them.
    // Destroy depends on this order.
    FixNAXOVADCreate(&pThis->tVAD, pThis->pOSW, nRate, 500);
    pThis->m_pPCMBuffer = static_cast<int16_t*>(FrontPoolRealloc(pThis->pOSW, nullptr, 2 * SARN_RING_SAMPLES));
    FIX_ASSERT(pThis->m_pPCMBuffer);
    pThis->m_pPCMFrame = static_cast<int16_t*>(FrontPoolRealloc(pThis->pOSW, nullptr, 512));
    FIX_ASSERT(pThis->m_pPCMFrame);
    pThis->m_pOutDataBufferWav = static_cast<uint8_t*>(FrontPoolRealloc(pThis->pOSW, nullptr, SARN_OUT_BYTES));
    FIX_ASSERT(pThis->m_pOutDataBufferWav);
    FixVADTracker(&pThis->tVAD)->bEarlyStart = -1;
    pThis->bStreamWhileSpeaking = -1;
    SarnNAXOFixFrontReset(pThis);
    *ppHandle = pThis;
    return 0;
}

// Releases in the reverse order of Create, since FrontPoolFree accepts nothing but the newest
// block.
int SarnNAXOFixFrontDestroy(SarnNAXOFixFront* pThis)
{
    FIX_ASSERT(pThis);
    FrontPoolFree(pThis->pOSW, pThis->m_pOutDataBufferWav);
    FrontPoolFree(pThis->pOSW, pThis->m_pPCMFrame);
    FrontPoolFree(pThis->pOSW, pThis->m_pPCMBuffer);
    FixNAXOVADDestroy(&pThis->tVAD);
    return 0;
}

// Returns to an empty stream and keeps the settings and buffers. The ring's samples need no
// clearing because equal positions already mean empty. A frame number of -1 means not set yet.
int SarnNAXOFixFrontReset(SarnNAXOFixFront* pThis)
{
    if (!pThis)
        return 1;
    pThis->nWrite = pThis->nFrameRead = pThis->nOutRead = 0;
    pThis->nFrames = 0;
    pThis->nOutFrame = pThis->nBeginFrame = pThis->nEndFrame = -1;
    pThis->bEndReached = 0;
    pThis->bPending = 0;
    pThis->nPendingByte = 0;
    pThis->nStatus = 0;
    FixNAXOVADReset(&pThis->tVAD);
    return 0;
}

// Takes little-endian 16-bit samples in chunks of any length, even odd ones. Statuses 5 and 6 are
// cleared and input goes on, 9 turns into 8, and the other nonzero statuses refuse data until
// Reset.
int SarnNAXOFixFrontAppendData(SarnNAXOFixFront* pThis, const void* pData, int nBytes)
{
    if (!pThis || !pData || nBytes <= 0)
        return 1;
    if (pThis->nStatus == 5 || pThis->nStatus == 6)
        pThis->nStatus = 0;
    if (pThis->nStatus == 9) {
        pThis->nStatus = 8;
        return 8;
    }
    if (pThis->nStatus != 0)
        return pThis->nStatus;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    int len = nBytes;
    // Completes the sample split by the previous chunk: a kept 0x34 followed by 0x12 gives 0x1234.
    if (pThis->bPending) {
        pThis->m_pPCMBuffer[pThis->nWrite] = sampleOf(pThis->nPendingByte, p[0]);
        pThis->bPending = 0;
        pThis->nWrite = pThis->nWrite + 1 == SARN_RING_SAMPLES ? 0 : pThis->nWrite + 1;
        // Having caught up with the reader, the ring would now read as empty, so this counts as
        // overflow.
        if (pThis->nWrite == pThis->nFrameRead) {
            pThis->nStatus = 4;
            return 4;
        }
        ++p;
        --len;
    }
    // The last byte of an odd remainder waits for the next chunk. With 5 bytes, two samples are
    // stored and the fifth byte is kept.
    if (len & 1) {
        pThis->nPendingByte = p[len - 1];
        pThis->bPending = 1;
    }
    const int32_t d = len / 2;
    // One slot must stay free to tell full from empty. The check comes before the loop, so the
    // remaining samples are stored together or not at all.
    if (used(pThis) + d > SARN_RING_SAMPLES - 1) {
        pThis->nStatus = 4;
        return 4;
    }
    int32_t w = pThis->nWrite;
    for (int32_t i = 0; i < d; ++i) {
        pThis->m_pPCMBuffer[w] = sampleOf(p[2 * i], p[2 * i + 1]);
        w = w + 1 == SARN_RING_SAMPLES ? 0 : w + 1;
    }
    pThis->nWrite = w;
    return pThis->nStatus;
}

// Copies 256 samples but advances by one hop, so neighbouring windows share 96 samples at 16000 Hz
// and 176 at 8000 Hz. The copy also gives the VAD a contiguous window where the ring wraps.
int FixFrontNextFrame(SarnNAXOFixFront* pThis)
{
    if (used(pThis) < 256)
        return 0;
    int32_t r = pThis->nFrameRead;
    for (int i = 0; i < 256; ++i) {
        pThis->m_pPCMFrame[i] = pThis->m_pPCMBuffer[r];
        r = r + 1 == SARN_RING_SAMPLES ? 0 : r + 1;
    }
    pThis->nFrameRead = (pThis->nFrameRead + pThis->nHop) % SARN_RING_SAMPLES;
    return 1;
}

// Runs the VAD over the buffered windows until the input runs short or the end is reached, then
// hands out the audio between nOutFrame and nEndFrame. The data pointer refers to the internal
// output buffer, which the next hand-out overwrites.
int SarnNAXOFixFrontGetSpeech(SarnNAXOFixFront* pThis, const uint8_t** ppData, int* pnBytes, int* pbShort, int* pnEndState,
                              int* pnTailFrames, int* pnBeginMode, int* pnWaitFrames)
{
    int dummyI[6];
    const uint8_t* dummyP;
    if (!ppData)
        ppData = &dummyP;
    // Null output pointers are redirected to local dummies, so the code below can write to them
    // unchecked.
    int* outs[6] = {pnBytes, pbShort, pnEndState, pnTailFrames, pnBeginMode, pnWaitFrames};
    for (int i = 0; i < 6; ++i) {
        if (!outs[i])
            outs[i] = &dummyI[i];
        *outs[i] = 0;
    }
    *ppData = nullptr;
    if (!pThis)
        return 1;
    // Status 9 is returned by the call that set it; the next call turns it into 8.
    if (pThis->nStatus == 9) {
        pThis->nStatus = 8;
        return 8;
    }
    if (pThis->nStatus == 5 || pThis->nStatus == 6)
        pThis->nStatus = 0;
    if (pThis->nStatus != 0)
        return pThis->nStatus;

    FixNAXOVAD* vad = &pThis->tVAD;
    EndpointTracker* trk = FixVADTracker(vad);
    // Starts at 1 in each call. Once a window clears it, it stays 0 for the remaining windows of
    // that call.
    int tail = 1;
    while (FixFrontNextFrame(pThis)) {
        int32_t b = 0, e = 0, snr = 0;
        int r = FixNAXOVADProcessOneFrameData(vad, reinterpret_cast<const uint8_t*>(pThis->m_pPCMFrame), 512, &b, &e,
                                              &snr);
        const FixVADResult* res = &vad->tResult;
        *outs[4] = res->nBeginMode;
        *outs[5] = res->nBeginMode == 0 ? vad->nStartTimeoutMs / 10 : (res->nBeginMode == 1 ? vad->nBeginCount : 0);
        *outs[2] = res->nEndState;
        // Dividing by 10 turns milliseconds into 10 ms frames. In state 1, an nEndSilenceMs of 700
        // and an nEndCount of 12 give 70 + 12 - 40 = 42.
        switch (res->nEndState) {
        case 0:
            *outs[3] = vad->nEndSilenceMs / 10;
            break;
        case 1:
            *outs[3] = vad->nEndSilenceMs / 10 + res->nEndCount - 40;
            if (res->nEndCount <= 9)
                tail = 0;
            break;
        case 2:
            *outs[3] = res->nEndCount;
            tail = 0;
            break;
        default:
            *outs[3] = 0;
            tail = 0;
            break;
        }
        const int32_t f = pThis->nFrames;
        // When set, the end is moved up to the current frame, so audio can flow out while speech
        // is still going on.
        const bool follow = tail || pThis->bStreamWhileSpeaking;
        // With early start, speech begins at frame 0 from the second window on, without waiting
        // for the VAD. As a begin then exists, result 10 is handled as 8, an ordinary end.
        if (trk->bEarlyStart && f > 0) {
            if (pThis->nBeginFrame < 0) {
                pThis->nBeginFrame = 0;
                pThis->nStatus = 5;
                b = 0;
            }
            if (follow)
                e = f;
            raiseEnd(pThis, e);
            if (r == 10)
                r = 8;
        }
        bool stop = false;
        switch (r) {
        case 6:
        case 7:
            pThis->nStatus = 6;
            if (e > 0 && follow)
                e = f;
            raiseEnd(pThis, e);
            break;
        case 8:
        case 9:
            // An end without an earlier begin gives 9, so the caller learns of both at once;
            // otherwise 8.
            if (pThis->nBeginFrame < 0) {
                pThis->nBeginFrame = b;
                pThis->nStatus = 9;
            } else {
                pThis->nStatus = 8;
            }
            raiseEnd(pThis, e);
            pThis->bEndReached = 1;
            stop = true;
            break;
        case 5:
            if (pThis->nBeginFrame < 0)
                pThis->nBeginFrame = b;
            if (e > 0 && follow)
                e = f;
            raiseEnd(pThis, e);
            pThis->nStatus = 5;
            break;
        case 10:
            pThis->nStatus = 10;
            break;
        case 12:
            pThis->nStatus = 8;
            if (pThis->nBeginFrame < 0)
                pThis->nBeginFrame = b;
            raiseEnd(pThis, e);
            pThis->bEndReached = 1;
            stop = true;
            break;
        default:
            if (e > 0 && follow)
                e = f;
            raiseEnd(pThis, e);
            break;
        }
        pThis->nFrames = FixAdd32(f, 1);
        // Windows not yet processed stay in the ring.
        if (stop)
            break;
    }

    if (pThis->nBeginFrame >= 0)
        *outs[0 + 1] = trk->nStateFrames <= 9 ? 1 : 0;
    // Reached only in the call that found the end, because status 8 or 9 makes later calls return
    // early. Through raiseEnd the flush can extend the end but not shorten it.
    if (pThis->bEndReached) {
        int32_t b = 0, e = 0;
        const int fr = FixNAXOVADFlush(vad, &b, &e);
        if (fr == 8 || fr == 9) {
            if (pThis->nBeginFrame < 0) {
                pThis->nBeginFrame = b;
                pThis->nStatus = 9;
            } else {
                pThis->nStatus = 8;
            }
            raiseEnd(pThis, e);
        }
    }

    const int32_t E = pThis->nEndFrame;
    // No new frames are due. 11 is returned but not stored, so it does not block later input.
    if (pThis->nBeginFrame < 0 || pThis->nOutFrame >= E)
        return pThis->nStatus ? pThis->nStatus : 11;
    if (pThis->nOutFrame < 0) {
        pThis->nOutFrame = pThis->nBeginFrame;
        // Sample n since Reset sits in slot n modulo 32000. At 16000 Hz, begin frame 250 is sample
        // 40000, slot 8000. The product is 64-bit so that it cannot overflow.
        pThis->nOutRead = (int32_t)(((int64_t)pThis->nBeginFrame * pThis->nHop) % SARN_RING_SAMPLES);
        if (pThis->nOutFrame >= E)
            return pThis->nStatus ? pThis->nStatus : 11;
    }
    const int64_t span = (int64_t)pThis->nHop * (E - pThis->nOutFrame);
    // The output buffer holds 200 frames at 16000 Hz or 400 at 8000 Hz.
    if (span * 2 > SARN_OUT_BYTES)
        return 12;
    int16_t* out = reinterpret_cast<int16_t*>(pThis->m_pOutDataBufferWav);
    int32_t r = pThis->nOutRead;
    for (int64_t i = 0; i < span; ++i) {
        out[i] = pThis->m_pPCMBuffer[r];
        r = r + 1 == SARN_RING_SAMPLES ? 0 : r + 1;
    }
    pThis->nOutRead = r;
    *ppData = pThis->m_pOutDataBufferWav;
    *outs[0] = (int)(span * 2);
    // The end is exclusive, so the next hand-out continues at E without repeating a frame.
    pThis->nOutFrame = E;
    return pThis->nStatus;
}

int SarnNAXOFixFrontSetParam(SarnNAXOFixFront* pThis, int nId, int nValue)
{
    if (!pThis)
        return 1;
    FixNAXOVAD* v = &pThis->tVAD;
    switch (nId) {
    case 0:
        v->nStartTimeoutMs = nValue;
        break;
    case 1:
        v->nEndSilenceMs = nValue;
        break;
    case 2:
        v->nMeasure = nValue;
        break;
    case 3:
        v->nMaxSpeechMs = nValue;
        break;
    case 4:
        // Ids 4 and 5 write to the tracker that nVariant selects at this moment. Set id 6 first,
        // as changing it later does not carry these values over.
        FixVADTracker(v)->bEarlyStart = nValue ? -1 : 0;
        break;
    case 5:
        // Clamped to 1..10, so 0 becomes 1 and 25 becomes 10.
        FixVADTracker(v)->nScale = nValue < 1 ? 1 : (nValue > 10 ? 10 : nValue);
        break;
    case 6:
        v->nVariant = nValue;
        break;
    case 7:
        v->nStored = nValue;
        break;
    case 8:
        pThis->bStreamWhileSpeaking = nValue;
        break;
    default:
        return 14;
    }
    return 0;
}
