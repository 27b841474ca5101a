// A decoder frame of the default set-up (0-gram, 3 filler units, one keyword
// item) with the four result queries, and the bigram search per token step
// on a 10^4-node net with the default beam.
#include "dec_fixture.h"
#include "filler_bigram_decoder.h"
#include "wfst_builder.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace dectest;

static void BM_DecFrameZeroGram(benchmark::State& state)
{
    Module m;
    auto net = filler_net({-200, 10, 5});
    // The keyword net has no records, so the timing covers the filler decoding, the work around it
    // and the queries, not keyword paths.
    auto keyword = keyword_net({}, {});
    WkxResItem items[] = {item(net.get(), "WKX_FILLER"), item(keyword.get(), "WKX_KEYWORD")};
    m.inst->wDecStart(items, 2);
    const std::vector<int16_t> f = frame(40, -500, 3, 26, 900);
    char buf[1024];
    for (auto _ : state) {
        m.inst->decode_single_frame(f.data(), 0);
        for (int type : {3, 2, 0, 1})
            benchmark::DoNotOptimize(m.inst->wDecGetCallBackResult(0, type, buf, 1023));
    }
    // The final pass and the stop come after the loop and are not timed.
    m.inst->decode_single_frame();
    m.inst->wDecStop();
}
BENCHMARK(BM_DecFrameZeroGram);

static void BM_BigramTokenStep(benchmark::State& state)
{
    std::mt19937 rng(7);
    const int nodes = 10000, outputs = 300, labels = 1000;
    std::vector<NodeSpec> plan(nodes);
    for (int n = 0; n < nodes; ++n)
        for (int k = 0; k < 3; ++k)
            plan[(size_t)n].emitting.push_back({(uint32_t)(rng() % nodes), (uint16_t)(rng() % 3000),
                                                (uint32_t)(1 + rng() % labels)});
    std::vector<int32_t> ids;
    // Labels start at 1, and label n takes three consecutive entries from index (n - 1) * 3, which
    // is why ids holds 3 * labels values.
    for (int i = 0; i < 3 * labels; ++i)
        ids.push_back((int32_t)(rng() % outputs));
    WfstBuilder b(plan, {(uint32_t)nodes - 1}, ids);
    std::vector<std::vector<int16_t>> script(64, std::vector<int16_t>(outputs));
    for (auto& f : script)
        for (auto& v : f)
            v = (int16_t)(-(int)(rng() % 1500));
    DecCfg cfg;
    WKX::FillerBIGramDecoder d(&cfg);
    void* res[2] = {&b.net, &b.map};
    d.start_imp(res, 2);
    for (int i = 0; i < 64; ++i) // past the start-up frames
        d.decoder_one_frame_imp(script[(size_t)i].data(), 0);
    double steps = 0;
    size_t i = 0;
    for (auto _ : state) {
        // Counted before the step, so it is the number of tokens this frame starts with.
        steps += d.pArcPool->in_use();
        // The mask replays the 64 scripted frames in a loop; it fits only while the script size is
        // 64, a power of two.
        d.decoder_one_frame_imp(script[i++ & 63].data(), 0);
    }
    state.counters["tokens_per_frame"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
    // Tokens per second, inverted: the elapsed time divided by the tokens summed over the
    // iterations.
    state.counters["ns_per_token"] =
        benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_BigramTokenStep);
