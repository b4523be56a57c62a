#include "engine/Journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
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

// An entry: one record or more, one after the other, each of one file. A record: the fixed header,
// the path, the old bytes, the hashes of the new bytes' segments (engine/RewriteState.h), then a
// checksum of the record before it, taken with its flags as zero. Integers are little-endian.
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
// Written in place after the record: what became of its file (kUntouched, kFileBytesUnknown).
constexpr HeaderField kFlagsField{12, 4};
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
constexpr std::uint32_t kUntouched = 1;         // never written, or put back: nothing to do
constexpr std::uint32_t kFileBytesUnknown = 2;  // as kBytesUnknownSuffix, for one record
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

// What recovery keeps of an entry in memory: its header and path. The old bytes and the hashes
// stay in the entry and are read from it piece by piece.
struct EntryRecord {
    std::uint64_t offset = 0;  // where the record begins in the entry
    bool untouched = false;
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

// The checksum of the record at `begin`, its `size` bytes before the checksum, read in pieces:
// bounded memory for a record of any size. Its flags count as zero.
Result<std::uint64_t> ChecksumOfRecord(const platform::File& entry, std::uint64_t begin,
                                       std::uint64_t size) {
    Hash64Stream checksum;
    std::string piece(kWritePieceSize, '\0');
    for (std::uint64_t done = 0; done < size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWritePieceSize, size - done));
        if (Result<void> read = entry.ReadExactlyAt(begin + done, length, piece.data()); !read) {
            return read.Failure();
        }
        if (done == 0) std::fill_n(piece.begin() + kFlagsField.offset, kFlagsField.size, '\0');
        checksum.Add(std::string_view(piece).substr(0, length));
        done += length;
    }
    return checksum.Value();
}

// The length of the record whose header this is, when the header is of this version and the
// record fits in the `left` bytes of the entry; else 0.
std::uint64_t RecordSize(std::string_view header, std::uint64_t left) {
    if (header.substr(kMagicField.offset, kMagicField.size) != kMagic) return 0;
    if (GetField(header, kVersionField) != kVersion) return 0;
    const std::uint64_t oldSize = GetField(header, kOldSizeField);
    const std::uint64_t newSize = GetField(header, kNewSizeField);
    const std::uint64_t pathSize = GetField(header, kPathSizeField);
    if (pathSize > kMaxPathSize || oldSize > left || newSize > (std::uint64_t{1} << 62)) return 0;
    const std::uint64_t hashesSize = NewSegmentCount(oldSize, newSize) * kSegmentHashSize;
    const std::uint64_t size = kHeaderSize + pathSize + oldSize + hashesSize + kChecksumSize;
    return size <= left ? size : 0;
}

bool ChecksumFits(const platform::File& entry, std::uint64_t begin, std::uint64_t size) {
    const Result<std::uint64_t> checksum = ChecksumOfRecord(entry, begin, size - kChecksumSize);
    char stored[kChecksumSize];
    return checksum &&
           entry.ReadExactlyAt(begin + size - kChecksumSize, kChecksumSize, stored).Ok() &&
           GetField(std::string_view(stored, kChecksumSize), {0, kChecksumSize}) == *checksum;
}

// The record at `begin`, and its length; nothing for anything but a whole record of this version.
std::optional<EntryRecord> DecodeRecord(const platform::File& entry, std::uint64_t begin,
                                        std::uint64_t left, std::uint64_t& size) {
    char header[kHeaderSize];
    if (left < kHeaderSize + kChecksumSize || !entry.ReadExactlyAt(begin, kHeaderSize, header)) {
        return std::nullopt;
    }
    const std::string_view bytes(header, kHeaderSize);
    size = RecordSize(bytes, left);
    if (size == 0 || !ChecksumFits(entry, begin, size)) return std::nullopt;
    EntryRecord record;
    const std::uint64_t pathSize = GetField(bytes, kPathSizeField);
    const std::uint64_t oldSize = GetField(bytes, kOldSizeField);
    record.path.resize(pathSize);
    if (!entry.ReadExactlyAt(begin + kHeaderSize, pathSize, record.path.data())) {
        return std::nullopt;
    }
    const std::uint64_t flags = GetField(bytes, kFlagsField);
    record.offset = begin;
    record.untouched = (flags & kUntouched) != 0;
    record.fileBytesUnknown = (flags & kFileBytesUnknown) != 0;
    record.createdNs = static_cast<std::int64_t>(GetField(bytes, kCreatedField));
    record.identity.device = GetField(bytes, kDeviceField);
    record.identity.inode = GetField(bytes, kInodeField);
    record.identity.mode = static_cast<std::uint32_t>(GetField(bytes, kModeField));
    record.identity.modifiedNs = static_cast<std::int64_t>(GetField(bytes, kModifiedField));
    record.identity.size = static_cast<std::int64_t>(oldSize);
    record.newSize = static_cast<std::int64_t>(GetField(bytes, kNewSizeField));
    record.oldBytesOffset = begin + kHeaderSize + pathSize;
    record.hashesOffset = record.oldBytesOffset + oldSize;
    return record;
}

