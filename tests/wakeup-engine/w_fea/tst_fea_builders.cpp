/*
 * Feeds integer frames written by the tests, not audio, through the delta builders and the SarnFb
 * store and checks what comes out. ScriptFront takes the place of the audio front: frames are
 * first added, then normalised, which puts pointers to them into the rings that the builders read
 * and release. stream() repeats normalise, build and read, then builds once more with the last
 * flag so that the held-back frames come out. The expected frames come from dynamic_reference(),
 * which works on the whole utterance at once in floating point, so it shares no code with the
 * streaming path.
 */
#include "w_fea_delta_fb.h"
#include "w_fea_delta_null.h"
#include "w_fea_sarn_fb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace WKX;

namespace {

// A static front serving frames the test writes, held and released as the
// real front holds them (ring of 128, frames below the normalised count).
class ScriptFront : public StaticFeatureBase {
public:
    explicit ScriptFront(int dim) : dim_(dim), staticRing_(128), altRing_(128) {}
    void add(const std::vector<int32_t> &frame, const std::vector<int32_t> &alt = {})
    {
        frames_.push_back(frame);
        alts_.push_back(alt.empty() ? frame : alt);
    }
    // Make the next k added frames normalised (held in the rings).
    void normalise(int k)
    {
        // cmn_ is both the count reported to the builders and the index of the next frame, so
        // calls carry on from each other: normalise(2) then normalise(7) pushes frames 0 to 8. The
        // index is not checked, so k must not exceed the frames added and not yet normalised.
        for (int i = 0; i < k; ++i, ++cmn_) {
            // The ring holds bare pointers into frames_. A later add() may move the inner vectors,
            // but a moved vector keeps its buffer, so the pointers stay valid while the front
            // lives.
            staticRing_.push_back(frames_[cmn_].data());
            altRing_.push_back(alts_[cmn_].data());
        }
    }
    void push_wav(const int16_t *, int32_t) override {}
    int32_t *get_static_fea(int32_t i) override { return staticRing_.at(i); }
    int32_t *get_sarn_fea(int32_t i) override { return altRing_.at(i); }
    int32_t *get_cmn_fea(int32_t i) override { return staticRing_.at(i); }
    int32_t flush_cmn() override { return 0; }
    void reset() override {}
    void pop_static_fea() override { staticRing_.pop_front(); }
    void pop_sarn_fea() override { altRing_.pop_front(); }
    int32_t get_cmn_num() override { return cmn_; }
    int32_t static_held() const { return staticRing_.size(); }

private:
    int dim_;
    std::vector<std::vector<int32_t>> frames_, alts_;
    FeaFrameRing staticRing_, altRing_;
    int32_t cmn_ = 0;
};

std::vector<std::vector<int32_t>> random_frames(int n, int dim, unsigned seed)
{
    // A fixed seed repeats the same frames. With values up to 400000 the regression sum can reach
    // 2400000, and times 3277 that is about 7.9 billion, too much for a 32-bit product.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-400000, 400000);
    std::vector<std::vector<int32_t>> f(n, std::vector<int32_t>(dim));
    for (auto &x : f)
        for (auto &v : x)
            v = d(rng);
    return f;
}

// Runs a stream of frames through the builder, k normalised per call, and
// collects every network-input frame handed out.
std::vector<std::vector<int32_t>> stream(DeltaNNFeatureBase &b, ScriptFront &front,
                                         const std::vector<std::vector<int32_t>> &frames, int width, int k)
{
    std::vector<std::vector<int32_t>> out;
    std::vector<int32_t> buf(width);
    for (auto &f : frames)
        front.add(f);
    size_t done = 0;
    while (done < frames.size()) {
        const int step = (int)std::min<size_t>(k, frames.size() - done);
        front.normalise(step);
        done += step;
        b.build_fea(&front, 0);
        while (b.read_fea(buf.data(), 0))
            out.push_back(buf);
    }
    b.build_fea(&front, 1);
    while (b.read_fea(buf.data(), 1))
        out.push_back(buf);
    return out;
}

// The dynamic frames of the definition: clamped +-2 regressions of the
// static values, then of the first-order values.
std::vector<std::vector<int32_t>> dynamic_reference(const std::vector<std::vector<int32_t>> &x)
{
    const int n = (int)x.size();
    // Frames past either end repeat the edge frame: with n = 4, index -2 gives 0 and 5 gives 3.
    auto clampi = [n](int i) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
    auto delta = [](double m2, double m1, double p1, double p2) {
        const double s = (p1 - m1) + 2 * (p2 - m2);
        // 3277 / 32768 is 1/10 in Q15, the regression's divisor 2 * (1 + 4). floor matches an
        // arithmetic right shift by 15 for negative sums too: s = -1 gives -1, where a plain cast
        // would give 0.
        return (int32_t)std::floor(s * 3277.0 / 32768.0);
    };
    std::vector<std::vector<int32_t>> d(n, std::vector<int32_t>(72));
    for (int t = 0; t < n; ++t)
        for (int v = 0; v < 24; ++v) {
            d[t][v] = x[t][v];
            d[t][24 + v] = delta(x[clampi(t - 2)][v], x[clampi(t - 1)][v], x[clampi(t + 1)][v], x[clampi(t + 2)][v]);
        }
    // A second pass is needed because the second-order values of frame t read the first-order
    // values of frames up to t + 2.
    for (int t = 0; t < n; ++t)
        for (int v = 24; v < 48; ++v)
            d[t][24 + v] = delta(d[clampi(t - 2)][v], d[clampi(t - 1)][v], d[clampi(t + 1)][v], d[clampi(t + 2)][v]);
    return d;
}

TEST(FeaDeltaNNBuilderFB, OutputsEqualTheSplicedRegressionDeltas)
{
    for (int n : {1, 2, 3, 7, 12, 40}) {
        for (int k : {1, 3, 10}) {
            const auto x = random_frames(n, 24, 100 + n);
            FeaFrontCfg cfg;
            FeaDeltaNNBuilderFB b(&cfg);
            ScriptFront front(24);
            const auto out = stream(b, front, x, 792, k);
            ASSERT_EQ((int)out.size(), n) << "n " << n << " k " << k;
            const auto d = dynamic_reference(x);
            for (int t = 0; t < n; ++t)
                for (int blk = 0; blk < 11; ++blk) {
                    // Block 5 is the frame itself. For n = 40 and t = 38 the blocks ask for frames
                    // 33 to 43, and blocks 7 to 10 fall back to 39.
                    const int src = std::min(std::max(t - 5 + blk, 0), n - 1);
                    for (int v = 0; v < 72; ++v)
                        ASSERT_EQ(out[t][blk * 72 + v], d[src][v]) << "n " << n << " t " << t << " block " << blk << " v " << v;
                }
            // Drained: nothing left, and further calls give nothing.
            EXPECT_EQ(b.frames_held(), 0);
            EXPECT_EQ(front.static_held(), 0);
            std::vector<int32_t> buf(792);
            EXPECT_EQ(b.read_fea(buf.data(), 1), 0);
        }
    }
}

TEST(FeaDeltaNNBuilderFB, FirstFramesAndTheLagDuringTheStream)
{
    const auto x = random_frames(20, 24, 7);
    FeaFrontCfg cfg;
    FeaDeltaNNBuilderFB b(&cfg);
    ScriptFront front(24);
    for (auto &f : x)
        front.add(f);
    std::vector<int32_t> buf(792);
    front.normalise(2);
    b.build_fea(&front, 0);
    EXPECT_EQ(b.frames_held(), 0);  // fewer than 3 frames: nothing built
    EXPECT_EQ(b.read_fea(buf.data(), 0), 0);
    // Network-input frame 0 needs normalised frames up to 9.
    front.normalise(7);
    // Nine frames, 0 to 8, are one short: block 10 needs dynamic frame 5, whose second-order
    // values need first-order frame 7, which needs static frame 9.
    b.build_fea(&front, 0);
    EXPECT_EQ(b.read_fea(buf.data(), 0), 0);
    front.normalise(1);
    b.build_fea(&front, 0);
    ASSERT_EQ(b.read_fea(buf.data(), 0), 1);
    EXPECT_EQ(b.read_fea(buf.data(), 0), 0);
    const auto d = dynamic_reference(x);
    // Frame 0's deltas take frame 0 for frames -1 and -2; blocks 0 to 5
    // repeat dynamic frame 0.
    for (int blk = 0; blk <= 5; ++blk)
        for (int v = 0; v < 72; ++v)
            ASSERT_EQ(buf[blk * 72 + v], d[0][v]) << blk;
    // Frame 0 replaces both earlier frames in the sum, and the 64-bit product avoids overflow
    // before the shift. Cell 24 is the first-order value of band 0 in block 0.
    const int32_t s = (x[1][0] - x[0][0]) + 2 * (x[2][0] - x[0][0]);
    EXPECT_EQ(buf[24], (int32_t)(((int64_t)s * 3277) >> 15));
}

TEST(FeaDeltaNNBuilderFB, PitchLayoutLeavesThreeValuesPerBlock)
{
    const auto x = random_frames(4, 24, 9);
    FeaFrontCfg cfg;
    cfg.wfea_param_isPitch = true;
    FeaDeltaNNBuilderFB b(&cfg);
    ScriptFront front(24);
    for (auto &f : x)
        front.add(f);
    front.normalise(4);
    b.build_fea(&front, 1);
    // The fill value shows which cells the builder writes: blocks start 75 cells apart, with 72
    // written and 3 left alone, so 11 blocks take 825.
    std::vector<int32_t> buf(825, 0x7EADBEEF);
    ASSERT_EQ(b.read_fea(buf.data(), 1), 1);
    const auto d = dynamic_reference(x);
    for (int blk = 0; blk < 11; ++blk) {
        const int src = std::min(std::max(blk - 5, 0), 3);
        for (int v = 0; v < 72; ++v)
            ASSERT_EQ(buf[75 * blk + v], d[src][v]) << blk;
        for (int v = 72; v < 75; ++v)
            EXPECT_EQ(buf[75 * blk + v], 0x7EADBEEF) << blk;
    }
}

TEST(FeaDeltaNNBuilderFB, ResetStartsTheNumberingAgain)
{
    FeaFrontCfg cfg;
    FeaDeltaNNBuilderFB b(&cfg);
    const auto x = random_frames(15, 24, 3);
    {
        ScriptFront front(24);
        front.add(x[0]);
        front.add(x[1]);
        front.add(x[2]);
        front.add(x[3]);
        front.normalise(4);
        b.build_fea(&front, 0);
    }
    // The first pass clears a builder caught with four frames half processed; the other two clear
    // one that has already finished a stream.
    for (auto op : {&FeaDeltaNNBuilderFB::reset, &FeaDeltaNNBuilderFB::start, &FeaDeltaNNBuilderFB::stop}) {
        (b.*op)();
        EXPECT_EQ(b.frames_held(), 0);
        ScriptFront front(24);
        const auto out = stream(b, front, x, 792, 4);
        ASSERT_EQ(out.size(), 15u);
        const auto d = dynamic_reference(x);
        EXPECT_EQ(out[0][0], d[0][0]);
        EXPECT_EQ(out[14][5 * 72 + 30], d[14][30]);
    }
}

TEST(FeaDeltaNULL, LagOfFourThenEverythingAtTheEnd)
{
    const auto x = random_frames(9, 40, 5);
    FeaFrontCfg cfg;
    FeaDeltaNULL b(&cfg);
    ScriptFront front(40);
    for (auto &f : x)
        front.add(f);
    std::vector<int32_t> buf(40);
    front.normalise(4);
    b.build_fea(&front, 0);
    EXPECT_EQ(b.read_fea(buf.data(), 0), 0);  // frame 0 waits for frame 4
    EXPECT_EQ(front.static_held(), 0);        // each copied frame is released
    front.normalise(1);
    b.build_fea(&front, 0);
    ASSERT_EQ(b.read_fea(buf.data(), 0), 1);
    EXPECT_EQ(buf, x[0]);
    EXPECT_EQ(b.read_fea(buf.data(), 0), 0);
    front.normalise(4);
    b.build_fea(&front, 1);
    std::vector<std::vector<int32_t>> rest;
    while (b.read_fea(buf.data(), 1))
        rest.push_back(buf);
    ASSERT_EQ(rest.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rest[i], x[i + 1]) << i;
    EXPECT_EQ(b.frames_held(), 0);
    b.reset();
    ScriptFront again(40);
    const auto out = stream(b, again, x, 40, 2);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], x[0]);
}

