#include "wkx_md5.h"

#include <cstdio>
#include <cstring>

namespace {

inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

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

void MD5::transform(const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = (uint32_t)block[4 * i] | ((uint32_t)block[4 * i + 1] << 8) | ((uint32_t)block[4 * i + 2] << 16) |
               ((uint32_t)block[4 * i + 3] << 24);
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int i = 0; i < 16; i += 4) {
        WKX_MD5_STEP(WKX_MD5_F, a, b, c, d, x[i], K[i], 7);
        WKX_MD5_STEP(WKX_MD5_F, d, a, b, c, x[i + 1], K[i + 1], 12);
        WKX_MD5_STEP(WKX_MD5_F, c, d, a, b, x[i + 2], K[i + 2], 17);
        WKX_MD5_STEP(WKX_MD5_F, b, c, d, a, x[i + 3], K[i + 3], 22);
    }
    for (int i = 16; i < 32; i += 4) {
        WKX_MD5_GSTEP(a, b, c, d, x[(5 * i + 1) & 15], K[i], 5);
        WKX_MD5_GSTEP(d, a, b, c, x[(5 * i + 6) & 15], K[i + 1], 9);
        WKX_MD5_GSTEP(c, d, a, b, x[(5 * i + 11) & 15], K[i + 2], 14);
        WKX_MD5_GSTEP(b, c, d, a, x[(5 * i + 16) & 15], K[i + 3], 20);
    }
    for (int i = 32; i < 48; i += 4) {
        WKX_MD5_STEP(WKX_MD5_H, a, b, c, d, x[(3 * i + 5) & 15], K[i], 4);
        WKX_MD5_STEP(WKX_MD5_H, d, a, b, c, x[(3 * i + 8) & 15], K[i + 1], 11);
        WKX_MD5_STEP(WKX_MD5_H, c, d, a, b, x[(3 * i + 11) & 15], K[i + 2], 16);
        WKX_MD5_STEP(WKX_MD5_H, b, c, d, a, x[(3 * i + 14) & 15], K[i + 3], 23);
    }
    for (int i = 48; i < 64; i += 4) {
        WKX_MD5_STEP(WKX_MD5_I, a, b, c, d, x[(7 * i) & 15], K[i], 6);
        WKX_MD5_STEP(WKX_MD5_I, d, a, b, c, x[(7 * i + 7) & 15], K[i + 1], 10);
        WKX_MD5_STEP(WKX_MD5_I, c, d, a, b, x[(7 * i + 14) & 15], K[i + 2], 15);
        WKX_MD5_STEP(WKX_MD5_I, b, c, d, a, x[(7 * i + 21) & 15], K[i + 3], 21);
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void MD5::update(const void* bytes, size_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    size_t index = (count_[0] >> 3) & 63;
    const uint64_t bits = ((uint64_t)count_[1] << 32 | count_[0]) + ((uint64_t)length << 3);
    count_[0] = (uint32_t)bits;
    count_[1] = (uint32_t)(bits >> 32);
    size_t i = 0;
    const size_t part = 64 - index;
    if (length >= part) {
        std::memcpy(buffer_ + index, in, part);
        transform(buffer_);
        for (i = part; i + 63 < length; i += 64)
            transform(in + i);
        index = 0;
    }
    std::memcpy(buffer_ + index, in + i, length - i);
}

void MD5::finalize()
{
    if (finalized_)
        return;
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = (uint8_t)(count_[0] >> (8 * i));
        bits[4 + i] = (uint8_t)(count_[1] >> (8 * i));
    }
    static const uint8_t padding[64] = {0x80};
    const size_t index = (count_[0] >> 3) & 63;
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
    for (int i = 0; i < 16; ++i)
        std::snprintf(out + 2 * i, 3, "%02x", digest_[i]);
    return std::string(out, 32);
}
