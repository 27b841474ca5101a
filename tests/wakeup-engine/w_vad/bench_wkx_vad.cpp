// The VAD per 160-sample frame as the wake-up instance drives it (one write,
// reads until nothing more), beside its floor: the frame's 160 squares in
// 64-bit integers and one single-precision logarithm.
#include "wkx_vad_api.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Two seconds of alternating tone and quiet, so segments open and close.
std::vector<int16_t> audio()
{
    std::vector<int16_t> s(32000);
    for (size_t i = 0; i < s.size(); ++i) {
        const bool loud = (i / 8000) % 2 == 0;
        s[i] = loud ? (int16_t)(6000 * std::sin(2 * M_PI * 300 * (double)i / 16000.0)) : (int16_t)(i % 7) - 3;
    }
    return s;
}

} // namespace

static void BM_VadFrame(benchmark::State& state)
{
    wWkxVadInitialize("/nonexistent/wkx_g.cfg");
    void* h = nullptr;
    wWkxVadCreateInst(&h);
    wWkxVadStart(h);
    const std::vector<int16_t> s = audio();
    char buf[1024];
    size_t at = 0;
    for (auto _ : state) {
        wWkxVadWrite(h, s.data() + at, 320);
        int n = 0;
        WkxVadStatus st{};
        do
            wWkxVadRead(h, buf, sizeof buf, &n, &st);
        while (st.nStatus != 0 && st.nStatus != 4);
        at = (at + 160) % s.size();
    }
    benchmark::DoNotOptimize(buf[0]);
    wWkxVadStop(h);
    wWkxVadDestroyInst(h);
    wWkxVadUninitialize();
}
BENCHMARK(BM_VadFrame);

static void BM_VadEnergyFloor(benchmark::State& state)
{
    const std::vector<int16_t> s = audio();
    size_t at = 0;
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < 160; ++i)
            sum += (int64_t)s[at + i] * s[at + i];
        float e = std::log((float)sum / 160.0f);
        benchmark::DoNotOptimize(e);
        at = (at + 160) % s.size();
    }
}
BENCHMARK(BM_VadEnergyFloor);
