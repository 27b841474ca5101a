// The voiceprint's per-utterance work: PLP frames of a span, the DNN
// i-vector of a 2 s span with R = 100, and the Cholesky factor and inverse
// beside Eigen's LLT (factor, and factor with inverse) on the same matrix.
#include "DNN_iVector.h"
#include "VprLPCC.h"
#include "spd_inverse.h"
#include "vpr_fixture.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <benchmark/benchmark.h>

#include <numeric>
#include <random>

using namespace vprtest;

namespace {

const int kSpan = 200; // 2 s of 10 ms frames
const int kR = 100;

void fill_frames(WKX::VprLPCC& fea, int n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(2.0f, 3000.0f);
    std::vector<float> f(24);
    for (int t = 0; t < n; ++t) {
        for (float& v : f)
            v = d(rng);
        fea.push(f.data());
    }
}

// The precision matrix of a 2 s span: I + sum N_c T_c^T S^-1 T_c.
std::vector<float> precision_matrix()
{
    SpeakerModel sm(39, kR, {{"k", 8}}, 4);
    std::vector<float> A((size_t)kR * kR, 0.0f);
    for (int q = 0; q < kR; ++q)
        A[(size_t)q * kR + q] = 1.0f;
    for (int c = 0; c < 8; ++c)
        for (size_t i = 0; i < A.size(); ++i)
            A[i] += 25.0f * sm.tvt[0][(size_t)c * kR * kR + i];
    return A;
}

} // namespace

static void BM_PlpSpan(benchmark::State& state)
{
    WKX::VprLPCC fea(24);
    fill_frames(fea, kSpan, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(fea.build_plp(0, kSpan));
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(kSpan, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlpSpan);

// 40 keyword states, R = 100, D = 39: the posterior rows of the span and the
// flush (statistics, precision matrix, inverse, solve).
static void BM_DnnIVector2s(benchmark::State& state)
{
    const int C = 40;
    std::vector<uint16_t> ids(C);
    std::iota(ids.begin(), ids.end(), (uint16_t)10);
    SpeakerModel sm(39, kR, {{"hello", C}}, 3);
    Keywords kw({{"hello", ids}});
    Mlp mlp(64);
    VprCfg cfg;
    WKX::DNN_iVector x(&cfg);
    const WkxResItem list[] = {item(&mlp.net, "WKX_MLP"), item(&sm.m, "WKX_VID"), item(&kw.net, "WKX_KEYWORD")};
    if (x.start(list, 3) != 0) {
        state.SkipWithError("start");
        return;
    }
    WKX::VprLPCC fea(24);
    fill_frames(fea, kSpan, 2);
    fea.build_plp(0, kSpan);
    std::mt19937 rng(5);
    std::vector<std::vector<int16_t>> rows(kSpan, std::vector<int16_t>(64));
    for (auto& r : rows)
        for (int16_t& v : r)
            v = (int16_t)(-(int)(rng() % 3000));
    std::vector<float> iv(kR);
    int32_t idx = 0;
    for (auto _ : state) {
        for (const auto& r : rows)
            x.push(r.data());
        if (x.flush(&fea, "hello", 5, 0, kSpan, &idx, iv.data()) != 0) {
            state.SkipWithError("flush");
            return;
        }
        benchmark::DoNotOptimize(iv.data());
    }
}
BENCHMARK(BM_DnnIVector2s)->Unit(benchmark::kMillisecond);

static void BM_CholeskyInverse(benchmark::State& state)
{
    const std::vector<float> A = precision_matrix();
    std::vector<float> work(A.size()), inv(A.size()), row(kR);
    for (auto _ : state) {
        work = A;
        if (!WKX::spd_inverse(work.data(), inv.data(), row.data(), kR)) {
            state.SkipWithError("not positive definite");
            return;
        }
        benchmark::DoNotOptimize(inv.data());
    }
}
BENCHMARK(BM_CholeskyInverse)->Unit(benchmark::kMicrosecond);

// Its factor alone, beside Eigen's LLT.
static void BM_CholeskyFactor(benchmark::State& state)
{
    const std::vector<float> A = precision_matrix();
    std::vector<float> work(A.size());
    for (auto _ : state) {
        work = A;
        if (!WKX::spd_cholesky(work.data(), kR)) {
            state.SkipWithError("not positive definite");
            return;
        }
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_CholeskyFactor)->Unit(benchmark::kMicrosecond);

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The reference: Eigen's LLT factor alone.
static void BM_EigenLLT(benchmark::State& state)
{
    const std::vector<float> A = precision_matrix();
    const RowMatrix M = Eigen::Map<const RowMatrix>(A.data(), kR, kR);
    for (auto _ : state) {
        Eigen::LLT<RowMatrix> llt(M);
        benchmark::DoNotOptimize(llt.matrixLLT().data());
    }
}
BENCHMARK(BM_EigenLLT)->Unit(benchmark::kMicrosecond);

// The reference for the same result: LLT, then the inverse through it.
static void BM_EigenLLTInverse(benchmark::State& state)
{
    const std::vector<float> A = precision_matrix();
    const RowMatrix M = Eigen::Map<const RowMatrix>(A.data(), kR, kR);
    const RowMatrix I = RowMatrix::Identity(kR, kR);
    RowMatrix inv(kR, kR);
    for (auto _ : state) {
        Eigen::LLT<RowMatrix> llt(M);
        inv = llt.solve(I);
        benchmark::DoNotOptimize(inv.data());
    }
}
BENCHMARK(BM_EigenLLTInverse)->Unit(benchmark::kMicrosecond);
