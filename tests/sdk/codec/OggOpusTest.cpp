#include "CodecTestAudio.h"

#include "CodecResult.h"
#include "OpusDec.h"
#include "OpusHeader.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <cstring>

namespace {

std::string opusHead(int version = 1, int rate = 16000, int channels = 1)
{
    unsigned char h[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    h[8] = static_cast<unsigned char>(version);
    h[9] = static_cast<unsigned char>(channels);
    h[10] = 0x38; // pre-skip 312
    h[11] = 0x01;
    h[12] = rate & 0xff;
    h[13] = (rate >> 8) & 0xff;
    h[14] = (rate >> 16) & 0xff;
    h[15] = (rate >> 24) & 0xff;
    return std::string(reinterpret_cast<char*>(h), sizeof h);
}

// Writes one logical Ogg-Opus stream with libogg: header pages, then audio
// packets of 20 ms, several to a page.
class OggWriter {
public:
    explicit OggWriter(int serial) { ogg_stream_init(&os_, serial); }
    ~OggWriter() { ogg_stream_clear(&os_); }

    void packet(const std::string& data, bool bos, bool eos, ogg_int64_t granule)
    {
        ogg_packet p{};
        p.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(data.data()));
        p.bytes = long(data.size());
        p.b_o_s = bos;
        p.e_o_s = eos;
        p.granulepos = granule;
        p.packetno = packetNo_++;
        ogg_stream_packetin(&os_, &p);
    }
    void flush()
    {
        ogg_page og;
        while (ogg_stream_flush(&os_, &og))
            append(og);
    }
    void pageout()
    {
        ogg_page og;
        while (ogg_stream_pageout(&os_, &og))
            append(og);
    }
    std::string bytes;

private:
    void append(const ogg_page& og)
    {
        bytes.append(reinterpret_cast<const char*>(og.header), og.header_len);
        bytes.append(reinterpret_cast<const char*>(og.body), og.body_len);
    }
    ogg_stream_state os_;
    ogg_int64_t packetNo_ = 0;
};

// One page made by hand (libogg puts the first packet alone on the first page).
std::string handPage(int serial, int sequence, int flags, const std::vector<std::string>& packets)
{
    std::string lacing, body;
    for (const std::string& packet : packets) {
        size_t left = packet.size();
        do {
            const size_t seg = left < 255 ? left : 255;
            lacing += char(seg);
            left -= seg;
            if (seg < 255)
                break;
        } while (true);
        body += packet;
    }
    std::string header("OggS", 4);
    header += char(0);
    header += char(flags);
    header += std::string(8, '\0'); // granule position
    for (int i = 0; i < 4; ++i)
        header += char((serial >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i)
        header += char((sequence >> (8 * i)) & 0xff);
    header += std::string(4, '\0');
    header += char(lacing.size());
    header += lacing;
    ogg_page og;
    og.header = reinterpret_cast<unsigned char*>(&header[0]);
    og.header_len = long(header.size());
    og.body = reinterpret_cast<unsigned char*>(&body[0]);
    og.body_len = long(body.size());
    ogg_page_checksum_set(&og);
    return header + body;
}

// A complete stream of the given PCM (16 kHz); headers on pages of their own.
std::string oggOpusStream(const std::vector<int16_t>& pcm, int serial, const std::string& head = opusHead())
{
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    OggWriter w(serial);
    w.packet(head, true, false, 0);
    w.flush();
    w.packet(std::string("OpusTags\0\0\0\0\0\0\0\0", 16), false, false, 0);
    w.flush();
    const size_t frames = pcm.size() / 320;
    for (size_t f = 0; f < frames; ++f) {
        unsigned char out[640];
        const int n = opus_encode(enc, pcm.data() + f * 320, 320, out, sizeof out);
        w.packet(std::string(reinterpret_cast<char*>(out), n), false, f + 1 == frames, ogg_int64_t(f + 1) * 960);
        if (f % 4 == 3)
            w.flush();
    }
    w.flush();
    opus_encoder_destroy(enc);
    return w.bytes;
}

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
    EXPECT_EQ(output.size(), input.size());
    const long lag = onsetOf(output, 2000) - onsetOf(input, 2000);
    EXPECT_GE(lag, 0);
    EXPECT_LE(lag, 160);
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
    EXPECT_EQ(dec.decode(ogg.substr(0, headerPages), pieces), -1);
    EXPECT_TRUE(pieces.empty());
    for (size_t pos = headerPages; pos < ogg.size(); pos += 37)
        dec.decode(ogg.substr(pos, 37), pieces);
    EXPECT_EQ(pieces, whole);
}

TEST(OggOpus, ChainedStreamsDecodeOneAfterTheOther)
{
    const auto a = toneBurst(16000, 200, 0, 440);
    const auto b = toneBurst(16000, 100, 0, 880);
    const std::string chained = oggOpusStream(a, 11) + oggOpusStream(b, 12);
    OggDec dec;
    std::string pcm;
    ASSERT_EQ(dec.decode(chained, pcm), 0);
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
    EXPECT_EQ(h.preskip, 312);
    std::string v15 = opusHead(15) + "more";
    EXPECT_EQ(opusHeaderParse(reinterpret_cast<const unsigned char*>(v15.data()), int(v15.size()), &h), 0)
        << "later versions may add bytes";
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
