/*
 * Computes the sparse products one lane at a time, turns index streams into plans, and picks a
 * kernel set for the CPU. Products and plan builders walk a stream with sparse_row and take four
 * weights per group, so weights and indices must stay in step across rows. A plan copies offsets
 * and most weights, so it must be rebuilt when its streams change.
 */
#include "dnn_sparse_kernels.h"

#include "wkx_int.h"

#include <cmath>
#include <cstring>

namespace WKX {

const int32_t kSparseLogAdd[16] = {647, 535, 438, 356, 287, 230, 184, 146, 115, 91, 71, 56, 44, 34, 26, 21};

namespace {
struct SigmoidTable {
    int32_t t[8192];
    SigmoidTable()
    {
        for (int i = 0; i < 8192; ++i) {
            const float x = (float)i / 256.0f - 16.0f;
            // Entry 4096 has x = 0, so s = 0.5 and the table holds 536870912. Even s = 1 would
            // give 2^30, which fits int32.
            const float s = 1.0f / (1.0f + std::exp(-x));
            t[i] = (int32_t)(s * 1073741824.0f);
        }
    }
};
} // namespace

const int32_t* sparse_sigmoid_table()
{
    // Built on the first call and shared afterwards; the language makes this initialization
    // thread-safe.
    static const SigmoidTable table;
    return table.t;
}

void sparse_input_ref(const int32_t* const* frames, int n, const int32_t* mean, const int32_t* var, int32_t nk,
                      int32_t inWidth, int16_t* in)
{
    // The loops below write just n lanes of the first nk elements, so the rest must be cleared
    // here.
    std::memset(in, 0, (size_t)inWidth * kLanes * sizeof(int16_t));
    for (int f = 0; f < n; ++f)
        for (int32_t e = 0; e < nk; ++e)
            in[(size_t)e * kLanes + f] = wkx_low16(wkx_mul32(wkx_sub32(frames[f][e], mean[e]), var[e]) >> 13);
}

void sparse_l0_ref(const int16_t* w, const uint8_t* idx, const uint32_t*, int32_t rows, const uint8_t*,
                   const int16_t* in, int32_t, int32_t*, int32_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        // Entry k of every group goes to sum k. Saturating adds depend on order, so this split and
        // the (0 + 1) + (2 + 3) combine are part of the result.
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

void sparse_hid_ref(const int8_t* w, const uint8_t* idx, const uint32_t*, int32_t rows, const int16_t* in,
                    int16_t* out)
{
    for (int32_t j = 0; j < rows; ++j) {
        // Only the final combine saturates; the four sums must stay separate until then, or the
        // clamping would act on different values.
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

namespace {
// One layer's walk: the offset mode, then per row its group count and per
// group its four offsets (elemBytes apart per position), two to a word when
// the widest fits 16 bits, and what extra() adds after them.
template <class Extra>
void plan_rows(const uint8_t* idx, int32_t rows, int32_t inWidth, uint32_t elemBytes, std::vector<uint32_t>& plan,
               Extra&& extra)
{
    // The limit is on the end of the input: 4096 positions of 16 bytes end at 65536, but the last
    // offset is 65520 and still fits 16 bits.
    const bool narrow = (uint64_t)inWidth * elemBytes <= 65536;
    plan.assign(1, narrow ? 1u : 0u);
    for (int32_t j = 0; j < rows; ++j) {
        // An index, not a pointer: the pushes below may move the vector's storage before the count
        // is raised.
        const size_t count = plan.size();
        plan.push_back(0);
        idx = sparse_row(idx, [&](const size_t* p) {
            // With 16-byte elements, positions 3 and 5 pack as 48 in the low half and 80 in the
            // high half.
            for (int k = 0; k < 4; k += narrow ? 2 : 1)
                plan.push_back(narrow ? (uint32_t)p[k] * elemBytes | (uint32_t)p[k + 1] * elemBytes << 16
                                      : (uint32_t)p[k] * elemBytes);
            extra(plan);
            ++plan[count];
        });
    }
}
} // namespace

void sparse_plan_l0(const int16_t* w, const uint8_t* idx, int32_t rows, const uint8_t* safe, int32_t inWidth,
                    std::vector<uint32_t>& plan)
{
    // Position p is read at entry p + 1 of the paired form (value p - 1 in
    // the low half, p in the high half).
    const bool narrow = (uint64_t)(inWidth + 1) * 32 <= 65536;
    // A lone offset takes one word in both modes, its high half 0 when narrow, because the kernel
    // uses that word unmasked as the offset.
    auto offs = [&](uint32_t a, uint32_t b, bool two) {
        if (narrow)
            plan.push_back(a * 32 | (two ? b * 32 : 0u) << 16);
        else {
            plan.push_back(a * 32);
            if (two)
                plan.push_back(b * 32);
        }
    };
    auto word = [](int16_t lo, int16_t hi) { return (uint32_t)(uint16_t)lo | (uint32_t)(uint16_t)hi << 16; };
    plan.assign(1, narrow ? 1u : 0u);
    std::vector<std::pair<uint32_t, int16_t>> e, single;
    for (int32_t j = 0; j < rows; ++j) {
        // The row is gathered first because neighbours may lie in different groups.
        e.clear();
        size_t groups = 0;
        idx = sparse_row(idx, [&](const size_t* p) {
            for (int k = 0; k < 4; ++k)
                e.push_back({(uint32_t)p[k], w[k]});
            w += 4;
            ++groups;
        });
        if (!safe[j]) {
            plan.push_back((uint32_t)groups);
            // Stream order is kept since these sums can saturate; the weights are still read from
            // w. Groups of four keep e.size() even, so k + 1 is in range.
            for (size_t k = 0; k < e.size(); k += 2)
                offs(e[k].first + 1, e[k + 1].first + 1, true);
            continue;
        }
        // Any order is exact here: neighbouring positions share one load
        // of the paired form, the others pair up by a blend (the last one
        // with a zero weight when their count is odd).
        const size_t head = plan.size();
        // The third word lets the kernel step w past this row, whose weights are in the plan;
        // otherwise the next saturating row would start at the wrong weight.
        plan.insert(plan.end(), {0u, 0u, (uint32_t)(4 * groups)});
        single.clear();
        for (size_t k = 0; k < e.size(); ++k) {
            // Only a gap of exactly 1 pairs up, so a repeated position becomes a single. Positions
            // 5, 6, 7 give the pair 5, 6 and the single 7.
            if (k + 1 < e.size() && e[k + 1].first == e[k].first + 1) {
                offs(e[k].first + 1, 0, false);
                plan.push_back(word(e[k].second, e[k + 1].second));
                ++plan[head];
                ++k;
            } else {
                single.push_back(e[k]);
            }
        }
        // Repeating the last position keeps the extra load inside the input.
        if (single.size() % 2)
            single.push_back({single.back().first, 0});
        for (size_t k = 0; k < single.size(); k += 2) {
            // Positions 3 and 9 give offsets 128 and 288: entry 4 has value 3 in its low halves,
            // entry 9 has value 9 in its high halves.
            offs(single[k].first + 1, single[k + 1].first, true);
            plan.push_back(word(single[k].second, single[k + 1].second));
            ++plan[head + 1];
        }
    }
}

void sparse_plan_hid(const int8_t* w, const uint8_t* idx, int32_t rows, int32_t inWidth, std::vector<uint32_t>& plan)
{
    plan_rows(idx, rows, inWidth, 16, plan, [&](std::vector<uint32_t>& p) {
        // The cast through uint16_t keeps a negative weight's sign bits out of its partner's half:
        // -1 and 2 give 0x0002ffff.
        for (int k = 0; k < 4; k += 2)
            p.push_back((uint32_t)(uint16_t)w[k] | (uint32_t)(uint16_t)w[k + 1] << 16);
        w += 4;
    });
}

SparseKernels sparse_kernels(SparseIsa isa)
{
    if (isa == SparseIsa::Best)
        isa = __builtin_cpu_supports("avx2") ? SparseIsa::Avx2 : SparseIsa::Sse2;
    switch (isa) {
    case SparseIsa::Avx2:
        // An explicit AVX2 request is checked too and falls back to SSE2, as running those
        // instructions on a CPU without them would fault.
        if (__builtin_cpu_supports("avx2"))
            return {sparse_l0_avx2, sparse_hid_avx2, sparse_input_avx2, sparse_scale_avx2};
        return {sparse_l0_sse2, sparse_hid_sse2, sparse_input_ref, nullptr};
    case SparseIsa::Sse2:
        return {sparse_l0_sse2, sparse_hid_sse2, sparse_input_ref, nullptr};
    default:
        return {sparse_l0_ref, sparse_hid_ref, sparse_input_ref, nullptr};
    }
}

} // namespace WKX
