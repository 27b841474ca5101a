// The 8-bit evaluator: a dense fully connected network in integers, 16-bit
// weights in the first layer, 8-bit weights over unsigned byte activations
// after it, the sparse evaluator's sigmoid table and log-softmax. Frames of
// a batch are rows one after another.
#pragma once

#include "DNNMemResWkxFix.h"
#include "DecoderDense.h"

namespace WKX {

class DecoderDNNChar : public DecoderDense<DNNMemResWkxFix> {
public:
    explicit DecoderDNNChar(DenseIsa isa = DenseIsa::Best) : DecoderDense(isa) {}

    // 0, or 50003 for a network of another kind or outside what it reads.
    int start(const void* network) override;

    // The activation: x with qa fraction bits onto 0 .. 2^q (q at most 7).
    static uint8_t activate(int32_t x, int qa, int q);

private:
    void evaluate(int n, int16_t* rows) override;
};

} // namespace WKX
