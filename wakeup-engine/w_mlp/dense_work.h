// The two work buffers of a dense evaluator: 16-byte aligned, zeroed when
// (re)allocated, grown only when a network needs more than they hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WKX {

class DenseWork {
public:
    DenseWork() = default;
    ~DenseWork();
    DenseWork(const DenseWork&) = delete;
    DenseWork& operator=(const DenseWork&) = delete;

    // Both buffers hold at least bytes; false (and none) when they cannot.
    bool grow(size_t bytes);
    uint8_t* a() const { return a_; }
    uint8_t* b() const { return b_; }
    size_t bytes() const { return bytes_; }

private:
    void release();
    uint8_t* a_ = nullptr;
    uint8_t* b_ = nullptr;
    size_t bytes_ = 0;
};

} // namespace WKX
