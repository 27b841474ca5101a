// The whole SDK on a spoken minute in wake-up mode "wkx": an agent of the
// library's own modules, the stand-in's steered wake-up session (it wakes
// after the first second), the VAD unit, the cloud unit coding speex and the
// sender to the loopback cloud peer. The figure is the process's CPU time per
// second of audio, written as spoken. Two floors beside it, in the same run:
// the speex coding of the same audio alone, the work no design can drop, and
// one block every 40 ms handed along a chain of the SDK's own handler threads
// as long as the SDK's (writer, scheduler, wake-up, VAD, cloud unit, sender),
// the cost of the threads' wake-ups alone. Under CTest (TZ_BENCH_SMOKE) the
// audio is six seconds long.
#include "SdkCloudWorld.h"

#include "AudioCodec.h"
#include "DefaultModuleFactory.h"
#include "Handler.h"
#include "HandlerThread.h"
#include "SpeexCodec.h"
#include "SdkTestWait.h"
#include "SpokenAudio.h"
#include "benchsmoke.h"
#include "naxo/INAXOAgent.h"
#include "naxo/NAXODefs.h"
#include "naxo/NAXOSetting.h"
#include "scratchdir.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <dirent.h>
#include <map>
#include <sstream>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string gDir;
std::string gPcm;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of the process's live threads, summed by thread name.
std::map<std::string, double> threadCpu()
{
    std::map<std::string, double> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return out;
    }
    while (dirent* entry = readdir(dir)) {
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line)) {
            continue;
        }
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) {
                utime = std::atof(field.c_str());
            } else if (i == 15) {
                stime = std::atof(field.c_str());
            }
        }
        out[line.substr(open + 1, close - open - 1)] += (utime + stime) / tick;
    }
    closedir(dir);
    return out;
}

std::string speak(const std::string& text)
{
    return spokenPcm(gDir, text);
}

std::string quiet(int ms, uint32_t seed)
{
    return quietPcm(ms, seed);
}

// A second standing for the wake phrase, then requests 2.2 s apart.
std::string spokenAudio(int seconds)
{
    static const char* const texts[] = {"turn on the kitchen light", "what is the weather like tomorrow",
                                        "open the file manager", "set a timer for ten minutes"};
    std::string pcm = quiet(1000, 1);
    for (uint32_t i = 0; pcm.size() < size_t(seconds) * 32000; ++i) {
        const std::string said = speak(texts[i % 4]);
        if (said.empty()) {
            return std::string();
        }
        pcm += said + quiet(2200, i + 2);
    }
    pcm.resize(size_t(seconds) * 32000);
    return pcm;
}

class Listener : public naxo::NAXOListener {
public:
    void onEvent(const naxo::INAXOEvent& e) const override
    {
        const int type = e.getEventType();
        connected += type == naxo::EVENT_CONNECTED_TO_SERVER;
        woken += type == naxo::EVENT_WAKEUP;
        ends += type == naxo::EVENT_VAD && e.getArg1() == 2;
        results += type == naxo::EVENT_RESULT;
    }
    mutable std::atomic<int> connected{0}, woken{0}, ends{0}, results{0};
};

void send(naxo::INAXOAgent* agent, int type, const char* params, const char* bytes, size_t n)
{
    naxo::Buffer* data = nullptr;
    if (n > 0) {
        data = naxo::Buffer::alloc(n);
        std::memcpy(data->data(), bytes, n);
    }
    naxo::INAXOMessage* m = naxo::INAXOMessage::create(type, 0, 0, params, data);
    agent->sendMessage(*m);
    m->destroy();
}

void BM_SdkSpokenWkx(benchmark::State& state)
{
    const double audioSeconds = double(gPcm.size()) / 32000;
    double cpuPerAudio = 0;
    for (auto _ : state) {
        // The stand-in hears the wake phrase end at the first second.
        std::ofstream events(gDir + "/control/events", std::ios::trunc);
        for (int frame = 1; frame < 32000 / 960 + 1; ++frame) {
            events << "heard nothing\n";
        }
        events << "wakeup {\"bos\":0,\"eos\":1000,\"keyword\":\"k\"}\n";
        events.close();
        Listener listener;
        const std::string params = std::string(R"({"speech":{"interact_mode":"continuous","wakeup_mode":"wkx"},)"
                                               R"("vad":{"engine_type":"fixfront"},"wkx":{"zsr_lib_path":")") +
                                   ZSR_LIBRARY + R"("},"interact":{"interact_timeout":-1},)"
                                                 R"("global":{"clean_dialog_history":"off"},"login":{"appid":"bench"}})";
        naxo::INAXOAgent* agent = naxo::INAXOAgent::createAgent(params.c_str(), &listener);
        if (agent == nullptr || !waitUntil([&] { return listener.connected.load() > 0; })) {
            state.SkipWithError("no connection");
            break;
        }
        const double cpu0 = processCpuSeconds();
        auto due = std::chrono::steady_clock::now();
        for (size_t off = 0; off < gPcm.size(); off += 1280) {
            send(agent, naxo::CMD_WRITE, "data_type=audio,sample_rate=16000", gPcm.data() + off,
                 std::min<size_t>(1280, gPcm.size() - off));
            due += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(due);
        }
        // Every ended utterance answered.
        waitUntil([&] { return listener.ends.load() > 0 && listener.results.load() >= listener.ends.load(); });
        const double cpu = processCpuSeconds() - cpu0;
        // Where it went, per thread name (the agent's threads began with it).
        for (const auto& named : threadCpu()) {
            if (named.second / audioSeconds >= 0.001) {
                state.counters["t_" + named.first] = named.second / audioSeconds;
            }
        }
        agent->destroy();
        if (listener.woken.load() == 0 || listener.ends.load() == 0) {
            state.SkipWithError("no wake-up or no utterance");
            break;
        }
        cpuPerAudio = cpu / audioSeconds;
        state.counters["utterances"] = listener.ends.load();
    }
    state.counters["cpu_s_per_audio_s"] = cpuPerAudio;
    state.counters["bound"] = 0.05;
}
BENCHMARK(BM_SdkSpokenWkx)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The floor: the same audio coded as the cloud unit codes it, nothing else.
void BM_SpeexCodingAloneFloor(benchmark::State& state)
{
    const double audioSeconds = double(gPcm.size()) / 32000;
    double cpuPerAudio = 0;
    for (auto _ : state) {
        android::sp<AudioCodec> codec = new SpeexCodec();
        codec->initEncoder(1);
        char out[10240];
        const double cpu0 = processCpuSeconds();
        for (size_t off = 0; off + 1280 <= gPcm.size(); off += 1280) {
            int length = sizeof out;
            codec->encode(gPcm.data() + off, 1280, out, &length, 0);
            benchmark::DoNotOptimize(out[0]);
        }
        cpuPerAudio = (processCpuSeconds() - cpu0) / audioSeconds;
    }
    state.counters["cpu_s_per_audio_s"] = cpuPerAudio;
}
BENCHMARK(BM_SpeexCodingAloneFloor)->Iterations(3)->Unit(benchmark::kMillisecond);

