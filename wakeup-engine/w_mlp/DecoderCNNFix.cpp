/*
 * Streams frames through the fixed-point convolutional network in blocks of ten rows, two of
 * context and eight new. process builds a block in a_ with fill_rows and zero_rows, run_block
 * passes it through the engine layer by layer, and emit_rows turns the last map into 16-bit rows
 * in the base class's store. pushed_ counts rows put in and emitted_ rows taken out; their
 * difference drives the flush. hist_ carries the context between blocks. start must succeed first,
 * since process drops the batch while net_ is null.
 */
#include "DecoderCNNFix.h"

#include "w_mlp.h"
#include "wkx_int.h"
#include "wkx_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace WKX {

namespace {
constexpr int kRows = 10; // 2 context rows and 8 new ones
constexpr uint32_t kMaxWidth = 1u << 16;

int16_t* grow16(int16_t* p, int32_t& cap, int64_t bytes, bool& ok)
{
    uint32_t c = (uint32_t)cap;
    p = reinterpret_cast<int16_t*>(cnnfix_grow(reinterpret_cast<uint8_t*>(p), c, (uint64_t)bytes, ok));
    cap = (int32_t)c;
    return p;
}
} // namespace

DecoderCNNFix::DecoderCNNFix(DenseIsa isa) : engine_(isa) {}

DecoderCNNFix::~DecoderCNNFix()
{
    std::free(hist_);
    std::free(a_);
    std::free(b_);
}

