/*
 * Keeps an undo record of each run in a private numbered folder below the runs folder, and reads
 * such records back to list and take back runs. RunRecorder::Begin writes a description file of
 * length-prefixed fields (creation time, definition file, targets) and keeps it open. During the
 * run, EntrySettings routes the data pass's entries into the folder and Renamed appends old and
 * new path pairs. Finish removes the folder when nothing changed or runs are not kept; otherwise
 * it writes the folder's byte count and prunes older runs. ListRuns, UndoRun and UndoLog parse the
 * same fields back. An open description that answers EBUSY is taken to mean its run or an undo is
 * still alive.
 */
#include "engine/RunRecord.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "engine/JournalFolder.h"
#include "engine/PathHelpers.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

using platform::Result;

// Names of the files inside a run's folder.
constexpr std::string_view kDescriptionName = "run";
constexpr std::string_view kRenamesName = "renames";
constexpr std::string_view kUndoingName = "undoing";  // a take-back began
constexpr std::string_view kUndoneName = "undone";    // the run was taken back
constexpr std::string_view kSizeName = "size";        // the record's bytes, in decimal
// First line of every description; SummaryOf reads fields only after it.
constexpr std::string_view kDescriptionMagic = "KAVEXRUN 1\n";

// A field: its length in decimal, ':', its bytes, '\n'. Paths may hold any byte but NUL.
void PutText(std::string& out, std::string_view text) {
    // E.g. "ab" becomes "2:ab\n" and an empty text "0:\n", so any byte including ':' and '\n'
    // survives.
    out.append(std::to_string(text.size())).append(1, ':').append(text).append(1, '\n');
}

// A new file of the record, locked, readable and writable by the user alone.
Result<platform::File> CreatePrivate(const std::string& path) {
    Result<platform::File> file = platform::File::Open(path, platform::File::Mode::CreateTruncate);
    if (!file) return file;
    // Permissions are narrowed before any byte is written; a failure here is returned as the whole
    // result.
    if (Result<void> made = file->SetPermissions(0600); !made) return made.Failure();
    return file;
}

// A path as the report shows it: without the "/./" an absolute path made of "./name" holds.
std::string Shown(std::string path) {
    // Erasing two bytes keeps one slash: "/home/./x" becomes "/home/x"; the search restarts from
    // the beginning, so repeats such as "/./././" all go.
    for (std::size_t at; (at = path.find("/./")) != std::string::npos;) path.erase(at, 2);
    return path;
}

// Reads the fields one by one; stops at the end or at a torn field (a crash while it was written).
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : m_bytes(bytes) {}

    std::optional<std::string> Next() {
        const std::size_t colon = m_bytes.find(':', m_position);
        if (colon == std::string_view::npos) return std::nullopt;
        std::size_t length = 0;
        const char* first = m_bytes.data() + m_position;
        const char* last = m_bytes.data() + colon;
        // The length must be digits only and must fill the whole gap up to the colon; an empty
        // length is refused.
        if (std::from_chars(first, last, length).ptr != last || first == last) return std::nullopt;
        // The byte right after the field's text must exist and be '\n'; a field cut short by a
        // crash ends the reading here.
        if (colon + 1 + length >= m_bytes.size() || m_bytes[colon + 1 + length] != '\n') {
            return std::nullopt;
        }
        std::string text(m_bytes.substr(colon + 1, length));
        // E.g. "3:abc\n" at position 0: the colon is at 1 and the newline at 5, so the next field
        // starts at 6.
        m_position = colon + 2 + length;
        return text;
    }

private:
    std::string_view m_bytes;
    std::size_t m_position = 0;
};

std::string ReadWhole(const std::string& path) {
    Result<platform::File> file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file) {
        // Held by its run or an undo: read without the lock (the fields are appended whole).
        file = platform::File::OpenUnlockedNoFollow(path);
        if (!file) return {};
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const Result<std::size_t> got = file->Read(chunk, sizeof chunk);
        // A read error stops with the bytes read so far.
        if (!got || *got == 0) break;
        bytes.append(chunk, *got);
    }
    return bytes;
}

