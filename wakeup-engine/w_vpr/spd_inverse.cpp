#include "spd_inverse.h"

#include <cmath>
#include <cstring>

namespace WKX {

bool spd_inverse(float* A, float* inv, float* row, int32_t n)
{
    // Factor, row by row: G[i][j] = (A[i][j] - G[i][·]·G[j][·]) / G[j][j].
    for (int32_t i = 0; i < n; ++i) {
        float* gi = A + (size_t)i * n;
        for (int32_t j = 0; j <= i; ++j) {
            const float* gj = A + (size_t)j * n;
            float s = gi[j];
            for (int32_t k = 0; k < j; ++k)
                s -= gi[k] * gj[k];
            if (j < i) {
                if (gj[j] == 0.0f)
                    return false;
                gi[j] = s / gj[j];
            } else {
                if (!(s > 0.0f))
                    return false;
                gi[i] = std::sqrt(s);
            }
        }
    }
    // G⁻¹ row i = (e_i - Σ_{k<i} G[i][k] G⁻¹[k][·]) / G[i][i], rows above
    // already inverted in place.
    for (int32_t i = 0; i < n; ++i) {
        float* gi = A + (size_t)i * n;
        const float pivot = gi[i];
        if (!(std::fabs(pivot) >= 1e-30f))
            return false;
        std::memset(row, 0, sizeof(float) * (size_t)(i + 1));
        row[i] = 1.0f;
        for (int32_t k = 0; k < i; ++k) {
            const float a = gi[k];
            const float* hk = A + (size_t)k * n;
            for (int32_t j = 0; j <= k; ++j)
                row[j] -= a * hk[j];
        }
        const float r = 1.0f / pivot;
        for (int32_t j = 0; j <= i; ++j)
            gi[j] = row[j] * r;
    }
    // A⁻¹ = Σ_k (G⁻¹ row k)ᵀ (G⁻¹ row k), row k nonzero up to k.
    std::memset(inv, 0, sizeof(float) * (size_t)n * (size_t)n);
    for (int32_t k = 0; k < n; ++k) {
        const float* hk = A + (size_t)k * n;
        for (int32_t i = 0; i <= k; ++i) {
            const float a = hk[i];
            float* out = inv + (size_t)i * n;
            for (int32_t j = 0; j <= k; ++j)
                out[j] += a * hk[j];
        }
    }
    return true;
}

} // namespace WKX
