// The dense evaluators' 8-frame batch of a 792-128-128-27 network, float and
// 8-bit, beside OpenBLAS's single-precision product on the same shapes (one
// thread) in the same run.
#include "DecoderDNNChar.h"
#include "DecoderDNNFloat.h"
#include "MlpCfg.h"
#include "dense_kernels.h"
#include "dense_net_fixture.h"
#include "openblas_ref.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<int32_t> frames(int n, int width)
{
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-32768, 32768);
    std::vector<int32_t> f((size_t)n * width);
    for (auto& v : f)
        v = d(rng);
    return f;
}

template <class Dec, class Net>
void run_batch(benchmark::State& state, const Net& net)
{
    MlpCfg::instance().wmlp_param_nframe_stride_ = 1;
    Dec dec;
    if (dec.start(&net) != 0) {
        state.SkipWithError("network refused");
        return;
    }
    const auto in = frames(8, 800);
    const int16_t* rows[16];
    for (auto _ : state) {
        for (int f = 0; f < 8; ++f)
            dec.write_frame(MlpFrame{0, in.data() + (size_t)f * 800});
        dec.process(false);
        benchmark::DoNotOptimize(dec.read_rows(rows, 16));
    }
    MlpCfg::instance().wmlp_param_nframe_stride_ = 2;
}

} // namespace

static void BM_DenseFloatBatch8(benchmark::State& state)
{
    const FloatNetFixture f(11, 72, {128, 128, 27}, 3);
    run_batch<WKX::DecoderDNNFloat>(state, f.net);
}
BENCHMARK(BM_DenseFloatBatch8);

static void BM_DenseCharBatch8(benchmark::State& state)
{
    const FloatNetFixture f(11, 72, {128, 128, 27}, 3);
    const CharNetFixture c(f);
    run_batch<WKX::DecoderDNNChar>(state, c.net);
}
BENCHMARK(BM_DenseCharBatch8);

// The float evaluator's floor: its three layer products alone (no input
// conversion, logistic or log-softmax), the part OpenBLAS is compared with.
static void BM_DenseFloatProductsOnly(benchmark::State& state)
{
    const FloatNetFixture f(11, 72, {128, 128, 27}, 3);
    const WKX::DenseKernels k = WKX::dense_kernels(WKX::DenseIsa::Best);
    std::vector<float> act[4];
    for (int l = 0; l < 4; ++l)
        act[l].assign((size_t)8 * (l == 0 ? 800 : f.out[l - 1]), 0.5f);
    for (auto _ : state) {
        for (int l = 0; l < 3; ++l)
            k.product(f.w[l].data(), f.out[l], f.in[l], act[l].data(), 8, act[l + 1].data());
        benchmark::DoNotOptimize(act[3][0]);
    }
}
BENCHMARK(BM_DenseFloatProductsOnly);

static void BM_OpenBlasSgemmBatch8(benchmark::State& state) { openblas_batch8(state); }
BENCHMARK(BM_OpenBlasSgemmBatch8);