// Nanoseconds since the system clock's epoch; RunDateTime divides by 10^9 to get seconds.
std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool IsRunId(std::string_view name) {
    // At most 18 digits, so the number always fits in 64 bits in RunNumber.
    return !name.empty() && name.size() <= 18 &&
           name.find_first_not_of("0123456789") == std::string_view::npos;
}

std::uint64_t RunNumber(std::string_view id) {
    std::uint64_t number = 0;
    std::from_chars(id.data(), id.data() + id.size(), number);
    return number;
}

// The ids of the kept runs, newest (highest) first.
std::vector<std::string> RunIds(const std::string& runsFolder) {
    std::vector<std::string> ids;
    if (const auto listing = platform::ListDirectory(runsFolder)) {
        for (const platform::DirectoryEntry& item : *listing) {
            // Only real folders with all-digit names count; links are skipped.
            if (item.isFolder && !item.isSymlink && IsRunId(item.name)) ids.push_back(item.name);
        }
    }
    // Numeric, not textual, order: "10" sorts before "9".
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return RunNumber(a) > RunNumber(b);
    });
    return ids;
}

std::vector<std::pair<std::string, std::string>> ReadRenames(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> renames;
    const std::string bytes = ReadWhole(folder + "/" + std::string(kRenamesName));
    FieldReader reader(bytes);
    for (;;) {
        std::optional<std::string> oldPath = reader.Next();
        std::optional<std::string> newPath = reader.Next();
        // A torn field or an odd last field ends the list without a pair.
        if (!oldPath || !newPath) break;
        renames.emplace_back(std::move(*oldPath), std::move(*newPath));
    }
    return renames;
}

RunSummary SummaryOf(const std::string& runsFolder, const std::string& id) {
    RunSummary summary;
    summary.id = id;
    summary.folder = runsFolder + "/" + id;
    const std::string description =
        ReadWhole(summary.folder + "/" + std::string(kDescriptionName));
    // Without the magic, the summary keeps only its id, folder, counts and undone flag.
    if (description.starts_with(kDescriptionMagic)) {
        FieldReader reader(std::string_view(description).substr(kDescriptionMagic.size()));
        if (const std::optional<std::string> created = reader.Next()) {
            std::from_chars(created->data(), created->data() + created->size(), summary.createdNs);
        }
        summary.definitionFile = reader.Next().value_or(std::string());
        while (std::optional<std::string> target = reader.Next()) {
            summary.targets.push_back(std::move(*target));
        }
    }
    summary.filesChanged = CountCompleteEntries(summary.folder);
    summary.namesChanged = ReadRenames(summary.folder).size();
    // The "undone" marker written by UndoRun.
    summary.undone = platform::EntryExists(summary.folder + "/" + std::string(kUndoneName));
    return summary;
}

// Removes a run's folder and what is in it: only a run no process holds (its description is
// locked while its run or an undo lives) and with no entry left for recovery.
bool RemoveRunFolder(const std::string& folder) {
    const Result<std::vector<platform::DirectoryEntry>> listing = platform::ListDirectory(folder);
    if (!listing) return false;
    for (const platform::DirectoryEntry& item : *listing) {
        // Entries or temporary files still there may be needed by recovery, so the folder stays.
        if (item.name.starts_with("entry-") || item.name.starts_with("tmp-")) return false;
    }
    const Result<platform::File> held = platform::File::Open(
        folder + "/" + std::string(kDescriptionName), platform::File::Mode::Read);
    // Only EBUSY counts as held; a missing or otherwise unreadable description does not stop the
    // removal.
    if (!held && held.Code() == EBUSY) return false;
    // Single removals may fail silently; only the final removal of the then-empty folder decides
    // the result.
    for (const platform::DirectoryEntry& item : *listing) {
        (void)platform::RemoveFile(folder + "/" + item.name);
    }
    return platform::RemoveEmptyFolder(folder).Ok();
}

