// The order of a run's targets by depth. Rows are ordered by the exchange double loop
//
//   for i in 0..n-1: for j in 0..n-1: if depth[i] < depth[j]: exchange rows i and j
//
// whose order of equal depths is part of the report, so it is kept exactly; ExchangeLoopOrder
// computes the same permutation in O(n log n) instead of n * n comparisons.
//
//   std::vector<std::size_t> order = kavex::ExchangeLoopOrder(depths);
//   // order[k] is the index of the row that ends at position k
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace kavex {

// step(i) is called for i = 0..n-1 in order, as the loop's outer steps are made (for progress).
[[nodiscard]] std::vector<std::size_t> ExchangeLoopOrder(
    std::span<const std::int32_t> depths, const std::function<void(std::size_t)>& step = {});

}  // namespace kavex
