// The float evaluator: a dense fully connected network in single precision,
// logistic hidden units, a linear last layer and an optional log-softmax,
// scaled to 16-bit scores. Frames of a batch are rows one after another.
#pragma once

#include "DNNMemResWkx.h"
#include "DecoderDense.h"

namespace WKX {

class DecoderDNNFloat : public DecoderDense<DNNMemResWkx> {
public:
    explicit DecoderDNNFloat(DenseIsa isa = DenseIsa::Best) : DecoderDense(isa) {}

    // 0, or 50003 for a network of another kind or outside what it reads.
    int start(const void* network) override;

    // x_j - (ln sum e^(x_j - m) + m) in place, the sum in four partial sums.
    static void log_softmax(float* x, int D);
    // A scaled score truncated toward zero, kept as its low 16 bits (out of
    // the 32-bit range it is clamped first, NaN gives 0).
    static int16_t to_score(float v);

private:
    void evaluate(int n, int16_t* rows) override;
};

} // namespace WKX