int DecoderCNNFix::start(const void* network)
{
    // Stays null until everything below succeeds, so a failed start leaves an evaluator that drops
    // its batches.
    net_ = nullptr;
    const CNNMemResFix* net = mem_res_cast<CNNMemResFix>(static_cast<WkxMemResBase*>(const_cast<void*>(network)));
    // The tests run in order: aligned_out() and the first layer are read only once the engine has
    // accepted and sized the network.
    const char* why = nullptr;
    int32_t largest = 0;
    if (!net)
        why = "the network is not a fixed-point convolutional network";
    else if (net->input_dim < 1 || (uint32_t)net->input_dim > kMaxWidth || net->output_count < 1 ||
             !net->mean || !net->var || !net->prior || net->mean_len < (uint64_t)net->input_dim ||
             net->var_len < (uint64_t)net->input_dim || net->prior_len < (uint64_t)net->output_count)
        why = "the network's input or output vectors are short";
    else if (!engine_.bind_network(net) || !engine_.size_buffers(largest))
        why = engine_.error().c_str();
    else if (net->output_count > engine_.aligned_out())
        why = "the network has more outputs than its last layer";
    else if ((int8_t)net->layers[0].pad_w != 1)
        why = "the first layer does not pad one column";
    if (why) {
        WKX_LOG(ERROR) << "start" << " | " << why << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    const int nIn = net->input_dim, D = net->output_count;
    bool ok = true;
    if (nIn > inWidth_) {
        std::free(hist_);
        const size_t bytes = (((size_t)kRows * (nIn + 2) * 2) + 31u) & ~(size_t)31u;
        hist_ = static_cast<int16_t*>(std::aligned_alloc(32, bytes));
        ok = hist_ != nullptr;
        if (ok)
            std::memset(hist_, 0, bytes);
        inWidth_ = ok ? nIn : 0;
    }
    // One zero column on each side of the features, the padding the first layer was checked for.
    rowW_ = nIn + 2;
    alignedOut_ = (D + 7) / 8 * 8;
    // Room for the largest layer map, for eight rows of 32-bit scores (D = 10 aligns to 16, so 512
    // bytes) and for the 16-bit input block.
    const int64_t block = std::max<int64_t>({largest, (int64_t)32 * alignedOut_, (int64_t)kRows * rowW_ * 2});
    int32_t capA = blockBytes_, capB = blockBytes_;
    a_ = grow16(a_, capA, block, ok);
    b_ = grow16(b_, capB, block, ok);
    // The smaller size counts for both, because the layers swap the two buffers.
    blockBytes_ = ok ? std::min(capA, capB) : 0;
    if (!ok || !grow_store(96 * alignedOut_)) {
        WKX_LOG(ERROR) << "start" << " | no memory for the buffers" << WKX_ERR_RET(WMLP_ERROR_INVALID_PARA_VALUE);
        return WMLP_ERROR_INVALID_PARA_VALUE;
    }
    net_ = net;
    return 0;
}

void DecoderCNNFix::stop()
{
    reset();
    net_ = nullptr;
}

void DecoderCNNFix::reset()
{
    if (hist_)
        std::memset(hist_, 0, sizeof(int16_t) * (size_t)kRows * (inWidth_ + 2));
    pushed_ = emitted_ = 0;
    engine_.reset_stream();
}

// While the first block fills, rows go after those already pushed: with pushed_ = 1, eight rows
// land in 2 to 9. Later blocks start at row 2 and clear the context rows too. With tail, the n
// rows end at row 9.
void DecoderCNNFix::zero_rows(int n, bool tail)
{
    int first;
    if (pushed_ < 9) {
        if (pushed_ == 0)
            std::memset(a_, 0, sizeof(int16_t) * rowW_);
        first = tail ? kRows - n : (int)pushed_ + 1;
    } else {
        first = tail ? kRows - n : 2;
        if (!tail && n >= 1)
            std::memset(a_, 0, sizeof(int16_t) * 2 * rowW_);
    }
    for (int r = std::max(first, 0); r < first + n && r < kRows; ++r)
        std::memset(a_ + (size_t)r * rowW_, 0, sizeof(int16_t) * rowW_);
    pushed_ += (uint64_t)n;
}

// Normalises the batch into the block. Each row is also copied to hist_, because the layers reuse
// a_ as a work buffer; rows 8 and 9 there become the next block's context. With tail the context
// is left alone, as zero_rows has already set it.
void DecoderCNNFix::fill_rows(int n, bool tail)
{
    int base;
    if (pushed_ <= 8) {
        if (pushed_ == 0)
            std::memcpy(a_, hist_, sizeof(int16_t) * rowW_);
        base = tail ? 9 - n : (int)pushed_;
    } else {
        base = tail ? 9 - n : 1;
        // The context rows: the last two rows of the block before, also for
        // a flush that brings no frame (k = 0).
        if (!tail)
            std::memcpy(a_, hist_ + (size_t)8 * rowW_, sizeof(int16_t) * 2 * rowW_);
    }
    if (n < 1)
        return;
    const int nIn = net_->input_dim;
    for (int f = 0; f < n; ++f) {
        const int r = base + 1 + f;
        if (r < 0 || r >= kRows)
            continue;
        int16_t* row = a_ + (size_t)r * rowW_;
        const int32_t* x = batch_[f].data;
        row[0] = 0;
        // The shift drops 13 fraction bits: a difference of 8192 times a var of 3 gives 3.
        for (int j = 0; j < nIn; ++j)
            row[1 + j] = wkx_low16(wkx_mul32(wkx_sub32(x[j], net_->mean[j]), net_->var[j]) >> 13);
        row[nIn + 1] = 0;
        std::memcpy(hist_ + (size_t)r * rowW_, row, sizeof(int16_t) * rowW_);
    }
    pushed_ += (uint64_t)n;
}

void DecoderCNNFix::run_block(int n)
{
    engine_.begin_block();
    int h = kRows, w = net_->input_dim;
    uint8_t* in = reinterpret_cast<uint8_t*>(a_);
    uint8_t* out = reinterpret_cast<uint8_t*>(b_);
    for (int i = 0; i < net_->conv_count; ++i) {
        engine_.run_layer(in, out, i, h, w);
        std::swap(in, out);
        if (h < 1 || w < 1)
            return;
    }
    // After the last swap in holds the result, and out is free as softmax scratch.
    emit_rows(n, reinterpret_cast<const int32_t*>(in), reinterpret_cast<int32_t*>(out));
}

void DecoderCNNFix::emit_rows(int n, const int32_t* y, int32_t* scratch)
{
    if (n < 1)
        return;
    const int D = net_->output_count, s = mlp_stride();
    int16_t* rows = place_rows(n, D, s);
    const bool soft = mlp_softmax();
    for (int r = 0; r < n; ++r) {
        const int32_t* v = y + (size_t)r * alignedOut_;
        if (rows) {
            int16_t* row = rows + (size_t)r * D;
            if (soft) {
                cnnfix_log_softmax(v, D, 20, scratch);
                for (int j = 0; j < D; ++j)
                    row[j] = wkx_add16(wkx_low16(net_->prior[j] >> 2), wkx_low16(scratch[j]));
            } else {
                for (int j = 0; j < D; ++j)
                    row[j] = wkx_low16(wkx_mul32(v[j], 256));
            }
            // The start-up in process runs four blocks of eight, and those first 32 rows are
            // withheld from the queue.
            if (emitted_ > 31)
                queue_row(row, s);
        }
        // Withheld and unplaced rows count too, so the difference to pushed_ stays in step.
        ++emitted_;
    }
}

void DecoderCNNFix::process(bool flush)
{
    if (!net_) {
        nBatch_ = 0;
        return;
    }
    const int k = nBatch_;
    if (k > 0 && k % kBatch == 0) {
        fill_rows(8, false);
        run_block(8);
        nBatch_ = 0;
    } else if (pushed_ == 0) {
        // Start-up with a partial batch: 1 + 24 zero rows, then 8 - k more with the k frames
        // behind them, bring pushed_ to 33 against 32 emitted.
        zero_rows(1, false);
        for (int b = 0; b < 3; ++b) {
            zero_rows(8, false);
            run_block(8);
        }
        zero_rows(8 - k, false);
        fill_rows(k, true);
        run_block(8);
        nBatch_ = 0;
    }
    if (flush && pushed_ > emitted_) {
        // The frames still held (none when a step above took them).
        const int kf = nBatch_;
        fill_rows(kf, false);
        zero_rows(8 - kf, true);
        run_block(8);
        const int64_t d = (int64_t)(pushed_ - emitted_);
        // With pushed_ 33, emitted_ 32 and kf = 3 before the flush, d is 1 here, r is 4 and m is
        // 0: one more zero block runs and four of its rows are emitted.
        const int64_t r = (((d - (8 - kf)) % 8) + 8) % 8;
        const int64_t m = std::max<int64_t>((d - r - (8 - kf)) / 8, 0);
        for (int64_t i = 0; i < m; ++i) {
            zero_rows(8, false);
            run_block(8);
        }
        zero_rows(8, false);
        // r can be 0, as with kf = 7 and d = 1; the block then runs but emits nothing.
        run_block((int)r);
        nBatch_ = 0;
        // Takes the padding out of the count again: in the kf = 3 case 49 - 13 = 36, below the 44
        // emitted, so repeating the flush at once does nothing.
        pushed_ -= (uint64_t)((8 - kf) + 8 * m + 8);
    }
}

} // namespace WKX
