// Replacement in a text that comes in pieces (a file too big to hold), with exactly the result
// ScanAndReplace has on the whole text: the scan ends at the first NUL, the bytes from there on
// stay as they are. Memory: about two pieces and the longest search text. The replacements can be
// logged as they are found, to make the new text again from the old bytes without a second scan.
//
//   kavex::ReplacementLog log(budget);
//   kavex::StreamReplace replace(scanner, pieceSize, &report, &log);
//   while (...) replace.Feed(piece, output);  // output.Begin(offset), then output.Add(...)
//   replace.Finish(output);
//   ... ReplayReplacements(log, table, oldBytes, output, progress);  // the same new text again
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MatchRuns.h"
#include "engine/Scanner.h"

namespace kavex {

// Takes the new text from its first replacement on.
class ReplacedText {
public:
    virtual ~ReplacedText() = default;
    // The first replacement begins at `offset`: the new text up to there is the old one.
    virtual void Begin(std::uint64_t offset) = 0;
    // The next bytes of the new text.
    virtual void Add(std::string_view bytes) = 0;
};

// The replacements of one streamed scan, in order: each as the old bytes between it and the one
// before (from the first replacement's start) and its definition, a few bytes each, beyond
// `budget` in a temporary file (SpillBytes).
class ReplacementLog {
public:
    explicit ReplacementLog(std::size_t budget) : m_bytes(budget) {}

    // A replacement by `definition` of the old bytes from `start` on (after the one before).
    void Add(std::uint64_t start, std::uint32_t definition, std::size_t searchSize);
    [[nodiscard]] bool empty() const { return m_bytes.Size() == 0; }
    [[nodiscard]] std::uint64_t FirstStart() const { return m_nFirstStart; }
    // The errno when the log could not be kept whole; it must not be replayed then.
    [[nodiscard]] int Error() const { return m_bytes.Error(); }

private:
    friend class ReplacementReplay;
    SpillBytes m_bytes;
    std::uint64_t m_nFirstStart = 0;
    std::uint64_t m_nEnd = 0;  // the old bytes behind the last replacement
    std::string m_encoded;     // the last one's encoding, its buffer kept
};

// Where the old bytes of a replay come from, a piece at a time: the next `size` bytes from `offset`
// into `buffer`; the errno when they cannot be read, else 0.
using ReadOldBytes = std::function<int(std::uint64_t offset, std::size_t size, char* buffer)>;
// Told after each piece of old bytes replayed (the old bytes from the first replacement up to
// `end` are done); false stops the replay.
using ReplayProgress = std::function<bool(std::uint64_t end)>;

// How a replay ended.
struct ReplayEnd {
    bool stopped = false;  // the progress asked to stop
    int error = 0;         // errno of a failed read of the old bytes or of the log
};

// Makes the new text from the first replacement on again, as StreamReplace made it with the log:
// the old bytes of `oldSize` from the log's first replacement on, read in pieces of `pieceSize`,
// with the logged replacements of `table` put in. No byte is scanned.
[[nodiscard]] ReplayEnd ReplayReplacements(const ReplacementLog& log, const DefinitionTable& table,
                                           std::uint64_t oldSize, std::size_t pieceSize,
                                           const ReadOldBytes& readOld, ReplacedText& out,
                                           const ReplayProgress& progress);

// The bytes a streamed scan has not scanned yet, in one buffer that a reader may fill in place
// (Room, then Append of the bytes read there); the bytes let go stay until the next Room.
class PendingBytes {
public:
    [[nodiscard]] std::string_view View() const {
        return {m_buffer.get() + m_nBegin, m_nEnd - m_nBegin};
    }
    [[nodiscard]] std::size_t size() const { return m_nEnd - m_nBegin; }
    // Space for the next `size` bytes, behind the pending ones.
    [[nodiscard]] char* Room(std::size_t size);
    // Adds bytes behind the pending ones: without a copy when they were read into the Room.
    void Append(std::string_view bytes);
    // Lets the first `count` pending bytes go.
    void Drop(std::size_t count) { m_nBegin += count; }

private:
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_nCapacity = 0;
    std::size_t m_nBegin = 0;
    std::size_t m_nEnd = 0;
};

class StreamReplace {
public:
    // The report (count, detail, matched, replaced) goes to `report` when given, each replacement
    // to `log` when given.
    // With `scanBeside`, two pieces at a time are scanned, the second on a thread of its own.
    StreamReplace(const Scanner& scanner, std::size_t pieceSize, ScanResult* report,
                  ReplacementLog* log = nullptr, bool scanBeside = false);

    void Feed(std::string_view bytes, ReplacedText& out);
    // Where the next `size` bytes may be read, to be fed from there without a copy; the bytes
    // fed before stay where they are until then.
    [[nodiscard]] char* Room(std::size_t size) { return m_pending.Room(size); }
    void Finish(ReplacedText& out);

    [[nodiscard]] bool Replaced() const { return m_bBegun; }
    // The NUL ended the scan before any replacement: nothing else can change.
    [[nodiscard]] bool NothingMoreToReplace() const { return m_bScanEnded && !m_bBegun; }

private:
    // Scans the pending bytes for matches that start before `limit`.
    void ScanPending(std::size_t limit, ReplacedText& out);
    void ScanTwoPieces(ReplacedText& out);
    void SplitAfter(bool otherDoneFirst);
    // Hands on the pending bytes up to the match and its replacement (`copied`: those handed on).
    void Replace(std::string_view pending, const PieceMatch& match, std::size_t& copied,
                 ReplacedText& out);
    // Hands on the pending bytes up to `end` and lets them go.
    void EndPending(std::size_t end, std::size_t copied, ReplacedText& out);
    void Unchanged(std::string_view bytes, ReplacedText& out);

    const Scanner& m_scanner;
    std::size_t m_nPieceSize;
    std::size_t m_nLookahead;  // bytes a piece needs beyond its limit
    ScanResult* m_pReport;
    ReplacementLog* m_pLog;
    PendingBytes m_pending;     // bytes not scanned yet, from a character start
    std::uint64_t m_nDone = 0;  // the old bytes before them
    bool m_bScanBeside;
    std::size_t m_nSplit;             // the length of this thread's piece of the next two
    std::vector<PieceMatch> m_ahead;  // the matches of the piece scanned beside
    bool m_bBegun = false;
    bool m_bScanEnded = false;  // a NUL came: the rest is unchanged
};

}  // namespace kavex
