/*
 * Turns a stream of 16-bit mono PCM into Opus packets of 20 ms each. Create sets up a
 * constant-bit-rate encoder and a framer over the handle's own buffers; encode applies the bit
 * rate and lets pcmFramerFeed cut the input into frames and call back for each full one. Audio
 * short of a frame stays in the handle for the next call.
 */
#include "OpusEnc.h"

#include "OpusMode.h"

#include <opus/opus.h>

#include <cstdint>
#include <new>

int opusEncoderCreate(OpusEncHandle** out, int mode)
{
    if (!out)
        return CODEC_NULL_OUTPUT;
    *out = nullptr;
    auto* h = new (std::nothrow) OpusEncHandle();
    if (!h)
        return CODEC_NO_SPACE;
    h->sampleRate = opusModeRate(mode);
    int err = OPUS_OK;
    h->encoder = opus_encoder_create(h->sampleRate, 1, OPUS_APPLICATION_VOIP, &err);
    if (!h->encoder || err != OPUS_OK) {
        delete h;
        return CODEC_STATE_FAILED;
    }
    opus_encoder_ctl(h->encoder, OPUS_SET_COMPLEXITY(7));
    opus_encoder_ctl(h->encoder, OPUS_SET_BANDWIDTH(OPUS_AUTO));
    opus_encoder_ctl(h->encoder, OPUS_SET_VBR(0));
    opus_encoder_ctl(h->encoder, OPUS_SET_VBR_CONSTRAINT(0));
    // At 16000 Hz this is 16000 / 50 = 320 samples, so frameBytes is 640. The framer points into
    // the handle itself, so the handle must stay at its address.
    h->framer = PcmFramer{h->pending, h->sampleRate / 50 * 2, 0, h->held, 0};
    *out = h;
    return CODEC_OK;
}

int opusEncoderDestroy(OpusEncHandle* h)
{
    if (!h)
        return CODEC_NO_HANDLE;
    if (h->encoder)
        opus_encoder_destroy(h->encoder);
    delete h;
    return CODEC_OK;
}

int opusEncode(OpusEncHandle* h, const char* pcm, int bytes, char* out, int* length, int bitRate, bool writePrefix)
{
    if (!h || !h->encoder)
        return CODEC_NO_HANDLE;
    if (!length || (!out && *length > 0) || (!pcm && bytes > 0) || bytes < 0)
        return CODEC_NO_SPACE;
    // The setting arrives as a 16-bit quantity: higher values wrap.
    const opus_int32 rate = static_cast<int16_t>(static_cast<uint16_t>(bitRate));
    // A refused rate returns before the framer is touched, so no audio is taken from the caller.
    if (opus_encoder_ctl(h->encoder, OPUS_SET_BITRATE(rate)) != OPUS_OK)
        return CODEC_SETTING_REFUSED;
    const int samples = h->framer.frameBytes / 2;
    const int prefix = writePrefix ? 2 : 0;
    return pcmFramerFeed(h->framer, reinterpret_cast<const unsigned char*>(pcm), bytes,
                         reinterpret_cast<unsigned char*>(out), length,
                         [&](const unsigned char* frame, unsigned char* held) {
                             opus_int16 in[24000 / 50];
                             std::memcpy(in, frame, samples * 2);
                             const int n = opus_encode(h->encoder, in, samples, held + prefix, 640);
                             // pcmFramerFeed takes a negative return as failure and negates it
                             // again, so the caller sees the positive code.
                             if (n < 0)
                                 return -CODEC_FRAME_FAILED;
                             if (writePrefix) {
                                 // A 300-byte packet gets the prefix bytes 1 and 44, and 302 is
                                 // returned.
                                 held[0] = static_cast<unsigned char>(n >> 8);
                                 held[1] = static_cast<unsigned char>(n);
                             }
                             return n + prefix;
                         });
}
