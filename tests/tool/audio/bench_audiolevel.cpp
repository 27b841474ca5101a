/*
 * Times audioChunkLevel over a synthetic chunk of the speech format, with the full-scale amplitude
 * worked out once outside the timed loop.
 */
#include "audioformat.h"
#include "audiolevel.h"

#include <benchmark/benchmark.h>
#include <QByteArray>

// The level runs on every captured chunk before it is forwarded.
static void BM_ChunkLevel(benchmark::State &state)
{
    const QAudioFormat format = speechPcmFormat();
    QByteArray chunk(int(state.range(0)), Qt::Uninitialized);
    // Every byte is written because the array starts uninitialized; 37 is odd, so 256 bytes in a
    // row all differ.
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 37) & 0xff);
    const quint32 max = audioMaxAmplitude(format);
    for (auto _ : state)
        benchmark::DoNotOptimize(audioChunkLevel(format, max, chunk.constData(), chunk.size()));
    state.SetBytesProcessed(state.iterations() * chunk.size());
}
BENCHMARK(BM_ChunkLevel)->Arg(1280)->Arg(16000);
