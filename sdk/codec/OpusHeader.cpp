/*
 * Reads an Opus identification packet into its fields and checks that the stream layout is
 * consistent. The fixed 19 bytes come first, and mapping family 0 implies the layout while the
 * others carry a table. Fields are filled as they are read, so after -1 the header may be partly
 * written.
 */
#include "OpusHeader.h"

#include <cstring>

int opusHeaderParse(const unsigned char* p, int size, OpusHeader* h)
{
    if (!p || !h || size < 19 || std::memcmp(p, "OpusHead", 8) != 0)
        return -1;
    h->version = p[8];
    if (h->version >= 16)
        return -1;
    h->channels = p[9];
    if (h->channels == 0)
        return -1;
    // Little-endian: the bytes 0x38 and 0x01 give 312.
    h->preskip = p[10] | (p[11] << 8);
    h->inputSampleRate = static_cast<uint32_t>(p[12]) | (static_cast<uint32_t>(p[13]) << 8)
        | (static_cast<uint32_t>(p[14]) << 16) | (static_cast<uint32_t>(p[15]) << 24);
    h->gain = static_cast<int16_t>(p[16] | (p[17] << 8));
    h->channelMapping = p[18];
    int end = 19;
    if (h->channelMapping == 0) {
        if (h->channels > 2)
            return -1;
        h->nbStreams = 1;
        h->nbCoupled = h->channels > 1;
        h->streamMap[0] = 0;
        h->streamMap[1] = 1;
    } else {
        // Two stream counts and one map byte per channel follow the fixed part: 6 channels need 27
        // bytes.
        if (size < 21 + h->channels)
            return -1;
        h->nbStreams = p[19];
        h->nbCoupled = p[20];
        if (h->nbStreams == 0 || h->nbCoupled > h->nbStreams || h->nbStreams + h->nbCoupled > 255)
            return -1;
        for (int i = 0; i < h->channels; ++i) {
            const int m = p[21 + i];
            // An index must name a decoded channel; 255 is the one value let through beyond them.
            if (m >= h->nbStreams + h->nbCoupled && m != 255)
                return -1;
            h->streamMap[i] = static_cast<unsigned char>(m);
        }
        end = 21 + h->channels;
    }
    // Versions 0 and 1 define no bytes beyond the header; later ones may add some.
    if (h->version <= 1 && size > end)
        return -1;
    return 0;
}
