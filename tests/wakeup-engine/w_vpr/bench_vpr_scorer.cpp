// The age and gender scorer on a 1.5 s span (150 PLP frames, 19 blocks of
// 8) of a 448-256-256-32 network (11 frames of context, padded as the loader
// pads), beside one-thread OpenBLAS sgemm on the same 19 x 3 block products,
// and the floor: the scorer's own products alone.
#include "dense_kernels.h"
#include "mlp_scorer_fixture.h"
#include "wVprMlpBase.h"
#include "../util/wkx_res_item.h"
#include "../w_mlp/openblas_ref.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const int kFrames = 150;
const int kBlocks = (kFrames + 7) / 8;
const std::vector<int> kWidths = {448, 256, 256, 32};

// A block of 8 rows at each layer's width.
std::vector<std::vector<float>> activations()
{
    std::vector<std::vector<float>> act;
    for (int w : kWidths)
        act.emplace_back((size_t)8 * w, 0.5f);
    return act;
}

void BM_VprScorerFlush(benchmark::State& state)
{
    vprtest::ScorerNet s(39, kWidths, 3);
    auto plp = vprtest::plp_frames(kFrames);
    WKX::wVprMlpBase m;
    const WkxResItem it = item(&s.n, "WKX_AGE");
    if (m.start(&it, 1) != 0) {
        state.SkipWithError("start");
        return;
    }
    for (auto _ : state) {
        m.flush(plp.get());
        benchmark::DoNotOptimize(m.get_out_fea()[0]);
    }
}
BENCHMARK(BM_VprScorerFlush);

// The floor: the scorer's layer products over the same blocks, nothing else.
void BM_VprScorerProductsOnly(benchmark::State& state)
{
    vprtest::ScorerNet s(39, kWidths, 3);
    const WKX::DenseKernels k = WKX::dense_kernels(WKX::DenseIsa::Best);
    std::vector<std::vector<float>> act = activations();
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b)
            for (int l = 0; l < 3; ++l)
                k.product(s.w[l].data(), kWidths[l + 1], kWidths[l], act[l].data(), 8, act[l + 1].data());
        benchmark::DoNotOptimize(act[3][0]);
    }
}
BENCHMARK(BM_VprScorerProductsOnly);

void BM_OpenBlasSgemmScorerShapes(benchmark::State& state)
{
    openblas_set_num_threads(1);
    state.SetLabel(openblas_get_corename());
    vprtest::ScorerNet s(39, kWidths, 3);
    std::vector<std::vector<float>> act = activations();
    for (auto _ : state) {
        for (int b = 0; b < kBlocks; ++b)
            for (int l = 0; l < 3; ++l)
                cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, 8, kWidths[l + 1], kWidths[l], 1.0f,
                            act[l].data(), kWidths[l], s.w[l].data(), kWidths[l], 0.0f, act[l + 1].data(),
                            kWidths[l + 1]);
        benchmark::DoNotOptimize(act[3][0]);
    }
}
BENCHMARK(BM_OpenBlasSgemmScorerShapes);

} // namespace
