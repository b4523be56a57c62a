#include "engine/Journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "engine/Hash.h"
#include "engine/RewriteState.h"
#include "platform/CodePage.h"
#include "platform/Environment.h"

namespace kavex {
namespace {

using platform::Result;

// An entry: the fixed header, the path, the old bytes, the hashes of the new bytes' segments
// (engine/RewriteState.h), then a checksum of everything before it. Integers are little-endian.
constexpr std::string_view kMagic = "KAVEXJNL";
constexpr std::uint32_t kVersion = 2;

// The header's fields: where each starts and how many bytes it takes. The bytes between them are
// reserved and zero.
struct HeaderField {
    std::size_t offset;
    std::size_t size;
};
constexpr HeaderField kMagicField{0, 8};
constexpr HeaderField kVersionField{8, 4};
constexpr HeaderField kCreatedField{16, 8};  // when the entry was written, ns since the epoch
constexpr HeaderField kDeviceField{24, 8};
constexpr HeaderField kInodeField{32, 8};
constexpr HeaderField kModeField{40, 4};
constexpr HeaderField kModifiedField{48, 8};
constexpr HeaderField kOldSizeField{56, 8};
constexpr HeaderField kNewSizeField{64, 8};
constexpr HeaderField kPathSizeField{72, 8};
constexpr std::size_t kHeaderSize = 80;  // the path follows
constexpr std::size_t kChecksumSize = 8;
static_assert(kMagic.size() == kMagicField.size);
static_assert(kPathSizeField.offset + kPathSizeField.size == kHeaderSize);

// Ends the name of an entry whose run failed to write and then to put back its file: the file
// holds bytes of the run's own making that no state of a rewrite describes, and the next start
// puts the old bytes back whatever they are.
constexpr std::string_view kBytesUnknownSuffix = ".unknown";
// Longer paths make an entry damaged rather than a large allocation.
constexpr std::uint64_t kMaxPathSize = 65536;

constexpr std::string_view kEntryPrefix = "entry-";
// A complete entry: its file was rewritten whole; kept as the run's undo record.
constexpr std::string_view kCompletePrefix = "done-";
constexpr std::string_view kTemporaryPrefix = "tmp-";

void PutField(std::string& out, HeaderField field, std::uint64_t value) {
    for (std::size_t i = 0; i < field.size; ++i) {
        out[field.offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::uint64_t GetField(std::string_view in, HeaderField field) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < field.size; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(in[field.offset + i])} << (8 * i);
    }
    return value;
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes all bytes at the file's offset in pieces, calling the hook before each.
Result<void> WritePieces(platform::File& file, std::string_view bytes, const WriteStepHook* hook) {
    for (std::size_t done = 0; done < bytes.size(); done += kWritePieceSize) {
        RunWriteStepHook(hook);
        if (Result<void> written = file.Write(bytes.substr(done, kWritePieceSize)); !written) {
            return written;
        }
    }
    return platform::Success();
}

// What recovery keeps of an entry in memory: its header and path. The old bytes and the hashes
// stay in the entry and are read from it piece by piece.
struct EntryRecord {
    std::int64_t createdNs = 0;
    std::string path;
    FileIdentity identity;
    std::int64_t newSize = 0;
    std::uint64_t oldBytesOffset = 0;
    std::uint64_t hashesOffset = 0;
    bool fileBytesUnknown = false;
};

std::string EncodeHeader(const std::string& path, const FileIdentity& identity,
                         std::int64_t oldSize, std::int64_t newSize) {
    std::string header(kHeaderSize, '\0');
    header.replace(kMagicField.offset, kMagicField.size, kMagic);
    PutField(header, kVersionField, kVersion);
    PutField(header, kCreatedField, static_cast<std::uint64_t>(NowNs()));
    PutField(header, kDeviceField, identity.device);
    PutField(header, kInodeField, identity.inode);
    PutField(header, kModeField, identity.mode);
    PutField(header, kModifiedField, static_cast<std::uint64_t>(identity.modifiedNs));
    PutField(header, kOldSizeField, static_cast<std::uint64_t>(oldSize));
    PutField(header, kNewSizeField, static_cast<std::uint64_t>(newSize));
    PutField(header, kPathSizeField, path.size());
    header.append(path);
    return header;
}

std::string EncodeChecksum(std::uint64_t value) {
    std::string checksum(kChecksumSize, '\0');
    PutField(checksum, {0, kChecksumSize}, value);
    return checksum;
}

// The checksum of the entry's first `size` bytes, read in pieces: bounded memory for an entry of
// any size.
Result<std::uint64_t> ChecksumOfEntry(const platform::File& entry, std::uint64_t size) {
    Hash64Stream checksum;
    std::string piece(kWritePieceSize, '\0');
    for (std::uint64_t done = 0; done < size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWritePieceSize, size - done));
        if (Result<void> read = entry.ReadExactlyAt(done, length, piece.data()); !read) {
            return read.Failure();
        }
        checksum.Add(std::string_view(piece).substr(0, length));
        done += length;
    }
    return checksum.Value();
}

// Whether the header and the entry's length are those of a whole entry of this version.
bool HeaderFits(std::string_view header, std::uint64_t entrySize) {
    if (header.substr(kMagicField.offset, kMagicField.size) != kMagic) return false;
    if (GetField(header, kVersionField) != kVersion) return false;
    const std::uint64_t oldSize = GetField(header, kOldSizeField);
    const std::uint64_t newSize = GetField(header, kNewSizeField);
    const std::uint64_t pathSize = GetField(header, kPathSizeField);
    if (pathSize > kMaxPathSize || oldSize > entrySize || newSize > (std::uint64_t{1} << 62)) {
        return false;
    }
    const std::uint64_t hashesSize = NewSegmentCount(oldSize, newSize) * kSegmentHashSize;
    return entrySize == kHeaderSize + pathSize + oldSize + hashesSize + kChecksumSize;
}

bool ChecksumFits(const platform::File& entry, std::uint64_t entrySize) {
    const Result<std::uint64_t> checksum = ChecksumOfEntry(entry, entrySize - kChecksumSize);
    char stored[kChecksumSize];
    return checksum && entry.ReadExactlyAt(entrySize - kChecksumSize, kChecksumSize, stored).Ok() &&
           GetField(std::string_view(stored, kChecksumSize), {0, kChecksumSize}) == *checksum;
}

// Nothing for anything but a whole entry of this version. Reads the entry in pieces: memory stays
// bounded whatever its size.
std::optional<EntryRecord> DecodeEntry(const platform::File& entry) {
    const Result<std::int64_t> length = entry.Size();
    if (!length) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(*length);
    char header[kHeaderSize];
    if (size < kHeaderSize + kChecksumSize || !entry.ReadExactlyAt(0, kHeaderSize, header)) {
        return std::nullopt;
    }
    const std::string_view bytes(header, kHeaderSize);
    if (!HeaderFits(bytes, size) || !ChecksumFits(entry, size)) return std::nullopt;
    EntryRecord record;
    const std::uint64_t pathSize = GetField(bytes, kPathSizeField);
    const std::uint64_t oldSize = GetField(bytes, kOldSizeField);
    record.path.resize(pathSize);
    if (!entry.ReadExactlyAt(kHeaderSize, pathSize, record.path.data())) return std::nullopt;
    record.createdNs = static_cast<std::int64_t>(GetField(bytes, kCreatedField));
    record.identity.device = GetField(bytes, kDeviceField);
    record.identity.inode = GetField(bytes, kInodeField);
    record.identity.mode = static_cast<std::uint32_t>(GetField(bytes, kModeField));
    record.identity.modifiedNs = static_cast<std::int64_t>(GetField(bytes, kModifiedField));
    record.identity.size = static_cast<std::int64_t>(oldSize);
    record.newSize = static_cast<std::int64_t>(GetField(bytes, kNewSizeField));
    record.oldBytesOffset = kHeaderSize + pathSize;
    record.hashesOffset = record.oldBytesOffset + oldSize;
    return record;
}

// An entry or a temporary opened and locked; else whether a live process holds it (or it is gone)
// or it is not a private file of this user (and was not read).
enum class EntryAccess { Locked, LiveOrGone, NotPrivate };
struct LockedEntry {
    EntryAccess access = EntryAccess::LiveOrGone;
    platform::File file;
};

LockedEntry OpenLocked(const std::string& path) {
    // Never blocks and never follows a link, whatever was put under the name.
    Result<platform::File> file = platform::File::OpenUnlockedNoFollow(path);
    if (!file) {
        return {file.Code() == ENOENT ? EntryAccess::LiveOrGone : EntryAccess::NotPrivate, {}};
    }
    if (!IsPrivateEntry(*file)) return {EntryAccess::NotPrivate, {}};
    if (!file->TryLock()) return {EntryAccess::LiveOrGone, {}};
    return {EntryAccess::Locked, std::move(*file)};
}

struct FoundEntry {
    std::string entryPath;
    platform::File file;
    EntryRecord record;
};

bool SameFile(const FileIdentity& recorded, const platform::FileStatus& status) {
    return recorded.device == status.device && recorded.inode == status.inode;
}

// The mode a file should have after recovery left its new bytes: the recorded one when the file has
// it as the run left it (the read-only attribute cleared, set-id bits taken by a write), else the
// mode it has, which someone set since.
std::uint32_t ModeAfterCompletedRewrite(std::uint32_t found, std::uint32_t recorded) {
    constexpr std::uint32_t kRunChanges = platform::kOwnerWrite | platform::kSetIdBits;
    return (found & ~kRunChanges) == (recorded & ~kRunChanges) ? recorded : found;
}

// Why an entry stays; nothing when it was applied.
struct KeptBecause {
    KeptReason reason = KeptReason::Damaged;
    int error = 0;
};
using ApplyOutcome = std::optional<KeptBecause>;

// How the file compares with what the entry recorded (engine/RewriteState.h).
RewriteState StateOf(const FoundEntry& found, const platform::File& file, std::int64_t fileSize) {
    const EntryRecord& record = found.record;
    if (record.fileBytesUnknown) return RewriteState::Interrupted;
    const platform::File& entry = found.file;
    const auto readFrom = [](const platform::File& source, std::uint64_t base) {
        return [&source, base](std::uint64_t offset, std::size_t size, char* buffer) {
            return source.ReadExactlyAt(base + offset, size, buffer).Ok();
        };
    };
    return ClassifyRewriteState(
        {static_cast<std::uint64_t>(record.identity.size),
         static_cast<std::uint64_t>(record.newSize), static_cast<std::uint64_t>(fileSize)},
        readFrom(file, 0), readFrom(entry, record.oldBytesOffset),
        readFrom(entry, record.hashesOffset));
}

// Writes the old bytes back piece by piece, cuts the file to their length, syncs it as the run
// would have been and gives back its recorded mode; only then may the entry go.
ApplyOutcome PutOldBytesBack(const FoundEntry& found, platform::File& file, bool durable,
                             const WriteStepHook* hook) {
    const EntryRecord& record = found.record;
    const auto oldSize = static_cast<std::uint64_t>(record.identity.size);
    std::string piece(kWritePieceSize, '\0');
    for (std::uint64_t done = 0; done < oldSize; done += kWritePieceSize) {
        RunWriteStepHook(hook);
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWritePieceSize, oldSize - done));
        const Result<void> read =
            found.file.ReadExactlyAt(record.oldBytesOffset + done, length, piece.data());
        if (!read) return KeptBecause{KeptReason::Damaged, read.Code()};
        const Result<void> written = file.WriteAt(static_cast<std::int64_t>(done),
                                                  std::string_view(piece).substr(0, length));
        if (!written) return KeptBecause{KeptReason::WriteFailed, written.Code()};
    }
    RunWriteStepHook(hook);
    Result<void> step = file.Truncate(static_cast<std::int64_t>(oldSize));
    if (step && durable) step = file.Sync();
    if (step) {
        RunWriteStepHook(hook);
        step = file.SetPermissions(record.identity.mode);
    }
    if (step) {
        RunWriteStepHook(hook);
        step = file.Close();
    }
    if (!step) return KeptBecause{KeptReason::WriteFailed, step.Code()};
    return std::nullopt;
}

