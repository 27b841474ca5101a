// The acoustic-model evaluator every network kind implements: a batch of up
// to 8 frame records, the queue of score-row pointers and the 16-bit output
// store the rows live in.
#pragma once

#include "circleVec.h"
#include "w_mlp_frame.h"

#include <cstdint>

namespace WKX {

class DecoderBase {
public:
    static constexpr int kBatch = 8;
    // Rows the fully connected evaluators keep in their store.
    static constexpr int kStoreRows = 16;

    DecoderBase();
    virtual ~DecoderBase();
    DecoderBase(const DecoderBase&) = delete;
    DecoderBase& operator=(const DecoderBase&) = delete;

    // Binds the network and sizes the buffers to it; 0, or 50003 for a
    // network this evaluator cannot read.
    virtual int start(const void* network) = 0;
    // Evaluates the batch when it is full, or at once on a flush.
    virtual void process(bool flush) = 0;
    virtual void stop() = 0;
    virtual void reset() {}

    // The acoustic-model instance's part of the contract: counters, the batch
    // (stride rule) and the queue.
    void clear_counters();
    // Stores every stride-th frame in the batch (the process-wide stride).
    void write_frame(const MlpFrame& rec);
    int read_rows(const int16_t** rows, int capacity);
    void clear_queue();

    int32_t batch_count() const { return nBatch_; }
    int32_t frames_written() const { return nWritten_; }
    int32_t rows_read() const { return nRead_; }
    size_t queued() const { return queue_.size(); }
    const int16_t* store() const { return store_; }

protected:
    // Grows the 32-byte aligned output store to bytes; false when it cannot.
    bool grow_store(int32_t bytes);
    // Where the next batch of n rows of D values goes for a stride s, or null
    // while the reader has not drained enough of the queue for the rows to
    // fit the store (the batch is then held).
    int16_t* place_rows(int n, int D, int s);
    void queue_row(const int16_t* row, int s);
    // The fully connected evaluators' process: when the batch is full (or
    // on a flush) its n frames are evaluated into n rows of D values placed
    // in the store and queued s times each; an unbound evaluator drops them.
    void process_batch(bool flush, bool bound, int D);
    // Scores the batch's first n frames into n consecutive rows.
    virtual void evaluate(int n, int16_t* rows);

    MlpFrame batch_[kBatch];
    int32_t nBatch_ = 0;
    int32_t nWritten_ = 0;
    int32_t nRead_ = 0;
    fifoQueue<const int16_t*> queue_;
    int16_t* store_ = nullptr;
    int32_t storeBytes_ = 0;
    bool held_ = false;
};

// The stride and softmax switch the evaluators obey: the process-wide block's.
int mlp_stride();
bool mlp_softmax();

} // namespace WKX
