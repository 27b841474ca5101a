/*
 * Allocates and frees a pair of equally sized, zeroed buffers; growing drops the old contents, and
 * a failed growth leaves neither buffer.
 */
#include "dense_work.h"

#include <cstdlib>
#include <cstring>

namespace WKX {

DenseWork::~DenseWork() { release(); }

void DenseWork::release()
{
    std::free(a_);
    std::free(b_);
    a_ = b_ = nullptr;
    bytes_ = 0;
}

bool DenseWork::grow(size_t bytes)
{
    if (bytes <= bytes_)
        return true;
    release();
    // aligned_alloc wants a multiple of the alignment: 33 bytes become 64.
    const size_t rounded = (bytes + 31u) & ~(size_t)31u;
    a_ = static_cast<uint8_t*>(std::aligned_alloc(32, rounded));
    b_ = static_cast<uint8_t*>(std::aligned_alloc(32, rounded));
    if (!a_ || !b_) {
        release();
        return false;
    }
    std::memset(a_, 0, rounded);
    std::memset(b_, 0, rounded);
    bytes_ = rounded;
    return true;
}

} // namespace WKX
