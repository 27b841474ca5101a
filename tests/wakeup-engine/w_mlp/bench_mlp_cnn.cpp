// The convolutional evaluators per block (fixed: 8 frames; float and
// shuffled float: 4), the scalar and the vector kernels, beside OpenBLAS's
// single-precision product (one thread) doing the same multiply-accumulates
// as dense products on the same shapes, summed over the layers; and each
// block's floor: its layer products alone, with the evaluator's kernels.
#include "DecoderCNNFix.h"
#include "DecoderCNNFloat.h"
#include "DecoderCNNFloatShuffle.h"
#include "MlpCfg.h"
#include "cnnfix_kernels.h"
#include "cnnfix_net_fixture.h"
#include "cnnfloat_net.h"
#include "openblas_ref.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// One dense product of M rows, N outputs and K inputs per layer.
struct Shape {
    int M, N, K;
};
// The fixed network's layers per block: stem, projection, depthwise,
// pointwise, depthwise, grouped (2 groups of 8), dense, output.
const std::vector<Shape> kFixShapes = {{128, 8, 9}, {32, 16, 32}, {64, 8, 9}, {64, 16, 8},
                                       {32, 16, 9}, {32, 16, 8},  {1, 64, 128}, {8, 16, 8}};
// The float network's per run: two 3x3 layers, the strided one, the
// expansion, the output layer.
const std::vector<Shape> kFloatShapes = {{32, 4, 9}, {32, 4, 36}, {1, 6, 128}, {1, 20, 6}, {4, 3, 5}};
// The shuffled network: the float one with its second layer in two groups
// of two outputs over 18 values.
const std::vector<Shape> kShuffleShapes = {{32, 4, 9}, {32, 2, 18}, {32, 2, 18}, {1, 6, 128}, {1, 20, 6}, {4, 3, 5}};

std::vector<int32_t> frames(int n, int width, int range)
{
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(-range, range);
    std::vector<int32_t> f((size_t)n * width);
    for (auto& v : f)
        v = d(rng);
    return f;
}

template <class Dec, class Net>
void run_blocks(benchmark::State& state, const Net& net, WKX::DenseIsa isa, int block, int width, int range)
{
    MlpCfg::instance().wmlp_param_nframe_stride_ = 1;
    Dec dec(isa);
    if (dec.start(&net) != 0) {
        state.SkipWithError("network refused");
        return;
    }
    const auto in = frames(block, width, range);
    const int16_t* rows[16];
    dec.write_frame(MlpFrame{0, in.data()}); // the priming frame
    dec.process(false);
    for (auto _ : state) {
        for (int f = 0; f < block; ++f) {
            dec.write_frame(MlpFrame{0, in.data() + (size_t)f * width});
            dec.process(false);
        }
        benchmark::DoNotOptimize(dec.read_rows(rows, 16));
    }
    MlpCfg::instance().wmlp_param_nframe_stride_ = 2;
}

void sgemm_layers(benchmark::State& state, const std::vector<Shape>& shapes)
{
    openblas_set_num_threads(1);
    state.SetLabel(openblas_get_corename());
    std::vector<std::vector<float>> a, w, c;
    for (const Shape& s : shapes) {
        a.emplace_back((size_t)s.M * s.K, 0.5f);
        w.emplace_back((size_t)s.N * s.K, 0.25f);
        c.emplace_back((size_t)s.M * s.N, 0.0f);
    }
    for (auto _ : state) {
        for (size_t l = 0; l < shapes.size(); ++l) {
            const Shape& s = shapes[l];
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, s.M, s.N, s.K, 1.0f, a[l].data(), s.K, w[l].data(),
                        s.K, 0.0f, c[l].data(), s.N);
        }
        benchmark::DoNotOptimize(c.back()[0]);
    }
}

} // namespace

static void BM_CnnFixBlock(benchmark::State& state, WKX::DenseIsa isa)
{
    const cnnfixtest::CnnFixNet f;
    run_blocks<WKX::DecoderCNNFix>(state, f.net, isa, 8, 16, 300);
}
BENCHMARK_CAPTURE(BM_CnnFixBlock, scalar, WKX::DenseIsa::Scalar);
BENCHMARK_CAPTURE(BM_CnnFixBlock, simd, WKX::DenseIsa::Best);

