// Front end: input ring, parameters, and the speech hand-out.
#include "SarnFrontLib.h"
#include "sarnfront_signals.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns the work buffer and the front end created inside it. Declaration order matters: sys takes
// its pointer from work, so work must come first. The destructor body runs before the members are
// released, so Destroy still finds the buffer alive.
struct Front {
    std::unique_ptr<uint8_t[]> work{new uint8_t[SARN_WORK_BYTES]};
    FrontUserSys sys{work.get(), SARN_WORK_BYTES};
    SarnNAXOFixFront* fe = nullptr;
    explicit Front(int rate = 16000) { EXPECT_EQ(SarnNAXOFixFrontCreate(&fe, &sys, rate), 0); }
    ~Front() { SarnNAXOFixFrontDestroy(fe); }

    struct Call {
        int append, get;
        std::vector<uint8_t> out;
    };
    Call feed(const uint8_t* p, int n)
    {
        // GetSpeech is called even when the append was refused, so a test can see both statuses.
        // The bytes are copied because the returned pointer belongs to the front end.
        Call c{SarnNAXOFixFrontAppendData(fe, p, n), 0, {}};
        const uint8_t* data = nullptr;
        int bytes = 0, s, es, tail, bm, wait;
        c.get = SarnNAXOFixFrontGetSpeech(fe, &data, &bytes, &s, &es, &tail, &bm, &wait);
        if (bytes > 0)
            c.out.assign(data, data + bytes);
        return c;
    }
    // Feeds the whole input in chunks; returns the concatenated output and the last statuses.
    std::vector<uint8_t> stream(const std::vector<uint8_t>& in, size_t chunk, std::vector<Call>* calls = nullptr)
    {
        std::vector<uint8_t> all;
        for (size_t off = 0; off < in.size(); off += chunk) {
            Call c = feed(in.data() + off, (int)std::min(chunk, in.size() - off));
            // Must come before the move below, which takes the bytes out of c.
            all.insert(all.end(), c.out.begin(), c.out.end());
            if (calls)
                calls->push_back(std::move(c));
        }
        return all;
    }
};

const std::vector<uint8_t>& speechInput()
{
    // Built once and shared. The spans are counted in 10 ms frames, 500 in all: a lead-in of
    // silence, two stretches of speech around a 40-frame pause, and a long closing silence that
    // lets the stream reach status 8.
    static const std::vector<uint8_t> in = bytesOf(spans({{80, false}, {120, true}, {40, false}, {60, true}, {200, false}}));
    return in;
}

}  // namespace

TEST(SarnFront, ArgumentsAndParameters)
{
    std::unique_ptr<uint8_t[]> work(new uint8_t[SARN_WORK_BYTES]);
    FrontUserSys sys{work.get(), SARN_WORK_BYTES};
    SarnNAXOFixFront* fe = nullptr;
    EXPECT_EQ(SarnNAXOFixFrontCreate(&fe, &sys, 44100), 1);
    EXPECT_EQ(fe, nullptr);
    EXPECT_EQ(SarnNAXOFixFrontCreate(nullptr, &sys, 16000), 1);
    Front f;
    uint8_t b[4] = {};
    EXPECT_EQ(SarnNAXOFixFrontAppendData(nullptr, b, 4), 1);
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, nullptr, 4), 1);
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, b, 0), 1);
    EXPECT_EQ(SarnNAXOFixFrontSetParam(nullptr, 0, 1), 1);
    EXPECT_EQ(SarnNAXOFixFrontSetParam(f.fe, 9, 1), 14);
    EXPECT_EQ(SarnNAXOFixFrontSetParam(f.fe, -1, 1), 14);
    EXPECT_EQ(SarnNAXOFixFrontSetParam(f.fe, 5, 0), 0);
    // Values out of range are clamped, not refused: 0 becomes 1 and, below, 50 becomes 10, and the
    // call still returns 0.
    EXPECT_EQ(f.fe->tVAD.tA.nScale, 1);
    EXPECT_EQ(SarnNAXOFixFrontSetParam(f.fe, 5, 50), 0);
    EXPECT_EQ(f.fe->tVAD.tA.nScale, 10);
    const uint8_t* data = b;
    int n = 7;
    // Outputs are cleared even without a front end. data and n start out non-null and non-zero so
    // that the clearing shows; n stands in for all six integer outputs.
    EXPECT_EQ(SarnNAXOFixFrontGetSpeech(nullptr, &data, &n, &n, &n, &n, &n, &n), 1);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(n, 0);
    // Fewer than 256 samples: nothing processed, no begin.
    f.feed(speechInput().data(), 510);
    // 510 bytes are 255 samples, one short of a window. The zero-length append is itself refused
    // with 1, but GetSpeech still runs and answers 11.
    EXPECT_EQ(f.feed(speechInput().data(), 0).get, 11);
    EXPECT_EQ(f.fe->nFrames, 0);
}

