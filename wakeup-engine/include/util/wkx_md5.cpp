/*
 * Computes MD5 digests, either piecewise through update or for two complete messages at once
 * through digest_pair. The path is init, any number of updates, finalize, then digest or
 * hexdigest; init puts the starting values in state_, which each 64-byte block then advances.
 * Whole blocks reach the rounds through transform, while update keeps an incomplete block in
 * buffer_ and derives its fill level from the bit count in count_. digest_pair runs the blocks
 * both messages have in common in parallel, then sets count_ so that update and finalize can take
 * over the unequal tails.
 */
#include "wkx_md5.h"

#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Valid for c from 1 to 31 only, because a count of 0 would shift right by 32, which is undefined;
// the steps use 4 to 23.
inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// K[i] belongs to step i. The scalar rounds and the lane version both index this table, so its
// order is fixed.
const uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
} // namespace

// Makes a used object ready for another message. Clearing finalized_ matters here, since finalize
// returns at once while it is set.
void MD5::init()
{
    finalized_ = false;
    count_[0] = count_[1] = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    std::memset(buffer_, 0, sizeof buffer_);
    std::memset(digest_, 0, sizeof digest_);
}

// The four rounds written out, as RFC 1321 gives them: no branch per step.
#define WKX_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define WKX_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define WKX_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to several statements, so it needs braces around it, which WKX_MD5_EACH supplies.
#define WKX_MD5_STEP(f, a, b, c, d, x, k, s)                                                  \
    (a) += (x) + (k);                                                                         \
    (a) += f((b), (c), (d));                                                                  \
    (a) = rotl((a), (s)) + (b)
// G as two disjoint parts added one by one: the part without b goes first.
#define WKX_MD5_GSTEP(a, b, c, d, x, k, s)                                                    \
    (a) += (x) + (k);                                                                         \
    (a) += (c) & ~(d);                                                                        \
    (a) += (b) & (d);                                                                         \
    (a) = rotl((a), (s)) + (b)

namespace {

// Assembles little-endian words from single bytes, so neither alignment nor the host's byte order
// matters: bytes 01 02 03 04 give 0x04030201.
inline void load_block(const uint8_t* block, uint32_t x[16])
{
    for (int i = 0; i < 16; ++i)
        x[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) | ((uint32_t)block[4 * i + 2] << 16) |
               ((uint32_t)block[4 * i + 3] << 24);
}

// The 64 steps over N states at once, step by step, so that the compiler can
// schedule the independent chains side by side.
template <int N>
inline void rounds(uint32_t* const state[N], const uint8_t* const block[N])
{
    uint32_t x[N][16], a[N], b[N], c[N], d[N];
    // Work on copies: the old state must survive until the end, where the results are added to it.
    for (int n = 0; n < N; ++n) {
        load_block(block[n], x[n]);
        a[n] = state[n][0];
        b[n] = state[n][1];
        c[n] = state[n][2];
        d[n] = state[n][3];
    }
#define WKX_MD5_EACH(step) \
    for (int n = 0; n < N; ++n) { \
        step; \
    }
    // Instead of moving values between registers, the argument order rotates through a, d, c, b,
    // so after four steps every register is back in its role.
    for (int i = 0; i < 16; i += 4) {
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_F, a[n], b[n], c[n], d[n], x[n][i], K[i], 7));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_F, d[n], a[n], b[n], c[n], x[n][i + 1], K[i + 1], 12));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_F, c[n], d[n], a[n], b[n], x[n][i + 2], K[i + 2], 17));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_F, b[n], c[n], d[n], a[n], x[n][i + 3], K[i + 3], 22));
    }
    // Word order of the second round: for i = 16 the indices are 81, 86, 91 and 96, which modulo
    // 16 give words 1, 6, 11 and 0.
    for (int i = 16; i < 32; i += 4) {
        WKX_MD5_EACH(WKX_MD5_GSTEP(a[n], b[n], c[n], d[n], x[n][(5 * i + 1) & 15], K[i], 5));
        WKX_MD5_EACH(WKX_MD5_GSTEP(d[n], a[n], b[n], c[n], x[n][(5 * i + 6) & 15], K[i + 1], 9));
        WKX_MD5_EACH(WKX_MD5_GSTEP(c[n], d[n], a[n], b[n], x[n][(5 * i + 11) & 15], K[i + 2], 14));
        WKX_MD5_EACH(WKX_MD5_GSTEP(b[n], c[n], d[n], a[n], x[n][(5 * i + 16) & 15], K[i + 3], 20));
    }
    for (int i = 32; i < 48; i += 4) {
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_H, a[n], b[n], c[n], d[n], x[n][(3 * i + 5) & 15], K[i], 4));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_H, d[n], a[n], b[n], c[n], x[n][(3 * i + 8) & 15], K[i + 1], 11));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_H, c[n], d[n], a[n], b[n], x[n][(3 * i + 11) & 15], K[i + 2], 16));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_H, b[n], c[n], d[n], a[n], x[n][(3 * i + 14) & 15], K[i + 3], 23));
    }
    // For i = 48 the four indices reduce to words 0, 7, 14 and 5, the same order as the first kI
    // line in lane_blocks.
    for (int i = 48; i < 64; i += 4) {
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_I, a[n], b[n], c[n], d[n], x[n][(7 * i) & 15], K[i], 6));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_I, d[n], a[n], b[n], c[n], x[n][(7 * i + 7) & 15], K[i + 1], 10));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_I, c[n], d[n], a[n], b[n], x[n][(7 * i + 14) & 15], K[i + 2], 15));
        WKX_MD5_EACH(WKX_MD5_STEP(WKX_MD5_I, b[n], c[n], d[n], a[n], x[n][(7 * i + 21) & 15], K[i + 3], 21));
    }
