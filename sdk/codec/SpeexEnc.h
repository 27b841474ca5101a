#ifndef NAXO_CODEC_SPEEXENC_H
#define NAXO_CODEC_SPEEXENC_H

#include "PcmFramer.h"

#include <speex/speex_bits.h>

// Speex encoder handle: one length byte per coded frame of at most 200 bytes.
struct SpeexEncHandle {
    SpeexBits bits;
    void* state;
    PcmFramer framer;
    unsigned char pending[640];   // one wideband frame of PCM
    unsigned char held[1 + 200];
};

// wideband 0: narrowband (8000 Hz), non-zero: wideband (16000 Hz).
int speexEncoderCreate(SpeexEncHandle** out, int wideband);
int speexEncoderDestroy(SpeexEncHandle* handle);
// length: capacity of out on entry, bytes written on return.
int speexEncode(SpeexEncHandle* handle, const char* pcm, int bytes, char* out, int* length, int quality);

#endif
