/*
 * Splits text, reads 16-bit decimal numbers, computes a checksum and maps bytes through a table.
 * The functions keep no state between calls except a cached processor test. That test lets the
 * byte mapping take a 64-byte vector path, which must give the same output and count as the plain
 * loop.
 */
#include "res_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace WKX {

std::vector<std::string> split_text(const std::string& text, const char* delims)
{
    std::vector<std::string> out;
    const size_t n = text.size();
    size_t start = 0, i = 0;
    while (i < n) {
        const unsigned char c = (unsigned char)text[i];
        if (c >= 0x80) {
            // The step is clamped to n for a character cut off by the end. start does not move, so
            // the character stays in the current piece.
            i = std::min(n, i + 3);
            continue;
        }
        // strchr also matches the terminator of delims, so without the zero test a NUL byte in the
        // text would split it.
        if (c != 0 && std::strchr(delims, c)) {
            if (i > start)
                out.push_back(text.substr(start, i - start));
            start = ++i;
            continue;
        }
        ++i;
    }
    if (n > start)
        out.push_back(text.substr(start));
    return out;
}

int16_t dec16(const char* p, const char* end)
{
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    if (p == end)
        return 0;
    uint64_t v = 0;
    for (; p < end; ++p) {
        const unsigned d = (unsigned char)*p - '0';
        if (d > 9)
            return 0;
        v = v * 10 + d;
        if (v > (uint64_t)INT64_MAX + 1) // beyond strtoll's range
            return 0;
    }
    // A magnitude of 2^63 passes the loop but fits only with a minus sign.
    if (!neg && v > (uint64_t)INT64_MAX)
        return 0;
    // Negating as unsigned wraps without overflow: "-1" becomes 2^64 - 1, whose low 16 bits read
    // as -1, and "65537" gives 1.
    return (int16_t)(uint16_t)(neg ? 0 - v : v);
}

int16_t strtol16(const std::string& text)
{
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    // "70000" gives 4464, which is 70000 - 65536, and "12x" gives 12 where dec16 gives 0.
    return (int16_t)(uint16_t)(unsigned long long)v;
}

uint16_t crc16_xmodem(const void* data, size_t len)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

namespace {

size_t substitute_plain(const uint8_t table[256], const uint8_t* p, size_t len, char* out, char byte)
{
    size_t count = 0;
    for (size_t i = 0; i < len; ++i) {
        out[i] = (char)table[p[i]];
        count += out[i] == byte;
    }
    return count;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define WKX_BYTE_PERMUTE 1
// 64 bytes a step: two 128-entry permutes, the top bit of each byte choosing
// between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t
substitute_permute(const uint8_t table[256], const uint8_t* p, size_t len, char* out, char byte)
{
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    const __m512i wanted = _mm512_set1_epi8(byte);
    size_t count = 0;
    for (size_t i = 0; i < len; i += 64) {
        // With len 70 the second step has 6 bytes left and the mask is 0x3F. A full step is
        // handled apart because shifting a 64-bit value by 64 is undefined.
        const __mmask64 part = len - i >= 64 ? ~(__mmask64)0 : (((__mmask64)1 << (len - i)) - 1);
        const __m512i x = _mm512_maskz_loadu_epi8(part, p + i);
        // The permutes use only the low seven bits of an index: byte 0x85 looks up entry 5 in both
        // halves, and its set top bit then picks table[133].
        const __m512i lo = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i hi = _mm512_permutex2var_epi8(t2, x, t3);
        const __m512i y = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lo, hi);
        _mm512_mask_storeu_epi8(out + i, part, y);
        // Lanes past the end were loaded as zero and hold table[0], which may equal byte, so the
        // mask keeps them out of the count.
        count += (size_t)__builtin_popcountll(_mm512_cmpeq_epi8_mask(y, wanted) & part);
    }
    return count;
}

bool has_byte_permute()
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return yes;
}
#endif

} // namespace

size_t substitute_count(const uint8_t table[256], const void* in, size_t len, char* out, char byte, bool portable)
{
    const uint8_t* p = static_cast<const uint8_t*>(in);
#ifdef WKX_BYTE_PERMUTE
    if (!portable && has_byte_permute())
        return substitute_permute(table, p, len, out, byte);
#endif
    (void)portable;
    return substitute_plain(table, p, len, out, byte);
}

void substitute(const uint8_t table[256], const void* in, size_t len, char* out)
{
    substitute_count(table, in, len, out, '\n');
}

} // namespace WKX