#undef WKX_MD5_EACH
    for (int n = 0; n < N; ++n) {
        state[n][0] += a[n];
        state[n][1] += b[n];
        state[n][2] += c[n];
        state[n][3] += d[n];
    }
}

} // namespace

// Advances state_ only; count_ and buffer_ stay as they are, so the length has to be accounted for
// by the caller, as update does.
void MD5::transform(const uint8_t block[64])
{
    uint32_t* const s[1] = {state_};
    const uint8_t* const b[1] = {block};
    rounds<1>(s, b);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WKX_MD5_LANES 1
namespace {

// The two messages in lanes 0 and 1 of one register: each step is one
// ternary-logic function, an add, a rotate and an add, the same chain as one
// scalar digest, so the second digest comes almost free.
template <int Imm, int S>
__attribute__((target("avx512f,avx512vl"), always_inline)) inline __m128i
lane_step(__m128i a, __m128i b, __m128i c, __m128i d, __m128i xk)
{
    // Imm is a truth table whose bit number is 4*b + 2*c + d. For 0xCA, b=1 c=1 d=0 selects bit 6,
    // which is 1 and equals c, as F demands. Imm and S are template parameters because the
    // intrinsics require constants.
    a = _mm_add_epi32(_mm_add_epi32(a, xk), _mm_ternarylogic_epi32(b, c, d, Imm));
    return _mm_add_epi32(_mm_rol_epi32(a, S), b);
}

// May run only after has_lanes() returned true, since the target attribute lets it use
// instructions other processors lack. Both states stay in registers across all blocks and are
// written back once at the end.
__attribute__((target("avx512f,avx512vl"))) void lane_blocks(uint32_t* sa, uint32_t* sb, const uint8_t* pa,
                                                               const uint8_t* pb, size_t blocks)
{
    // F: b ? c : d; G: d ? b : c; H: b ^ c ^ d; I: c ^ (b | ~d).
    enum { kF = 0xCA, kG = 0xE4, kH = 0x96, kI = 0x39 };
    // _mm_set_epi32 takes the highest lane first, so sa lands in lane 0 and sb in lane 1. Lanes 2
    // and 3 are computed along and never read.
    __m128i a = _mm_set_epi32(0, 0, (int)sb[0], (int)sa[0]), b = _mm_set_epi32(0, 0, (int)sb[1], (int)sa[1]);
    __m128i c = _mm_set_epi32(0, 0, (int)sb[2], (int)sa[2]), d = _mm_set_epi32(0, 0, (int)sb[3], (int)sa[3]);
    for (size_t n = 0; n < blocks; ++n, pa += 64, pb += 64) {
        __m128i x[16];
        for (int j = 0; j < 4; ++j) {
            const __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 16 * j));
            const __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * j));
            // Interleaving yields a0 b0 a1 b1 in lo and a2 b2 a3 b3 in hi; the 8-byte shifts bring
            // the second pair of each down to lanes 0 and 1.
            const __m128i lo = _mm_unpacklo_epi32(wa, wb), hi = _mm_unpackhi_epi32(wa, wb);
            x[4 * j] = lo;
            x[4 * j + 1] = _mm_srli_si128(lo, 8);
            x[4 * j + 2] = hi;
            x[4 * j + 3] = _mm_srli_si128(hi, 8);
        }
        const __m128i a0 = a, b0 = b, c0 = c, d0 = d;
