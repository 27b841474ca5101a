// The product kernels of the sparse 8-bit evaluator over frame-interleaved
// vectors (8 lanes per element). The scalar ones are the reference; the SSE2
// and AVX2 ones equal them bit for bit.
#pragma once

#include "wkx_int.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace WKX {

constexpr int kLanes = 8;

// Layer 0: rows of 16-bit weights over 16-bit lanes into exact 32-bit
// products, four saturating partial sums per row and a saturating combine.
// safe[j] != 0 marks a row whose sums cannot saturate (decided at start).
// scratch: 32 * (inWidth + 1) bytes the AVX2 kernel lays its input out in again.
// plan: the layer's walk made at start (sparse_plan_l0), read by the AVX2
// kernel in place of the index stream.
typedef void (*SparseL0Fn)(const int16_t* w, const uint8_t* idx, const uint32_t* plan, int32_t rows,
                           const uint8_t* safe, const int16_t* in, int32_t inWidth, int32_t* scratch, int32_t* out);
// Later layers: 8-bit weights, 16-bit multiply-low, wrapping partial sums
// and a saturating 16-bit combine (plan: sparse_plan_hid).
typedef void (*SparseHidFn)(const int8_t* w, const uint8_t* idx, const uint32_t* plan, int32_t rows,
                            const int16_t* in, int16_t* out);

// Input conversion of n held frames (1 to 8) into the layer-0 input: the
// nk values of frame f at frames[f], less mean[e], times var[e], shifted
// right by 13 and kept as their low 16 bits into lane f of element e; the
// lanes from n and the elements from nk up to inWidth are 0.
typedef void (*SparseInputFn)(const int32_t* const* frames, int n, const int32_t* mean, const int32_t* var,
                              int32_t nk, int32_t inWidth, int16_t* in);

// Scaling of a layer's product rows (32-bit raw32 or 16-bit raw16, the
// other null) into 32-bit accumulators: shifted by d as the scaling rule
// says, plus bias[j]; then, when next is given, the activation rule with qa
// and q into 16-bit inputs. All 8 lanes; next may be raw16 itself.
typedef void (*SparseScaleFn)(const int32_t* raw32, const int16_t* raw16, int32_t rows, int d, const int32_t* bias,
                              int32_t* acc, int16_t* next, int qa, int q);

struct SparseKernels {
    SparseL0Fn l0;
    SparseHidFn hid;
    SparseInputFn input;
    SparseScaleFn scale; // null: the evaluator's own scalar rule
};

void sparse_scale_avx2(const int32_t* raw32, const int16_t* raw16, int32_t rows, int d, const int32_t* bias,
                       int32_t* acc, int16_t* next, int qa, int q);

void sparse_input_ref(const int32_t* const* frames, int n, const int32_t* mean, const int32_t* var, int32_t nk,
                      int32_t inWidth, int16_t* in);
void sparse_input_avx2(const int32_t* const* frames, int n, const int32_t* mean, const int32_t* var, int32_t nk,
                       int32_t inWidth, int16_t* in);

#define WKX_SPARSE_KERNELS(isa)                                                                                  \
    void sparse_l0_##isa(const int16_t* w, const uint8_t* idx, const uint32_t* plan, int32_t rows,             \
                         const uint8_t* safe, const int16_t* in, int32_t inWidth, int32_t* scratch, int32_t* out); \
    void sparse_hid_##isa(const int8_t* w, const uint8_t* idx, const uint32_t* plan, int32_t rows,             \
                          const int16_t* in, int16_t* out);
WKX_SPARSE_KERNELS(ref)
WKX_SPARSE_KERNELS(sse2)
WKX_SPARSE_KERNELS(avx2)
#undef WKX_SPARSE_KERNELS

// The walks the AVX2 kernels read instead of the streams, made once at
// start from streams already checked: a word telling whether offsets come
// two to a word (16 bits each, when the input is narrow enough) or one,
// then the rows. Layer 0's offsets address its input in a paired form (32
// bytes per entry, entry p + 1 holding value p in its low halves and p + 1
// in its high halves); a row that saturates keeps its groups (their count,
// then four offsets each), a row that cannot gives the number of
// neighbouring pairs, of other pairs and of stream weights it covers, then
// each neighbouring pair's offset and each other pair's two (the second
// addressing its value in the high halves), each followed by the pair's
// weights in one word. A later layer's row is its group count and per group
// four offsets into its 16-bit input (16 bytes per position) and the
// group's weights widened to 16 bits, entries 0 and 1 in one word, 2 and 3
// in the next.
void sparse_plan_l0(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t* safe, int32_t inWidth,
                    std::vector<uint32_t>& plan);
void sparse_plan_hid(const int8_t* w, const uint8_t* idx, int32_t rows, int32_t inWidth, std::vector<uint32_t>& plan);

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
// The sigmoid level of the activation rule before any centring: x with qa
// fraction bits onto 0 .. 2^q through the table T; inv = 2^-(30 - q).
inline int32_t sigmoid_level(const int32_t* T, float inv, int32_t x, int qa, int q)
{
    const int32_t i = wkx_add32(x, (int32_t)(1u << (qa + 4))) >> (qa - 8);
    if (i > 8191)
        return 1 << q;
    if (i <= 0)
        return 0;
    // The quotient by a power of two is exact: a product by its inverse.
    return (int32_t)((double)((float)T[i] * inv) + 0.5);
}
inline float inverse_pow2(int q) { return 1.0f / (float)(1 << (30 - q)); }

// floor(1024 * ln(1 + exp(-(k + 0.5) / 4))): 16 entries.
extern const int32_t kSparseLogAdd[16];

} // namespace WKX
