// The matrix pool: the three products against scalar references for every
// thread count, the job cut, the 16-bit group wrap, the thread count's
// clamp, tear-down idle and busy, and a stress run for the thread sanitizer.
#include "MatrixMulThreadPool.h"
#include "res_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using WKX::CountSemaphore;
using WKX::MatrixMulThreadPool;

namespace {

// Panels of `w` columns of a row-major K x N matrix; missing columns of the
// last panel are zero.
template <class T>
std::vector<T> to_panels(const std::vector<T>& rm, int K, int N, int w)
{
    int panels = (N + w - 1) / w;
    std::vector<T> out((size_t)panels * w * K, 0);
    for (int k = 0; k < K; ++k)
        for (int j = 0; j < N; ++j)
            out[(size_t)(j / w) * w * K + (size_t)w * k + j % w] = rm[(size_t)k * N + j];
    return out;
}

// The 16-bit rule with wrapping 32-bit sums.
std::vector<int32_t> ref_int16(const std::vector<int16_t>& A, const std::vector<int16_t>& B, int M, int N, int K)
{
    std::vector<int32_t> R((size_t)M * N);
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) {
            uint32_t s = 0;
            for (int k = 0; k < K; ++k)
                s += (uint32_t)((int32_t)A[(size_t)i * K + k] * B[(size_t)k * N + j]);
            R[(size_t)i * N + j] = (int32_t)s;
        }
    return R;
}

// The 8-bit rule: groups of four summed in 16 bits, wrapped, then widened.
std::vector<int32_t> ref_int8(const std::vector<int8_t>& A, const std::vector<int8_t>& B, int M, int N, int K)
{
    std::vector<int32_t> R((size_t)M * N);
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < N; ++j) {
            int64_t s = 0;
            int k = 0;
            for (; k + 4 <= K; k += 4) {
                int g = 0;
                for (int q = 0; q < 4; ++q)
                    g += A[(size_t)i * K + k + q] * B[(size_t)(k + q) * N + j];
                s += (int16_t)(uint16_t)g;
            }
            for (; k < K; ++k)
                s += A[(size_t)i * K + k] * B[(size_t)k * N + j];
            R[(size_t)i * N + j] = (int32_t)(uint32_t)(uint64_t)s;
        }
    return R;
}

struct Shape {
    int M, N, K;
};

// Fewer rows than threads, remainders, K below and off the groups of four,
// N off the panel width.
const Shape kShapes[] = {{1, 8, 1}, {3, 8, 3}, {7, 16, 5}, {13, 24, 31}, {64, 32, 64}, {9, 12, 7}, {17, 20, 2}, {5, 7, 9}};

template <class T>
std::vector<T> random_values(size_t n, int lo, int hi, std::mt19937& rng)
{
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (T& x : v)
        x = (T)d(rng);
    return v;
}

TEST(MatrixPool, IntegerProductsMatchTheScalarRuleForEveryThreadCount)
{
    std::mt19937 rng(7);
    for (int threads = 1; threads <= 8; ++threads) {
        MatrixMulThreadPool pool(threads);
        for (const Shape& s : kShapes) {
            SCOPED_TRACE(::testing::Message() << "threads " << threads << " M " << s.M << " N " << s.N << " K " << s.K);
            auto A16 = random_values<int16_t>((size_t)s.M * s.K, -32768, 32767, rng);
            auto B16 = random_values<int16_t>((size_t)s.K * s.N, -32768, 32767, rng);
            std::vector<int32_t> R(s.M * s.N, 0x5a5a5a5a);
            pool.multiply_int16(A16.data(), to_panels(B16, s.K, s.N, 4).data(), R.data(), s.M, s.N, s.K);
            EXPECT_EQ(R, ref_int16(A16, B16, s.M, s.N, s.K));

            auto A8 = random_values<int8_t>((size_t)s.M * s.K, -128, 127, rng);
            auto B8 = random_values<int8_t>((size_t)s.K * s.N, -128, 127, rng);
            const auto want = ref_int8(A8, B8, s.M, s.N, s.K);
            std::fill(R.begin(), R.end(), 0x5a5a5a5a);
            pool.multiply_int8(A8.data(), to_panels(B8, s.K, s.N, 8).data(), R.data(), s.K, s.M, s.N, 0, -1, 1, 1);
            EXPECT_EQ(R, want) << "panels of eight";
            std::fill(R.begin(), R.end(), 0x5a5a5a5a);
            pool.multiply_int8(A8.data(), B8.data(), R.data(), s.K, s.M, s.N, 1, 0, 2, 3);
            EXPECT_EQ(R, want) << "row-major";
        }
    }
}

