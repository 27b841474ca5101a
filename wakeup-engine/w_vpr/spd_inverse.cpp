#include "spd_inverse.h"

#include <cmath>
#include <cstring>

namespace WKX {

namespace {

// y -= a x over n values; the callers' rows never overlap.
inline void axpy_sub(float* __restrict y, const float* __restrict x, float a, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        y[k] -= a * x[k];
}

inline void axpy_add(float* __restrict y, const float* __restrict x, float a, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        y[k] += a * x[k];
}

} // namespace

// Every step walks rows, so the inner loops are contiguous multiply-adds.
// The factor is kept as U = Gᵀ in the upper triangle (A = Uᵀ U).
bool spd_cholesky(float* A, int32_t n)
{
    for (int32_t j = 0; j < n; ++j) {
        float* uj = A + (size_t)j * n;
        if (!(uj[j] > 0.0f))
            return false;
        const float d = std::sqrt(uj[j]);
        if (d == 0.0f)
            return false;
        uj[j] = d;
        const float r = 1.0f / d;
        for (int32_t k = j + 1; k < n; ++k)
            uj[k] *= r;
        for (int32_t i = j + 1; i < n; ++i) {
            const float a = uj[i];
            axpy_sub(A + (size_t)i * n + i, uj + i, a, n - i);
        }
    }
    return true;
}

bool spd_inverse(float* A, float* inv, float* row, int32_t n)
{
    if (!spd_cholesky(A, n))
        return false;
    // U⁻¹ from the last row up: row i = (e_i - Σ_{k>i} U[i][k] U⁻¹[k][·]) / U[i][i].
    for (int32_t i = n - 1; i >= 0; --i) {
        float* ui = A + (size_t)i * n;
        const float pivot = ui[i];
        if (!(std::fabs(pivot) >= 1e-30f))
            return false;
        std::memset(row + i, 0, sizeof(float) * (size_t)(n - i));
        row[i] = 1.0f;
        for (int32_t k = i + 1; k < n; ++k) {
            const float a = ui[k];
            axpy_sub(row + k, A + (size_t)k * n + k, a, n - k);
        }
        const float r = 1.0f / pivot;
        for (int32_t j = i; j < n; ++j)
            ui[j] = row[j] * r;
    }
    // G⁻¹ = U⁻ᵀ into the lower triangle (the diagonals agree), then
    // A⁻¹ = G⁻ᵀ G⁻¹ = Σ_k (G⁻¹ row k)ᵀ (G⁻¹ row k), its lower triangle.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t k = i + 1; k < n; ++k)
            A[(size_t)k * n + i] = A[(size_t)i * n + k];
    std::memset(inv, 0, sizeof(float) * (size_t)n * (size_t)n);
    for (int32_t k = 0; k < n; ++k) {
        const float* hk = A + (size_t)k * n;
        for (int32_t i = 0; i <= k; ++i) {
            const float a = hk[i];
            axpy_add(inv + (size_t)i * n, hk, a, i + 1);
        }
    }
    // The lower triangle was summed; the result is symmetric.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            inv[(size_t)i * n + j] = inv[(size_t)j * n + i];
    return true;
}

} // namespace WKX
