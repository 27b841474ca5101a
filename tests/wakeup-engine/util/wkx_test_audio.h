// Test audio: a gliding tone in noise, 16 kHz signed 16-bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<int16_t> speechlike(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 600.0);
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i) {
        const double v = 6000 * std::sin(2 * M_PI * (200 + 0.05 * i) * i / 16000.0) + noise(rng);
        x[i] = (int16_t)std::max(-32768.0, std::min(32767.0, v));
    }
    return x;
}