TEST(MatrixPool, FloatProductIsNearDoubleAndTheSameBitsForEveryThreadCount)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> nd(0.0f, 1.0f);
    for (const Shape& s : kShapes) {
        std::vector<float> A((size_t)s.M * s.K), B((size_t)s.N * s.K); // B: N x K
        for (float& v : A)
            v = nd(rng);
        for (float& v : B)
            v = nd(rng);
        std::vector<float> first;
        for (int threads = 1; threads <= 8; ++threads) {
            MatrixMulThreadPool pool(threads);
            std::vector<float> R(s.M * s.N, -7.0f);
            pool.multiply_float(A.data(), B.data(), R.data(), s.M, s.N, s.K);
            for (int i = 0; i < s.M; ++i)
                for (int j = 0; j < s.N; ++j) {
                    double d = 0, mag = 0;
                    for (int k = 0; k < s.K; ++k) {
                        d += (double)A[(size_t)i * s.K + k] * B[(size_t)j * s.K + k];
                        mag += std::fabs((double)A[(size_t)i * s.K + k] * B[(size_t)j * s.K + k]);
                    }
                    ASSERT_NEAR(R[(size_t)i * s.N + j], d, 1e-6 * s.K * mag + 1e-30);
                }
            if (threads == 1) {
                first = R;
                // the order is part of the rule: sums from 0.0 in increasing k
                for (int i = 0; i < s.M; ++i)
                    for (int j = 0; j < s.N; ++j) {
                        float f = 0.0f;
                        for (int k = 0; k < s.K; ++k)
                            f += A[(size_t)i * s.K + k] * B[(size_t)j * s.K + k];
                        ASSERT_EQ(0, std::memcmp(&f, &R[(size_t)i * s.N + j], sizeof f)) << i << " " << j;
                    }
            }
            else
                ASSERT_EQ(0, std::memcmp(first.data(), R.data(), R.size() * sizeof(float))) << threads;
        }
    }
}

TEST(MatrixPool, EmptyJobsSignalAndLeaveTheResultAlone)
{
    MatrixMulThreadPool pool(8);
    std::vector<int32_t> R(16, 12345);
    std::vector<float> Rf(16, 2.5f);
    const int8_t a8[8] = {1};
    const int16_t a16[8] = {1};
    const float af[8] = {1};
    pool.multiply_int8(a8, a8, R.data(), 4, 0, 8, 0, -1, 1, 1);
    pool.multiply_int16(a16, a16, R.data(), 0, 4, 2);
    pool.multiply_float(af, af, Rf.data(), 0, 4, 2);
    EXPECT_EQ(R, std::vector<int32_t>(16, 12345));
    EXPECT_EQ(Rf, std::vector<float>(16, 2.5f));
    EXPECT_EQ(pool.taken_jobs(), 24u);

    // Three rows on eight workers: seven empty jobs, the last one takes all
    // three rows; every job is taken and signalled before the call returns,
    // and no row past M is written.
    std::mt19937 rng(5);
    const int M = 3, N = 8, K = 5;
    const auto A = random_values<int8_t>((size_t)M * K, -128, 127, rng);
    const auto B = random_values<int8_t>((size_t)K * N, -128, 127, rng);
    std::vector<int32_t> R3((size_t)(M + 1) * N, 777);
    pool.multiply_int8(A.data(), B.data(), R3.data(), K, M, N, 0, 0, 1, 1);
    EXPECT_EQ(pool.taken_jobs(), 32u);
    EXPECT_EQ(std::vector<int32_t>(R3.begin(), R3.begin() + M * N), ref_int8(A, B, M, N, K));
    EXPECT_EQ(std::vector<int32_t>(R3.begin() + M * N, R3.end()), std::vector<int32_t>(N, 777));
}

TEST(MatrixPool, EightBitGroupSumWrapsInSixteenBits)
{
    // (-128) x (-128) = 16384: four of them make 65536, which wraps to 0 in
    // the group; products past the last whole group are added in 32 bits.
    struct Case {
        int K;
        int32_t want;
    } cases[] = {{1, 16384}, {3, 49152}, {4, 0}, {5, 16384}, {7, 49152}, {8, 0}, {12, 0}};
    MatrixMulThreadPool pool(2);
    for (const Case& c : cases) {
        std::vector<int8_t> A((size_t)c.K, -128), B((size_t)c.K * 8, -128);
        std::vector<int32_t> R(8, -1);
        pool.multiply_int8(A.data(), B.data(), R.data(), c.K, 1, 8, 0, 0, 1, 1);
        EXPECT_EQ(R, std::vector<int32_t>(8, c.want)) << "K " << c.K;
        EXPECT_EQ(R, ref_int8(A, B, 1, 8, c.K));
    }
}