// A finished rewrite: the file keeps its new bytes and gets its mode back.
ApplyOutcome KeepNewBytes(const FoundEntry& found, platform::File& file, std::uint32_t foundMode,
                          const WriteStepHook* hook) {
    RunWriteStepHook(hook);
    Result<void> step = file.SetPermissions(
        ModeAfterCompletedRewrite(foundMode, found.record.identity.mode & 07777));
    if (step) step = file.Close();
    if (!step) return KeptBecause{KeptReason::WriteFailed, step.Code()};
    return std::nullopt;
}

enum class ApplyMode {
    Recover,   // an interrupted rewrite is undone, a finished one keeps its new bytes
    TakeBack,  // a finished rewrite is undone too
};

// Writes the old bytes back into the file the entry was taken from, when the file holds what an
// interrupted rewrite leaves; a kept entry when it does not or cannot be written. `completed` is
// set when the rewrite had finished: the file keeps its new bytes and the entry is done with.
ApplyOutcome Apply(const FoundEntry& found, bool durable, const WriteStepHook* hook,
                   bool& completed, ApplyMode mode = ApplyMode::Recover) {
    const EntryRecord& record = found.record;
    const Result<platform::FileStatus> before = platform::StatusOf(record.path);
    if (!before) return KeptBecause{KeptReason::FileReplaced, before.Code()};
    if (!SameFile(record.identity, *before)) return KeptBecause{KeptReason::FileReplaced, 0};

    const std::uint32_t foundMode = before->permissions;
    const bool madeWritable = (foundMode & platform::kAnyWrite) == 0;
    if (madeWritable) {
        RunWriteStepHook(hook);
        (void)platform::SetReadOnly(record.path, false);
    }
    const auto putModeBack = [&] {
        if (madeWritable) (void)platform::SetPermissions(record.path, foundMode);
    };
    Result<platform::File> file =
        platform::File::Open(record.path, platform::File::Mode::ReadWrite);
    if (!file) {
        putModeBack();
        const int error = file.Code();
        return KeptBecause{error == EBUSY ? KeptReason::FileBusy : KeptReason::WriteFailed, error};
    }
    const Result<platform::FileStatus> opened = file->Status();
    if (!opened || !SameFile(record.identity, *opened)) {
        return KeptBecause{KeptReason::FileReplaced, 0};
    }

    // Only a file that holds exactly what an interrupted rewrite leaves is put back: anything else
    // is someone's later work.
    switch (StateOf(found, *file, opened->size)) {
        case RewriteState::Foreign:
            putModeBack();
            return KeptBecause{KeptReason::FileChanged, 0};
        case RewriteState::Completed:
            if (mode == ApplyMode::TakeBack) break;
            completed = true;
            return KeepNewBytes(found, *file, foundMode, hook);
        case RewriteState::Untouched:
        case RewriteState::Interrupted:
            break;
    }
    return PutOldBytesBack(found, *file, durable, hook);
}

