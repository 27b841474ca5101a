#include "LogRingBuffer.h"

#include <atomic>
#include <cstring>

namespace {

// The header's three int32 fields, shared with a reader in another process:
// the data is written before the write position is published.
std::atomic<int32_t>* field(const LogRingBuffer* ring, int index)
{
    return reinterpret_cast<std::atomic<int32_t>*>(const_cast<LogRingBuffer*>(ring)) + index;
}

char* dataArea(LogRingBuffer* ring)
{
    return reinterpret_cast<char*>(ring) + LogRingBuffer::HEADER_SIZE;
}

} // namespace

static_assert(sizeof(std::atomic<int32_t>) == 4, "the header holds plain int32 fields");

LogRingBuffer* LogRingBuffer::init(void* memory, int capacity)
{
    auto* ring = static_cast<LogRingBuffer*>(memory);
    field(ring, 0)->store(capacity, std::memory_order_relaxed);
    field(ring, 1)->store(0, std::memory_order_relaxed);
    field(ring, 2)->store(0, std::memory_order_release);
    return ring;
}

int32_t LogRingBuffer::capacity() const
{
    return field(this, 0)->load(std::memory_order_relaxed);
}

int32_t LogRingBuffer::readPosition() const
{
    return field(this, 1)->load(std::memory_order_acquire);
}

int32_t LogRingBuffer::writePosition() const
{
    return field(this, 2)->load(std::memory_order_relaxed);
}

int LogRingBuffer::write(const char* data, int offset, int length)
{
    const int32_t cap = capacity();
    int32_t readPos = readPosition();
    const int32_t writePos = writePosition();
    // The header is shared with another process: positions or a capacity
    // it has damaged must not move a write outside the mapping. A read
    // position out of range reads as an empty ring.
    if (cap <= 0 || cap > CAPACITY || writePos < 0 || writePos >= cap) {
        return 0;
    }
    if (readPos < 0 || readPos >= cap) {
        readPos = writePos;
    }
    const int32_t used = (writePos - readPos + cap) % cap;
    const int32_t free = cap - used - 1;
    if (free <= 0 || length <= 0 || data == nullptr) {
        return 0;
    }
    const int32_t n = length < free ? length : free;
    char* area = dataArea(this);
    const int32_t first = writePos + n > cap ? cap - writePos : n;
    std::memcpy(area + writePos, data + offset, static_cast<size_t>(first));
    if (first < n) {
        std::memcpy(area, data + offset + first, static_cast<size_t>(n - first));
    }
    field(this, 2)->store((writePos + n) % cap, std::memory_order_release);
    return n;
}
