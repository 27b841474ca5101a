#ifndef NAXO_ENGINE_FRAMECUTTER_H
#define NAXO_ENGINE_FRAMECUTTER_H

#include <cstdint>
#include <mutex>
#include <string>

#include "naxo/Buffer.h"

// Turns audio arriving in chunks of any size into frames of one byte size.
// Bytes short of a frame wait for the next chunk; nothing is padded or
// flushed. Append and take each lock, so producer and consumer may differ.
class FrameCutter {
public:
    explicit FrameCutter(int frameBytes);
    ~FrameCutter();
    FrameCutter(const FrameCutter&) = delete;
    FrameCutter& operator=(const FrameCutter&) = delete;

    // Held bytes stay.
    void setFrameSize(int frameBytes);
    int getFrameSize();
    // False, and nothing stored, for null data or a length of 0.
    bool append(const char* data, int length);
    // One frame the caller owns, or null when less than a frame is held.
    naxo::Buffer* takeFrame();
    int heldBytes();

private:
    uint32_t mFrameSize;
    int32_t mHeld = 0;
    std::string mStream; // the held bytes start at mReadPos
    size_t mReadPos = 0;
    std::mutex mLock;
};

#endif
