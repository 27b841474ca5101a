// The layer pipeline of the fixed-point convolutional network: one block of
// input rows (time down, features across) at a time through layers whose
// kind follows from their place in the network. A layer whose successor
// spans several rows keeps its last output rows in a ring from block to
// block, so a stream is computed causally.
//
// Sizing walks one block without touching memory (the same steps, dry):
// every buffer is sized from what the steps actually take, and a network
// the steps cannot run within its stored arrays is refused.
#pragma once

#include "CNNMemRes.h"
#include "cnnfix_kernels.h"

#include <cstdint>
#include <string>

namespace WKX {

// Grows a 32-byte aligned, zero-filled buffer to bytes (cap: its size);
// ok false, and no buffer, when memory runs out.
uint8_t* cnnfix_grow(uint8_t* buf, uint32_t& cap, uint64_t bytes, bool& ok);

class CNNFixEngine {
public:
    static constexpr int kMaxConv = 50;

    explicit CNNFixEngine(DenseIsa isa = DenseIsa::Best);
    ~CNNFixEngine();
    CNNFixEngine(const CNNFixEngine&) = delete;
    CNNFixEngine& operator=(const CNNFixEngine&) = delete;

    // False (why in error()) for a network the steps cannot run.
    bool bind_network(const CNNMemResFix* net);
    // Grows every buffer; largest rises to the bytes each block buffer of
    // the evaluator must hold. False when the network is refused or memory
    // runs out.
    bool size_buffers(int32_t& largest);
    void reset_stream();
    void begin_block();
    // Runs convolution record i from in to out (the evaluator's block
    // buffers); h, w: the map handed in, then the map handed on.
    void run_layer(uint8_t* in, uint8_t* out, int i, int& h, int& w);

    int aligned_out() const { return alignedOut_; }
    const std::string& error() const { return error_; }

    // What the tests look at.
    struct State {
        uint16_t history = 0;
        uint8_t cleared = 0;
        uint32_t capacity = 0;
        uint8_t* buffer = nullptr;
        uint8_t rows = 0; // S
        uint8_t pos = 0;
        uint32_t used = 0; // bytes of a held projection map
    };
    const State& state(int i) const { return states_[i]; }
    uint32_t rotation() const { return rotation_; }
    // The step bound to record i, by name.
    const char* step_name(int i) const;

private:
    typedef void (CNNFixEngine::*Step)(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    // Fills the step table from the records' places.
    void bind_layers();
    void layer_stem(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    void layer_depthwise(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    void layer_pointwise(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    void layer_group(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    void layer_group_pool(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    void layer_dense(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    void layer_output(uint8_t* in, uint8_t* out, int i, int& h, int& w);
    void layer_projection(const int8_t* map, int C, int h0, int w0);
    // The grouped product of layer_group and layer_group_pool into the
    // scratch as an 8-bit planar map; false when the geometry collapses.
    bool group_product(uint8_t* in, int i, int& h, int& w, int& C, int& N);
    // Writes an 8-bit planar map (negatives >> 3 when shift) as rows into
    // state i's ring and returns the rows the next record receives.
    int map_to_ring(int i, const int8_t* map, int C, int H, int W, bool shift);
    int hand_on(int i, int newRows, bool pooled);

    CnnFixQ next_q();
    const CnnPool pool_of(int rec) const;
    int time_pad(int i) const;
    bool map_1x1(int i, int& h, int& w, int& N) const;
    void fail(const std::string& why);
    // Dry walk: the bytes a buffer must hold.
    void need(uint64_t& have, uint64_t bytes)
    {
        if (bytes > have)
            have = bytes;
    }

    const CNNMemResFix* net_ = nullptr;
    State* states_ = nullptr;
    int nStates_ = 0;
    uint8_t* pool_[3] = {nullptr, nullptr, nullptr};
    int32_t* scratch_ = nullptr;
    int8_t* phase_ = nullptr; // the 2x2 kernel's phase layout
    int8_t* prjOut_ = nullptr;
    int prjIndex_ = 0, poolIndex_ = 0, paramIndex_ = 0;
    int alignedOut_ = 0;
    uint32_t prjOutCap_ = 0, scratchCap_ = 0, poolCap_ = 0, phaseCap_ = 0;
    uint32_t nConv_ = 0, nPrj_ = 0;
    uint32_t secondPool_ = 0, rotation_ = 0, heldPool_ = 0;
    Step steps_[kMaxConv] = {};
    CnnFixKernels k_;
    CnnFixRescale r_;

    // The dry walk's findings.
    bool dry_ = false;
    std::string error_;
    struct Needs {
        uint64_t block = 0, scratch = 0, prjOut = 0, phase = 0, pool = 0;
        uint64_t ring[kCnnMaxLayers] = {};
        uint32_t ringRows[kCnnMaxLayers] = {};
        int params = 0;
    };
    Needs* needs_ = nullptr;
};

} // namespace WKX
