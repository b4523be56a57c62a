/*
 * Cuts a file's bytes into segments that end at every multiple of kSegmentSize and also at the old
 * and the new length, hashes the new bytes' segments, and later sorts a file's current bytes into
 * one of the RewriteState cases. NewSegmentHashes and NewSegmentCount walk those segment ends over
 * the whole new bytes at once. NewSegmentHasher gives the same hashes for bytes that arrive in
 * pieces, holding at most one unfinished segment. ClassifyRewriteState walks the same ends over
 * the current file and reads the n-th hash for the n-th segment that lies within the new length.
 * Hashing and classifying must therefore cut the segments identically, or the hashes would be
 * compared with the wrong segments.
 */
#include "engine/RewriteState.h"

#include <algorithm>
#include <cstring>

#include "engine/Hash.h"

namespace kavex {
namespace {

// The end of the segment that starts at `start`: the next multiple of kSegmentSize, or the old or
// the new length when one of them comes first.
std::uint64_t SegmentEnd(std::uint64_t start, std::uint64_t oldSize, std::uint64_t newSize) {
    // The next multiple at or after start + 1, capped by whichever length lies beyond start; e.g.
    // with kSegmentSize 4096, oldSize 5000 and newSize 10000 the ends run 4096, 5000, 8192, 10000.
    std::uint64_t end = (start / kSegmentSize + 1) * kSegmentSize;
    if (oldSize > start) end = std::min(end, oldSize);
    if (newSize > start) end = std::min(end, newSize);
    return end;
}

// Hashes are appended and compared as exactly kSegmentHashSize raw bytes.
static_assert(sizeof(Hash128) == kSegmentHashSize);

}  // namespace

std::uint64_t NewSegmentCount(std::uint64_t oldSize, std::uint64_t newSize) {
    std::uint64_t count = 0;
    // Counts the segments that end within the new length; the example of old 5000 and new 10000
    // gives 4.
    for (std::uint64_t start = 0; start < newSize; start = SegmentEnd(start, oldSize, newSize)) {
        ++count;
    }
    return count;
}

std::string NewSegmentHashes(std::string_view newBytes, std::uint64_t oldSize) {
    std::string hashes;
    const std::uint64_t newSize = newBytes.size();
    // Reserving the exact size means the loop never reallocates.
    hashes.reserve(NewSegmentCount(oldSize, newSize) * kSegmentHashSize);
    for (std::uint64_t start = 0; start < newSize;) {
        const std::uint64_t end = SegmentEnd(start, oldSize, newSize);
        const Hash128 hash = HashOf128(newBytes.substr(start, end - start));
        hashes.append(hash.data(), hash.size());
        start = end;
    }
    return hashes;
}

// Unlike SegmentEnd this never caps at the new length, so a final partial segment stays buffered
// until Finish hashes it; it then ends where NewSegmentHashes would end it.
std::uint64_t NewSegmentHasher::SegmentEndAfter(std::uint64_t start) const {
    // The new length is not known yet: the last segment ends where the bytes do (Finish).
    std::uint64_t end = (start / kSegmentSize + 1) * kSegmentSize;
    if (m_nOldSize > start) end = std::min(end, m_nOldSize);
    return end;
}

void NewSegmentHasher::Emit(std::string& hashes) {
    const Hash128 hash = HashOf128(m_segment);
    hashes.append(hash.data(), hash.size());
    // m_nDone advances only by whole segments, so it is always a segment start.
    m_nDone += m_segment.size();
    m_segment.clear();
}

void NewSegmentHasher::Add(std::string_view newBytes, std::string& hashes) {
    while (!newBytes.empty()) {
        const std::uint64_t start = m_nDone;
        // The bytes still missing from the segment that starts at m_nDone; m_segment always holds
        // fewer than this, since Emit runs the moment it is full.
        const auto wanted = static_cast<std::size_t>(SegmentEndAfter(start) - start);
        // Fast path: nothing buffered and a whole segment available, so it is hashed in place
        // without copying.
        if (m_segment.empty() && newBytes.size() >= wanted) {
            // A whole segment in the bytes given: hashed where it lies.
            const Hash128 hash = HashOf128(newBytes.substr(0, wanted));
            hashes.append(hash.data(), hash.size());
            m_nDone += wanted;
            newBytes.remove_prefix(wanted);
            continue;
        }
        // Otherwise copies up to the segment's end, or as much as was given, and emits once the
        // segment is full.
        const std::size_t take = std::min(wanted - m_segment.size(), newBytes.size());
        m_segment.append(newBytes.substr(0, take));
        newBytes.remove_prefix(take);
        if (m_segment.size() == wanted) Emit(hashes);
    }
}

void NewSegmentHasher::Finish(std::string& hashes) {
    // The last segment, which is shorter than its cut when the new bytes end inside it; with no
    // bytes at all nothing is emitted, as NewSegmentHashes gives no hashes for an empty input.
    if (!m_segment.empty()) Emit(hashes);
}

RewriteState ClassifyRewriteState(const RewriteLengths& lengths, const ReadAt& current,
                                  const ReadAt& old, const ReadAt& hashes) {
    const auto [oldSize, newSize, currentSize] = lengths;
    // The length of any mix lies between the two lengths, both included.
    if (currentSize < std::min(oldSize, newSize) || currentSize > std::max(oldSize, newSize)) {
        return RewriteState::Foreign;
    }
    bool allOld = true;
    bool allNew = true;
    char present[kSegmentSize];
    char before[kSegmentSize];
    char recorded[kSegmentHashSize];
    // Counts only segments that end within the new length; those are exactly the segments
    // NewSegmentHashes hashed, in the same order.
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
        // A segment that ends beyond the old length has no old bytes to match, so it can only be
        // new.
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
        // Every segment must match one side; any segment that matches neither means outside
        // changes.
        if (!isOld && !isNew) return RewriteState::Foreign;
        allOld = allOld && isOld;
        allNew = allNew && isNew;
        start = end;
    }
    // When both sides agree (same length, same bytes) Completed is chosen first. An empty file is
    // Completed when the new length is 0, and Untouched when only the old one is.
    if (allNew && currentSize == newSize) return RewriteState::Completed;
    if (allOld && currentSize == oldSize) return RewriteState::Untouched;
    return RewriteState::Interrupted;
}

}  // namespace kavex