const std::string& KeptReasonText(KeptReason reason, const SystemTexts& texts) {
    switch (reason) {
        case KeptReason::Damaged:
            return texts.keptDamaged;
        case KeptReason::FileReplaced:
            return texts.keptFileReplaced;
        case KeptReason::FileChanged:
            return texts.keptFileChanged;
        case KeptReason::FileBusy:
            return texts.keptFileBusy;
        case KeptReason::NotPrivate:
            return texts.keptNotPrivate;
        case KeptReason::WriteFailed:
            break;
    }
    return texts.keptWriteFailed;
}

}  // namespace

JournalSettings JournalSettingsFromEnvironment() {
    JournalSettings settings;
#if defined(_WIN32)
    // %LOCALAPPDATA%\Kavex: the user's own folder of this machine, never roamed.
    const std::string local = platform::EnvironmentValue("LOCALAPPDATA");
    if (!local.empty()) {
        settings.stateHome = local;
        settings.folder = local + "\\Kavex\\journal";
        settings.runsFolder = local + "\\Kavex\\runs";
    }
#else
    std::string state = platform::EnvironmentValue("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is not a valid base folder: fall back to the home folder.
    if (state.empty() || state.front() != '/') {
        const std::string home = platform::HomeFolder();
        state = home.empty() ? std::string() : home + "/.local/state";
    }
    if (!state.empty()) {
        settings.stateHome = state;
        settings.folder = state + "/kavex/journal";
        settings.runsFolder = state + "/kavex/runs";
    }
#endif
    settings.keepRuns = platform::EnvironmentValue("KAVEX_UNDO") != "off";
    const std::string policy = platform::EnvironmentValue("KAVEX_JOURNAL");
    settings.policy = JournalPolicy::Durable;
    if (policy == "nosync") settings.policy = JournalPolicy::NoSync;
    if (policy == "off") settings.policy = JournalPolicy::Off;
    return settings;
}

namespace {

FileIdentity IdentityFromStatus(const platform::FileStatus& status) {
    FileIdentity identity;
    identity.device = status.device;
    identity.inode = status.inode;
    identity.mode = status.permissions;
    identity.size = status.size;
    identity.modifiedNs = status.modifiedNs;
    identity.changedNs = status.changedNs;
    return identity;
}

}  // namespace

Result<FileIdentity> IdentityOf(const platform::File& file) {
    const Result<platform::FileStatus> status = file.Status();
    if (!status) return status.Failure();
    return IdentityFromStatus(*status);
}

Result<FileIdentity> IdentityAtOpen(const platform::File& file) {
    if (const std::optional<platform::FileStatus>& opened = file.OpenedStatus()) {
        return IdentityFromStatus(*opened);
    }
    return IdentityOf(file);
}

Result<FileIdentity> IdentityOf(const std::string& path) {
    const Result<platform::FileStatus> status = platform::StatusOf(path);
    if (!status) return status.Failure();
    return IdentityFromStatus(*status);
}

bool Unchanged(const FileIdentity& before, const FileIdentity& after) {
    return before.device == after.device && before.inode == after.inode &&
           before.size == after.size && before.modifiedNs == after.modifiedNs &&
           before.changedNs == after.changedNs;
}

JournalEntry::JournalEntry(std::string path, platform::File file, const WriteStepHook* hook,
                           bool keep)
    : m_sPath(std::move(path)), m_file(std::move(file)), m_pHook(hook), m_bKeep(keep) {}

JournalEntry::JournalEntry(JournalEntry&& other) noexcept
    : m_sPath(std::exchange(other.m_sPath, {})),
      m_file(std::move(other.m_file)),
      m_pHook(other.m_pHook),
      m_bKeep(other.m_bKeep),
      m_nOldBytesOffset(other.m_nOldBytesOffset) {}

JournalEntry& JournalEntry::operator=(JournalEntry&& other) noexcept {
    if (this != &other) {
        m_sPath = std::exchange(other.m_sPath, {});
        m_file = std::move(other.m_file);
        m_pHook = other.m_pHook;
        m_bKeep = other.m_bKeep;
        m_nOldBytesOffset = other.m_nOldBytesOffset;
    }
    return *this;
}

Result<void> JournalEntry::ReadOldBytes(std::uint64_t offset, std::size_t size,
                                        char* buffer) const {
    return m_file.ReadExactlyAt(m_nOldBytesOffset + offset, size, buffer);
}

Result<void> JournalEntry::MarkFileBytesUnknown() {
    if (m_sPath.empty()) return platform::Success();
    // A rename: it needs no room in any file, so it works on a full disk too.
    const std::string marked = m_sPath + std::string(kBytesUnknownSuffix);
    RunWriteStepHook(m_pHook);
    if (Result<void> renamed = platform::RenameNoReplace(m_sPath, marked); !renamed) {
        return renamed;
    }
    m_sPath = marked;
    return platform::Success();
}

Result<void> JournalEntry::Remove() {
    if (m_sPath.empty()) return platform::Success();
    RunWriteStepHook(m_pHook);
    // Unlinked while still locked, so a recovery starting now never sees it unlocked.
    Result<void> removed = platform::RemoveFile(std::exchange(m_sPath, {}));
    m_file = platform::File();
    return removed;
}

namespace {

// The name an entry has once complete: "done-" and the unique part of its name.
std::string CompletePath(const std::string& entryPath) {
    const std::size_t slash = entryPath.rfind('/');
    std::string name = entryPath.substr(slash + 1);
    if (name.starts_with(kEntryPrefix)) name.erase(0, kEntryPrefix.size());
    if (name.ends_with(kBytesUnknownSuffix)) name.resize(name.size() - kBytesUnknownSuffix.size());
    return entryPath.substr(0, slash + 1) + std::string(kCompletePrefix) + name;
}

}  // namespace

Result<void> JournalEntry::Complete() {
    if (!m_bKeep) return Remove();
    if (m_sPath.empty()) return platform::Success();
    RunWriteStepHook(m_pHook);
    // Renamed while still locked, as Remove: a recovery starting now never sees it unlocked.
    Result<void> renamed = platform::RenameNoReplace(m_sPath, CompletePath(m_sPath));
    m_sPath.clear();
    m_file = platform::File();
    return renamed;
}

Journal::Journal(const JournalSettings& settings) : m_settings(settings) {}

Result<void> Journal::OpenFolder() {
    if (m_folder.IsOpen()) return platform::Success();
    if (m_settings.folder.empty()) return platform::Error{ENOENT, "open"};
    if (Result<void> made = platform::CreatePrivateFolders(m_settings.folder); !made) return made;
    Result<platform::Folder> folder = platform::Folder::Open(m_settings.folder);
    if (!folder) return folder.Failure();
    // The run tested the folders before it started; they may have been swapped since.
    if (CheckJournalFolder(m_settings.stateHome, m_settings.folder) ||
        CheckOpenFolder(*folder, m_settings.folder)) {
        return platform::Error{EPERM, "open"};
    }
    m_folder = std::move(*folder);
    return platform::Success();
}

namespace {

// A new temporary in the folder, locked and still there. A recovery starting in another process
// removes every unlocked temporary, and may take one in the moment between its creation and its
// lock: such a one is made again.
Result<platform::File> CreateLockedTemporary(const std::string& folder, std::string& temporary) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
        Result<platform::File> file = platform::File::CreateUnique(temporary);
        if (!file) return file;
        if (!file->TryLock()) continue;  // held by the recovery, which removes it
        const Result<platform::FileStatus> status = file->Status();
        if (status && status->links > 0) return file;
        // Already removed by the recovery.
    }
    return platform::Error{EAGAIN, "mkostemp"};
}

