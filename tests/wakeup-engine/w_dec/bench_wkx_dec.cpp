// A decoder frame with the four result queries, of the default set-up and
// of many keyword lines; and the bigram search per token step on a
// 10^4-node net with the default beam.
#include "dec_fixture.h"
#include "filler_bigram_decoder.h"
#include "wfst_builder.h"

#include "wkx_int.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace dectest;

// One frame and its four result queries over a 100-frame script in which
// the keywords' outputs rise to 900 in frames 20..59.
static void run_frames(benchmark::State& state, Module& m, int outputs)
{
    std::mt19937 rng(3);
    std::vector<std::vector<int16_t>> script(100, std::vector<int16_t>((size_t)outputs));
    for (size_t t = 0; t < script.size(); ++t)
        for (int i = 0; i < outputs; ++i)
            script[t][(size_t)i] = (int16_t)(i < 3 ? -500 : t >= 20 && t < 60 ? 900 - (int)(rng() % 400)
                                                                             : -(int)(rng() % 1500));
    char buf[1024];
    size_t t = 0;
    for (auto _ : state) {
        m.inst->decode_single_frame(script[t].data(), 0);
        for (int type : {3, 2, 0, 1})
            benchmark::DoNotOptimize(m.inst->wDecGetCallBackResult(0, type, buf, 1023));
        t = t + 1 == script.size() ? 0 : t + 1;
    }
    m.inst->decode_single_frame();
    m.inst->wDecStop();
}

// The default set-up: 0-gram, 3 filler units, one keyword of 24 states.
static void BM_DecFrameZeroGram(benchmark::State& state)
{
    Module m;
    auto net = filler_net({-200, 10, 5});
    auto keyword = keyword_net({keyword_arc(state_run(3, 26))}, {"hello"});
    WkxResItem items[] = {item(net.get(), "WKX_FILLER"), item(keyword.get(), "WKX_KEYWORD")};
    m.inst->wDecStart(items, 2);
    run_frames(state, m, 40);
}
BENCHMARK(BM_DecFrameZeroGram);

// 5 keyword nets of 5 keywords of 60 states each.
static void BM_DecFrameFiveNets(benchmark::State& state)
{
    Module m;
    auto net = filler_net({-200, 10, 5});
    std::vector<std::unique_ptr<WKX::KeywordNet>> nets;
    std::vector<WkxResItem> items{item(net.get(), "WKX_FILLER")};
    for (int n = 0; n < 5; ++n) {
        std::vector<WKX::KeyWord_Arc> arcs;
        for (int k = 0; k < 5; ++k)
            arcs.push_back(keyword_arc(state_run(3 + 10 * k + n, 62 + 10 * k + n), (int16_t)k));
        nets.push_back(keyword_net(arcs, {"a", "b", "c", "d", "e"}));
        items.push_back(item(nets.back().get(), "WKX_KEYWORD", n));
    }
    m.inst->wDecStart(items.data(), (int)items.size());
    run_frames(state, m, 120);
}
BENCHMARK(BM_DecFrameFiveNets);

// The bigram decoder on a 10^4-node net of 3 emitting arcs a node (random
// targets, costs and labels, 300 outputs), past its start-up frames, and its
// 64-frame score script.
struct BigramScene {
    BigramScene() : rng(7), plan((size_t)kNodes), d(&cfg)
    {
        for (int n = 0; n < kNodes; ++n)
            for (int k = 0; k < 3; ++k)
                plan[(size_t)n].emitting.push_back({(uint32_t)(rng() % kNodes), (uint16_t)(rng() % 3000),
                                                    (uint32_t)(1 + rng() % kLabels)});
        for (int i = 0; i < 3 * kLabels; ++i)
            ids.push_back((int32_t)(rng() % kOutputs));
        b.reset(new WfstBuilder(plan, {(uint32_t)kNodes - 1}, ids));
        script.assign(64, std::vector<int16_t>(kOutputs));
        for (auto& f : script)
            for (auto& v : f)
                v = (int16_t)(-(int)(rng() % 1500));
        void* res[2] = {&b->net, &b->map};
        d.start_imp(res, 2);
        for (int i = 0; i < 64; ++i)
            d.decoder_one_frame_imp(script[(size_t)i].data(), 0);
    }
    enum { kNodes = 10000, kOutputs = 300, kLabels = 1000 };
    std::mt19937 rng;
    std::vector<NodeSpec> plan;
    std::vector<int32_t> ids;
    std::unique_ptr<WfstBuilder> b;
    std::vector<std::vector<int16_t>> script;
    DecCfg cfg;
    WKX::FillerBIGramDecoder d;
};

static void per_token(benchmark::State& state, double steps)
{
    state.counters["tokens_per_frame"] = benchmark::Counter(steps, benchmark::Counter::kAvgIterations);
    state.counters["ns_per_token"] =
        benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

static void BM_BigramTokenStep(benchmark::State& state)
{
    BigramScene s;
    double steps = 0;
    size_t i = 0;
    for (auto _ : state) {
        steps += s.d.pArcPool->in_use();
        s.d.decoder_one_frame_imp(s.script[i++ & 63].data(), 0);
    }
    per_token(state, steps);
}
BENCHMARK(BM_BigramTokenStep);

// The floor of the token step: the same tokens copied side by side and
// stepped through their three states into the pruner, with no node, list or
// pool around them (restored from the copy every 64 frames so the scores stay
// in range).
static void BM_BigramTokenStepFloor(benchmark::State& state)
{
    BigramScene s;
    std::vector<WKX::ActiveArc> saved;
    for (int32_t t = 0; t < WKX::kArcTokens; ++t)
        if (s.d.pArcPool->get_active_arc_ptr(t)->pArc)
            saved.push_back(*s.d.pArcPool->get_active_arc_ptr(t));
    std::vector<WKX::ActiveArc> tokens = saved;
    WKX::FillerHistogramPruner& pr = *s.d.pPruner;
    const int32_t delta = 5 * 256;
    double steps = 0;
    size_t i = 0;
    for (auto _ : state) {
        if ((i & 63) == 0)
            tokens = saved;
        const int16_t* scores = s.script[i++ & 63].data();
        for (WKX::ActiveArc& a : tokens) {
            int32_t best = WKX::kLowestScore;
            for (int k = 2; k >= 0; --k) {
                const int32_t c = std::max(a.nState[k], k > 0 ? a.nState[k - 1] : a.nEntry);
                if (c > WKX::kLowestScore) {
                    a.nState[k] = wkx_add32(c, scores[a.stateIds[k]]);
                    best = std::max(best, a.nState[k]);
                }
            }
            a.nScore = best;
            a.nEntry = WKX::kLowestScore;
            pr.add(&a, a.nScore, delta);
        }
        pr.end_frame(150 * 256, 6000);
        steps += (double)tokens.size();
    }
    per_token(state, steps);
}
BENCHMARK(BM_BigramTokenStepFloor);
