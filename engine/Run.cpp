#include "engine/Run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/Definitions.h"
#include "engine/Passes.h"
#include "engine/RunRecord.h"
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

bool RunsDataPass(ReplaceWhat what) {
    return what == ReplaceWhat::NamesAndData || what == ReplaceWhat::DataOnly;
}

bool RunsNamePass(ReplaceWhat what) {
    return what == ReplaceWhat::NamesAndData || what == ReplaceWhat::NamesOnly;
}

// The definitions, unless the run ends before it starts, with a message box: the definitions do not
// load, the targets are too many, or the journal's folder is not safe. Or stopped, without one.
LoadedDefinitions CheckStart(RunHost& host, std::size_t count, const SystemTexts& texts,
                             const JournalSettings& journal, const platform::CodePage& codePage) {
    const RunSettings& settings = host.Settings();
    LoadedDefinitions definitions = LoadDefinitions(settings.m_sPath, host, texts, codePage);
    if (!definitions.table) return definitions;
    if (count > host.TargetLimit()) {
        host.ShowMessageBox(texts.tooManyTargets, texts.captionError);
        return {};
    }
    // Recovery writes what the journal holds into any file the user may write: a folder where
    // someone else could put entries is refused before anything changes.
    if (RunsDataPass(settings.Replaces()) && journal.policy != JournalPolicy::Off) {
        for (const std::string& folder : {journal.folder, journal.runsFolder}) {
            if (const auto problem = CheckJournalFolder(journal.stateHome, folder)) {
                host.ShowMessageBox(JournalFolderMessage(*problem, texts), texts.captionError);
                return {};
            }
        }
    }
    return definitions;
}

using platform::Result;

// Makes the run's undo record: what the run is, before anything changes. The record names the
// targets the user gave: the table's paths that lie below none of the others, each once, in byte
// order.
Result<void> BeginRecord(RunRecorder& record, const std::string& definitionFile,
                         const TargetTable& table) {
    std::vector<std::string_view> paths;
    paths.reserve(table.rows.size());
    for (const TargetRow& row : table.rows) paths.emplace_back(row.path);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // In byte order every path between a path and one it begins with begins with it too, so the
    // paths the current one begins with are the chain kept here; it lies below one of them when
    // a "/" follows that one in it.
    std::vector<std::string_view> chain;
    std::vector<std::string> targets;
    for (const std::string_view path : paths) {
        while (!chain.empty() && !path.starts_with(chain.back())) chain.pop_back();
        const bool below = std::any_of(chain.begin(), chain.end(), [path](std::string_view above) {
            return !above.empty() && path.size() > above.size() && path[above.size()] == '/';
        });
        if (!below) targets.emplace_back(path);
        chain.push_back(path);
    }
    return record.Begin(definitionFile, targets);
}

// Prepares the target table and runs the passes, with the progress display open.
RunOutcome RunPasses(RunHost& host, std::size_t count, const SystemTexts& texts,
                     DefinitionTable definitions, const JournalSettings& journal,
                     const platform::CodePage& codePage, std::string& stopMessage) {
    const RunSettings& settings = host.Settings();
    ProgressGuard progress(host);
    host.SetProgressRange(0, 100);
    host.SetProgressStatus(texts.statusPreparing);
    ReportWriter report(host, texts);
    report.Start();

    TargetTable targets = BuildTargetTable(host, count);
    if (targets.stopped) {
        host.ExchangeToControls();
        return RunOutcome::Cancelled;
    }
    OrderByDepth(targets, host);
    host.TargetsPrepared(targets);
    const ExtensionList extensions = BuildExtensionList(settings);
    host.SetProgressStatus(texts.statusData);
    report.Totals(count, targets.maxDepth);

    // The table moves into the scanner: the run keeps one copy of the definitions.
    const Scanner scanner(
        std::move(definitions),
        settings.m_bByteWise ? MatchStarts::EveryByte() : MatchStarts::Characters(codePage),
        host.ShowsReplacementDetail() ? MatchDetail::Runs : MatchDetail::CountOnly);
    report.UseDefinitions(scanner.Table());
    // The undo record: the data pass's entries go into the run's folder, the renames next to them.
    // A record that cannot be made costs only the undo: the entries then go to the journal folder
    // and are removed. A dry run keeps no old bytes and no record: it writes nothing.
    JournalSettings passJournal = journal;
    if (settings.m_bDryRun) passJournal.policy = JournalPolicy::Off;
    RunRecorder record(passJournal);
    if (passJournal.policy != JournalPolicy::Off) (void)BeginRecord(record, settings.m_sPath, targets);
    const JournalSettings entries = record.EntrySettings();
    TargetAccess access(host.TargetListing());
    const std::unique_ptr<FileChanger> changer = MakeFileChanger(settings, host, access);
    RunContext context{host,       texts,   report,  settings, scanner, targets,
                       extensions, entries, record,  *changer, access, {}};
    const ReplaceWhat what = settings.Replaces();
    RunOutcome outcome = RunOutcome::Completed;
    if (RunsDataPass(what)) outcome = ToRunOutcome(RunDataPass(context));
    if (outcome == RunOutcome::Completed && RunsNamePass(what)) {
        outcome = ToRunOutcome(RunNamePass(context));
    }
    stopMessage = std::move(context.stopMessage);
    record.Finish();
    if (outcome == RunOutcome::Completed &&
        (context.failedEntries > 0 || !host.UnlistedFolders().empty())) {
        outcome = RunOutcome::CompletedWithFailures;
    }
    host.ExchangeToControls();
    return outcome;
}

}  // namespace

RunOutcome RunReplacement(RunHost& host) {
    return RunReplacement(host, JournalSettingsFromEnvironment());
}

RunOutcome RunReplacement(RunHost& host, const JournalSettings& journal) {
    const platform::CodePage& codePage = platform::ProcessCodePage();
    const SystemTexts texts(codePage);
    host.ExchangeFromControls();
    const std::size_t count = host.TargetCount();
    LoadedDefinitions definitions = CheckStart(host, count, texts, journal, codePage);
    if (definitions.stopped) return RunOutcome::Cancelled;
    if (!definitions.table) return RunOutcome::EndedBeforeStart;

    std::string stopMessage;
    const RunOutcome outcome = RunPasses(host, count, texts, std::move(*definitions.table),
                                         journal, codePage, stopMessage);
    // After the progress display is gone, so the message box is the only window asking.
    if (outcome == RunOutcome::StoppedOnFileError) {
        host.ShowMessageBox(stopMessage, texts.captionError);
    }
    return outcome;
}

}  // namespace kavex
