/*
 * Builds Ogg-Opus streams in memory. oggOpusStream encodes PCM with libopus and hands the packets
 * to an OggWriter, which lets libogg form the pages and gathers them in bytes. A packet reaches
 * bytes only after a flush or pageout, so the order of these calls decides the page layout.
 * handPage goes round the writer for layouts that libogg would not produce, and opusHead supplies
 * an identification header whose fields a test can set wrongly.
 */
#ifndef TESTS_SDK_CODEC_OGGTESTSTREAM_H
#define TESTS_SDK_CODEC_OGGTESTSTREAM_H

#include <ogg/ogg.h>
#include <opus/opus.h>

#include <cstdint>
#include <string>
#include <vector>

// Ogg-Opus streams made with libogg and libopus for the tests and the fuzz seeds.


inline std::string opusHead(int version = 1, int rate = 16000, int channels = 1)
{
    // The bytes not set below stay zero: output gain at 16 and 17, mapping family at 18.
    unsigned char h[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    h[8] = static_cast<unsigned char>(version);
    h[9] = static_cast<unsigned char>(channels);
    h[10] = 0x38; // pre-skip 312
    h[11] = 0x01;
    // Low byte first, so 16000 (0x3E80) is written as 80 3E 00 00.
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
        // The cast only meets libogg's non-const field. ogg_stream_packetin copies the bytes, so
        // data may be a temporary.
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
        // Flush forces out whatever is waiting, while pageout below gives a page only once libogg
        // holds enough for one or the stream begins or ends.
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
    // Set up by the constructor and released by the destructor, so a writer is to be used in place
    // and not copied.
    ogg_stream_state os_;
    ogg_int64_t packetNo_ = 0;
};

// One page made by hand (libogg puts the first packet alone on the first page).
inline std::string handPage(int serial, int sequence, int flags, const std::vector<std::string>& packets)
{
    std::string lacing, body;
    for (const std::string& packet : packets) {
        size_t left = packet.size();
        // A lacing value below 255 ends a packet, so a multiple of 255 needs a closing zero: 300
        // bytes give 255, 45 and 510 give 255, 255, 0. An empty packet gives a single 0.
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
    // Room for the checksum, which has to be zero until ogg_page_checksum_set fills it in through
    // og.header.
    header += std::string(4, '\0');
    // The count is one byte, so the packets of a page may need at most 255 lacing values.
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
inline std::string oggOpusStream(const std::vector<int16_t>& pcm, int serial, const std::string& head = opusHead())
{
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    OggWriter w(serial);
    w.packet(head, true, false, 0);
    w.flush();
    w.packet(std::string("OpusTags\0\0\0\0\0\0\0\0", 16), false, false, 0);
    w.flush();
    // Samples behind the last full 320 are left out; 700 samples make two frames.
    const size_t frames = pcm.size() / 320;
    for (size_t f = 0; f < frames; ++f) {
        unsigned char out[640];
        const int n = opus_encode(enc, pcm.data() + f * 320, 320, out, sizeof out);
        // Granule positions count at 48 kHz whatever the input rate, 960 for 20 ms, so the third
        // packet carries 2880. The last frame also ends the stream.
        w.packet(std::string(reinterpret_cast<char*>(out), n), false, f + 1 == frames, ogg_int64_t(f + 1) * 960);
        // Four packets to a page: ten frames make pages of 4, 4 and 2. When the count is a
        // multiple of four, the flush after the loop finds nothing.
        if (f % 4 == 3)
            w.flush();
    }
    w.flush();
    opus_encoder_destroy(enc);
    return w.bytes;
}



#endif
