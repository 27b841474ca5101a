// CPU per second of audio of the VAD unit forwarding into the cloud unit with
// Opus (both threads, the detector, the coder and the hand-offs; the session
// only counts; each frame waited for, as frames 40 ms apart would be), beside
// the design's floor on the same frames: the detector and the coder called
// directly, and the two thread hand-offs per frame alone.
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "AudioBlock.h"
#include "IatUnit.h"
#include "JsonUtil.h"
#include "MetaDetector.h"
#include "OpusCodec.h"
#include "ParamsManager.h"
#include "UnitWorld.h"
#include "VadUnit.h"
#include "speech_model.h"

using android::sp;

namespace {

double processCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Ten seconds of speech-like bursts and pauses.
const std::string& tenSeconds()
{
    static const std::string pcm = [] {
        const std::vector<uint8_t> b =
            bytesOf(spans({{80, false}, {250, true}, {120, false}, {300, true}, {150, false}, {100, true}}, 21));
        return std::string(b.begin(), b.end());
    }();
    return pcm;
}

std::string modelPath(int which)
{
    return which == 0 ? speechModelPath() : writeFile("bench-model.bin", benchModel().bytes);
}

// Runs one second of frames per iteration and reports the process's CPU
// seconds per second of audio.
template <class PerFrame>
void perAudioSecond(benchmark::State& state, PerFrame&& frame)
{
    double cpu = 0;
    long seconds = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        for (int i = 0; i < 25; ++i) {
            frame();
        }
        cpu += processCpuSeconds() - before;
        ++seconds;
    }
    state.counters["cpu_s_per_audio_s"] = cpu / double(seconds);
}

class CountingSession : public NullSession {
public:
    int writeData(const sp<DataBlock>& block) override
    {
        bytes += block->getDataLen();
        return 0;
    }
    std::atomic<long> bytes{0};
};

class CountingDoubles : public AgentDoubles {
public:
    sp<naxo::SessionPort> makeSession(naxo::NAXOScheduler*) override { return session; }
    sp<CountingSession> session = new CountingSession();
};

struct BenchWorld : SchedulerWorld<CountingDoubles> {
    BenchWorld() { makeScheduler(); }
};

// arg: 0 the energy model (every burst is speech), 1 a 195-64-64-2 network.
void BM_VadAndCloudUnitsOpus(benchmark::State& state)
{
    ParamsManager::parse("{}");
    Json::Value vad(Json::objectValue);
    vad["engine_type"] = "meta";
    vad["res_path"] = modelPath(int(state.range(0)));
    ParamsManager::mergeSection("vad", vad);
    BenchWorld world;
    sp<naxo::VadUnit> vadUnit = new naxo::VadUnit(world.module.get());
    sp<naxo::IatUnit> iat = new naxo::IatUnit(world.module.get());
    vadUnit->setIatUnit(iat);
    iat->start();
    vadUnit->start();
    const std::string& pcm = tenSeconds();
    Json::Value params(Json::objectValue);
    params["data_encoding"] = "opus-wb";
    size_t off = 0;
    perAudioSecond(state, [&] {
        vadUnit->writeAudio(audioBlock(pcm.substr(off, 1280), 1, params));
        off = (off + 1280) % pcm.size();
        // Frames come 40 ms apart: each one finds both threads asleep.
        Barrier::pass(vadUnit->getLooper());
        Barrier::pass(iat->getLooper());
    });
    state.counters["sent_kB_per_audio_s"] = double(world.doubles.session->bytes) / 1000.0 / double(state.iterations());
    vadUnit->release();
    iat->release();
    unitThreadsGone();
}
BENCHMARK(BM_VadAndCloudUnitsOpus)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The work alone: one detector call and one Opus encode per frame, one thread.
void BM_DetectorAndOpusDirect(benchmark::State& state)
{
    Json::Value vad(Json::objectValue);
    vad["res_path"] = modelPath(int(state.range(0)));
    naxo::MetaDetector* detector = new naxo::MetaDetector(vad);
    sp<AudioCodec> opus = new OpusCodec();
    opus->initEncoder(1);
    const std::string& pcm = tenSeconds();
    std::vector<char> out(10240);
    size_t off = 0;
    perAudioSecond(state, [&] {
        naxo::VadResult r{0, 0, 0, 0, 0, 0, 1.0f};
        detector->process(pcm.data() + off, 1280, false, &r);
        if (r.state == naxo::VAD_EOS) {
            detector->reset();
        }
        int length = int(out.size());
        opus->encode(pcm.data() + off, 1280, out.data(), &length, 24000);
        benchmark::DoNotOptimize(length);
        off = (off + 1280) % pcm.size();
    });
    detector->destroy();
    delete detector;
}
BENCHMARK(BM_DetectorAndOpusDirect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hand-offs alone: 25 empty posts a second through two handler threads,
// each waking its thread (the units' pattern without their work).
class Relay : public naxo::Handler {
public:
    Relay(const sp<naxo::Looper>& looper, Relay* next) : Handler(looper), mNext(next) {}
    void handleMessage(const LooperMessage& m) override
    {
        if (mNext != nullptr) {
            mNext->sendMessage(m);
        }
    }

private:
    sp<Relay> mNext;
};

void BM_TwoThreadHopsPerFrame(benchmark::State& state)
{
    sp<naxo::HandlerThread> a = new naxo::HandlerThread("BenchHopA");
    sp<naxo::HandlerThread> b = new naxo::HandlerThread("BenchHopB");
    a->start(0);
    b->start(0);
    sp<Relay> last = new Relay(b->getLooper(), nullptr);
    sp<Relay> first = new Relay(a->getLooper(), last.get());
    perAudioSecond(state, [&] {
        first->sendMessage(LooperMessage(1));
        // Frames come 40 ms apart: each post finds its threads asleep.
        Barrier::pass(a->getLooper());
        Barrier::pass(b->getLooper());
    });
    a->requestExit();
    b->requestExit();
}
BENCHMARK(BM_TwoThreadHopsPerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