// The entry's bytes: header and path, old bytes, hashes of the new bytes, checksum. An entry of
// one piece goes in one write; a larger one in pieces, the hook before each.
Result<void> WriteEntry(platform::File& file, std::string_view header, std::string_view oldBytes,
                        std::string_view hashes, const WriteStepHook* hook) {
    Hash64Stream sum;
    sum.Add(header);
    sum.Add(oldBytes);
    sum.Add(hashes);
    const std::string checksum = EncodeChecksum(sum.Value());
    const std::string_view parts[] = {header, oldBytes, hashes, checksum};
    if (header.size() + oldBytes.size() + hashes.size() + checksum.size() <= kWritePieceSize) {
        RunWriteStepHook(hook);
        return file.WriteParts(parts);
    }
    for (const std::string_view part : parts) {
        if (Result<void> written = WritePieces(file, part, hook); !written) return written;
    }
    return platform::Success();
}

// The file system makes no file without a name: the entry is written as a named temporary.
bool NoUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOTSUP;
}

}  // namespace

Result<std::string> Journal::RecordedPath(const std::string& path) {
#if defined(_WIN32)
    return platform::AbsolutePath(path);
#else
    if (path.starts_with('/')) return path;
    // The run never changes its folder: asked once.
    if (m_sCurrentFolder.empty()) {
        Result<std::string> folder = platform::CurrentFolder();
        if (!folder) return folder;
        m_sCurrentFolder = std::move(*folder);
        if (!m_sCurrentFolder.ends_with('/')) m_sCurrentFolder += '/';
    }
    return m_sCurrentFolder + path;
#endif
}

