// The volume level of one 1280-byte audio block (40 ms at 16 kHz), beside
// the floor of the design: one pass that only sums the samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "AudioUtil.h"

namespace {

std::string speechLikeBlock()
{
    std::string pcm(1280, '\0');
    uint32_t seed = 12345;
    for (size_t i = 0; i < pcm.size(); i += 2) {
        seed = seed * 1103515245u + 12345u;
        const int16_t v = static_cast<int16_t>((seed >> 16) % 12000) - 6000;
        pcm[i] = static_cast<char>(v & 0xff);
        pcm[i + 1] = static_cast<char>((v >> 8) & 0xff);
    }
    return pcm;
}

void BM_VolumeLevel(benchmark::State& state)
{
    const std::string block = speechLikeBlock();
    for (auto _ : state) {
        benchmark::DoNotOptimize(AudioUtil::getVolumeLevel(block.data(), static_cast<int>(block.size())));
    }
}
BENCHMARK(BM_VolumeLevel);

// Floor: a single pass reading the samples, no arithmetic beyond the sum.
void BM_SumFloor(benchmark::State& state)
{
    const std::string block = speechLikeBlock();
    for (auto _ : state) {
        const char* p = block.data();
        benchmark::DoNotOptimize(p);
        int64_t sum = 0;
        for (size_t i = 0; i + 1 < block.size(); i += 2) {
            sum += static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(p[i]) |
                                                              (static_cast<unsigned char>(p[i + 1]) << 8)));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumFloor);

} // namespace
