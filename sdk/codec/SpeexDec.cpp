/*
 * Decodes a stream of length-prefixed Speex frames into 16-bit PCM. The handle joins the decoder
 * state, its bit buffer and a splitter that works on bytes kept in the handle. Each decode call
 * feeds the splitter, whose callback decodes one frame straight after the last one in the caller's
 * buffer.
 */
#include "SpeexDec.h"

#include <speex/speex.h>

#include <cstdint>
#include <cstring>
#include <new>

int speexDecoderCreate(SpeexDecHandle** out, int wideband)
{
    if (!out)
        return CODEC_NULL_OUTPUT;
    *out = nullptr;
    auto* h = new (std::nothrow) SpeexDecHandle();
    if (!h)
        return CODEC_NO_SPACE;
    speex_bits_init(&h->bits);
    h->state = speex_decoder_init(wideband ? &speex_wb_mode : &speex_nb_mode);
    if (!h->state) {
        // The bit buffer has its own allocation, so it is released before the handle that holds
        // it.
        speex_bits_destroy(&h->bits);
        delete h;
        return CODEC_STATE_FAILED;
    }
    int frameSize = 0;
    // 320 samples is the size of the local buffer in speexDecode; a larger frame would overrun it.
    // Wideband fills it exactly, narrowband uses 160.
    if (speex_decoder_ctl(h->state, SPEEX_GET_FRAME_SIZE, &frameSize) != 0 || frameSize <= 0
        || frameSize > 320) {
        speex_decoder_destroy(h->state);
        speex_bits_destroy(&h->bits);
        delete h;
        return CODEC_SETTING_REFUSED;
    }
    h->frameBytes = frameSize * 2;
    // A frame (length byte and 5 bytes) or less waits for more data.
    h->splitter = FrameSplitter{h->pending, static_cast<int>(sizeof h->pending), 0, 1, 6};
    *out = h;
    return CODEC_OK;
}

int speexDecoderDestroy(SpeexDecHandle* h)
{
    if (!h)
        return CODEC_NO_HANDLE;
    if (h->state)
        speex_decoder_destroy(h->state);
    speex_bits_destroy(&h->bits);
    delete h;
    return CODEC_OK;
}

int speexDecode(SpeexDecHandle* h, const char* data, int bytes, char* out, int* length)
{
    if (!h || !h->state)
        return CODEC_NO_HANDLE;
    if (!length || (!out && *length > 0) || (!data && bytes > 0) || bytes < 0)
        return CODEC_NO_SPACE;
    const int capacity = *length;
    int written = 0;
    const int rc = frameSplitterFeed(
        h->splitter, reinterpret_cast<const unsigned char*>(data), bytes, [&](const unsigned char* frame, int len) {
            // The room is checked before the bits are read, so the decoder state has not moved on
            // when the frame is kept. With 640-byte frames and a capacity of 1000, the second
            // frame stops here.
            if (written + h->frameBytes > capacity)
                return static_cast<int>(FRAME_KEEP);
            speex_bits_read_from(&h->bits, reinterpret_cast<const char*>(frame), len);
            // Samples go straight into an aligned output; only an odd one takes a copy.
            char* target = out + written;
            const bool aligned = reinterpret_cast<uintptr_t>(target) % alignof(spx_int16_t) == 0;
            spx_int16_t pcm[320];
            if (speex_decode_int(h->state, &h->bits, aligned ? reinterpret_cast<spx_int16_t*>(target) : pcm) != 0)
                return static_cast<int>(CODEC_FRAME_FAILED);
            if (!aligned)
                std::memcpy(target, pcm, h->frameBytes);
            written += h->frameBytes;
            return static_cast<int>(CODEC_OK);
        });
    *length = written;
    return rc;
}
