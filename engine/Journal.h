// The write journal that makes rewriting in place crash-safe. Before a file is overwritten, its old
// bytes and its identity (path, device, inode, mode, read-only state) go to an entry in the user's
// journal folder, complete on disk before the file is touched; once the file is whole again (all
// written, cut, closed, read-only attribute back) the entry is marked complete: it stays as the
// run's undo record (engine/RunRecord.h), or is removed when no records are kept. An entry not
// complete found later was left by a run that was killed or lost power: RecoverJournal writes its
// old bytes back, but only into the very file it was taken from (same device and inode).
//
//   kavex::RecoverJournalAtStart(host);  // at a front end's start: recover, then tell the user
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/JournalFolder.h"
#include "engine/JournalSyncer.h"
#include "engine/MatchRuns.h"
#include "engine/RewriteState.h"
#include "engine/RunHost.h"
#include "engine/SystemTexts.h"
#include "engine/WriteStep.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Result.h"

namespace kavex {

enum class JournalPolicy {
    // Entries and rewritten files are synced to the disk, a batch at a time: a power failure loses
    // nothing.
    Durable,
    NoSync,  // no syncs: a killed process loses nothing, a power failure may
    Off,     // no entries at all: only for measuring what the journal costs
};

struct JournalSettings {
    std::string
        folder;  // where the entries live; empty when none could be found (journaling fails)
    // The folders from here down to `folder` must be the user's own; empty: `folder` alone.
    std::string stateHome;
    JournalPolicy policy = JournalPolicy::Durable;
    WriteStepHook beforeEachWrite;  // tests only
    SyncHook aroundEachSync;        // tests only: around each sync of the journal's file system
    // The folder of the runs' undo records, one folder per run holding its entries; empty: the
    // entries go to `folder` and are removed when complete.
    std::string runsFolder;
    // Complete entries stay as undo records (else they are removed).
    bool keepRuns = true;
    // The piece size of files too big to hold (kStreamPieceSize; tests make it small). A multiple
    // of 4096.
    std::size_t pieceSize = kStreamPieceSize;
    // What the runs of replacements of a file read in pieces keep in memory before the rest goes
    // to a temporary file (MatchRuns; tests make it small).
    std::size_t detailBudget = MatchRuns::kDefaultBudget;
    // The data pass reads and scans up to this many files to rewrite (holding up to this many of
    // their bytes, old and new) before it journals them, syncs the entries once and rewrites them.
    // Each sync costs milliseconds on a real disk whatever it writes: small files come many at a
    // time, and the bytes bound keeps the memory.
    std::size_t batchFiles = 1024;
    std::int64_t batchBytes = std::int64_t{8} << 20;
    // Threads that scan files beside the data pass's reader (nothing: as the processor's cores
    // allow), and whether every file goes to them however quick its scan would be (tests).
    std::optional<std::size_t> scanningThreads;
    bool scanEveryFileBeside = false;
};

// The runs folder $XDG_STATE_HOME/kavex/runs, else ~/.local/state/kavex/runs (the state home is
// $XDG_STATE_HOME or ~/.local/state), and the folder of entries older versions wrote,
// .../kavex/journal, which recovery still reads; the policy from KAVEX_JOURNAL: "nosync" (NoSync)
// or "off"; unset, "sync" or anything else: Durable. KAVEX_UNDO=off keeps no runs.
[[nodiscard]] JournalSettings JournalSettingsFromEnvironment();

// What makes a file the same file, and its mode as it was before the pass changed anything.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // the last change of the contents, in ns since the epoch
    std::int64_t changedNs = 0;   // the last change of the contents or of the inode (mode, ...)

    // No write permission bit at all.
    [[nodiscard]] bool ReadOnly() const { return (mode & platform::kAnyWrite) == 0; }
};

