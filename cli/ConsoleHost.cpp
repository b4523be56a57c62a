/*
 * Carries a run's host calls to the console. The constructor lists the dropped targets at once,
 * with StopRequested as the listing's stop question. It can also set up a log writer and a diff
 * collector that later calls feed: AppendLog and AssignLog feed the log, PlannedRewrite and
 * PlannedRename feed the diff. Message boxes and the log share standard error's progress line, and
 * each writes only after clearing it. DiffText reads the unchanged tree again to tell folders from
 * files.
 */
#include "cli/ConsoleHost.h"

#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "cli/CancelSignal.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleOutput.h"
#include "cli/TerminalText.h"
#include "engine/SystemTexts.h"
#include "platform/FileSystem.h"

namespace kavex::cli {

#ifdef KAVEX_TEST_HOOKS
namespace {

// Gives a non-negative decimal count; an unset or empty variable, trailing characters or a
// negative value give none, e.g. "3" gives 3, while "3x" and "-1" give none.
std::optional<long> PausePoint(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return std::nullopt;
    char* end = nullptr;
    const long check = std::strtol(value, &end, 10);
    if (*end != '\0' || check < 0) return std::nullopt;
    return check;
}

}  // namespace

void ConsoleHost::PauseAfterListingWhenAsked() {
    const char* resumeWhenExists = std::getenv(kPauseAfterListingVariable);
    // An empty or unset variable means no pause; otherwise the wait lasts at most 6000 × 10 ms,
    // about a minute, before the run goes on.
    if (resumeWhenExists == nullptr || *resumeWhenExists == '\0') return;
    (void)WriteAll(STDERR_FILENO, kPausedAfterListingNotice);
    // Bounded, so a test that never lets it go on fails instead of hanging.
    for (int waited = 0; waited < 6000 && !platform::EntryExists(resumeWhenExists); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ConsoleHost::PauseForCancelSignalWhenAsked(const std::optional<long>& pauseAt, long& count) {
    // count grows on every call, paused or not, so pauseAt is a 0-based call index: pauseAt 2
    // pauses on the third call only.
    const bool pauses = pauseAt && *pauseAt == count++;
    if (pauses) {
        // Clears the progress line so the notice starts on a line of its own.
        m_progress.Clear();
        (void)WriteAll(STDERR_FILENO, kPausedNotice);
        // Bounded, so a test that never sends the signal fails instead of hanging.
        for (int waited = 0; waited < 6000 && !CancelSignalPending(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return pauses;
}
#endif

// The initializers read m_options after it is moved in, which holds only because m_options is
// declared before m_record and the other members that use it.
ConsoleHost::ConsoleHost(RunSettings settings, const std::vector<std::string>& targets,
                         const platform::CodePage& codePage, ConsoleRunOptions options)
    : m_settings(std::move(settings)),
      m_options(std::move(options)),
      m_record(m_options.keepTargets),
      m_sTooManyTargets(SystemTexts(codePage).tooManyTargets),
      m_progress(STDERR_FILENO, codePage) {
    if (m_options.log) {
        // A progress line on the terminal is cleared before each write there; it comes back at
        // the next progress.
        std::function<void()> beforeWrite;
        // Only a terminal log shares the screen with the progress line; a log going elsewhere
        // needs no clearing.
        if (m_options.log->terminal) beforeWrite = [this] { m_progress.Clear(); };
        m_log.emplace(m_options.log->fd, m_options.log->terminal, m_options.log->conversion,
                      std::move(beforeWrite));
    }
#ifdef KAVEX_TEST_HOOKS
    // Read before the listing below, since the listing already asks StopRequested, which counts
    // against these.
    m_nPauseAtCheck = PausePoint(kPauseAtCancelCheckVariable);
    m_nPauseAtStopQuestion = PausePoint(kPauseAtStopQuestionVariable);
#endif
    // AddDropped gives false when the stop question ended the listing early.
    m_bListingStopped =
        !m_targets.AddDropped(targets, [this] { return StopRequested(); }, m_options.excluded);
#ifdef KAVEX_TEST_HOOKS
    PauseAfterListingWhenAsked();
#endif
    if (m_options.keepDiff) {
        // Kept as given, so DiffText can find their common folder.
        m_givenTargets = targets;
        // Without a current folder relative paths are still read alike, from the root.
        const platform::Result<std::string> current = platform::CurrentFolder();
        m_diff.emplace(current ? *current : std::string("/"), m_options.diffConversion);
    }
}

void ConsoleHost::PlannedRewrite(const std::string& path, std::string_view oldBytes,
                                 std::string_view newBytes) {
    if (m_diff) m_diff->AddRewrite(path, oldBytes, newBytes);
}

void ConsoleHost::PlannedRename(const std::string& oldPath, const std::string& newPath) {
    if (m_diff) m_diff->AddRename(oldPath, newPath);
}

RunDiffText ConsoleHost::DiffText() const {
    if (!m_diff) return {};
    // The tree is as it was: a dry run changed nothing. A symbolic link is an entry of its own.
    std::vector<DiffEntry> entries;
    for (const std::string& path : m_targets.Items()) {
        // The link test comes first, so a symbolic link to a folder is one entry, not a folder.
        const bool link = static_cast<bool>(platform::ReadLinkTarget(path));
        entries.push_back({path, !link && platform::GetPathKind(path) == platform::PathKind::Folder});
    }
    const platform::Result<std::string> current = platform::CurrentFolder();
    return m_diff->Text(entries,
                        CommonParentFolder(m_givenTargets, current ? *current : std::string("/")));
}

bool ConsoleHost::ReadDefinitionFile(const std::string& path, std::string& content) {
    // Given content replaces the file's bytes, and path is then not read at all.
    if (!m_options.definitionContent) return RunHost::ReadDefinitionFile(path, content);
    content = *m_options.definitionContent;
    return true;
}

void ConsoleHost::ShowMessageBox(std::string_view text, std::string_view caption) {
    m_progress.Clear();
    m_record.AddMessage(text, caption);
    std::string line(caption);
    line.append(": ").append(text);
    // Matching the code page's limit text is what singles out the too-many-targets message.
    if (text == m_sTooManyTargets) {
        // The window's message names the default limit; the console says what it met and how to
        // raise the limit.
        line += "\r\nkavex-cli: " + std::to_string(m_targets.Count()) + " targets, more than " +
                std::to_string(m_options.targetLimit) +
                "; --max-targets N takes up to N (at most " + std::to_string(kMaxTargetsCeiling) +
                ")";
    }
    (void)WriteAll(STDERR_FILENO, m_options.escapeMessages ? TerminalLines(line, std::nullopt)
                                                           : ConsoleLines(line));
}

void ConsoleHost::SetProgressRange(std::int32_t low, std::int32_t high) {
    m_progress.SetRange(low, high);
}

std::int32_t ConsoleHost::SetProgressPosition(std::int32_t position) {
    return m_progress.SetPosition(position);
}

void ConsoleHost::SetProgressStatus(std::string_view text) { m_progress.SetStatus(text); }

bool ConsoleHost::TakeCancelRequest() {
#ifdef KAVEX_TEST_HOOKS
    (void)PauseForCancelSignalWhenAsked(m_nPauseAtCheck, m_nCancelChecks);
#endif
    return TakeCancelSignal();
}

bool ConsoleHost::StopRequested() {
#ifdef KAVEX_TEST_HOOKS
    // A paused question answers no, so the awaited signal is seen by the next question.
    if (PauseForCancelSignalWhenAsked(m_nPauseAtStopQuestion, m_nStopQuestions)) return false;
#endif
    return CancelSignalPending();
}

void ConsoleHost::CloseProgress() { m_progress.Clear(); }

}  // namespace kavex::cli
