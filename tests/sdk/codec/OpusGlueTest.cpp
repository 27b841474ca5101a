/*
 * Drives the Opus encode and decode glue through raw handles, and through OpusCodec at the end.
 * Enc and Dec each own a handle and pass calls on to runGlue, which appends the output, so a test
 * can split input or shrink the output buffer and compare the sum with an undivided run. Packets
 * travel behind a two-byte length, high byte first. The handles keep pending input, held output
 * and codec history between calls, so runs that are to be compared start from new ones.
 */
#include "CodecTestAudio.h"

#include "CodecResult.h"
#include "OpusCodec.h"
#include "OpusDec.h"
#include "OpusEnc.h"

#include <gtest/gtest.h>

#include <opus/opus.h>

namespace {

// Owns one encoder handle. A capacity below what the input needs is how a test brings about
// CODEC_NO_SPACE.
struct Enc {
    OpusEncHandle* h = nullptr;
    explicit Enc(int mode) { EXPECT_EQ(opusEncoderCreate(&h, mode), 0); }
    ~Enc() { opusEncoderDestroy(h); }
    int encode(const std::string& pcm, std::string& out, int bitRate = 16000, int capacity = 65536)
    {
        return runGlue(opusEncode, h, pcm, out, capacity, bitRate, true);
    }
};

// Owns one decoder handle; bytes of an unfinished packet stay in it until a later decode call
// brings the rest.
struct Dec {
    OpusDecHandle* h = nullptr;
    explicit Dec(int mode) { EXPECT_EQ(opusDecoderCreate(&h, mode), 0); }
    ~Dec() { opusDecoderDestroy(h); }
    int decode(const std::string& data, std::string& out, int capacity = 1 << 20)
    {
        return runGlue(opusDecode, h, data, out, capacity);
    }
};

// Framed 16 kHz packets of a tone that starts after a quarter of the time. If packets is given, it
// receives the count found by walking the length prefixes.
std::string encodedSpeech(int ms, int* packets = nullptr)
{
    Enc enc(1);
    std::string framed;
    EXPECT_EQ(enc.encode(asBytes(toneBurst(16000, ms, ms / 4)), framed), 0);
    if (packets) {
        *packets = 0;
        // The bound makes sure both prefix bytes are there. A prefix of 00 28 stands for 40 bytes
        // and moves pos on by 42.
        for (size_t pos = 0; pos + 2 <= framed.size(); ++(*packets))
            pos += 2 + ((uint8_t(framed[pos]) << 8) | uint8_t(framed[pos + 1]));
    }
    return framed;
}

TEST(OpusGlue, ThirtyMsGiveOnePacketAndKeepTenPending)
{
    Enc enc(1);
    const std::string pcm = asBytes(toneBurst(16000, 40, 0));
    std::string out;
    // 960 bytes are one frame of 640 and a rest of 320, which is what fill counts below.
    ASSERT_EQ(enc.encode(pcm.substr(0, 960), out), 0); // 30 ms at 16 kHz
    ASSERT_GE(out.size(), 3u);
    const int first = (uint8_t(out[0]) << 8) | uint8_t(out[1]);
    EXPECT_EQ(out.size(), size_t(2 + first)) << "exactly one packet";
    EXPECT_EQ(enc.h->framer.fill, 320) << "10 ms pending";
    std::string second;
    ASSERT_EQ(enc.encode(pcm.substr(960, 320), second), 0);
    EXPECT_GT(second.size(), 2u) << "the next 10 ms complete a second packet";
    EXPECT_EQ(enc.h->framer.fill, 0);
}

TEST(OpusGlue, FramedStreamSplitAnywhereDecodesAsTheWhole)
{
    int packets = 0;
    const std::string framed = encodedSpeech(200, &packets);
    ASSERT_EQ(packets, 10);
    std::string whole;
    {
        Dec dec(1);
        ASSERT_EQ(dec.decode(framed, whole), 0);
    }
    // 16 samples of two bytes make 32 bytes per ms, so ten packets give 6400 bytes.
    ASSERT_EQ(whole.size(), 200u * 32);
    // Every cut, the ones inside a length prefix (offsets 1, 2 + len + 1, ...) included.
    for (size_t cut = 0; cut <= framed.size(); ++cut) {
        // A new decoder for each cut, because the history left by the previous run would change
        // the PCM.
        Dec dec(1);
        std::string pieces;
        ASSERT_EQ(dec.decode(framed.substr(0, cut), pieces), 0) << cut;
        ASSERT_EQ(dec.decode(framed.substr(cut), pieces), 0) << cut;
        ASSERT_EQ(pieces, whole) << "cut at " << cut;
    }
    // And byte by byte.
    Dec dec(1);
    std::string bytewise;
    // A call that completes no packet still returns 0 here, whereas Ogg input gives -1 while only
    // headers have arrived.
    for (char c : framed)
        ASSERT_EQ(dec.decode(std::string(1, c), bytewise), 0);
    EXPECT_EQ(bytewise, whole);
}

TEST(OpusGlue, OutputOneByteShortKeepsTheFrameForTheNextCall)
{
    const std::string framed = encodedSpeech(60);
    Dec dec(1);
    std::string out;
    // Room for two frames of 640 bytes less one byte: the first fits, the second waits.
    EXPECT_EQ(dec.decode(framed, out, 2 * 640 - 1), CODEC_NO_SPACE);
    EXPECT_EQ(out.size(), 640u);
    // The frame that did not fit comes with the next call; input behind it was not taken.
    EXPECT_EQ(dec.decode(std::string(), out), 0);
    // Only the second frame was held. The third of the 60 ms was never taken in and is not fed
    // again, so the comparison below covers just the first 1280 bytes.
    ASSERT_EQ(out.size(), 2u * 640);

    Dec whole(1);
    std::string reference;
    ASSERT_EQ(whole.decode(framed, reference), 0);
    EXPECT_TRUE(out == reference.substr(0, out.size()));
}

TEST(OpusGlue, EncoderOutputOneByteShortHoldsTheCodedPacket)
{
    const std::string pcm = asBytes(toneBurst(16000, 40, 0));
    // Two encoders with the same settings and input give the same bytes, so the output of a can
    // stand as the reference for b.
    Enc a(1), b(1);
    std::string all;
    ASSERT_EQ(a.encode(pcm, all), 0);
    const int first = 2 + ((uint8_t(all[0]) << 8) | uint8_t(all[1]));
    std::string pieces;
    EXPECT_EQ(b.encode(pcm, pieces, 16000, int(all.size()) - 1), CODEC_NO_SPACE);
    EXPECT_EQ(pieces.size(), size_t(first));
    // The PCM was taken in full by the call before, so empty input is enough to bring out the
    // second packet. Coding it anew would advance the encoder and could change the bytes.
    EXPECT_EQ(b.encode(std::string(), pieces), 0);
    EXPECT_EQ(pieces, all);
}

TEST(OpusGlue, BitRateIsTakenAsSixteenBits)
{
    struct Case {
        int setting;
        int result;
        opus_int32 applied;
    };
    // 40000 wraps to -25536, which opus refuses; 65536 + 24000 wraps to 24000;
    // 65535 wraps to -1, the maximum bit rate.
    const Case cases[] = {{16000, 0, 16000}, {32767, 0, 32767}, {40000, CODEC_SETTING_REFUSED, 0},
                          {65536 + 24000, 0, 24000}, {65535, 0, OPUS_BITRATE_MAX}};
    for (const Case& c : cases) {
        Enc enc(1);
        std::string out;
        EXPECT_EQ(enc.encode(asBytes(toneBurst(16000, 20, 0)), out, c.setting), c.result) << c.setting;
        if (c.result == 0) {
            opus_int32 applied = 0;
            opus_encoder_ctl(enc.h->encoder, OPUS_GET_BITRATE(&applied));
            // For the maximum setting libopus reports the rate it works out and not the constant,
            // so there is no fixed value to compare.
            if (c.applied != OPUS_BITRATE_MAX) {
                EXPECT_EQ(applied, c.applied) << c.setting;
            }
        }
    }
}

TEST(OpusGlue, ErrorsOfTheHandles)
{
    EXPECT_EQ(opusEncoderCreate(nullptr, 1), CODEC_NULL_OUTPUT);
    EXPECT_EQ(opusDecoderCreate(nullptr, 1), CODEC_NULL_OUTPUT);
    char out[16];
    int len = sizeof out;
    EXPECT_EQ(opusEncode(nullptr, "ab", 2, out, &len, 16000, true), CODEC_NO_HANDLE);
    EXPECT_EQ(opusDecode(nullptr, "ab", 2, out, &len), CODEC_NO_HANDLE);
    EXPECT_EQ(opusEncoderDestroy(nullptr), CODEC_NO_HANDLE);
    EXPECT_EQ(opusDecoderDestroy(nullptr), CODEC_NO_HANDLE);

    Dec dec(1);
    std::string pcm;
    EXPECT_EQ(dec.decode(std::string("\x00\x00zzzzzz", 8), pcm), CODEC_FRAME_FAILED) << "zero length prefix";
    Dec junk(1);
    // The prefix announces three bytes and all three are there, so the length is in order; it is
    // their content that makes no valid Opus packet.
    EXPECT_EQ(junk.decode(std::string("\x00\x03\xff\xff\xff\x00\x01", 7), pcm), CODEC_FRAME_FAILED);
    Dec huge(1);
    // The prefix 7f 7f announces 32639 bytes, so no frame completes and the input can only pile
    // up.
    EXPECT_EQ(huge.decode(std::string(2600, '\x7f'), pcm), CODEC_NO_SPACE) << "more than 2560 bytes pending";
}

TEST(OpusGlue, EncodeAndDecodeKeepLevelAndTiming)
{
    for (int mode : {0, 1, 3}) {
        // Mode 0 runs at 8 kHz, 1 at 16 kHz and 3 at 24 kHz. The limits below scale with the rate,
        // so 10 ms are 80, 160 or 240 samples.
        const int rate = mode == 0 ? 8000 : mode == 3 ? 24000 : 16000;
        const auto input = toneBurst(rate, 400, 100);
        Enc enc(mode);
        std::string framed;
        ASSERT_EQ(enc.encode(asBytes(input), framed, 24000), 0);
        Dec dec(mode);
        std::string pcm;
        ASSERT_EQ(dec.decode(framed, pcm), 0);
        const auto output = asSamples(pcm);
        ASSERT_EQ(output.size(), input.size()) << "one frame out per frame in";
        const long lag = onsetOf(output, 2000) - onsetOf(input, 2000);
        EXPECT_GE(lag, 0) << mode;
        EXPECT_LE(lag, rate * 10 / 1000) << "within 10 ms, mode " << mode;
        // rate / 5 is the sample at 200 ms, 100 ms after the onset, so the silence and the start
        // of the tone do not count.
        const double in = rms(input, rate / 5, input.size());
        const double out = rms(output, rate / 5, output.size());
        EXPECT_NEAR(out / in, 1.0, 0.25) << "level, mode " << mode;
    }
}

TEST(OpusCodecClass, MapsToTheHandles)
{
    android::sp<AudioCodec> codec = new OpusCodec();
    // No encoder exists yet, and this is reported even though the output pointers are null.
    EXPECT_EQ(codec->encode("x", 1, nullptr, nullptr, 0), CODEC_NO_HANDLE);
    ASSERT_EQ(codec->initEncoder(1), 0);
    EXPECT_EQ(codec->initEncoder(1), 0) << "a second init keeps the handle";
    ASSERT_EQ(codec->initDecoder(1), 0);
    const std::string pcm = asBytes(toneBurst(16000, 100, 0));
    std::string framed(4096, '\0');
    int len = int(framed.size());
    ASSERT_EQ(codec->encode(pcm.data(), int(pcm.size()), &framed[0], &len, 16000), 0);
    std::string out(8192, '\0');
    int outLen = int(out.size());
    // len now holds the number of bytes encode wrote and so serves as the input size; outLen
    // starts as the capacity and ends as the 3200 bytes of five frames.
    ASSERT_EQ(codec->decode(framed.data(), len, &out[0], &outLen), 0);
    EXPECT_EQ(outLen, int(pcm.size()));
    EXPECT_EQ(codec->destroyEncoder(), 0);
    // The first destroy leaves the object without an encoder, so a second one has nothing to
    // release and says so.
    EXPECT_EQ(codec->destroyEncoder(), CODEC_NO_HANDLE);
    EXPECT_EQ(codec->destroyDecoder(), 0);
    EXPECT_EQ(codec->initDecoder(3), 0) << "a destroyed handle can be made again";
}

} // namespace
