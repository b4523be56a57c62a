#include "engine/RewriteState.h"

#include <algorithm>
#include <cstring>

#include "engine/Hash.h"

namespace kavex {
namespace {

// The end of the segment that starts at `start`: the next multiple of kSegmentSize, or the old or
// the new length when one of them comes first.
std::uint64_t SegmentEnd(std::uint64_t start, std::uint64_t oldSize, std::uint64_t newSize) {
    std::uint64_t end = (start / kSegmentSize + 1) * kSegmentSize;
    if (oldSize > start) end = std::min(end, oldSize);
    if (newSize > start) end = std::min(end, newSize);
    return end;
}

static_assert(sizeof(Hash128) == kSegmentHashSize);

}  // namespace

std::uint64_t NewSegmentCount(std::uint64_t oldSize, std::uint64_t newSize) {
    std::uint64_t count = 0;
    for (std::uint64_t start = 0; start < newSize; start = SegmentEnd(start, oldSize, newSize)) {
        ++count;
    }
    return count;
}

std::string NewSegmentHashes(std::string_view newBytes, std::uint64_t oldSize) {
    std::string hashes;
    const std::uint64_t newSize = newBytes.size();
    hashes.reserve(NewSegmentCount(oldSize, newSize) * kSegmentHashSize);
    for (std::uint64_t start = 0; start < newSize;) {
        const std::uint64_t end = SegmentEnd(start, oldSize, newSize);
        const Hash128 hash = HashOf128(newBytes.substr(start, end - start));
        hashes.append(hash.data(), hash.size());
        start = end;
    }
    return hashes;
}

RewriteState ClassifyRewriteState(const RewriteLengths& lengths, const ReadAt& current,
                                  const ReadAt& old, const ReadAt& hashes) {
    const auto [oldSize, newSize, currentSize] = lengths;
    if (currentSize < std::min(oldSize, newSize) || currentSize > std::max(oldSize, newSize)) {
        return RewriteState::Foreign;
    }
    bool allOld = true;
    bool allNew = true;
    char present[kSegmentSize];
    char before[kSegmentSize];
    char recorded[kSegmentHashSize];
    std::uint64_t newIndex = 0;
    std::uint64_t start = 0;
    while (start < currentSize) {
        const std::uint64_t end = SegmentEnd(start, oldSize, newSize);
        // Every state ends at a segment's end.
        if (end > currentSize) return RewriteState::Foreign;
        const auto size = static_cast<std::size_t>(end - start);
        if (!current(start, size, present)) return RewriteState::Foreign;
        const std::string_view bytes(present, size);
        bool isOld = false;
        if (end <= oldSize) {
            if (!old(start, size, before)) return RewriteState::Foreign;
            isOld = bytes == std::string_view(before, size);
        }
        bool isNew = false;
        if (end <= newSize) {
            if (!hashes(newIndex * kSegmentHashSize, kSegmentHashSize, recorded)) {
                return RewriteState::Foreign;
            }
            ++newIndex;
            isNew = std::memcmp(HashOf128(bytes).data(), recorded, kSegmentHashSize) == 0;
        }
        if (!isOld && !isNew) return RewriteState::Foreign;
        allOld = allOld && isOld;
        allNew = allNew && isNew;
        start = end;
    }
    if (allNew && currentSize == newSize) return RewriteState::Completed;
    if (allOld && currentSize == oldSize) return RewriteState::Untouched;
    return RewriteState::Interrupted;
}

}  // namespace kavex
