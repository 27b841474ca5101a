// The matrix pool of the fully convolutional speaker-vector extractors: a
// fixed set of 1 to 8 workers that share the rows of a product. A product
// is cut into one job per worker by rows of A, posted to its kind's queue
// and awaited, so to the caller it is a plain synchronous call. One thread
// at a time posts to a pool.
//
// Layouts (row i of A at A + i*K, row i of R at R + i*N):
// - float: B is N x K, column j of the product a run of K values at B + j*K;
//   each R(i, j) sums its K products from 0.0 in increasing k.
// - int16: B in panels of four columns, (k, j) at B[(j/4)*4K + 4k + j%4];
//   32-bit wrapping sums.
// - int8: layout -1: panels of eight columns, (k, j) at B[(j/8)*8K + 8k + j%8];
//   any other layout: row-major K x N. Each group of four consecutive k is
//   summed in 16 bits (wrapping) before it is added to the 32-bit sum; the
//   last K mod 4 products are added one by one.
// With a panel layout B holds whole panels; columns at or past N are not
// written.
#pragma once

#include "wkx_thread.h"

#include <cstdint>
#include <vector>

namespace WKX {

struct MatrixMulJob {
    const void* A = nullptr;
    const void* B = nullptr;
    void* R = nullptr;
    uint32_t N = UINT32_MAX;
    uint32_t rows = UINT32_MAX;
    uint32_t totalRows = UINT32_MAX;
    uint32_t K = UINT32_MAX;
    float scale0 = -1.0f;
    float scale1 = -1.0f;
    uint8_t flag = 0;
    int32_t layout = -1;
    CountSemaphore* semaphore = nullptr;
};

// A FIFO of jobs whose storage grows in blocks of eight and is kept.
class MatrixJobQueue {
public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    void push(const MatrixMulJob& job);
    MatrixMulJob pop();

private:
    std::vector<MatrixMulJob> ring_;
    size_t head_ = 0;
    size_t size_ = 0;
};

class MatrixMulThreadPool {
public:
    static constexpr int32_t kMaxThreads = 8;

    // thread_num outside 1..8 is clamped into it, with a warning.
    explicit MatrixMulThreadPool(int32_t thread_num);
    ~MatrixMulThreadPool();
    MatrixMulThreadPool(const MatrixMulThreadPool&) = delete;
    MatrixMulThreadPool& operator=(const MatrixMulThreadPool&) = delete;

    int32_t thread_count() const { return threadNum_; }
    // Jobs the workers have taken off the queues since construction.
    uint64_t taken_jobs();

    void multiply_float(const float* A, const float* B, float* R, int32_t M, int32_t N, int32_t K);
    void multiply_int16(const int16_t* A, const int16_t* B, int32_t* R, int32_t M, int32_t N, int32_t K);
    void multiply_int8(const int8_t* A, const int8_t* B, int32_t* R, int32_t K, int32_t M, int32_t N,
                       uint8_t flag, int32_t layout, float scale0, float scale1);

    int run_jobs(int32_t index);

private:
    enum Kind { kFloat = 0, kInt16 = 1, kInt8 = 2, kKinds = 3 };
    void post(Kind kind, const MatrixMulJob& proto, size_t aElem, size_t rElem, int32_t M);

    int32_t threadNum_ = 0;
    uint8_t stop_ = 0;
    uint64_t taken_ = 0;
    std::vector<SimpleThread*> threads_;
    MatrixJobQueue queues_[kKinds];
    SimpleMutex mutex_;
    CondVariable cond_;
};

// The kernels a job runs, on `rows` rows from its A and R.
void matmul_float_rows(const float* A, const float* B, float* R, uint32_t rows, uint32_t N, uint32_t K);
void matmul_int16_rows(const int16_t* A, const int16_t* B, int32_t* R, uint32_t rows, uint32_t N, uint32_t K);
void matmul_int8_rows(const int8_t* A, const int8_t* B, int32_t* R, uint32_t rows, uint32_t N, uint32_t K,
                      int32_t layout);

} // namespace WKX
