/*
 * Hashes a byte range with mbed TLS's MD5 and spells the digest as text, two characters for each
 * byte: 0xa7 becomes "a7".
 */
#include "Md5Util.h"

#include <mbedtls/md5.h>

std::string Md5Util::md5Hex(const void* data, size_t len)
{
    static const char kDigits[] = "0123456789abcdef";
    unsigned char digest[16];
    if (mbedtls_md5_ret(static_cast<const unsigned char*>(data), len, digest) != 0) {
        return std::string();
    }
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return hex;
}
