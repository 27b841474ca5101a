// AVX2 product kernels over the walks made at start: layer 0's 32-bit sums
// fill one register (a 16-bit multiply-add against the weight in the low
// half of each lane gives the exact product); later layers pair entries 0/1
// and 2/3 of a group in the two halves of a register. Equal to the scalar
// kernels.
#include "dnn_sparse_kernels.h"

#include "wkx_int.h"

#include <immintrin.h>

namespace WKX {

namespace {
inline __m256i adds32(__m256i a, __m256i b)
{
    const __m256i s = _mm256_add_epi32(a, b);
    const __m256i ov = _mm256_srai_epi32(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)), 31);
    const __m256i bound = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(s, bound, ov);
}
inline __m128i ld(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
} // namespace

namespace {

// The plan's offsets: two to a word while they fit 16 bits, else one.
template <bool Narrow>
struct Offsets {
    static constexpr int kWords = Narrow ? 2 : 4;
    static uint32_t at(const uint32_t* g, int k) { return Narrow ? g[k >> 1] >> (k & 1) * 16 & 0xffff : g[k]; }
};

template <bool Narrow>
void l0_rows(const int16_t* w, const uint32_t* plan, int32_t rows, const uint8_t* safe, const int32_t* paired,
             int32_t* out)
{
    typedef Offsets<Narrow> O;
    const char* base = reinterpret_cast<const char*>(paired);
    auto at = [base](uint32_t off) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(base + off)); };
    for (int32_t j = 0; j < rows; ++j) {
        __m256i* o = reinterpret_cast<__m256i*>(out + (size_t)j * kLanes);
        if (safe[j]) {
            // Cannot saturate: the sum is exact in any order, so two entries
            // share a multiply-add: neighbours from one entry of the paired
            // form, the others blended from two.
            const uint32_t nb = plan[0], np = plan[1];
            w += plan[2];
            plan += 3;
            // Two sums per loop: their chains of adds proceed side by side.
            __m256i s0 = _mm256_setzero_si256(), s1 = _mm256_setzero_si256();
            __m256i s2 = _mm256_setzero_si256(), s3 = _mm256_setzero_si256();
            auto neighbours = [&](const uint32_t* r) {
                return _mm256_madd_epi16(at(r[0]), _mm256_set1_epi32((int32_t)r[1]));
            };
            constexpr int kPair = O::kWords / 2 + 1; // words of an other pair
            auto blended = [&](const uint32_t* r) {
                const __m256i x = _mm256_blend_epi16(at(O::at(r, 0)), at(O::at(r, 1)), 0xaa);
                return _mm256_madd_epi16(x, _mm256_set1_epi32((int32_t)r[kPair - 1]));
            };
            uint32_t k = 0;
            for (; k + 2 <= nb; k += 2, plan += 4) {
                s0 = _mm256_add_epi32(s0, neighbours(plan));
                s1 = _mm256_add_epi32(s1, neighbours(plan + 2));
            }
            if (k < nb) {
                s0 = _mm256_add_epi32(s0, neighbours(plan));
                plan += 2;
            }
            for (k = 0; k + 2 <= np; k += 2, plan += 2 * kPair) {
                s2 = _mm256_add_epi32(s2, blended(plan));
                s3 = _mm256_add_epi32(s3, blended(plan + kPair));
            }
            if (k < np) {
                s2 = _mm256_add_epi32(s2, blended(plan));
                plan += kPair;
            }
            s0 = _mm256_add_epi32(s0, s2);
            s1 = _mm256_add_epi32(s1, s3);
            _mm256_storeu_si256(o, _mm256_add_epi32(s0, s1));
            continue;
        }
        const uint32_t groups = *plan++;
        __m256i s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = _mm256_setzero_si256();
        for (uint32_t g = 0; g < groups; ++g, plan += O::kWords, w += 4)
            for (int k = 0; k < 4; ++k)
                // The value times w plus its neighbour times 0: exact.
                s[k] = adds32(s[k], _mm256_madd_epi16(at(O::at(plan, k)), _mm256_set1_epi32((int32_t)(uint16_t)w[k])));
        _mm256_storeu_si256(o, adds32(adds32(s[0], s[1]), adds32(s[2], s[3])));
    }
}