// Four steps in the register order of the scalar rounds: g0 to g3 are the message words, i the
// first step's index into K, s0 to s3 the rotations.
#define WKX_LANE4(imm, g0, g1, g2, g3, i, s0, s1, s2, s3)                                                       \
    a = lane_step<imm, s0>(a, b, c, d, _mm_add_epi32(x[g0], _mm_set1_epi32((int)K[i])));                         \
    d = lane_step<imm, s1>(d, a, b, c, _mm_add_epi32(x[g1], _mm_set1_epi32((int)K[i + 1])));                     \
    c = lane_step<imm, s2>(c, d, a, b, _mm_add_epi32(x[g2], _mm_set1_epi32((int)K[i + 2])));                     \
    b = lane_step<imm, s3>(b, c, d, a, _mm_add_epi32(x[g3], _mm_set1_epi32((int)K[i + 3])))
        WKX_LANE4(kF, 0, 1, 2, 3, 0, 7, 12, 17, 22);
        WKX_LANE4(kF, 4, 5, 6, 7, 4, 7, 12, 17, 22);
        WKX_LANE4(kF, 8, 9, 10, 11, 8, 7, 12, 17, 22);
        WKX_LANE4(kF, 12, 13, 14, 15, 12, 7, 12, 17, 22);
        WKX_LANE4(kG, 1, 6, 11, 0, 16, 5, 9, 14, 20);
        WKX_LANE4(kG, 5, 10, 15, 4, 20, 5, 9, 14, 20);
        WKX_LANE4(kG, 9, 14, 3, 8, 24, 5, 9, 14, 20);
        WKX_LANE4(kG, 13, 2, 7, 12, 28, 5, 9, 14, 20);
        WKX_LANE4(kH, 5, 8, 11, 14, 32, 4, 11, 16, 23);
        WKX_LANE4(kH, 1, 4, 7, 10, 36, 4, 11, 16, 23);
        WKX_LANE4(kH, 13, 0, 3, 6, 40, 4, 11, 16, 23);
        WKX_LANE4(kH, 9, 12, 15, 2, 44, 4, 11, 16, 23);
        WKX_LANE4(kI, 0, 7, 14, 5, 48, 6, 10, 15, 21);
        WKX_LANE4(kI, 12, 3, 10, 1, 52, 6, 10, 15, 21);
        WKX_LANE4(kI, 8, 15, 6, 13, 56, 6, 10, 15, 21);
        WKX_LANE4(kI, 4, 11, 2, 9, 60, 6, 10, 15, 21);
#undef WKX_LANE4
        a = _mm_add_epi32(a, a0);
        b = _mm_add_epi32(b, b0);
        c = _mm_add_epi32(c, c0);
        d = _mm_add_epi32(d, d0);
    }
    const __m128i* v[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i) {
        sa[i] = (uint32_t)_mm_cvtsi128_si32(*v[i]);
        sb[i] = (uint32_t)_mm_extract_epi32(*v[i], 1);
    }
}

