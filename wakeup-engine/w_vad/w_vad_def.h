// One energy VAD instance: 160-sample frames judged by their log energy, the
// speech handed back with a 15-frame lead-in until nEndGap quiet frames.
#pragma once

#include "CfgTemplate.h"
#include "wkx_vad_api.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

WKX_CFG_LIST(VadCfgList, WKX_VAD_FIELDS, "vad", false);
typedef CfgTemplate<VadCfgList> VadCfg;
// The module block and every instance's copy.
typedef VadCfg WkxVadParams;


namespace WKX {

class VadInst {
public:
    enum { kFrame = 160, kRingFrames = 40, kRing = kFrame * kRingFrames, kLead = 15 };

    VadInst();
    ~VadInst();
    VadInst(const VadInst&) = delete;
    VadInst& operator=(const VadInst&) = delete;

    void start();
    void stop();
    void write(const int16_t* samples, int nBytes);
    void flush();
    void read(char* buf, int bufBytes, int* outBytes, WkxVadStatus* status);

    WkxVadParams& params() { return params_; }
    bool started() const { return started_ != 0; }
    char sid_[1024];

private:
    int judge(int64_t f);
    int64_t active(int64_t f, int64_t w) const;
    int copy_pending(char* dst, int room);

    WkxVadParams params_;
    int32_t started_ = 0;
    int64_t flushFrames_ = -1;
    int16_t ring_[kRing];
    int32_t count_[kRingFrames] = {};
    int64_t written_ = 0;
    int64_t begin_ = -1;
    int64_t cursor_ = 0;
    int64_t pending_ = 0;
    int64_t energyFrames_ = 0;
    FILE* out_ = nullptr;
    std::string energyText_;
    std::vector<int32_t> segments_;
};

} // namespace WKX