Result<platform::File> Journal::WriteUnnamed(std::string_view header, std::string_view oldBytes,
                                             std::string_view hashes, std::string& entryPath) {
    const WriteStepHook* hook = &m_settings.beforeEachWrite;
    Result<platform::File> file = platform::File::CreateUnnamed(m_settings.folder);
    if (!file) return file;
    // Locked before it has a name: no recovery ever sees it unheld.
    if (Result<void> locked = file->TryLock(); !locked) return locked.Failure();
    if (Result<void> written = WriteEntry(*file, header, oldBytes, hashes, hook); !written) {
        return written.Failure();
    }
    // A name of this process's own; one left by an earlier process of the same id is passed over.
    if (m_sEntryStem.empty()) {
        m_sEntryStem = m_settings.folder + "/" + std::string(kEntryPrefix) +
                       std::to_string(platform::ProcessId()) + "-";
    }
    for (;;) {
        entryPath = m_sEntryStem + std::to_string(++m_nNamesTaken);
        RunWriteStepHook(hook);
        const Result<void> linked = file->LinkAs(entryPath);
        if (linked) return file;
        if (linked.Code() != EEXIST) return linked.Failure();
    }
}

Result<platform::File> Journal::WriteTemporary(std::string_view header, std::string_view oldBytes,
                                               std::string_view hashes, std::string& entryPath) {
    const WriteStepHook* hook = &m_settings.beforeEachWrite;
    RunWriteStepHook(hook);
    std::string temporary;
    Result<platform::File> file = CreateLockedTemporary(m_settings.folder, temporary);
    if (!file) return file;
    Result<void> step = WriteEntry(*file, header, oldBytes, hashes, hook);
    // The entry's name follows its temporary's unique part; it never replaces another entry.
    entryPath = m_settings.folder + "/" + std::string(kEntryPrefix) +
                temporary.substr(temporary.size() - 6);
    if (step) {
        RunWriteStepHook(hook);
        step = platform::RenameNoReplace(temporary, entryPath);
    }
    if (!step) {
        (void)platform::RemoveFile(temporary);
        return step.Failure();
    }
    return file;
}

