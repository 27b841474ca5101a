// Endpoint tracker A: four thresholds, re-estimated after long loud stretches.
#include "SarnFrontLib.h"

// Takes the waiting frames from nNext to nCount through four states judged by frame energy: 1
// quiet, 2 rising, 3 loud, 4 falling. The code joins old and new state, so 23 is the step from 2
// to 3, and a second switch turns it into begin and end marks or calls the shared watch functions.
// The first thresholds need 50 frames from nSearchStart; until then the function returns and
// leaves the frames for a later call.
void FixEndpointTrackerA(FixNAXOVAD* v)
{
    EndpointTracker* t = &v->tA;
    FixVADBuffer* b = &v->m_tVADBuffer;
    const int32_t cap = b->nCapacity;
    while (b->nNext < b->nCount) {
        const int32_t p = b->nNext;
        const int32_t E = b->pFrameEnergy[p % cap];
        if (!t->bReady) {
            if (b->nCount - b->nSearchStart < 50)
                return;
            FixVADThresholds(t, b, b->nSearchStart, 50, 0);
        } else {
            // After 150 frames in a row at or above the fourth threshold, all are estimated again
            // from just those frames. At p = 400 these are 251 to 400, and the count starts over.
            t->nLoud = E >= t->T[3] ? t->nLoud + 1 : 0;
            if (t->nLoud >= 150) {
                FixVADThresholds(t, b, p - 149, 150, 0);
                t->nLoud = 0;
            }
        }
        // Read after a possible new estimate, so this frame is already judged by it.
        const int32_t T1 = t->T[0], T2 = t->T[1], T3 = t->T[2], T4 = t->T[3];
        if (E >= T4)
            t->bStrong = 1;
        int code, next;
        switch (t->nState) {
        case 2:
            if (E >= T2) {
                code = 23;
                next = 3;
            } else if (E < T1) {
                code = 21;
                next = 1;
            } else {
                code = 22;
                next = 2;
            }
            break;
        case 3:
            if (E < T2) {
                code = 34;
                next = 4;
            } else {
                code = 33;
                next = 3;
                t->nStateFrames = 0;
            }
            break;
        case 4:
            // T2 is tested first; a frame below T2 but not below T3 stays in state 4.
            if (E >= T2) {
                code = 43;
                next = 3;
                t->nStateFrames = 0;
            } else if (E < T3) {
                code = 41;
                next = 1;
            } else {
                code = 44;
                next = 4;
            }
            break;
        default:
            if (E < T1) {
                code = 11;
                next = 1;
            } else {
                code = 12;
                next = 2;
            }
            break;
        }
        // Counts frames in states 1 and 2. State 3 sets it to zero and state 4 leaves it as it is.
        if (next == 1 || next == 2)
            ++t->nStateFrames;
        t->nPrevState = t->nState;
        t->nState = next;
        t->nCode = code;
        int ended = 0;
        switch (code) {
        case 12:
            t->nRiseMark = p;
            ended = FixVADSilenceWatch(v, t, p, 0);
            break;
        case 11:
        case 21:
        case 22:
            ended = FixVADSilenceWatch(v, t, p, 0);
            break;
        case 23:
            t->nBeginMark = p;
            // A quick rise dates the begin back: rise at 40 and state 3 at 42 gives 40, but state
            // 3 at 43 gives 43.
            t->nBegin = p - t->nRiseMark < 3 ? t->nRiseMark : p;
            break;
        case 33:
            FixVADSpeechWatch(v, t, p);
            break;
        case 34:
            t->nFallMark = p;
            break;
        case 41:
            t->nReturnMark = p;
            // A fall at 200 that reaches state 1 by 210 ends there; at 211 or later the end is
            // 200.
            t->nEnd = p - t->nFallMark < 11 ? p : t->nFallMark;
            if (t->nPhase == 1) {
                // First frame after the speech, used both as the result and as the next search
                // start. A fall at 200 gives 203 for a return at 202, but 201 for a return at 203.
                const int32_t s = t->nReturnMark - t->nFallMark < 3 ? t->nReturnMark + 1 : t->nFallMark + 1;
                b->nSearchStart = s;
                v->tResult.nEnd = s;
            } else {
                FixVADFallWaiting(v, t, p);
            }
            break;
        default:
            break;
        }
        if (!ended)
            b->nNext = p + 1;  // an end confirmation has moved the next frame itself
    }
}
