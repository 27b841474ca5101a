// The shipped set's real-time factor on one core: a session of the speech
// SDK stand-in's engine mode (bundle, resources, instance) fed 960-byte
// blocks of held-out espeak-ng speech, the phrase among other talk. The
// "rtf" counter is processing time over audio time (real time is 1).
#include "zsr_engine.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// WKX_BENCH_RES_DIR names another set's folder (a trial set beside the
// shipped one, measured the same way); unset, the shipped set.
const std::string kBundle = [] {
    const char *dir = std::getenv("WKX_BENCH_RES_DIR");
    return std::string(dir && *dir ? dir : WKX_RES_DIR) + "/wakeupresource.jet";
}();

// About twelve seconds: silence, talk, the phrase, a command, talk.
const std::string &speech()
{
    static const std::string audio = [] {
        const char *base = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxbench.XXXXXX";
        if (!mkdtemp(&dir[0]))
            std::abort();
        const std::string cmd = "espeak-ng -v cmn-latn-pinyin+m7 -s 160 -p 55 -w '" + dir +
                                "/a.wav' '今天天气怎么样，你好小明。你好小岚，打开浏览器。现在几点了，播放音乐。' && "
                                "sox -R '" + dir + "/a.wav' -r 16000 -c 1 -b 16 -t raw '" + dir +
                                "/a.raw' pad 1 1";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        std::ifstream f(dir + "/a.raw", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }();
    return audio;
}

void feed(zsr::EngineSession &s, const std::string &audio)
{
    for (size_t at = 0; at < audio.size(); at += 960)
        s.write(audio.data() + at, (unsigned)std::min<size_t>(960, audio.size() - at),
                at + 960 >= audio.size() ? 1 : 2);
}

// The audio through one open session (set-up outside the timing).
void BM_ShippedSetAudio(benchmark::State &state)
{
    const std::string &audio = speech();
    int code = 0;
    auto s = zsr::EngineSession::open(kBundle, "0:1450", "bench", &code);
    if (!s) {
        state.SkipWithError("the engine session did not open");
        return;
    }
    for (auto _ : state)
        feed(*s, audio);
    const double seconds = audio.size() / 32000.0;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShippedSetAudio)->Unit(benchmark::kMillisecond);

// A session's whole life: the engine up, the resources loaded, the audio,
// everything undone.
void BM_ShippedSetSession(benchmark::State &state)
{
    const std::string &audio = speech();
    for (auto _ : state) {
        int code = 0;
        auto s = zsr::EngineSession::open(kBundle, "0:1450", "bench", &code);
        if (!s) {
            state.SkipWithError("the engine session did not open");
            return;
        }
        feed(*s, audio);
    }
    state.counters["rtf"] = benchmark::Counter(audio.size() / 32000.0, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShippedSetSession)->Unit(benchmark::kMillisecond);

const bool kEngineNamed = setenv("ZSR_WKX_ENGINE", DIDE_WKX_PATH, 1) == 0;

} // namespace
