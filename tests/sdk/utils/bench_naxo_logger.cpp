// The logger's cost on the caller: a record below the threshold (one compare,
// beside an empty loop as the floor), a ring record formatted and queued,
// and a sustained stream of ring records drained by a reader.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "Handler.h"
#include "HandlerThread.h"
#include "Logger.h"
#include "RingReader.h"
#include "ZsrConfig.h"
#include "scratchdir.h"

namespace {

std::string gDir;

void ensureLogger()
{
    if (!gDir.empty()) {
        return;
    }
    const std::string tmpl = makeScratchDir("naxo-bench-log");
    if (tmpl.empty()) {
        return;
    }
    gDir = std::string(tmpl) + "/";
    ZsrConfig::getInstance()->setZsrDir(gDir + "zsr/");
    naxo::Logger::init(gDir, false);
}

void BM_BelowThreshold(benchmark::State& state)
{
    ensureLogger();
    naxo::Logger::setLevel(naxo::LOG_ERROR);
    int i = 0;
    for (auto _ : state) {
        naxo::printLog(0, naxo::LOG_DEBUG, "Bench", __LINE__, "dropped %d", i);
        ++i;
    }
    naxo::Logger::setLevel(naxo::LOG_INFO);
}
BENCHMARK(BM_BelowThreshold);

void BM_EmptyLoopFloor(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(i);
        ++i;
    }
}
BENCHMARK(BM_EmptyLoopFloor);

// One ring record on the caller, with a reader in the background keeping
// the ring drained so that every record is taken whole.
void BM_RingRecord(benchmark::State& state)
{
    ensureLogger();
    std::atomic<bool> stop{false};
    std::atomic<long> records{0};
    std::thread reader([&]() {
        RingReader ring(gDir + "log_map");
        while (!stop.load()) {
            records += static_cast<long>(ring.drain().size());
            std::this_thread::yield();
        }
    });
    int i = 0;
    for (auto _ : state) {
        naxo::printLog(0, naxo::LOG_INFO, "Bench", __LINE__, "record %d of the benchmark, %s", i, "some text");
        ++i;
    }
    stop.store(true);
    reader.join();
    // Records written and read whole: with read_per_s at the callers' rate
    // nothing was dropped at a full ring.
    state.counters["read_per_s"] = benchmark::Counter(static_cast<double>(records.load()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RingRecord)->UseRealTime();

// The record's text alone: time stamp, ids, tag field.
void BM_FormatRecord(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(naxo::Logger::formatRecord(0, 'I', "Bench", 42, "record 1 of the benchmark, some text"));
    }
}
BENCHMARK(BM_FormatRecord);

} // namespace

namespace {

// Floor of the design: one record-sized message posted to an idle handler
// thread (the loop's wake-up included), no formatting.
class Sink : public naxo::Handler {
public:
    explicit Sink(const android::sp<naxo::Looper>& looper) : naxo::Handler(looper) {}
    void handleMessage(const LooperMessage&) override {}
};

void BM_PostFloor(benchmark::State& state)
{
    android::sp<naxo::HandlerThread> thread = new naxo::HandlerThread("BenchSink");
    thread->start(0);
    android::sp<Sink> sink = new Sink(thread->getLooper());
    const std::string text(150, 'p');
    for (auto _ : state) {
        sink->sendMessage(LooperMessage(0, 0, 0, text));
    }
    sink->removeAllMessages();
    thread->requestExit();
}
BENCHMARK(BM_PostFloor)->UseRealTime();

} // namespace
