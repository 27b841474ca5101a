#ifndef NAXO_CODEC_OPUSHEADER_H
#define NAXO_CODEC_OPUSHEADER_H

#include <cstdint>

// The identification header "OpusHead" of an Ogg-Opus stream.
struct OpusHeader {
    int version;
    int channels;
    int preskip;
    uint32_t inputSampleRate;
    int gain;
    int channelMapping;
    int nbStreams;
    int nbCoupled;
    unsigned char streamMap[255];
};

// 0 when the packet is a valid identification header, -1 otherwise.
int opusHeaderParse(const unsigned char* packet, int size, OpusHeader* header);

#endif