template <bool Narrow>
void hid_rows(const uint32_t* plan, int32_t rows, const int16_t* in, int16_t* out)
{
    typedef Offsets<Narrow> O;
    const char* base = reinterpret_cast<const char*>(in);
    auto at = [base](uint32_t off) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + off)); };
    // A word of two widened weights spread over the register: the first in
    // every lane of the low half, the second in the high half.
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 2,
                                            3, 2, 3, 2, 3, 2, 3);
    for (int32_t j = 0; j < rows; ++j) {
        const uint32_t groups = *plan++;
        __m256i s01 = _mm256_setzero_si256(), s23 = _mm256_setzero_si256();
        for (uint32_t g = 0; g < groups; ++g, plan += O::kWords + 2) {
            const __m256i x01 =
                _mm256_inserti128_si256(_mm256_castsi128_si256(at(O::at(plan, 0))), at(O::at(plan, 1)), 1);
            const __m256i x23 =
                _mm256_inserti128_si256(_mm256_castsi128_si256(at(O::at(plan, 2))), at(O::at(plan, 3)), 1);
            const __m256i w01 = _mm256_shuffle_epi8(_mm256_set1_epi32((int32_t)plan[O::kWords]), spread);
            const __m256i w23 = _mm256_shuffle_epi8(_mm256_set1_epi32((int32_t)plan[O::kWords + 1]), spread);
            s01 = _mm256_add_epi16(s01, _mm256_mullo_epi16(x01, w01));
            s23 = _mm256_add_epi16(s23, _mm256_mullo_epi16(x23, w23));
        }
        const __m128i a = _mm_adds_epi16(_mm256_castsi256_si128(s01), _mm256_extracti128_si256(s01, 1));
        const __m128i b = _mm_adds_epi16(_mm256_castsi256_si128(s23), _mm256_extracti128_si256(s23, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (size_t)j * kLanes), _mm_adds_epi16(a, b));
    }
}

} // namespace

void sparse_input_avx2(const int32_t* const* frames, int n, const int32_t* mean, const int32_t* var, int32_t nk,
                       int32_t inWidth, int16_t* in)
{
    // Eight elements of the eight frames at a time: converted per frame,
    // their low halves gathered, and the 8 x 8 block turned into lanes.
    const __m256i low = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                                         12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    int32_t e = 0;
    for (; e + 8 <= nk; e += 8) {
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mean + e));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(var + e));
        __m128i r[kLanes];
        for (int f = 0; f < kLanes; ++f) {
            if (f >= n) {
                r[f] = _mm_setzero_si128();
                continue;
            }
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames[f] + e));
            const __m256i y = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(x, m), v), 13);
            r[f] = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_shuffle_epi8(y, low), 0x08));
        }
        __m128i t[8], u[8];
        for (int k = 0; k < 4; ++k) {
            t[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
            t[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
        }
        for (int h = 0; h < 2; ++h) // frames 0-3, 4-7
            for (int k = 0; k < 2; ++k) {
                u[4 * h + 2 * k] = _mm_unpacklo_epi32(t[4 * h + k], t[4 * h + k + 2]);
                u[4 * h + 2 * k + 1] = _mm_unpackhi_epi32(t[4 * h + k], t[4 * h + k + 2]);
            }
        // u[q] (q < 4) holds elements 2q, 2q+1 of frames 0-3; u[q + 4] of 4-7.
        __m128i* o = reinterpret_cast<__m128i*>(in + (size_t)e * kLanes);
        for (int q = 0; q < 4; ++q) {
            _mm_storeu_si128(o + 2 * q, _mm_unpacklo_epi64(u[q], u[q + 4]));
            _mm_storeu_si128(o + 2 * q + 1, _mm_unpackhi_epi64(u[q], u[q + 4]));
        }
    }
    for (; e < inWidth; ++e)
        for (int f = 0; f < kLanes; ++f)
            in[(size_t)e * kLanes + f] =
                e < nk && f < n ? wkx_low16(wkx_mul32(wkx_sub32(frames[f][e], mean[e]), var[e]) >> 13) : 0;
}

