// The fixed-point speaker vector of a 256-frame span on one core (a network
// of 16-32-64-64-128 channels, 3 x 3 kernels, 128 dimensions), and one 3 x 3
// layer of it (32 -> 64 channels, 256 frames of 10 bands) by Winograd beside
// the im2col path the 8-bit product would take: 8-bit patches, the pool's
// 8-bit product on one worker, the transpose. Wall time: the pool's worker
// does the products, so the caller's CPU time leaves them out; run on one
// core (taskset) for the one-core figures.
#include "FulllyCnnFix_iVector.h"
#include "MatrixMulThreadPool.h"
#include "VprLPCC.h"
#include "fcnn_fix_fixture.h"
#include "fcnn_fix_kernels.h"
#include "../util/wkx_res_item.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

namespace fx = WKX::fcnnfix;

const std::vector<fixtest::Layer> kNet = {{3, 3, 16}, {3, 3, 32}, {3, 3, 64}, {3, 3, 64}, {3, 3, 128}};

void BM_FixedSpeakerVector256(benchmark::State& state)
{
    VprCfg::instance().set_para_value("wvpr_param_nIvectorType", "3");
    fixtest::FixModel model({{"hello", kNet}}, 128);
    WKX::VprLPCC fea(40);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> d(-3000, 3000);
    for (int t = 0; t < 300; ++t) {
        std::vector<int32_t> f(40);
        for (int32_t& v : f)
            v = d(rng);
        fea.push(f.data());
    }
    VprCfg cfg;
    WKX::FulllyCnnFix_iVector x(&cfg);
    const WkxResItem list[] = {item(&model.net, "WKX_VPR_MLP")};
    if (x.start(list, 1) != 0) {
        state.SkipWithError("start");
        return;
    }
    std::vector<float> v(128);
    for (auto _ : state) {
        int32_t idx = -1;
        x.flush(&fea, "hello", 5, 10, 266, &idx, v.data());
        benchmark::DoNotOptimize(v[0]);
    }
    VprCfg::instance() = VprCfg();
}
BENCHMARK(BM_FixedSpeakerVector256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The third layer of the network above.
struct Layer3 {
    static constexpr int T = 256, W = 10, Cin = 32, Cout = 64, K = Cin * 9;
    Layer3() : model({{"l", {{3, 3, 8}, {3, 3, Cin}, {3, 3, Cout}, {3, 3, 8}, {3, 3, 8}}}}, 8), in((size_t)Cin * T * W)
    {
        std::mt19937 rng(2);
        std::uniform_int_distribution<int> v(-60, 60);
        for (int8_t& x : in)
            x = (int8_t)v(rng);
    }
    fixtest::FixModel model;
    std::vector<int8_t> in;
    const WKX::CnnVectorConvFix& conv() const { return model.net.groups[0].conv[2]; }
};

void BM_WinogradLayer(benchmark::State& state)
{
    Layer3 l;
    std::vector<int16_t> pad(fx::Winograd::padded_elems(Layer3::Cin, Layer3::T, Layer3::W));
    std::vector<int16_t> tin(fx::Winograd::tile_in_elems(Layer3::Cin));
    std::vector<int32_t> tout(fx::Winograd::tile_out_elems(Layer3::Cout));
    std::vector<int32_t> out((size_t)Layer3::Cout * Layer3::T * Layer3::W);
    for (auto _ : state) {
        fx::winograd_conv3x3(l.in.data(), Layer3::Cin, Layer3::T, Layer3::W, l.conv().planes, Layer3::Cout, pad.data(),
                             tin.data(), tout.data(), out.data());
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_WinogradLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Im2colInt8Layer(benchmark::State& state)
{
    Layer3 l;
    // The same kernels as panels of eight columns of K = Cin x 9 rows.
    const std::vector<int32_t>& w = l.model.plain[0][2];
    std::vector<int8_t> B((size_t)Layer3::K * Layer3::Cout);
    for (int o = 0; o < Layer3::Cout; ++o)
        for (int k = 0; k < Layer3::K; ++k)
            B[(size_t)(o / 8) * 8 * Layer3::K + 8 * k + o % 8] = (int8_t)w[(size_t)o * Layer3::K + k];
    const int P = Layer3::T * Layer3::W;
    std::vector<int8_t> patches((size_t)P * Layer3::K);
    std::vector<int32_t> prod((size_t)P * Layer3::Cout), out(prod.size());
    WKX::MatrixMulThreadPool pool(1);
    for (auto _ : state) {
        fx::im2col8(l.in.data(), Layer3::Cin, Layer3::T, Layer3::W, 3, 3, 1, 1, patches.data());
        pool.multiply_int8(patches.data(), B.data(), prod.data(), Layer3::K, P, Layer3::Cout, 0, -1, 1.0f, 1.0f);
        fx::transpose(prod.data(), P, Layer3::Cout, out.data());
        benchmark::DoNotOptimize(out[0]);
    }
}
BENCHMARK(BM_Im2colInt8Layer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
