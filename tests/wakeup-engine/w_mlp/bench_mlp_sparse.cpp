// The sparse evaluator's 8-frame batch of a 792-128-128-27 network at 50 %
// density beside OpenBLAS's single-precision product on the same dense
// shapes (one thread), and the type-1 front plus that network per second of
// audio (the real-time factor).
#include "DecoderDNNCharSparse.h"
#include "MlpCfg.h"
#include "fea_front.h"
#include "openblas_ref.h"
#include "sparse_net_fixture.h"

#include <benchmark/benchmark.h>
#include <openblas-pthread/cblas.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<int> kShape = {128, 128, 27};

std::vector<int32_t> frames(int n, int width)
{
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-40000, 40000);
    std::vector<int32_t> f((size_t)n * width);
    for (auto& v : f)
        v = d(rng);
    return f;
}

// w0Max 150: no layer-0 row can saturate (|w| summed times 32768 stays
// below 2^31); 2000: every row takes the saturating sums.
void run_batch(benchmark::State& state, WKX::SparseIsa isa, int w0Max = 150)
{
    SparseNetFixture net(11, 72, kShape, 0.5, 3, w0Max);
    MlpCfg::instance().wmlp_param_nframe_stride_ = 1;
    WKX::DecoderDNNCharSparse dec(isa);
    if (dec.start_view(net.view) != 0) {
        state.SkipWithError("network refused");
        return;
    }
    const auto in = frames(8, 792);
    const int16_t* rows[16];
    for (auto _ : state) {
        for (int f = 0; f < 8; ++f)
            dec.write_frame(MlpFrame{0, in.data() + (size_t)f * 792});
        dec.process(false);
        benchmark::DoNotOptimize(dec.read_rows(rows, 16));
    }
    MlpCfg::instance().wmlp_param_nframe_stride_ = 2;
}

} // namespace

static void BM_SparseBatch8(benchmark::State& state) { run_batch(state, WKX::SparseIsa::Best); }
BENCHMARK(BM_SparseBatch8);
static void BM_SparseBatch8Saturating(benchmark::State& state) { run_batch(state, WKX::SparseIsa::Best, 2000); }
BENCHMARK(BM_SparseBatch8Saturating);
static void BM_SparseBatch8Scalar(benchmark::State& state) { run_batch(state, WKX::SparseIsa::Scalar); }
BENCHMARK(BM_SparseBatch8Scalar);

// The design's floor: the first layer's product alone (its rows in the
// stream format, 8 lanes per entry), the part no other step can take back.
static void BM_SparseLayer0Product(benchmark::State& state)
{
    SparseNetFixture net(11, 72, kShape, 0.5, 3, 150);
    const WKX::SparseKernels k = WKX::sparse_kernels(WKX::SparseIsa::Best);
    std::vector<int16_t> in(800 * 8, 1);
    std::vector<int32_t> scratch(2 * 800 * 8 + 8), out(128 * 8);
    std::vector<uint8_t> safe(128, 1);
    std::vector<uint32_t> plan;
    WKX::sparse_plan_l0(net.w0.data(), net.idx[0].data(), 128, safe.data(), 800, plan);
    int32_t* s32 = scratch.data() + ((32 - ((uintptr_t)scratch.data() & 31)) & 31) / 4; // 32-byte aligned
    for (auto _ : state) {
        k.l0(net.w0.data(), net.idx[0].data(), plan.data(), 128, safe.data(), in.data(), 800, s32, out.data());
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["entries"] = (double)net.w0.size();
}
BENCHMARK(BM_SparseLayer0Product);

// The reference: the three dense layer products of the same shapes for 8
// frames (no activation), one thread.
static void BM_OpenBlasSgemmBatch8(benchmark::State& state) { openblas_batch8(state); }
BENCHMARK(BM_OpenBlasSgemmBatch8);

// One second of audio through the type-1 front and the network at the
// default stride of 2; the RTF counter is seconds of work per second of audio.
static void BM_FeaturesAndNetworkRtf(benchmark::State& state)
{
    SparseNetFixture net(11, 72, kShape, 0.5, 3, 150);
    WKX::DecoderDNNCharSparse dec;
    if (dec.start_view(net.view) != 0) {
        state.SkipWithError("network refused");
        return;
    }
    std::vector<int16_t> x(16000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (int16_t)(6000 * std::sin(2 * M_PI * (200 + 0.05 * i) * i / 16000.0));
    WKX::FeaFrontCfg fc;
    FeaFront front(fc);
    front.start();
    // Frames stay put until their batch is evaluated: a ring of 16 buffers.
    std::vector<int32_t> bufs(16 * 800);
    const int16_t* rows[32];
    int k = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < x.size(); at += 1600) {
            front.push_audio(x.data() + at, 3200, 0);
            int32_t* b = bufs.data() + (size_t)(k % 16) * 800;
            while (front.read_fea(b, 0) == 1) {
                dec.write_frame(MlpFrame{0, b});
                dec.process(false);
                ++k;
                b = bufs.data() + (size_t)(k % 16) * 800;
            }
            while (dec.read_rows(rows, 32) > 0) {
            }
        }
    }
    state.counters["RTF"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeaturesAndNetworkRtf)->Unit(benchmark::kMillisecond);
