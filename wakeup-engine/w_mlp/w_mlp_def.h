// The acoustic-model instance: one evaluator chosen by the network type, fed
// every network-input frame with the stride rule, handing out score rows.
#pragma once

#include "DecoderBase.h"
#include "MlpCfg.h"
#include "w_mlp.h"

class MlpInst {
public:
    static constexpr int kMaxRes = 8;

    MlpInst();
    ~MlpInst();
    MlpInst(const MlpInst&) = delete;
    MlpInst& operator=(const MlpInst&) = delete;

    int init();
    // 0, or 50003 when the evaluator refuses the first entry's network.
    int start(const MlpResEntry* entries, int n);
    void write(const MlpFrame& rec);
    int read(const int16_t** rows, int capacity);
    void flush();
    void reset();
    void stop();
    int set_param(const char* name, const char* value);
    int get_parrm(const char* name, char* buf, int len);

    uint32_t next_serial() { return serial_++; }
    WKX::DecoderBase* evaluator() { return dec_; }
    bool started() const { return bStart_ != 0; }

private:
    MlpCfg cfg_;
    char sid_[64];
    uint32_t serial_ = 0;
    MlpResEntry res_[kMaxRes];
    int32_t nRes_ = 0;
    int32_t bStart_ = 0;
    WKX::DecoderBase* dec_ = nullptr;
};