std::uint64_t FolderBytes(const std::string& folder) {
    std::uint64_t bytes = 0;
    if (const auto listing = platform::ListDirectory(folder)) {
        for (const platform::DirectoryEntry& item : *listing) {
            // Entries whose length cannot be read add 0.
            bytes += static_cast<std::uint64_t>(
                platform::FileLength(folder + "/" + item.name).ValueOr(0));
        }
    }
    return bytes;
}

// The record's bytes as its run wrote them down when it ended, so that pruning reads one small file
// per run rather than examining each of its entries; counted afresh when missing.
std::uint64_t RecordBytes(const std::string& folder) {
    const std::string text = ReadWhole(folder + "/" + std::string(kSizeName));
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    // Needs at least one leading digit; an empty or garbled size file falls back to listing the
    // folder.
    if (error == std::errc() && end != text.data()) return bytes;
    return FolderBytes(folder);
}

// Drops the oldest runs beyond kKeptRunCount and kKeptRunBytes; the newest always stays.
void PruneRuns(const std::string& runsFolder) {
    const std::vector<std::string> ids = RunIds(runsFolder);
    std::uint64_t total = 0;
    // Runs are newest first, so index 0 is the newest and is never removed here.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string folder = runsFolder + "/" + ids[i];
        if (i >= kKeptRunCount) {
            (void)RemoveRunFolder(folder);
            continue;
        }
        // The total adds each kept run's bytes in turn. Once it passes kKeptRunBytes, this run and
        // every older one within the count limit are offered for removal, since the total only
        // grows. A run whose removal is refused still counts.
        total += RecordBytes(folder);
        if (i > 0 && (i >= kKeptRunCount || total > kKeptRunBytes)) (void)RemoveRunFolder(folder);
    }
}

// Whether the name leads to an entry (a symbolic link counts, whatever it points to).
bool Exists(const std::string& path) { return platform::EntryExists(path); }

NameUndo TakeBackName(const std::string& oldPath, const std::string& newPath, bool resumed,
                      const WriteStepHook* hook) {
    NameUndo undo{oldPath, newPath};
    const bool newThere = Exists(newPath);
    const bool oldThere = Exists(oldPath);
    // A missing new name leaves nothing to rename. On a resumed take-back, finding the old name
    // present is counted as done by the earlier attempt.
    if (!newThere) {
        // An interrupted take-back may have renamed it back already.
        undo.takenBack = resumed && oldThere;
        undo.reason = NameLeftReason::NewNameGone;
        return undo;
    }
    // Renaming over an existing old name would destroy it, so it is left.
    if (oldThere) {
        undo.reason = NameLeftReason::OldNameTaken;
        return undo;
    }
    RunWriteStepHook(hook);
    // RenameNoReplace fails rather than overwrite anything that appears at the old path in
    // between.
    const Result<void> renamed = platform::RenameNoReplace(newPath, oldPath);
    undo.takenBack = renamed.Ok();
    // The reason is set even on success; readers look at takenBack first, as UndoLog does.
    undo.reason = NameLeftReason::RenameFailed;
    undo.error = renamed.Code();
    return undo;
}

const std::string& FileLeftText(KeptReason reason, const SystemTexts& texts) {
    switch (reason) {
        case KeptReason::FileReplaced:
            return texts.undoFileReplaced;
        case KeptReason::FileChanged:
            return texts.undoFileChanged;
        case KeptReason::FileBusy:
            return texts.keptFileBusy;
        case KeptReason::Damaged:
            return texts.keptDamaged;
        case KeptReason::NotPrivate:
            return texts.keptNotPrivate;
        case KeptReason::WriteFailed:
            break;
    }
    // KeptReason::WriteFailed, and any value outside the cases, get the write-failure text.
    return texts.keptWriteFailed;
}

const std::string& NameLeftText(NameLeftReason reason, const SystemTexts& texts) {
    switch (reason) {
        case NameLeftReason::NewNameGone:
            return texts.undoNewNameGone;
        case NameLeftReason::OldNameTaken:
            return texts.undoOldNameTaken;
        case NameLeftReason::RenameFailed:
            break;
    }
    return texts.undoRenameFailed;
}

