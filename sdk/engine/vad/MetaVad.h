// Model-based VAD: PLP features every 10 ms, a feed-forward network over a
// five-frame context and a speech/non-speech state machine yielding segments.
#ifndef NAXO_META_VAD_H
#define NAXO_META_VAD_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "PlpFrontEnd.h"
#include "VadNet.h"

// Defines the limits, the error codes and the complete state of one audio stream. Bytes enter
// ring, leave through frame as rows of feat, and five rows at a time are copied to netIn for the
// network, whose first output goes to scores and on to MetaVadDecide. That function records
// segments in segBegin and segEnd, which MetaVadGetSegment reads in order. A model has to be
// loaded before an instance is created, and reset separates one utterance from the next.
enum {
    META_VAD_RING_BYTES = 32000,
    META_VAD_FEATURES = 100,
    META_VAD_DIM = 39,
    META_VAD_CONTEXT = 2,
    META_VAD_SEGMENTS = 5000,
    META_VAD_ERR_NULL = 4097,
    META_VAD_ERR_RATE = 4098,
};

struct MetaVadSegment {
    int begin;
    int end;
    // 0 for the first segment, 1 for later ones, 2 for the last one after a timeout, even when it
    // is also the first.
    int kind;
};

struct MetaVadInstance {
    std::unique_ptr<PlpFrontEnd> plp;
    int frameLen = 320;
    int context = META_VAD_CONTEXT;
    float feat[META_VAD_FEATURES][META_VAD_DIM] = {};
    float netIn[5 * META_VAD_DIM] = {};
    std::vector<float> netOut;
    std::vector<float> scores = std::vector<float>(META_VAD_SEGMENTS);
    uint8_t ring[META_VAD_RING_BYTES] = {};
    uint8_t frame[640] = {};
    // Bytes since the last clear, not ring positions; their difference is what is still unread.
    uint32_t readCount = 0, writeCount = 0;
    std::shared_ptr<const VadNet> net;
    std::vector<float> work;
    bool firstFrame = true;
    int featCount = 0;
    // state machine
    int frameState = 1, prevFrameState = 1;
    int code = 0;
    // 0 before the first segment, 1 while one is open, 2 after one closed.
    int phase = 0;
    int event = 0;
    int segCount = 0, segRead = 0;
    // Start and end of the latest speech run, with the earlier values to go back to when a run
    // proves too short.
    int B = 0, E = 0, prevB = 0, prevE = 0;
    int t = 0;
    int lastFall = 0, lastRise = 0;
    std::vector<int> segBegin = std::vector<int>(META_VAD_SEGMENTS);
    std::vector<int> segEnd = std::vector<int>(META_VAD_SEGMENTS);
    // parameters and limits
    float threshold = 0.6f;
    int startTimeout = -1, endTimeout = -1;  // frames; negative is off
    int reduceFlow = 0;
    int capacity = META_VAD_SEGMENTS, maxSegment = 3000, margin = 20, minRun = 15;
};

int MetaVadInit();
int MetaVadUninit();
int MetaVadLoadModel(int rateFlag, const void* image, size_t size);
int MetaVadUnloadModel(int rateFlag);
int MetaVadCreate(MetaVadInstance** out, int rateFlag);
int MetaVadDestroy(MetaVadInstance* inst);
int MetaVadReset(MetaVadInstance* inst);
int MetaVadClear(MetaVadInstance* inst);
int MetaVadSetParam(MetaVadInstance* inst, const char* key, const char* value);
int MetaVadProcess(MetaVadInstance* inst, const void* samples, int bytes, int last, int* level);
int MetaVadGetSegment(MetaVadInstance* inst, MetaVadSegment* seg);
int MetaVadGetScoreMean(MetaVadInstance* inst, float* value);
// One scored frame through the state machine.
void MetaVadDecide(MetaVadInstance* inst, float score);

#endif
