#ifndef NAXO_LOGRINGBUFFER_H
#define NAXO_LOGRINGBUFFER_H

#include <cstdint>

// The header and data of the shared ring file "log_map": capacity, read
// position (owned by the outside reader), write position, then the data.
// Holds at most capacity - 1 bytes.
class LogRingBuffer {
public:
    static const int HEADER_SIZE = 12;
    static const int CAPACITY = 102400;

    // Writes the header (capacity, 0, 0) at memory; capacity at most
    // CAPACITY, the room the mapping is made for.
    static LogRingBuffer* init(void* memory, int capacity);
    // Up to length bytes of data + offset, cut at the free space; the count.
    int write(const char* data, int offset, int length);

    int32_t capacity() const;
    int32_t readPosition() const;
    int32_t writePosition() const;

private:
    LogRingBuffer() = delete;
};

#endif
