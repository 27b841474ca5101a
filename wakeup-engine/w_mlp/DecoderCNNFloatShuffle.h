// The shuffled float convolutional evaluator: the float evaluator's window,
// blocks, flush, histories, expansion and rows over a network of grouped and
// depthwise layers with channel shuffles, joined stored branches, delayed
// shortcuts and a clamp to [-6, 6]. A branch pooled at the third stored
// place is joined two runs later.
#pragma once

#include "DecoderCNNFloat.h"

namespace WKX {

class DecoderCNNFloatShuffle : public DecoderCNNFloat {
public:
    explicit DecoderCNNFloatShuffle(DenseIsa isa = DenseIsa::Best) : DecoderCNNFloat(isa) { groups_ = true; }

    int32_t delayed_count() const { return k_; }

protected:
    void run_layers(Map& m, float*& other) override;
    int slot_count() const override { return net_->conv_count + net_->prj_count + net_->pool_count + 1; }
    int store_rows() const override { return 48; }

private:
    struct Count {
        int b = 0, c = 0;
    };
    void entry_layer(int l, Map& m, float*& other, Count& n);
    void block_layer(int l, Map& m, float*& other, Count& n);
    void shuffle(int l, Map& m, float* other);
    // Adds a stored branch to the map and empties its slot.
    void add_branch(Slot& s, Map& m);
    // Puts n values of a stored map before the map's channels.
    void join(Map& m, float*& other, const float* held, size_t n, bool clampAll);
    void store(Slot& s, const float* v, size_t n, int cols);

    std::vector<float> delayed_[3];
    std::vector<float> pool_;
    std::vector<size_t> stored_; // values in each slot
    int32_t k_ = 0;
    size_t z_ = 0;
};

} // namespace WKX
