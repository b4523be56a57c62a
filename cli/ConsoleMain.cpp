#include "cli/ConsoleMain.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/CancelSignal.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleHost.h"
#include "cli/ConsoleOutput.h"
#include "cli/DefinitionEncoding.h"
#include "cli/ExcludeRules.h"
#include "cli/JsonReport.h"
#include "cli/TerminalText.h"
#include "engine/Journal.h"
#include "engine/PathHelpers.h"
#include "engine/RunRecord.h"
#include "engine/SystemTexts.h"
#include "platform/CodePage.h"
#include "platform/Console.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace kavex::cli {
namespace {

int UsageError(const std::string& message) {
    (void)WriteAll(STDERR_FILENO,
                   "kavex-cli: " + message + "\nTry 'kavex-cli --help' for more information.\n");
    return kExitUsage;
}

// One line per kept run, newest first, the fields separated by tabs.
int ListRunsCommand() {
    std::string out = "ID\tDATE\tDEFINITION FILE\tTARGETS\tFILES CHANGED\tNAMES CHANGED\n";
    for (const RunSummary& run : ListRuns(JournalSettingsFromEnvironment())) {
        std::string targets;
        for (const std::string& target : run.targets) {
            if (!targets.empty()) targets += ' ';
            targets += target;
        }
        out.append(run.id).append("\t").append(RunDateTime(run.createdNs)).append("\t");
        out.append(run.definitionFile).append("\t").append(targets).append("\t");
        out.append(std::to_string(run.filesChanged)).append("\t");
        out.append(std::to_string(run.namesChanged));
        if (run.undone) out.append("\t(taken back)");
        out.append("\n");
    }
    return WriteAll(STDOUT_FILENO, out) ? kExitCompleted : kExitEndedBeforeStart;
}

int UndoCommand(const CommandLine& line, const platform::CodePage& codePage) {
    ConsoleHost host(RunSettings(), {}, codePage);
    // A take-back that was killed is finished by the recovery first (its file gets the old bytes).
    (void)RecoverJournalAtStart(host);
    const UndoReport report = UndoRun(JournalSettingsFromEnvironment(), line.undoId);
    if (report.refusal != UndoRefusal::None) {
        const std::string id = line.undoId.empty() ? report.run.id : line.undoId;
        (void)WriteAll(STDERR_FILENO,
                       "kavex-cli: " + UndoRefusalMessage(report.refusal, id) + "\n");
        return kExitEndedBeforeStart;
    }
    if (!line.quiet) {
        (void)WriteAll(STDOUT_FILENO, ConsoleLines(UndoLog(report, SystemTexts(codePage))));
    }
    return report.AnyLeft() ? kExitCompletedWithFailures : kExitCompleted;
}

void PrepareTargets(std::vector<std::string>& targets, const platform::CodePage& codePage) {
    // Windows separates at '\' too (never at a double-byte character's trail byte).
    const auto lastSeparator = [&](const std::string& path) {
        return LastSeparator(path, kNativePathSyntax, codePage);
    };
    for (std::string& target : targets) {
        // A folder given with trailing slashes (as shell completion writes it) is the folder
        // itself: with them its last name would be empty and never renamed.
        while (target.size() > 1 && lastSeparator(target) == target.size() - 1) target.pop_back();
        // The passes name and rename an entry by what follows its last separator, and a path with
        // none has no name to them: a bare name given here would never be renamed. A dropped path
        // always has one, so a bare name is given the current folder's.
        if (lastSeparator(target) == std::string::npos) target.insert(0, "./");
    }
}

// The charsets the log and paths reports are converted between, or nothing to keep the code
// page's bytes.
std::optional<TerminalEncoding> ReportConversion(ReportEncoding encoding, bool terminal,
                                                 const platform::CodePage& codePage) {
    const std::string locale = LocaleCharset();
    const bool convert =
        encoding == ReportEncoding::Locale ||
        (encoding == ReportEncoding::Automatic && terminal && locale != codePage.IconvName());
    if (!convert) return std::nullopt;
    return TerminalEncoding{codePage.IconvName(), locale};
}

std::string Counted(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string SummaryLine(const RunTotals& totals, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return "kavex-cli: " + Counted(totals.filesChanged, "file changed", "files changed") + ", " +
           Counted(totals.replacements, "replacement", "replacements") + ", " +
           Counted(totals.namesChanged, "name changed", "names changed") + ", " +
           Counted(totals.failures, "failure", "failures") + ", " + time + "\n";
}

// Lines for standard error: control bytes shown as \xNN when it is a terminal.
std::string ErrorLines(std::string_view text, bool terminal) {
    return terminal ? TerminalLines(text, std::nullopt) : ConsoleLines(text);
}

// The diff's bytes: in the locale's encoding where the code page differs (a byte that does not
// convert as \xNN), unless --report-encoding raw keeps the tree's own bytes, so that the diff
// applies to the tree itself.
RunDiff::Conversion DiffConversion(ReportEncoding encoding, const platform::CodePage& codePage) {
    const std::optional<TerminalEncoding> conversion =
        ReportConversion(encoding == ReportEncoding::Raw ? encoding : ReportEncoding::Locale,
                         false, codePage);
    if (!conversion) return {};
    return [conversion](std::string_view bytes) {
        return ConvertedLines(std::string(bytes), conversion);
    };
}

// The rename of a folder with no file below it has no place in a diff: it is named here instead.
std::string RenamesNotShown(const std::vector<FolderRename>& renames, bool terminal) {
    std::string lines;
    for (const FolderRename& rename : renames) {
        lines += ErrorLines("kavex-cli: not in the diff (a folder with no file below it): " +
                                rename.oldPath + " -> " + rename.newPath,
                            terminal);
    }
    return lines;
}

}  // namespace

int ExitStatusFor(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed:
            return kExitCompleted;
        case RunOutcome::CompletedWithFailures:
            return kExitCompletedWithFailures;
        case RunOutcome::EndedBeforeStart:
            return kExitEndedBeforeStart;
        case RunOutcome::StoppedOnFileError:
            return kExitStoppedOnFileError;
        case RunOutcome::Cancelled:
            return kExitCancelled;
    }
    return kExitStoppedOnFileError;
}

