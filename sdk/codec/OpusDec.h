#ifndef NAXO_CODEC_OPUSDEC_H
#define NAXO_CODEC_OPUSDEC_H

#include "FrameSplitter.h"

#include <ogg/ogg.h>

struct OpusDecoder;

// Opus decoder handle: a framed stream (2-byte big-endian length per packet)
// or, in stream mode, an Ogg-Opus stream.
struct OpusDecHandle {
    OpusDecoder* decoder;     // in stream mode absent until the identification header
    int sampleRate;
    int frameBytes;           // 20 ms
    bool oggMode;
    FrameSplitter splitter;
    unsigned char pending[2560];

    // Stream mode.
    ogg_sync_state sync;
    ogg_page page;
    ogg_packet packet;
    ogg_stream_state stream;
    long serialNo;            // of the current Opus stream, -1 at start
    ogg_int64_t granulePos;
    long packetCount;         // packets of the current Opus stream
    bool inOpusStream;
    bool commentSeen;
    bool eosSeen;
    bool streamInitialised;
    bool pageOpen;            // page holds a submitted page whose packets are being read
    int heldLen;              // an audio packet whose samples did not fit, kept in pending
};

// mode 0: 8000 Hz, 2: Ogg-Opus stream, 3: 24000 Hz, any other: 16000 Hz.
int opusDecoderCreate(OpusDecHandle** out, int mode);
int opusDecoderDestroy(OpusDecHandle* handle);
// length: capacity of out on entry, bytes written on return. In stream mode
// the result is -1 while the current stream has delivered no audio yet.
int opusDecode(OpusDecHandle* handle, const char* data, int bytes, char* out, int* length);

#endif
