#include "engine/DepthOrder.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace kavex {
namespace {

// Counts over positions 0..size-1 with prefix sums and the search for the k-th counted position.
class FenwickTree {
public:
    explicit FenwickTree(std::size_t size) : m_counts(size + 1, 0) {}

    void Add(std::size_t position, std::int64_t amount) {
        for (std::size_t i = position + 1; i < m_counts.size(); i += i & (~i + 1))
            m_counts[i] += amount;
    }
    // The sum over positions below `end`.
    [[nodiscard]] std::int64_t SumBelow(std::size_t end) const {
        std::int64_t sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += m_counts[i];
        return sum;
    }
    // The position holding the k-th count (0-based), all counts being 0 or 1.
    [[nodiscard]] std::size_t FindKth(std::int64_t k) const {
        std::size_t position = 0;
        std::size_t stride = std::bit_floor(m_counts.size());
        for (; stride > 0; stride /= 2) {
            const std::size_t next = position + stride;
            if (next < m_counts.size() && m_counts[next] <= k) {
                position = next;
                k -= m_counts[next];
            }
        }
        return position;  // 1-based index of the last position before it, so 0-based itself
    }

private:
    std::vector<std::int64_t> m_counts;
};

// The rows of one depth as the loop keeps them: a ring that grows. Rows are kept as the index at
// which each was inserted into the ring's array, so the array is rebuilt once at the end.
struct DepthGroup {
    std::vector<std::size_t> rows;           // in the order they joined
    std::vector<std::size_t> insertIndexes;  // where each was inserted, in an array of rows.size()
    std::size_t head = 0;                    // the array index of the group's first row
    std::int64_t shallowerSeen = 0;          // shallower rows joined when head was last brought up
};

// The ring's array: each row at the place its insertion left it, found from the last insertion
// back (a row inserted later at or before a place pushes the earlier ones on).
std::vector<std::size_t> RingArray(const DepthGroup& group) {
    const std::size_t size = group.rows.size();
    std::vector<std::size_t> array(size);
    FenwickTree freePlaces(size);
    for (std::size_t i = 0; i < size; ++i) freePlaces.Add(i, 1);
    for (std::size_t t = size; t-- > 0;) {
        const std::size_t place =
            freePlaces.FindKth(static_cast<std::int64_t>(group.insertIndexes[t]));
        array[place] = group.rows[t];
        freePlaces.Add(place, -1);
    }
    return array;
}

}  // namespace

// Why this is the loop's order. Step 0 carries row 0 forward: it is exchanged with every row
// deeper than the one it holds, so position 0 ends with the deepest row and each "new deepest so
// far" moves to the place of the one before it. From then on, before step i the rows 0..i-1 are
// sorted and end with a deepest row; step i takes row i, and the inner loop exchanges it with the
// first row of each depth group deeper than itself, in turn. So row i joins the end of its own
// depth's group, and every deeper group that is not empty rotates by one: its first row moves to
// its end. Rows after i are never touched by step i. A group's rotations between two of its own
// joins are the shallower rows joined in between, counted with a Fenwick tree over depths.
std::vector<std::size_t> ExchangeLoopOrder(std::span<const std::int32_t> depths,
                                           const std::function<void(std::size_t)>& step) {
    const std::size_t count = depths.size();
    std::vector<std::size_t> rows(count);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    if (count == 0) return rows;

    // Step 0 as the loop makes it.
    for (std::size_t j = 1; j < count; ++j) {
        if (depths[rows[0]] < depths[rows[j]]) std::swap(rows[0], rows[j]);
    }

    // Depths as ranks 0..ranks-1.
    std::vector<std::int32_t> distinct(depths.begin(), depths.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const auto RankOf = [&distinct](std::int32_t depth) {
        return static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), depth) -
                                        distinct.begin());
    };

    std::vector<DepthGroup> groups(distinct.size());
    std::vector<std::size_t> groupSizes(distinct.size(), 0);
    for (const std::int32_t depth : depths) ++groupSizes[RankOf(depth)];
    for (std::size_t rank = 0; rank < groups.size(); ++rank) {
        groups[rank].rows.reserve(groupSizes[rank]);
        groups[rank].insertIndexes.reserve(groupSizes[rank]);
    }
    FenwickTree joined(distinct.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (step) step(i);
        const std::size_t row = rows[i];
        const std::size_t rank = RankOf(depths[row]);
        DepthGroup& group = groups[rank];
        const std::int64_t shallower = joined.SumBelow(rank);
        const std::size_t size = group.rows.size();
        if (size > 0) {
            const auto rotations = static_cast<std::size_t>(shallower - group.shallowerSeen);
            group.head = (group.head + rotations) % size;
        }
        // Joining the end of the ring is an insertion just before its first row.
        group.rows.push_back(row);
        group.insertIndexes.push_back(group.head);
        group.head = (group.head + 1) % (size + 1);
        group.shallowerSeen = shallower;
        joined.Add(rank, 1);
    }

    std::vector<std::size_t> order;
    order.reserve(count);
    for (std::size_t rank = 0; rank < groups.size(); ++rank) {
        DepthGroup& group = groups[rank];
        const std::size_t size = group.rows.size();
        if (size == 0) continue;
        const auto rotations =
            static_cast<std::size_t>(joined.SumBelow(rank) - group.shallowerSeen);
        const std::size_t head = (group.head + rotations) % size;
        const std::vector<std::size_t> array = RingArray(group);
        for (std::size_t k = 0; k < size; ++k) order.push_back(array[(head + k) % size]);
    }
    return order;
}

}  // namespace kavex