TEST(SarnFront, OneByteAtATimeEqualsWholeChunks)
{
    for (int variant : {0, 1}) {
        Front whole, bytes;
        for (Front* f : {&whole, &bytes}) {
            SarnNAXOFixFrontSetParam(f->fe, 6, variant);
            SarnNAXOFixFrontReset(f->fe);
        }
        std::vector<Front::Call> a, b;
        // 3200 bytes are 100 ms, while one-byte chunks split every sample, so half a sample has to
        // be kept between calls. The two runs make different numbers of calls, so only the joined
        // output, the frame marks and the last status can be compared.
        const std::vector<uint8_t> outA = whole.stream(speechInput(), 3200, &a);
        const std::vector<uint8_t> outB = bytes.stream(speechInput(), 1, &b);
        EXPECT_EQ(outA, outB) << variant;
        EXPECT_FALSE(outA.empty());
        EXPECT_EQ(whole.fe->nBeginFrame, bytes.fe->nBeginFrame);
        EXPECT_EQ(whole.fe->nEndFrame, bytes.fe->nEndFrame);
        EXPECT_EQ(a.back().get, b.back().get);
        EXPECT_EQ(whole.fe->nStatus, 8) << variant;
    }
}

TEST(SarnFront, FullRingIsStickyUntilReset)
{
    Front f;
    std::vector<uint8_t> big(64000, 1);
    // 64000 bytes are 32000 samples, 2 s at 16 kHz. Reaching that count already means full: after
    // the reset 63998 bytes are accepted, and the next sample gives 4.
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, big.data(), 64000), 4);
    EXPECT_EQ(f.feed(big.data(), 320).append, 4);
    const uint8_t* data;
    int n, s, es, t, bm, w;
    EXPECT_EQ(SarnNAXOFixFrontGetSpeech(f.fe, &data, &n, &s, &es, &t, &bm, &w), 4);
    SarnNAXOFixFrontReset(f.fe);
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, big.data(), 63998), 0);
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, big.data(), 2), 4);
    // An odd byte completing a sample into the full ring also gives 4.
    SarnNAXOFixFrontReset(f.fe);
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, big.data(), 63999), 0);
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, big.data(), 1), 4);
}

TEST(SarnFront, EarlyStartHandsOutFromSampleZero)
{
    Front f;
    const std::vector<uint8_t>& in = speechInput();
    std::vector<uint8_t> all;
    size_t fed = 0;
    int calls = 0;
    // Each call brings two 160-sample frames, so 40 calls cover just the 80 silent frames at the
    // start of the input.
    for (size_t off = 0; off + 640 <= in.size() && calls < 40; off += 640, ++calls) {
        Front::Call c = f.feed(in.data() + off, 640);
        fed += 640;
        all.insert(all.end(), c.out.begin(), c.out.end());
        // Output stops one frame short of the count: with nFrames at 3, two frames or 640 bytes
        // have been handed out.
        if (f.fe->nFrames >= 2) {
            // Up to the current frame, from sample 0, before the VAD has decided anything.
            EXPECT_EQ(all.size(), (size_t)(f.fe->nFrames - 1) * 320) << calls;
            EXPECT_EQ(f.fe->nBeginFrame, 0);
        }
    }
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), in.begin()));
}