// Both features are needed, as the 128-bit forms of the ternary and rotate instructions belong to
// VL on top of F. The answer is computed once per process.
bool has_lanes()
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return yes;
}

} // namespace
#endif

// Initialises and finishes both objects itself, so ma and mb must be two different objects and
// anything they held is lost.
void MD5::digest_pair(const void* a, size_t na, MD5& ma, const void* b, size_t nb, MD5& mb, bool portable)
{
    ma.init();
    mb.init();
    const uint8_t* pa = static_cast<const uint8_t*>(a);
    const uint8_t* pb = static_cast<const uint8_t*>(b);
    // Only blocks that both messages have can be paired: 200 and 130 bytes give 2 blocks, leaving
    // tails of 72 and 2 bytes.
    const size_t blocks = (na < nb ? na : nb) / 64;
#ifdef WKX_MD5_LANES
    // With lanes compiled in, the braced block below is the else branch; otherwise it stands alone
    // and always runs.
    if (!portable && has_lanes() && blocks)
        lane_blocks(ma.state_, mb.state_, pa, pb, blocks);
    else
#endif
    {
        (void)portable;
        uint32_t* const s[2] = {ma.state_, mb.state_};
        for (size_t i = 0; i < blocks; ++i) {
            const uint8_t* const in[2] = {pa + 64 * i, pb + 64 * i};
            rounds<2>(s, in);
        }
    }
    // The rest goes the ordinary way, from a count of whole blocks.
    for (MD5* m : {&ma, &mb}) {
        // update derives its buffer position from this count; whole blocks make that position 0,
        // matching the untouched buffer.
        const uint64_t bits = (uint64_t)blocks * 512;
        m->count_[0] = (uint32_t)bits;
        m->count_[1] = (uint32_t)(bits >> 32);
    }
    // The test also keeps the pointer of an empty message, which may be null, away from memcpy.
    if (na > blocks * 64)
        ma.update(pa + blocks * 64, na - blocks * 64);
    if (nb > blocks * 64)
        mb.update(pb + blocks * 64, nb - blocks * 64);
    ma.finalize();
    mb.finalize();
}

void MD5::update(const void* bytes, size_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    size_t index = (count_[0] >> 3) & 63;
    // The 64-bit sum carries from the low count word into the high one.
    const uint64_t bits = ((uint64_t)count_[1] << 32 | count_[0]) + ((uint64_t)length << 3);
    count_[0] = (uint32_t)bits;
    count_[1] = (uint32_t)(bits >> 32);
    size_t i = 0;
    const size_t part = 64 - index;
    // With 50 bytes buffered and 100 arriving, 14 complete the buffer, 64 are transformed straight
    // from the input and the last 22 are stored from position 0.
    if (length >= part) {
        std::memcpy(buffer_ + index, in, part);
        transform(buffer_);
        for (i = part; i + 63 < length; i += 64)
            transform(in + i);
        index = 0;
    }
    std::memcpy(buffer_ + index, in + i, length - i);
}

// A repeated call changes nothing; without the flag it would pad again and alter the digest.
void MD5::finalize()
{
    if (finalized_)
        return;
    // The length is saved before padding, because update counts the padding bytes too.
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = (uint8_t)(count_[0] >> (8 * i));
        bits[4 + i] = (uint8_t)(count_[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    const size_t index = (count_[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, so the 8 length bytes complete a block: index 3 takes 53 bytes,
    // index 60 takes 60, and index 56 takes the maximum of 64.
    update(padding, index < 56 ? 56 - index : 120 - index);
    update(bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            digest_[4 * i + k] = (uint8_t)(state_[i] >> (8 * k));
    finalized_ = true;
}

std::string MD5::hexdigest() const
{
    char out[33];
    // Each call writes two digits and a NUL that the next call overwrites; the last NUL needs the
    // 33rd byte.
    for (int i = 0; i < 16; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", digest_[i]);
    return std::string(out, 32);
}
