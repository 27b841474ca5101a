/*
 * Checks the ring and the frame pool through their bookkeeping as well as the values they return.
 * Ring elements are known by running numbers: a push advances the tail, a pop the head, and the
 * number modulo the capacity gives the slot. The pool cuts frames from blocks and takes back freed
 * ones, so the tests follow exact addresses to fix the order of reuse.
 */
#include "circleVec.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(CircleVec, FullRingRefusesAndFreedSlotIsReused)
{
    int v[6] = {10, 11, 12, 13, 14, 15};
    circleVec<int *> ring(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ring.push_back(&v[i]));
    EXPECT_FALSE(ring.push_back(&v[4]));
    EXPECT_EQ(ring.head(), 0);
    EXPECT_EQ(ring.tail(), 4);
    EXPECT_EQ(ring.at(3), &v[3]);

    // Popping number 0 frees slot 0; the next push gets number 4, and 4 % 4 lands there.
    EXPECT_TRUE(ring.pop_front());
    EXPECT_TRUE(ring.push_back(&v[5]));
    EXPECT_EQ(ring.slot_value(4 % 4), &v[5]);
    EXPECT_EQ(ring.at(4), &v[5]);
    EXPECT_EQ(ring.size(), 4);
}

TEST(CircleVec, ClampedReads)
{
    int v[5];
    circleVec<int *> ring(8);
    for (int i = 0; i < 5; ++i)
        ring.push_back(&v[i]);
    // Numbers 1 to 4 remain, so reads outside that range clamp to one end.
    ring.pop_front();
    EXPECT_EQ(ring.at(-1), &v[1]);                 // the oldest held
    EXPECT_EQ(ring.at(ring.tail() + 10), &v[4]);   // the newest
    EXPECT_EQ(ring.front(), &v[1]);
    EXPECT_EQ(ring.at(0), &v[1]);                  // popped: a caller error, reads the oldest
}

TEST(CircleVec, PopOnEmptyChangesNothing)
{
    circleVec<int *> ring(4);
    EXPECT_FALSE(ring.pop_front());
    EXPECT_EQ(ring.head(), 0);
    EXPECT_EQ(ring.tail(), 0);
    int x;
    ring.push_back(&x);
    // Head and tail meet at 1: empty means they are equal, not zero.
    ring.pop_front();
    EXPECT_FALSE(ring.pop_front());
    EXPECT_EQ(ring.head(), 1);
    EXPECT_EQ(ring.tail(), 1);
    EXPECT_TRUE(ring.empty());
}

TEST(CircleVec, AbsoluteNumbersMapToSlotsModuloN)
{
    intptr_t v[10];
    circleVec<intptr_t *> ring(8);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(ring.push_back(&v[i]));
        // Ten pushes less two pops exactly fill the 8 slots; without both pops a later push would
        // be refused.
        if (i == 3 || i == 6)
            ring.pop_front();
    }
    EXPECT_EQ(ring.slot(9), 1u);
    EXPECT_EQ(ring.slot_value(1), &v[9]);
    EXPECT_EQ(ring.at(9), &v[9]);
    EXPECT_EQ(ring.at(2), &v[2]);
    ring.clear();
    EXPECT_EQ(ring.size(), 0);
    EXPECT_EQ(ring.tail(), 0);
}

TEST(FramePool, BlocksThenReturnedFramesThenNewBlocks)
{
    // 2560 values at 40 a frame make 64 frames a block.
    framePool<int32_t> pool(2560, 40);
    int32_t *first = pool.alloc();
    EXPECT_EQ(first, pool.block_data(0));
    int32_t *prev = first;
    for (int i = 1; i < 64; ++i) {
        int32_t *f = pool.alloc();
        EXPECT_EQ(f - prev, 40);
        prev = f;
    }
    EXPECT_EQ(pool.block_count(), 1u);

    int32_t *f65 = pool.alloc();  // nothing returned: a second block
    EXPECT_EQ(pool.block_count(), 2u);
    EXPECT_EQ(f65, pool.block_data(1));

    pool.free(first);
    int32_t *f66 = pool.alloc();  // the current block's cells come before the returned frame
    EXPECT_EQ(f66, pool.block_data(1) + 40);

    for (int i = 2; i < 64; ++i)
        pool.alloc();
    EXPECT_EQ(pool.alloc(), first);  // block used up: the returned frame
    int32_t *third = pool.alloc();
    EXPECT_EQ(third, pool.block_data(2));

    // Reset restarts at block 0, so frames handed out earlier are issued again.
    pool.reset();
    EXPECT_EQ(pool.block_count(), 1u);
    EXPECT_EQ(pool.alloc(), pool.block_data(0));
    EXPECT_EQ(pool.alloc(), pool.block_data(0) + 40);
}

TEST(FramePool, ReturnedFramesComeBackOldestFirst)
{
    // Room for two frames only, so later allocations must use returned ones.
    framePool<float> pool(2 * 24, 24);
    float *a = pool.alloc();
    float *b = pool.alloc();
    pool.free(b);
    pool.free(a);
    EXPECT_EQ(pool.alloc(), b);
    EXPECT_EQ(pool.alloc(), a);
}

}  // namespace
