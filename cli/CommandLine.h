// The command line of kavex-cli: options that mirror the run settings, the definition file and the
// targets, read into CommandLine; a usage error comes back as a message instead.
//
//   kavex::cli::ParsedCommandLine parsed = kavex::cli::ParseCommandLine(args);
//   if (!parsed.error.empty()) { /* usage error, exit status 2 */ }
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/RunHost.h"
#include "engine/RunSettings.h"

namespace kavex::cli {

enum class Action {
    Run,
    ShowHelp,
    ShowVersion,
    ListRuns,  // --list-runs: the kept undo records
    Undo,      // --undo [ID]: take back the last run or run ID
};

// What standard output gets: the log as the window shows it, the same lines naming each entry by
// its path, or one JSON document.
enum class ReportFormat { Log, Paths, Json };
// How the log and paths reports are encoded: as the run's code page (raw), converted to the
// locale's encoding, or raw unless standard output is a terminal (the default).
enum class ReportEncoding { Automatic, Raw, Locale };

struct CommandLine {
    Action action = Action::Run;
    RunSettings settings;                     // m_sPath is the -d file
    std::vector<std::string> targets;         // as given, in the order given
    std::optional<std::string> codePageName;  // --code-page; the locale's when absent
    bool quiet = false;
    bool diff = false;  // --diff: a dry run printing a unified diff instead of the report
    std::size_t maxTargets = kMaxTargets;  // --max-targets
    std::string undoId;                    // --undo's run; empty: the last run
    ReportFormat report = ReportFormat::Log;
    ReportEncoding reportEncoding = ReportEncoding::Automatic;
    std::vector<std::string> excludes;               // --exclude patterns, in the order given
    bool defaultExcludes = true;                     // false with --no-default-excludes
    std::optional<std::string> definitionsEncoding;  // --definitions-encoding, an iconv name
};

inline constexpr std::size_t kMaxTargetsCeiling = 10'000'000;

struct ParsedCommandLine {
    CommandLine commandLine;
    std::string error;  // empty when the command line is usable
};

// args are the arguments after the program name. Options and targets may be mixed; "--" ends the
// options. Long options take their value as "--name=value" or as the next argument.
[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string VersionText();

}  // namespace kavex::cli
