// The whole kavex-cli command: reads the command line, sets the code page, runs the replacement
// with a ConsoleHost, prints the report and the summary and turns the run's outcome into the exit status.
//
//   int main(int argc, char** argv) { return kavex::cli::RunConsole(argc, argv); }
#pragma once

#include "engine/Run.h"

namespace kavex::cli {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitEndedBeforeStart = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStoppedOnFileError = 3;
// The run went to its end, but some entry could not be listed, read, written or renamed.
inline constexpr int kExitCompletedWithFailures = 4;
// The report or the summary could not be written in full; the run's own work stays done.
inline constexpr int kExitReportLost = 5;
inline constexpr int kExitCancelled = 130;

[[nodiscard]] int ExitStatusFor(RunOutcome outcome);
// The status when the report or the summary was lost, given the run's own.
[[nodiscard]] int ReportLostStatus(int status);

[[nodiscard]] int RunConsole(int argc, char** argv);

}  // namespace kavex::cli
