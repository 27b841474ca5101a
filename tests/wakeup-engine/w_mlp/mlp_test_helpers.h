// What the evaluator tests share: frames, the process-wide stride, a driver
// writing frames with the stride rule, model entries for the writers, and
// the evaluator base's queue rows checked on any evaluator.
#pragma once

#include "MlpCfg.h"
#include "model_entry.h"
#include "w_mlp_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace mlptest {

using modeltest::stream;

inline std::vector<std::vector<int32_t>> random_frames(int n, int width, uint32_t seed, int range = 40000)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-range, range);
    std::vector<std::vector<int32_t>> f(n, std::vector<int32_t>(width));
    for (auto& fr : f)
        for (auto& v : fr)
            v = d(rng);
    return f;
}

// The process-wide stride for one test.
struct Stride {
    explicit Stride(int s) { MlpCfg::instance().wmlp_param_nframe_stride_ = s; }
    ~Stride() { MlpCfg::instance().wmlp_param_nframe_stride_ = 2; }
};

// The process-wide softmax switch for one test.
struct Softmax {
    explicit Softmax(bool on) { MlpCfg::instance().wmlp_param_do_softmax_ = on; }
    ~Softmax() { MlpCfg::instance().wmlp_param_do_softmax_ = true; }
};

// Writes frames with the stride rule and returns the rows queued, as the
// acoustic-model instance does.
template <class Dec>
struct Driver {
    Dec dec;
    template <class... A>
    explicit Driver(A&&... a) : dec(std::forward<A>(a)...)
    {
    }
    void write(const int32_t* f)
    {
        dec.write_frame(MlpFrame{0, f});
        dec.process(false);
    }
    std::vector<const int16_t*> read(int cap)
    {
        std::vector<const int16_t*> r(cap > 0 ? cap : 1);
        r.resize(dec.read_rows(r.data(), cap));
        return r;
    }
};

inline WKX::ModelEntry* entry(std::vector<WKX::ModelEntry>& e, const std::string& name)
{
    for (auto& x : e)
        if (x.name == name)
            return &x;
    return nullptr;
}

// Keeps the first n elements of an entry of one row.
inline void cut(WKX::ModelEntry* x, int n, size_t elem)
{
    x->cols = n;
    x->data.resize((size_t)n * elem);
}

inline std::vector<int16_t> row_of(const int16_t* r, int D) { return std::vector<int16_t>(r, r + D); }

// The base's contract with the default stride 2 on a started evaluator of
// D outputs: restart() stops and starts it again; ref(frame) is the row a
// frame scores. 40 frames of the evaluator's input width.
template <class Dec>
void check_queue_rows(Driver<Dec>& d, int D, const std::vector<std::vector<int32_t>>& frames,
                      const std::function<void()>& restart,
                      const std::function<std::vector<int16_t>(const int32_t*)>& ref)
{
    ASSERT_EQ(MlpCfg::instance().get_wmlp_param_nframe_stride(), 2);
    // 16 writes: one batch of frames 0, 2, ..., 14 (evaluated once frame 14
    // is stored); rows 0,0,1,1,...,7,7 of the store.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(d.dec.queued(), i < 15 ? 0u : 16u);
        d.write(frames[i].data());
    }
    auto rows = d.read(32);
    ASSERT_EQ(rows.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(rows[i], d.dec.store() + (i / 2) * D) << i;
    for (int i = 0; i < 16; i += 2)
        EXPECT_EQ(row_of(rows[i], D), ref(frames[i].data())) << i;
    // 3 more frames and a flush: frames 16 and 18, 4 pointers, at most 3 read
    // until a fourth frame is written. A reset in between changes nothing.
    for (int i = 16; i < 19; ++i)
        d.write(frames[i].data());
    d.dec.reset();
    EXPECT_EQ(d.dec.batch_count(), 2);
    d.dec.process(true);
    EXPECT_EQ(d.dec.queued(), 4u);
    d.dec.reset();
    rows = d.read(8);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(row_of(rows[2], D), ref(frames[18].data()));
    EXPECT_EQ(d.read(8).size(), 0u);
    d.write(frames[19].data());
    EXPECT_EQ(d.read(8).size(), 1u);
    EXPECT_EQ(d.read(8).size(), 0u) << "an empty queue reads nothing";
    EXPECT_EQ(d.dec.rows_read(), 20);
    // A flush of an empty batch queues nothing.
    d.dec.process(true);
    EXPECT_EQ(d.dec.queued(), 0u);
    // Stop and start: the next frame written is frame 0 again.
    d.dec.clear_queue();
    d.dec.clear_counters();
    d.dec.stop();
    restart();
    d.write(frames[30].data());
    d.write(frames[31].data());
    EXPECT_EQ(d.dec.batch_count(), 1);
    d.dec.process(true);
    rows = d.read(8);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(row_of(rows[0], D), ref(frames[30].data()));
}

} // namespace mlptest
