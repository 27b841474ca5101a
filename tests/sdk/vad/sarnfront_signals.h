// Fixed-seed test signals for the front end's tests (16-bit samples).
#ifndef SARNFRONT_SIGNALS_H
#define SARNFRONT_SIGNALS_H

#include <cmath>
#include <cstdint>
#include <vector>

struct Lcg {
    uint32_t seed;
    int noise(int amp)
    {
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return (int)((seed >> 8) % (uint32_t)(2 * amp + 1)) - amp;
    }
};

inline int16_t clip16(double v) { return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

// Spans of (frames of 10 ms at 16 kHz, loud) over a noise floor; loud spans are
// a tone with noise, like voiced speech in energy.
inline std::vector<int16_t> spans(const std::vector<std::pair<int, bool>>& layout, uint32_t seed = 3, int rate = 16000)
{
    Lcg rng{seed};
    std::vector<int16_t> out;
    const int hop = rate / 100;
    for (const auto& s : layout) {
        for (int i = 0; i < s.first * hop; ++i) {
            double v = rng.noise(300);
            if (s.second)
                v += 9000 * std::sin(2 * M_PI * 310 * (double)out.size() / rate) + rng.noise(2000);
            out.push_back(clip16(v));
        }
    }
    return out;
}

inline std::vector<uint8_t> bytesOf(const std::vector<int16_t>& s)
{
    std::vector<uint8_t> b(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = (uint8_t)(s[i] & 0xFF);
        b[2 * i + 1] = (uint8_t)(((uint16_t)s[i]) >> 8);
    }
    return b;
}

#endif
