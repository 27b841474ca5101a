/*
 * Decodes Ogg-Opus streams through the opusDecode glue and checks the PCM, the return codes and
 * the header parser. The streams come from oggOpusStream, or from handPage where a page layout is
 * needed that the writer does not give. A decoder carries its state from call to call, so tests
 * feed one OggDec in pieces to check resuming and make a new one for an independent run. The PCM
 * of a whole decode serves as the reference for the split ones.
 */
#include "CodecTestAudio.h"

#include "CodecResult.h"
#include "OpusDec.h"
#include "OpusHeader.h"
#include "OggTestStream.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <cstring>

namespace {

// Owns one decoder handle made with mode 2, the one these tests use for Ogg input. decode appends
// to out, so the PCM of several calls adds up there.
struct OggDec {
    OpusDecHandle* h = nullptr;
    OggDec() { EXPECT_EQ(opusDecoderCreate(&h, 2), 0); }
    ~OggDec() { opusDecoderDestroy(h); }
    int decode(const std::string& data, std::string& out, int capacity = 1 << 20)
    {
        return runGlue(opusDecode, h, data, out, capacity);
    }
};

TEST(OggOpus, StreamDecodesWithLevelAndTiming)
{
    const auto input = toneBurst(16000, 400, 100);
    const std::string ogg = oggOpusStream(input, 7);
    OggDec dec;
    std::string pcm;
    ASSERT_EQ(dec.decode(ogg, pcm), 0);
    const auto output = asSamples(pcm);
    // 400 ms are 20 packets of 320 samples, 6400 in and 6400 out: the pre-skip named in the header
    // is not expected to shorten the output.
    EXPECT_EQ(output.size(), input.size());
    const long lag = onsetOf(output, 2000) - onsetOf(input, 2000);
    EXPECT_GE(lag, 0);
    EXPECT_LE(lag, 160);
    // Levels are compared from sample 3200 (200 ms) on, 100 ms after the onset, which keeps the
    // start of the tone out of the measure.
    EXPECT_NEAR(rms(output, 3200, output.size()) / rms(input, 3200, input.size()), 1.0, 0.25);
}

TEST(OggOpus, HeadersAloneGiveMinusOneAndPiecesDecodeAsTheWhole)
{
    const std::string ogg = oggOpusStream(toneBurst(16000, 200, 0), 7);
    std::string whole;
    {
        OggDec dec;
        ASSERT_EQ(dec.decode(ogg, whole), 0);
    }
    OggDec dec;
    std::string pieces;
    // The two header pages: nothing decodable yet.
    const size_t headerPages = 28 + 19 + 28 + 16;
    // 28 is the 27-byte page header with one lacing value; with the 19 bytes of OpusHead and the
    // 16 of OpusTags the two pages take 91 bytes.
    EXPECT_EQ(dec.decode(ogg.substr(0, headerPages), pieces), -1);
    EXPECT_TRUE(pieces.empty());
    // A piece of 37 bytes need not complete a page, so only the collected PCM is compared and not
    // the result of each call.
    for (size_t pos = headerPages; pos < ogg.size(); pos += 37)
        dec.decode(ogg.substr(pos, 37), pieces);
    EXPECT_EQ(pieces, whole);
}

TEST(OggOpus, OutputShortAndLeadingGarbage)
{
    const std::string ogg = oggOpusStream(toneBurst(16000, 100, 0), 4);
    std::string whole;
    {
        OggDec dec;
        ASSERT_EQ(dec.decode(ogg, whole), 0);
        ASSERT_EQ(whole.size(), 3200u);
    }
    // Room for one packet's samples less one byte: nothing fits, the packet waits.
    OggDec dec;
    std::string out;
    EXPECT_EQ(dec.decode(ogg, out, 639), CODEC_NO_SPACE);
    EXPECT_TRUE(out.empty());
    // Empty input asks for what is held. 1279 bytes take one packet of 640 but not two.
    EXPECT_EQ(dec.decode(std::string(), out, 640 * 2 - 1), CODEC_NO_SPACE);
    EXPECT_EQ(out.size(), 640u) << "the held packet, then the next one did not fit";
    // The first call had already taken in the whole stream, so four more packets follow without
    // new input: 640 + 4 * 640 = 3200 bytes.
    EXPECT_EQ(dec.decode(std::string(), out), 0);
    EXPECT_TRUE(out == whole);

    // Bytes before the first page are skipped within the same call.
    OggDec skip;
    std::string pcm;
    EXPECT_EQ(skip.decode("garbage before the stream" + ogg, pcm), 0);
    EXPECT_TRUE(pcm == whole);
}

TEST(OggOpus, ChainedStreamsDecodeOneAfterTheOther)
{
    const auto a = toneBurst(16000, 200, 0, 440);
    const auto b = toneBurst(16000, 100, 0, 880);
    const std::string chained = oggOpusStream(a, 11) + oggOpusStream(b, 12);
    OggDec dec;
    std::string pcm;
    ASSERT_EQ(dec.decode(chained, pcm), 0);
    // 3200 and 1600 samples of two bytes, 9600 bytes in all. The change of serial number must
    // neither drop nor add a packet.
    EXPECT_EQ(pcm.size(), (a.size() + b.size()) * 2);
    EXPECT_EQ(dec.h->serialNo, 12);
}

TEST(OggOpus, InvalidStreams)
{
    struct Case {
        const char* name;
        std::string stream;
        int result;
    };
    std::vector<Case> cases;
    // The upper four bits of the version byte are the major version, so 16 is the first value that
    // is incompatible; 15 is accepted in IdentificationHeaderRules.
    cases.push_back({"version 16", oggOpusStream(toneBurst(16000, 40, 0), 3, opusHead(16)), CODEC_OGG_BAD_HEADER});
    cases.push_back({"no channels", oggOpusStream(toneBurst(16000, 40, 0), 3, opusHead(1, 16000, 0)),
                     CODEC_OGG_BAD_HEADER});
    cases.push_back({"version 1 with extra bytes",
                     oggOpusStream(toneBurst(16000, 40, 0), 3, opusHead() + "x"), CODEC_OGG_BAD_HEADER});
    cases.push_back({"OpusHead with another packet on its page",
                     handPage(5, 0, 2, {opusHead(), std::string("OpusTags\0\0\0\0\0\0\0\0", 16)}),
                     CODEC_OGG_BAD_STREAM});
    {
        // The comment header followed on its page by the first piece of a packet
        // continued on the next page: the page's last lacing value is 255.
        std::string page = handPage(5, 1, 0, {std::string("OpusTags\0\0\0\0\0\0\0\0", 16), std::string(255, 'a')});
        cases.push_back({"comment header page ending in 255", handPage(5, 0, 2, {opusHead()}) + page,
                         CODEC_OGG_BAD_STREAM});
    }
    {
        // The same serial number after audio of that stream: a second identification header.
        const std::string one = oggOpusStream(toneBurst(16000, 40, 0), 9);
        // Unlike the chained streams above, the serial number stays 9, so the second OpusHead
        // counts as part of the same stream.
        cases.push_back({"repeated header, same serial", one + one, CODEC_OGG_BAD_STREAM});
    }
    for (const Case& c : cases) {
        OggDec dec;
        std::string pcm;
        EXPECT_EQ(dec.decode(c.stream, pcm), c.result) << c.name;
    }
}

TEST(OggOpus, IdentificationHeaderRules)
{
    OpusHeader h;
    EXPECT_EQ(opusHeaderParse(reinterpret_cast<const unsigned char*>(opusHead().data()), 19, &h), 0);
    EXPECT_EQ(h.inputSampleRate, 16000u);
    // Stored low byte first: 0x38 + 0x01 * 256 = 56 + 256.
    EXPECT_EQ(h.preskip, 312);
    std::string v15 = opusHead(15) + "more";
    EXPECT_EQ(opusHeaderParse(reinterpret_cast<const unsigned char*>(v15.data()), int(v15.size()), &h), 0)
        << "later versions may add bytes";
    // Mapping family 1 needs a table after the 19 fixed bytes: one stream, one of them coupled,
    // then an index for each of the two channels. One coupled stream decodes to channels 0 and 1,
    // so the indexes 0 and 1 are valid and 5 at offset 22 is not.
    std::string family1 = opusHead(1, 16000, 2);
    family1[18] = 1;
    family1 += std::string("\x01\x01\x00\x01", 4);
    EXPECT_EQ(opusHeaderParse(reinterpret_cast<const unsigned char*>(family1.data()), int(family1.size()), &h), 0);
    family1[22] = 5; // mapping beyond the stream count
    EXPECT_EQ(opusHeaderParse(reinterpret_cast<const unsigned char*>(family1.data()), int(family1.size()), &h), -1);
    std::string three = opusHead(1, 16000, 3);
    EXPECT_EQ(opusHeaderParse(reinterpret_cast<const unsigned char*>(three.data()), 19, &h), -1)
        << "family 0 allows one or two channels";
    EXPECT_EQ(opusHeaderParse(reinterpret_cast<const unsigned char*>(three.data()), 18, &h), -1);
}

} // namespace