// Hands each message on to the next loop; the last one counts it.
class Hop : public naxo::Handler {
public:
    Hop(const android::sp<naxo::Looper>& looper, const android::sp<Hop>& next, std::atomic<int>* arrived)
        : Handler(looper), mNext(next), mArrived(arrived)
    {
    }
    void handleMessage(const LooperMessage& message) override
    {
        if (mNext != nullptr) {
            mNext->sendMessage(message);
        } else {
            ++*mArrived;
        }
    }

private:
    android::sp<Hop> mNext;
    std::atomic<int>* mArrived;
};

void BM_ThreadHandOffFloor(benchmark::State& state)
{
    const int blocks = int(gPcm.size() / 1280);
    double cpuPerAudio = 0;
    for (auto _ : state) {
        std::vector<android::sp<naxo::HandlerThread>> threads;
        android::sp<Hop> head;
        std::atomic<int> arrived{0};
        for (int i = 0; i < 5; ++i) {
            threads.push_back(new naxo::HandlerThread("NAXOHop"));
            threads.back()->start(0);
            head = new Hop(threads.back()->getLooper(), head, &arrived);
        }
        const double cpu0 = processCpuSeconds();
        auto due = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) {
            head->sendMessage(LooperMessage(1));
            due += std::chrono::milliseconds(40);
            std::this_thread::sleep_until(due);
        }
        waitUntil([&] { return arrived.load() == blocks; });
        cpuPerAudio = (processCpuSeconds() - cpu0) / (double(gPcm.size()) / 32000);
        head.clear();
        for (const android::sp<naxo::HandlerThread>& t : threads) {
            t->requestExit();
        }
    }
    state.counters["cpu_s_per_audio_s"] = cpuPerAudio;
}
BENCHMARK(BM_ThreadHandOffFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    gDir = makeScratchDir("bench-spoken");
    const std::string control = gDir + "/control";
    if (gDir.empty() || std::system(("mkdir -p '" + control + "'").c_str()) != 0) {
        return 1;
    }
    setenv("ZSR_CONTROL_DIR", control.c_str(), 1);
    gPcm = spokenAudio(benchSmokeRun() ? 6 : 60);
    if (gPcm.empty()) {
        std::fprintf(stderr, "espeak-ng or sox failed\n");
        return 1;
    }
    auto* world = new SdkCloudWorld();
    if (!world->make()) {
        return 1;
    }
    SdkCloudWorld::instance() = world;
    TcpPeer peer("naxocloud", {"--cert", world->cloud.certFile, "--key", world->cloud.keyFile, "--results", "auto"});
    if (!peer.start()) {
        return 1;
    }
    const QJsonObject listening = peer.events("listening").value(0);
    const std::string port = std::to_string(listening.value("port").toInt());
    const std::string cfg = "[naxo]\nca_file = " + world->ca.caFile.toStdString() + "\nnaxo_up_url = ws://cloud.test:" +
                            port + "/up\nnaxo_chid_url = https://cloud.test:" +
                            std::to_string(listening.value("tls_port").toInt()) + "/chid\nnaxo_sessinfo_url = http://log.test:" +
                            port + "/log\n[host]\ncloud.test = 127.0.0.1\nlog.test = 127.0.0.1\n";
    naxo::NAXOSetting::setZsrCfg(cfg.c_str());
    naxo::DefaultModuleFactory::install();
    // The peer's reports are read on this thread meanwhile, so that it never stalls.
    std::atomic<bool> done{false};
    std::thread run([&] {
        benchmark::RunSpecifiedBenchmarks();
        done = true;
    });
    peer.waitFor([&](const QList<QJsonObject>&) { return done.load(); }, 900000);
    run.join();
    benchmark::Shutdown();
    world->removeFiles();
    return 0;
}
