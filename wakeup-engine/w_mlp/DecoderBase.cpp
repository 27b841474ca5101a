/*
 * Collects frames into a batch and hands score rows to a reader through a queue of pointers into
 * one store. write_frame fills the batch, process_batch places its rows behind the unread ones,
 * has evaluate fill them and queues each row once per stride step, and read_rows pops the
 * pointers. When the rows do not fit, the batch stays and a later process call tries again.
 */
#include "DecoderBase.h"

#include "MlpCfg.h"
#include "wkx_log.h"

#include <cstdlib>

namespace WKX {

int mlp_stride()
{
    // wWkxMLPInitialize keeps the stride at 1 or more.
    const int s = MlpCfg::instance().get_wmlp_param_nframe_stride();
    return s < 1 ? 1 : s;
}

bool mlp_softmax() { return MlpCfg::instance().get_wmlp_param_do_softmax(); }

DecoderBase::DecoderBase() { queue_.reserve(4 * kStoreRows); }

DecoderBase::~DecoderBase() { std::free(store_); }

void DecoderBase::clear_counters()
{
    nBatch_ = 0;
    nWritten_ = 0;
    nRead_ = 0;
}

void DecoderBase::write_frame(const MlpFrame& rec)
{
    // With a stride of 3, frames 0, 3 and 6 are stored. nWritten_ also counts skipped and dropped
    // frames, which keeps the phase.
    if (nWritten_ % mlp_stride() == 0) {
        if (nBatch_ == kBatch)
            process(false); // a held batch, if the queue has drained since
        if (nBatch_ < kBatch)
            batch_[nBatch_++] = rec;
        else
            WKX_LOG(ERROR) << "write" << " | batch held, frame " << rec.serial << " dropped";
    }
    nWritten_ = nWritten_ + 1;
}

int DecoderBase::read_rows(const int16_t** rows, int capacity)
{
    int n = 0;
    // Stops at the number of frames written, so surplus rows stay queued until more frames arrive.
    while (n < capacity && nRead_ < nWritten_ && !queue_.empty()) {
        rows[n++] = queue_.front();
        queue_.pop_front();
        ++nRead_;
    }
    return n;
}

void DecoderBase::clear_queue()
{
    queue_.clear();
    held_ = false;
}

bool DecoderBase::grow_store(int32_t bytes)
{
    if (bytes <= storeBytes_)
        return true;
    std::free(store_);
    storeBytes_ = 0;
    // aligned_alloc wants a multiple of the alignment: 100 bytes become 128. Old rows are not
    // copied.
    const size_t rounded = ((size_t)bytes + 31u) & ~(size_t)31u;
    store_ = static_cast<int16_t*>(std::aligned_alloc(32, rounded));
    if (!store_)
        return false;
    storeBytes_ = bytes;
    return true;
}

int16_t* DecoderBase::place_rows(int n, int D, int s)
{
    // Each row is queued s times, so size / s rows are unread: with 16 pointers, s = 2 and D =
    // 100, the new rows start at value 800.
    const int64_t first = (int64_t)queue_.size() * D / s;
    if ((first + (int64_t)n * D) * 2 > storeBytes_) {
        // The reader lags: the rows would run past the store. Keep the batch
        // until the queue has drained.
        if (!held_)
            WKX_LOG(ERROR) << "process" << " | " << queue_.size() << " rows unread, batch held";
        held_ = true;
        return nullptr;
    }
    held_ = false;
    return store_ + first;
}

void DecoderBase::queue_row(const int16_t* row, int s)
{
    for (int i = 0; i < s; ++i)
        queue_.push_back(row);
}

void DecoderBase::process_batch(bool flush, bool bound, int D)
{
    if (!(nBatch_ > 0 && (nBatch_ % kBatch == 0 || flush)))
        return;
    if (!bound) {
        nBatch_ = 0;
        return;
    }
    const int s = mlp_stride();
    int16_t* rows = place_rows(nBatch_, D, s);
    if (!rows)
        return;
    evaluate(nBatch_, rows);
    for (int f = 0; f < nBatch_; ++f)
        queue_row(rows + (size_t)f * D, s);
    nBatch_ = 0;
}

void DecoderBase::evaluate(int, int16_t*) {}

} // namespace WKX
