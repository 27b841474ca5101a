/*
 * Collects bytes in one string and hands out fixed-size frames by moving a read position, so
 * taking a frame does not shift the remaining bytes. The consumer should call takeFrame until it
 * returns null, because the consumed bytes are removed only on that last call.
 */
#include "FrameCutter.h"

#include <cstring>

FrameCutter::FrameCutter(int frameBytes) : mFrameSize(static_cast<uint32_t>(frameBytes)) {}

FrameCutter::~FrameCutter() = default;

void FrameCutter::setFrameSize(int frameBytes)
{
    std::lock_guard<std::mutex> lock(mLock);
    mFrameSize = static_cast<uint32_t>(frameBytes);
}

int FrameCutter::getFrameSize()
{
    std::lock_guard<std::mutex> lock(mLock);
    return static_cast<int>(mFrameSize);
}

int FrameCutter::heldBytes()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mHeld;
}

bool FrameCutter::append(const char* data, int length)
{
    if (data == nullptr || length <= 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mStream.append(data, static_cast<size_t>(length));
    mHeld += length;
    return true;
}

naxo::Buffer* FrameCutter::takeFrame()
{
    std::lock_guard<std::mutex> lock(mLock);
    // With 640-byte frames and 1000 bytes held, one call returns 640 and leaves 360; the next
    // erases the 640 consumed bytes and returns null.
    if (mFrameSize > 0 && static_cast<uint32_t>(mHeld) >= mFrameSize) {
        naxo::Buffer* frame = naxo::Buffer::alloc(mFrameSize);
        if (frame == nullptr) {
            // Nothing has been consumed yet, so a later call can retry the same frame.
            return nullptr;
        }
        std::memcpy(frame->data(), mStream.data() + mReadPos, mFrameSize);
        mReadPos += mFrameSize;
        mHeld -= static_cast<int32_t>(mFrameSize);
        return frame;
    }
    // Tidy up so that the stream does not grow without end.
    if (mHeld == 0) {
        mStream.clear();
        mReadPos = 0;
    } else if (mReadPos > 0) {
        mStream.erase(0, mReadPos);
        mReadPos = 0;
    }
    return nullptr;
}
