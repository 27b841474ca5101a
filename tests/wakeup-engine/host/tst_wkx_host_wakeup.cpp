// One wake-up from audio to the host's callback with synthetic resources: a
// sparse network whose keyword outputs follow a tone (band 4 of the centre
// frame), a filler net on its first three outputs and a keyword on the other
// five, all written by wkx-mkres.
#include "../util/wkx_alloc_count.h"
#include "wkx_host.h"
#include "wkx_net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using host::Instance;
using host::Manager;

namespace {

// Quiet gives the filler outputs the mass, the tone the keyword outputs: one
// hidden layer of 8 copies of a saturated step on the tone band.
SparseNetFixture tone_network()
{
    SparseNetFixture fx(11, 72, {8, 8}, 0.0, 1);
    const int tap = 5 * 72 + 4; // band 4 of the window's centre frame
    fx.mean.assign(72, 0);
    fx.var.assign(72, 0);
    fx.mean[4] = 230000; // between quiet (about 70000) and the tone (about 395000), Q14 log energy
    fx.var[4] = 800;
    // The keyword outputs' offset lifts their tone scores (about -205 as
    // log posteriors in 1/256) to about 800, above the keyword's CM of 400.
    fx.pri.assign(8, 0);
    for (int j = 3; j < 8; ++j)
        fx.pri[j] = 4000;
    fx.w0.clear();
    fx.idx[0].clear();
    for (int j = 0; j < 8; ++j)
        SparseNetFixture::put_row<int16_t>({{250, 0}, {tap, 2000}}, fx.w0, fx.idx[0]);
    fx.bias[0].assign(8, 0);
    fx.w[1].clear();
    fx.idx[1].clear();
    for (int j = 0; j < 8; ++j)
        SparseNetFixture::put_row<int8_t>({{0, j < 3 ? -15 : 15}}, fx.w[1], fx.idx[1]);
    fx.bias[1].assign(8, 0);
    for (int l = 0; l < 2; ++l) {
        fx.view.bias[l] = fx.bias[l].data();
        fx.view.index[l] = fx.idx[l].data();
        fx.view.weights[l] = l == 0 ? (const void*)fx.w0.data() : (const void*)fx.w[l].data();
    }
    return fx;
}

// Quiet noise, a tone from frame `from` for `len` frames, quiet to `total`.
std::vector<int16_t> tone_audio(int from, int len, int total)
{
    std::vector<int16_t> s;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (int f = 0; f < total; ++f)
        for (int i = 0; i < 160; ++i) {
            const double t = (f * 160 + i) / 16000.0;
            s.push_back(f >= from && f < from + len ? (int16_t)(8000 * std::sin(2 * M_PI * 440 * t))
                                                    : (int16_t)noise(rng));
        }
    return s;
}

struct Wakeups {
    std::vector<std::string> texts;
    long allocs = 0; // the test's own, keeping the texts
    static int on(void* user, const char* text)
    {
        Wakeups* w = static_cast<Wakeups*>(user);
        const long before = g_allocs.load();
        w->texts.push_back(text);
        w->allocs += g_allocs.load() - before;
        return 0;
    }
};

struct Outcome {
    std::vector<std::string> calls;
    std::string slot;
    long allocs = 0; // made while the chunks after the first second were written
};

struct Options {
    bool oddBase = false;  // the host's buffer at an odd address
    bool vad = false;
    std::string log;       // a log file, at INFO
    bool unregister = false; // the host's callback taken back before the audio
};

// One engine, one instance; the audio written in pieces of the given sizes.
Outcome run(const std::vector<int16_t>& a, const std::vector<int>& pieces, const Options& o = Options())
{
    Outcome out;
    const std::string dir = host::temp_dir();
    host::write_file(dir + "/wkx_g.cfg", std::string("[wkx]\nwwkx_param_bVadOn = ") + (o.vad ? "1" : "0") +
                                                 "\n[dec]\nwdec_param_bFillerDec = 0\n" +
                                                 (o.log.empty() ? "" : host::log_section(o.log)));
    Manager* m = nullptr;
    EXPECT_EQ(host::Engine::get().initialize(&m, (dir + "/wkx_g.cfg").c_str()), 0);
    static const std::string net = host::sparse_model(tone_network());
    const std::string filler = host::make_res("filler", "0,-200,sil\n1,-100,a\n2,-100,b\n");
    // 20 states over the five keyword outputs: a 30-frame tone holds one
    // pass through them, not two.
    const std::string keyword = host::make_res(
        "keyword", "3 4 5 6 7 3 4 5 6 7 3 4 5 6 7 3 4 5 6 7,\"CM\":400,\"Keyword\":hi,\"ID\":3\n");
    const host::ResKey sets[] = {host::key(1, "WKX_FILLER"), host::key(2, "WKX_KEYWORD"), host::key(3, "WKX_MLP")};
    EXPECT_EQ(m->resourceAdd(&sets[0], filler.data(), 1, (uint32_t)filler.size(), nullptr, 0), 0);
    EXPECT_EQ(m->resourceAdd(&sets[1], keyword.data(), 1, (uint32_t)keyword.size(), nullptr, 0), 0);
    EXPECT_EQ(m->resourceAdd(&sets[2], net.data(), 1, (uint32_t)net.size(), nullptr, 0), 0);
    Instance* inst = nullptr;
    EXPECT_EQ(m->create(&inst), 0);
    Wakeups w, first;
    EXPECT_EQ(inst->registerCallBacks("func_wake_up", Wakeups::on, &first), 0);
    EXPECT_EQ(inst->registerCallBacks("func_wake_up", Wakeups::on, &w), 0);
    if (o.unregister) {
        EXPECT_EQ(inst->unRegisterCallBacks("func_wake_up"), 0);
    }
    EXPECT_EQ(inst->setParameter("wwkx_param_sid", "take.wav"), 0);
    EXPECT_EQ(inst->start(sets, 3), 0);
    std::string held(1, '\0');
    held.append(reinterpret_cast<const char*>(a.data()), a.size() * 2);
    const char* bytes = o.oddBase ? held.data() + 1 : reinterpret_cast<const char*>(a.data());
    const size_t total = a.size() * 2;
    size_t at = 0;
    w.texts.reserve(8);
    for (size_t k = 0; at < total; ++k) {
        const size_t n = std::min<size_t>((size_t)pieces[k % pieces.size()], total - at);
        const bool warm = at >= 32000;
        if (warm)
            out.allocs -= g_allocs.load() - w.allocs;
        EXPECT_EQ(inst->write(bytes + at, (int)n, 0), 0);
        if (warm)
            out.allocs += g_allocs.load() - w.allocs;
        at += n;
    }
    EXPECT_EQ(inst->write(bytes, 0, 1), 0);
    char buf[1024];
    int len = 0;
    EXPECT_EQ(inst->getResult("rlt_wake_up", buf, sizeof buf, &len), 0);
    out.slot = buf;
    EXPECT_EQ(inst->stop(), 0);
    out.calls = w.texts;
    EXPECT_TRUE(first.texts.empty()) << "a second registration replaces the first";
    EXPECT_EQ(m->destroy(inst), 0);
    EXPECT_EQ(host::Engine::get().uninitialize(m), 0);
    return out;
}

int field(const std::string& text, const char* name)
{
    const size_t at = text.find(std::string("\"") + name + "\":");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(name) + 3);
}

} // namespace

