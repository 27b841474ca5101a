// What a filler decoder hands over after a frame, and the interface the
// decoder instance drives a filler decoder through.
#pragma once

#include "DecCfg.h"
#include "DecInterface.h"

#include <cstdint>
#include <deque>
#include <utility>

namespace WKX {

enum : int32_t { kLowestScore = -1073741823 };

class FillerResultInfoBase {
public:
    virtual ~FillerResultInfoBase() {}
    virtual int to_string(char* buf, int len, int nSpeechDoor) = 0;
};

class FillerResultInfo : public FillerResultInfoBase {
public:
    int to_string(char*, int, int) override;
    int32_t nScore = 0;
    int32_t nLmScore = 0;
    int32_t nAcScore = 0;
};

// The filler sequence of filler-sequence mode: (unit index, frame) pairs.
class DecResultInfo : public FillerResultInfoBase {
public:
    int to_string(char* buf, int len, int nSpeechDoor) override;
    std::deque<std::pair<int32_t, int32_t>> seq;
};

class FillerDecoderBase {
public:
    explicit FillerDecoderBase(DecCfg* cfg) : pCfg(cfg) {}
    virtual ~FillerDecoderBase() {}
    virtual FillerResultInfoBase* get_result_info() = 0;
    virtual int decoder_one_frame_imp(const int16_t* scores, int flag) = 0;
    virtual int start_imp(void* const* items, int n) = 0;
    virtual int stop_imp() = 0;
    virtual int reset_imp(int flag) = 0;
    virtual int32_t get_filler_unit_num() = 0;

    DecCfg* pCfg;
    int32_t nFrameDecoded = 0;
};

} // namespace WKX
