// The frame ring and the frame store every front-end stage keeps its recent
// frames in: a fixed ring addressed by absolute frame number, and a pool of
// equal frames carved from blocks with a first-in first-out list of frames
// given back, so that after warm-up nothing is allocated per audio frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wkx_util {
// The ring's refusals go to the engine's error log; kept out of line so that
// the header needs no logging machinery.
void circle_log_full(unsigned long size);
void circle_log_empty();
}  // namespace wkx_util

// A first-in first-out queue that only grows (doubling) when it is full, so
// that a steady stream of pushes and pops allocates nothing.
template <typename T>
class fifoQueue {
public:
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    T &front() { return items_[head_]; }
    void reserve(size_t n)
    {
        if (n <= items_.size())
            return;
        std::vector<T> grown(n);
        for (size_t i = 0; i < count_; ++i)
            grown[i] = items_[(head_ + i) % items_.size()];
        items_.swap(grown);
        head_ = 0;
    }
    void push_back(const T &x)
    {
        if (count_ == items_.size())
            reserve(items_.empty() ? 64 : 2 * items_.size());
        items_[(head_ + count_) % items_.size()] = x;
        ++count_;
    }
    void pop_front()
    {
        if (count_ == 0)
            return;
        head_ = (head_ + 1) % items_.size();
        --count_;
    }
    void clear() { head_ = count_ = 0; }

private:
    std::vector<T> items_;
    size_t head_ = 0;
    size_t count_ = 0;
};

template <typename T>
class circleVec {
public:
    explicit circleVec(int32_t n) : slots_(n > 0 ? (size_t)n : 1u), head_(0), tail_(0) {}

    // Refused (and logged) when full; the element then stays with the caller.
    bool push_back(const T &x)
    {
        if ((uint32_t)(tail_ - head_) >= (uint32_t)slots_.size()) {
            wkx_util::circle_log_full((unsigned long)(uint32_t)(tail_ - head_));
            return false;
        }
        slots_[slot(tail_)] = x;
        ++tail_;
        return true;
    }
    bool pop_front()
    {
        if (head_ == tail_) {
            wkx_util::circle_log_empty();
            return false;
        }
        ++head_;
        return true;
    }
    // Clamped: below 0 the oldest, at or past the tail the newest element.
    // 0 <= t < head is a caller error and reads the oldest as well.
    T &at(int32_t t)
    {
        if (t < head_)
            t = head_;
        else if (t >= tail_)
            t = tail_ - 1;
        return slots_[slot(t)];
    }
    const T &at(int32_t t) const { return const_cast<circleVec *>(this)->at(t); }
    T &front() { return at(head_); }
    int32_t size() const { return tail_ - head_; }
    bool empty() const { return head_ == tail_; }
    void clear() { head_ = tail_ = 0; }
    int32_t head() const { return head_; }
    int32_t tail() const { return tail_; }
    int32_t capacity() const { return (int32_t)slots_.size(); }
    // The slot that absolute number t maps to (t taken as non-negative).
    size_t slot(int32_t t) const { return (size_t)((uint32_t)t % (uint32_t)slots_.size()); }
    const T &slot_value(size_t i) const { return slots_[i]; }

private:
    std::vector<T> slots_;
    int32_t head_;
    int32_t tail_;
};

template <typename Cell>
class framePool {
public:
    framePool(uint64_t blockSize, uint64_t width) : blockSize_(blockSize), width_(width ? width : 1)
    {
        blocks_.reserve(64);
        blocks_.push_back(new Block(capacityCells(), width_));
        current_ = blocks_.front();
        returned_.reserve(capacityCells() / width_);
    }
    ~framePool()
    {
        for (Block *b : blocks_)
            delete b;
    }
    framePool(const framePool &) = delete;
    framePool &operator=(const framePool &) = delete;

    // Unused cells of the current block first, then returned frames oldest
    // first, then a new block.
    Cell *alloc()
    {
        if (current_->used < current_->capacity)
            return take(current_);
        if (!returned_.empty()) {
            Cell *f = returned_.front();
            returned_.pop_front();
            return f;
        }
        blocks_.push_back(new Block(capacityCells(), width_));
        current_ = blocks_.back();
        // Room for every frame to come back without the queue growing.
        returned_.reserve(blocks_.size() * (capacityCells() / width_));
        return take(current_);
    }
    void free(Cell *frame) { returned_.push_back(frame); }
    // Every frame handed out before is invalid afterwards.
    void reset()
    {
        returned_.clear();
        while (blocks_.size() > 1) {
            delete blocks_.back();
            blocks_.pop_back();
        }
        current_ = blocks_.front();
        current_->used = 0;
    }
    size_t block_count() const { return blocks_.size(); }
    const Cell *block_data(size_t i) const { return blocks_[i]->data; }
    uint64_t width() const { return width_; }

private:
    struct Block {
        Block(uint64_t cap, uint64_t w) : capacity(cap), step(w), used(0), data(new Cell[cap ? cap : 1]) {}
        ~Block() { delete[] data; }
        uint64_t capacity;
        uint64_t step;
        uint64_t used;
        Cell *data;
    };
    // At least one frame, so that every block can hand one out.
    uint64_t capacityCells() const { return blockSize_ >= width_ ? (blockSize_ / width_) * width_ : width_; }
    Cell *take(Block *b)
    {
        Cell *f = b->data + b->used;
        b->used += width_;
        return f;
    }

    std::vector<Block *> blocks_;
    Block *current_;
    uint64_t blockSize_;
    uint64_t width_;
    fifoQueue<Cell *> returned_;
};
