// The voiceprint's time as the host sees it. Mode 1: from the wake-up
// callback to the voiceprint callback of the same write, for a keyword that
// spans 1.5 s (40 Gaussians, vectors of 100, three enrolled speakers, age and
// gender), on the calling thread alone. Enrolment: a 3 s i-vector enrolment
// with its six tempo copies, beside its reference in the same run: the six
// copies made by SoundTouch on float samples, plus six instance runs.
#include "resUpdateHelper.h"
#include "vpr_mode_res.h"
#include "wkx_engine.h"
#include "WkxInterface.h"

#include <SoundTouch.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vprmode;
using Clock = std::chrono::steady_clock;

namespace {

// kR is the i-vector length. The speaker model, the enrolled vectors and the length check after
// enrolment depend on the same value.
const int kOutputs = 40, kR = 100;

// A keyword of 160 states cycling over the 40 keyword outputs: one pass
// holds about 1.5 s of tone.
std::string long_keyword()
{
    std::string l;
    for (int i = 0; i < 160; ++i)
        l += std::to_string(3 + i % kOutputs) + (i + 1 < 160 ? " " : "");
    return l + ",\"CM\":400,\"Keyword\":hi,\"ID\":3\n";
}

struct Engine {
    WkxInterface* mgr = nullptr;
    std::vector<ResSet> sets;
    bool ok = false;

