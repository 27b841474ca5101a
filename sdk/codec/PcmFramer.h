#ifndef NAXO_CODEC_PCMFRAMER_H
#define NAXO_CODEC_PCMFRAMER_H

#include "CodecResult.h"

#include <cstring>

// Gathers PCM into whole codec frames across calls. A coded frame that does
// not fit the caller's buffer is held and written first by the next call, so
// the encoder never codes the same audio twice.
struct PcmFramer {
    unsigned char* pending; // frameBytes bytes, owned by the handle
    int frameBytes;
    int fill;
    unsigned char* held;    // one coded frame with its length prefix
    int heldLen;
};

// encode(const unsigned char* frame, unsigned char* held) -> bytes written into
// held (prefix included) or a negative result code.
template <typename Encode>
int pcmFramerFeed(PcmFramer& f, const unsigned char* pcm, int bytes, unsigned char* out, int* length,
                  Encode&& encode)
{
    const int capacity = *length;
    int written = 0;
    *length = 0;
    if (f.heldLen > 0) {
        if (f.heldLen > capacity)
            return CODEC_NO_SPACE;
        std::memcpy(out, f.held, f.heldLen);
        written = f.heldLen;
        f.heldLen = 0;
    }
    int pos = 0;
    while (f.fill + (bytes - pos) >= f.frameBytes) {
        const int need = f.frameBytes - f.fill;
        std::memcpy(f.pending + f.fill, pcm + pos, need);
        pos += need;
        f.fill = 0;
        const int n = encode(f.pending, f.held);
        if (n < 0) {
            *length = written;
            return -n;
        }
        if (written + n > capacity) {
            f.heldLen = n;
            *length = written;
            return CODEC_NO_SPACE;
        }
        std::memcpy(out + written, f.held, n);
        written += n;
    }
    std::memcpy(f.pending + f.fill, pcm + pos, bytes - pos);
    f.fill += bytes - pos;
    *length = written;
    return CODEC_OK;
}

#endif