Result<JournalEntry> Journal::Record(const std::string& path, const FileIdentity& identity,
                                     std::string_view oldBytes, std::string_view newBytes) {
    if (m_settings.policy == JournalPolicy::Off) return JournalEntry();
    if (Result<void> opened = OpenFolder(); !opened) return opened.Failure();
    const Result<std::string> recordedPath = RecordedPath(path);
    if (!recordedPath) return recordedPath.Failure();
    const std::string header =
        EncodeHeader(*recordedPath, identity, static_cast<std::int64_t>(oldBytes.size()),
                     static_cast<std::int64_t>(newBytes.size()));
    const std::string hashes = NewSegmentHashes(newBytes, oldBytes.size());
    std::string entryPath;
    Result<platform::File> file = platform::Error{EOPNOTSUPP, "open"};
    if (m_bUnnamedFiles) {
        file = WriteUnnamed(header, oldBytes, hashes, entryPath);
        if (!file && NoUnnamedFiles(file.Code())) m_bUnnamedFiles = false;
    }
    if (!m_bUnnamedFiles) file = WriteTemporary(header, oldBytes, hashes, entryPath);
    if (!file) return file.Failure();
    m_bUnsynced = true;
    JournalEntry entry(entryPath, std::move(*file), &m_settings.beforeEachWrite,
                       m_settings.keepRuns && !m_settings.runsFolder.empty());
    entry.m_nOldBytesOffset = header.size();
    return entry;
}

Result<JournalEntry> Journal::Publish(platform::File file, const std::string& temporary,
                                      std::uint64_t oldBytesOffset) {
    const WriteStepHook* hook = &m_settings.beforeEachWrite;
    const auto fail = [&temporary](const platform::Error& error) {
        (void)platform::RemoveFile(temporary);
        return error;
    };
    const bool durable = m_settings.policy == JournalPolicy::Durable;
    if (durable) {
        if (Result<void> synced = file.Sync(); !synced) return fail(synced.Failure());
    }

    // The entry's name follows its temporary's unique part; it never replaces another entry.
    const std::string entryPath = m_settings.folder + "/" + std::string(kEntryPrefix) +
                                  temporary.substr(temporary.size() - 6);
    RunWriteStepHook(hook);
    if (Result<void> renamed = platform::RenameNoReplace(temporary, entryPath); !renamed) {
        return fail(renamed.Failure());
    }
    if (durable) {
        if (Result<void> synced = m_folder.Sync(); !synced) {
            (void)platform::RemoveFile(entryPath);
            return synced.Failure();
        }
    }
    JournalEntry entry(entryPath, std::move(file), hook,
                       m_settings.keepRuns && !m_settings.runsFolder.empty());
    entry.m_nOldBytesOffset = oldBytesOffset;
    return entry;
}

Result<JournalDraft> Journal::BeginRecord(const std::string& path, const FileIdentity& identity) {
    if (m_settings.policy == JournalPolicy::Off) return platform::Error{EINVAL, "journal"};
    if (Result<void> opened = OpenFolder(); !opened) return opened.Failure();
    RunWriteStepHook(&m_settings.beforeEachWrite);
    std::string temporary;
    Result<platform::File> file = CreateLockedTemporary(m_settings.folder, temporary);
    if (!file) return file.Failure();
    const Result<std::string> recordedPath = RecordedPath(path);
    if (!recordedPath) {
        (void)platform::RemoveFile(temporary);
        return recordedPath.Failure();
    }
    return JournalDraft(*this, std::move(temporary), std::move(*file),
                        EncodeHeader(*recordedPath, identity, identity.size, 0), identity);
}

JournalDraft::JournalDraft(Journal& journal, std::string temporary, platform::File file,
                           std::string header, const FileIdentity& identity)
    : m_pJournal(&journal),
      m_sTemporary(std::move(temporary)),
      m_file(std::move(file)),
      m_sHeader(std::move(header)),
      m_nOldSize(static_cast<std::uint64_t>(identity.size)),
      m_hasher(m_nOldSize) {}

JournalDraft::JournalDraft(JournalDraft&& other) noexcept
    : m_pJournal(other.m_pJournal),
      m_sTemporary(std::exchange(other.m_sTemporary, {})),
      m_file(std::move(other.m_file)),
      m_sHeader(std::move(other.m_sHeader)),
      m_nOldSize(other.m_nOldSize),
      m_hasher(std::move(other.m_hasher)),
      m_sHashes(std::move(other.m_sHashes)),
      m_nHashesWritten(other.m_nHashesWritten),
      m_nOldAdded(other.m_nOldAdded) {}

JournalDraft::~JournalDraft() {
    if (!m_sTemporary.empty()) (void)platform::RemoveFile(m_sTemporary);
}

Result<void> JournalDraft::AddOldBytes(std::uint64_t offset, std::string_view bytes) {
    if (offset + bytes.size() > m_nOldSize) return platform::Error{EINVAL, "journal"};
    const WriteStepHook* hook = &m_pJournal->m_settings.beforeEachWrite;
    for (std::size_t done = 0; done < bytes.size(); done += kWritePieceSize) {
        RunWriteStepHook(hook);
        const Result<void> written =
            m_file.WriteAt(static_cast<std::int64_t>(m_sHeader.size() + offset + done),
                           bytes.substr(done, kWritePieceSize));
        if (!written) return written;
    }
    m_nOldAdded += bytes.size();
    return platform::Success();
}

Result<void> JournalDraft::AddNewBytes(std::string_view bytes) {
    m_hasher.Add(bytes, m_sHashes);
    if (m_sHashes.size() < kWritePieceSize) return platform::Success();
    return FlushHashes();
}

Result<void> JournalDraft::FlushHashes() {
    if (m_sHashes.empty()) return platform::Success();
    RunWriteStepHook(&m_pJournal->m_settings.beforeEachWrite);
    const Result<void> written = m_file.WriteAt(
        static_cast<std::int64_t>(m_sHeader.size() + m_nOldSize + m_nHashesWritten), m_sHashes);
    if (!written) return written;
    m_nHashesWritten += m_sHashes.size();
    m_sHashes.clear();
    return platform::Success();
}

