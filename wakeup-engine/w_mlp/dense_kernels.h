// The dense evaluators' layer products over frame-major rows (n frames of
// I inputs, row j of the weights for output j, results at out[f * W + j]).
// The scalar ones are the reference; the SSE2 ones equal them bit for bit
// (the float one keeps the four lanes and their order, the integer sums
// wrap, so their order does not matter).
#pragma once

#include <cstdint>

namespace WKX {

// Float: four lanes by i mod 4, then ((l0 + l1) + l2) + l3.
typedef void (*DenseFloatFn)(const float* w, int W, int I, const float* in, int n, float* out);
// 16-bit weights and inputs, exact products, wrapping 32-bit sums.
typedef void (*DenseL0Fn)(const int16_t* w, int W, int I, const int16_t* in, int n, int32_t* out);
// 8-bit weights over unsigned byte inputs, 32-bit sums clamped to 16 bits.
typedef void (*DenseHidFn)(const int8_t* w, int W, int I, const uint8_t* in, int n, int32_t* out);
// Float over a value-major column matrix (value k of position p at
// col[k * P + p], K a multiple of 4), results planar at out[o * P + p]; each
// position keeps the float product's four lanes and their order.
typedef void (*DensePlanarFn)(const float* w, int O, int K, const float* col, int P, float* out);

struct DenseKernels {
    DenseFloatFn product;
    DenseL0Fn l0;
    DenseHidFn hid;
    DensePlanarFn planar;
};

enum class DenseIsa { Scalar, Sse2, Avx2, Best };
// Best: AVX2 for the float and 16-bit products where the CPU has it, SSE2
// otherwise (and for the 8-bit product).
DenseKernels dense_kernels(DenseIsa isa);

void dense_float_avx2(const float* w, int W, int I, const float* in, int n, float* out);
// One output over K value-major rows of P positions (row k at x + k * P),
// summed in order of k position by position: y[p] = sum w[k] * x[k * P + p].
void dense_planar_ordered(const float* w, int K, const float* x, int P, float* y);

void dense_planar_avx2(const float* w, int O, int K, const float* col, int P, float* out);
void dense_planar_sse2(const float* w, int O, int K, const float* col, int P, float* out, int p0);
void dense_planar_ref(const float* w, int O, int K, const float* col, int P, float* out, int p0);
// I a multiple of 16.
void dense_l0_avx2(const int16_t* w, int W, int I, const int16_t* in, int n, int32_t* out);

} // namespace WKX