void sparse_scale_avx2(const int32_t* raw32, const int16_t* raw16, int32_t rows, int d, const int32_t* bias,
                       int32_t* acc, int16_t* next, int qa, int q)
{
    const __m128i right = _mm_cvtsi32_si128(d > 0 ? d : 0), left = _mm_cvtsi32_si128(d > 0 ? 0 : -d);
    const __m128i toIndex = _mm_cvtsi32_si128(qa - 8);
    const __m256i half = _mm256_set1_epi32((int32_t)(1u << (qa + 4)));
    const __m256i one = _mm256_set1_epi32(1), last = _mm256_set1_epi32(8191), top = _mm256_set1_epi32(1 << q);
    const __m256i centre = _mm256_set1_epi32(1 << (q - 1));
    const __m256 inv = _mm256_set1_ps(1.0f / (float)(1 << (30 - q)));
    const __m256d round = _mm256_set1_pd(0.5);
    const __m256i low = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9,
                                         12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const int32_t* T = sparse_sigmoid_table();
    for (int32_t j = 0; j < rows; ++j) {
        const __m256i raw = raw32 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw32 + (size_t)j * kLanes))
                                  : _mm256_cvtepi16_epi32(ld(raw16 + (size_t)j * kLanes));
        const __m256i x = _mm256_add_epi32(_mm256_sll_epi32(_mm256_sra_epi32(raw, right), left),
                                           _mm256_set1_epi32(bias[j]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + (size_t)j * kLanes), x);
        if (!next)
            continue;
        // The activation rule: the table between its ends, then the
        // single-precision quotient rounded in double precision.
        const __m256i i = _mm256_sra_epi32(_mm256_add_epi32(x, half), toIndex);
        // Eight lookups by hand: a gather is slower on parts that guard it.
        alignas(32) int32_t ix[kLanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(ix), _mm256_min_epi32(_mm256_max_epi32(i, one), last));
        const __m256i t = _mm256_setr_epi32(T[ix[0]], T[ix[1]], T[ix[2]], T[ix[3]], T[ix[4]], T[ix[5]], T[ix[6]],
                                            T[ix[7]]);
        const __m256 qf = _mm256_mul_ps(_mm256_cvtepi32_ps(t), inv);
        const __m128i v0 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(qf)), round));
        const __m128i v1 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(qf, 1)), round));
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(v0), v1, 1);
        v = _mm256_blendv_epi8(v, top, _mm256_cmpgt_epi32(i, last));
        v = _mm256_andnot_si256(_mm256_cmpgt_epi32(one, i), v);
        const __m256i r = _mm256_shuffle_epi8(_mm256_sub_epi32(v, centre), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next + (size_t)j * kLanes),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(r, 0x08)));
    }
}

void sparse_l0_avx2(const int16_t* w, const uint8_t*, const uint32_t* plan, int32_t rows, const uint8_t* safe,
                    const int16_t* in, int32_t inWidth, int32_t* scratch, int32_t* out)
{
    // The input once more in a paired form: entry q holds, in each 32-bit
    // lane, value q - 1 in the low half and value q in the high half (0
    // before the first and after the last), so that one load pairs two
    // neighbouring entries for one multiply-add, a blend of two loads any
    // other two, and a weight in the low half alone takes one value.
    __m256i prev = _mm256_setzero_si256();
    for (int32_t q = 0; q <= inWidth; ++q) {
        const __m256i v = q < inWidth ? _mm256_cvtepu16_epi32(ld(in + (size_t)q * kLanes)) : _mm256_setzero_si256();
        _mm256_store_si256(reinterpret_cast<__m256i*>(scratch + (size_t)q * kLanes),
                           _mm256_or_si256(prev, _mm256_slli_epi32(v, 16)));
        prev = v;
    }
    if (plan[0])
        l0_rows<true>(w, plan + 1, rows, safe, scratch, out);
    else
        l0_rows<false>(w, plan + 1, rows, safe, scratch, out);
}

void sparse_hid_avx2(const int8_t*, const uint8_t*, const uint32_t* plan, int32_t rows, const int16_t* in,
                     int16_t* out)
{
    if (plan[0])
        hid_rows<true>(plan + 1, rows, in, out);
    else
        hid_rows<false>(plan + 1, rows, in, out);
}

} // namespace WKX