Result<JournalEntry> JournalDraft::Finish() {
    m_hasher.Finish(m_sHashes);
    if (Result<void> flushed = FlushHashes(); !flushed) return flushed.Failure();
    const std::uint64_t newSize = m_hasher.Size();
    if (m_nOldAdded != m_nOldSize ||
        m_nHashesWritten != NewSegmentCount(m_nOldSize, newSize) * kSegmentHashSize) {
        return platform::Error{EINVAL, "journal"};
    }
    PutField(m_sHeader, kNewSizeField, newSize);
    const WriteStepHook* hook = &m_pJournal->m_settings.beforeEachWrite;
    RunWriteStepHook(hook);
    if (Result<void> written = m_file.WriteAt(0, m_sHeader); !written) return written.Failure();
    // The checksum covers the header first, whose new length came last: the entry is read back.
    const std::uint64_t size = m_sHeader.size() + m_nOldSize + m_nHashesWritten;
    const Result<std::uint64_t> checksum = ChecksumOfEntry(m_file, size);
    if (!checksum) return checksum.Failure();
    RunWriteStepHook(hook);
    const Result<void> written =
        m_file.WriteAt(static_cast<std::int64_t>(size), EncodeChecksum(*checksum));
    if (!written) return written.Failure();
    const std::uint64_t oldBytesOffset = m_sHeader.size();
    return m_pJournal->Publish(std::move(m_file), std::exchange(m_sTemporary, {}), oldBytesOffset);
}

Result<void> Journal::SyncEntries() {
    if (m_settings.policy != JournalPolicy::Durable || !m_bUnsynced) return platform::Success();
    // One sync of the journal's file system takes every entry written since, and their names.
    if (Result<void> synced = m_folder.SyncFileSystem(); !synced) return synced;
    m_bUnsynced = false;
    return platform::Success();
}

namespace {

void SortNewestFirst(std::vector<FoundEntry>& found) {
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
        if (a.record.createdNs != b.record.createdNs) {
            return a.record.createdNs > b.record.createdNs;
        }
        return a.entryPath > b.entryPath;
    });
}

// Opens and reads the entries no live run holds; removes torn temporaries (a crash while the entry
// was written: its file was not touched yet). Entries that are damaged or not private are kept.
std::vector<FoundEntry> CollectEntries(const JournalSettings& settings, const std::string& folder,
                                       const std::vector<platform::DirectoryEntry>& listing,
                                       JournalRecoveryReport& report) {
    std::vector<FoundEntry> found;
    for (const platform::DirectoryEntry& item : listing) {
        const std::string itemPath = folder + "/" + item.name;
        const bool temporary = item.name.starts_with(kTemporaryPrefix);
        if (!temporary && !item.name.starts_with(kEntryPrefix)) continue;
        LockedEntry locked = OpenLocked(itemPath);
        if (locked.access == EntryAccess::NotPrivate) {
            report.kept.push_back({itemPath, {}, KeptReason::NotPrivate, 0});
            continue;
        }
        if (locked.access == EntryAccess::LiveOrGone) continue;
        if (temporary) {
            RunWriteStepHook(&settings.beforeEachWrite);
            (void)platform::RemoveFile(itemPath);
            continue;
        }
        std::optional<EntryRecord> record = DecodeEntry(locked.file);
        if (!record) {
            report.kept.push_back({itemPath, {}, KeptReason::Damaged, 0});
            continue;
        }
        record->fileBytesUnknown = item.name.ends_with(kBytesUnknownSuffix);
        found.push_back({itemPath, std::move(locked.file), std::move(*record)});
    }
    // Newest first: a file journaled twice gets the bytes of the older entry last.
    SortNewestFirst(found);
    return found;
}

// The folder's entries listed; nothing, and the problem in the report, when it is not to be
// trusted or cannot be listed (a folder not made yet has none).
std::optional<std::vector<platform::DirectoryEntry>> ListTrusted(const JournalSettings& settings,
                                                                 const std::string& folder,
                                                                 JournalRecoveryReport& report) {
    if ((report.folderProblem = CheckJournalFolder(settings.stateHome, folder))) {
        return std::nullopt;
    }
    Result<std::vector<platform::DirectoryEntry>> listing = platform::ListDirectory(folder);
    if (!listing) {
        if (listing.Code() != ENOENT) {
            report.folderProblem = {folder, FolderDistrust::Unreadable, listing.Code()};
        }
        return std::nullopt;
    }
    return std::move(*listing);
}

// Applies the entries of one folder. In a run's folder an applied entry is marked complete when
// runs are kept: the file has its old or its new bytes, and the undo record stays whole.
void RecoverFolder(const JournalSettings& settings, const std::string& folder, bool markComplete,
                   JournalRecoveryReport& report) {
    const std::optional<std::vector<platform::DirectoryEntry>> listing =
        ListTrusted(settings, folder, report);
    if (!listing) return;
    const WriteStepHook* hook = &settings.beforeEachWrite;
    for (FoundEntry& entry : CollectEntries(settings, folder, *listing, report)) {
        bool completed = false;
        if (const ApplyOutcome kept =
                Apply(entry, settings.policy == JournalPolicy::Durable, hook, completed)) {
            report.kept.push_back({entry.entryPath, entry.record.path, kept->reason, kept->error});
        } else {
            // A rewrite that had finished keeps its new bytes; its entry is never applied again.
            (completed ? report.finished : report.restored).push_back(entry.record.path);
            RunWriteStepHook(hook);
            if (markComplete) {
                (void)platform::RenameNoReplace(entry.entryPath, CompletePath(entry.entryPath));
            } else {
                (void)platform::RemoveFile(entry.entryPath);
            }
        }
        entry.file = platform::File();
    }
}

