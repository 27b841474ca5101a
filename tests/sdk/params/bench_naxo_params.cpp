// ParamsManager::getString on a 50-key section with one and four readers,
// beside the floor of one lock: a std::mutex around a std::map lookup.
#include <benchmark/benchmark.h>

#include <map>
#include <mutex>
#include <string>

#include "ParamsManager.h"

namespace {

// The text holds one section, vad, with key_0 to key_49 and the values "1000" to "1049", so key_37
// reads "1037". The opening literal leaves two braces open and the closing }} ends both.
std::string fiftyKeys()
{
    std::string text = R"({"vad": {)";
    for (int i = 0; i < 50; ++i) {
        text += (i ? "," : "") + std::string("\"key_") + std::to_string(i) + "\": \"" + std::to_string(1000 + i) + "\"";
    }
    return text + "}}";
}

void BM_GetString(benchmark::State& state)
{
    // One thread fills the store. The benchmark library holds the threads at the start of the loop
    // until all have reached it, so no timed read meets a store still being filled.
    if (state.thread_index() == 0) {
        ParamsManager::parse(fiftyKeys());
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParamsManager::getString("vad", i % 2 ? "key_37" : "key_3", "def"));
        ++i;
    }
}
BENCHMARK(BM_GetString)->Threads(1)->Threads(4)->UseRealTime();

std::mutex gLock;
std::map<std::string, std::string> gMap;

void BM_LockedMapFloor(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> guard(gLock);
        for (int k = 0; k < 50; ++k) {
            gMap["key_" + std::to_string(k)] = std::to_string(1000 + k);
        }
    }
    int i = 0;
    for (auto _ : state) {
        // Declared outside the guarded block, so the copy is made under the lock but the string is
        // destroyed after the unlock.
        std::string out;
        {
            std::lock_guard<std::mutex> guard(gLock);
            auto it = gMap.find(i % 2 ? "key_37" : "key_3");
            if (it != gMap.end()) {
                out = it->second;
            }
        }
        benchmark::DoNotOptimize(out);
        ++i;
    }
}
BENCHMARK(BM_LockedMapFloor)->Threads(1)->Threads(4)->UseRealTime();

} // namespace
