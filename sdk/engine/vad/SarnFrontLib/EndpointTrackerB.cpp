// Endpoint tracker B: three thresholds from the first 50 frames and decisions
// by runs of consecutive frames over a short look-back.
#include "SarnFrontLib.h"

namespace {

// First run of `need` consecutive frames at or above `thr` within [from, to]; -1 when none.
int32_t findRun(const FixVADBuffer* b, int32_t from, int32_t to, int32_t thr, int need)
{
    // One low frame sets the run back to 0, so the first time it reaches need marks the earliest
    // run. With need 3 and high frames 10 to 12, the result is 10.
    int run = 0;
    for (int32_t i = from < 0 ? 0 : from; i <= to; ++i) {
        run = b->pFrameEnergy[i % b->nCapacity] >= thr ? run + 1 : 0;
        if (run == need)
            return i - need + 1;
    }
    return -1;
}

}  // namespace

// Handles one frame per pass with the same states and codes as tracker A, but most changes need a
// run of frames found by findRun. nAnchor marks where the look-back starts and is put one frame
// before a run that was found. nStateFrames grows while the tracker is looking for a change and
// returns to 0 in state 3.
void FixEndpointTrackerB(FixNAXOVAD* v)
{
    EndpointTracker* t = &v->tB;
    FixVADBuffer* b = &v->m_tVADBuffer;
    const int32_t cap = b->nCapacity;
    while (b->nNext < b->nCount) {
        const int32_t p = b->nNext;
        if (!t->bReady) {
            // Thresholds come once from frames 0 to 49 while bReady is unset; nothing is consumed
            // before they exist.
            if (b->nCount < 50)
                return;
            FixVADThresholds(t, b, 0, 50, 1);
        }
        const int32_t E = b->pFrameEnergy[p % cap];
        const int32_t Tlow = t->T[1], Thigh = t->T[2];
        if (E >= Thigh)
            t->bStrong = 1;
        int code, next;
        bool grow = false;
        switch (t->nState) {
        case 2:
            grow = true;
            // Waits until 20 frames from the anchor are complete, then decides once. With the
            // anchor at 100, frames up to 119 give code 22, and frame 120 looks for four high
            // frames in a row within 100 to 119.
            if (p - b->nAnchor <= 19) {
                code = 22;
                next = 2;
            } else {
                const int32_t r = findRun(b, b->nAnchor, b->nAnchor + 19, Thigh, 4);
                if (r >= 0) {
                    b->nAnchor = r - 1;
                    code = 23;
                    next = 3;
                } else {
                    code = 21;
                    next = 1;
                }
            }
            break;
        case 3:
            // Leaving speech takes a single low frame. The look-back for a return starts after it,
            // so old loud frames cannot bring state 3 back.
            if (E < Tlow) {
                code = 34;
                next = 4;
                b->nAnchor = p + 1;
            } else {
                code = 33;
                next = 3;
            }
            t->nStateFrames = 0;
            break;
        case 4: {
            grow = true;
            const int32_t anchor0 = b->nAnchor;
            // Limits the look-back to 40 frames ending at p; at p = 150 it starts no earlier than
            // 111.
            if (p - b->nAnchor + 1 > 40)
                b->nAnchor = p - 39;
            // Three high frames in a row resume speech, fewer than the four needed to confirm it
            // in state 2.
            const int32_t r = findRun(b, b->nAnchor, p, Thigh, 3);
            if (r >= 0) {
                b->nAnchor = r - 1;
                code = 43;
                next = 3;
            } else if (p - anchor0 + 1 > 41) {
                code = 41;
                next = 1;
            } else {
                code = 44;
                next = 4;
            }
            break;
        }
        default:
            // For 20 frames after a restart the state holds, so that the look-back of 20 frames
            // does not reach behind nRestart.
            if (p - b->nRestart < 20) {
                code = 11;
                next = 1;
            } else {
                grow = true;
                // The current frame is not part of the window. Loud frames 190 to 194 are found at
                // p = 195 and put the anchor at 189.
                const int32_t r = findRun(b, p - 20, p - 1, Tlow, 5);
                if (r >= 0) {
                    b->nAnchor = r - 1;
                    code = 12;
                    next = 2;
                } else {
                    code = 11;
                    next = 1;
                }
            }
            break;
        }
        if (grow)
            ++t->nStateFrames;
        t->nPrevState = t->nState;
        t->nState = next;
        t->nCode = code;
        int ended = 0;
        switch (code) {
        case 12:
            // The begin is the anchor, which lies before the current frame, because the run was
            // noticed after it had happened.
            t->nRiseMark = b->nAnchor;
            t->nBegin = b->nAnchor;
            break;
        case 23:
            t->nBeginMark = b->nAnchor;
            break;
        case 33:
            FixVADSpeechWatch(v, t, p);
            break;
        case 34:
            t->nFallMark = p;
            t->nEnd = p;
            // With nPhase at 1, the frame after the fall becomes the reported end and the next
            // search start at once, without waiting for state 1 as tracker A does.
            if (t->nPhase == 1) {
                b->nSearchStart = p + 1;
                v->tResult.nEnd = p + 1;
            } else {
                FixVADFallWaiting(v, t, p);
            }
            break;
        case 44:
            // The silence watch runs in state 4 here, while tracker A calls it in states 1 and 2.
            ended = FixVADSilenceWatch(v, t, p, 1);
            break;
        default:
            break;
        }
        (void)ended;
        // Set after the watch functions have run, so each pass moves on by exactly one frame.
        b->nNext = p + 1;
    }
}
