// The speech/non-speech state machine over the frame scores: runs of 15
// frames open and close segments, dips of up to 3 frames are bridged.
#include "MetaVad.h"

namespace {
// Feeds one score at a time through a two-state test whose outcome is a code: 11 speech begins, 22
// it goes on, 25 it stops, 26 silence goes on. The code then moves the run marks and opens or
// closes a segment. Closing raises segCount, so the next opening writes a new slot. The caller
// advances t and acts on event.
void closeSegment(MetaVadInstance* v)
{
    v->phase = 2;
    ++v->segCount;
}
}  // namespace

void MetaVadDecide(MetaVadInstance* v, float x)
{
    const int t = v->t;
    if (v->frameState == 1) {
        v->prevFrameState = 1;
        if (x > v->threshold) {
            v->frameState = 2;
            v->code = 11;
        } else {
            v->code = 26;
        }
    } else {
        v->prevFrameState = 2;
        if (x <= v->threshold) {
            v->frameState = 1;
            v->code = 25;
        } else {
            v->code = 22;
        }
    }
    const int slot = v->segCount % v->capacity;
    switch (v->code) {
    case 11:
        v->prevB = v->B;
        v->B = t;
        if (v->phase == 1)
            v->segEnd[slot] = t;
        // A rise at 100, a fall at 120 and a rise at 122 count as one run from 100.
        if (t - v->lastFall <= 3)
            v->B = v->lastRise;
        v->lastRise = t;
        break;
    case 22:
        if (v->phase == 1) {
            v->segEnd[slot] = t;
            // An open segment is cut at 2960 frames; going back to state 1 lets the next loud
            // frame start a new run.
            if (t - v->segBegin[slot] + 1 >= v->maxSegment - 2 * v->margin) {
                closeSegment(v);
                v->frameState = 1;
            }
        } else if (t - v->B + 1 >= v->minRun) {
            v->segBegin[slot] = v->B;
            v->segEnd[slot] = t;
            v->phase = 1;
            if (v->segCount == 0)
                v->event = 3;
        }
        break;
    case 25:
        v->lastFall = t;
        v->prevE = v->E;
        v->E = t;
        // A run under 15 frames is undone, so a short noise does not restart the silence count.
        if (t - v->B + 1 < v->minRun) {
            v->E = v->prevE;
            v->B = v->prevB;
        }
        break;
    default:  // 26
        if (v->phase == 1) {
            // With E = 200 the segment closes at frame 214, while its stored end stays at the last
            // speech frame.
            if (t - v->E + 1 >= v->minRun)
                closeSegment(v);
        } else if (v->segCount == 0) {
            if (v->startTimeout >= 0 && t - v->E + 1 >= v->startTimeout)
                v->event = 4;
        } else if (v->endTimeout >= 0) {
            // With reduceFlow, a last run of at most 29 frames stops the stream after 49 frames of
            // silence, even if endTimeout is longer.
            if (v->reduceFlow && v->E - v->B <= 29 && t - v->E + 1 > 48)
                v->event = 4;
            if (t - v->E + 1 >= v->endTimeout)
                v->event = 4;
        }
        break;
    }
}
