/*
 * Packs and unpacks byte ranges with zlib, in the zlib or the gzip format, and pairs that with the
 * one-byte scrambling of StringUtil. Data passes through two CHUNK-sized buffers, and results are
 * appended to the caller's string. Packing compresses first and scrambles second, so unpacking has
 * to undo the scrambling before it inflates.
 */
#include "ZlibUtil.h"

#include <cstring>
#include <vector>

#include <zlib.h>

#include "StringUtil.h"

void ZlibUtil::compress(const void* data, unsigned len, std::string& out, bool gzip, int level)
{
    if (data == nullptr && len > 0) {
        return;
    }
    z_stream stream;
    // Zeroed allocator fields make zlib use its own allocation functions.
    std::memset(&stream, 0, sizeof stream);
    // 31 is the largest window, 15 bits, plus 16 to ask for a gzip wrapper.
    const int init = gzip ? deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY)
                          : deflateInit(&stream, level);
    if (init != Z_OK) {
        return;
    }
    std::vector<unsigned char> in(CHUNK);
    std::vector<unsigned char> area(CHUNK);
    const auto* bytes = static_cast<const unsigned char*>(data);
    unsigned done = 0;
    for (;;) {
        const unsigned step = len - done < CHUNK ? len - done : CHUNK;
        // Also true at once for empty input, so deflate still gets Z_FINISH and writes a complete,
        // empty stream.
        const bool last = done + step >= len;
        if (step > 0) {
            std::memcpy(in.data(), bytes + done, step);
        }
        stream.next_in = in.data();
        stream.avail_in = step;
        do {
            stream.next_out = area.data();
            stream.avail_out = CHUNK;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            // Appends just the filled part. A full area may mean that more output is waiting, so
            // the loop calls deflate again before new input replaces the old.
            out.append(reinterpret_cast<const char*>(area.data()), CHUNK - stream.avail_out);
        } while (stream.avail_out == 0);
        done += step;
        if (last) {
            break;
        }
    }
    deflateEnd(&stream);
}

bool ZlibUtil::uncompress(const void* data, unsigned len, std::string& out, bool gzip, size_t maxOut)
{
    if (data == nullptr && len > 0) {
        return false;
    }
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if ((gzip ? inflateInit2(&stream, 31) : inflateInit(&stream)) != Z_OK) {
        return false;
    }
    // Remembers the caller's own text, so that a failure halfway can remove just what was added
    // here.
    const size_t kept = out.size();
    std::vector<unsigned char> in(CHUNK);
    std::vector<unsigned char> area(CHUNK);
    const auto* bytes = static_cast<const unsigned char*>(data);
    unsigned done = 0;
    size_t produced = 0;
    int result = Z_OK;
    bool failed = false;
    // Empty input skips the loop with result still Z_OK, and the call returns false.
    while (!failed && done < len && result != Z_STREAM_END) {
        const unsigned step = len - done < CHUNK ? len - done : CHUNK;
        std::memcpy(in.data(), bytes + done, step);
        done += step;
        stream.next_in = in.data();
        stream.avail_in = step;
        do {
            stream.next_out = area.data();
            stream.avail_out = CHUNK;
            result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
                failed = true;
                break;
            }
            const size_t got = CHUNK - stream.avail_out;
            produced += got;
            // Checked before appending, so out never grows by more than maxOut, however far a
            // small input expands.
            if (produced > maxOut) {
                failed = true;
                break;
            }
            out.append(reinterpret_cast<const char*>(area.data()), got);
            // Z_BUF_ERROR: no progress was possible with this chunk.
        } while (stream.avail_out == 0 && result != Z_STREAM_END && result != Z_BUF_ERROR);
    }
    // A cut stream, or bytes after its end, is not the stream that was sent.
    const bool whole = !failed && result == Z_STREAM_END && done == len && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) {
        // Partial output is dropped; the caller sees the whole result or none.
        out.resize(kept);
    }
    return whole;
}

void ZlibUtil::compressXor(const std::string& data, int len, int key, std::string& out)
{
    // A negative len counts as 0 and one beyond the data is cut to its size: 10 with 4 bytes gives
    // 4.
    const unsigned n = len < 0 ? 0 : (static_cast<size_t>(len) > data.size() ? data.size() : len);
    // Only the bytes added here are scrambled: out may hold text of its own.
    std::string packed;
    compress(data.data(), n, packed, false, Z_DEFAULT_COMPRESSION);
    StringUtil::xorBytes(packed, key);
    out += packed;
}

bool ZlibUtil::xorUncompress(std::string& data, int len, int key, std::string& out)
{
    // Changes the caller's data in place, all of it and not just the first len bytes. A second
    // call on the same string would scramble it again.
    StringUtil::xorBytes(data, key);
    const unsigned n = len < 0 ? 0 : (static_cast<size_t>(len) > data.size() ? data.size() : len);
    return uncompress(data.data(), n, out, false);
}
