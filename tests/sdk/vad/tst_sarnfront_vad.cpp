// Noise reducer and energy VAD: the edge cases of their behaviour, with both trackers.
#include "SarnFrontLib.h"
#include "sarnfront_signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Owns one noise reducer block and feeds it windows of 256 samples. The state lives at the start
// of the block, so s() lets a test read gains and spectrum directly, and comparing whole blocks
// shows whether a call changed anything. Outputs a test doesn't ask for go to locals in run().
struct NR {
    std::vector<uint8_t> block = std::vector<uint8_t>(FIX_NR_BLOCK_BYTES);
    NR()
    {
        uint32_t size = (uint32_t)block.size();
        EXPECT_EQ(FixFrontNRCreate(block.data(), &size), 0);
    }
    FixFrontNRState* s() { return reinterpret_cast<FixFrontNRState*>(block.data()); }
    int run(const int16_t* x, FixNREnergy* e = nullptr, int32_t* snr = nullptr)
    {
        FixNREnergy en{};
        int32_t m = 0;
        return FixFrontNRProcess(block.data(), x, 256, e ? e : &en, snr ? snr : &m);
    }
};

// A VAD in a pool of its own, driven window by window at 16 kHz.
struct Vad {
    std::vector<uint8_t> mem = std::vector<uint8_t>(200000);
    FrontOSService* svc = nullptr;
    FixNAXOVAD* v = nullptr;
    explicit Vad(int variant, int measure = 2)
    {
        FrontUserSys sys{mem.data(), (uint32_t)mem.size()};
        // The pool header and the VAD share the owner block. Because pool is the first member, the
        // svc pointer set by FrontPoolInit is also the address of the Owner, which is how vad is
        // found. Moving pool would break the cast below.
        struct Owner {
            FrontOSService pool;
            FixNAXOVAD vad;
        };
        FrontPoolInit(&svc, sizeof(Owner), &sys);
        v = &reinterpret_cast<Owner*>(svc)->vad;
        FixNAXOVADCreate(v, svc, 16000, 500);
        v->nVariant = variant;
        v->nMeasure = measure;
        // Create takes neither the variant nor the measure, so both are set afterwards and the
        // reset starts the VAD again with them in place.
        FixNAXOVADReset(v);
    }
    ~Vad() { FixNAXOVADDestroy(v); }
    // Statuses of every window of the signal (hop 160).
    std::vector<int> run(const std::vector<int16_t>& x)
    {
        std::vector<int> out;
        const std::vector<uint8_t> b = bytesOf(x);
        // A window is 256 samples and the hop 160, so neighbours share 96 samples, and a tail
        // shorter than a window is dropped. 100 frames, or 16000 samples, give 99 windows.
        for (size_t f = 0; (f * 160 + 256) * 2 <= b.size(); ++f) {
            int32_t bg, en, snr;
            out.push_back(FixNAXOVADProcessOneFrameData(v, b.data() + f * 320, 512, &bg, &en, &snr));
        }
        return out;
    }
};

// Gives -1 when the code never appears, so a check such as "at least 0" also proves that it did.
int firstOf(const std::vector<int>& st, int code)
{
    for (size_t i = 0; i < st.size(); ++i)
        if (st[i] == code)
            return (int)i;
    return -1;
}

}  // namespace

TEST(FixFrontNR, CreateAndArguments)
{
    uint32_t size = 0;
    // Without a block the call returns 1 but still reports the size needed, so a caller can ask
    // first and allocate after. One byte less than that size is refused with 2.
    EXPECT_EQ(FixFrontNRCreate(nullptr, &size), 1);
    EXPECT_EQ(size, 17048u);
    std::vector<uint8_t> block(17048);
    size = 17047;
    EXPECT_EQ(FixFrontNRCreate(block.data(), &size), 2);
    NR nr;
    EXPECT_EQ(FixFrontNRProcess(nr.block.data(), nullptr, 256, nullptr, nullptr), 3);
    // 255 samples: 3, energies cleared, the state untouched.
    int16_t x[256] = {};
    for (int i = 0; i < 256; ++i)
        x[i] = (int16_t)(i * 37 % 2000 - 1000);
    nr.run(x);
    // Taken after one real window, so the comparison covers a state that is already in use and not
    // just a fresh one.
    const std::vector<uint8_t> before = nr.block;
    FixNREnergy en{5, 6};
    int32_t snr = 0;
    EXPECT_EQ(FixFrontNRProcess(nr.block.data(), x, 255, &en, &snr), 3);
    EXPECT_EQ(en.nPlain, 0);
    EXPECT_EQ(en.nScaled, 0);
    EXPECT_EQ(nr.block, before);
}