bool IsRunFolderName(std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

JournalRecoveryReport RecoverJournal(const JournalSettings& settings) {
    JournalRecoveryReport report;
    if (!settings.folder.empty()) RecoverFolder(settings, settings.folder, false, report);
    if (report.folderProblem || settings.runsFolder.empty()) return report;
    const std::optional<std::vector<platform::DirectoryEntry>> runs =
        ListTrusted(settings, settings.runsFolder, report);
    if (!runs) return report;
    for (const platform::DirectoryEntry& run : *runs) {
        if (!run.isFolder || run.isSymlink || !IsRunFolderName(run.name)) continue;
        RecoverFolder(settings, settings.runsFolder + "/" + run.name, settings.keepRuns, report);
        if (report.folderProblem) break;
    }
    return report;
}

std::size_t CountCompleteEntries(const std::string& runFolder) {
    std::size_t count = 0;
    if (const auto listing = platform::ListDirectory(runFolder)) {
        for (const platform::DirectoryEntry& item : *listing) {
            if (item.name.starts_with(kCompletePrefix)) ++count;
        }
    }
    return count;
}

std::vector<TakeBackOutcome> TakeBackEntries(const std::string& runFolder,
                                             const JournalSettings& settings) {
    std::vector<TakeBackOutcome> outcomes;
    const Result<std::vector<platform::DirectoryEntry>> listing =
        platform::ListDirectory(runFolder);
    if (!listing) return outcomes;
    std::vector<FoundEntry> found;
    for (const platform::DirectoryEntry& item : *listing) {
        if (!item.name.starts_with(kCompletePrefix)) continue;
        const std::string itemPath = runFolder + "/" + item.name;
        LockedEntry locked = OpenLocked(itemPath);
        if (locked.access == EntryAccess::LiveOrGone) continue;
        std::optional<EntryRecord> record;
        if (locked.access == EntryAccess::Locked) record = DecodeEntry(locked.file);
        if (!record) {
            const KeptReason reason = locked.access == EntryAccess::NotPrivate
                                          ? KeptReason::NotPrivate
                                          : KeptReason::Damaged;
            outcomes.push_back({itemPath, false, reason, 0});
            continue;
        }
        found.push_back({itemPath, std::move(locked.file), std::move(*record)});
    }
    SortNewestFirst(found);
    const WriteStepHook* hook = &settings.beforeEachWrite;
    const bool durable = settings.policy == JournalPolicy::Durable;
    for (FoundEntry& entry : found) {
        // Not complete while the file is written: a kill leaves it to the next start's recovery.
        const std::string writingPath =
            runFolder + "/" + std::string(kEntryPrefix) +
            entry.entryPath.substr(runFolder.size() + 1 + kCompletePrefix.size());
        RunWriteStepHook(hook);
        if (Result<void> renamed = platform::RenameNoReplace(entry.entryPath, writingPath);
            !renamed) {
            outcomes.push_back({entry.record.path, false, KeptReason::WriteFailed, renamed.Code()});
            continue;
        }
        bool completed = false;
        const ApplyOutcome kept = Apply(entry, durable, hook, completed, ApplyMode::TakeBack);
        RunWriteStepHook(hook);
        (void)platform::RenameNoReplace(writingPath, entry.entryPath);
        entry.file = platform::File();
        if (kept) {
            outcomes.push_back({entry.record.path, false, kept->reason, kept->error});
        } else {
            outcomes.push_back({entry.record.path, true, KeptReason::Damaged, 0});
        }
    }
    return outcomes;
}

std::string RecoveryMessage(const JournalRecoveryReport& report, const SystemTexts& texts) {
    std::string message;
    if (report.folderProblem) message = JournalFolderMessage(*report.folderProblem, texts);
    if (!report.restored.empty()) {
        if (!message.empty()) message.append(kLineBreak).append(kLineBreak);
        message += texts.recoveryRestored;
        for (const std::string& path : report.restored) message.append(kLineBreak).append(path);
    }
    if (!report.kept.empty()) {
        if (!message.empty()) message.append(kLineBreak).append(kLineBreak);
        message += texts.recoveryKept;
        for (const KeptJournalEntry& kept : report.kept) {
            message.append(kLineBreak);
            if (!kept.filePath.empty()) message.append(kept.filePath).append(kLineBreak);
            message.append(texts.recoveryEntry).append(kept.entryPath).append(kLineBreak);
            message.append(texts.recoveryReason).append(KeptReasonText(kept.reason, texts));
            if (kept.error != 0) message.append(" (").append(std::strerror(kept.error)).append(")");
        }
    }
    return message;
}

JournalRecoveryReport RecoverJournalAtStart(RunHost& host, const JournalSettings& settings) {
    JournalRecoveryReport report = RecoverJournal(settings);
    if (!report.Empty()) {
        const SystemTexts texts(platform::ProcessCodePage());
        host.ShowMessageBox(RecoveryMessage(report, texts), texts.captionRecovery);
    }
    return report;
}

}  // namespace kavex