// The identity of an open file.
[[nodiscard]] platform::Result<FileIdentity> IdentityOf(const platform::File& file);
// Its identity when it was opened (before any byte was read or written), else as now.
[[nodiscard]] platform::Result<FileIdentity> IdentityAtOpen(const platform::File& file);
// The identity of what the path names now (through symbolic links).
[[nodiscard]] platform::Result<FileIdentity> IdentityOf(const std::string& path);
// Nothing about the file changed between the two: the same file with the same length, the same
// modification and change times.
[[nodiscard]] bool Unchanged(const FileIdentity& before, const FileIdentity& after);

// One entry on disk: the records of one or more files (a batch), each file's old bytes and what
// recognises its new ones. Held locked while its run is alive so that a recovery started meanwhile
// leaves it alone. Dropping it without Remove() or Complete() leaves the entry for the next start.
class JournalEntry {
public:
    JournalEntry() = default;
    JournalEntry(std::string path, platform::File file, const WriteStepHook* hook, bool keep);
    JournalEntry(JournalEntry&& other) noexcept;
    JournalEntry& operator=(JournalEntry&& other) noexcept;
    JournalEntry(const JournalEntry&) = delete;
    JournalEntry& operator=(const JournalEntry&) = delete;
    ~JournalEntry() = default;

    // The entry's path; empty when nothing was journaled (policy Off).
    [[nodiscard]] const std::string& Path() const { return m_sPath; }
    // How many files the entry records (0 with policy Off).
    [[nodiscard]] std::size_t RecordCount() const { return m_recordOffsets.size(); }
    // Every file is whole again (old or new, none to take back): the entry goes.
    [[nodiscard]] platform::Result<void> Remove();
    // Every file recorded holds its new bytes, or was marked untouched: the entry is marked
    // complete and kept as an undo record, or removed when the journal keeps none or every file
    // was left untouched.
    [[nodiscard]] platform::Result<void> Complete();
    // The record's file was never written, or holds its old bytes again: neither recovery nor a
    // take-back looks at it. A write in place of a few bytes, so it works on a full disk too.
    [[nodiscard]] platform::Result<void> MarkUntouched(std::size_t record);
    // The record's file holds bytes the run wrote and could not put back, no state of a rewrite:
    // the next start is to put the old bytes back whatever the file holds.
    [[nodiscard]] platform::Result<void> MarkFileBytesUnknown(std::size_t record);
    // Reads `size` of the first record's old bytes, from `offset` in them, out of the entry
    // (whose path is not empty).
    [[nodiscard]] platform::Result<void> ReadOldBytes(std::uint64_t offset, std::size_t size,
                                                      char* buffer) const;

private:
    friend class Journal;
    friend class JournalDraft;

    std::string m_sPath;
    platform::File m_file;  // open and locked while the entry is the run's
    const WriteStepHook* m_pHook = nullptr;
    bool m_bKeep = false;
    // Its bytes are on the disk once it is complete (policy Durable): its pages may leave the
    // cache.
    bool m_bDropCache = false;
    std::uint64_t m_nOldBytesOffset = 0;         // where the first record's old bytes begin
    std::vector<std::uint64_t> m_recordOffsets;  // where each record begins in the entry
    std::vector<bool> m_untouched;               // the records marked untouched
};

// What a record of a batch is made of: the file's path and identity as read, its present bytes
// and the bytes it is about to get.
struct RecordSource {
    const std::string* path = nullptr;
    const FileIdentity* identity = nullptr;
    std::string_view oldBytes;
    std::string_view newBytes;
};

class Journal;

// An entry written in pieces, for a file too big to hold: the old bytes go to their place as the
// file is read, the hashes of the new bytes as they are made; Finish completes it (header,
// checksum, sync, name) before the file may be touched. Dropped unfinished, it is removed.
class JournalDraft {
public:
    JournalDraft(JournalDraft&& other) noexcept;
    JournalDraft& operator=(JournalDraft&&) = delete;
    JournalDraft(const JournalDraft&) = delete;
    JournalDraft& operator=(const JournalDraft&) = delete;
    ~JournalDraft();

