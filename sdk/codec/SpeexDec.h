#ifndef NAXO_CODEC_SPEEXDEC_H
#define NAXO_CODEC_SPEEXDEC_H

#include "FrameSplitter.h"

#include <speex/speex_bits.h>

// Speex decoder handle: a stream of frames, each after one length byte.
struct SpeexDecHandle {
    SpeexBits bits;
    void* state;
    int frameBytes;
    FrameSplitter splitter;
    unsigned char pending[1 + 127];
};

int speexDecoderCreate(SpeexDecHandle** out, int wideband);
int speexDecoderDestroy(SpeexDecHandle* handle);
// length: capacity of out on entry, bytes written on return.
int speexDecode(SpeexDecHandle* handle, const char* data, int bytes, char* out, int* length);

#endif
