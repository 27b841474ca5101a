#pragma once

// zlib streams that a receiver must take or refuse, made with zlib itself:
// the first bytes, a full flush, a tail of zero bytes, the end. Up to the
// flush every kind inflates to the first bytes, so a reader that keeps a
// prefix takes the broken kinds for the whole.

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace deflatefixture {

enum class Kind {
    Exact,    // the whole stream
    Cut,      // only up to the flush: no end
    Corrupt,  // the block after the flush has an invalid type
    Trailing, // the whole stream and a byte after its end
};

inline const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Exact: return "exact";
    case Kind::Cut: return "cut";
    case Kind::Corrupt: return "corrupt";
    case Kind::Trailing: return "trailing";
    }
    return "?";
}

inline std::string make(const std::string& first, size_t tailZeros, Kind kind)
{
    z_stream s;
    std::memset(&s, 0, sizeof s);
    deflateInit(&s, Z_DEFAULT_COMPRESSION);
    std::string out;
    std::vector<unsigned char> area(1 << 16);
    auto run = [&](const unsigned char* in, size_t n, int flush) {
        s.next_in = const_cast<unsigned char*>(in);
        s.avail_in = unsigned(n);
        do {
            s.next_out = area.data();
            s.avail_out = unsigned(area.size());
            deflate(&s, flush);
            out.append(reinterpret_cast<const char*>(area.data()), area.size() - s.avail_out);
        } while (s.avail_out == 0 || s.avail_in > 0);
    };
    run(reinterpret_cast<const unsigned char*>(first.data()), first.size(), Z_FULL_FLUSH);
    const size_t flushed = out.size();
    const std::vector<unsigned char> zeros(1 << 20, 0);
    for (size_t left = tailZeros; left > 0;) {
        const size_t n = left < zeros.size() ? left : zeros.size();
        run(zeros.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    run(nullptr, 0, Z_FINISH);
    deflateEnd(&s);
    switch (kind) {
    case Kind::Exact: return out;
    case Kind::Cut: return out.substr(0, flushed);
    case Kind::Corrupt: out[flushed] = '\x07'; return out; // final block, type 3
    case Kind::Trailing: return out + "x";
    }
    return out;
}

} // namespace deflatefixture
