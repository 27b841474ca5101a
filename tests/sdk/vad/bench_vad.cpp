// Real-time factors of the two VAD engines on 10 s of fixed-seed audio at
// 16 kHz (the "bench" input the reference check also compares bit for bit),
// and the heap allocations made while processing (0 expected).
#include "MetaVad.h"
#include "SarnFrontLib.h"
#include "model_writer.h"
#include "sarnfront_signals.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Measures how long two speech detectors take per second of audio and counts the heap allocations
// of their processing loops. Replaced global new and delete work with one shared counter, and each
// benchmark takes the counter's change around its loop. Both read the same cached input in
// 1280-byte chunks, after a setup that is outside the timing. The time includes the reset at the
// start of an iteration, the allocation count does not.
std::atomic<long> g_allocs{0};
}

void* operator new(size_t n)
{
    ++g_allocs;
    // malloc(0) may return null, which would be mistaken for running out of memory, so a zero size
    // asks for one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

const std::vector<uint8_t>& benchInput()
{
    static const std::vector<uint8_t> in = [] {
        // 80 + 9 * (60 + 40) + 20 = 1000 frames of 10 ms, which is 320000 bytes or exactly 250
        // chunks of 1280. The benchmarks append full chunks without looking at what is left, so a
        // new layout must stay a multiple of 4 frames.
        std::vector<std::pair<int, bool>> layout{{80, false}};
        for (int i = 0; i < 9; ++i) {
            layout.push_back({60, true});
            layout.push_back({40, false});
        }
        layout.push_back({20, false});
        return bytesOf(spans(layout, 21));
    }();
    return in;
}

void frontEnd(benchmark::State& state, int measure)
{
    static uint8_t work[SARN_WORK_BYTES];
    FrontUserSys sys{work, SARN_WORK_BYTES};
    SarnNAXOFixFront* fe = nullptr;
    SarnNAXOFixFrontCreate(&fe, &sys, 16000);
    const std::vector<uint8_t>& in = benchInput();
    long allocs = 0;
    for (auto _ : state) {
        SarnNAXOFixFrontSetParam(fe, 2, measure);
        SarnNAXOFixFrontSetParam(fe, 1, 300);
        SarnNAXOFixFrontReset(fe);
        const long before = g_allocs.load();
        for (size_t off = 0; off < in.size(); off += 1280) {
            SarnNAXOFixFrontAppendData(fe, in.data() + off, 1280);
            const uint8_t* out;
            int n, s, es, t, bm, w;
            benchmark::DoNotOptimize(SarnNAXOFixFrontGetSpeech(fe, &out, &n, &s, &es, &t, &bm, &w));
        }
        allocs += g_allocs.load() - before;
    }
    const double seconds = (double)in.size() / 32000.0;
    // The rate is audio seconds times iterations over the measured time, and kInvert turns it into
    // time per audio second: 50 ms for the 10 s input gives 0.005. The allocs counter is a sum
    // over all iterations, not an average.
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.counters["allocs"] = (double)allocs;
    SarnNAXOFixFrontDestroy(fe);
}

void BM_FrontEndNoiseReduced(benchmark::State& state) { frontEnd(state, 2); }
void BM_FrontEndPlain(benchmark::State& state) { frontEnd(state, 0); }

void BM_ModelVad195x64x64x2(benchmark::State& state)
{
    const ModelImage m = benchModel();
    MetaVadLoadModel(1, m.bytes.data(), m.bytes.size());
    MetaVadInstance* v = nullptr;
    MetaVadCreate(&v, 1);
    const std::vector<uint8_t>& in = benchInput();
    long allocs = 0;
    for (auto _ : state) {
        MetaVadReset(v);
        const long before = g_allocs.load();
        int level;
        for (size_t off = 0; off < in.size(); off += 1280)
            benchmark::DoNotOptimize(MetaVadProcess(v, in.data() + off, 1280, 0, &level));
        MetaVadSegment seg;
        // 5 means a segment was handed out, so this empties the queue, still within the counted
        // part.
        while (MetaVadGetSegment(v, &seg) == 5) {
        }
        allocs += g_allocs.load() - before;
    }
    const double seconds = (double)in.size() / 32000.0;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.counters["allocs"] = (double)allocs;
    MetaVadDestroy(v);
    MetaVadUnloadModel(1);
}

}  // namespace

BENCHMARK(BM_FrontEndNoiseReduced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEndPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelVad195x64x64x2)->Unit(benchmark::kMillisecond);
