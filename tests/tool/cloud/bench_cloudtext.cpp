// Per-connection cost of the cloud sockets: signing the URL.
#include "cloudwebapi.h"

#include <benchmark/benchmark.h>

static void BM_BuildAuthUrl(benchmark::State &state)
{
    // The date is fixed and built once, so reading and formatting the clock stays out of the
    // measured time.
    const QString date = QStringLiteral("Fri, 05 Jan 2024 08:09:10 GMT");
    for (auto _ : state) {
        const QUrl url = buildAuthUrl("GET", "wss://iat.cloud.test/v2/iat", "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                                      "TmV2ZXJMb2dUaGlzK1NlY3JldC9Ub28=", date);
        // Keeps the otherwise unused result from being optimized away.
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(BM_BuildAuthUrl);
