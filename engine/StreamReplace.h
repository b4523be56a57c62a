// Replacement in a text that comes in pieces (a file too big to hold), with exactly the result
// ScanAndReplace has on the whole text: the scan ends at the first NUL, the bytes from there on
// stay as they are. Memory: about two pieces and the longest search text.
//
//   kavex::StreamReplace replace(scanner, &report);
//   while (...) replace.Feed(piece, output);  // output.Begin(offset), then output.Add(...)
//   replace.Finish(output);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

class StreamReplace {
public:
    // The report (count, detail, matched, replaced) goes to `report` when given.
    StreamReplace(const Scanner& scanner, std::size_t pieceSize, ScanResult* report);

    void Feed(std::string_view bytes, ReplacedText& out);
    void Finish(ReplacedText& out);

    [[nodiscard]] bool Replaced() const { return m_bBegun; }
    // The NUL ended the scan before any replacement: nothing else can change.
    [[nodiscard]] bool NothingMoreToReplace() const { return m_bScanEnded && !m_bBegun; }

private:
    // Scans the pending bytes for matches that start before `limit`.
    void ScanPending(std::size_t limit, ReplacedText& out);
    void Unchanged(std::string_view bytes, ReplacedText& out);

    const Scanner& m_scanner;
    std::size_t m_nPieceSize;
    std::size_t m_nLookahead;  // bytes a piece needs beyond its limit
    ScanResult* m_pReport;
    std::string m_pending;      // bytes not scanned yet, from a character start
    std::uint64_t m_nDone = 0;  // the old bytes before them
    bool m_bBegun = false;
    bool m_bScanEnded = false;  // a NUL came: the rest is unchanged
};

}  // namespace kavex
