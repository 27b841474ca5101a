/*
 * Multiplies matrices on a fixed set of worker threads, with SSE2 kernels for 16-bit and 8-bit
 * integers and a plain loop for floats. Each multiply call goes through post, which cuts the rows
 * of A into one job per thread, queues them by element kind and blocks until a semaphore on its
 * own stack has been signalled by every job. The workers in run_jobs take jobs under the shared
 * mutex and compute outside it, writing separate rows of R while sharing B. The kernels differ in
 * how B must be laid out, so the caller has to arrange it for the kind used.
 */
#include "MatrixMulThreadPool.h"

#include "wkx_log.h"

#include <emmintrin.h>

#include <cstdio>
#include <cstring>

namespace WKX {

// ---- queue ----------------------------------------------------------------

void MatrixJobQueue::push(const MatrixMulJob& job)
{
    // A new ring has size 0, which also counts as full, so it grows before the modulo below could
    // divide by zero. Growing unrolls the jobs from head_ onwards, so their order survives and
    // head_ can restart at 0.
    if (size_ == ring_.size()) {
        std::vector<MatrixMulJob> grown(ring_.size() + 8);
        for (size_t i = 0; i < size_; ++i)
            grown[i] = ring_[(head_ + i) % ring_.size()];
        ring_.swap(grown);
        head_ = 0;
    }
    ring_[(head_ + size_) % ring_.size()] = job;
    ++size_;
}

MatrixMulJob MatrixJobQueue::pop()
{
    // The queue must not be empty here; run_jobs checks that under the same lock before it calls.
    MatrixMulJob job = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --size_;
    return job;
}

// ---- kernels --------------------------------------------------------------

void matmul_float_rows(const float* A, const float* B, float* R, uint32_t rows, uint32_t N, uint32_t K)
{
    for (uint32_t i = 0; i < rows; ++i) {
        const float* a = A + (size_t)i * K;
        float* r = R + (size_t)i * N;
        uint32_t j = 0;
        // Four columns at a time for independent sums; each keeps its k order.
        for (; j + 4 <= N; j += 4) {
            // B holds each column as K consecutive values, so column j starts at j * K, while R is
            // written row by row.
            const float* b0 = B + (size_t)j * K;
            const float* b1 = b0 + K;
            const float* b2 = b1 + K;
            const float* b3 = b2 + K;
            float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
            for (uint32_t k = 0; k < K; ++k) {
                s0 += a[k] * b0[k];
                s1 += a[k] * b1[k];
                s2 += a[k] * b2[k];
                s3 += a[k] * b3[k];
            }
            r[j] = s0;
            r[j + 1] = s1;
            r[j + 2] = s2;
            r[j + 3] = s3;
        }
        // The last N % 4 columns are summed in the same k order as the grouped ones.
        for (; j < N; ++j) {
            const float* b = B + (size_t)j * K;
            float s = 0.0f;
            for (uint32_t k = 0; k < K; ++k)
                s += a[k] * b[k];
            r[j] = s;
        }
    }
}

namespace {

// 4 rows x one panel of four columns; `nr` rows (1 to 4) are real.
void int16_block(const int16_t* A, const int16_t* panel, int32_t* R, uint32_t nr, uint32_t N, uint32_t K,
                 uint32_t cols)
{
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    const int16_t* a[4];
    for (uint32_t r = 0; r < 4; ++r)
        a[r] = A + (size_t)(r < nr ? r : 0) * K;
    uint32_t k = 0;
    for (; k + 2 <= K; k += 2) {
        // The panel interleaves its four columns, so this load holds rows k and k + 1. The unpack
        // puts both values of a column side by side, as the multiply-add needs: a pair (2, 3)
        // against (5, 7) adds 10 + 21 = 31 to that column.
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(panel + 4 * k));
        __m128i b = _mm_unpacklo_epi16(x, _mm_srli_si128(x, 8));
        for (uint32_t r = 0; r < 4; ++r) {
            uint32_t pair = (uint16_t)a[r][k] | ((uint32_t)(uint16_t)a[r][k + 1] << 16);
            acc[r] = _mm_add_epi32(acc[r], _mm_madd_epi16(_mm_set1_epi32((int)pair), b));
        }
    }
    // With an odd K the last row is paired with zeros, and the 8-byte load stays within the
    // panel's final row.
    if (k < K) {
        __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(panel + 4 * k));
        __m128i b = _mm_unpacklo_epi16(x, _mm_setzero_si128());
        for (uint32_t r = 0; r < 4; ++r)
            acc[r] = _mm_add_epi32(acc[r], _mm_madd_epi16(_mm_set1_epi32((int)(uint16_t)a[r][k]), b));
    }
    for (uint32_t r = 0; r < nr; ++r) {
        int32_t* out = R + (size_t)r * N;
        // A narrow last panel is still read as four full columns, so B must be padded to a
        // multiple of four. The result goes through tmp so that the store does not spill into the
        // next row of R or past its end.
        if (cols == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), acc[r]);
        } else {
            int32_t tmp[4];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(tmp), acc[r]);
            std::memcpy(out, tmp, cols * sizeof(int32_t));
        }
    }
}

