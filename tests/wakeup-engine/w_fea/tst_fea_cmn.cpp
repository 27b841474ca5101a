/*
 * Checks the mean normalisers, which work in place on the frames a ring points to, so the tests
 * copy the data first and recompute the expected values from the copy. The kinds differ in when
 * they count a frame: the null kind at once with no change, the recursive kind at once against a
 * running mean, the global kind only when the last flag ends the utterance. The stored means from
 * fea_cmn_table serve as the starting point of the running mean or as part of the global blend.
 */
#include "w_fea_cmn_builder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace WKX;

namespace {

// Frames of 24 values held in a ring as the static front holds them.
struct Frames {
    explicit Frames(int slots) : ring(slots) {}
    void push(int32_t base)
    {
        data.emplace_back(24);
        for (int b = 0; b < 24; ++b)
            data.back()[b] = base + 1000 * b;
    }
    // Stores pointers to the frames' own buffers, so it is called once, after the last push; a
    // second call would enter each frame twice.
    void fill_ring()
    {
        for (auto &f : data)
            ring.push_back(f.data());
    }
    std::vector<std::vector<int32_t>> data;
    FeaFrameRing ring;
};

TEST(FeaCmnNull, CountsFramesAndLeavesThemAlone)
{
    Frames f(128);
    for (int i = 0; i < 3; ++i)
        f.push(7 * i - 5);
    const auto before = f.data;
    f.fill_ring();
    FeaCmnBuilderNULL<StaticFeatureFB24> cmn;
    EXPECT_EQ(cmn.do_cmn(f.ring, 0), 3);
    EXPECT_EQ(cmn.do_cmn(f.ring, 0), 0);
    EXPECT_EQ(cmn.get_cmn_num(), 3);
    EXPECT_EQ(f.data, before);
}

TEST(FeaCmnGlobal, OneFrameBlendsWithTheStoredMean)
{
    Frames f(128);
    f.push(300000);
    f.fill_ring();
    FeaCmnBuilderGlobal<StaticFeatureFB24> cmn;
    EXPECT_EQ(cmn.do_cmn(f.ring, 0), 0);  // accumulates only
    EXPECT_EQ(cmn.get_cmn_num(), 0);
    EXPECT_EQ(cmn.do_cmn(f.ring, 1), 1);
    const int32_t *global = fea_cmn_table(24);
    for (int b = 0; b < 24; ++b) {
        const int32_t x = 300000 + 1000 * b;
        // The weights 104 and 152 add up to 256, which the shift by 8 takes out again.
        const int32_t mean = (x * 104 + global[b] * 152) >> 8;  // w = 152 after one frame
        EXPECT_EQ(f.data[0][b], x - mean) << b;
    }
}

TEST(FeaCmnGlobal, LongUtteranceUsesThePlainMean)
{
    // All 250 frames stay in the ring until the final pass, more than 128 slots could hold.
    Frames f(256);
    for (int i = 0; i < 250; ++i)
        f.push(250000 + 3 * i);
    const auto before = f.data;
    f.fill_ring();
    FeaCmnBuilderGlobal<StaticFeatureFB24> cmn;
    cmn.do_cmn(f.ring, 0);
    EXPECT_EQ(cmn.accumulated(), 250);
    EXPECT_EQ(cmn.do_cmn(f.ring, 1), 250);
    for (int b = 0; b < 24; ++b) {
        int32_t sum = 0;
        for (int i = 0; i < 250; ++i)
            sum += before[i][b];
        for (int i : {0, 100, 249})
            EXPECT_EQ(f.data[i][b], before[i][b] - sum / 250) << i << " " << b;
    }
}

TEST(FeaCmnGlobal, FinalPassWithNothingPendingKeepsTheCount)
{
    Frames f(128);
    for (int i = 0; i < 5; ++i)
        f.push(i);
    f.fill_ring();
    FeaCmnBuilderGlobal<StaticFeatureFB24> cmn;
    EXPECT_EQ(cmn.do_cmn(f.ring, 1), 5);
    const auto after = f.data;
    // The count returned is the total, not the new frames; the unchanged data shows that no mean
    // is subtracted twice.
    EXPECT_EQ(cmn.do_cmn(f.ring, 1), 5);
    EXPECT_EQ(cmn.apply_global_cmn(f.ring), 5);
    EXPECT_EQ(f.data, after);
    cmn.init();
    EXPECT_EQ(cmn.get_cmn_num(), 0);
}

TEST(FeaCmnTables, FortyBandsTakeTheMeanOfTheGivenThirtyNine)
{
    const int32_t *t = fea_cmn_table(40);
    int64_t sum = 0;
    for (int b = 0; b < 39; ++b)
        sum += t[b];
    EXPECT_EQ(t[0], 144307);
    EXPECT_EQ(t[38], 232190);
    EXPECT_EQ(t[39], (int32_t)(sum / 39));
    EXPECT_EQ(fea_cmn_table(24)[23], 270222);
}

TEST(FeaCmnRecursion, RunningMeanTakesEachFrameOnceThenIsSubtracted)
{
    Frames f(128);
    for (int i = 0; i < 4; ++i)
        f.push(200000 + 5000 * i);
    const auto before = f.data;
    f.fill_ring();
    FeaCmnBuilderRecursion<StaticFeatureFB24> cmn;
    EXPECT_EQ(cmn.do_cmn(f.ring, 0), 4);
    EXPECT_EQ(cmn.do_cmn(f.ring, 0), 0);  // no frame twice
    EXPECT_EQ(cmn.get_cmn_num(), 4);
    for (int b = 0; b < 24; ++b) {
        int32_t m = fea_cmn_table(24)[b];
        for (int i = 0; i < 4; ++i) {
            // The mean is cut to an integer after each frame, so the reference must do the same
            // with the same float steps, or the small losses would not match.
            m = (int32_t)(0.985f * (float)m + (1.0f - 0.985f) * (float)before[i][b]);
            EXPECT_EQ(f.data[i][b], before[i][b] - m) << i << " " << b;
        }
        EXPECT_EQ(cmn.means()[b], m);
    }
}

}  // namespace
