// Synthesis chunks through the result dispatcher (descriptor, bundle,
// decoding into PCM, the event posted to a running scheduler) against
// speex_decode_int on the same wideband frames, with and without the debug
// records of the ring log, and the floors: the decode with one copy of the
// PCM into a bundle entry, that with the descriptor written again and one
// post to a running thread (the least the design does per chunk), what the
// debug records cost, the descriptor rewrite alone, and the post that wakes
// the scheduler thread for each chunk. Run pinned to one core, each figure
// includes the other threads' share of it only in real time.
#include <benchmark/benchmark.h>

#include <speex/speex.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AgentDoubles.h"
#include "DataBundle.h"
#include "Handler.h"
#include "JsonUtil.h"
#include "HandlerThread.h"
#include "Logger.h"
#include "ResultScheduler.h"
#include "SpeexCodec.h"
#include "StreamStats.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXOSetting.h"

using android::sp;

namespace {

class QuietListener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent&) const override {}
};

// Frames of speex-wb (a length byte each) for the given number of 20 ms frames.
std::string frames(int count)
{
    sp<AudioCodec> enc = new SpeexCodec();
    enc->initEncoder(1);
    std::vector<int16_t> pcm(size_t(count) * 320);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = int16_t(6000 * ((i / 23) % 2 ? 1 : -1) + int(i % 97) * 20);
    }
    std::string out(size_t(count) * 200, '\0');
    int len = int(out.size());
    enc->encode(reinterpret_cast<const char*>(pcm.data()), int(pcm.size() * 2), &out[0], &len, 7);
    out.resize(size_t(len));
    return out;
}

// libspeex alone: each frame after its length byte, straight into pcm.
class BareDecoder {
public:
    explicit BareDecoder(int frames) : pcm(size_t(frames) * 320)
    {
        dec = speex_decoder_init(&speex_wb_mode);
        speex_bits_init(&bits);
    }
    ~BareDecoder()
    {
        speex_bits_destroy(&bits);
        speex_decoder_destroy(dec);
    }
    // The frames decoded.
    size_t decode(const std::string& data)
    {
        size_t pos = 0;
        size_t frame = 0;
        while (pos < data.size()) {
            const int n = static_cast<unsigned char>(data[pos]);
            speex_bits_read_from(&bits, const_cast<char*>(data.data() + pos + 1), n);
            speex_decode_int(dec, &bits, pcm.data() + frame * 320);
            pos += 1 + size_t(n);
            ++frame;
        }
        return frame;
    }

    void* dec;
    SpeexBits bits;
    std::vector<spx_int16_t> pcm;
};