std::string ErrorSuffix(int error) {
    if (error == 0) return {};
    // E.g. " (No such file or directory)"; an error of 0 adds nothing.
    return std::string(" (") + std::strerror(error) + ")";
}

}  // namespace

RunRecorder::RunRecorder(const JournalSettings& settings) : m_settings(settings) {}

Result<void> RunRecorder::Begin(const std::string& definitionFile,
                                const std::vector<std::string>& targets) {
    // Nothing is recorded here: m_sFolder stays empty, so EntrySettings clears runsFolder, and
    // Renamed and Finish do nothing.
    if (m_settings.runsFolder.empty() || m_settings.policy == JournalPolicy::Off) {
        return platform::Success();
    }
    // Captured once so that Absolute resolves every relative path against the same folder; on
    // failure it stays empty and paths are kept as given.
    m_sCurrentFolder = platform::CurrentFolder().ValueOr(std::string());
    if (Result<void> made = platform::CreatePrivateFolders(m_settings.runsFolder); !made) {
        return made;
    }
    // The folder is checked after it exists; an unsafe folder refuses the record.
    if (CheckJournalFolder(m_settings.stateHome, m_settings.runsFolder)) {
        return platform::Error{EPERM, "open"};
    }
    const std::vector<std::string> ids = RunIds(m_settings.runsFolder);
    // One above the highest kept number, or 1 for the first run.
    std::uint64_t number = ids.empty() ? 1 : RunNumber(ids.front()) + 1;
    // Another run may take the same number at the same moment: mkdir decides.
    for (;; ++number) {
        const std::string folder = m_settings.runsFolder + "/" + std::to_string(number);
        const Result<void> made = platform::CreatePrivateFolder(folder);
        if (made) {
            m_sFolder = folder;
            break;
        }
        // Only a taken number moves on to the next; any other failure ends Begin.
        if (made.Code() != EEXIST) return made;
    }
    std::string description(kDescriptionMagic);
    // Fields in the order SummaryOf reads them: time, definition file, then each target.
    PutText(description, std::to_string(NowNs()));
    PutText(description, Absolute(definitionFile));
    for (const std::string& target : targets) PutText(description, Absolute(target));
    Result<platform::File> file = CreatePrivate(m_sFolder + "/" + std::string(kDescriptionName));
    Result<void> written = file ? file->Write(description) : Result<void>(file.Failure());
    // A partial record is removed and m_sFolder cleared, so the run goes on without an undo
    // record.
    if (!written) {
        (void)platform::RemoveFile(m_sFolder + "/" + std::string(kDescriptionName));
        (void)platform::RemoveEmptyFolder(m_sFolder);
        m_sFolder.clear();
        return written;
    }
    // Kept open until Finish: this open description marks the run as alive to RemoveRunFolder and
    // UndoRun.
    m_description = std::move(*file);
    return platform::Success();
}

std::string RunRecorder::Absolute(const std::string& path) const {
#if defined(_WIN32)
    // "C:...", "\\server\share", "\folder" and "/folder" are taken as given.
    const bool absolute = path.starts_with('/') || path.starts_with('\\') ||
                          (path.size() >= 2 && path[1] == ':');
    constexpr char kSeparator = '\\';
#else
    const bool absolute = path.starts_with('/');
    constexpr char kSeparator = '/';
#endif
    // E.g. with current folder "/home/u", "./a/b" becomes "/home/u/a/b". Absolute paths, and every
    // path when the current folder is unknown, are returned unchanged.
    if (absolute || m_sCurrentFolder.empty()) return path;
    std::string relative = path;
    // Strips every leading "./" (and ".\" on Windows): "././x" becomes "x".
    while (relative.starts_with("./") || relative.starts_with(std::string{'.', kSeparator})) {
        relative.erase(0, 2);
    }
#if defined(_WIN32)
    // The current folder ends in a separator only at a drive's root, as C:\ is; elsewhere a final
    // 0x5C is the trail byte of a double-byte character.
    const bool endsInSeparator = m_sCurrentFolder.size() == 3 && m_sCurrentFolder[1] == ':';
#else
    const bool endsInSeparator = m_sCurrentFolder.ends_with('/');
#endif
    return m_sCurrentFolder + (endsInSeparator ? "" : std::string{kSeparator}) + relative;
}

