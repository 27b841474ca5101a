/*
 * Encodes generated tone bursts with the Speex encoder and feeds the result to the decoder, in the
 * 8 kHz and the 16 kHz form. The encoded stream is a chain of frames, each led by its length byte.
 * The decoder handle keeps unfinished input and samples that did not fit, so what one call returns
 * depends on the calls before it on the same handle. Most tests encode with a short-lived encoder
 * and decode through a scoped handle; the last one goes through the codec class instead.
 */
#include "CodecTestAudio.h"

#include "CodecResult.h"
#include "SpeexCodec.h"
#include "SpeexDec.h"
#include "SpeexEnc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks with EXPECT because a fatal ASSERT cannot be used in a function that returns a value; a
// failed encode therefore shows up again in the caller as a wrong stream.
std::string encodeSpeex(int wideband, const std::vector<int16_t>& pcm, int quality = 8)
{
    SpeexEncHandle* h = nullptr;
    EXPECT_EQ(speexEncoderCreate(&h, wideband), 0);
    std::string out;
    EXPECT_EQ(runGlue(speexEncode, h, asBytes(pcm), out, 65536, quality), 0);
    speexEncoderDestroy(h);
    return out;
}

// Ties one decoder handle to a scope. Tests make a new one for each case, so no kept input or
// samples carry over.
struct Dec {
    SpeexDecHandle* h = nullptr;
    explicit Dec(int wideband) { EXPECT_EQ(speexDecoderCreate(&h, wideband), 0); }
    ~Dec() { speexDecoderDestroy(h); }
    // Output is added behind what out already holds, which the split and the short-output tests
    // rely on. The default capacity of 1048576 bytes has room for 1638 wideband frames of 640
    // bytes.
    int decode(const std::string& data, std::string& out, int capacity = 1 << 20)
    {
        return runGlue(speexDecode, h, data, out, capacity);
    }
};

TEST(SpeexGlue, FramingOfTheEncodedStream)
{
    for (int wideband : {0, 1}) {
        // 20 ms are 320 samples at 16 kHz and 160 at 8 kHz, so a decoded frame takes 640 or 320
        // bytes.
        const int frameSamples = wideband ? 320 : 160;
        const std::string framed = encodeSpeex(wideband, toneBurst(wideband ? 16000 : 8000, 100, 0));
        // 100 ms: five frames of 20 ms, each a length byte and that many bytes.
        size_t pos = 0;
        int frames = 0;
        while (pos < framed.size()) {
            const int n = uint8_t(framed[pos]);
            ASSERT_GT(n, 0);
            ASSERT_LE(n, 127);
            pos += 1 + n;
            ++frames;
        }
        // A last frame that was cut off would carry pos past the end, so equality shows that the
        // final frame is complete.
        EXPECT_EQ(pos, framed.size());
        EXPECT_EQ(frames, 5) << wideband;
        Dec dec(wideband);
        std::string pcm;
        ASSERT_EQ(dec.decode(framed, pcm), 0);
        EXPECT_EQ(pcm.size(), size_t(5 * frameSamples * 2));
    }
}

TEST(SpeexGlue, ASixByteFrameWaitsForMoreData)
{
    const std::string framed = encodeSpeex(1, toneBurst(16000, 40, 0), 0);
    Dec dec(1);
    std::string pcm;
    // The length byte 5 and its five bytes make a formally whole frame, yet the decoder neither
    // decodes nor refuses it.
    const std::string six("\x05\x01\x02\x03\x04\x05", 6);
    EXPECT_EQ(dec.decode(six, pcm), 0);
    EXPECT_TRUE(pcm.empty());
    EXPECT_EQ(dec.h->splitter.fill, 6) << "kept for the next call";
}

TEST(SpeexGlue, SplitAnywhereDecodesAsTheWhole)
{
    const std::string framed = encodeSpeex(1, toneBurst(16000, 200, 50));
    std::string whole;
    {
        Dec dec(1);
        ASSERT_EQ(dec.decode(framed, whole), 0);
    }
    // Both ends are included: at cut 0 and at the full size one of the two calls gets empty input
    // and must still return 0.
    for (size_t cut = 0; cut <= framed.size(); ++cut) {
        Dec dec(1);
        std::string pieces;
        ASSERT_EQ(dec.decode(framed.substr(0, cut), pieces), 0);
        ASSERT_EQ(dec.decode(framed.substr(cut), pieces), 0);
        ASSERT_EQ(pieces, whole) << cut;
    }
}

