#ifndef NAXO_ZLIBUTIL_H
#define NAXO_ZLIBUTIL_H

#include <cstddef>
#include <string>

// zlib and gzip streams in 16384-byte steps; results are appended to out.
class ZlibUtil {
public:
    static const unsigned CHUNK = 16384;
    // No payload of the protocol comes near this once inflated; a stream that
    // would pass it is refused rather than grown without end.
    static constexpr size_t MAX_INFLATED = size_t(8) << 20;

    static void compress(const void* data, unsigned len, std::string& out, bool gzip, int level);
    // gzip: read a gzip stream instead of a zlib one. True only for one whole
    // stream that ends exactly with the input and inflates to at most maxOut
    // bytes; otherwise false and out is left as it was.
    static bool uncompress(const void* data, unsigned len, std::string& out, bool gzip = false,
                           size_t maxOut = MAX_INFLATED);
    static void compressXor(const std::string& data, int len, int key, std::string& out);
    // Unscrambles data in place, then inflates its first len bytes.
    static bool xorUncompress(std::string& data, int len, int key, std::string& out);
};

#endif
