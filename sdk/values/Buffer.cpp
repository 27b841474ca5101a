/*
 * Implements a reference-counted block whose header and data share one malloc allocation, so one
 * free ends both. The editing methods take over the caller's reference: on success they return the
 * buffer to use from then on, on null the caller still holds the old one. edit and editResize work
 * in place for a sole holder and copy a shared buffer, so that other holders do not see the
 * change.
 */
#include "naxo/Buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace naxo {

static_assert(sizeof(Buffer) == 24, "the data begins 24 bytes into a buffer");
static_assert(sizeof(std::atomic<int32_t>) == 4, "the count is one 32-bit word");

Buffer* Buffer::alloc(size_t size)
{
    // Keeps the sum below from wrapping to a small block; a size of 8 asks malloc for 32 bytes.
    if (size > SIZE_MAX - sizeof(Buffer)) {
        return nullptr;
    }
    void* block = std::malloc(sizeof(Buffer) + size);
    // Only the header is set; the data stays as malloc left it.
    return block != nullptr ? new (block) Buffer(size) : nullptr;
}

int Buffer::dealloc(const Buffer* buffer)
{
    // Frees only at a count of 0, the state that release leaves when bit 0 of flags is set.
    if (buffer == nullptr || buffer->mCount.load(std::memory_order_acquire) != 0) {
        return -1;
    }
    std::free(const_cast<Buffer*>(buffer));
    return 0;
}

void Buffer::acquire() const
{
    mCount.fetch_add(1, std::memory_order_relaxed);
}

int32_t Buffer::release(uint32_t flags) const
{
    // A count of 1 means no other holder exists: no atomic step is needed.
    if (mCount.load(std::memory_order_acquire) == 1) {
        if (flags & 1) {
            mCount.store(0, std::memory_order_release);
        } else {
            std::free(const_cast<Buffer*>(this));
        }
        return 1;
    }
    // fetch_sub returns the count before the step, so the holder that gets 1 was the last one.
    const int32_t previous = mCount.fetch_sub(1, std::memory_order_acq_rel);
    if (previous == 1) {
        if (flags & 1) {
            mCount.store(0, std::memory_order_release);
        } else {
            std::free(const_cast<Buffer*>(this));
        }
    }
    return previous;
}

Buffer* Buffer::attemptEdit() const
{
    return getCount() == 1 ? const_cast<Buffer*>(this) : nullptr;
}

Buffer* Buffer::edit() const
{
    if (attemptEdit() != nullptr) {
        return const_cast<Buffer*>(this);
    }
    Buffer* copied = copy();
    if (copied != nullptr) {
        release();
    }
    return copied;
}

Buffer* Buffer::editResize(size_t newSize) const
{
    if (attemptEdit() != nullptr) {
        if (newSize == size()) {
            return const_cast<Buffer*>(this);
        }
        if (newSize <= SIZE_MAX - sizeof(Buffer)) {
            // realloc may move the block, so the old pointer is dead after success; on failure the
            // block is intact and the copy below is tried.
            void* block = std::realloc(const_cast<Buffer*>(this), sizeof(Buffer) + newSize);
            if (block != nullptr) {
                auto* resized = static_cast<Buffer*>(block);
                resized->mSize = newSize;
                return resized;
            }
        }
    }
    Buffer* grown = alloc(newSize);
    if (grown == nullptr) {
        return nullptr;
    }
    // Growing from 10 to 16 bytes copies 10 and leaves 6 unset; shrinking to 4 copies 4.
    const size_t keep = newSize < size() ? newSize : size();
    std::memcpy(grown->data(), data(), keep);
    release();
    return grown;
}

Buffer* Buffer::reset(size_t newSize) const
{
    Buffer* fresh = alloc(newSize);
    if (fresh != nullptr) {
        release();
    }
    return fresh;
}

Buffer* Buffer::copy() const
{
    Buffer* copied = alloc(size());
    if (copied != nullptr && size() > 0) {
        std::memcpy(copied->data(), data(), size());
    }
    return copied;
}

} // namespace naxo
