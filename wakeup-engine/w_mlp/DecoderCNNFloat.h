// The float convolutional evaluator: a window of the 6 latest frames as a
// map (features down, frames across), run once per 4 new frames; each layer
// keeps the frames its successor still needs, so a run computes only what
// the new frames add. Layers may add a delayed shortcut, project into the
// next one and max-pool; the second to last layer expands its map.
//
// Buffers are sized by a dry run of the layers at start, and a network whose
// layers reach past their stored arrays is refused.
#pragma once

#include "CNNMemRes.h"
#include "DecoderBase.h"
#include "cnnfix_kernels.h"
#include "dense_kernels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace WKX {

class DecoderCNNFloat : public DecoderBase {
public:
    static constexpr int kWindow = 6;
    static constexpr int kBlock = 4;

    explicit DecoderCNNFloat(DenseIsa isa = DenseIsa::Best);
    ~DecoderCNNFloat() override;

    // 0, or 50003 for a network it cannot run.
    int start(const void* network) override;
    void process(bool flush) override;
    void stop() override;

    uint64_t frames_placed() const { return t_; }
    uint64_t rows_produced() const { return R_; }
    const std::string& error() const { return error_; }

    // One map: channels, rows (values), columns (frames).
    struct Map {
        float* v;
        int C, H, W;
    };

protected:
    struct Slot {
        uint16_t cols = 0;
        bool hist = false;  // the history of a layer for its successor
        uint32_t width = 0; // values per (channel, row) of the buffer
        std::vector<float> buf;
    };
    virtual void run_layers(Map& m, float*& other);
    virtual int slot_count() const { return net_->conv_count + net_->prj_count + 1; }
    virtual int store_rows() const { return 24; }
    // The convolution rule's geometry, column matrix and product (bias
    // added) of record rec on map in, into out; the output's shape, or
    // false when it collapses. padW: the frame-axis padding.
    bool convolve(int rec, const Map& in, int padW, float* out, Map& res);
    // Max pooling of a map by pooling record rec, into out.
    void max_pool(int rec, const Map& in, float* out, Map& res);
    // Widens the map by the frames slot l holds for record l + 1 and keeps
    // the last frames; keep and reach are that record's.
    // u = max(held, reach) frames go before the map (1 when that is 0 and
    // atLeastOne).
    void widen(int l, Map& m, float*& other, int keep, int reach, bool atLeastOne = false);
    // In the dry run: gives slot l a history of keep / reach frames when
    // record l + 1 spans frames and the map has more than one value.
    void make_history(int l, const Map& m, int keep, int reach);
    void expand(int rec, Map& m, float* out);
    void fail(const std::string& why);
    void need(std::vector<float>& b, uint64_t n);
    float* col() { return col_.data(); }
    // A record's column matrix for one input shape: its zeros written once,
    // then each run refills only the runs of values copied from the map.
    struct ColRun {
        uint32_t dst, src, n, st;
    };
    struct ColGroup {
        uint32_t n, st, begin, end; // runs [begin, end) all of n values in steps of st
    };
    struct ColPlan {
        int H = -1, W = -1, pw = -1;
        std::vector<ColRun> runs; // by length, so one copy loop serves each group
        std::vector<ColGroup> groups;
        std::vector<float> col;
    };
    void need_map(uint64_t n)
    {
        need(a_, n);
        need(b_, n);
    }

    const CNNMemResFloat* net_ = nullptr;
    std::vector<Slot> slots_;
    std::vector<float> prj_, col_;
    std::vector<ColPlan> plans_; // by convolution record
    void plan_columns(ColPlan& pl, const CnnLayerDesc& d, const Map& in, int pw, int Ho, int Wo, bool byValue);
    bool dry_ = false;
    bool groups_ = false; // a non-depthwise non-plain product is grouped by `group`

private:
    void convert(const int32_t* x);
    void push_zero();
    void run(int n);
    void emit(const Map& m, int n);

    DenseKernels k_;
    uint64_t t_ = 0, R_ = 0;
    std::vector<float> ring_, a_, b_, out_;
    // Weights of the plain products, rows padded to a multiple of 4.
    std::vector<std::vector<float>> padded_;
    std::string error_;
};

} // namespace WKX
