#ifndef NAXO_BUFFER_H
#define NAXO_BUFFER_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "NAXOExport.h"

namespace naxo {

// A reference-counted block of bytes: a 24-byte header with the data right
// behind it, in one heap block. Callers read size and data directly.
class NAXO_EXPORT Buffer {
public:
    // Count 1, contents undefined; null when memory is exhausted.
    static Buffer* alloc(size_t size);
    // Frees a buffer whose count is 0 and returns 0; otherwise -1.
    static int dealloc(const Buffer* buffer);

    void* data() { return this + 1; }
    const void* data() const { return this + 1; }
    size_t size() const { return static_cast<size_t>(mSize); }
    int32_t getCount() const { return mCount.load(std::memory_order_relaxed); }

    void acquire() const;
    // The count before the call. The last reference frees the buffer, or with
    // flag bit 0 keeps it with count 0 (for dealloc).
    int32_t release(uint32_t flags = 0) const;
    Buffer* attemptEdit() const;
    Buffer* edit() const;
    Buffer* editResize(size_t newSize) const;
    Buffer* reset(size_t newSize) const;
    Buffer* copy() const;

    Buffer() = delete;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

private:
    explicit Buffer(size_t size) : mCount(1), mSize(size), mReserved{0, 0} {}

    mutable std::atomic<int32_t> mCount;
    uint64_t mSize;
    [[maybe_unused]] uint32_t mReserved[2];
};

} // namespace naxo

#endif