JournalSettings RunRecorder::EntrySettings() const {
    JournalSettings entries = m_settings;
    if (m_sFolder.empty()) {
        entries.runsFolder.clear();  // entries go to `folder` and are removed
    } else {
        entries.folder = m_sFolder;
    }
    return entries;
}

void RunRecorder::Renamed(const std::string& oldPath, const std::string& newPath) {
    // The renames file is created on the first rename only; a run without renames has none.
    if (m_sFolder.empty() || !m_settings.keepRuns) return;
    if (!m_renames.IsOpen()) {
        Result<platform::File> file = CreatePrivate(m_sFolder + "/" + std::string(kRenamesName));
        if (!file) return;  // the names cannot be taken back; the run goes on
        m_renames = std::move(*file);
    }
    std::string record;
    // Two fields per rename, old path then new, the pairing ReadRenames expects.
    PutText(record, Absolute(oldPath));
    PutText(record, Absolute(newPath));
    (void)m_renames.Write(record);
}

bool RunRecorder::DropOldestEarlierRun() {
    if (m_settings.runsFolder.empty()) return false;
    const std::vector<std::string> ids = RunIds(m_settings.runsFolder);
    // Walks from the oldest, skipping this run's own folder, and stops at the first one actually
    // removed.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        const std::string folder = m_settings.runsFolder + "/" + *id;
        if (folder != m_sFolder && RemoveRunFolder(folder)) return true;
    }
    return false;
}

void RunRecorder::Finish() {
    if (m_sFolder.empty()) return;
    m_renames = platform::File();
    // A run that changed no file and renamed nothing leaves no record.
    const bool changed =
        CountCompleteEntries(m_sFolder, 1) > 0 || !ReadRenames(m_sFolder).empty();
    // Closed before RemoveRunFolder and PruneRuns look at this folder, so this run's own open
    // description does not make it look held.
    m_description = platform::File();
    if (!changed || !m_settings.keepRuns) {
        (void)RemoveRunFolder(m_sFolder);
    } else {
        // Written before pruning, so RecordBytes reads this run's size from it; the count is taken
        // before the size file exists.
        if (Result<platform::File> size = CreatePrivate(m_sFolder + "/" + std::string(kSizeName))) {
            (void)size->Write(std::to_string(FolderBytes(m_sFolder)));
        }
        PruneRuns(m_settings.runsFolder);
    }
    m_sFolder.clear();
}

std::string RunDateTime(std::int64_t createdNs) {
    const auto seconds = static_cast<std::time_t>(createdNs / 1000000000);
    // Stays empty when the local time cannot be had.
    char text[32] = "";
    if (const std::optional<std::tm> local = platform::LocalTime(seconds)) {
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &*local);
    }
    return text;
}

std::vector<RunSummary> ListRuns(const JournalSettings& settings) {
    std::vector<RunSummary> runs;
    if (settings.runsFolder.empty() ||
        CheckJournalFolder(settings.stateHome, settings.runsFolder)) {
        return runs;
    }
    for (const std::string& id : RunIds(settings.runsFolder)) {
        runs.push_back(SummaryOf(settings.runsFolder, id));
    }
    return runs;
}

bool UndoReport::AnyLeft() const {
    return std::any_of(names.begin(), names.end(), [](const NameUndo& n) { return !n.takenBack; }) ||
           std::any_of(files.begin(), files.end(),
                       [](const TakeBackOutcome& f) { return !f.takenBack; });
}

