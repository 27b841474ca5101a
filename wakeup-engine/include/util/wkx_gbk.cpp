/*
 * Converts text through UTF-16 units: GBK and UTF-8 are each decoded to units and encoded from
 * them, and the two string functions at the end chain one decoder with one encoder. GBK lookups go
 * through find, which narrows a sorted pair table with a run index built on first use. A lookup
 * result of 0 means no mapping, and the converters then drop the character. Converters that take a
 * capacity stop early when it runs out and still write the terminator.
 */
#include "wkx_gbk.h"

#include <cstring>
#include <vector>

namespace {
#include "wkx_gbk_tables.inc"

// Where the run of keys sharing their top 12 bits starts in a table: the
// binary search then covers at most 16 keys (one cache line) of the 21983.
constexpr int kRunShift = 4;
// 65536 >> 4 gives 4096 runs of 16 possible keys each.
constexpr int kRuns = 65536 >> kRunShift;
// start[run] is the position of the first pair in that run, and the extra last entry lets find
// read start[run + 1] for run 4095 too. A run without keys has the same start as the next one.
struct RunIndex {
    uint16_t start[kRuns + 1];
    explicit RunIndex(const uint16_t (*table)[2])
    {
        // One pass fills all runs, which works only if the table is sorted by ascending key.
        int i = 0;
        for (int run = 0; run < kRuns; ++run) {
            start[run] = (uint16_t)i;
            while (i < WKX_GBK_PAIRS && (table[i][0] >> kRunShift) == run)
                ++i;
        }
        start[kRuns] = (uint16_t)i;
    }
};

const RunIndex& gbk_index()
{
    // Built once, on the first call; the language makes this initialisation thread-safe.
    static const RunIndex idx(kGbkTable);
    return idx;
}

const RunIndex& unicode_index()
{
    static const RunIndex idx(kUnicodeTable);
    return idx;
}

// The first pair whose key is the given one (lower bound), or -1.
int find(const uint16_t (*table)[2], const RunIndex& idx, uint16_t key)
{
    // Key 0xB0A1 belongs to run 0xB0A, so only the pairs from start[0xB0A] up to start[0xB0B] are
    // searched.
    int lo = idx.start[key >> kRunShift];
    int n = idx.start[(key >> kRunShift) + 1] - lo;
    while (n > 0) {
        const int half = n / 2;
        const bool right = table[lo + half][0] < key;
        lo = right ? lo + half + 1 : lo;
        n = right ? n - half - 1 : half;
    }
    // lo can end one past the run, even one past the table, so the bound is tested before the pair
    // is read.
    return lo < WKX_GBK_PAIRS && table[lo][0] == key ? lo : -1;
}
} // namespace

uint16_t gbk_char_to_utf16(uint16_t code)
{
    const int i = find(kGbkTable, gbk_index(), code);
    return i < 0 ? 0 : kGbkTable[i][1];
}

uint16_t utf16_char_to_gbk(uint16_t unit)
{
    const int i = find(kUnicodeTable, unicode_index(), unit);
    return i < 0 ? 0 : kUnicodeTable[i][1];
}

int gbk_to_utf16(const uint8_t* gbk, int nBytes, uint16_t* out, int capUnits)
{
    if (!out || capUnits < 1)
        return 0;
    int n = 0;
    if (gbk && nBytes >= 1) {
        // One unit stays reserved for the terminator, hence capUnits - 1.
        for (int i = 0; i < nBytes && n < capUnits - 1;) {
            const uint8_t b = gbk[i];
            if (b < 0x80) {
                out[n++] = b;
                ++i;
                continue;
            }
            if (i + 1 >= nBytes)
                break; // a lead byte at the end is dropped
            // The lead byte is the high half of the code: bytes B0 A1 look up 0xB0A1. An unmapped
            // pair is skipped whole, both bytes.
            const uint16_t u = gbk_char_to_utf16((uint16_t)(b << 8 | gbk[i + 1]));
            if (u)
                out[n++] = u;
            i += 2;
        }
    }
    out[n] = 0;
    return n;
}

