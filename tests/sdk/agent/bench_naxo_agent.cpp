// CMD_WRITE of 1280 bytes from the agent's sendMessage to the speech
// module's writeAudio (the 99th percentile is the figure), beside the floor
// of the design: one message posted to a handler thread and handled.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "Handler.h"
#include "HandlerThread.h"
#include "NAXOScheduler.h"
#include "AgentDoubles.h"
#include "SchedulerModules.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"

using android::sp;

namespace {

// Counts handled messages for both benchmarks. It is never reset: each round compares it only with
// the value read just before sending.
std::atomic<int64_t> gArrivals{0};

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using Session = NullSession;

// The end point of the measured path. Only writeAudio does anything, and it just counts, so the
// time measured is that of the agent and scheduler and not of speech work.
class Speech : public naxo::SpeechPort {
public:
    int start() override { return 0; }
    void stop() override {}
    void release() override {}
    void setBeam(int) override {}
    void resetWakeup() override {}
    void resetVad(bool) override {}
    void sendMessage(const LooperMessage&) override {}
    void writeAudio(const std::string&, naxo::Buffer*, Json::Value&, int, int, int) override
    {
        gArrivals.fetch_add(1, std::memory_order_release);
    }
    int startRecord() override { return 0; }
    void stopRecord() override {}
    void startTts(Json::Value&, const void*, int) override {}
    void cancelTts(const std::string&, const std::string&, bool) override {}
};

// Supplies only the session and the speech module; the other modules are null and so add no work
// to the measured path.
class Factory : public naxo::ModuleFactory {
public:
    sp<naxo::SessionPort> makeSession(naxo::NAXOScheduler*) override { return new Session(); }
    sp<naxo::ResultPort> makeResultDispatcher(naxo::NAXOScheduler*) override { return nullptr; }
    sp<naxo::SpeechPort> makeSpeechModule(naxo::NAXOScheduler*) override { return new Speech(); }
    sp<naxo::SyncPort> makeSyncModule(naxo::NAXOScheduler*) override { return nullptr; }
    sp<naxo::EventUploadPort> makeEventUploader(const sp<naxo::SessionPort>&) override { return nullptr; }
    sp<naxo::TextUploadPort> makeTextUploader(const sp<naxo::SessionPort>&) override { return nullptr; }
    void startStatsLogger() override {}
    void stopStatsLogger() override {}
    bool isAwaitingResult() override { return false; }
    bool getTtsInfo(std::string&, std::string&) override { return false; }
};

class NullListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent&) const override {}
};

// Sorts the samples in place and reports them in microseconds. With 200 samples, p50 is the one at
// index 100 and p99 the one at index 198.
void reportPercentiles(benchmark::State& state, std::vector<int64_t>& ns)
{
    if (ns.empty()) {
        return;
    }
    std::sort(ns.begin(), ns.end());
    state.counters["p50_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
}

void BM_AgentWriteToSpeech(benchmark::State& state)
{
    Factory factory;
    // The factory has to be set before createAgent, so that the agent is built over these modules.
    naxo::ModuleFactory::set(&factory);
    // A ring file of its own, not the one other programs may have mapped.
    mkdir("bench_naxo_agent-log", 0755);
    naxo::NAXOSetting::initLogger("bench_naxo_agent-log/");
    NullListener listener;
    naxo::INAXOAgent* agent = naxo::INAXOAgent::createAgent(
        R"({"speech":{"interact_mode":"continuous","work_mode":"local"}})", &listener);
    std::vector<int64_t> latencies;
    // Room for 100000 samples up front keeps the vector from reallocating between rounds until
    // that many are taken.
    latencies.reserve(100000);
    for (auto _ : state) {
        // The block and message are made before t0 is read, so their cost is left out of the
        // percentiles, though the benchmark's own time per round includes it.
        naxo::Buffer* block = naxo::Buffer::alloc(1280);
        std::memset(block->data(), 0, 1280);
        naxo::INAXOMessage* m = naxo::INAXOMessage::create(naxo::CMD_WRITE, 0, 0, "data_type=audio,sample_rate=16000", block);
        // Must be read before sending. If the write arrived first, before would already include it
        // and the loop below would spin forever.
        const int64_t before = gArrivals.load(std::memory_order_acquire);
        const int64_t t0 = nowNs();
        agent->sendMessage(*m);
        // Spinning, not sleeping, keeps the wake-up delay of this thread out of the figure. It
        // also means only one write is under way at a time, so this is the latency of an idle
        // queue and not throughput under load.
        while (gArrivals.load(std::memory_order_acquire) == before) {
        }
        latencies.push_back(nowNs() - t0);
        m->destroy();
    }
    reportPercentiles(state, latencies);
    // The agent is destroyed while factory and listener still exist, and the global pointer is
    // cleared before factory leaves the stack.
    agent->destroy();
    naxo::ModuleFactory::set(nullptr);
}
// Real time is used because the work is handed to another thread, whose CPU time would not be
// counted for this one.
BENCHMARK(BM_AgentWriteToSpeech)->UseRealTime();

// The floor: one message through a handler thread.
class Arrival : public naxo::Handler {
public:
    using Handler::Handler;
    void handleMessage(const LooperMessage&) override { gArrivals.fetch_add(1, std::memory_order_release); }
};

// Measures in the same way as the agent benchmark, with the same counter, spin and percentiles, so
// the difference between the two is what the agent and scheduler add to a bare post.
void BM_HandlerPostFloor(benchmark::State& state)
{
    sp<naxo::HandlerThread> thread = new naxo::HandlerThread("NAXOBench");
    // The thread is started before its looper is asked for, since the handler is bound to that
    // looper.
    thread->start(0);
    sp<Arrival> handler = new Arrival(thread->getLooper());
    std::vector<int64_t> latencies;
    latencies.reserve(100000);
    for (auto _ : state) {
        const int64_t before = gArrivals.load(std::memory_order_acquire);
        const int64_t t0 = nowNs();
        handler->sendMessage(LooperMessage(1));
        while (gArrivals.load(std::memory_order_acquire) == before) {
        }
        latencies.push_back(nowNs() - t0);
    }
    reportPercentiles(state, latencies);
    thread->requestExit();
}
BENCHMARK(BM_HandlerPostFloor)->UseRealTime();

} // namespace
