// The product kernels of the sparse 8-bit evaluator over frame-interleaved
// vectors (8 lanes per element). The scalar ones are the reference; the SSE2
// and AVX2 ones equal them bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WKX {

constexpr int kLanes = 8;

// Layer 0: rows of 16-bit weights over 16-bit lanes into exact 32-bit
// products, four saturating partial sums per row and a saturating combine.
// safe[j] != 0 marks a row whose sums cannot saturate (decided at start).
// scratch: 64 * inWidth bytes the AVX2 kernel lays its input out in again.
typedef void (*SparseL0Fn)(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t* safe,
                           const int16_t* in, int32_t inWidth, int32_t* scratch, int32_t* out);
// Later layers: 8-bit weights, 16-bit multiply-low, wrapping partial sums
// and a saturating 16-bit combine.
typedef void (*SparseHidFn)(const int8_t* w, const uint8_t* idx, int32_t rows, const int16_t* in, int16_t* out);

struct SparseKernels {
    SparseL0Fn l0;
    SparseHidFn hid;
};

void sparse_l0_ref(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t* safe, const int16_t* in, int32_t inWidth, int32_t* scratch,
                   int32_t* out);
void sparse_hid_ref(const int8_t* w, const uint8_t* idx, int32_t rows, const int16_t* in, int16_t* out);
void sparse_l0_sse2(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t* safe, const int16_t* in, int32_t inWidth, int32_t* scratch,
                    int32_t* out);
void sparse_hid_sse2(const int8_t* w, const uint8_t* idx, int32_t rows, const int16_t* in, int16_t* out);
void sparse_l0_avx2(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t* safe, const int16_t* in, int32_t inWidth, int32_t* scratch,
                    int32_t* out);
void sparse_hid_avx2(const int8_t* w, const uint8_t* idx, int32_t rows, const int16_t* in, int16_t* out);

// One row of the sparse format: group(p) for each group of four entries, p
// their absolute positions (gaps from the previous entry, the first from
// element 0); returns the index stream past the row's end group (first byte
// 255, no weights).
template <class Fn>
inline const uint8_t* sparse_row(const uint8_t* idx, Fn&& group)
{
    size_t pos = 0;
    for (;; idx += 4) {
        if (idx[0] == 255)
            return idx + 4;
        size_t p[4];
        for (int k = 0; k < 4; ++k)
            p[k] = (pos += idx[k]);
        group(p);
    }
}

enum class SparseIsa { Scalar, Sse2, Avx2, Best };
SparseKernels sparse_kernels(SparseIsa isa);

// 2^30 * sigmoid(i / 256 - 16) in single precision, truncated: 8192 entries.
const int32_t* sparse_sigmoid_table();
// floor(1024 * ln(1 + exp(-(k + 0.5) / 4))): 16 entries.
extern const int32_t kSparseLogAdd[16];

} // namespace WKX