inline __m128i load8_s16(const int8_t* p)
{
    // Doubling each byte puts it in the high half of a 16-bit lane, and the arithmetic shift then
    // brings it down with its sign.
    __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
}

inline void widen_add(__m128i s16, __m128i& lo, __m128i& hi)
{
    // Same trick one size up: each 16-bit lane is doubled and shifted to a signed 32-bit value
    // before it is added.
    lo = _mm_add_epi32(lo, _mm_srai_epi32(_mm_unpacklo_epi16(s16, s16), 16));
    hi = _mm_add_epi32(hi, _mm_srai_epi32(_mm_unpackhi_epi16(s16, s16), 16));
}

// Two rows (the second repeats the first when nr is 1) x eight columns whose
// row k lies at b0 + k * bStride.
void int8_block(const int8_t* A, const int8_t* b0, size_t bStride, int32_t* R, uint32_t nr, uint32_t N,
                uint32_t K)
{
    const int8_t* a0 = A;
    const int8_t* a1 = nr > 1 ? A + K : A;
    __m128i lo0 = _mm_setzero_si128(), hi0 = lo0, lo1 = lo0, hi1 = lo0;
    uint32_t k = 0;
    for (; k + 4 <= K; k += 4) {
        // Four products are summed in 16 bits with wraparound before widening. Three products of
        // 127 * 127 make 48387, which is held as -17149 at that point. The grouping is therefore
        // part of the result, and int8_dot has to group the same way.
        __m128i s0 = _mm_setzero_si128(), s1 = s0;
        for (uint32_t g = 0; g < 4; ++g) {
            __m128i b = load8_s16(b0 + (k + g) * bStride);
            s0 = _mm_add_epi16(s0, _mm_mullo_epi16(_mm_set1_epi16(a0[k + g]), b));
            s1 = _mm_add_epi16(s1, _mm_mullo_epi16(_mm_set1_epi16(a1[k + g]), b));
        }
        widen_add(s0, lo0, hi0);
        widen_add(s1, lo1, hi1);
    }
    // Leftover rows are widened one by one; a single product of two 8-bit values fits in 16 bits,
    // so nothing wraps here.
    for (; k < K; ++k) {
        __m128i b = load8_s16(b0 + k * bStride);
        widen_add(_mm_mullo_epi16(_mm_set1_epi16(a0[k]), b), lo0, hi0);
        widen_add(_mm_mullo_epi16(_mm_set1_epi16(a1[k]), b), lo1, hi1);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(R), lo0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(R + 4), hi0);
    if (nr > 1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(R + N), lo1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(R + N + 4), hi1);
    }
}

// One element of the 8-bit rule, B(k, j) at b[k * bStride].
int32_t int8_dot(const int8_t* a, const int8_t* b, size_t bStride, uint32_t K)
{
    // The total is unsigned so that overflow wraps as it does in the vector additions, instead of
    // being undefined.
    uint32_t acc = 0;
    uint32_t k = 0;
    for (; k + 4 <= K; k += 4) {
        uint16_t s = 0;
        for (uint32_t g = 0; g < 4; ++g)
            s = (uint16_t)(s + (uint16_t)(int16_t)(a[k + g] * b[(k + g) * bStride]));
        // The cast back to int16_t restores the sign of the wrapped group sum before it is
        // widened.
        acc += (uint32_t)(int32_t)(int16_t)s;
    }
    for (; k < K; ++k)
        acc += (uint32_t)(int32_t)(a[k] * b[k * bStride]);
    return (int32_t)acc;
}

} // namespace

