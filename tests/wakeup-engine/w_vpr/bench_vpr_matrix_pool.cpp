// The matrix pool: a convolution-sized product of each kind on one and on
// two workers (real time: the work is on the workers), the pool's own cost
// per product on a product of almost nothing, and the floor under that
// cost: one bare post, wake and wait between two threads through the same
// semaphore and condition variable the pool uses; and the floor under the
// two-worker products, the bare kernel on one thread and on two.
#include "MatrixMulThreadPool.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <random>
#include <thread>
#include <vector>

using WKX::MatrixMulThreadPool;

namespace {

// A 3 x 3 layer of 32 to 64 channels over 128 frames of 10 bands.
const int kM = 64, kN = 1280, kK = 288;

// CPU time of the whole process (every worker), in ms: beside the real
// time it shows how much of the machine the workers were given.
double process_cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct CpuCounter {
    benchmark::State& state;
    double start = process_cpu_ms();
    ~CpuCounter()
    {
        if (state.iterations() > 0)
            state.counters["process_cpu_ms"] = (process_cpu_ms() - start) / (double)state.iterations();
    }
};

template <class T>
std::vector<T> values(size_t n, int lo, int hi)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (T& x : v)
        x = (T)d(rng);
    return v;
}

void BM_PoolFloatProduct(benchmark::State& state)
{
    MatrixMulThreadPool pool((int32_t)state.range(0));
    auto A = values<float>((size_t)kM * kK, -3, 3), B = values<float>((size_t)kN * kK, -3, 3);
    std::vector<float> R((size_t)kM * kN);
    CpuCounter cpu{state};
    for (auto _ : state) {
        pool.multiply_float(A.data(), B.data(), R.data(), kM, kN, kK);
        benchmark::DoNotOptimize(R.data());
    }
    state.SetItemsProcessed(state.iterations() * kM * kN * kK);
}
BENCHMARK(BM_PoolFloatProduct)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PoolInt16Product(benchmark::State& state)
{
    MatrixMulThreadPool pool((int32_t)state.range(0));
    auto A = values<int16_t>((size_t)kM * kK, -3000, 3000), B = values<int16_t>((size_t)kN * kK, -3000, 3000);
    std::vector<int32_t> R((size_t)kM * kN);
    CpuCounter cpu{state};
    for (auto _ : state) {
        pool.multiply_int16(A.data(), B.data(), R.data(), kM, kN, kK);
        benchmark::DoNotOptimize(R.data());
    }
    state.SetItemsProcessed(state.iterations() * kM * kN * kK);
}
BENCHMARK(BM_PoolInt16Product)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PoolInt8Product(benchmark::State& state)
{
    MatrixMulThreadPool pool((int32_t)state.range(0));
    auto A = values<int8_t>((size_t)kM * kK, -128, 127), B = values<int8_t>((size_t)kN * kK, -128, 127);
    std::vector<int32_t> R((size_t)kM * kN);
    CpuCounter cpu{state};
    for (auto _ : state) {
        pool.multiply_int8(A.data(), B.data(), R.data(), kK, kM, kN, 0, -1, 1.0f, 1.0f);
        benchmark::DoNotOptimize(R.data());
    }
    state.SetItemsProcessed(state.iterations() * kM * kN * kK);
}
BENCHMARK(BM_PoolInt8Product)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor under the two-worker figures: the float product's kernel on the
// calling thread alone, or its rows halved between it and one plain thread
// started for the product, without the pool. Their ratio is what two cores
// of this machine give at the moment.
void BM_BareKernelFloatProduct(benchmark::State& state)
{
    auto A = values<float>((size_t)kM * kK, -3, 3), B = values<float>((size_t)kN * kK, -3, 3);
    std::vector<float> R((size_t)kM * kN);
    const bool two = state.range(0) == 2;
    const uint32_t half = two ? kM / 2 : kM;
    CpuCounter cpu{state};
    for (auto _ : state) {
        std::thread other;
        if (two)
            other = std::thread([&] {
                WKX::matmul_float_rows(A.data() + (size_t)half * kK, B.data(), R.data() + (size_t)half * kN,
                                       kM - half, kN, kK);
            });
        WKX::matmul_float_rows(A.data(), B.data(), R.data(), half, kN, kK);
        if (two)
            other.join();
        benchmark::DoNotOptimize(R.data());
    }
    state.SetItemsProcessed(state.iterations() * kM * kN * kK);
}
BENCHMARK(BM_BareKernelFloatProduct)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// One row of eight columns over four products: the pool's own cost.
void BM_PoolCostPerProduct(benchmark::State& state)
{
    MatrixMulThreadPool pool((int32_t)state.range(0));
    const int8_t a[4] = {1, 2, 3, 4};
    const int8_t b[32] = {1};
    int32_t r[8];
    for (auto _ : state) {
        pool.multiply_int8(a, b, r, 4, 1, 8, 0, -1, 1.0f, 1.0f);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PoolCostPerProduct)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor: the caller sets a count of one, wakes a waiting thread through
// a mutex and condition variable, and waits for its signal.
void BM_BareSemaphoreRoundTrip(benchmark::State& state)
{
    WKX::SimpleMutex m;
    WKX::CondVariable cv;
    WKX::CountSemaphore* pending = nullptr;
    bool stop = false;
    std::thread worker([&] {
        m.Lock();
        for (;;) {
            while (!pending && !stop)
                cv.wait(m);
            if (stop)
                break;
            WKX::CountSemaphore* s = pending;
            pending = nullptr;
            m.Unlock();
            s->signal();
            m.Lock();
        }
        m.Unlock();
    });
    for (auto _ : state) {
        WKX::CountSemaphore sem;
        sem.set_count(1);
        m.Lock();
        pending = &sem;
        m.Unlock();
        cv.notify_one();
        sem.wait_all();
    }
    m.Lock();
    stop = true;
    m.Unlock();
    cv.notify_one();
    worker.join();
}
BENCHMARK(BM_BareSemaphoreRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
