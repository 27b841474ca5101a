// The benchmarks' OpenBLAS reference: the three dense layer products of a
// 792-128-128-27 network for a batch of 8 frames, one thread, in a process
// run without OpenBLAS's core and cache overrides.
#pragma once

#include <benchmark/benchmark.h>
#include <openblas-pthread/cblas.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// OpenBLAS reads its core and cache overrides and its thread count when it
// is loaded: run again without the overrides, so that it measures what it
// detects here, and with one thread (no idle workers yielding beside the
// other benchmarks).
__attribute__((constructor)) void plain_openblas(int, char** argv, char**)
{
    const char* threads = std::getenv("OPENBLAS_NUM_THREADS");
    if (std::getenv("OPENBLAS_CORETYPE") || std::getenv("OPENBLAS_L2_SIZE") || !threads ||
        std::string(threads) != "1") {
        unsetenv("OPENBLAS_CORETYPE");
        unsetenv("OPENBLAS_L2_SIZE");
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
    }
}

// The products of the three layers (no activation) for 8 frames; the label
// is OpenBLAS's core name.
inline void openblas_batch8(benchmark::State& state)
{
    openblas_set_num_threads(1);
    state.SetLabel(openblas_get_corename());
    const int dims[4] = {792, 128, 128, 27};
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> w[3], act[4];
    for (int l = 0; l < 3; ++l) {
        w[l].resize((size_t)dims[l] * dims[l + 1]);
        for (auto& v : w[l])
            v = u(rng);
    }
    for (int l = 0; l < 4; ++l)
        act[l].assign((size_t)8 * dims[l], 0.5f);
    for (auto _ : state) {
        for (int l = 0; l < 3; ++l)
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, 8, dims[l + 1], dims[l], 1.0f, act[l].data(),
                        dims[l], w[l].data(), dims[l], 0.0f, act[l + 1].data(), dims[l + 1]);
        benchmark::DoNotOptimize(act[3][0]);
    }
}

} // namespace
