#include "AudioUtil.h"

#include <cstdint>

namespace {

const int64_t kBounds[] = {328,   420,   542,   693,   894,   1145,  1475,   1889,   2432,   3117,
                           4010,  5141,  6611,  8477,  10899, 13981, 17967,  23053,  29619,  38013,
                           48827, 62653, 80490, 103293, 132685, 170365, 218727, 280829};
const int kLoudest = 30;

inline int64_t sampleAt(const unsigned char* p, int i)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
}

} // namespace

int AudioUtil::getVolumeLevel(const char* data, int len)
{
    if (data == nullptr || len <= 2) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const int n = len / 2;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += sampleAt(bytes, i);
    }
    const int64_t mean = sum / n;
    int64_t energy = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t d = sampleAt(bytes, i) - mean;
        energy += (d * d) >> 9;
    }
    energy /= n;
    const int rows = static_cast<int>(sizeof kBounds / sizeof kBounds[0]);
    for (int level = 0; level < rows; ++level) {
        if (energy <= kBounds[level]) {
            return level;
        }
    }
    return kLoudest;
}
