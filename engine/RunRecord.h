// The undo records of runs. Each run that changes anything keeps a folder in the runs folder
// ($XDG_STATE_HOME/kavex/runs/ID/): a description of the run ("run": when, the definition file,
// the targets), the journal entries of the files it rewrote (engine/Journal.h: the old bytes, the
// identity, hashes of the new bytes), marked complete once each file was whole, and the renames in
// the order made ("renames"). The crash journal and the undo records are thus one store: the old
// bytes kept before a file is touched are the record's copy of it. The last kKeptRunCount runs are
// kept, within kKeptRunBytes (the newest whatever its size), oldest dropped first.
//
//   RunRecorder recorder(journal);
//   (void)recorder.Begin(definitionFile, targets);   // before the first change
//   ... the data pass journals with recorder.EntrySettings(); the name pass calls Renamed ...
//   recorder.Finish();
//   UndoReport undone = UndoRun(journal, "");          // takes the last run back
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Journal.h"
#include "engine/SystemTexts.h"
#include "platform/File.h"
#include "platform/Result.h"

namespace kavex {

inline constexpr std::size_t kKeptRunCount = 20;
inline constexpr std::uint64_t kKeptRunBytes = std::uint64_t{2} << 30;

// Writes the record of one run. Not thread-safe; one per run.
class RunRecorder {
public:
    explicit RunRecorder(const JournalSettings& settings);
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;
    ~RunRecorder() = default;

    // Makes the run's folder and writes what the run is; the description stays locked while the
    // run lives, so no undo and no pruning touches it. Does nothing without a runs folder or with
    // the journal off.
    [[nodiscard]] platform::Result<void> Begin(const std::string& definitionFile,
                                               const std::vector<std::string>& targets);
    // What the data pass journals with: entries in the run's folder, kept once complete. The
    // settings as given when Begin made no folder.
    [[nodiscard]] JournalSettings EntrySettings() const;
    // An entry renamed from oldPath to newPath (paths as the pass has them).
    void Renamed(const std::string& oldPath, const std::string& newPath);
    // Drops the oldest record of an earlier run that no process holds, to make room on a disk
    // that is short of it; false when there is none to drop.
    [[nodiscard]] bool DropOldestEarlierRun();
    // Keeps the record when the run changed anything and records are kept, else removes it; then
    // drops the oldest records beyond the limits.
    void Finish();

private:
    [[nodiscard]] std::string Absolute(const std::string& path) const;

    JournalSettings m_settings;
    std::string m_sFolder;  // the run's folder; empty when it has none
    std::string m_sCurrentFolder;
    platform::File m_description;
    platform::File m_renames;
};

// One kept run, as --list-runs shows it.
struct RunSummary {
    std::string id;
    std::string folder;
    std::int64_t createdNs = 0;
    std::string definitionFile;
    std::vector<std::string> targets;
    std::size_t filesChanged = 0;
    std::size_t namesChanged = 0;
    bool undone = false;  // taken back already
};

// When a run was made, as the run list and the undo log show it: "YYYY-MM-DD hh:mm:ss" in local
// time; empty when the time cannot be converted.
[[nodiscard]] std::string RunDateTime(std::int64_t createdNs);

// The kept runs, newest first. Nothing when the runs folder is missing or not to be trusted.
[[nodiscard]] std::vector<RunSummary> ListRuns(const JournalSettings& settings);

enum class UndoRefusal {
    None,
    NoRun,          // no run is kept
    UnknownRun,     // no run of that id
    AlreadyUndone,  // the run was taken back before
    Busy,           // the run is still going, or being taken back by another process
};

enum class NameLeftReason {
    NewNameGone,   // no entry has the run's new name any more
    OldNameTaken,  // another entry has the old name now
    RenameFailed,  // the rename back failed (error)
};

struct NameUndo {
    std::string oldPath;  // the name before the run
    std::string newPath;  // the name the run gave
    bool takenBack = false;
    NameLeftReason reason = NameLeftReason::NewNameGone;
    int error = 0;
};

struct UndoReport {
    UndoRefusal refusal = UndoRefusal::None;
    RunSummary run;
    std::vector<NameUndo> names;         // in the order taken back (the renames' reverse order)
    std::vector<TakeBackOutcome> files;  // newest entry first

    // Something was left as it is.
    [[nodiscard]] bool AnyLeft() const;
};

// Takes back run `id` (the newest run when empty): its renames first, last first, then the files'
// contents; each only when still exactly as the run left it. The run is then marked taken back.
// Crash-safe: a kill in the middle leaves every file old or new, and the next call finishes it.
[[nodiscard]] UndoReport UndoRun(const JournalSettings& settings, std::string_view id);

// The report of an undo in the run's log format (lines after the first begin with CR LF): a start
// line, the run, the names, the contents.
[[nodiscard]] std::string UndoLog(const UndoReport& report, const SystemTexts& texts);
// The message of a refusal (UTF-8 English, for standard error).
[[nodiscard]] std::string UndoRefusalMessage(UndoRefusal refusal, std::string_view id);

}  // namespace kavex
