// The depth order computed in O(n log n) against the exchange double loop it stands for.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "engine/DepthOrder.h"

namespace kavex {
namespace {

// The loop itself, as the oracle.
std::vector<std::size_t> LoopOrder(std::vector<std::int32_t> depths) {
    std::vector<std::size_t> rows(depths.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    for (std::size_t i = 0; i < depths.size(); ++i) {
        for (std::size_t j = 0; j < depths.size(); ++j) {
            if (depths[i] < depths[j]) {
                std::swap(depths[i], depths[j]);
                std::swap(rows[i], rows[j]);
            }
        }
    }
    return rows;
}

std::string Show(const std::vector<std::int32_t>& depths) {
    std::string text;
    for (std::int32_t depth : depths) text += std::to_string(depth) + " ";
    return text;
}

TEST(ExchangeLoopOrder, KnownCases) {
    EXPECT_EQ(ExchangeLoopOrder(std::vector<std::int32_t>{}), std::vector<std::size_t>{});
    // Depths 2, 1, 2, 1, 3 end as rows 1, 3, 2, 0, 4: the rows of depth 2 change places.
    EXPECT_EQ(ExchangeLoopOrder(std::vector<std::int32_t>{2, 1, 2, 1, 3}),
              (std::vector<std::size_t>{1, 3, 2, 0, 4}));
    EXPECT_EQ(ExchangeLoopOrder(std::vector<std::int32_t>{3, 1, 2}),
              (std::vector<std::size_t>{1, 2, 0}));
}

// Random lists of every shape that matters: few or many depths, long runs of one depth, negative
// and extreme depths, sizes up to a few thousand.
TEST(ExchangeLoopOrder, EqualsTheLoopOnRandomDepths) {
    std::mt19937 random(20261212);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = round < 2900 ? random() % 40 : random() % 2000;
        const std::int32_t kinds = 1 + static_cast<std::int32_t>(random() % (round % 3 ? 4 : 40));
        std::vector<std::int32_t> depths(size);
        for (std::int32_t& depth : depths) depth = static_cast<std::int32_t>(random() % kinds);
        if (round % 7 == 0 && size > 0) depths[random() % size] = INT32_MAX;
        if (round % 11 == 0 && size > 0) depths[random() % size] = INT32_MIN;
        ASSERT_EQ(ExchangeLoopOrder(depths), LoopOrder(depths)) << Show(depths);
    }
}

TEST(ExchangeLoopOrder, CallsTheStepForEveryRowInOrder) {
    std::vector<std::size_t> steps;
    (void)ExchangeLoopOrder(std::vector<std::int32_t>{1, 0, 1},
                            [&steps](std::size_t i) { steps.push_back(i); });
    EXPECT_EQ(steps, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace kavex
