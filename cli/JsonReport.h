// The console's machine-readable report: one JSON document (UTF-8) with the settings, the outcome,
// every target with what each pass did with it, the folders that could not be listed, the messages
// and the totals. A text (a path, a search text...) that is not valid in the run's code page is
// given as {"bytes": "<base64>"}. The schema is versioned by "kavexReport" and described in the
// README. The document is written in pieces, its replacements read from the tally a chunk at a
// time, so that a file with millions of them is never held as one text.
//
//   int error = kavex::cli::WriteJsonReport(summary, record, unlisted, codePage,
//                                           [](std::string_view piece) { return Write(piece); });
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/RunTally.h"
#include "engine/Run.h"
#include "engine/TargetList.h"
#include "platform/CodePage.h"

namespace kavex::cli {

inline constexpr int kJsonReportVersion = 1;

struct JsonRunSummary {
    RunSettings settings;
    std::size_t maxTargets = 0;
    std::vector<std::string> excludes;  // the patterns in force, default ones included
    RunOutcome outcome = RunOutcome::Completed;
    double seconds = 0;
};

// Takes the next piece of the document; false when it could not be written (errno says why).
using JsonSink = std::function<bool(std::string_view piece)>;

// Writes the document, then a line feed. The errno of the write that failed or of the runs that
// could not be read, else 0.
[[nodiscard]] int WriteJsonReport(const JsonRunSummary& summary, const RunTally& record,
                                  const std::vector<UnlistedFolder>& unlisted,
                                  const platform::CodePage& codePage, const JsonSink& write);

// Standard base64 with padding.
[[nodiscard]] std::string Base64(std::string_view bytes);

}  // namespace kavex::cli