TEST(WkxWakeup, OneToneOneWakeUpInItsFramesForEveryChunking)
{
    const std::vector<int16_t> a = tone_audio(60, 30, 160);
    const Outcome whole = run(a, {(int)(a.size() * 2)});
    ASSERT_EQ(whole.calls.size(), 1u);
    EXPECT_EQ(whole.slot, whole.calls[0]) << "the slot holds the text the callback got";
    const int start = field(whole.calls[0], "istart"), duration = field(whole.calls[0], "iduration");
    EXPECT_GE(start, 55);
    EXPECT_LE(start + duration, 95);
    // Whole samples in every piece, also from a host buffer at an odd address.
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> size(1, 1000);
    for (const std::vector<int>& pieces :
         {std::vector<int>{320}, std::vector<int>{2}, std::vector<int>{1000, 6, 322},
          std::vector<int>{2 * size(rng), 2 * size(rng), 2 * size(rng), 2 * size(rng), 2 * size(rng)}}) {
        for (bool odd : {false, true}) {
            Options o;
            o.oddBase = odd;
            const Outcome r = run(a, pieces, o);
            EXPECT_EQ(r.calls, whole.calls) << pieces[0] << (odd ? " odd" : "");
            EXPECT_EQ(r.slot, whole.slot);
        }
    }
}

TEST(WkxWakeup, ASegmentsResultsCountFromItsBegin)
{
    // The tone from frame 27: the VAD begins the segment at 17 and hands out
    // frames 18 on, which the decoder counts from 0.
    const std::vector<int16_t> a = tone_audio(27, 30, 130);
    Options vad;
    vad.vad = true;
    const Outcome withVad = run(a, {320}, vad);
    const Outcome alone = run(std::vector<int16_t>(a.begin() + 18 * 160, a.end()), {320});
    ASSERT_EQ(withVad.calls.size(), 1u);
    ASSERT_EQ(alone.calls.size(), 1u);
    EXPECT_EQ(field(withVad.calls[0], "istart"), field(alone.calls[0], "istart") + 17);
    EXPECT_EQ(field(withVad.calls[0], "iduration"), field(alone.calls[0], "iduration"));
}

TEST(WkxWakeup, NothingIsAllocatedPerChunkOnceWarm)
{
    // A second of quiet, then a tone and its wake-up, in 320-byte chunks.
    const std::vector<int16_t> a = tone_audio(130, 30, 200);
    const Outcome r = run(a, {320});
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.allocs, 0);
    Options vad;
    vad.vad = true;
    const Outcome v = run(a, {320}, vad);
    ASSERT_EQ(v.calls.size(), 1u);
    EXPECT_EQ(v.allocs, 0) << "with the VAD";
}

TEST(WkxWakeup, UnregisteredTheDefaultCallbackLogsTheText)
{
    Options o;
    o.log = host::temp_dir() + "/wkx.log";
    o.unregister = true;
    const Outcome r = run(tone_audio(60, 30, 160), {320}, o);
    EXPECT_TRUE(r.calls.empty());
    ASSERT_FALSE(r.slot.empty());
    EXPECT_NE(host::read_file(o.log).find("DefaultWakeUpCallBack:wkx_param=" + r.slot + " userparam="),
              std::string::npos);
}
