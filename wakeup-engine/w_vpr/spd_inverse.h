// The inverse of a symmetric positive-definite matrix through its Cholesky
// factor: A = G Gᵀ, G⁻¹ by rows, A⁻¹ = G⁻ᵀ G⁻¹.
#pragma once

#include <cstdint>

namespace WKX {

// A (n x n, row-major, stride n; its upper triangle is read) is overwritten
// with G⁻¹ in its lower triangle and G⁻ᵀ in its upper; inv receives A⁻¹
// whole; row holds n floats of scratch. False when a diagonal value of the
// factor is not positive, a divisor is 0, or a pivot of the triangular
// inverse is below 1e-30 in magnitude.
// The factor alone: U = Gᵀ in the upper triangle of A (A = Uᵀ U).
bool spd_cholesky(float* A, int32_t n);

bool spd_inverse(float* A, float* inv, float* row, int32_t n);

} // namespace WKX
