/*
 * Unpacks length-prefixed snappy blocks, hands out memory on 32-byte boundaries and cuts text into
 * pieces. The unpackers first pass a block through payload, which checks the prefix and yields the
 * compressed bytes. Unzip and UnzipAlloc then leave the decoding to the snappy library, while
 * UnzipInPlace reads the format itself so that input and output can share one buffer. The
 * functions keep no state between calls.
 */
#include "res_helpers.h"

#include "wkx_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <cstdint>
#include <snappy.h>

namespace MySARN_ESR {
namespace snappy {

namespace {
// The snappy data of a block, or false when its total does not fit.
bool payload(const void* block, uint64_t len, const char** data, size_t* n)
{
    if (!block || len < 4)
        return false;
    const uint8_t* b = static_cast<const uint8_t*>(block);
    const uint32_t total = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    // The total counts its own 4 bytes, so the subtraction below cannot wrap. Bytes past the total
    // are ignored: with len 20 and total 12, n is 8.
    if (total < 4 || total > len)
        return false;
    *data = reinterpret_cast<const char*>(b + 4);
    *n = total - 4;
    return true;
}
} // namespace

uint64_t UnzipLength(const void* block, uint64_t len)
{
    const char* data;
    size_t n, length = 0;
    if (!payload(block, len, &data, &n) || !::snappy::GetUncompressedLength(data, n, &length))
        return 0;
    return length;
}

uint64_t Unzip(const void* block, uint64_t len, char** out, uint64_t outCap)
{
    const char* data;
    size_t n, length = 0;
    if (!payload(block, len, &data, &n) || !::snappy::GetUncompressedLength(data, n, &length)) {
        WKX_LOG(ERROR) << "MySARN_ESR::snappy::Unzip function | SARN_ESR::snappy::GetUncompressedLength err"
                       << WKX_ERR_RET(0);
        return 0;
    }
    // RawUncompress is given no output size, so the length must be checked against outCap before
    // it runs. A block that unpacks to zero bytes returns 0 just as a failure does.
    if (!out || !*out || length > outCap || !::snappy::RawUncompress(data, n, *out)) {
        WKX_LOG(ERROR) << "MySARN_ESR::snappy::Unzip function | SARN_ESR::snappy::RawUncompress err"
                       << WKX_ERR_RET(length);
        return 0;
    }
    return length;
}

uint64_t UnzipInPlace(char* buf, uint64_t cap, uint64_t from, uint64_t len, const uint8_t* table)
{
    if (!buf || from > cap || len > cap - from)
        return 0;
    const char* data;
    size_t n;
    if (!payload(buf + from, len, &data, &n))
        return 0;
    uint8_t* const base = reinterpret_cast<uint8_t*>(buf);
    const uint8_t* ip = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* const end = ip + n;
    uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        // The length comes seven bits at a time, low bits first: 0xAC 0x02 gives 44 + (2 << 7) =
        // 300.
        if (ip == end || shift > 35)
            return 0;
        const uint8_t b = *ip++;
        length |= (uint64_t)(b & 0x7f) << shift;
        if (!(b & 0x80))
            break;
    }
    if (length > cap)
        return 0;
    uint64_t op = 0;
    while (ip < end) {
        const uint8_t tag = *ip++;
        uint64_t count, offset = 0;
        const int kind = tag & 3;
        if (kind == 0) {
            count = (tag >> 2) + 1;
            if (count > 60) {
                // For long literals the length minus one follows in 1 to 4 little-endian bytes:
                // tag 0xF0 gives 61, so one byte, and 99 there makes 100 literals.
                const int bytes = (int)count - 60;
                if (end - ip < bytes)
                    return 0;
                count = 0;
                for (int i = bytes - 1; i >= 0; --i)
                    count = count << 8 | ip[i];
                count += 1;
                ip += bytes;
            }
            // op stays within length and length within cap, so this bound also keeps the write
            // inside buf.
            if ((uint64_t)(end - ip) < count || count > length - op)
                return 0;
            // What is written may not reach the input still to be read.
            if (base + op + count > ip + count)
                return 0;
            if (table) {
                // Forward, byte by byte: the output never passes the input.
                uint8_t* d = base + op;
                for (uint64_t i = 0; i < count; ++i)
                    d[i] = table[ip[i]];
            } else {
                std::memmove(base + op, ip, count);
            }
            ip += count;
            op += count;
            continue;
        }
        if (kind == 1) {
            if (ip == end)
                return 0;
            count = ((tag >> 2) & 7) + 4;
            // Tag 0x25 followed by 0x10 copies 5 bytes from 256 + 16 = 272 back.
            offset = (uint64_t)(tag >> 5) << 8 | *ip++;
        } else {
            const int bytes = kind == 2 ? 2 : 4;
            if (end - ip < bytes)
                return 0;
            count = (tag >> 2) + 1;
            for (int i = bytes - 1; i >= 0; --i)
                offset = offset << 8 | ip[i];
            ip += bytes;
        }
        if (offset == 0 || offset > op || count > length - op || base + op + count > ip)
            return 0;
        uint8_t* d = base + op;
        const uint8_t* s = d - offset;
        // A copy no longer than its offset does not overlap; a longer one
        // repeats the pattern in doubling runs.
        for (uint64_t done = 0; done < count;) {
            // [s, d + done) repeats with the offset's period and its length
            // is a multiple of it: copied from its start, it goes on.
            const uint64_t n = std::min(offset + done, count - done);
            // With offset 3 and count 10 the runs are 3, 6 and 1 bytes; source and target touch
            // but never overlap, as memcpy requires.
            std::memcpy(d + done, s, n);
            done += n;
        }
        op += count;
    }
    // Output short of the declared length fails, but buf has been overwritten by then.
    return op == length ? length : 0;
}

// The length must fit the int32_t result. On failure *out gets a one-byte array with unset
// contents, or null if even that allocation fails.
int32_t UnzipAlloc(const void* block, uint64_t len, char** out)
{
    const char* data;
    size_t n, length = 0;
    *out = nullptr;
    if (payload(block, len, &data, &n) && ::snappy::GetUncompressedLength(data, n, &length) && length > 0 &&
        length <= 0x7fffffffu) {
        char* buf = new (std::nothrow) char[length];
        if (buf && ::snappy::RawUncompress(data, n, buf)) {
            *out = buf;
            return (int32_t)length;
        }
        delete[] buf;
    }
    *out = new (std::nothrow) char[1];
    return 0;
}

} // namespace snappy
} // namespace MySARN_ESR

