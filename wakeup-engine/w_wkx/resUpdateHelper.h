// Turns enrolment audio into the new data of a speech or i-vector resource:
// a temporary wake-up instance runs over the audio (and, for a voiceprint
// enrolment, over tempo-changed copies) and its result texts are collected.
#pragma once

#include "WkxInterface.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The manager's out record: its 8192-byte result buffer, the write position
// inside it and the result kind to collect.
struct WkxUpdateRlt {
    char* pBuf;
    char* pCur;
    char szRltType[16];
};

class resUpdateHelper {
public:
    enum { kResultCap = 8192 };

    // *outData is the start of the result buffer, *outLen the length of the
    // texts collected in it, back to back.
    static int process(WkxUpdateRlt* out, WkxInterface* mgr, const std::map<std::string, std::string>& params,
                       const ResSet* resSet, const void* audio, uint32_t nBytes, const void** outData,
                       uint32_t* outLen, const ResSet* deps, uint32_t nDeps);
    // One run of the instance over one piece of audio; *partLen the length
    // of its text, appended only when it fits.
    static int processAudio(WkxUpdateRlt* out, WkxInstBase* inst, const ResSet* resSet, const void* audio,
                            uint32_t nBytes, int* partLen, const ResSet* deps, uint32_t nDeps);
    // A copy of 16-bit mono audio with the tempo changed by `percent`, pitch
    // kept; at most 2 * n samples.
    static std::vector<int16_t> convertAudio(const int16_t* samples, uint32_t n, int sampleRate, int percent);
};
