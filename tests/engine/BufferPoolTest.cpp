#include "engine/BufferPool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kavex {
namespace {

constexpr std::size_t kKiB = 1024;

std::string BufferOf(std::size_t capacity) {
    std::string buffer;
    buffer.reserve(capacity);
    buffer.assign(capacity / 2, 'x');  // a buffer comes back holding what it last held
    return buffer;
}

// A request gets the smallest buffer with room for it, never one far bigger than it asks for.
TEST(BufferPoolTest, TakesTheSmallestBufferThatFits) {
    const struct {
        std::size_t asked;
        std::size_t expectedCapacity;  // 0: none fits, a new empty buffer
    } cases[] = {
        {90 * kKiB, 100 * kKiB},   // both fit: the smaller
        {150 * kKiB, 200 * kKiB},  // only the bigger has room
        {300 * kKiB, 0},           // neither has room
        {1 * kKiB, 0},             // both far too big for it
    };
    for (const auto& c : cases) {
        BufferPool pool(8, 1 << 20);
        pool.Give(BufferOf(200 * kKiB));
        pool.Give(BufferOf(100 * kKiB));
        const std::string taken = pool.Take(c.asked);
        if (c.expectedCapacity == 0) {
            EXPECT_EQ(taken.capacity(), std::string().capacity()) << c.asked;
        } else {
            EXPECT_GE(taken.capacity(), c.expectedCapacity) << c.asked;
            EXPECT_LT(taken.capacity(), c.expectedCapacity + 50 * kKiB) << c.asked;
        }
    }
}

// Each buffer is handed out once, and the pool keeps no more buffers or bytes than it may.
TEST(BufferPoolTest, KeepsWithinItsBounds) {
    BufferPool byCount(2, 1 << 20);
    for (int i = 0; i < 3; ++i) byCount.Give(BufferOf(64 * kKiB));
    EXPECT_GE(byCount.Take(64 * kKiB).capacity(), 64 * kKiB);
    EXPECT_GE(byCount.Take(64 * kKiB).capacity(), 64 * kKiB);
    EXPECT_EQ(byCount.Take(64 * kKiB).capacity(), std::string().capacity());

    BufferPool byBytes(8, 150 * kKiB);
    byBytes.Give(BufferOf(100 * kKiB));
    byBytes.Give(BufferOf(100 * kKiB));  // over the bytes bound: dropped
    EXPECT_GE(byBytes.Take(100 * kKiB).capacity(), 100 * kKiB);
    EXPECT_EQ(byBytes.Take(100 * kKiB).capacity(), std::string().capacity());
}

}  // namespace
}  // namespace kavex