void matmul_int16_rows(const int16_t* A, const int16_t* B, int32_t* R, uint32_t rows, uint32_t N, uint32_t K)
{
    // N = 10 gives three panels, the last with two real columns. Panel p starts at p * 4 * K
    // whatever its real width.
    uint32_t panels = (N + 3) / 4;
    for (uint32_t i = 0; i < rows; i += 4) {
        uint32_t nr = rows - i < 4 ? rows - i : 4;
        for (uint32_t p = 0; p < panels; ++p) {
            uint32_t cols = N - 4 * p < 4 ? N - 4 * p : 4;
            int16_block(A + (size_t)i * K, B + (size_t)p * 4 * K, R + (size_t)i * N + 4 * p, nr, N, K, cols);
        }
    }
}

void matmul_int8_rows(const int8_t* A, const int8_t* B, int32_t* R, uint32_t rows, uint32_t N, uint32_t K,
                      int32_t layout)
{
    // Layout -1 means B is stored in panels of eight interleaved columns, so stepping down a
    // column moves 8 values; otherwise B is row-major and the step is N.
    bool panels = layout == -1;
    uint32_t whole = N / 8;
    for (uint32_t i = 0; i < rows; i += 2) {
        uint32_t nr = rows - i < 2 ? rows - i : 2;
        const int8_t* a = A + (size_t)i * K;
        int32_t* r = R + (size_t)i * N;
        for (uint32_t p = 0; p < whole; ++p) {
            if (panels)
                int8_block(a, B + (size_t)p * 8 * K, 8, r + 8 * p, nr, N, K);
            else
                int8_block(a, B + 8 * p, N, r + 8 * p, nr, N, K);
        }
        // Columns beyond the last whole group of eight go through the scalar path, since an
        // eight-wide load and store would run over the row's end. With N = 10 in panel layout,
        // columns 8 and 9 are offsets 0 and 1 of the second panel.
        for (uint32_t j = whole * 8; j < N; ++j) {
            const int8_t* b = panels ? B + (size_t)(j / 8) * 8 * K + (j % 8) : B + j;
            size_t stride = panels ? 8 : N;
            for (uint32_t q = 0; q < nr; ++q)
                r[(size_t)q * N + j] = int8_dot(a + (size_t)q * K, b, stride, K);
        }
    }
}

// ---- pool -----------------------------------------------------------------

MatrixMulThreadPool::MatrixMulThreadPool(int32_t thread_num)
{
    int32_t n = thread_num;
    // At least one thread is kept, because post divides by the count and needs a worker to finish
    // its jobs.
    if (n > kMaxThreads || n < 1) {
        if (n > kMaxThreads)
            std::printf("matrix_multiple_asyn | thread_num %d > %d \n", n, kMaxThreads);
        n = n > kMaxThreads ? kMaxThreads : 1;
        WKX_LOG(WARNING) << "MatrixMulThreadPool" << " | thread_num " << thread_num << " outside 1.."
                         << kMaxThreads << ", using " << n;
    }
    threadNum_ = n;
    stop_ = 0;
    // Workers that start early block on this mutex until the thread list is complete.
    mutex_.Lock();
    threads_.reserve((size_t)n);
    for (int32_t i = 0; i < n; ++i)
        threads_.push_back(new SimpleThread([this, i] { return run_jobs(i); }));
    mutex_.Unlock();
}

MatrixMulThreadPool::~MatrixMulThreadPool()
{
    // stop_ is set under the mutex so that a worker cannot miss it between its check and its wait.
    // No multiply call may still be running, since workers leave without taking the jobs still
    // queued.
    mutex_.Lock();
    stop_ = 1;
    for (size_t i = 0; i < threads_.size(); ++i)
        cond_.notify_one();
    mutex_.Unlock();
    for (SimpleThread* t : threads_) {
        t->join();
        delete t;
    }
    threads_.clear();
}

uint64_t MatrixMulThreadPool::taken_jobs()
{
    // Counts jobs taken, not finished. One multiply call adds as many as there are threads, even
    // when some have no rows.
    mutex_.Lock();
    uint64_t n = taken_;
    mutex_.Unlock();
    return n;
}