// The fixed block's floor: the products of its layers on their shapes,
// without gathering, rescaling, pooling or rows.
static void BM_CnnFixProductsOnly(benchmark::State& state)
{
    const WKX::CnnFixKernels k = WKX::cnnfix_kernels(WKX::DenseIsa::Best);
    std::vector<int16_t> in16(10 * 18, 3), w16(72, 2);
    std::vector<int8_t> x(4096, 3), w(16384, 2), tmp(4096);
    std::vector<int32_t> acc32(1024);
    std::vector<int16_t> acc(4096);
    for (auto _ : state) {
        k.calc_neon_cnn_kernel3x3_short(in16.data(), w16.data(), 1, 10, 18, 8, acc32.data());
        k.calc_neon_cnn_kernel2x2_char_general_2(x.data(), w.data(), 8, 8, 16, 16, tmp.data(), acc.data());
        k.calc_neon_cnn_dw_kernel3x3_char(x.data(), w.data(), 8, 1, 1, 10, 8, 8, acc.data());
        k.calc_neon_cnn_kernel1x1_char(x.data(), w.data(), 8, 64, 16, acc.data());
        k.calc_neon_cnn_dw_kernel3x3_char(x.data(), w.data(), 16, 1, 2, 10, 4, 8, acc.data());
        k.calc_neon_cnn_group_kernel1x1_char(x.data(), w.data(), 16, 2, 32, acc.data());
        k.calc_neon_fc_char(x.data(), w.data(), 128, 64, acc.data());
        k.calc_neon_cnn_kernel1x1_char_8rows(x.data(), w.data(), 8, 16, 8, acc.data());
        benchmark::DoNotOptimize(acc[0]);
    }
}
BENCHMARK(BM_CnnFixProductsOnly);

static void BM_OpenBlasSgemmFixShapes(benchmark::State& state) { sgemm_layers(state, kFixShapes); }
BENCHMARK(BM_OpenBlasSgemmFixShapes);

static void BM_CnnFloatBlock(benchmark::State& state, WKX::DenseIsa isa)
{
    const cnnfloattest::FloatNet f(3);
    run_blocks<WKX::DecoderCNNFloat>(state, f.net, isa, 4, cnnfloattest::Kf, 30000);
}
BENCHMARK_CAPTURE(BM_CnnFloatBlock, scalar, WKX::DenseIsa::Scalar);
BENCHMARK_CAPTURE(BM_CnnFloatBlock, simd, WKX::DenseIsa::Best);

// The float block's floor: the layer products on their shapes (columns
// padded to 4 values) without columns, histories, rectifier or rows.
static void BM_CnnFloatProductsOnly(benchmark::State& state, bool grouped)
{
    const WKX::DenseKernels k = WKX::dense_kernels(WKX::DenseIsa::Best);
    std::vector<float> col(36 * 32, 0.5f), w(6 * 128, 0.25f), out(4 * 32);
    for (auto _ : state) {
        k.planar(w.data(), 4, 12, col.data(), 32, out.data());
        if (grouped)
            for (int o = 0; o < 4; ++o)
                WKX::dense_planar_ordered(w.data() + o * 18, 18, col.data() + (o / 2) * 18 * 32, 32, out.data() + o * 32);
        else
            k.planar(w.data(), 4, 36, col.data(), 32, out.data());
        k.product(w.data(), 6, 128, col.data(), 1, out.data());
        k.product(w.data(), 20, 8, col.data(), 1, out.data());
        k.planar(w.data(), 3, 8, col.data(), 4, out.data());
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK_CAPTURE(BM_CnnFloatProductsOnly, plain, false);

static void BM_OpenBlasSgemmFloatShapes(benchmark::State& state) { sgemm_layers(state, kFloatShapes); }
BENCHMARK(BM_OpenBlasSgemmFloatShapes);

// The float network with its second layer grouped, through the shuffled
// evaluator (entry layers 0 and 2, clamps, the expansion).
static void BM_CnnShuffleBlock(benchmark::State& state, WKX::DenseIsa isa)
{
    cnnfloattest::FloatNet f(3);
    f.net.layers[1].group = 2;
    f.net.layers[1].weight_dim_b = 18;
    run_blocks<WKX::DecoderCNNFloatShuffle>(state, f.net, isa, 4, cnnfloattest::Kf, 30000);
}
BENCHMARK_CAPTURE(BM_CnnShuffleBlock, scalar, WKX::DenseIsa::Scalar);
BENCHMARK_CAPTURE(BM_CnnShuffleBlock, simd, WKX::DenseIsa::Best);
BENCHMARK_CAPTURE(BM_CnnFloatProductsOnly, grouped, true);

static void BM_OpenBlasSgemmShuffleShapes(benchmark::State& state) { sgemm_layers(state, kShuffleShapes); }
BENCHMARK(BM_OpenBlasSgemmShuffleShapes);
