// The age or gender scorer: a float network over the PLP frames of a
// flush, in blocks of 8 frames, its outputs averaged over the frames.
#pragma once

#include "wkx_types.h"

#include <cstdint>

namespace WKX {

class VprLPCC;

class wVprMlpBase {
public:
    wVprMlpBase();
    ~wVprMlpBase();
    wVprMlpBase(const wVprMlpBase&) = delete;
    wVprMlpBase& operator=(const wVprMlpBase&) = delete;

    int32_t start(const WkxResItem* pResSet, int32_t nRes);
    int32_t flush(VprLPCC* pPlpBuild);
    int32_t get_out_dim() const;
    const float* get_out_fea() const;
    int32_t stop();
    int32_t reset();

private:
    struct Impl;
    Impl* d_ = nullptr;
};

} // namespace WKX
