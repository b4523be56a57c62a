// The console's side of a run: settings from the command line, the sorted target list, the log
// written out as it comes (or not kept at all), message boxes as "CAPTION: TEXT" lines on standard
// error, a progress line on a terminal and Ctrl-C / SIGTERM as the cancel request.
//
//   options.log = LogTarget{STDOUT_FILENO, terminal, conversion};
//   kavex::cli::ConsoleHost host(settings, targets, codePage, options);
//   kavex::RunOutcome outcome = kavex::RunReplacement(host);
//   const int error = host.FinishLog();  // the log's last line written
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/LogOutput.h"
#include "cli/ProgressLine.h"
#include "cli/RunTally.h"
#include "engine/RunHost.h"
#include "engine/TargetList.h"
#include "engine/UnifiedDiff.h"

namespace kavex::cli {

#ifdef KAVEX_TEST_HOOKS
// The test hooks, built only with the tests: at this 0-based cancel check, or at this 0-based stop
// question (listing, parsing, each file, every few MiB of a scan), the host says so on standard
// error and waits for a cancel signal, so a test can interrupt a run at a known point. A stop
// question that paused answers no: the signal must be seen by the next one.
inline constexpr const char* kPauseAtCancelCheckVariable = "KAVEX_CLI_TEST_PAUSE_AT_CANCEL_CHECK";
inline constexpr const char* kPauseAtStopQuestionVariable = "KAVEX_CLI_TEST_PAUSE_AT_STOP_QUESTION";
inline constexpr std::string_view kPausedNotice = "kavex-cli: paused for a cancel signal\n";
// Once the targets are listed, the host says so on standard error and waits until the path this
// names exists, so a test can change the tree between the listing and the passes.
inline constexpr const char* kPauseAfterListingVariable = "KAVEX_CLI_TEST_PAUSE_AFTER_LISTING";
inline constexpr std::string_view kPausedAfterListingNotice =
    "kavex-cli: paused after the listing\n";
#endif

// Where the log is written as it comes: standard output, escaped for a terminal, converted.
struct LogTarget {
    int fd = 1;
    bool terminal = false;
    std::optional<TerminalEncoding> conversion;
};

// How the console's run differs from the window's.
struct ConsoleRunOptions {
    std::optional<LogTarget> log;  // else the log is not kept
    std::size_t targetLimit = kMaxTargets;
    NameFilter excluded;       // entries left out below the target folders
    bool reportPaths = false;  // report lines name entries by their paths
    bool keepTargets = false;  // keep every target's results (JSON report)
    bool showsDetail = true;   // a report is shown: the scans note which definitions replaced
    std::optional<std::string> definitionContent;  // instead of the file's bytes (converted)
    bool escapeMessages = false;                   // standard error is a terminal
    bool keepDiff = false;                         // keep what a dry run would change (--diff)
    RunDiff::Conversion diffConversion;            // the diff's bytes from the code page's
};

class ConsoleHost : public RunHost {
public:
    // targets are taken as dropped paths: each folder brings everything below it. A cancel
    // signal stops the listing (ListingStopped()).
    ConsoleHost(RunSettings settings, const std::vector<std::string>& targets,
                const platform::CodePage& codePage, ConsoleRunOptions options = {});

    [[nodiscard]] bool ListingStopped() const { return m_bListingStopped; }
    // Writes the rest of the log: the errno of the first write that failed, else 0.
    [[nodiscard]] int FinishLog() { return m_log ? m_log->Finish() : 0; }
    [[nodiscard]] const RunTally& Record() const { return m_record; }
    // What the dry run would have changed, paths relative to the targets' common folder; empty
    // unless the options keep it.
    [[nodiscard]] RunDiffText DiffText() const;

    // The path box and the Message box are the command line and standard output here.
    void ExchangeFromControls() override {}
    void ExchangeToControls() override {}
    [[nodiscard]] const RunSettings& Settings() const override { return m_settings; }
    [[nodiscard]] bool ShowsReplacementDetail() const override { return m_options.showsDetail; }
    [[nodiscard]] std::size_t TargetCount() const override { return m_targets.Count(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return m_targets.Items().at(index);
    }
    [[nodiscard]] std::vector<UnlistedFolder> UnlistedFolders() const override {
        return m_targets.Unlisted();
    }
    [[nodiscard]] bool TargetIsLinkBelowDroppedFolder(std::size_t index) const override {
        return m_targets.IsLinkBelowDroppedFolder(m_targets.Items().at(index));
    }
    [[nodiscard]] const Listing* TargetListing() const override { return &m_targets.Listed(); }
    [[nodiscard]] const ListedEntry* TargetListed(std::size_t index) const override {
        return m_targets.ListedAt(index);
    }
    [[nodiscard]] std::size_t TargetLimit() const override { return m_options.targetLimit; }
    void AssignLog(std::string_view text) override {
        if (!m_log) return;
        m_log->Restart();
        m_log->Add(text);
    }
    void AppendLog(std::string_view text) override {
        if (m_log) m_log->Add(text);
    }
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void SetProgressRange(std::int32_t low, std::int32_t high) override;
    std::int32_t SetProgressPosition(std::int32_t position) override;
    void SetProgressStatus(std::string_view text) override;
    [[nodiscard]] bool TakeCancelRequest() override;
    [[nodiscard]] bool StopRequested() override;
    void CloseProgress() override;

    [[nodiscard]] bool ReadDefinitionFile(const std::string& path, std::string& content) override;
    void DefinitionsLoaded(const DefinitionTable& table) override { m_record.Loaded(table); }
    void TargetsPrepared(const TargetTable& table) override { m_record.Prepared(table); }
    void TargetDone(const TargetResult& result) override { m_record.Add(result); }
    [[nodiscard]] bool ReportsPaths() const override { return m_options.reportPaths; }
    void PlannedRewrite(const std::string& path, std::string_view oldBytes,
                        std::string_view newBytes) override;
    void PlannedRename(const std::string& oldPath, const std::string& newPath) override;

private:
    RunSettings m_settings;
    TargetList m_targets;
    ConsoleRunOptions m_options;
    RunTally m_record;
    std::vector<std::string> m_givenTargets;
    std::optional<RunDiff> m_diff;  // with keepDiff
    std::string m_sTooManyTargets;  // the limit's message in the code page
    ProgressLine m_progress;
    std::optional<LogOutput> m_log;
    bool m_bListingStopped = false;
#ifdef KAVEX_TEST_HOOKS
    void PauseAfterListingWhenAsked();
    // True when it paused.
    bool PauseForCancelSignalWhenAsked(const std::optional<long>& pauseAt, long& count);
    std::optional<long> m_nPauseAtCheck;
    long m_nCancelChecks = 0;
    std::optional<long> m_nPauseAtStopQuestion;
    long m_nStopQuestions = 0;
#endif
};

}  // namespace kavex::cli