int utf16_to_gbk(const uint16_t* units, int nUnits, uint8_t* out, int capBytes)
{
    if (!out || capBytes < 1)
        return 0;
    int n = 0;
    // Runs by count and does not stop at a zero unit, which is copied as a zero byte.
    for (int i = 0; units && i < nUnits; ++i) {
        const uint16_t u = units[i];
        if (u <= 0x7F) {
            if (capBytes - n < 2)
                break;
            out[n++] = (uint8_t)u;
            continue;
        }
        // Two bytes and the terminator must fit. Stopping here, rather than trying a shorter later
        // character, keeps the output a prefix of the text.
        if (capBytes - n < 3)
            break;
        const uint16_t c = utf16_char_to_gbk(u);
        if (c) {
            out[n++] = (uint8_t)(c >> 8);
            out[n++] = (uint8_t)c;
        }
    }
    out[n] = 0;
    return n;
}

int utf8_char_to_utf16(const uint8_t* s, uint16_t* unit)
{
    // The continuation tests run left to right, so a terminator in s[1] or s[2] ends them before
    // anything past it is read. E4 BD A0 gives 0x4000 | 0xF40 | 0x20 = 0x4F60. A byte that starts
    // no valid two- or three-byte form, such as a four-byte lead, becomes a unit by itself.
    const uint8_t b = s[0];
    if (b >= 0xC0 && b <= 0xDF && (s[1] & 0xC0) == 0x80) {
        *unit = (uint16_t)((b & 0x1F) << 6 | (s[1] & 0x3F));
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80) {
        *unit = (uint16_t)((b & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
        return 3;
    }
    *unit = b;
    return 1;
}

int utf8_to_utf16(const char* utf8, uint16_t* out, int capUnits)
{
    if (!out || capUnits < 1)
        return 0;
    int n = 0;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(utf8);
    while (s && *s && n < capUnits - 1) {
        uint16_t u;
        s += utf8_char_to_utf16(s, &u);
        out[n++] = u;
    }
    out[n] = 0;
    return n;
}

int utf16_char_to_utf8(uint16_t u, char* out)
{
    // Writes up to three bytes plus a terminator, so out needs room for four.
    int n;
    if (u < 0x80) {
        out[0] = (char)u;
        n = 1;
    } else if (u < 0x800) {
        out[0] = (char)(0xC0 | u >> 6);
        out[1] = (char)(0x80 | (u & 0x3F));
        n = 2;
    } else {
        out[0] = (char)(0xE0 | u >> 12);
        out[1] = (char)(0x80 | ((u >> 6) & 0x3F));
        out[2] = (char)(0x80 | (u & 0x3F));
        n = 3;
    }
    out[n] = '\0';
    return n;
}

int utf16_to_utf8(const uint16_t* units, char* out)
{
    if (!out)
        return 0;
    int n = 0;
    // There is no capacity argument: out must hold three bytes per unit plus one. Each call
    // overwrites the terminator of the one before.
    for (const uint16_t* u = units; u && *u; ++u)
        n += utf16_char_to_utf8(*u, out + n);
    out[n] = '\0';
    return n;
}

std::string gbk_to_utf8(const char* gbk)
{
    if (!gbk)
        return std::string();
    const int len = (int)std::strlen(gbk);
    std::vector<uint16_t> u16((size_t)len + 1);
    gbk_to_utf16(reinterpret_cast<const uint8_t*>(gbk), len, u16.data(), len + 1);
    std::vector<char> u8(2 * ((size_t)len + 1) + 1);
    // Each unit from a two-byte code takes at most three bytes: within 2 x (len + 1) + 1.
    const int n = utf16_to_utf8(u16.data(), u8.data());
    return std::string(u8.data(), (size_t)n);
}

std::string utf8_to_gbk(const char* utf8)
{
    if (!utf8)
        return std::string();
    const int len = (int)std::strlen(utf8);
    std::vector<uint16_t> u16((size_t)len + 1);
    const int units = utf8_to_utf16(utf8, u16.data(), len + 1);
    // In well-formed UTF-8 a character takes at least as many bytes as in GBK, so len + 1 is
    // enough; utf16_to_gbk stops at that size in other cases.
    std::vector<uint8_t> gbk((size_t)len + 1);
    const int n = utf16_to_gbk(u16.data(), units, gbk.data(), len + 1);
    return std::string(reinterpret_cast<const char*>(gbk.data()), (size_t)n);
}
