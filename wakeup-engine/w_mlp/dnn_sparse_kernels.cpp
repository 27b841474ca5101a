#include "dnn_sparse_kernels.h"

#include "wkx_int.h"

#include <cmath>

namespace WKX {

const int32_t kSparseLogAdd[16] = {647, 535, 438, 356, 287, 230, 184, 146, 115, 91, 71, 56, 44, 34, 26, 21};

namespace {
struct SigmoidTable {
    int32_t t[8192];
    SigmoidTable()
    {
        for (int i = 0; i < 8192; ++i) {
            const float x = (float)i / 256.0f - 16.0f;
            const float s = 1.0f / (1.0f + std::exp(-x));
            t[i] = (int32_t)(s * 1073741824.0f);
        }
    }
};
} // namespace

const int32_t* sparse_sigmoid_table()
{
    static const SigmoidTable table;
    return table.t;
}

void sparse_l0_ref(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t*, const int16_t* in, int32_t,
                   int32_t*, int32_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        int32_t s[4][kLanes] = {};
        idx = sparse_row(idx, [&](const size_t* p) {
            for (int k = 0; k < 4; ++k)
                for (int f = 0; f < kLanes; ++f)
                    s[k][f] = wkx_sat_add32(s[k][f], (int32_t)w[k] * in[p[k] * kLanes + f]);
            w += 4;
        });
        for (int f = 0; f < kLanes; ++f)
            out[(size_t)j * kLanes + f] = wkx_sat_add32(wkx_sat_add32(s[0][f], s[1][f]), wkx_sat_add32(s[2][f], s[3][f]));
    }
}

void sparse_hid_ref(const int8_t* w, const uint8_t* idx, int32_t rows, const int16_t* in, int16_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        int16_t s[4][kLanes] = {};
        idx = sparse_row(idx, [&](const size_t* p) {
            for (int k = 0; k < 4; ++k)
                for (int f = 0; f < kLanes; ++f)
                    s[k][f] = wkx_add16(s[k][f], wkx_mul16((int16_t)w[k], in[p[k] * kLanes + f]));
            w += 4;
        });
        for (int f = 0; f < kLanes; ++f)
            out[(size_t)j * kLanes + f] =
                wkx_sat_add16(wkx_sat_add16(s[0][f], s[1][f]), wkx_sat_add16(s[2][f], s[3][f]));
    }
}

SparseKernels sparse_kernels(SparseIsa isa)
{
    if (isa == SparseIsa::Best)
        isa = __builtin_cpu_supports("avx2") ? SparseIsa::Avx2 : SparseIsa::Sse2;
    switch (isa) {
    case SparseIsa::Avx2:
        if (__builtin_cpu_supports("avx2"))
            return {sparse_l0_avx2, sparse_hid_avx2};
        return {sparse_l0_sse2, sparse_hid_sse2};
    case SparseIsa::Sse2:
        return {sparse_l0_sse2, sparse_hid_sse2};
    default:
        return {sparse_l0_ref, sparse_hid_ref};
    }
}

} // namespace WKX
