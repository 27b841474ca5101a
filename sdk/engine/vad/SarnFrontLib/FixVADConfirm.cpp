// Begin and end confirmation and the watches both endpoint trackers share.
#include "SarnFrontLib.h"

// Turns the trackers' candidate runs into confirmed begins and ends, written to tResult for
// Process to report. Before a begin, nSearchStart is the earliest frame it may take; in phase 1 it
// is the latest speech frame, from which silence is measured. A run too short to confirm can wait
// as pending and join the next one. The confirm functions read nSearchStart before it moves, so
// callers update it afterwards.
void FixEndpointTrackerReset(EndpointTracker* t, FixVADBuffer* b)
{
    const int32_t early = t->bEarlyStart;
    const int32_t loud = t->nLoud;  // the re-estimation counter survives resets
    FixMemZero(t, sizeof(*t));
    t->bEarlyStart = early;
    t->nLoud = loud;
    t->nState = 1;
    t->nPrevState = 1;
    t->nBackOff = early ? 20 : 30;
    t->nScale = 4;
    (void)b;
}

void FixVADConfirmBegin(FixNAXOVAD* v, EndpointTracker* t, int32_t a)
{
    FixVADBuffer* b = &v->m_tVADBuffer;
    const int32_t s = b->nSearchStart;
    // The begin is moved back to keep soft onsets: a = 100 with a back-off of 30 gives 70. It
    // never goes before the search start, and 0 is reported as 1.
    int32_t begin = a - t->nBackOff;
    if (begin < s)
        begin = s;
    v->tResult.nBegin = begin == 0 ? 1 : begin;
    v->tResult.bBeginPending = 1;
    if (v->tResult.nBeginMode == 1)
        v->tResult.nBeginMode = 0;
    v->tResult.nSilence = 0;
    v->tResult.nEndState = 0;
    v->tResult.nEndCount = 0;
    // Provisional end, which the watches move forward while speech goes on.
    const int32_t e = s + 30;
    v->tResult.nEnd = e < b->nCount ? e : b->nCount;
    t->nPhase = 1;
}

void FixVADConfirmEnd(FixNAXOVAD* v, EndpointTracker* t, int32_t p, int variant)
{
    FixVADBuffer* b = &v->m_tVADBuffer;
    const int32_t s = b->nSearchStart, n = b->nCount;
    // Leaves up to 30 frames after the last speech frame: s = 200 and n = 242 give an end of 230
    // and a silence of 43.
    const int32_t lim = n < s + 30 ? n : s + 30;
    if (v->tResult.nEnd < lim)
        v->tResult.nEnd = lim;
    // A silence of 0 would read as none being timed, so that case becomes 1.
    v->tResult.nSilence = n - s == -1 ? 1 : n - s + 1;
    v->tResult.bEndPending = 1;
    t->nPhase = 2;
    t->nCode = 0;
    t->nState = 1;
    t->nPrevState = 1;
    t->bStrong = 0;
    // Variant 0 steps back and searches again from the reported end; the other carries on after p.
    if (variant == 0) {
        b->nNext = lim;
        b->nSearchStart = lim;
    } else {
        b->nSearchStart = p + 1;
        b->nRestart = p + 1;
    }
}

int FixVADSilenceWatch(FixNAXOVAD* v, EndpointTracker* t, int32_t p, int variant)
{
    FixVADBuffer* b = &v->m_tVADBuffer;
    const int32_t s = b->nSearchStart;
    if (t->nPhase == 1) {
        // After 10 silent frames the countdown starts with what is left of 40, and the confirmed
        // end follows at 40. The state test keeps it from starting twice.
        if (p - s >= 10 && v->tResult.nEndState == 0) {
            v->tResult.nEndState = 1;
            v->tResult.nEndCount = s - p + 40;
        }
        if (p - s >= 40) {
            t->bPending = 0;
            FixVADConfirmEnd(v, t, p, variant);
            return 1;
        }
        return 0;
    }
    if (p - t->nSavedEnd >= 40)
        t->bPending = 0;
    if (t->bPending) {
        // The search start trails by the back-off and never moves backwards; a pending run holds
        // it near its own begin so that it can still be confirmed.
        const int32_t c = t->nSavedBegin - t->nBackOff;
        b->nSearchStart = c > s ? c : s;
    } else {
        const int32_t c = p - t->nBackOff;
        b->nSearchStart = c > s ? c : s;
    }
    return 0;
}

void FixVADSpeechWatch(FixNAXOVAD* v, EndpointTracker* t, int32_t p)
{
    FixVADBuffer* b = &v->m_tVADBuffer;
    if (t->nPhase == 1) {
        b->nSearchStart = p;
        v->tResult.nEnd = p;
        // Speech has resumed, so the short pause is forgotten and the end countdown cancelled.
        if (v->tResult.nEndState == 1 || v->tResult.nEndState == 2) {
            v->tResult.nEndState = 0;
            v->tResult.nEndCount = 0;
        }
        return;
    }
    const int32_t c = t->bPending ? t->nSavedBegin : t->nBegin;
    // A begin needs 20 frames and a strong level. Counting from the pending begin lets two runs
    // with a short gap pass together.
    if (p - c >= 20 && t->bStrong) {
        t->bPending = 0;
        FixVADConfirmBegin(v, t, c);
        b->nSearchStart = p;
        v->tResult.nEnd = p;
    } else if (t->bPending && (t->nSavedBegin < b->nSearchStart || p - t->nSavedEnd >= 40)) {
        t->bPending = 0;
    }
}

void FixVADFallWaiting(FixNAXOVAD* v, EndpointTracker* t, int32_t p)
{
    FixVADBuffer* b = &v->m_tVADBuffer;
    const int32_t s = b->nSearchStart;
    const int32_t bc = t->nBegin, a = t->nEnd;
    // Runs of up to 9 frames are dropped as clicks, and an earlier pending begin is restored.
    // Longer ones confirm at once or wait as pending.
    if (a - bc <= 9) {
        const int32_t c = p - t->nBackOff;
        b->nSearchStart = c > s ? c : s;
        if (t->bPending)
            t->nBegin = t->nSavedBegin;
    } else if (a - bc >= 20 && t->bStrong) {
        t->bPending = 0;
        FixVADConfirmBegin(v, t, bc);
        b->nSearchStart = p;
        v->tResult.nEnd = p;
    } else {
        t->bPending = 1;
        t->nSavedBegin = bc;
        t->nSavedEnd = a;
    }
    // A pending run lapses after 40 frames or once the search start has passed its begin.
    if (t->bPending && (t->nBegin < b->nSearchStart || p - t->nSavedEnd >= 40))
        t->bPending = 0;
}
