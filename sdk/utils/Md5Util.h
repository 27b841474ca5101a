#ifndef NAXO_MD5UTIL_H
#define NAXO_MD5UTIL_H

#include <cstddef>
#include <string>

class Md5Util {
public:
    // 32 lower-case hex digits, high nibble first; "" if the digest fails.
    static std::string md5Hex(const void* data, size_t len);
};

#endif
