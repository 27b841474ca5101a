// Per-connection costs of the cloud sockets: signing the URL and cutting a
// long reading into pieces.
#include "cloudwebapi.h"
#include "ttssocketserver.h"

#include <benchmark/benchmark.h>

static void BM_BuildAuthUrl(benchmark::State &state)
{
    // A fixed date makes every iteration sign the same input.
    const QString date = QStringLiteral("Fri, 05 Jan 2024 08:09:10 GMT");
    for (auto _ : state) {
        const QUrl url = buildAuthUrl("GET", "wss://iat.cloud.test/v2/iat", "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                                      "TmV2ZXJMb2dUaGlzK1NlY3JldC9Ub28=", date);
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_BuildAuthUrl);

static void BM_SplitText(benchmark::State &state)
{
    QString text;
    // Appends whole 19-character sentences until the size is reached, so the text may run slightly
    // over: 1000 gives 53 sentences, or 1007 characters.
    while (text.size() < state.range(0))
        text += QString::fromUtf8("今天的天气很好，我们一起去公园散步吧。");
    for (auto _ : state)
        benchmark::DoNotOptimize(TtsSocketServer::splitText(text));
    // A QString character takes two bytes, so 1007 characters count as 2014 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_SplitText)->Arg(1000)->Arg(20000);