int ReportLostStatus(int status) {
    // A run that ended early says so first; the report of a finished run is what was lost.
    return status == kExitCompleted || status == kExitCompletedWithFailures ? kExitReportLost
                                                                             : status;
}

int RunConsole(int argc, char** argv) {
    const bool stdoutClosed = !platform::KeepStandardStreamOpen(STDOUT_FILENO);
    const bool stderrClosed = !platform::KeepStandardStreamOpen(STDERR_FILENO);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    ParsedCommandLine parsed = ParseCommandLine(args);
    CommandLine& line = parsed.commandLine;
    if (line.action == Action::ShowHelp) return WriteAll(STDOUT_FILENO, HelpText()) ? 0 : 1;
    if (line.action == Action::ShowVersion) return WriteAll(STDOUT_FILENO, VersionText()) ? 0 : 1;
    if (!parsed.error.empty()) return UsageError(parsed.error);
    if (line.action == Action::ListRuns) return ListRunsCommand();
    if (line.action == Action::Undo) {
        if (line.codePageName) {
            platform::SetProcessCodePage(*platform::CodePage::FromName(*line.codePageName));
        }
        return UndoCommand(line, platform::ProcessCodePage());
    }

    // A dropped path always exists; a mistyped one is refused here, before anything changes,
    // rather than silently skipped by the run.
    for (const std::string& target : line.targets) {
        if (!platform::EntryExists(target)) {
            return UsageError("cannot access '" + target + "': " + std::strerror(ENOENT));
        }
    }
    PrepareTargets(line.targets, platform::ProcessCodePage());

    if (line.codePageName)
        platform::SetProcessCodePage(*platform::CodePage::FromName(*line.codePageName));
    const platform::CodePage& codePage = platform::ProcessCodePage();
    const bool stdoutTerminal = platform::IsTerminal(STDOUT_FILENO);
    const bool stderrTerminal = platform::IsTerminal(STDERR_FILENO);

    ConsoleRunOptions options;
    if (line.definitionsEncoding) {
        ConvertedDefinitions converted =
            ConvertDefinitions(line.settings.m_sPath, *line.definitionsEncoding, codePage);
        if (!converted.error.empty()) {
            (void)WriteAll(STDERR_FILENO,
                           ErrorLines("kavex-cli: " + converted.error, stderrTerminal));
            return kExitEndedBeforeStart;
        }
        options.definitionContent = std::move(converted.content);
    }
    const ExcludeRules excludes(line.excludes, line.defaultExcludes);
    options.targetLimit = line.maxTargets;
    options.excluded = excludes.Filter();
    options.reportPaths = line.report == ReportFormat::Paths;
    options.keepTargets = line.report == ReportFormat::Json && !line.quiet;
    options.showsDetail = !line.quiet;
    options.escapeMessages = stderrTerminal;
    options.keepDiff = line.diff;
    if (line.diff) options.diffConversion = DiffConversion(line.reportEncoding, codePage);
    // The text and paths reports are the log, written as the run makes it.
    const bool logReport = !line.quiet && !line.diff && line.report != ReportFormat::Json;
    if (logReport && !stdoutClosed) {
        options.log = LogTarget{STDOUT_FILENO, stdoutTerminal,
                                ReportConversion(line.reportEncoding, stdoutTerminal, codePage)};
    }
    const RunSettings settings = line.settings;
    const auto start = std::chrono::steady_clock::now();
    // From before the listing on, a cancel signal is a request the run answers at its next
    // question; recovery is not interrupted by one, so a file it puts back is put back whole.
    InstallCancelSignalHandlers();
    // A reader of the report that goes away must not end the run in the middle of a file: the
    // broken pipe waits until the run is over (BrokenPipeHeld::Release).
    const BrokenPipeHeld heldPipe;
    ConsoleHost host(std::move(line.settings), line.targets, codePage, std::move(options));
    if (host.ListingStopped()) return kExitCancelled;
    // Files a killed run left half-written get their old bytes back before anything else; a dry
    // run writes nothing, so it leaves them for the next real run.
    if (!host.Settings().m_bDryRun) (void)RecoverJournalAtStart(host);
    const RunOutcome outcome = RunReplacement(host);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int logError = host.FinishLog();

    if (outcome == RunOutcome::EndedBeforeStart && !line.definitionsEncoding) {
        (void)WriteAll(STDERR_FILENO, EncodingHint(settings.m_sPath, codePage));
    }
    if (outcome != RunOutcome::EndedBeforeStart) {
        const SystemTexts texts(codePage);
        for (const UnlistedFolder& folder : host.UnlistedFolders()) {
            (void)WriteAll(STDERR_FILENO,
                           ErrorLines(texts.UnlistedFolderLine(folder.path, folder.error),
                                      stderrTerminal));
        }
    }
    const int status = ExitStatusFor(outcome);
    if (line.quiet) return status;
    // A broken pipe of the log ends the command here, by its signal, as a write now would.
    heldPipe.Release();

    // The report, then the summary. A write that fails loses what a script reads: it is said on
    // standard error, with its cause, and the status tells it, unless the run itself ended early.
    int cause = stdoutClosed ? EBADF : 0;  // why the report was lost
    if (line.diff) {
        const RunDiffText diff = host.DiffText();
        (void)WriteAll(STDERR_FILENO, RenamesNotShown(diff.renamesNotShown, stderrTerminal));
        if (cause == 0 && !WriteAll(STDOUT_FILENO, diff.patch)) cause = errno;
    } else if (line.report == ReportFormat::Json) {
        const JsonRunSummary summary{.settings = settings,
                                     .maxTargets = line.maxTargets,
                                     .excludes = excludes.Patterns(),
                                     .outcome = outcome,
                                     .seconds = seconds};
        if (cause == 0) {
            cause = WriteJsonReport(
                summary, host.Record(), host.UnlistedFolders(), codePage,
                [](std::string_view piece) { return WriteAll(STDOUT_FILENO, piece); });
        }
    } else if (cause == 0) {
        // The log went out during the run: only its failure is left to tell.
        cause = logError;
    }
    bool lost = false;
    if (cause != 0) {
        lost = true;
        (void)WriteAll(STDERR_FILENO, std::string("kavex-cli: the ") +
                                          (line.diff ? "diff" : "report") +
                                          " could not be written: " + std::strerror(cause) +
                                          "\n");
    }
    if (outcome != RunOutcome::EndedBeforeStart) {
        RunTotals totals = host.Record().Totals();
        totals.failures += static_cast<std::int64_t>(host.UnlistedFolders().size());
        if (stderrClosed || !WriteAll(STDERR_FILENO, SummaryLine(totals, seconds))) lost = true;
    }
    return lost ? ReportLostStatus(status) : status;
}

}  // namespace kavex::cli
