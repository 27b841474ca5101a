// Cutting a long reading into the pieces the cloud synthesis takes.
#include "textsplit.h"

#include <benchmark/benchmark.h>

static void BM_SplitText(benchmark::State &state)
{
    QString text;
    while (text.size() < state.range(0))
        text += QString::fromUtf8("今天的天气很好，我们一起去公园散步吧。");
    for (auto _ : state)
        benchmark::DoNotOptimize(splitSynthesisText(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_SplitText)->Arg(1000)->Arg(20000);
