// The fixed-point transform (bit-reversed first stage, the butterfly stages
// and the real split on 512 samples) beside FFTW's single-precision
// real-to-complex transform of 512 points, and the whole type-1 front per
// 10 ms frame.
#include "fea_front.h"
#include "fix_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<int16_t> audio(int n)
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 800.0);
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = (int16_t)std::max(-32768.0, std::min(32767.0, 5000 * std::sin(0.07 * i) + noise(rng)));
    return x;
}

void BM_FixFft512(benchmark::State &state, const FixFftKernels *k)
{
    FFTFix32 fft(24, 0);
    fft.set_kernels(*k);
    const auto x = audio(400);
    int32_t buf[512];
    for (int n = 0; n < 400; ++n)
        buf[n] = x[n];
    fft.transform(buf);  // buf now holds the windowed frame
    const int32_t norm = fft.norm();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fft.spectrum(buf, norm));
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_FixFft512, scalar, &fix_fft_kernels_scalar());
BENCHMARK_CAPTURE(BM_FixFft512, sse2, &fix_fft_kernels_sse2());
BENCHMARK_CAPTURE(BM_FixFft512, avx2, &fix_fft_kernels_avx2());

void BM_FftwR2c512(benchmark::State &state)
{
    float *in = fftwf_alloc_real(512);
    fftwf_complex *out = fftwf_alloc_complex(257);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(512, in, out, FFTW_MEASURE);
    const auto x = audio(400);
    for (int n = 0; n < 512; ++n)
        in[n] = n < 400 ? (float)x[n] : 0.0f;
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out[14][0]);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwR2c512);

// One 10 ms frame of a type-1 front (framing, transform, filterbank, deltas,
// splicing) with its network-input frame read; the RTF is the time over 10 ms.
void BM_FrontType1Frame(benchmark::State &state)
{
    WKX::FeaFrontCfg cfg;
    cfg.wfea_param_feaType = 1;
    FeaFront front(cfg);
    front.start();
    const auto x = audio(160 * 1000 + 400);
    std::vector<int32_t> out(792);
    front.push_audio(x.data(), 2 * 400, 0);
    size_t pos = 400;
    for (auto _ : state) {
        if (pos + 160 > x.size()) {
            state.PauseTiming();
            front.reset();
            front.push_audio(x.data(), 2 * 400, 0);
            pos = 400;
            state.ResumeTiming();
        }
        front.push_audio(x.data() + pos, 2 * 160, 0);
        pos += 160;
        while (front.read_fea(out.data(), 0))
            benchmark::DoNotOptimize(out[0]);
    }
    state.counters["RTF"] = benchmark::Counter(state.iterations() * 0.01, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrontType1Frame);

}  // namespace
