#include "cli/ConsoleMain.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/CancelSignal.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleHost.h"
#include "cli/ConsoleOutput.h"
#include "engine/Journal.h"
#include "engine/RunRecord.h"
#include "engine/SystemTexts.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace kavex::cli {
namespace {

int UsageError(const std::string& message) {
    (void)WriteAll(STDERR_FILENO,
                   "kavex-cli: " + message + "\nTry 'kavex-cli --help' for more information.\n");
    return kExitUsage;
}

std::string DateTime(std::int64_t ns) {
    const auto seconds = static_cast<std::time_t>(ns / 1000000000);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&seconds, &local) != nullptr) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    }
    return text;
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
        out.append(run.id).append("\t").append(DateTime(run.createdNs)).append("\t");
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

int RunConsole(int argc, char** argv) {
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

    // A folder given with trailing slashes (as shell completion writes it) is the folder itself:
    // with them its last name would be empty and never renamed.
    for (std::string& target : line.targets) {
        while (target.size() > 1 && target.back() == '/') target.pop_back();
    }

    // The passes name and rename an entry by what follows its last separator, and a path with none
    // has no name to them: a bare name given here would never be renamed. A dropped path always
    // has one, so a bare name is given the current folder's.
    for (std::string& target : line.targets) {
        if (target.find('/') == std::string::npos) target.insert(0, "./");
    }

    if (line.codePageName)
        platform::SetProcessCodePage(*platform::CodePage::FromName(*line.codePageName));
    const platform::CodePage& codePage = platform::ProcessCodePage();

    // From before the listing on, a cancel signal is a request the run answers at its next
    // question; recovery is not interrupted by one, so a file it puts back is put back whole.
    InstallCancelSignalHandlers();
    ConsoleHost host(std::move(line.settings), line.targets, codePage);
    if (host.ListingStopped()) return kExitCancelled;
    host.SetTargetLimit(line.maxTargets);
    // Files a killed run left half-written get their old bytes back before anything else; a dry
    // run writes nothing, so it leaves them for the next real run.
    if (!host.Settings().m_bDryRun) (void)RecoverJournalAtStart(host);
    const RunOutcome outcome = RunReplacement(host);
    if (!line.quiet) (void)WriteAll(STDOUT_FILENO, ConsoleLines(host.Log()));
    if (outcome != RunOutcome::EndedBeforeStart) {
        const SystemTexts texts(codePage);
        for (const UnlistedFolder& folder : host.UnlistedFolders()) {
            (void)WriteAll(STDERR_FILENO,
                           ConsoleLines(texts.UnlistedFolderLine(folder.path, folder.error)));
        }
    }
    return ExitStatusFor(outcome);
}

}  // namespace kavex::cli
