#ifndef NAXO_ZLIBUTIL_H
#define NAXO_ZLIBUTIL_H

#include <string>

// zlib and gzip streams in 16384-byte steps; results are appended to out.
// Nothing is reported: a failed start leaves out as it was, damaged input
// leaves what was decoded before the failing step.
class ZlibUtil {
public:
    static const unsigned CHUNK = 16384;

    static void compress(const void* data, unsigned len, std::string& out, bool gzip, int level);
    // gzip: read a gzip stream instead of a zlib one.
    static void uncompress(const void* data, unsigned len, std::string& out, bool gzip = false);
    static void compressXor(const std::string& data, int len, int key, std::string& out);
    // Unscrambles data in place, then inflates its first len bytes.
    static void xorUncompress(std::string& data, int len, int key, std::string& out);
};

#endif