TEST(FixFrontNR, SilenceStaysFiniteWithZeroEnergy)
{
    NR nr;
    int16_t zero[256] = {};
    for (int w = 0; w < 120; ++w) {
        FixNREnergy en{-1, -1};
        ASSERT_EQ(nr.run(zero, &en), 0);
        EXPECT_EQ(en.nPlain, 0);
        EXPECT_EQ(en.nScaled, 0);
    }
    for (int k = 0; k < FIX_NR_BINS; ++k) {
        EXPECT_GE(nr.s()->lambda[k], 0);
        EXPECT_LE(nr.s()->gain[k], 65535);
    }
    // Speech after the silence is not lost to a stuck estimate.
    Lcg rng{5};
    int16_t x[256];
    for (int w = 0; w < 30; ++w) {
        for (int i = 0; i < 256; ++i)
            x[i] = clip16(rng.noise(3000));
        nr.run(x);
    }
    FixNREnergy en{};
    // Feeds the last window once more, only to read its energy.
    nr.run(x, &en);
    EXPECT_GT(en.nScaled, 0);
}

class FixFrontNRNoise : public ::testing::TestWithParam<int> {};

TEST_P(FixFrontNRNoise, NoiseGoesToTheFloorAndAToneKeepsItsBin)
{
    const int amp = GetParam();
    NR nr;
    Lcg rng{11};
    std::vector<int16_t> sig(160 * 260 + 256);
    for (size_t i = 0; i < sig.size(); ++i)
        sig[i] = clip16(rng.noise(amp));
    for (int w = 0; w < 200; ++w)
        nr.run(&sig[w * 160]);
    // The floor itself follows the smoothed power, so single bins wander around it.
    int noiseMax = 0, noiseSum = 0;
    // Bins are 62.5 Hz wide at 16 kHz, so 4 to 80 spans 250 to 5000 Hz: 77 bins, the divisor
    // below. The limit for a single bin is looser than the one for the average.
    for (int k = 4; k <= 80; ++k) {
        noiseMax = std::max<int>(noiseMax, nr.s()->gain[k]);
        noiseSum += nr.s()->gain[k];
    }
    EXPECT_LT(noiseSum / 77, 350) << "gains of stationary noise stay near the floor";
    EXPECT_LT(noiseMax, 650);
    // A tone 20 dB above the noise at bin 32 (2000 Hz).
    for (size_t i = 0; i < sig.size(); ++i)
        sig[i] = clip16(rng.noise(amp) + amp * 5.8 * std::sin(2 * M_PI * 2000.0 * i / 16000));
    for (int w = 0; w < 30; ++w)
        nr.run(&sig[w * 160]);
    EXPECT_GT(nr.s()->gain[32], 800) << "the tone's bin keeps a gain near 1";
    // Bin 60 is 3750 Hz, far from the tone, so it must stay low while bin 32 opens.
    EXPECT_LT(nr.s()->gain[60], 650);
}

// Quiet and loud noise alike: the noise estimate must not wrap for loud input.
INSTANTIATE_TEST_SUITE_P(Levels, FixFrontNRNoise, ::testing::Values(1000, 4000));