void* aligned_malloc(size_t size)
{
    if (size > SIZE_MAX - 32)
        return nullptr;
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(size + 32));
    if (!raw)
        return nullptr;
    // An address that is already aligned still moves by 32, so the byte before p belongs to the
    // block and can hold the advance; one ending in 0x10 moves by 16.
    const size_t advance = 32 - ((uintptr_t)raw & 31); // 1 to 32
    uint8_t* p = raw + advance;
    p[-1] = (uint8_t)advance;
    return p;
}

void aligned_free(void* p)
{
    if (!p)
        return;
    uint8_t* q = static_cast<uint8_t*>(p);
    // Works only for addresses from aligned_malloc, whose stored advance leads back to the one
    // malloc gave.
    std::free(q - q[-1]);
}

// Pieces are appended to out, which is not cleared first.
int32_t str_split(const std::string& text, std::vector<std::string>& out, const char* delims, uint32_t maxLen)
{
    const size_t n = maxLen == 0xFFFFFFFFu ? text.size() : std::min<size_t>(text.size(), maxLen);
    const char* s = text.data();
    size_t start = 0, i = 0;
    while (i < n) {
        const unsigned char c = (unsigned char)s[i];
        // The second byte of a pair can equal an ASCII delimiter such as '|', so both are skipped
        // together. A lead byte in the last position has no partner and is tested alone.
        if (c >= 0x80 && c <= 0xFE && i + 1 < n && s[i + 1] != '\0') {
            i += 2;
            continue;
        }
        if (c == '\0' || std::strchr(delims, c)) {
            if (i > start)
                out.emplace_back(s + start, i - start);
            start = ++i;
            continue;
        }
        ++i;
    }
    if (n > start)
        out.emplace_back(s + start, n - start);
    return 0;
}
