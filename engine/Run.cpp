#include "engine/Run.h"

#include <optional>

#include "engine/Definitions.h"
#include "engine/Passes.h"
#include "engine/Scanner.h"
#include "engine/SystemTexts.h"
#include "platform/CodePage.h"

namespace kavex {
namespace {

// Closes the progress display on every way out once it is open.
class ProgressGuard {
public:
    explicit ProgressGuard(RunHost& host) : m_host(host) { m_host.OpenProgress(); }
    ~ProgressGuard() { m_host.CloseProgress(); }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

private:
    RunHost& m_host;
};

RunOutcome ToRunOutcome(PassOutcome outcome) {
    switch (outcome) {
        case PassOutcome::Completed:
            return RunOutcome::Completed;
        case PassOutcome::Cancelled:
            return RunOutcome::Cancelled;
        case PassOutcome::StoppedOnFileError:
            return RunOutcome::StoppedOnFileError;
    }
    return RunOutcome::Completed;
}

}  // namespace

RunOutcome RunReplacement(RunHost& host) {
    return RunReplacement(host, JournalSettingsFromEnvironment());
}

RunOutcome RunReplacement(RunHost& host, const JournalSettings& journal) {
    const platform::CodePage& codePage = platform::ProcessCodePage();
    const SystemTexts texts(codePage);
    host.ExchangeFromControls();
    const RunSettings& settings = host.Settings();

    const std::optional<DefinitionTable> definitions =
        LoadDefinitions(settings.m_sPath, host, texts, codePage);
    if (!definitions) return RunOutcome::EndedBeforeStart;

    const std::size_t count = host.TargetCount();
    if (count > host.TargetLimit()) {
        host.ShowMessageBox(texts.tooManyTargets, texts.captionError);
        return RunOutcome::EndedBeforeStart;
    }

    // Recovery writes what the journal holds into any file the user may write: a folder where
    // someone else could put entries is refused before anything changes.
    const ReplaceWhat what = settings.Replaces();
    const bool both = what == ReplaceWhat::NamesAndData;
    const bool journals =
        (both || what == ReplaceWhat::DataOnly) && journal.policy != JournalPolicy::Off;
    if (journals) {
        if (const auto problem = CheckJournalFolder(journal.stateHome, journal.folder)) {
            host.ShowMessageBox(JournalFolderMessage(*problem, texts), texts.captionError);
            return RunOutcome::EndedBeforeStart;
        }
    }

    std::string stopMessage;
    RunOutcome outcome = RunOutcome::Completed;
    {
        ProgressGuard progress(host);
        host.SetProgressRange(0, 100);
        host.SetProgressStatus(texts.statusPreparing);
        ReportWriter report(host, texts);
        report.Start();

        TargetTable targets = BuildTargetTable(host, count);
        OrderByDepth(targets, host);
        const ExtensionList extensions = BuildExtensionList(settings);
        host.SetProgressStatus(texts.statusData);
        report.Totals(count, targets.maxDepth);

        const Scanner scanner(*definitions, settings.m_bByteWise
                                                ? MatchStarts::EveryByte()
                                                : MatchStarts::Characters(codePage));
        RunContext context{host,    texts,      report,  settings, scanner,
                           targets, extensions, journal, {}};
        if (both || what == ReplaceWhat::DataOnly) outcome = ToRunOutcome(RunDataPass(context));
        if (outcome == RunOutcome::Completed && (both || what == ReplaceWhat::NamesOnly)) {
            outcome = ToRunOutcome(RunNamePass(context));
        }
        stopMessage = std::move(context.stopMessage);
        if (outcome == RunOutcome::Completed &&
            (context.failedEntries > 0 || !host.UnlistedFolders().empty())) {
            outcome = RunOutcome::CompletedWithFailures;
        }
        host.ExchangeToControls();
    }
    // After the progress display is gone, so the message box is the only window asking.
    if (outcome == RunOutcome::StoppedOnFileError) {
        host.ShowMessageBox(stopMessage, texts.captionError);
    }
    return outcome;
}

}  // namespace kavex