TEST(SpeexGlue, AnOddOutputAddressGetsTheSameSamples)
{
    const std::string framed = encodeSpeex(1, toneBurst(16000, 100, 0));
    Dec aligned(1);
    std::string want;
    ASSERT_EQ(aligned.decode(framed, want), 0);
    ASSERT_EQ(want.size(), 5u * 640);
    // Samples are written in place only where they are aligned.
    std::vector<char> block(want.size() + 1, 'x');
    Dec odd(1);
    // Goes in as the room in bytes and comes back as the bytes written.
    int length = int(want.size());
    ASSERT_EQ(speexDecode(odd.h, framed.data(), int(framed.size()), block.data() + 1, &length), 0);
    ASSERT_EQ(length, int(want.size()));
    EXPECT_EQ(block[0], 'x');
    EXPECT_EQ(std::string(block.data() + 1, want.size()), want);
}

TEST(SpeexGlue, OutputOneByteShortAndBadLengths)
{
    const std::string framed = encodeSpeex(1, toneBurst(16000, 60, 0));
    Dec dec(1);
    std::string out;
    // 60 ms give three frames. With 1279 bytes of room the first 640 fit and the second frame
    // misses by one byte; the third is left unread, so the empty call below brings the total to
    // 1280 and not 1920.
    EXPECT_EQ(dec.decode(framed, out, 2 * 640 - 1), CODEC_NO_SPACE);
    EXPECT_EQ(out.size(), 640u);
    // The frame that did not fit comes with the next call; input behind it was not taken.
    EXPECT_EQ(dec.decode(std::string(), out), 0);
    EXPECT_EQ(out.size(), 2u * 640);

    // A length byte of 0 or of 128 and above is no frame.
    for (char bad : {'\x00', '\x80', '\xff'}) {
        Dec d(1);
        std::string pcm;
        EXPECT_EQ(d.decode(std::string(1, bad) + std::string(10, 'x'), pcm), CODEC_FRAME_FAILED) << int(bad);
    }
    EXPECT_EQ(speexEncoderCreate(nullptr, 1), CODEC_NULL_OUTPUT);
    char buf[4];
    int len = 4;
    EXPECT_EQ(speexDecode(nullptr, "abcdefgh", 8, buf, &len), CODEC_NO_HANDLE);
}

TEST(SpeexGlue, EncodeAndDecodeKeepLevelAndTiming)
{
    for (int wideband : {0, 1}) {
        const int rate = wideband ? 16000 : 8000;
        const auto input = toneBurst(rate, 400, 100, 440, 6000);
        const std::string framed = encodeSpeex(wideband, input);
        Dec dec(wideband);
        std::string pcm;
        ASSERT_EQ(dec.decode(framed, pcm), 0);
        const auto output = asSamples(pcm);
        ASSERT_EQ(output.size(), input.size());
        // The decoded tone may not start before the input's and at most 30 ms after it: 480
        // samples at 16 kHz, 240 at 8 kHz.
        const long lag = onsetOf(output, 2000) - onsetOf(input, 2000);
        EXPECT_GE(lag, 0);
        EXPECT_LE(lag, rate * 30 / 1000) << wideband;
        // Levels are compared from 200 ms on, and may differ by 30 percent either way.
        EXPECT_NEAR(rms(output, rate / 5, output.size()) / rms(input, rate / 5, input.size()), 1.0, 0.3) << wideband;
    }
}

TEST(SpeexCodecClass, EncodesAndDecodesThroughTheHandles)
{
    android::sp<AudioCodec> codec = new SpeexCodec();
    ASSERT_EQ(codec->initEncoder(1), 0);
    ASSERT_EQ(codec->initDecoder(1), 0);
    const std::string pcm = asBytes(toneBurst(16000, 100, 0));
    std::string framed(4096, '\0');
    int len = int(framed.size());
    ASSERT_EQ(codec->encode(pcm.data(), int(pcm.size()), &framed[0], &len, 8), 0);
    std::string out(8192, '\0');
    int outLen = int(out.size());
    // Passes len, the size the encoder reported, since the rest of the 4096 bytes is still zero
    // and a zero length byte is no frame.
    ASSERT_EQ(codec->decode(framed.data(), len, &out[0], &outLen), 0);
    EXPECT_EQ(outLen, int(pcm.size()));
    EXPECT_EQ(codec->destroyDecoder(), 0);
    EXPECT_EQ(codec->decode(framed.data(), len, &out[0], &outLen), CODEC_NO_HANDLE);
}

} // namespace
