// How long the depth order of a run's targets takes for 1,000,000 targets (the goal: under a
// second), against a stable sort of the same depths in the same run (the least any depth order
// costs), and at 9999 targets against the exchange double loop whose order it keeps.
//
//   order_bench [targets]    (default 1000000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "engine/DepthOrder.h"

namespace {

using Clock = std::chrono::steady_clock;

double BestSeconds(int runs, const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

// Depths as a walk of a source tree gives them: runs of siblings, folders a level deeper.
std::vector<std::int32_t> TreeDepths(std::size_t count) {
    std::mt19937 random(42);
    std::vector<std::int32_t> depths(count);
    std::int32_t depth = 1;
    for (std::int32_t& d : depths) {
        const auto roll = static_cast<unsigned>(random() % 100);
        if (roll < 8 && depth < 20) ++depth;
        if (roll >= 92 && depth > 1) --depth;
        d = depth;
    }
    return depths;
}

std::vector<std::size_t> StableSortOrder(const std::vector<std::int32_t>& depths) {
    std::vector<std::size_t> order(depths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&depths](std::size_t a, std::size_t b) { return depths[a] < depths[b]; });
    return order;
}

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

}  // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const std::vector<std::int32_t> depths = TreeDepths(count);
    std::size_t sink = 0;

    const double order = BestSeconds(3, [&] { sink += kavex::ExchangeLoopOrder(depths)[0]; });
    const double sort = BestSeconds(3, [&] { sink += StableSortOrder(depths)[0]; });
    std::printf(
        "%zu targets: depth order %.3f s, stable sort %.3f s, ratio %.2f; goal under 1 s: %s\n",
        count, order, sort, order / sort, order < 1.0 ? "met" : "missed");

    const std::vector<std::int32_t> small = TreeDepths(9999);
    const double smallOrder = BestSeconds(3, [&] { sink += kavex::ExchangeLoopOrder(small)[0]; });
    const double loop = BestSeconds(1, [&] { sink += LoopOrder(small)[0]; });
    const bool same = kavex::ExchangeLoopOrder(small) == LoopOrder(small);
    std::printf(
        "9999 targets: depth order %.4f s, exchange loop %.3f s, loop / order %.0f, same "
        "order: %s\n",
        smallOrder, loop, loop / smallOrder, same ? "yes" : "NO");
    return sink == 0xFFFFFFFF && same ? 1 : (same ? 0 : 1);
}
