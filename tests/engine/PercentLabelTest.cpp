// The percent label both progress displays show.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/PercentLabel.h"

namespace kavex {
namespace {

struct PercentCase {
    std::int32_t position, low, high;
    const char* label;
};

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// 100 stays, everything else is taken modulo 100 with its sign; the product wraps at 32 bits.
TEST(PercentLabel, FollowsTheRangeRule) {
    const PercentCase cases[] = {
        {0, 0, 100, "0%"},
        {42, 0, 100, "42%"},
        {99, 0, 100, "99%"},
        {100, 0, 100, "100%"},
        {150, 0, 100, "50%"},
        {199, 0, 100, "99%"},
        {200, 0, 100, "0%"},
        {-5, 0, 100, "-5%"},
        {-150, 0, 100, "-50%"},
        {100, 50, 150, "50%"},
        {150, 100, 200, "50%"},
        {7, 0, 8, "87%"},
        {1, 0, 3, "33%"},
        {-1, 0, 3, "-33%"},
        {70000, 0, 100000, "70%"},   // a range beyond what a bar holds
        {30000000, 0, 100, "-72%"},  // 3 000 000 000 wraps to -1 294 967 296
        {5, 5, 5, "0%"},             // no division by 0
        {5, 7, 7, "0%"},
        {536870912, 0, -1, "0%"},    // the wrapped product is INT32_MIN over -1: no trap
        {kMax, kMin, kMax, "100%"},  // the width wraps to -1 as well
    };
    for (const PercentCase& c : cases) {
        EXPECT_EQ(PercentLabel(c.position, c.low, c.high), c.label)
            << c.position << " in " << c.low << ".." << c.high;
    }
}

}  // namespace
}  // namespace kavex
