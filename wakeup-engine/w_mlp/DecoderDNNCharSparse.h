// The default evaluator: a fully connected network with sparse rows, 16-bit
// weights in the first layer and 8-bit ones after it, integer arithmetic,
// sigmoid and log-softmax by table, 8 frames at once in interleaved lanes.
#pragma once

#include "DecoderBase.h"
#include "dnn_sparse_kernels.h"
#include "sparse_net_view.h"

#include <vector>

namespace WKX {

class DecoderDNNCharSparse : public DecoderBase {
public:
    explicit DecoderDNNCharSparse(SparseIsa isa = SparseIsa::Best);
    ~DecoderDNNCharSparse() override;

    int start(const void* network) override;
    void process(bool flush) override;
    void stop() override;

    // Binds a network given as its arrays; 0, or 50003 when its shape,
    // shifts or index streams are outside what the evaluator reads.
    int start_view(const SparseNetView& net);
    bool bound() const { return bound_; }

    // The activation rule: x with qa fraction bits to a sigmoid centred on 0
    // with q fraction bits.
    static int16_t activate(int32_t x, int qa, int q);
    // One output row from the final values of D outputs, stride values apart
    // (kLanes for a lane of the interleaved layout, 1 for a plain row).
    static void output_row(const int32_t* fin, int D, int qaLast, const int16_t* pri, bool softmax, int16_t* row,
                           int stride = kLanes);

private:
    bool grow_work(size_t bytes);
    void evaluate(int n, int16_t* rows) override;

    SparseKernels k_;
    SparseNetView net_;
    bool bound_ = false;
    int32_t P_ = 0;
    uint8_t* bufA_ = nullptr;
    uint8_t* bufB_ = nullptr;
    uint8_t* bufC_ = nullptr; // the layer-0 input in the AVX2 kernel's two forms
    size_t workBytes_ = 0;
    std::vector<uint8_t> safe0_; // per layer-0 row: its sums cannot saturate
    std::vector<uint32_t> plan_[SparseNetView::kMaxLayers]; // each layer's walk
    std::vector<int32_t> meanE_, varE_;                      // per input element
};

} // namespace WKX