    // Old bytes at `offset` of the file, which is identity.size bytes long; each once.
    [[nodiscard]] platform::Result<void> AddOldBytes(std::uint64_t offset, std::string_view bytes);
    // The next new bytes, from the file's start on.
    [[nodiscard]] platform::Result<void> AddNewBytes(std::string_view bytes);
    [[nodiscard]] std::uint64_t NewSize() const { return m_hasher.Size(); }
    // Once every old and new byte was added. With policy Durable the entry and its folder are
    // synced before this returns.
    [[nodiscard]] platform::Result<JournalEntry> Finish();

private:
    friend class Journal;
    JournalDraft(Journal& journal, std::string temporary, platform::File file, std::string header,
                 const FileIdentity& identity);
    [[nodiscard]] platform::Result<void> FlushHashes();

    Journal* m_pJournal;
    std::string m_sTemporary;  // empty once finished
    platform::File m_file;
    std::string m_sHeader;  // with the path; the new length is put in at the end
    std::uint64_t m_nOldSize;
    NewSegmentHasher m_hasher;
    std::string m_sHashes;  // hashes not written yet
    std::uint64_t m_nHashesWritten = 0;
    std::uint64_t m_nOldAdded = 0;  // each old byte is added once
};

// Writes entries into one folder. Not thread-safe; one per pass.
class Journal {
public:
    explicit Journal(const JournalSettings& settings);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    [[nodiscard]] JournalPolicy Policy() const { return m_settings.policy; }
    [[nodiscard]] const WriteStepHook& Hook() const { return m_settings.beforeEachWrite; }

    // Records the file's present bytes and identity, and what recognises `newBytes`, the bytes the
    // file is about to get (their length and a hash of each segment): recovery then knows a
    // finished or interrupted rewrite from anyone's later change. The entry is whole and named
    // when this returns, but on the disk only once a sync requested after it is done. With policy
    // Off, an entry with no path.
    [[nodiscard]] platform::Result<JournalEntry> Record(const std::string& path,
                                                        const FileIdentity& identity,
                                                        std::string_view oldBytes,
                                                        std::string_view newBytes);
    // Record for a batch of files, in one entry written with one write: record i of the entry is
    // sources[i]. At least one source.
    [[nodiscard]] platform::Result<JournalEntry> RecordBatch(std::span<const RecordSource> sources);
    // Record for a file too big to hold, its old length identity.size: the entry is made in
    // pieces (JournalDraft). Not with policy Off.
    [[nodiscard]] platform::Result<JournalDraft> BeginRecord(const std::string& path,
                                                             const FileIdentity& identity);
    // With policy Durable, asks for a sync of the journal's file system (syncfs, made on a thread
    // of the journal's own) that puts every entry recorded so far on the disk, with its name, and
    // every other file written on that file system so far; its ticket (JournalSyncer). Else 0,
    // which is always done.
    [[nodiscard]] std::uint64_t RequestSync();
    // The ticket of the next RequestSync: done once a sync asked for after now has ended.
    [[nodiscard]] std::uint64_t NextSyncTicket() const;
    [[nodiscard]] bool SyncDone(std::uint64_t ticket) const;
    // Waits until the ticket is done; a sync that failed fails it.
    [[nodiscard]] platform::Result<void> WaitForSync(std::uint64_t ticket);
    // The device of the journal's folder, once an entry was recorded.
    [[nodiscard]] std::uint64_t FolderDevice() const { return m_nFolderDevice; }

private:
    friend class JournalDraft;
    [[nodiscard]] platform::Result<void> OpenFolder();
    // Syncs (Durable) and names a written temporary as an entry.
    [[nodiscard]] platform::Result<JournalEntry> Publish(platform::File file,
                                                         const std::string& temporary,
                                                         std::uint64_t oldBytesOffset);
    // The path as the entry keeps it: absolute.
    [[nodiscard]] platform::Result<std::string> RecordedPath(const std::string& path);
    // The entry written into a file with no name, which then gets the entry's name; else written
    // into a temporary renamed to it.
    [[nodiscard]] platform::Result<platform::File> WriteUnnamed(
        std::span<const std::string_view> parts, std::string& entryPath);
    [[nodiscard]] platform::Result<platform::File> WriteTemporary(
        std::span<const std::string_view> parts, std::string& entryPath);

