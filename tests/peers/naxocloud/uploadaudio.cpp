/*
 * Turns the bytes of an uploaded stream into 16-bit samples and reduces samples to one loudness
 * figure per window. decodeUpload picks a path by the prefix of the encoding name: raw samples are
 * assembled on the spot, while speex and opus go to helpers that walk length-prefixed units with a
 * decoder made for that one call. Samples are appended to pcm, which is not cleared, so those
 * decoded before a failure stay there. The reason text is written only when the result is false.
 */
#include "uploadaudio.h"

#include <cmath>
#include <opus/opus.h>
#include <speex/speex.h>

namespace {

bool startsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool decodeSpeex(bool wide, const std::string &data, std::vector<int16_t> &pcm, std::string *why)
{
    void *dec = speex_decoder_init(wide ? &speex_wb_mode : &speex_nb_mode);
    int frameSize = 0;
    speex_decoder_ctl(dec, SPEEX_GET_FRAME_SIZE, &frameSize);
    SpeexBits bits;
    speex_bits_init(&bits);
    bool ok = true;
    size_t pos = 0;
    std::vector<spx_int16_t> out(static_cast<size_t>(frameSize));
    while (pos < data.size()) {
        // Without the unsigned cast, a length byte of 200 would read as -56 where char is signed.
        const int len = static_cast<unsigned char>(data[pos]);
        // The length byte counts too: at pos 0 with len 42, data must hold at least 43 bytes.
        if (len == 0 || pos + 1 + size_t(len) > data.size()) {
            *why = "speex frame cut at " + std::to_string(pos);
            ok = false;
            break;
        }
        speex_bits_read_from(&bits, const_cast<char *>(data.data() + pos + 1), len);
        if (speex_decode_int(dec, &bits, out.data()) != 0) {
            *why = "speex frame refused at " + std::to_string(pos);
            ok = false;
            break;
        }
        pcm.insert(pcm.end(), out.begin(), out.end());
        pos += 1 + size_t(len);
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(dec);
    return ok;
}

bool decodeOpus(bool wide, const std::string &data, std::vector<int16_t> &pcm, std::string *why)
{
    int err = 0;
    const int rate = wide ? 16000 : 8000;
    OpusDecoder *dec = opus_decoder_create(rate, 1, &err);
    if (err != OPUS_OK) {
        *why = "opus decoder not made";
        return false;
    }
    bool ok = true;
    size_t pos = 0;
    // An Opus packet lasts at most 120 ms, so this is room for the longest: 1920 samples at 16
    // kHz, 960 at 8 kHz.
    std::vector<opus_int16> out(size_t(rate / 1000 * 120));
    while (pos < data.size()) {
        if (pos + 2 > data.size()) {
            *why = "opus length cut at " + std::to_string(pos);
            ok = false;
            break;
        }
        // High byte first: 0x01 0x2C gives 300.
        const int len = (static_cast<unsigned char>(data[pos]) << 8) | static_cast<unsigned char>(data[pos + 1]);
        if (len == 0 || pos + 2 + size_t(len) > data.size()) {
            *why = "opus packet cut at " + std::to_string(pos);
            ok = false;
            break;
        }
        const int n = opus_decode(dec, reinterpret_cast<const unsigned char *>(data.data() + pos + 2), len, out.data(),
                                  int(out.size()), 0);
        if (n < 0) {
            *why = "opus packet refused at " + std::to_string(pos);
            ok = false;
            break;
        }
        // Packets may differ in duration, so only the n samples just decoded are taken, not the
        // whole buffer.
        pcm.insert(pcm.end(), out.begin(), out.begin() + n);
        pos += 2 + size_t(len);
    }
    opus_decoder_destroy(dec);
    return ok;
}

} // namespace

bool decodeUpload(const std::string &dte, const std::string &data, std::vector<int16_t> &pcm, std::string *why)
{
    if (startsWith(dte, "raw")) {
        // Low byte first: 0x34 0x12 becomes 0x1234. An odd last byte is ignored, so 5 bytes give 2
        // samples.
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            pcm.push_back(int16_t(uint16_t(static_cast<unsigned char>(data[i])) |
                                  uint16_t(static_cast<unsigned char>(data[i + 1]) << 8)));
        }
        return true;
    }
    // A name without "-wb", such as "speex;7", is decoded as narrowband.
    if (startsWith(dte, "speex"))
        return decodeSpeex(startsWith(dte, "speex-wb"), data, pcm, why);
    if (startsWith(dte, "opus"))
        return decodeOpus(startsWith(dte, "opus-wb"), data, pcm, why);
    *why = "unknown encoding " + dte;
    return false;
}

std::vector<int> windowLevels(const std::vector<int16_t> &pcm, int window)
{
    std::vector<int> out;
    // Only full windows count: 400 samples with a window of 160 give 2 levels. The window must be
    // above zero, since start advances by it.
    for (size_t start = 0; start + size_t(window) <= pcm.size(); start += size_t(window)) {
        double sum = 0;
        // Summed as double because a few squares of loud samples would already overflow an int.
        for (int i = 0; i < window; ++i)
            sum += double(pcm[start + size_t(i)]) * pcm[start + size_t(i)];
        out.push_back(int(std::lround(std::sqrt(sum / window))));
    }
    return out;
}