UndoReport UndoRun(const JournalSettings& settings, std::string_view id) {
    UndoReport report;
    const std::vector<RunSummary> runs = ListRuns(settings);
    if (runs.empty()) {
        report.refusal = UndoRefusal::NoRun;
        return report;
    }
    // An empty id picks the newest run, since RunIds sorts newest first.
    const auto chosen = id.empty() ? runs.begin()
                                   : std::find_if(runs.begin(), runs.end(),
                                                  [id](const RunSummary& r) { return r.id == id; });
    if (chosen == runs.end()) {
        report.refusal = UndoRefusal::UnknownRun;
        return report;
    }
    report.run = *chosen;
    if (report.run.undone) {
        report.refusal = UndoRefusal::AlreadyUndone;
        return report;
    }
    const std::string& folder = report.run.folder;
    // Held while the run lives or another process takes it back.
    Result<platform::File> held = platform::File::Open(
        folder + "/" + std::string(kDescriptionName), platform::File::Mode::ReadWrite);
    // Only EBUSY refuses; `held` stays open to the end, so others find this undo busy.
    if (!held && held.Code() == EBUSY) {
        report.refusal = UndoRefusal::Busy;
        return report;
    }
    const std::string undoing = folder + "/" + std::string(kUndoingName);
    // The "undoing" marker outlives a crash; finding it on a later try changes how TakeBackName
    // reads a missing new name.
    const bool resumed = platform::EntryExists(undoing);
    if (!resumed) (void)platform::File::Open(undoing, platform::File::Mode::CreateTruncate);
    const auto renames = ReadRenames(folder);
    // Latest rename first: if /d/f became /d/g and then /d became /e, /e goes back to /d before
    // /d/g goes back to /d/f, the path as recorded.
    for (auto rename = renames.rbegin(); rename != renames.rend(); ++rename) {
        report.names.push_back(TakeBackName(rename->first, rename->second, resumed,
                                            &settings.beforeEachWrite));
    }
    report.files = TakeBackEntries(folder, settings);
    // Marked undone whatever was left. Under the durable policy the folder is synced so the marker
    // survives a crash.
    Result<platform::File> marker = platform::File::Open(folder + "/" + std::string(kUndoneName),
                                                         platform::File::Mode::CreateTruncate);
    if (marker && settings.policy == JournalPolicy::Durable) {
        if (Result<platform::Folder> opened = platform::Folder::Open(folder)) {
            (void)opened->Sync();
        }
    }
    return report;
}

std::string UndoLog(const UndoReport& report, const SystemTexts& texts) {
    std::string log;
    log.append(texts.undoLogStart);
    log.append(kLineBreak).append(texts.undoLogRun).append(report.run.id).append(" ");
    log.append(RunDateTime(report.run.createdNs)).append(" ").append(report.run.definitionFile);
    log.append(kLineBreak).append(texts.undoLogNameHeader);
    for (const NameUndo& name : report.names) {
        // Each name line shows the new path, then either the restored old path or why it stayed.
        log.append(kLineBreak).append("[").append(Shown(name.newPath)).append(texts.nameEnd);
        if (name.takenBack) {
            log.append(texts.undoTakenBack).append(Shown(name.oldPath));
        } else {
            log.append(NameLeftText(name.reason, texts)).append(ErrorSuffix(name.error));
        }
    }
    log.append(kLineBreak).append(texts.undoLogDataHeader);
    for (const TakeBackOutcome& file : report.files) {
        log.append(kLineBreak).append("[").append(Shown(file.filePath)).append(texts.nameEnd);
        if (file.takenBack) {
            log.append(texts.undoContentsTakenBack);
        } else {
            log.append(FileLeftText(file.reason, texts)).append(ErrorSuffix(file.error));
        }
    }
    return log;
}

std::string UndoRefusalMessage(UndoRefusal refusal, std::string_view id) {
    switch (refusal) {
        case UndoRefusal::NoRun:
            return "no run to take back";
        case UndoRefusal::UnknownRun:
            return "no run with the id '" + std::string(id) + "' (see --list-runs)";
        case UndoRefusal::AlreadyUndone:
            return "run " + std::string(id) + " was taken back already";
        case UndoRefusal::Busy:
            return "run " + std::string(id) + " is still running or being taken back";
        // No refusal gives an empty message.
        case UndoRefusal::None:
            break;
    }
    return {};
}

}  // namespace kavex