    const JournalSettings m_settings;
    platform::Folder m_folder;
    std::string m_sCurrentFolder;  // with a trailing slash, once a relative path needed it
    bool m_bUnnamedFiles = true;   // until the file system refuses them
    std::uint64_t m_nFolderDevice = 0;
    std::string m_sEntryStem;  // the folder and the first part of this process's entry names
    std::uint64_t m_nNamesTaken = 0;
    // Made at the first RequestSync; goes before the folder it syncs.
    std::optional<JournalSyncer> m_syncer;
};

enum class KeptReason {
    Damaged,       // the entry cannot be read or is torn (left by a power failure without syncs)
    FileReplaced,  // the path is gone or names another file now
    FileChanged,   // the file holds what no interrupted rewrite leaves: someone changed it since
    FileBusy,      // another program holds the file open
    WriteFailed,   // putting the old bytes back failed
    NotPrivate,    // the entry is a link, or not a plain file of the running user's alone: unread
};

struct KeptJournalEntry {
    std::string entryPath;
    std::string filePath;  // empty when the entry is damaged
    KeptReason reason = KeptReason::Damaged;
    int error = 0;
};

struct JournalRecoveryReport {
    std::vector<std::string> restored;   // files that have their old bytes again
    std::vector<std::string> finished;   // files whose rewrite had finished: they keep the new ones
    std::vector<KeptJournalEntry> kept;  // entries left in place, each with its reason
    // A journal folder that was not used at all: none of its entries was read.
    std::optional<JournalFolderProblem> folderProblem;

    // Nothing to tell the user: a finished rewrite needs no word.
    [[nodiscard]] bool Empty() const { return restored.empty() && kept.empty() && !folderProblem; }
};

// Applies every entry that is not complete and that no running process holds, newest first, in
// `folder` and in every run's folder below `runsFolder`, and removes what is applied (in a run's
// folder it is marked complete instead, when runs are kept).
// A file whose rewrite had finished keeps its new bytes (its entry goes, the file is not listed);
// one that holds anything but what an interrupted rewrite leaves is left alone and its entry kept.
// Entries are read piece by piece: memory stays bounded whatever their size.
// A folder that fails CheckJournalFolder, or cannot be listed, is left alone and reported. Torn
// temporaries (a crash while an entry was written, before its file was touched) are removed.
[[nodiscard]] JournalRecoveryReport RecoverJournal(const JournalSettings& settings);

// What taking back one complete entry of a run did.
struct TakeBackOutcome {
    std::string filePath;
    bool takenBack = false;                   // the file has its old bytes again
    KeptReason reason = KeptReason::Damaged;  // why it was left as it is
    int error = 0;
};

// Writes the old bytes of every complete entry in a run's folder back into its file, newest first,
// when the file is the one the run rewrote and still holds what the run wrote (or what an
// interrupted take-back leaves); anything else is left and said why. Crash-safe: while a file is
// written its entry is not complete, so a kill leaves it to the recovery at the next start, which
// finishes it; the entry is complete again afterwards.
[[nodiscard]] std::vector<TakeBackOutcome> TakeBackEntries(const std::string& runFolder,
                                                           const JournalSettings& settings);
// The files recorded in the complete entries of a run's folder and not marked untouched, counted
// up to `limit` (reading a header per file: whether there is any needs only the first).
[[nodiscard]] std::size_t CountCompleteEntries(
    const std::string& runFolder, std::size_t limit = std::numeric_limits<std::size_t>::max());

// The text front ends show for a report (code-page bytes, CR LF line breaks); empty when the
// report is.
[[nodiscard]] std::string RecoveryMessage(const JournalRecoveryReport& report,
                                          const SystemTexts& texts);

// What both front ends do when they start, before anything else can touch a file: recover the
// journal and, when there was anything to recover, tell the user in a message box of the host.
JournalRecoveryReport RecoverJournalAtStart(
    RunHost& host, const JournalSettings& settings = JournalSettingsFromEnvironment());

}  // namespace kavex