    // Builds the resources for one mode, adds them in order and records their keys in sets.
    // Failure at any step returns with ok still false.
    explicit Engine(int mode)
    {
        const char* base = std::getenv("XDG_RUNTIME_DIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/wkxvprbench.XXXXXX";
        if (!mkdtemp(&dir[0]))
            return;
        std::ofstream(dir + "/wkx_g.cfg") << "[wkx]\nwwkx_param_mode = " << mode
                                          << "\n[fea]\nwfea_param_feaType = 2\n[dec]\nwdec_param_bFillerDec = 0\n[vpr]\nwvpr_param_nIvectorType = 0\n"
                                             "wvpr_param_nCalThread = 1\n";
        if (WKX::engine_initialize(&mgr, (dir + "/wkx_g.cfg").c_str()) != 0)
            return;
        const std::string kw = long_keyword();
        std::vector<ToneRes> res = tone_resources(kOutputs, kw.c_str());
        // Dropping the first entry also shifts the keys: in mode 2, sets begins with keyword,
        // network and speaker model, which the enrolment benchmarks rely on when they take the
        // first three.
        if (mode == 2)
            res.erase(res.begin()); // voiceprint only: no filler
        res.push_back({key(4, "WKX_VID"), speaker_model(kR, 3, kOutputs)});
        // The loop index is also the seed, so the three speakers have vectors of their own under
        // ids 5, 6 and 7.
        for (int i = 0; i < 3; ++i)
            res.push_back({key(5 + i, "WKX_IVECTOR"), WKX::write_ivec({random_vector(kR, (uint32_t)i)})});
        if (mode == 1) {
            res.push_back({key(8, "WKX_AGE"), scorer_net("MLP_AGE", 3, 7)});
            res.push_back({key(9, "WKX_GENDER"), scorer_net("MLP_GEND", 2, 8)});
        }
        for (const ToneRes& r : res) {
            if (mgr->wWkxResourceAdd(&r.key, r.bytes.data(), 1, (uint32_t)r.bytes.size(), nullptr, 0) != 0)
                return;
            sets.push_back(r.key);
        }
        ok = true;
    }
    ~Engine()
    {
        // mgr is still null if the temporary directory could not be made. The benchmarks destroy
        // their instance before this runs at the end of their scope.
        if (mgr)
            WKX::engine_uninitialize(mgr);
    }
};

// The callbacks are static because the instance takes plain function pointers; u carries the Marks
// object given at registration, which must outlive the writes.
struct Marks {
    Clock::time_point wake, vpr;
    int wakes = 0, vprs = 0;
    bool matched = false; // the text carries the speaker match
    static int on_wake(void* u, const char*)
    {
        Marks* m = static_cast<Marks*>(u);
        // The clock is read before the counting, so the interval to the voiceprint callback
        // includes the remainder of this one.
        m->wake = Clock::now();
        ++m->wakes;
        return 0;
    }
    static int on_vpr(void* u, const char* text)
    {
        Marks* m = static_cast<Marks*>(u);
        // Read before the text search below, which therefore stays out of the measured time.
        m->vpr = Clock::now();
        ++m->vprs;
        m->matched = std::strstr(text, "{\"vid\":[") != nullptr;
        return 0;
    }
};

void write_all(WkxInstBase* inst, const std::vector<int16_t>& a)
{
    const char* p = reinterpret_cast<const char*>(a.data());
    const int n = (int)a.size() * 2;
    // The last piece may be short: 500 samples are 1000 bytes, written as 320, 320, 320 and 40.
    // The empty write with the flag set then ends the audio.
    for (int at = 0; at < n; at += 320)
        inst->wWkxWrite(p + at, std::min(320, n - at), 0);
    inst->wWkxWrite(p, 0, 1);
}

} // namespace

static void BM_Mode1VoiceprintAfterWakeup(benchmark::State& state)
{
    Engine e(1);
    WkxInstBase* inst = nullptr;
    Marks m;
    if (!e.ok || e.mgr->wWkxCreate(&inst) != 0) {
        state.SkipWithError("engine");
        return;
    }
    // Registered once, before the first start; the loop starts and stops the instance repeatedly
    // without registering again.
    inst->wWkxRegisterCallBacks("func_wake_up", Marks::on_wake, &m);
    inst->wWkxRegisterCallBacks("func_vpr_rlt", Marks::on_vpr, &m);
    const std::vector<int16_t> audio = tonefx::tone_audio(20, 170, 230);
    char text[1024];
    int len = 0, span = 0;
    for (auto _ : state) {
        // matched needs no reset: it is read only when vprs is 1, and then on_vpr has just set it.
        m.wakes = m.vprs = 0;
        if (inst->wWkxStart(e.sets.data(), (int)e.sets.size()) != 0) {
            state.SkipWithError("start");
            break;
        }
        write_all(inst, audio);
        // The result is fetched before the stop. The 12 skipped characters are the length of the
        // searched label, and a missing label gives a span of 0.
        if (inst->wWkxGetResult("rlt_wake_up", text, sizeof text, &len) == 0 && len > 0) {
            const char* d = std::strstr(text, "\"iduration\":");
            span = d ? std::atoi(d + 12) : 0;
        }
        inst->wWkxStop();
        // Exactly one callback of each kind is required, as otherwise the two time stamps might
        // not belong to the same wake-up.
        if (m.wakes != 1 || m.vprs != 1 || !m.matched) {
            state.SkipWithError("no single wake-up with its speaker match");
            break;
        }
        // Manual time is given in seconds. Just the gap between the callbacks counts, not the
        // start, the other writes or the stop.
        state.SetIterationTime(std::chrono::duration<double>(m.vpr - m.wake).count());
    }
    // The span is counted in units of 10 ms, so 150 is reported as 1500.
    state.counters["span_ms"] = span * 10.0;
    state.counters["budget_ms"] = 20;
    e.mgr->wWkxDestroy(inst);
}
BENCHMARK(BM_Mode1VoiceprintAfterWakeup)->UseManualTime()->Unit(benchmark::kMillisecond);

namespace {

// 3 s: the tone phrase three times over.
std::vector<int16_t> enrolment_audio() { return tonefx::tone_audio(20, 170, 300); }

// The same key as the first speaker vector that Engine loads, so enrolment addresses an id already
// in use.
const ResSet kEnrolled = key(5, "WKX_IVECTOR");

} // namespace

static void BM_Enrolment3sWithCopies(benchmark::State& state)
{
    Engine e(2);
    if (!e.ok || e.mgr->wWkxSetParam("wwkx_param_bUseRegisSimulation", "1") != 0) {
        state.SkipWithError("engine");
        return;
    }
    const std::vector<int16_t> audio = enrolment_audio();
    const std::vector<ResSet> deps(e.sets.begin(), e.sets.begin() + 3); // keyword, network, model
    std::vector<char> buf(resUpdateHelper::kResultCap);
    for (auto _ : state) {
        // Rebuilt on each pass so that both pointers begin at the start of the reused buffer.
        WkxUpdateRlt rlt{buf.data(), buf.data(), "rlt_vpr_ivec"};
        const void* data = nullptr;
        uint32_t len = 0;
        // Success also needs the full size: the original and its six copies give 7 vectors of 100
        // four-byte floats, 2800 bytes. A run that left out the copies would fail here instead of
        // looking fast.
        if (resUpdateHelper::process(&rlt, e.mgr, {}, &kEnrolled, audio.data(), (uint32_t)audio.size() * 2, &data,
                                     &len, deps.data(), (uint32_t)deps.size()) != 0 ||
            len != 7 * kR * 4) {
            state.SkipWithError("enrolment");
            break;
        }
    }
    e.mgr->wWkxSetParam("wwkx_param_bUseRegisSimulation", "0");
}
BENCHMARK(BM_Enrolment3sWithCopies)->Unit(benchmark::kMillisecond);

// The reference: SoundTouch's own copies (float samples in and out, no
// conversion), then six instance runs over copies made beforehand.
static void BM_Enrolment3sReference(benchmark::State& state)
{
    Engine e(2);
    WkxInstBase* inst = nullptr;
    if (!e.ok || e.mgr->wWkxCreate(&inst) != 0) {
        state.SkipWithError("engine");
        return;
    }
    const std::vector<int16_t> audio = enrolment_audio();
    // Twice the input is ample room: a tempo change of -15 stretches the audio by 1 / 0.85, so
    // 48000 samples become about 56500, against 96000 places.
    std::vector<float> in(audio.size()), out(audio.size() * 2);
    for (size_t i = 0; i < audio.size(); ++i)
        in[i] = audio[i] / 32768.0f;
    const int tempo[] = {-15, -10, -5, 5, 10, 15};
    std::vector<std::vector<int16_t>> copies;
    // Made before the timed loop, so the instance runs below carry no conversion cost.
    // convertAudio takes a sample count, while processAudio takes bytes, hence the factor 2 there.
    for (int t : tempo)
        copies.push_back(resUpdateHelper::convertAudio(audio.data(), (uint32_t)audio.size(), 16000, t));
    const std::vector<ResSet> deps(e.sets.begin(), e.sets.begin() + 3);
    std::vector<char> buf(resUpdateHelper::kResultCap);
    for (auto _ : state) {
        for (int t : tempo) {
            // A new object for each tempo, so no samples or settings carry over from the previous
            // copy.
            soundtouch::SoundTouch st;
            st.setChannels(1);
            st.setSampleRate(16000);
            st.setTempoChange(t);
            st.putSamples(in.data(), (uint)in.size());
            // Pushes out the samples still held in the processing pipeline; without it the tail of
            // the copy would not be received.
            st.flush();
            size_t got = 0;
            // Output arrives in blocks of up to 4096 samples. The loop ends when none are left,
            // and the min keeps the last block inside out.
            while (got < out.size()) {
                const uint r = st.receiveSamples(out.data() + got, (uint)std::min<size_t>(out.size() - got, 4096));
                if (r == 0)
                    break;
                got += r;
            }
            benchmark::DoNotOptimize(out.data());
        }
        WkxUpdateRlt rlt{buf.data(), buf.data(), "rlt_vpr_ivec"};
        for (const std::vector<int16_t>& c : copies) {
            int part = 0;
            if (resUpdateHelper::processAudio(&rlt, inst, &kEnrolled, c.data(), (uint32_t)c.size() * 2, &part,
                                              deps.data(), (uint32_t)deps.size()) != 0) {
                state.SkipWithError("instance run");
                break;
            }
        }
    }
    // The instance must go before e leaves scope, because the destructor of e shuts the engine
    // down.
    e.mgr->wWkxDestroy(inst);
}
BENCHMARK(BM_Enrolment3sReference)->Unit(benchmark::kMillisecond);
