// The fixed-point convolutional evaluator: frames are the rows of an image
// convolved along time in blocks of 8 rows with two rows of context. A
// stream is primed with zero rows, a flush pushes zero rows until the
// delayed outputs are out, and the first 32 output rows are dropped.
#pragma once

#include "CNNFixEngine.h"
#include "DecoderBase.h"

#include <cstdint>

namespace WKX {

class DecoderCNNFix : public DecoderBase {
public:
    explicit DecoderCNNFix(DenseIsa isa = DenseIsa::Best);
    ~DecoderCNNFix() override;

    // 0, or 50003 for a network it cannot run.
    int start(const void* network) override;
    void process(bool flush) override;
    void stop() override;
    void reset() override;

    uint64_t rows_pushed() const { return pushed_; }
    uint64_t rows_emitted() const { return emitted_; }
    int aligned_out() const { return alignedOut_; }
    int32_t block_bytes() const { return blockBytes_; }
    int32_t store_bytes() const { return storeBytes_; }
    const CNNFixEngine& engine() const { return engine_; }
    // Block A's rows (row width nIn + 2), for the tests of the schedule.
    const int16_t* block_row(int r) const { return a_ + (size_t)r * rowW_; }

private:
    void zero_rows(int n, bool tail);
    void fill_rows(int n, bool tail);
    void run_block(int n);
    void emit_rows(int n, const int32_t* y, int32_t* scratch);

    uint64_t pushed_ = 0, emitted_ = 0;
    CNNFixEngine engine_;
    int32_t inWidth_ = 0, alignedOut_ = 0, rowW_ = 0;
    int16_t* a_ = nullptr;
    int16_t* b_ = nullptr;
    int32_t blockBytes_ = 0;
    int16_t* hist_ = nullptr;
    const CNNMemResFix* net_ = nullptr;
};

} // namespace WKX
