// The whole engine through its exported entry points on one core: a second
// of audio in 320-byte chunks through features, a 792-128-128-27 sparse
// network (50 % dense), the filler and keyword decoders and the instance.
// The RTF counter is seconds of work per second of audio.
#include "wkx_host.h"
#include "wkx_net.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <sched.h>
#include <string>
#include <vector>

namespace {

// Measures how long a complete engine needs to work through one second of synthetic audio, with
// voice detection off or on. Engine does the untimed setup: it writes the config, initializes the
// manager, adds the three resources, then creates and starts an instance. Any failure leaves ok
// false, and rtf then skips instead of timing. Teardown runs in reverse, the instance going before
// its manager.
struct Engine {
    host::Manager* m = nullptr;
    host::Instance* inst = nullptr;
    bool ok = false;
    explicit Engine(bool vad)
    {
        const std::string dir = host::temp_dir();
        host::write_file(dir + "/wkx_g.cfg", std::string("[wkx]\nwwkx_param_bVadOn = ") + (vad ? "1" : "0") + "\n");
        if (host::Engine::get().initialize(&m, (dir + "/wkx_g.cfg").c_str()) != 0)
            return;
        const std::string net = host::sparse_model(SparseNetFixture(11, 72, {128, 128, 27}, 0.5, 3, 150));
        const std::string filler = host::make_res("filler", "0,-200,sil\n1,-100,a\n2,-100,b\n3,-100,c\n");
        // Keyword ids 4 to 26 continue after the filler's 0 to 3; together they number 27, the
        // width of the network's last layer.
        const std::string keyword =
            host::make_res("keyword", "4 5 6 7 8 9 10 11 12 13 14 15,\"CM\":400,\"Keyword\":hi,\"ID\":3\n"
                                      "16 17 18 19 20 21 22 23 24 25 26,\"CM\":400,\"Keyword\":ho,\"ID\":4\n");
        const host::ResKey sets[] = {host::key(1, "WKX_FILLER"), host::key(2, "WKX_KEYWORD"),
                                     host::key(3, "WKX_MLP")};
        // Paired with sets by index, so both arrays must keep the same order.
        const std::string* data[] = {&filler, &keyword, &net};
        for (int i = 0; i < 3; ++i)
            if (m->resourceAdd(&sets[i], data[i]->data(), 1, (uint32_t)data[i]->size(), nullptr, 0) != 0)
                return;
        ok = m->create(&inst) == 0 && inst->start(sets, 3) == 0;
    }
    ~Engine()
    {
        if (inst) {
            inst->stop();
            m->destroy(inst);
        }
        if (m)
            host::Engine::get().uninitialize(m);
    }
};

void rtf(benchmark::State& state, bool vad)
{
    // One core, as a device would give it.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    // Built after pinning, so threads started from here on inherit the single core.
    Engine e(vad);
    if (!e.ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::vector<int16_t> x(16000);
    // A sweep whose frequency at sample i is 200 + 0.1 * i Hz, rising from 200 to 1800 Hz.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (int16_t)(6000 * std::sin(2 * M_PI * (200 + 0.05 * i) * i / 16000.0));
    for (auto _ : state)
        for (size_t at = 0; at < x.size(); at += 160)
            e.inst->write(x.data() + at, 320, 0);
    // The rate is audio seconds per second of work, and kInvert flips it: 20 iterations in 0.1 s
    // give 200, reported as 0.005.
    state.counters["RTF"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

static void BM_EngineRtf(benchmark::State& state) { rtf(state, false); }
BENCHMARK(BM_EngineRtf)->Unit(benchmark::kMillisecond);

static void BM_EngineRtfWithVad(benchmark::State& state) { rtf(state, true); }
BENCHMARK(BM_EngineRtfWithVad)->Unit(benchmark::kMillisecond);
