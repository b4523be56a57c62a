// What became of one target in a pass: the event the run's passes hand the report writer, and what
// the writer hands on to a host that keeps more than the log (the console's summary and its
// machine-readable report).
//
//   void MyHost::TargetDone(const kavex::TargetResult& result) {
//       if (result.status == kavex::TargetStatus::Replaced) changed += 1;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kavex {

enum class PassKind { Data, Name };

class MatchRuns;

// Replacements made by one definition one after another: the report's detail lines of a target are
// its runs in order, one line per replacement. A scan keeps runs, not lines, so that what it holds
// follows the number of times the definition changes, not the number of replacements.
struct MatchRun {
    std::uint32_t definition = 0;  // the definition's index in the run's table
    std::uint64_t count = 0;

    bool operator==(const MatchRun&) const = default;
};

// What became of one target in a pass, as its report line says it.
enum class TargetStatus {
    ReadOpenFailed,   // the data pass could not open the file to read it
    WriteOpenFailed,  // it could not write the new bytes (the file changed, or would not open)
    NoMatch,          // the pass found nothing to replace (a line in the data pass only)
    Replaced,         // the new bytes were written, or the entry renamed
    Unchanged,        // the new name equals the old one
    RenameFailed,
    // No line: not selected by the settings (kind, extension), or the same file or entry as an
    // earlier row (listed twice, or a link) and done there.
    Skipped,
    VisitedBefore,
};

struct TargetEvent {
    std::string_view name;  // the last component of the target's path
    TargetStatus status;
    std::int64_t count = 0;  // the replacements made, shown with Replaced
    // The replacements' definitions, shown behind the status; nothing when there are none.
    const MatchRuns* matched = nullptr;
    std::string_view newName = {};  // the name pass's new name
};

// A target's event with the pass and the row of the run's ordered table it concerns.
struct TargetResult {
    PassKind pass = PassKind::Data;
    std::size_t row = 0;
    TargetStatus status = TargetStatus::Skipped;
    std::int64_t count = 0;
    const MatchRuns* matched = nullptr;  // nothing, or empty, when the host keeps no detail
    std::string_view newName = {};
};

}  // namespace kavex
