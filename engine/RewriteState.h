// What an interrupted rewrite in place can leave in a file, and how recovery tells that from
// anyone's later work. A rewrite writes the new bytes from the start in pieces and then cuts the
// file to the new length; a recovery writes the old bytes back the same way and cuts to the old
// length. Cut the file into segments, ending at every kSegmentSize bytes and at the old and the
// new length: after a kill at any point of either (a write stops at a page boundary at worst),
// each segment holds its old bytes or its new ones, and the length is a segment end between the
// two lengths. The journal entry records a hash of each new segment before the file is touched,
// so any state is recognised with the old bytes and the hashes alone.
//
//   const std::string hashes = kavex::NewSegmentHashes(newBytes, oldBytes.size());
//   ... later, at recovery:
//   switch (kavex::ClassifyRewriteState(lengths, current, old, hashes)) { ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kavex {

inline constexpr std::size_t kSegmentSize = 4096;
inline constexpr std::size_t kSegmentHashSize = 16;  // XXH3, 128 bits

// The hashes of the new bytes' segments, in order, kSegmentHashSize bytes each.
[[nodiscard]] std::string NewSegmentHashes(std::string_view newBytes, std::uint64_t oldSize);
// How many there are for these lengths.
[[nodiscard]] std::uint64_t NewSegmentCount(std::uint64_t oldSize, std::uint64_t newSize);

// NewSegmentHashes for new bytes that come in pieces, in memory of one segment: each Add appends
// the hashes of the segments it completes to `hashes`, Finish the last one's.
class NewSegmentHasher {
public:
    explicit NewSegmentHasher(std::uint64_t oldSize) : m_nOldSize(oldSize) {}

    void Add(std::string_view newBytes, std::string& hashes);
    void Finish(std::string& hashes);
    [[nodiscard]] std::uint64_t Size() const { return m_nDone + m_segment.size(); }

private:
    [[nodiscard]] std::uint64_t SegmentEndAfter(std::uint64_t start) const;
    void Emit(std::string& hashes);

    std::uint64_t m_nOldSize;
    std::uint64_t m_nDone = 0;  // the bytes of the segments hashed
    std::string m_segment;      // the bytes of the segment not complete yet
};

enum class RewriteState {
    Untouched,    // the old bytes and length: nothing was written yet, or all was put back
    Interrupted,  // a mix of old and new segments a killed rewrite or recovery leaves
    Completed,    // the new bytes and length: the rewrite was done
    Foreign,      // anything else: changed by someone since, never to be overwritten
};

// Reads `size` bytes at `offset` of a source into `buffer`; false when they cannot be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t size, char* buffer)>;

struct RewriteLengths {
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint64_t currentSize = 0;
};

// Compares the file's current bytes (`current`) segment by segment with the old bytes (`old`)
// and the recorded hashes of the new ones (`hashes`, read at offset 0 up); streams, in memory of a
// few segments. A source that cannot be read makes the state Foreign.
[[nodiscard]] RewriteState ClassifyRewriteState(const RewriteLengths& lengths,
                                                const ReadAt& current, const ReadAt& old,
                                                const ReadAt& hashes);

}  // namespace kavex