TEST(MatrixPool, ThreadCountOutsideOneToEightIsClamped)
{
    struct Case {
        int asked, got;
    } cases[] = {{9, 8}, {1000, 8}, {0, 1}, {-3, 1}, {1, 1}, {8, 8}};
    for (const Case& c : cases) {
        restest::LogCapture log(1);
        ::testing::internal::CaptureStdout();
        MatrixMulThreadPool pool(c.asked);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(pool.thread_count(), c.got) << c.asked;
        const bool outside = c.asked < 1 || c.asked > 8;
        EXPECT_EQ(out, c.asked > 8 ? "matrix_multiple_asyn | thread_num " + std::to_string(c.asked) + " > 8 \n" : "");
        EXPECT_EQ(restest::LogCapture::count(log.text(), "MatrixMulThreadPool | thread_num " + std::to_string(c.asked) +
                                                             " outside 1..8, using " + std::to_string(c.got)),
                  outside ? 1u : 0u)
            << c.asked;
        const int16_t A[4] = {1, 2, 3, 4}; // 2 x 2
        const int16_t B[8] = {1, 0, 0, 0, 0, 1, 0, 0}; // 2 x 4 panel: identity on the first two columns
        int32_t R[8] = {};
        pool.multiply_int16(A, B, R, 2, 4, 2);
        const int32_t want[8] = {1, 2, 0, 0, 3, 4, 0, 0};
        EXPECT_TRUE(std::equal(R, R + 8, want)) << c.asked;
    }
}

TEST(MatrixPool, DestroyWhileIdleJoinsEveryWorker)
{
    // Right after construction some workers may not have reached their wait
    // yet; after a product all of them are idle. Both must tear down.
    for (int round = 0; round < 20; ++round) {
        auto pool = std::make_unique<MatrixMulThreadPool>(1 + round % 8);
        if (round % 2) {
            float a = 2, b = 3, r = 0;
            pool->multiply_float(&a, &b, &r, 1, 1, 1);
            ASSERT_EQ(r, 6.0f);
        }
        pool.reset();
    }
}

TEST(MatrixPool, BusyWorkerFinishesAndSignalsItsJobDuringDestruction)
{
    const int N = 2048, K = 2048;
    std::vector<float> A(K, 1.0f), B((size_t)N * K, 0.5f), R(N, 0.0f);
    auto* pool = new MatrixMulThreadPool(1);
    std::atomic<bool> done{false};
    std::thread poster([&] {
        pool->multiply_float(A.data(), B.data(), R.data(), 1, N, K);
        done = true;
    });
    while (pool->taken_jobs() < 1)
        std::this_thread::yield();
    delete pool; // the worker is in (or past) its job: it must signal before leaving
    poster.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(R, std::vector<float>(N, 1024.0f));
}

TEST(MatrixPool, CountSemaphoreReportsMoreSignalsThanJobs)
{
    CountSemaphore sem;
    sem.set_count(1);
    ::testing::internal::CaptureStdout();
    sem.signal();
    sem.signal();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "CountSemphone error, count_completed_ < 0 err");
    sem.wait_all(); // nothing outstanding: returns at once
    EXPECT_EQ(sem.count(), 0);
}

TEST(MatrixPool, AThreadWithoutAFunctionStopsTheProcess)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(WKX::SimpleThread(std::function<int()>()).join(), "call to empty boost::function");
}

TEST(MatrixPool, StressManyProductsOnSeveralPools)
{
    // Each pool has its own poster thread, as each extractor drives its own.
    auto run = [](unsigned seed) {
        std::mt19937 rng(seed);
        MatrixMulThreadPool pool(1 + seed % 4);
        for (int n = 0; n < 150; ++n) {
            int M = (int)(rng() % 12), N = 8 * (1 + (int)(rng() % 3)), K = 1 + (int)(rng() % 9);
            auto A = random_values<int8_t>((size_t)M * K, -128, 127, rng);
            auto B = random_values<int8_t>((size_t)K * N, -128, 127, rng);
            std::vector<int32_t> R((size_t)M * N, 0);
            pool.multiply_int8(A.data(), B.data(), R.data(), K, M, N, 0, 0, 1, 1);
            if (R != ref_int8(A, B, M, N, K))
                return false;
            auto A16 = random_values<int16_t>((size_t)M * K, -32768, 32767, rng);
            auto B16 = random_values<int16_t>((size_t)K * N, -32768, 32767, rng);
            pool.multiply_int16(A16.data(), to_panels(B16, K, N, 4).data(), R.data(), M, N, K);
            if (R != ref_int16(A16, B16, M, N, K))
                return false;
        }
        return true;
    };
    std::vector<std::thread> posters;
    std::atomic<int> good{0};
    for (unsigned s = 0; s < 3; ++s)
        posters.emplace_back([&, s] { good += run(s + 1) ? 1 : 0; });
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(good, 3);
}

} // namespace