void BM_SpeexDecodeIntReference(benchmark::State& state)
{
    const std::string data = frames(int(state.range(0)));
    BareDecoder bare(int(state.range(0)));
    for (auto _ : state) {
        bare.decode(data);
        benchmark::DoNotOptimize(bare.pcm.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The design's floor beside the bare decoder: the same frames decoded and the
// PCM copied once into a bundle entry of its own, as each chunk's event needs.
void BM_DecodeAndCopyFloor(benchmark::State& state)
{
    const std::string data = frames(int(state.range(0)));
    BareDecoder bare(int(state.range(0)));
    for (auto _ : state) {
        const size_t frame = bare.decode(data);
        naxo::DataBundle bundle;
        bundle.putBinary("0", reinterpret_cast<const char*>(bare.pcm.data()), int(frame * 640), true);
        benchmark::DoNotOptimize(bundle.getEntries());
        bundle.releaseEntries();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The library's own decoder glue on the same frames, one call per chunk.
void BM_CodecDecodeChunk(benchmark::State& state)
{
    const std::string data = frames(int(state.range(0)));
    sp<AudioCodec> dec = new SpeexCodec();
    dec->initDecoder(1);
    std::vector<char> pcm(size_t(state.range(0)) * 640);
    for (auto _ : state) {
        int out = int(pcm.size());
        dec->decode(data.data(), int(data.size()), pcm.data(), &out);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The dispatcher logs six debug records per chunk; quiet raises the ring
// log's threshold above them.
void synthesisChunks(benchmark::State& state, bool quiet)
{
    AgentDoubles doubles;
    QuietListener listener;
    naxo::INAXOAgent* agent = naxo::INAXOAgent::createAgent(
        R"({"speech":{"interact_mode":"oneshot","work_mode":"local"},"interact":{"interact_timeout":-1}})",
        &listener);
    sp<naxo::ResultScheduler> results = new naxo::ResultScheduler(doubles.scheduler().get());
    naxo::StreamStats::getInstance()->addStream("bench-tts", 1);
    auto desc = [](int dts) {
        Json::Value d(Json::objectValue);
        d["params"] = R"({"data":[{"params":{"rstid":"1"},"content":[{"cnt_id":"0","dte":"speex-wb;7","dts":)" +
                      std::to_string(dts) + "}]}]}";
        d["stmid"] = "bench-tts";
        d["sid"] = "bench-sid";
        d["scene"] = "main";
        d["sub"] = "tts";
        return d;
    };
    const std::map<std::string, std::string> chunk = {{"0", frames(int(state.range(0)))}};
    results->onResult(desc(0), chunk, 1000);
    const Json::Value middle = desc(1);
    naxo::NAXOSetting::setLogLevel(quiet ? naxo::LOG_WARN : naxo::LOG_INFO);
    for (auto _ : state) {
        results->onResult(middle, chunk, 1000);
    }
    naxo::NAXOSetting::setLogLevel(naxo::LOG_INFO);
    results.clear();
    agent->destroy();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DispatcherSynthesisChunk(benchmark::State& state)
{
    synthesisChunks(state, false);
}

void BM_DispatcherSynthesisChunkQuiet(benchmark::State& state)
{
    synthesisChunks(state, true);
}

// The floor the debug records add: six of them handed to the logger thread.
void BM_SixDebugRecordsFloor(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) {
            naxo::printLog(0, naxo::LOG_DEBUG, "ResultScheduler", __LINE__, "stat size=%d.", i);
        }
    }
}

// The floor of the descriptor: parsed, its content marked as PCM, written
// again in compact form, as each decoded chunk's is.
void BM_DescriptorRewriteFloor(benchmark::State& state)
{
    const std::string text = R"({"data":[{"params":{"rstid":"1"},"content":[{"cnt_id":"0","dte":"speex-wb;7","dts":1}]}]})";
    for (auto _ : state) {
        Json::Value root;
        JsonUtil::parse(text, root);
        root["data"][0]["content"][0]["dte"] = "pcm";
        std::string out = JsonUtil::toString(root);
        benchmark::DoNotOptimize(out.data());
    }
}

// The floor of posting each chunk's event: one message to an idle handler
// thread, which has to be woken for it (the wait for it is not timed).
class Arrival : public naxo::Handler {
public:
    using Handler::Handler;
    void handleMessage(const LooperMessage&) override { handled.fetch_add(1, std::memory_order_release); }
    std::atomic<int64_t> handled{0};
};

void BM_PostToIdleThreadFloor(benchmark::State& state)
{
    sp<naxo::HandlerThread> thread = new naxo::HandlerThread("NAXOBench");
    thread->start(0);
    sp<Arrival> handler = new Arrival(thread->getLooper());
    int64_t posted = 0;
    for (auto _ : state) {
        handler->sendMessage(LooperMessage(5));
        ++posted;
        state.PauseTiming();
        while (handler->handled.load(std::memory_order_acquire) < posted) {
            std::this_thread::yield();
        }
        state.ResumeTiming();
    }
    thread->requestExit();
}

// The whole floor of the design: the decode and one copy as above, the
// descriptor read and written again in compact form, and one message posted
// to a running thread (as the dispatcher posts its event, without waiting).
void BM_DesignFloor(benchmark::State& state)
{
    const std::string data = frames(int(state.range(0)));
    const std::string text = R"({"data":[{"params":{"rstid":"1"},"content":[{"cnt_id":"0","dte":"speex-wb;7","dts":1}]}]})";
    BareDecoder bare(int(state.range(0)));
    sp<naxo::HandlerThread> thread = new naxo::HandlerThread("NAXOBench");
    thread->start(0);
    sp<Arrival> handler = new Arrival(thread->getLooper());
    int64_t posted = 0;
    for (auto _ : state) {
        const size_t frame = bare.decode(data);
        Json::Value root;
        JsonUtil::parse(text, root);
        root["data"][0]["content"][0]["dte"] = "pcm";
        root["data"][0]["content"][0]["dtf"] = "audio/L16;rate=16000";
        auto* bundle = new naxo::DataBundle();
        bundle->putBinary("0", reinterpret_cast<const char*>(bare.pcm.data()), int(frame * 640), true);
        LooperMessage message(5, 0, 0, JsonUtil::toString(root));
        handler->sendMessage(message);
        ++posted;
        bundle->destroy();
    }
    // Messages still queued when the thread ends would keep their handler
    // and its looper alive: let the thread catch up first.
    while (handler->handled.load(std::memory_order_acquire) < posted) {
        std::this_thread::yield();
    }
    thread->requestExit();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SpeexDecodeIntReference)->Arg(10)->Arg(50);
BENCHMARK(BM_DecodeAndCopyFloor)->Arg(10)->Arg(50);
BENCHMARK(BM_DesignFloor)->Arg(10)->Arg(50);
BENCHMARK(BM_CodecDecodeChunk)->Arg(10)->Arg(50);
BENCHMARK(BM_DispatcherSynthesisChunk)->Arg(10)->Arg(50);
BENCHMARK(BM_DispatcherSynthesisChunkQuiet)->Arg(10)->Arg(50);
BENCHMARK(BM_SixDebugRecordsFloor);
BENCHMARK(BM_DescriptorRewriteFloor);
BENCHMARK(BM_PostToIdleThreadFloor);

} // namespace

int main(int argc, char** argv)
{
    // A ring file of its own, not the one other programs may have mapped.
    mkdir("bench_naxo_results-log", 0755);
    naxo::NAXOSetting::initLogger("bench_naxo_results-log/");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
