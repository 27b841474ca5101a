/*
 * Codes 16-bit PCM into Speex frames, each behind one length byte. The handle owns the encoder
 * state, the bit buffer and the two buffers its framer points to. Each encode call sets the
 * quality first, then pcmFramerFeed collects whole frames and calls back to code them, keeping a
 * remainder for the next call.
 */
#include "SpeexEnc.h"

#include <speex/speex.h>

#include <cstring>
#include <new>

int speexEncoderCreate(SpeexEncHandle** out, int wideband)
{
    if (!out)
        return CODEC_NULL_OUTPUT;
    *out = nullptr;
    auto* h = new (std::nothrow) SpeexEncHandle();
    if (!h)
        return CODEC_NO_SPACE;
    speex_bits_init(&h->bits);
    h->state = speex_encoder_init(wideband ? &speex_wb_mode : &speex_nb_mode);
    if (!h->state) {
        speex_bits_destroy(&h->bits);
        delete h;
        return CODEC_STATE_FAILED;
    }
    int frameSize = 0;
    const int rc = speex_encoder_ctl(h->state, SPEEX_GET_FRAME_SIZE, &frameSize);
    // One frame must fit both pending and the 320-sample buffer in speexEncode: wideband gives 320
    // * 2 = 640 bytes, just the limit.
    if (rc != 0 || frameSize <= 0 || frameSize * 2 > static_cast<int>(sizeof h->pending)) {
        speex_encoder_destroy(h->state);
        speex_bits_destroy(&h->bits);
        delete h;
        // A failed query passes on the library's own code; a size out of range has none, so it
        // gets CODEC_STATE_FAILED.
        return rc != 0 ? rc : CODEC_STATE_FAILED;
    }
    h->framer = PcmFramer{h->pending, frameSize * 2, 0, h->held, 0};
    *out = h;
    return CODEC_OK;
}

int speexEncoderDestroy(SpeexEncHandle* h)
{
    if (!h)
        return CODEC_NO_HANDLE;
    if (h->state)
        speex_encoder_destroy(h->state);
    speex_bits_destroy(&h->bits);
    delete h;
    return CODEC_OK;
}

int speexEncode(SpeexEncHandle* h, const char* pcm, int bytes, char* out, int* length, int quality)
{
    if (!h || !h->state)
        return CODEC_NO_HANDLE;
    if (!length || (!out && *length > 0) || (!pcm && bytes > 0) || bytes < 0)
        return CODEC_NO_SPACE;
    spx_int32_t q = quality;
    if (speex_encoder_ctl(h->state, SPEEX_SET_QUALITY, &q) != 0)
        return CODEC_SETTING_REFUSED;
    const int samples = h->framer.frameBytes / 2;
    return pcmFramerFeed(h->framer, reinterpret_cast<const unsigned char*>(pcm), bytes,
                         reinterpret_cast<unsigned char*>(out), length,
                         [&](const unsigned char* frame, unsigned char* held) {
                             spx_int16_t in[320];
                             std::memcpy(in, frame, samples * 2);
                             // Without the reset the bits of earlier frames would be written again
                             // in front of this one.
                             speex_bits_reset(&h->bits);
                             speex_encode_int(h->state, in, &h->bits);
                             // The limit of 200 keeps the count within held and within its single
                             // length byte. A 70-byte frame stores 70 in held[0] and returns 71.
                             const int n = speex_bits_write(&h->bits, reinterpret_cast<char*>(held + 1), 200);
                             held[0] = static_cast<unsigned char>(n);
                             return n + 1;
                         });
}