TEST(FixFrontNR, BandEdgesAreAlwaysEmpty)
{
    for (int rate : {16000, 8000}) {
        NR nr;
        Lcg rng{(uint32_t)rate};
        int16_t x[256];
        for (int w = 0; w < 40; ++w) {
            // The reducer isn't told the rate, so the kept band is fixed in bins. The 100 Hz tone
            // falls below bin 4 at both rates; 3500 Hz is bin 56 at 16 kHz, inside the band, but
            // bin 112 at 8 kHz, above it.
            for (int i = 0; i < 256; ++i)
                x[i] = clip16(rng.noise(4000) + 8000 * std::sin(2 * M_PI * 100.0 * (w * 160 + i) / rate) +
                              8000 * std::sin(2 * M_PI * 3500.0 * (w * 160 + i) / rate));
            nr.run(x);
            for (int k = 0; k <= 128; ++k) {
                if (k >= 4 && k <= 80)
                    continue;
                ASSERT_EQ(nr.s()->re[k], 0) << rate << " bin " << k;
                ASSERT_EQ(nr.s()->im[k], 0) << rate << " bin " << k;
            }
        }
    }
}

class FixVAD : public ::testing::TestWithParam<int> {};

TEST_P(FixVAD, NoBeginInTheFirst49Frames)
{
    Vad vad(GetParam());
    const std::vector<int> st = vad.run(spans({{5, false}, {150, true}, {200, false}}));
    for (int f = 0; f < 49; ++f)
        EXPECT_EQ(st[f], 0) << f;
    // Also fails if speech is never found, since firstOf then gives -1. The speech starts at frame
    // 5, so the delay comes from the VAD and not from the signal.
    EXPECT_GE(firstOf(st, 5), 49);
}

TEST_P(FixVAD, StartTimeOutAfter2000Frames)
{
    Vad vad(GetParam());
    const std::vector<int> st = vad.run(spans({{2010, false}}));
    // 2000 frames are 20 s. The signal runs a little longer so that the windows after the time-out
    // show that 10 stays.
    for (int f = 0; f <= 2000; ++f)
        ASSERT_EQ(st[f], 0) << f;
    for (size_t f = 2001; f < st.size(); ++f)
        EXPECT_EQ(st[f], 10) << f;
}

TEST_P(FixVAD, SilenceAfterSpeechEndsIt)
{
    Vad vad(GetParam());
    const std::vector<int> st = vad.run(spans({{100, false}, {150, true}, {300, false}}));
    const int begin = firstOf(st, 5);
    ASSERT_GE(begin, 0);
    int end = -1;
    for (size_t f = 0; f < st.size(); ++f)
        if (st[f] == 8 || st[f] == 9) {
            end = (int)f;
            break;
        }
    ASSERT_GT(end, begin);
    // The end comes 1.2 s after the speech stopped (frame 250; windows overlap by 96 samples).
    EXPECT_GE(end, 250 + 115);
    // 120 frames are the 1.2 s of silence; the further 45 allow for a late decision. After the end
    // every window must give 8, even if the end itself was a 9.
    EXPECT_LE(end, 250 + 120 + 45);
    for (size_t f = end + 1; f < st.size(); ++f)
        ASSERT_EQ(st[f], 8) << f;
}

TEST_P(FixVAD, SpeechBeyond20SecondsGives12)
{
    Vad vad(GetParam());
    std::vector<std::pair<int, bool>> layout{{100, false}};
    // The 2-frame gaps are far too short to end the utterance, which takes over a second of
    // silence. 110 rounds of 20 frames make 2200, enough to pass 2000 frames after the begin.
    for (int i = 0; i < 110; ++i) {
        layout.push_back({18, true});
        layout.push_back({2, false});
    }
    const std::vector<int> st = vad.run(spans(layout));
    const int begin = firstOf(st, 5);
    ASSERT_GE(begin, 0);
    const int over = firstOf(st, 12);
    ASSERT_GT(over, begin + 2000);
    EXPECT_LE(over, begin + 2002);
    for (size_t f = over; f < st.size(); ++f)
        ASSERT_EQ(st[f], 12);
}

