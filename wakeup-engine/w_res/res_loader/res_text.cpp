#include "res_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace WKX {

std::vector<std::string> split_text(const std::string& text, const char* delims)
{
    std::vector<std::string> out;
    const size_t n = text.size();
    size_t start = 0, i = 0;
    while (i < n) {
        const unsigned char c = (unsigned char)text[i];
        if (c >= 0x80) {
            i = std::min(n, i + 3);
            continue;
        }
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
    if (!neg && v > (uint64_t)INT64_MAX)
        return 0;
    return (int16_t)(uint16_t)(neg ? 0 - v : v);
}

int16_t strtol16(const std::string& text)
{
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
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

void substitute(const uint8_t table[256], const void* in, size_t len, char* out)
{
    const uint8_t* p = static_cast<const uint8_t*>(in);
    for (size_t i = 0; i < len; ++i)
        out[i] = (char)table[p[i]];
}

} // namespace WKX
