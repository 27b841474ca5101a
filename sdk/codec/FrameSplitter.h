#ifndef NAXO_CODEC_FRAMESPLITTER_H
#define NAXO_CODEC_FRAMESPLITTER_H

#include "CodecResult.h"

#include <cstring>

// Cuts a length-prefixed compressed stream into whole frames across calls: the
// bytes of an unfinished frame (and a short tail) wait in a fixed buffer of the
// handle until the next call brings the rest.
struct FrameSplitter {
    unsigned char* pending; // capacity bytes, owned by the handle
    int capacity;
    int fill;
    int prefixBytes;        // 2 (Opus, big-endian) or 1 (Speex, signed)
    int keepMax;            // frames are taken only while more bytes than this are available
};

// Returned by a frame callback whose output does not fit: the frame stays pending.
enum { FRAME_KEEP = -1 };

inline int frameSplitterLength(const FrameSplitter& s, const unsigned char* prefix)
{
    if (s.prefixBytes == 2)
        return (prefix[0] << 8) | prefix[1];
    return static_cast<signed char>(prefix[0]);
}

// onFrame(const unsigned char* frame, int length) -> 0, FRAME_KEEP or an error code.
template <typename OnFrame>
int frameSplitterFeed(FrameSplitter& s, const unsigned char* data, int bytes, OnFrame&& onFrame)
{
    int pos = 0;
    while (s.fill + (bytes - pos) > s.keepMax) {
        if (s.fill > 0) {
            while (s.fill < s.prefixBytes)
                s.pending[s.fill++] = data[pos++];
            const int len = frameSplitterLength(s, s.pending);
            if (len <= 0) {
                s.fill = 0;
                return CODEC_FRAME_FAILED;
            }
            const int whole = s.prefixBytes + len;
            if (s.fill < whole) {
                const int need = whole - s.fill;
                const int take = need < bytes - pos ? need : bytes - pos;
                if (s.fill + take > s.capacity) {
                    s.fill = 0;
                    return CODEC_NO_SPACE;
                }
                std::memcpy(s.pending + s.fill, data + pos, take);
                s.fill += take;
                pos += take;
                if (take < need)
                    return CODEC_OK;
            }
            const int rc = onFrame(s.pending + s.prefixBytes, len);
            if (rc == FRAME_KEEP)
                return CODEC_NO_SPACE;
            // A kept tail may hold more than this frame: the rest moves up.
            std::memmove(s.pending, s.pending + whole, s.fill - whole);
            s.fill -= whole;
            if (rc != CODEC_OK)
                return rc;
            continue;
        }
        const int len = frameSplitterLength(s, data + pos);
        if (len <= 0)
            return CODEC_FRAME_FAILED;
        const int whole = s.prefixBytes + len;
        if (bytes - pos < whole) {
            if (bytes - pos > s.capacity)
                return CODEC_NO_SPACE;
            std::memcpy(s.pending, data + pos, bytes - pos);
            s.fill = bytes - pos;
            return CODEC_OK;
        }
        const int rc = onFrame(data + pos + s.prefixBytes, len);
        if (rc == FRAME_KEEP) {
            if (whole > s.capacity)
                return CODEC_NO_SPACE;
            std::memcpy(s.pending, data + pos, whole);
            s.fill = whole;
            return CODEC_NO_SPACE;
        }
        pos += whole;
        if (rc != CODEC_OK)
            return rc;
    }
    std::memcpy(s.pending + s.fill, data + pos, bytes - pos);
    s.fill += bytes - pos;
    return CODEC_OK;
}

#endif
