// Applies a definition table to one byte text in a single pass from left to right: at each position
// the first definition in table order that matches wins, its replacement is put in, and the scan
// goes on behind the inserted text (which is never scanned again). In a code page with double-byte
// characters a match begins only where a character begins, so that a search text never matches the
// second byte of one (the 0x41 of ア 0x83 0x41 is not an "A").
//
//   const kavex::Scanner scanner(table, kavex::MatchStarts::Characters(codePage));  // once per run
//   kavex::ScanResult result = scanner.ScanAndReplace("foo bar foo");
//   // result.text == "baz bar baz", result.count == 2, result.matched == {{0, 2}}
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Definitions.h"
#include "engine/MatchRuns.h"
#include "engine/StopRequest.h"
#include "engine/TargetEvent.h"
#include "platform/CodePage.h"

namespace kavex {

struct ScanResult {
    std::string text;        // the new text
    std::int64_t count = 0;  // replacements made
    bool replaced = false;   // set exactly when count > 0
    // The definition of each replacement, in order, as runs of the same definition; empty when the
    // scanner keeps no detail.
    MatchRuns matched;
    bool stopped = false;  // the stop request ended the scan: nothing else holds anything
};

// Whether a scan notes which definitions made its replacements (for the report's detail lines and
// a structured report), or counts them only (for a host that shows neither).
enum class MatchDetail { Runs, CountOnly };

// What ScanAndReplace hands back as the text when nothing was replaced: a copy of the input, or
// nothing, for a caller that only uses the text after a replacement and need not copy a whole file.
enum class UnchangedText { Copy, Omit };

// Where a match may begin: at every byte, or only where a character of a code page begins,
// counting characters from the start of the text (a lead byte without a trail byte behind it is a
// character of its own).
class MatchStarts {
public:
    // Any byte: for binary data.
    [[nodiscard]] static MatchStarts EveryByte() { return {}; }
    // The characters of the code page; every byte for one without lead bytes (UTF-8, single-byte).
    [[nodiscard]] static MatchStarts Characters(const platform::CodePage& codePage) {
        MatchStarts starts;
        if (codePage.HasLeadBytes()) starts.m_codePage = codePage;
        return starts;
    }

    // Nothing when every byte may begin a match.
    [[nodiscard]] const platform::CodePage* ByCharacterOf() const {
        return m_codePage ? &*m_codePage : nullptr;
    }

private:
    std::optional<platform::CodePage> m_codePage;
};

// How the scan passes over positions where no search text can begin before it starts its automaton
// there: by the table's first bytes (hashed prefixes), by a byte of each search text that is rare
// in typical text (found with a vectorised search), or not at all (every position is a start).
// Or, with Hyperscan, a literal matcher that reports every occurrence of every search text, among
// which the scan picks the leftmost-first itself (where the build has no Hyperscan, or the table
// does not suit it, the table's choice of the others).
// ByTable picks the one that should pass over most of typical text; the others are for tests and
// benchmarks, which try each on the same tables.
enum class Prefilter { ByTable, Prefixes, RareBytes, None, Hyperscan };

// A match ScanPiece found: where it starts in the piece, and its definition's index in Table().
struct PieceMatch {
    std::size_t start = 0;
    std::uint32_t definition = 0;
};
// Takes each match of a piece in order.
using PieceMatchSink = std::function<void(const PieceMatch&)>;

// Where a piece's scan ended: the next piece begins at `next`, a character start, and the bytes
// between the last match and it are unchanged.
struct PieceEnd {
    std::size_t next = 0;
    bool stopped = false;  // the stop request ended the scan
};

// The room ScanAndReplace makes for the new text of `textSize` bytes at its first replacement:
// replacements a quarter longer than their texts in all fit, so the new text is rarely moved as it
// grows.
[[nodiscard]] constexpr std::size_t NewTextRoom(std::size_t textSize) {
    return textSize + textSize / 4;
}

class Scanner {
public:
    // Every search text of the table must be non-empty (the definition parser guarantees it).
    // The table is kept: pass it moved when it is not needed any more.
    explicit Scanner(DefinitionTable table, MatchStarts starts = MatchStarts::EveryByte(),
                     MatchDetail detail = MatchDetail::Runs,
                     Prefilter prefilter = Prefilter::ByTable);
    ~Scanner();
    Scanner(Scanner&&) noexcept;
    Scanner& operator=(Scanner&&) noexcept;

    // The stop request, when given, is asked every kStopInterval bytes of the text. The new text
    // is made in `buffer`'s memory (its bytes do not matter), so a caller may hand in one it had;
    // NewTextRoom(text.size()) bytes of it are used before it grows.
    [[nodiscard]] ScanResult ScanAndReplace(std::string_view text,
                                            UnchangedText unchanged = UnchangedText::Copy,
                                            const StopRequest& stop = {},
                                            std::string buffer = {}) const;

    // Scans one piece of a text too long to hold, finding exactly the matches ScanAndReplace finds
    // in the whole text. `piece` begins where a character begins and no match has begun; it holds
    // at least LongestSearch() + 2 bytes beyond `limit`, unless it reaches the text's end. Each
    // match that starts before `limit` goes to `onMatch`; the bytes from `limit` on are only looked
    // at. The piece ends at the first character start at or after `limit` and behind the last
    // match.
    [[nodiscard]] PieceEnd ScanPiece(std::string_view piece, std::size_t limit,
                                     const PieceMatchSink& onMatch,
                                     const StopRequest& stop = {}) const;
    // The table the results' definition indexes refer to, and its longest search text.
    [[nodiscard]] const DefinitionTable& Table() const;
    [[nodiscard]] std::size_t LongestSearch() const;
    [[nodiscard]] MatchDetail Detail() const;
    // Whether the scan takes its matches from Hyperscan's literal matcher; waits for a compile in
    // the background that the table's choice started (asked for when no scan runs).
    [[nodiscard]] bool FindsByHyperscan() const;

private:
    struct Automaton;
    std::unique_ptr<Automaton> m_pAutomaton;
};

// The plain loop that tries every definition at every position: the reference the scanner is
// tested against.
[[nodiscard]] ScanResult ScanAndReplaceByLoop(std::string_view text, const DefinitionTable& table,
                                              const MatchStarts& starts = MatchStarts::EveryByte());

}  // namespace kavex
