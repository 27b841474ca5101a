/*
 * Runs audio samples through the feature front, from the framing in FeaStaticFB to the finished
 * frames FeaFront hands out. The main helper, feed(), pushes samples in pieces, reads both outputs
 * dry after each push and ends with an empty push carrying the last flag; the network-input frames
 * must not depend on how the audio was cut. Other tests pin the parts chosen per feature type,
 * what reset, start and stop forget, when each mean kind lets frames through, and that a warmed-up
 * front allocates nothing. Frame counts follow one rule: the first frame needs 400 samples, each
 * later one 160 more.
 */
#include "fea_front.h"
#include "w_fea_delta_fake.h"
#include "w_fea_delta_null.h"
#include "w_fea_sarn_fb_null.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "../util/wkx_alloc_count.h"
#include "../util/wkx_test_audio.h"

using namespace WKX;

namespace {


FeaFrontCfg cfg_of(int type)
{
    FeaFrontCfg c;
    c.wfea_param_feaType = type;
    return c;
}

struct Output {
    std::vector<std::vector<int32_t>> fea;
    std::vector<std::vector<float>> sarn;
};

// Feeds the samples in chunks of the given sizes (cycled), reading after every
// push as the feature instance does, then flushes.
Output feed(FeaFront &front, const std::vector<int16_t> &x, const std::vector<int> &chunks)
{
    Output o;
    // Type 7 has width 0; one cell keeps data() a usable pointer for read_fea.
    std::vector<int32_t> buf(front.frame_width() > 0 ? front.frame_width() : 1);
    auto drain = [&](int last) {
        while (front.read_fea(buf.data(), last))
            o.fea.push_back(buf);
        float *f = nullptr;
        // The front hands out a pointer, not a copy, so the 24 values are copied before the next
        // read.
        while (front.read_sarn_fb(&f))
            o.sarn.emplace_back(f, f + 24);
    };
    size_t pos = 0, c = 0;
    while (pos < x.size()) {
        const size_t n = std::min<size_t>(chunks[c++ % chunks.size()], x.size() - pos);
        // push_audio takes its length in bytes, two per sample.
        front.push_audio(x.data() + pos, (int32_t)(2 * n), 0);
        pos += n;
        drain(0);
    }
    front.push_audio(nullptr, 0, 1);
    drain(1);
    return o;
}

TEST(FeaStaticFB, FramesAt400ThenEvery160Samples)
{
    const auto x = speechlike(2000, 1);
    FeaFrontCfg cfg = cfg_of(4);
    FeaStaticFB<StaticFeatureFB40, StaticFeatureNULL> st(&cfg);
    // Each row is the samples added and the frames expected in total: 399 give none, the 400th the
    // first, 560 the second, 719 still two and 720 the third.
    struct Step { int samples, frames; } steps[] = {{399, 0}, {1, 1}, {160, 2}, {159, 2}, {1, 3}};
    size_t pos = 0;
    for (auto s : steps) {
        st.push_wav(x.data() + pos, s.samples);
        pos += s.samples;
        EXPECT_EQ(st.get_cmn_num(), s.frames) << "after " << pos;
        EXPECT_EQ(st.static_ring().tail(), s.frames);
        EXPECT_EQ(st.alt_ring().tail(), s.frames);  // the null elements keep the rings in step
    }
    EXPECT_EQ(st.get_sarn_fea(0), nullptr);
    // Frame 2 is samples 320..719: the same values as a frame computed alone.
    FFTFix32 fft(40, 0);
    int32_t buf[512], out[40];
    for (int n = 0; n < 400; ++n)
        buf[n] = x[320 + n];
    fft.compute(buf, out, nullptr);
    for (int c = 0; c < 40; ++c)
        EXPECT_EQ(st.get_static_fea(2)[c], out[c]) << c;
}

TEST(FeaStaticFB, PopOnAnEmptyRingGivesNoFrameBack)
{
    // The oldest frame of an empty ring is a stale slot: handing it to the
    // pool would let two later frames share one buffer.
    const auto x = speechlike(400 + 160 * 140, 10);
    FeaFrontCfg cfg = cfg_of(5);
    FeaStaticFB<StaticFeatureFB40, StaticFeatureSArnFB24> st(&cfg);
    st.push_wav(x.data(), 400);
    st.pop_static_fea();
    st.pop_sarn_fea();
    st.pop_static_fea();  // empty now
    st.pop_sarn_fea();
    // Past the first block the pool hands out returned frames: two frames
    // held at once must never be one buffer.
    for (int i = 0; i < 140; ++i) {
        st.push_wav(x.data() + 400 + 160 * i, 160);
        // Each push adds one frame. From i = 1 on two frames are held when the check runs: a third
        // is released first, oldest out.
        if (st.static_ring().size() > 2) {
            st.pop_static_fea();
            st.pop_sarn_fea();
        }
        if (st.static_ring().size() == 2) {
            const int32_t h = st.static_ring().head();
            ASSERT_NE(st.get_static_fea(h), st.get_static_fea(h + 1)) << i;
            ASSERT_NE(st.get_sarn_fea(h), st.get_sarn_fea(h + 1)) << i;
        }
    }
}

TEST(FeaStaticFB, TimeCursorCountsTenMillisecondUnits)
{
    const auto x = speechlike(16000, 2);
    FeaFrontCfg cfg = cfg_of(1);
    FeaStaticFB<StaticFeatureFB24, StaticFeatureNULL> st(&cfg);
    st.push_wav(x.data(), 16000);
    // Multiplying first keeps the units whole. The 98 frames trail the 100 units because the first
    // frame takes 400 samples, two and a half units.
    EXPECT_EQ(st.samples_written() * 100 / 16000, 100);
    EXPECT_EQ(st.get_cmn_num(), 98);  // (16000 - 400) / 160 + 1
}

TEST(FeaFront, ChunkingDoesNotChangeTheFrames)
{
    const auto x = speechlike(16000 + 77, 3);
    for (int type : {1, 2, 4, 5, 7}) {
        FeaFront whole(cfg_of(type));
        whole.start();
        const Output ref = feed(whole, x, {(int)x.size()});
        FeaFront single(cfg_of(type));
        single.start();
        // One sample per push is the other extreme. Since the outputs are read after each push, no
        // alternative frame is overwritten, so this run holds the full set.
        const Output one = feed(single, x, {1});
        EXPECT_TRUE(one.fea == ref.fea) << type;
        std::mt19937 rng(type);
        std::vector<int> chunks;
        // Chunks of 1 to 700 samples end at arbitrary points within a frame, and at most 5 frames
        // come per push, far below the 64 the alternative store keeps.
        for (int i = 0; i < 50; ++i)
            chunks.push_back(1 + (int)(rng() % 700));
        FeaFront random(cfg_of(type));
        random.start();
        const Output r = feed(random, x, chunks);
        EXPECT_TRUE(r.fea == ref.fea) << type;
        EXPECT_TRUE(r.sarn == one.sarn) << type;
        // 15677 / 160 + 1 = 98; the 157 samples left over are 3 short of another frame.
        const int frames = (16077 - 400) / 160 + 1;
        EXPECT_EQ((int)ref.fea.size(), (type == 7) ? 0 : frames) << type;
        const bool alt = type == 2 || type == 5 || type == 7;
        EXPECT_EQ((int)one.sarn.size(), alt ? frames : 0) << type;
        // One large call leaves the newest 64 alternative frames to read.
        ASSERT_EQ((int)ref.sarn.size(), alt ? 64 : 0) << type;
        // Of 98 frames the single large push keeps 34 to 97, so they are compared with the end of
        // the one-by-one run.
        EXPECT_TRUE(std::equal(ref.sarn.begin(), ref.sarn.end(), one.sarn.end() - ref.sarn.size())) << type;
    }
}

TEST(FeaFront, OddByteIsDroppedAndEmptyPushesStillDrain)
{
    const auto x = speechlike(800, 4);
    FeaFront front(cfg_of(4));
    front.start();
    front.push_audio(x.data(), 801, 0);  // 400 samples, the odd byte ignored
    EXPECT_EQ(front.static_front()->get_cmn_num(), 1);
    front.push_audio(x.data() + 400, 319, 0);  // 159 samples: no frame yet
    EXPECT_EQ(front.static_front()->get_cmn_num(), 1);
    front.push_audio(x.data() + 559, -4, 0);
    front.push_audio(x.data() + 559, 0, 0);
    EXPECT_EQ(front.static_front()->get_cmn_num(), 1);
    // No samples but the last flag: the builder hands out what it holds.
    front.push_audio(nullptr, 0, 1);
    std::vector<int32_t> buf(40);
    // This type's builder holds a frame back until four more follow, so the single frame comes out
    // only because of the last flag.
    EXPECT_EQ(front.read_fea(buf.data(), 1), 1);
    EXPECT_EQ(front.read_fea(buf.data(), 1), 0);
}

TEST(FeaFront, ResetForgetsEarlierSamples)
{
    const auto x = speechlike(1200, 5);
    FeaFront fresh(cfg_of(5));
    fresh.start();
    const Output ref = feed(fresh, std::vector<int16_t>(x.begin() + 300, x.end()), {500});

    // The 300 samples must be forgotten by reset, by stop then start, and by start on a front that
    // is already running.
    for (int how = 0; how < 3; ++how) {
        FeaFront front(cfg_of(5));
        front.start();
        front.push_audio(x.data(), 2 * 300, 0);
        if (how == 0)
            front.reset();
        else if (how == 1)
            front.stop(), front.start();
        else
            front.start();
        // 399 samples are one short of a frame. Had any of the 300 earlier samples been kept, 400
        // or more would be there and a frame would be counted.
        front.push_audio(x.data() + 300, 2 * 399, 0);
        EXPECT_EQ(front.static_front()->get_cmn_num(), 0) << how;
        front.reset();
        const Output o = feed(front, std::vector<int16_t>(x.begin() + 300, x.end()), {500});
        EXPECT_EQ(o.fea, ref.fea) << how;
        EXPECT_EQ(o.sarn, ref.sarn) << how;
    }
}

TEST(FeaFront, CompositionByFeatureType)
{
    struct Row { int type; bool parts; int width; };
    // A width of 0 does not by itself mean an empty front: type 7 has parts but hands out no
    // network-input frames.
    const Row rows[] = {{0, false, 0}, {1, true, 792}, {2, true, 792}, {3, false, 0}, {4, true, 40},
                        {5, true, 40}, {6, false, 0}, {7, true, 0}, {8, false, 0}, {-1, false, 0}, {100, false, 0}};
    for (const Row &r : rows) {
        FeaFront f(cfg_of(r.type));
        EXPECT_EQ(f.has_parts(), r.parts) << r.type;
        EXPECT_EQ(f.frame_width(), r.width) << r.type;
        if (!r.parts) {
            EXPECT_EQ(f.builder(), nullptr);
            EXPECT_EQ(f.sarn_fb(), nullptr);
            // A front without parts answers nothing and does not fail.
            f.start();
            int16_t s[400] = {};
            EXPECT_EQ(f.push_audio(s, 800, 1), 0);
            // A non-null start value proves that the failed read itself clears the pointer.
            float *frame = reinterpret_cast<float *>(1);
            EXPECT_EQ(f.read_sarn_fb(&frame), 0);
            EXPECT_EQ(frame, nullptr);
            continue;
        }
        const bool fb24 = r.type == 1 || r.type == 2, fb40 = r.type == 4 || r.type == 5;
        EXPECT_EQ(dynamic_cast<FeaDeltaNNBuilderFB *>(f.builder()) != nullptr, fb24) << r.type;
        EXPECT_EQ(dynamic_cast<FeaDeltaNULL *>(f.builder()) != nullptr, fb40) << r.type;
        EXPECT_EQ(dynamic_cast<FeaDeltaFake *>(f.builder()) != nullptr, r.type == 7) << r.type;
        EXPECT_EQ(dynamic_cast<SarnFbNull *>(f.sarn_fb()) != nullptr, r.type == 1 || r.type == 4) << r.type;
        EXPECT_EQ(dynamic_cast<SarnFb *>(f.sarn_fb()) != nullptr, r.type == 2 || r.type == 5 || r.type == 7);
        using FB24N = FeaStaticFB<StaticFeatureFB24, StaticFeatureNULL>;
        using FB24S = FeaStaticFB<StaticFeatureFB24, StaticFeatureSArnFB24>;
        using FB40N = FeaStaticFB<StaticFeatureFB40, StaticFeatureNULL>;
        using FB40S = FeaStaticFB<StaticFeatureFB40, StaticFeatureSArnFB24>;
        using NS = FeaStaticFB<StaticFeatureNULL, StaticFeatureSArnFB24>;
        StaticFeatureBase *s = f.static_front();
        const bool kinds[] = {dynamic_cast<FB24N *>(s) != nullptr, dynamic_cast<FB24S *>(s) != nullptr,
                              dynamic_cast<FB40N *>(s) != nullptr, dynamic_cast<FB40S *>(s) != nullptr,
                              dynamic_cast<NS *>(s) != nullptr};
        // Maps the types to the order of kinds[], skipping type 3: 1 and 2 give 0 and 1, 4 and 5
        // give 2 and 3, and 7 gives 4.
        const int expect = r.type == 7 ? 4 : r.type - 1 - (r.type > 3 ? 1 : 0);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(kinds[k], k == expect) << r.type << " kind " << k;
    }
}

TEST(FeaFront, TypeSevenFeedsOnlyTheAlternativeFrames)
{
    const auto x = speechlike(16000, 6);
    FeaFront front(cfg_of(7));
    front.start();
    // The fill value must survive, since a read that returns 0 leaves the buffer alone.
    std::vector<int32_t> buf(792, 0x11);
    int sarn = 0;
    for (int i = 0; i < 100; ++i) {
        front.push_audio(x.data() + 160 * i, 320, 0);
        EXPECT_EQ(front.read_fea(buf.data(), 0), 0);
        float *f = nullptr;
        while (front.read_sarn_fb(&f))
            ++sarn;
        EXPECT_EQ(front.static_front()->get_static_fea(0), nullptr);
    }
    EXPECT_EQ(sarn, (16000 - 400) / 160 + 1);
    EXPECT_EQ(buf[0], 0x11);
}

TEST(FeaFront, CmnKindsByTheirSwitches)
{
    const auto x = speechlike(8000, 7);
    struct Row { bool noCmn, recursion; };
    for (Row r : {Row{true, true}, Row{false, true}, Row{false, false}}) {
        FeaFrontCfg c = cfg_of(1);
        c.wfea_param_isNoCMN = r.noCmn;
        c.wfea_param_isCMNRecursion = r.recursion;
        FeaFront front(c);
        front.start();
        std::vector<int32_t> buf(792);
        front.push_audio(x.data(), 16000, 0);
        // A single read, so this is 0 or 1. The later loop starts its count from it, and the total
        // must reach 48 frames for each kind.
        const int during = front.read_fea(buf.data(), 0);
        // The utterance mean normalises nothing before the flush.
        EXPECT_EQ(during, (r.noCmn || r.recursion) ? 1 : 0);
        front.push_audio(nullptr, 0, 1);
        int n = during;
        while (front.read_fea(buf.data(), 1))
            ++n;
        EXPECT_EQ(n, (8000 - 400) / 160 + 1);
    }
}

TEST(FeaFront, PcenFollowsTheProcessWideBlockFrameByFrame)
{
    const auto x = speechlike(4000, 9);
    FeaCfg instanceBlock;
    instanceBlock.set_para_value("wfea_param_feaType", "4");
    FeaCfg &global = FeaCfg::instance();
    auto frames = [&](bool pcenAfterFirst) {
        // The process-wide block outlives this test, so it is set at the start and put back to 0
        // at the end of each run.
        global.set_para_value("wfea_param_isPCEN", "0");
        FeaFront front(&instanceBlock);
        front.start();
        std::vector<std::vector<int32_t>> out;
        std::vector<int32_t> buf(40);
        for (int pos = 0; pos + 160 <= 4000; pos += 160) {
            front.push_audio(x.data() + pos, 320, 0);
            // Frame 0 completes on the third push, at 480 samples, and the switch follows before
            // the fourth push completes frame 1. This needs a mean kind that counts frames during
            // the stream; the utterance mean would keep the count at 0 until the flush.
            if (front.static_front()->get_cmn_num() >= 1 && pcenAfterFirst)
                global.set_para_value("wfea_param_isPCEN", "1");
        }
        front.push_audio(nullptr, 0, 1);
        while (front.read_fea(buf.data(), 1))
            out.push_back(buf);
        global.set_para_value("wfea_param_isPCEN", "0");
        return out;
    };
    const auto logFb = frames(false);
    const auto switched = frames(true);
    ASSERT_EQ(logFb.size(), switched.size());
    EXPECT_EQ(logFb[0], switched[0]);  // computed before the switch
    EXPECT_NE(logFb[1], switched[1]);
    EXPECT_LT(switched[5][3], 40000);  // normalised energies, not Q14 logs near 2^18
}

TEST(FeaFront, NoAllocationPerFrame)
{
    const auto x = speechlike(32000, 8);
    for (int type : {1, 2, 4, 5, 7}) {
        FeaFront front(cfg_of(type));
        front.start();
        std::vector<int32_t> buf(792);
        auto run = [&](size_t from, size_t to) {
            // 640 samples are four frames per push. Reading both outputs dry each time keeps
            // finished frames from piling up.
            for (size_t pos = from; pos < to; pos += 640) {
                front.push_audio(x.data() + pos, 1280, 0);
                while (front.read_fea(buf.data(), 0)) {
                }
                float *f;
                while (front.read_sarn_fb(&f)) {
                }
            }
        };
        run(0, 7680);  // warm-up: the pools hold their blocks
        // 46 frames have passed by now; the 152 that follow must not allocate. The front and the
        // buffer are built before the mark, so they do not count.
        const long before = g_allocs.load();
        run(7680, 32000);
        EXPECT_EQ(g_allocs.load(), before) << type;
    }
}

}  // namespace