int MatrixMulThreadPool::run_jobs(int32_t)
{
    for (;;) {
        mutex_.Lock();
        int kind = -1;
        for (;;) {
            // Lower-numbered kinds are served first. The scan repeats after every wake-up, so a
            // wake-up with nothing queued just leads back to waiting.
            for (int q = 0; q < kKinds; ++q)
                if (!queues_[q].empty()) {
                    kind = q;
                    break;
                }
            // Tested before the job found above, so stopping takes precedence over queued work.
            if (stop_) {
                mutex_.Unlock();
                return 0;
            }
            if (kind >= 0)
                break;
            cond_.wait(mutex_);
        }
        // The job is copied out under the lock, so the queue may grow or move while the product is
        // computed.
        MatrixMulJob job = queues_[kind].pop();
        ++taken_;
        mutex_.Unlock();
        switch (kind) {
        case kFloat:
            matmul_float_rows(static_cast<const float*>(job.A), static_cast<const float*>(job.B),
                              static_cast<float*>(job.R), job.rows, job.N, job.K);
            break;
        case kInt16:
            matmul_int16_rows(static_cast<const int16_t*>(job.A), static_cast<const int16_t*>(job.B),
                              static_cast<int32_t*>(job.R), job.rows, job.N, job.K);
            break;
        default:
            matmul_int8_rows(static_cast<const int8_t*>(job.A), static_cast<const int8_t*>(job.B),
                             static_cast<int32_t*>(job.R), job.rows, job.N, job.K, job.layout);
            break;
        }
        // This must be the last use of the job: after the final signal post may return, and the
        // semaphore on its stack is gone.
        job.semaphore->signal();
    }
}

void MatrixMulThreadPool::post(Kind kind, const MatrixMulJob& proto, size_t aElem, size_t rElem, int32_t M)
{
    CountSemaphore sem;
    sem.set_count(threadNum_);
    if (threadNum_ >= 1) {
        MatrixMulJob jobs[kMaxThreads];
        // Every job gets q rows and the last also takes the remainder: M = 10 on four threads
        // gives 2, 2, 2 and 4. With M = 3, q is 0 and the last job does all three rows; the empty
        // jobs still signal, which the semaphore count relies on.
        int32_t q = M / threadNum_;
        for (int32_t i = 0; i < threadNum_; ++i) {
            MatrixMulJob& j = jobs[i];
            j = proto;
            size_t row0 = (size_t)i * (size_t)q;
            // A and R are untyped, so row offsets are scaled by the element sizes; R's differs
            // from A's for the integer kinds.
            j.A = static_cast<const char*>(proto.A) + row0 * proto.K * aElem;
            j.R = static_cast<char*>(proto.R) + row0 * proto.N * rElem;
            j.rows = (uint32_t)(i + 1 < threadNum_ ? q : M - (threadNum_ - 1) * q);
            j.totalRows = (uint32_t)M;
            j.semaphore = &sem;
        }
        mutex_.Lock();
        for (int32_t i = 0; i < threadNum_; ++i)
            queues_[kind].push(jobs[i]);
        mutex_.Unlock();
        for (int32_t i = 0; i < threadNum_; ++i)
            cond_.notify_one();
    }
    // Blocking here keeps sem alive for the workers and means A, B and R need to stay valid just
    // until the call returns.
    sem.wait_all();
}

namespace {
MatrixMulJob product_job(const void* A, const void* B, void* R, int32_t N, int32_t K)
{
    // Row count, row offsets and semaphore are filled in later by post, separately for each job.
    MatrixMulJob job;
    job.A = A;
    job.B = B;
    job.R = R;
    job.N = (uint32_t)N;
    job.K = (uint32_t)K;
    return job;
}
} // namespace

void MatrixMulThreadPool::multiply_float(const float* A, const float* B, float* R, int32_t M, int32_t N,
                                         int32_t K)
{
    post(kFloat, product_job(A, B, R, N, K), sizeof(float), sizeof(float), M);
}

void MatrixMulThreadPool::multiply_int16(const int16_t* A, const int16_t* B, int32_t* R, int32_t M, int32_t N,
                                         int32_t K)
{
    post(kInt16, product_job(A, B, R, N, K), sizeof(int16_t), sizeof(int32_t), M);
}

void MatrixMulThreadPool::multiply_int8(const int8_t* A, const int8_t* B, int32_t* R, int32_t K, int32_t M,
                                        int32_t N, uint8_t flag, int32_t layout, float scale0, float scale1)
{
    // The dimensions arrive here as K, M, N, unlike the M, N, K of the other two multiply calls.
    MatrixMulJob job = product_job(A, B, R, N, K);
    job.flag = flag;
    job.layout = layout;
    job.scale0 = scale0;
    job.scale1 = scale1;
    post(kInt8, job, sizeof(int8_t), sizeof(int32_t), M);
}

} // namespace WKX