TEST(SarnFront, OutputIsContiguousAndNeverAheadOfInput)
{
    for (int early : {1, 0}) {
        for (size_t chunk : {333u, 1280u, 7000u}) {
            Front f;
            SarnNAXOFixFrontSetParam(f.fe, 4, early);
            SarnNAXOFixFrontReset(f.fe);
            // Set on both sides of the reset, so the chosen value is in force whether or not the
            // reset restores a default.
            SarnNAXOFixFrontSetParam(f.fe, 4, early);
            const std::vector<uint8_t>& in = speechInput();
            std::vector<uint8_t> all;
            size_t fed = 0, firstAt = 0;
            bool first = true;
            for (size_t off = 0; off < in.size(); off += chunk) {
                const int n = (int)std::min(chunk, in.size() - off);
                Front::Call c = f.feed(in.data() + off, n);
                fed += (size_t)n;
                if (!c.out.empty() && first) {
                    first = false;
                    // A frame is 160 samples of 2 bytes, so the begin frame times 320 is the byte
                    // offset of the first output in the input.
                    firstAt = (size_t)f.fe->nBeginFrame * 320;
                }
                all.insert(all.end(), c.out.begin(), c.out.end());
                ASSERT_LE(firstAt + all.size(), fed) << chunk;
            }
            ASSERT_FALSE(all.empty()) << early << " " << chunk;
            if (early)
                EXPECT_EQ(firstAt, 0u);
            else
                EXPECT_GT(firstAt, 0u);
            // With that offset applied, the joined output must match the input byte for byte, so a
            // gap or a repeat between calls would show here.
            EXPECT_TRUE(std::equal(all.begin(), all.end(), in.begin() + (long)firstAt)) << early << " " << chunk;
        }
    }
}

TEST(SarnFront, EndOfSpeechIsStickyAnd9TurnsInto8)
{
    // At 8 kHz the whole utterance with its closing silence fits in the ring at once.
    Front f(8000);
    SarnNAXOFixFrontSetParam(f.fe, 4, 0);
    SarnNAXOFixFrontSetParam(f.fe, 8, 0);
    SarnNAXOFixFrontReset(f.fe);
    SarnNAXOFixFrontSetParam(f.fe, 4, 0);
    // 290 frames of 80 samples take 46400 bytes, below the 64000 at which the ring is full; at 16
    // kHz they would take twice that and overflow it. The single GetSpeech below therefore has to
    // work through the whole utterance.
    const std::vector<uint8_t> in = bytesOf(spans({{80, false}, {60, true}, {150, false}}, 3, 8000));
    ASSERT_EQ(SarnNAXOFixFrontAppendData(f.fe, in.data(), (int)in.size()), 0);
    const uint8_t* data;
    int n, s, es, t, bm, w;
    EXPECT_EQ(SarnNAXOFixFrontGetSpeech(f.fe, &data, &n, &s, &es, &t, &bm, &w), 8);
    // Begin to end of the utterance, less the back-off, all handed out in this call.
    EXPECT_GE(n, 60 * 160);
    // The end status stays, but the speech was already handed out, so no bytes come a second time.
    EXPECT_EQ(SarnNAXOFixFrontGetSpeech(f.fe, &data, &n, &s, &es, &t, &bm, &w), 8);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, in.data(), 2), 8);
    // A 9 (begin and end within one call) is reported once, then 8, by both operations.
    f.fe->nStatus = 9;
    EXPECT_EQ(SarnNAXOFixFrontGetSpeech(f.fe, &data, &n, &s, &es, &t, &bm, &w), 8);
    // The status is written directly to reach the append path: the append must turn 9 into 8
    // itself, and the GetSpeech after it must still see 8.
    f.fe->nStatus = 9;
    EXPECT_EQ(SarnNAXOFixFrontAppendData(f.fe, in.data(), 2), 8);
    EXPECT_EQ(SarnNAXOFixFrontGetSpeech(f.fe, &data, &n, &s, &es, &t, &bm, &w), 8);
}
