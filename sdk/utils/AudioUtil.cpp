#include "AudioUtil.h"

#include <cstdint>
#include <cstring>

namespace {

const int64_t kBounds[] = {328,   420,   542,   693,   894,   1145,  1475,   1889,   2432,   3117,
                           4010,  5141,  6611,  8477,  10899, 13981, 17967,  23053,  29619,  38013,
                           48827, 62653, 80490, 103293, 132685, 170365, 218727, 280829};
const int kLoudest = 30;

// A sample as a 16-bit value of the host, whatever the buffer's alignment.
inline int32_t sampleAt(const unsigned char* p, int i)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    int16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
#else
    return static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
#endif
}

// Samples per chunk: few enough for 32-bit lanes (32768 * 65536 = 2^31).
const int kChunk = 65535;

} // namespace

int AudioUtil::getVolumeLevel(const char* data, int len)
{
    if (data == nullptr || len <= 2) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const int n = len / 2;
    int64_t sum = 0;
    for (int at = 0; at < n; at += kChunk) {
        const int end = n - at < kChunk ? n : at + kChunk;
        int32_t part = 0;
        for (int i = at; i < end; ++i) {
            part += sampleAt(bytes, i);
        }
        sum += part;
    }
    const int64_t mean = sum / n;
    // |sample - mean| <= 65535, so each square fits 32 unsigned bits and the
    // lanes stay narrow; the shifted squares add up in 64 bits.
    const uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(mean));
    uint64_t energy = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t d = static_cast<uint32_t>(sampleAt(bytes, i)) - m;
        energy += (d * d) >> 9;
    }
    energy /= static_cast<uint64_t>(n);
    const int rows = static_cast<int>(sizeof kBounds / sizeof kBounds[0]);
    for (int level = 0; level < rows; ++level) {
        if (energy <= static_cast<uint64_t>(kBounds[level])) {
            return level;
        }
    }
    return kLoudest;
}