// Every record of the entry; nothing when any is not whole. Reads in pieces: memory stays bounded
// whatever the entry's size.
std::optional<std::vector<EntryRecord>> DecodeEntry(const platform::File& entry) {
    const Result<std::int64_t> length = entry.Size();
    if (!length || *length == 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(*length);
    std::vector<EntryRecord> records;
    for (std::uint64_t begin = 0; begin < size;) {
        std::uint64_t recordSize = 0;
        std::optional<EntryRecord> record = DecodeRecord(entry, begin, size - begin, recordSize);
        if (!record) return std::nullopt;
        records.push_back(std::move(*record));
        begin += recordSize;
    }
    return records;
}

// The records of the entry not marked untouched, counted from their headers alone, up to `limit`.
std::size_t CountTouchedRecords(const platform::File& entry, std::size_t limit) {
    const Result<std::int64_t> length = entry.Size();
    if (!length) return 0;
    const auto size = static_cast<std::uint64_t>(*length);
    std::size_t count = 0;
    char header[kHeaderSize];
    for (std::uint64_t begin = 0; count < limit && size - begin >= kHeaderSize + kChecksumSize;) {
        if (!entry.ReadExactlyAt(begin, kHeaderSize, header)) break;
        const std::string_view bytes(header, kHeaderSize);
        const std::uint64_t recordSize = RecordSize(bytes, size - begin);
        if (recordSize == 0) break;
        if ((GetField(bytes, kFlagsField) & kUntouched) == 0) ++count;
        begin += recordSize;
    }
    return count;
}

// Writes the record's flags in place.
Result<void> WriteFlags(platform::File& entry, std::uint64_t recordOffset, std::uint32_t flags,
                        const WriteStepHook* hook) {
    std::string field(kFlagsField.size, '\0');
    PutField(field, {0, kFlagsField.size}, flags);
    RunWriteStepHook(hook);
    return entry.WriteAt(static_cast<std::int64_t>(recordOffset + kFlagsField.offset), field);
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
    // Removed between the open and the lock: its name may be a new entry's by now.
    const Result<platform::FileStatus> status = file->Status();
    if (!status || status->links == 0) return {EntryAccess::LiveOrGone, {}};
    return {EntryAccess::Locked, std::move(*file)};
}

struct FoundEntry {
    std::string entryPath;
    platform::File file;
    std::vector<EntryRecord> records;
    bool fileBytesUnknown = false;  // an older entry's name said so for its one record
};

// One record of an entry, and the entry it is read from.
struct FoundRecord {
    const platform::File& file;
    const EntryRecord& record;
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
RewriteState StateOf(const FoundRecord& found, const platform::File& file, std::int64_t fileSize) {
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
ApplyOutcome PutOldBytesBack(const FoundRecord& found, platform::File& file, bool durable,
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
ApplyOutcome KeepNewBytes(const FoundRecord& found, platform::File& file, std::uint32_t foundMode,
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
ApplyOutcome Apply(const FoundRecord& found, bool durable, const WriteStepHook* hook,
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
      m_bDropCache(other.m_bDropCache),
      m_nOldBytesOffset(other.m_nOldBytesOffset),
      m_recordOffsets(std::move(other.m_recordOffsets)),
      m_untouched(std::move(other.m_untouched)) {}

JournalEntry& JournalEntry::operator=(JournalEntry&& other) noexcept {
    if (this != &other) {
        m_sPath = std::exchange(other.m_sPath, {});
        m_file = std::move(other.m_file);
        m_pHook = other.m_pHook;
        m_bKeep = other.m_bKeep;
        m_bDropCache = other.m_bDropCache;
        m_nOldBytesOffset = other.m_nOldBytesOffset;
        m_recordOffsets = std::move(other.m_recordOffsets);
        m_untouched = std::move(other.m_untouched);
    }
    return *this;
}

Result<void> JournalEntry::ReadOldBytes(std::uint64_t offset, std::size_t size,
                                        char* buffer) const {
    return m_file.ReadExactlyAt(m_nOldBytesOffset + offset, size, buffer);
}

Result<void> JournalEntry::MarkUntouched(std::size_t record) {
    if (m_sPath.empty() || record >= m_recordOffsets.size()) return platform::Success();
    if (Result<void> written = WriteFlags(m_file, m_recordOffsets[record], kUntouched, m_pHook);
        !written) {
        return written;
    }
    m_untouched[record] = true;
    return platform::Success();
}

Result<void> JournalEntry::MarkFileBytesUnknown(std::size_t record) {
    if (m_sPath.empty() || record >= m_recordOffsets.size()) return platform::Success();
    // A rename: it needs no room in any file, so it works on a full disk too. In an entry of many
    // records the name says which.
    std::string marked = m_sPath + std::string(kBytesUnknownSuffix);
    if (m_recordOffsets.size() > 1) marked += "-" + std::to_string(record);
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
    if (const std::size_t unknown = name.rfind(kBytesUnknownSuffix); unknown != std::string::npos) {
        name.resize(unknown);
    }
    return entryPath.substr(0, slash + 1) + std::string(kCompletePrefix) + name;
}

}  // namespace

Result<void> JournalEntry::Complete() {
    // Nothing of the run to take back: no undo record.
    if (!m_bKeep || std::ranges::all_of(m_untouched, [](bool untouched) { return untouched; })) {
        return Remove();
    }
    if (m_sPath.empty()) return platform::Success();
    RunWriteStepHook(m_pHook);
    // Renamed while still locked, as Remove: a recovery starting now never sees it unlocked.
    Result<void> renamed = platform::RenameNoReplace(m_sPath, CompletePath(m_sPath));
    // Kept for an undo, seldom read again: its pages go back to the system rather than crowd out
    // the next entries'.
    if (renamed && m_bDropCache) m_file.DropCachedPages();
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
    const Result<platform::FileStatus> status = folder->Status();
    if (!status) return status.Failure();
    m_nFolderDevice = status->device;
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

// Writes the entry's parts with one write: a file with no name, or a temporary, so a crash in the
// middle leaves no entry.
Result<void> WriteEntry(platform::File& file, std::span<const std::string_view> parts,
                        const WriteStepHook* hook) {
    RunWriteStepHook(hook);
    return file.WriteParts(parts);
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

Result<platform::File> Journal::WriteUnnamed(std::span<const std::string_view> parts,
                                             std::string& entryPath) {
    const WriteStepHook* hook = &m_settings.beforeEachWrite;
    Result<platform::File> file = platform::File::CreateUnnamed(m_settings.folder);
    if (!file) return file;
    // Locked before it has a name: no recovery ever sees it unheld.
    if (Result<void> locked = file->TryLock(); !locked) return locked.Failure();
    if (Result<void> written = WriteEntry(*file, parts, hook); !written) return written.Failure();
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

Result<platform::File> Journal::WriteTemporary(std::span<const std::string_view> parts,
                                               std::string& entryPath) {
    const WriteStepHook* hook = &m_settings.beforeEachWrite;
    RunWriteStepHook(hook);
    std::string temporary;
    Result<platform::File> file = CreateLockedTemporary(m_settings.folder, temporary);
    if (!file) return file;
    Result<void> step = WriteEntry(*file, parts, hook);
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
    const RecordSource source{&path, &identity, oldBytes, newBytes};
    return RecordBatch(std::span(&source, 1));
}

Result<JournalEntry> Journal::RecordBatch(std::span<const RecordSource> sources) {
    if (m_settings.policy == JournalPolicy::Off) return JournalEntry();
    if (Result<void> opened = OpenFolder(); !opened) return opened.Failure();
    // Each record's header, hashes and checksum; the old bytes are the caller's.
    std::vector<std::string> made;
    made.reserve(3 * sources.size());
    std::vector<std::string_view> parts;
    parts.reserve(4 * sources.size());
    std::vector<std::uint64_t> offsets;
    offsets.reserve(sources.size());
    std::uint64_t offset = 0;
    for (const RecordSource& source : sources) {
        const Result<std::string> recordedPath = RecordedPath(*source.path);
        if (!recordedPath) return recordedPath.Failure();
        const std::string& header = made.emplace_back(EncodeHeader(
            *recordedPath, *source.identity, static_cast<std::int64_t>(source.oldBytes.size()),
            static_cast<std::int64_t>(source.newBytes.size())));
        const std::string& hashes =
            made.emplace_back(NewSegmentHashes(source.newBytes, source.oldBytes.size()));
        Hash64Stream sum;
        sum.Add(header);
        sum.Add(source.oldBytes);
        sum.Add(hashes);
        const std::string& checksum = made.emplace_back(EncodeChecksum(sum.Value()));
        parts.insert(parts.end(), {header, source.oldBytes, hashes, checksum});
        offsets.push_back(offset);
        offset += header.size() + source.oldBytes.size() + hashes.size() + checksum.size();
    }
    std::string entryPath;
    Result<platform::File> file = platform::Error{EOPNOTSUPP, "open"};
    if (m_bUnnamedFiles) {
        file = WriteUnnamed(parts, entryPath);
        if (!file && NoUnnamedFiles(file.Code())) m_bUnnamedFiles = false;
    }
    if (!m_bUnnamedFiles) file = WriteTemporary(parts, entryPath);
    if (!file) return file.Failure();
    JournalEntry entry(entryPath, std::move(*file), &m_settings.beforeEachWrite,
                       m_settings.keepRuns && !m_settings.runsFolder.empty());
    entry.m_bDropCache = m_settings.policy == JournalPolicy::Durable;
    entry.m_nOldBytesOffset = made.front().size();
    entry.m_recordOffsets = std::move(offsets);
    entry.m_untouched.assign(sources.size(), false);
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
    entry.m_bDropCache = durable;
    entry.m_nOldBytesOffset = oldBytesOffset;
    entry.m_recordOffsets = {0};
    entry.m_untouched = {false};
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
    const Result<std::uint64_t> checksum = ChecksumOfRecord(m_file, 0, size);
    if (!checksum) return checksum.Failure();
    RunWriteStepHook(hook);
    const Result<void> written =
        m_file.WriteAt(static_cast<std::int64_t>(size), EncodeChecksum(*checksum));
    if (!written) return written.Failure();
    const std::uint64_t oldBytesOffset = m_sHeader.size();
    return m_pJournal->Publish(std::move(m_file), std::exchange(m_sTemporary, {}), oldBytesOffset);
}

std::uint64_t Journal::RequestSync() {
    if (m_settings.policy != JournalPolicy::Durable || !m_folder.IsOpen()) return 0;
    if (!m_syncer) m_syncer.emplace(m_folder, m_settings.aroundEachSync);
    return m_syncer->Request();
}

std::uint64_t Journal::NextSyncTicket() const {
    if (m_settings.policy != JournalPolicy::Durable || !m_folder.IsOpen()) return 0;
    return m_syncer ? m_syncer->NextTicket() : 1;
}

bool Journal::SyncDone(std::uint64_t ticket) const {
    return ticket == 0 || (m_syncer && m_syncer->Done(ticket));
}

Result<void> Journal::WaitForSync(std::uint64_t ticket) {
    if (ticket == 0) return platform::Success();
    // A ticket no one asked for yet: asked for now.
    if (NextSyncTicket() <= ticket) (void)RequestSync();
    if (!m_syncer) return platform::Error{EINVAL, "syncfs"};
    return m_syncer->Wait(ticket);
}

namespace {

void SortNewestFirst(std::vector<FoundEntry>& found) {
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
        const std::int64_t aCreated = a.records.front().createdNs;
        const std::int64_t bCreated = b.records.front().createdNs;
        if (aCreated != bCreated) return aCreated > bCreated;
        return a.entryPath > b.entryPath;
    });
}

// An entry named with kBytesUnknownSuffix: of its one record, or of the record whose index follows.
void MarkBytesUnknown(std::string_view name, std::vector<EntryRecord>& records) {
    const std::size_t suffix = name.rfind(kBytesUnknownSuffix);
    if (suffix == std::string_view::npos) return;
    const std::string_view rest = name.substr(suffix + kBytesUnknownSuffix.size());
    if (rest.empty()) {
        for (EntryRecord& record : records) record.fileBytesUnknown = true;
        return;
    }
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), index);
    if (rest.front() == '-' && error == std::errc() && end == rest.data() + rest.size() &&
        index < records.size()) {
        records[index].fileBytesUnknown = true;
    }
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
        std::optional<std::vector<EntryRecord>> records = DecodeEntry(locked.file);
        if (!records) {
            report.kept.push_back({itemPath, {}, KeptReason::Damaged, 0});
            continue;
        }
        MarkBytesUnknown(item.name, *records);
        found.push_back({itemPath, std::move(locked.file), std::move(*records)});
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

// Applies the entries of one folder, each record not marked untouched. A file put back is marked
// untouched. In a run's folder an entry whose files all have their old or new bytes is marked
// complete when runs are kept and any file keeps its new bytes: the undo record stays whole.
void RecoverFolder(const JournalSettings& settings, const std::string& folder, bool markComplete,
                   JournalRecoveryReport& report) {
    const std::optional<std::vector<platform::DirectoryEntry>> listing =
        ListTrusted(settings, folder, report);
    if (!listing) return;
    const WriteStepHook* hook = &settings.beforeEachWrite;
    const bool durable = settings.policy == JournalPolicy::Durable;
    for (FoundEntry& entry : CollectEntries(settings, folder, *listing, report)) {
        bool anyKept = false;
        bool anyNew = false;
        for (const EntryRecord& record : entry.records) {
            if (record.untouched) continue;
            bool completed = false;
            if (const ApplyOutcome kept =
                    Apply(FoundRecord{entry.file, record}, durable, hook, completed)) {
                report.kept.push_back({entry.entryPath, record.path, kept->reason, kept->error});
                anyKept = true;
            } else if (completed) {
                // A rewrite that had finished keeps its new bytes; it is never applied again.
                report.finished.push_back(record.path);
                anyNew = true;
            } else {
                report.restored.push_back(record.path);
                if (markComplete) (void)WriteFlags(entry.file, record.offset, kUntouched, hook);
            }
        }
        if (!anyKept) {
            RunWriteStepHook(hook);
            if (markComplete && anyNew) {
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

std::size_t CountCompleteEntries(const std::string& runFolder, std::size_t limit) {
    std::size_t count = 0;
    if (const auto listing = platform::ListDirectory(runFolder)) {
        for (const platform::DirectoryEntry& item : *listing) {
            if (count >= limit) break;
            if (!item.name.starts_with(kCompletePrefix)) continue;
            const Result<platform::File> entry =
                platform::File::OpenUnlockedNoFollow(runFolder + "/" + item.name);
            if (entry) count += CountTouchedRecords(*entry, limit - count);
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
        std::optional<std::vector<EntryRecord>> records;
        if (locked.access == EntryAccess::Locked) records = DecodeEntry(locked.file);
        if (!records) {
            const KeptReason reason = locked.access == EntryAccess::NotPrivate
                                          ? KeptReason::NotPrivate
                                          : KeptReason::Damaged;
            outcomes.push_back({itemPath, false, reason, 0});
            continue;
        }
        found.push_back({itemPath, std::move(locked.file), std::move(*records)});
    }
    SortNewestFirst(found);
    const WriteStepHook* hook = &settings.beforeEachWrite;
    const bool durable = settings.policy == JournalPolicy::Durable;
    for (FoundEntry& entry : found) {
        // Not complete while the files are written: a kill leaves it to the next start's recovery.
        const std::string writingPath =
            runFolder + "/" + std::string(kEntryPrefix) +
            entry.entryPath.substr(runFolder.size() + 1 + kCompletePrefix.size());
        RunWriteStepHook(hook);
        const Result<void> renamed = platform::RenameNoReplace(entry.entryPath, writingPath);
        // The last file of the batch first, as the run wrote them.
        for (auto record = entry.records.rbegin(); record != entry.records.rend(); ++record) {
            if (record->untouched) continue;
            if (!renamed) {
                outcomes.push_back({record->path, false, KeptReason::WriteFailed, renamed.Code()});
                continue;
            }
            bool completed = false;
            const ApplyOutcome kept = Apply(FoundRecord{entry.file, *record}, durable, hook,
                                            completed, ApplyMode::TakeBack);
            if (kept) {
                outcomes.push_back({record->path, false, kept->reason, kept->error});
            } else {
                outcomes.push_back({record->path, true, KeptReason::Damaged, 0});
            }
        }
        if (renamed) {
            RunWriteStepHook(hook);
            (void)platform::RenameNoReplace(writingPath, entry.entryPath);
        }
        entry.file = platform::File();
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
