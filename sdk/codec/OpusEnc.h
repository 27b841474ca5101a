#ifndef NAXO_CODEC_OPUSENC_H
#define NAXO_CODEC_OPUSENC_H

#include "PcmFramer.h"

struct OpusEncoder;

// Opus encoder handle: 20 ms mono frames, packets of at most 640 bytes.
struct OpusEncHandle {
    OpusEncoder* encoder;
    int sampleRate;
    PcmFramer framer;
    unsigned char pending[24000 / 50 * 2];
    unsigned char held[2 + 640];
};

// mode 0: 8000 Hz, 3: 24000 Hz, any other: 16000 Hz.
int opusEncoderCreate(OpusEncHandle** out, int mode);
int opusEncoderDestroy(OpusEncHandle* handle);
// length: capacity of out on entry, bytes written on return. The bit rate is
// taken as a signed 16-bit value; writePrefix puts the 2-byte big-endian
// length before each packet.
int opusEncode(OpusEncHandle* handle, const char* pcm, int bytes, char* out, int* length, int bitRate,
               bool writePrefix);

#endif