TEST_P(FixVAD, ShortFrameChangesNothing)
{
    Vad vad(GetParam());
    vad.run(spans({{80, false}, {20, true}}));
    // The VAD and its pool both lie in mem, so comparing the whole buffer catches a change
    // anywhere in their state. The frame is 511 bytes, one short of a window.
    const std::vector<uint8_t> before = vad.mem;
    std::vector<uint8_t> frame(512, 0x40);
    int32_t b = -1, e = -1, snr = -1;
    EXPECT_EQ(FixNAXOVADProcessOneFrameData(vad.v, frame.data(), 511, &b, &e, &snr), 1);
    EXPECT_EQ(vad.mem, before);
}

INSTANTIATE_TEST_SUITE_P(BothTrackers, FixVAD, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "TrackerB" : "TrackerA"; });

TEST(FixVADTrackerA, BurstsOf5To9FramesNeverConfirm)
{
    for (int measure : {0, 2}) {
        Vad vad(0, measure);
        std::vector<std::pair<int, bool>> layout{{100, false}};
        for (int len = 5; len <= 9; ++len) {
            layout.push_back({len, true});
            layout.push_back({60, false});
        }
        const std::vector<int> st = vad.run(spans(layout));
        // The bursts start at frame 100, past the opening stretch in which no begin is reported. 9
        // is checked as well because it reports a begin together with its end.
        EXPECT_EQ(firstOf(st, 5), -1) << measure;
        EXPECT_EQ(firstOf(st, 9), -1) << measure;
        // The same signal with a 25-frame burst does begin.
        Vad vad2(0, measure);
        // A fresh VAD gets the same bursts plus a long one. This shows that the missing begin
        // above comes from the burst length and not from a signal too weak to detect.
        layout.push_back({25, true});
        layout.push_back({30, false});
        EXPECT_GE(firstOf(vad2.run(spans(layout)), 5), 0) << measure;
    }
}

TEST(FixVADFlush, ClosesOpenSpeech)
{
    for (int variant : {0, 1}) {
        Vad vad(variant);
        const std::vector<int> st = vad.run(spans({{100, false}, {120, true}}));
        ASSERT_GE(firstOf(st, 5), 0);
        int32_t b = 0, e = 0;
        // The signal stops in the middle of speech, with no silence to close it, so the flush has
        // to supply the end. The begin must lie after the 100 silent frames have started and
        // before the end.
        EXPECT_EQ(FixNAXOVADFlush(vad.v, &b, &e), 8) << variant;
        EXPECT_GT(b, 0);
        EXPECT_GT(e, b);
    }
}

TEST(FixVADEnergy, LouderWindowsNeverReadQuieter)
{
    // Sums of squares past 32 bits saturate: wrapped, a loud window would read as a quiet one.
    for (int measure : {0, 1, 2}) {
        Vad vad(0, measure);
        Lcg rng{9};
        std::vector<int16_t> x;
        for (int i = 0; i < 60 * 160; ++i)
            x.push_back(clip16(rng.noise(200)));
        const int amps[] = {2000, 6000, 12000, 20000, 32000};
        // Over 256 samples a sine of amplitude 2000 sums to about 5.1e8, which fits 32 bits; 6000
        // gives about 4.6e9, just past 2^32, and 32000 about 1.3e11. The growing x.size() serves
        // as the sample index, which keeps the phase continuous.
        for (int amp : amps)
            for (int i = 0; i < 20 * 160; ++i)
                x.push_back(clip16(amp * std::sin(2 * M_PI * 440.0 * x.size() / 16000)));
        vad.run(x);
        int32_t last = INT32_MIN;
        for (int a = 0; a < 5; ++a) {
            // Takes a window 15 frames into each 20-frame step, so it lies wholly within one
            // amplitude: frame 75 covers samples 12000 to 12255 of a step running from 9600 to
            // 12799. The last one is 155, so the 500-entry buffer has not wrapped yet.
            const int frame = 60 + 20 * a + 15;
            const int32_t level = vad.v->m_tVADBuffer.pFrameEnergy[frame % 500];
            // Equal levels are allowed, since two saturated windows read the same.
            EXPECT_GE(level, last) << "measure " << measure << " amplitude " << amps[a];
            last = level;
        }
    }
}