TEST(SarnFb, KeepsTheNewestSixtyFourAsFloats)
{
    ScriptFront front(24);
    for (int i = 0; i < 100; ++i) {
        std::vector<int32_t> f(24, i);
        f[0] = 1024;
        f[1] = 1;
        front.add(f);
    }
    SarnFb s;
    // 60 + 40 frames overrun the 64 slots by 36, so the oldest 36 are dropped and reading starts
    // at frame 36.
    front.normalise(60);
    s.build_sarn_fb(&front, 0);
    front.normalise(40);
    s.build_sarn_fb(&front, 0);
    EXPECT_EQ(s.frames_held(), 64);
    float *frame = nullptr;
    for (int want = 36; want < 100; ++want) {
        ASSERT_EQ(s.read_sarn_fb(&frame), 1);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame[0], 1.0f);
        // 0.0009765625 is 1/1024, which a float holds exactly, so the comparisons can be exact.
        EXPECT_EQ(frame[1], 0.0009765625f);
        EXPECT_EQ(frame[2], want * 0.0009765625f) << want;
    }
    EXPECT_EQ(s.read_sarn_fb(&frame), 0);
    EXPECT_EQ(frame, nullptr);
    // The new front starts at frame 0 again; reset must bring the store's own position back with
    // it.
    s.reset();
    ScriptFront again(24);
    again.add(std::vector<int32_t>(24, 2048));
    again.normalise(1);
    s.build_sarn_fb(&again, 0);
    ASSERT_EQ(s.read_sarn_fb(&frame), 1);
    EXPECT_EQ(frame[5], 2.0f);
}

}  // namespace
