// The codec glue against the codec libraries on the same 20 ms frames and
// settings: opus_encode, speex_encode_int and speex_decode_int.
#include "CodecTestAudio.h"

#include "OpusEnc.h"
#include "SpeexDec.h"
#include "SpeexEnc.h"

#include <benchmark/benchmark.h>

#include <opus/opus.h>
#include <speex/speex.h>

namespace {

// One second of 16 kHz speech-like audio: 50 frames of 20 ms.
const std::vector<int16_t>& second()
{
    // The static is filled on the first call and shared by the benchmarks after it. Its 16000
    // samples are 50 frames of 320, which is the bound of the frame loops below.
    static const std::vector<int16_t> pcm = toneBurst(16000, 1000, 0, 300, 6000);
    return pcm;
}

// One iteration is 50 calls of 640 bytes, that is 320 samples of two bytes. The handle is made
// before the timed loop and keeps its state from one iteration to the next.
void BM_OpusGlueEncode(benchmark::State& state)
{
    OpusEncHandle* h = nullptr;
    opusEncoderCreate(&h, 1);
    const std::string pcm = asBytes(second());
    std::vector<char> out(50 * 642);
    for (auto _ : state) {
        for (size_t f = 0; f < 50; ++f) {
            // len goes in as the capacity and comes back as the bytes written, so it has to be set
            // again before each call.
            int len = int(out.size());
            opusEncode(h, pcm.data() + f * 640, 640, out.data(), &len, 16000, true);
            benchmark::DoNotOptimize(len);
        }
    }
    opusEncoderDestroy(h);
}

void BM_OpusEncodeReference(benchmark::State& state)
{
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(7));
    opus_encoder_ctl(enc, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    // With VBR off the packet size follows from the bit rate: 16000 bit/s over 20 ms is 40 bytes.
    opus_encoder_ctl(enc, OPUS_SET_VBR(0));
    opus_encoder_ctl(enc, OPUS_SET_VBR_CONSTRAINT(0));
    const auto& pcm = second();
    unsigned char out[640];
    for (auto _ : state) {
        for (size_t f = 0; f < 50; ++f) {
            // Set per frame because the glue also takes the bit rate with each call.
            opus_encoder_ctl(enc, OPUS_SET_BITRATE(16000));
            benchmark::DoNotOptimize(opus_encode(enc, pcm.data() + f * 320, 320, out, sizeof out));
        }
    }
    opus_encoder_destroy(enc);
}

// One second as a single run of Speex packets, each behind a one-byte length; both decode
// benchmarks read it.
std::string speexStream()
{
    SpeexEncHandle* h = nullptr;
    speexEncoderCreate(&h, 1);
    std::string out;
    runGlue(speexEncode, h, asBytes(second()), out, 1 << 16, 8);
    speexEncoderDestroy(h);
    return out;
}

void BM_SpeexGlueEncode(benchmark::State& state)
{
    SpeexEncHandle* h = nullptr;
    speexEncoderCreate(&h, 1);
    const std::string pcm = asBytes(second());
    // One length byte and up to 200 bytes of packet, the size of the buffer in the reference.
    std::vector<char> out(201);
    for (auto _ : state) {
        for (size_t f = 0; f < 50; ++f) {
            int len = int(out.size());
            speexEncode(h, pcm.data() + f * 640, 640, out.data(), &len, 8);
            benchmark::DoNotOptimize(len);
        }
    }
    speexEncoderDestroy(h);
}

void BM_SpeexEncodeReference(benchmark::State& state)
{
    void* enc = speex_encoder_init(&speex_wb_mode);
    SpeexBits bits;
    speex_bits_init(&bits);
    // A copy, because speex_encode_int takes a pointer to non-const samples.
    std::vector<int16_t> pcm = second();
    char out[200];
    for (auto _ : state) {
        for (size_t f = 0; f < 50; ++f) {
            int q = 8;
            speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &q);
            // Without the reset the bits of earlier frames would stay in front of the new one.
            speex_bits_reset(&bits);
            speex_encode_int(enc, pcm.data() + f * 320, &bits);
            benchmark::DoNotOptimize(speex_bits_write(&bits, out, sizeof out));
        }
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(enc);
}

void BM_SpeexGlueDecode(benchmark::State& state)
{
    const std::string stream = speexStream();
    SpeexDecHandle* h = nullptr;
    speexDecoderCreate(&h, 1);
    // Exactly the decoded second: 50 frames of 640 bytes.
    std::vector<char> out(50 * 640);
    for (auto _ : state) {
        int len = int(out.size());
        speexDecode(h, stream.data(), int(stream.size()), out.data(), &len);
        benchmark::DoNotOptimize(len);
    }
    speexDecoderDestroy(h);
}

void BM_SpeexDecodeReference(benchmark::State& state)
{
    const std::string stream = speexStream();
    void* dec = speex_decoder_init(&speex_wb_mode);
    SpeexBits bits;
    speex_bits_init(&bits);
    int16_t pcm[320];
    for (auto _ : state) {
        for (size_t pos = 0; pos < stream.size();) {
            // Through uint8_t, since a plain char may be signed and a length above 127 would turn
            // negative. A length of 70 moves pos on by 71.
            const int n = uint8_t(stream[pos]);
            speex_bits_read_from(&bits, stream.data() + pos + 1, n);
            benchmark::DoNotOptimize(speex_decode_int(dec, &bits, pcm));
            pos += 1 + size_t(n);
        }
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(dec);
}

BENCHMARK(BM_OpusGlueEncode);
BENCHMARK(BM_OpusEncodeReference);
BENCHMARK(BM_SpeexGlueEncode);
BENCHMARK(BM_SpeexEncodeReference);
BENCHMARK(BM_SpeexGlueDecode);
BENCHMARK(BM_SpeexDecodeReference);

} // namespace
