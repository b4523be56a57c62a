#include "engine/Journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "engine/RewriteState.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

// An entry: the fixed header, the path, the old bytes, the hashes of the new bytes' segments
// (engine/RewriteState.h), then a checksum of everything before it. Integers are little-endian.
constexpr std::string_view kMagic = "KAVEXJNL";
constexpr std::uint32_t kVersion = 2;
// Ends the name of an entry whose run failed to write and then to put back its file: the file
// holds bytes of the run's own making that no state of a rewrite describes, and the next start
// puts the old bytes back whatever they are.
constexpr std::string_view kBytesUnknownSuffix = ".unknown";
// Longer paths make an entry damaged rather than a large allocation.
constexpr std::uint64_t kMaxPathSize = 65536;
constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kChecksumSize = 8;
// Writes go in pieces of this size, so the journal and the file grow by the same steps.
constexpr std::size_t kWriteChunk = 65536;

constexpr std::string_view kEntryPrefix = "entry-";
constexpr std::string_view kTemporaryPrefix = "tmp-";

void RunHook(const WriteStepHook* hook) {
    if (hook != nullptr && *hook) (*hook)();
}

void PutInteger(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t GetInteger(std::string_view in, std::size_t offset, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= std::uint64_t{static_cast<unsigned char>(in[offset + static_cast<std::size_t>(i)])}
                 << (8 * i);
    }
    return value;
}

// XXH3 over the whole entry, fed piece by piece, so that recovery checks an entry of any size in
// bounded memory. Enough to tell an entry torn by a power failure from a whole one.
class EntryChecksum {
public:
    EntryChecksum() : m_state(XXH3_createState()) { XXH3_64bits_reset(m_state); }
    ~EntryChecksum() { XXH3_freeState(m_state); }
    EntryChecksum(const EntryChecksum&) = delete;
    EntryChecksum& operator=(const EntryChecksum&) = delete;

    void Add(std::string_view bytes) { XXH3_64bits_update(m_state, bytes.data(), bytes.size()); }
    [[nodiscard]] std::uint64_t Value() const { return XXH3_64bits_digest(m_state); }

private:
    XXH3_state_t* m_state;
};

std::int64_t NowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Writes all bytes at the descriptor's offset in pieces, calling the hook before each; 0 or errno.
int WritePieces(int fd, std::string_view bytes, const WriteStepHook* hook) {
    for (std::size_t done = 0; done < bytes.size();) {
        RunHook(hook);
        const std::size_t piece = std::min(kWriteChunk, bytes.size() - done);
        const ssize_t count = ::write(fd, bytes.data() + done, piece);
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(count);
    }
    return 0;
}

// Makes the folder and the missing ones above it, private to the user.
int MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) return 0;
    }
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// The path as the recovery will need it, from whatever folder it starts in.
std::string AbsolutePath(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::string folder(256, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return {};
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::strlen(folder.c_str()));
    return folder + "/" + path;
}

std::string HomeFolder() {
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
        return user->pw_dir;
    }
    return {};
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
    std::string header(kMagic);
    PutInteger(header, kVersion, 4);
    PutInteger(header, 0, 4);  // reserved
    PutInteger(header, static_cast<std::uint64_t>(NowNs()), 8);
    PutInteger(header, identity.device, 8);
    PutInteger(header, identity.inode, 8);
    PutInteger(header, identity.mode, 4);
    PutInteger(header, 0, 4);  // reserved
    PutInteger(header, static_cast<std::uint64_t>(identity.modifiedNs), 8);
    PutInteger(header, static_cast<std::uint64_t>(oldSize), 8);
    PutInteger(header, static_cast<std::uint64_t>(newSize), 8);
    PutInteger(header, path.size(), 8);
    header.append(path);
    return header;
}

// Reads exactly `size` bytes at `offset`; false on an error or the end of the file.
bool ReadExactly(int fd, std::uint64_t offset, std::size_t size, char* buffer) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t count =
            ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// The checksum of the entry's first `size` bytes, read in pieces.
bool ChecksumOfEntry(int fd, std::uint64_t size, std::uint64_t& value) {
    EntryChecksum checksum;
    std::string piece(kWriteChunk, '\0');
    for (std::uint64_t done = 0; done < size;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWriteChunk, size - done));
        if (!ReadExactly(fd, done, length, piece.data())) return false;
        checksum.Add(std::string_view(piece).substr(0, length));
        done += length;
    }
    value = checksum.Value();
    return true;
}

// False for anything but a whole entry of this version. Reads the entry in pieces: memory stays
// bounded whatever its size.
bool DecodeEntry(int fd, EntryRecord& record) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    char header[kHeaderSize];
    if (size < kHeaderSize + kChecksumSize || !ReadExactly(fd, 0, kHeaderSize, header))
        return false;
    const std::string_view bytes(header, kHeaderSize);
    if (bytes.substr(0, kMagic.size()) != kMagic) return false;
    if (GetInteger(bytes, 8, 4) != kVersion) return false;
    const std::uint64_t oldSize = GetInteger(bytes, 56, 8);
    const std::uint64_t newSize = GetInteger(bytes, 64, 8);
    const std::uint64_t pathSize = GetInteger(bytes, 72, 8);
    if (pathSize > kMaxPathSize || oldSize > size || newSize > (std::uint64_t{1} << 62))
        return false;
    const std::uint64_t hashesSize = NewSegmentCount(oldSize, newSize) * kSegmentHashSize;
    if (size != kHeaderSize + pathSize + oldSize + hashesSize + kChecksumSize) return false;

    std::uint64_t checksum = 0;
    char stored[kChecksumSize];
    if (!ChecksumOfEntry(fd, size - kChecksumSize, checksum) ||
        !ReadExactly(fd, size - kChecksumSize, kChecksumSize, stored) ||
        GetInteger(std::string_view(stored, kChecksumSize), 0, 8) != checksum) {
        return false;
    }
    record.path.resize(pathSize);
    if (!ReadExactly(fd, kHeaderSize, pathSize, record.path.data())) return false;
    record.createdNs = static_cast<std::int64_t>(GetInteger(bytes, 16, 8));
    record.identity.device = GetInteger(bytes, 24, 8);
    record.identity.inode = GetInteger(bytes, 32, 8);
    record.identity.mode = static_cast<std::uint32_t>(GetInteger(bytes, 40, 4));
    record.identity.modifiedNs = static_cast<std::int64_t>(GetInteger(bytes, 48, 8));
    record.identity.size = static_cast<std::int64_t>(oldSize);
    record.newSize = static_cast<std::int64_t>(newSize);
    record.oldBytesOffset = kHeaderSize + pathSize;
    record.hashesOffset = record.oldBytesOffset + oldSize;
    return true;
}

// Opens and locks an entry or a temporary: its descriptor, kLiveOrGone when a live process holds it
// or it is gone, kNotPrivate when it is not a private file of this user (and was not read).
constexpr int kLiveOrGone = -1;
constexpr int kNotPrivate = -2;
int OpenLocked(const std::string& path) {
    // Never blocks and never follows a link, whatever was put under the name.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? kLiveOrGone : kNotPrivate;
    if (!IsPrivateEntry(fd)) {
        ::close(fd);
        return kNotPrivate;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kLiveOrGone;
    }
    return fd;
}

struct FoundEntry {
    std::string entryPath;
    int fd = -1;
    EntryRecord record;
};

bool SameFile(const FileIdentity& recorded, const struct stat& status) {
    return recorded.device == static_cast<std::uint64_t>(status.st_dev) &&
           recorded.inode == static_cast<std::uint64_t>(status.st_ino);
}

// The mode a file should have after recovery left its new bytes: the recorded one when the file has
// it as the run left it (the read-only attribute cleared, set-id bits taken by a write), else the
// mode it has, which someone set since.
mode_t ModeAfterCompletedRewrite(mode_t found, mode_t recorded) {
    constexpr mode_t kRunChanges = S_IWUSR | S_ISUID | S_ISGID;
    return (found & ~kRunChanges) == (recorded & ~kRunChanges) ? recorded : found;
}

// Writes the old bytes back into the file the entry was taken from, when the file holds what an
// interrupted rewrite leaves; a kept entry when it does not or cannot be written. `completed` is
// set when the rewrite had finished: the file keeps its new bytes and the entry is done with.
std::optional<KeptJournalEntry> Apply(const FoundEntry& found, bool durable,
                                      const WriteStepHook* hook, bool& completed) {
    const EntryRecord& record = found.record;
    const auto keep = [&](KeptReason reason, int error) {
        return KeptJournalEntry{found.entryPath, record.path, reason, error};
    };
    struct stat status {};
    if (::stat(record.path.c_str(), &status) != 0) return keep(KeptReason::FileReplaced, errno);
    if (!SameFile(record.identity, status)) return keep(KeptReason::FileReplaced, 0);

    const mode_t foundMode = status.st_mode & 07777;
    const bool madeWritable = (foundMode & 0222) == 0;
    if (madeWritable) {
        RunHook(hook);
        (void)platform::SetReadOnly(record.path, false);
    }
    platform::File file = platform::File::Open(record.path, platform::File::Mode::ReadWrite);
    const auto putModeBack = [&] {
        if (madeWritable) (void)::chmod(record.path.c_str(), foundMode);
    };
    if (!file.IsOpen()) {
        const int error = file.Error();
        putModeBack();
        return keep(error == EBUSY ? KeptReason::FileBusy : KeptReason::WriteFailed, error);
    }
    if (::fstat(file.Descriptor(), &status) != 0 || !SameFile(record.identity, status)) {
        return keep(KeptReason::FileReplaced, 0);
    }

    // Only a file that holds exactly what an interrupted rewrite leaves is put back: anything else
    // is someone's later work.
    const auto oldSize = static_cast<std::uint64_t>(record.identity.size);
    const int fileFd = file.Descriptor();
    const int entryFd = found.fd;
    const RewriteState state =
        record.fileBytesUnknown
            ? RewriteState::Interrupted
            : ClassifyRewriteState(
                  {oldSize, static_cast<std::uint64_t>(record.newSize),
                   static_cast<std::uint64_t>(status.st_size)},
                  [fileFd](std::uint64_t offset, std::size_t size, char* buffer) {
                      return ReadExactly(fileFd, offset, size, buffer);
                  },
                  [entryFd, &record](std::uint64_t offset, std::size_t size, char* buffer) {
                      return ReadExactly(entryFd, record.oldBytesOffset + offset, size, buffer);
                  },
                  [entryFd, &record](std::uint64_t offset, std::size_t size, char* buffer) {
                      return ReadExactly(entryFd, record.hashesOffset + offset, size, buffer);
                  });
    if (state == RewriteState::Foreign) {
        putModeBack();
        return keep(KeptReason::FileChanged, 0);
    }
    if (state == RewriteState::Completed) {
        RunHook(hook);
        const mode_t mode = ModeAfterCompletedRewrite(foundMode, record.identity.mode & 07777);
        if (::fchmod(file.Descriptor(), mode) != 0) return keep(KeptReason::WriteFailed, errno);
        if (!file.Close()) return keep(KeptReason::WriteFailed, file.Error());
        completed = true;
        return std::nullopt;
    }

    std::string piece(kWriteChunk, '\0');
    for (std::uint64_t done = 0; done < oldSize; done += kWriteChunk) {
        RunHook(hook);
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kWriteChunk, oldSize - done));
        if (!ReadExactly(entryFd, record.oldBytesOffset + done, length, piece.data())) {
            return keep(KeptReason::Damaged, errno);
        }
        if (!file.WriteAt(static_cast<std::int64_t>(done),
                          std::string_view(piece).substr(0, length))) {
            return keep(KeptReason::WriteFailed, file.Error());
        }
    }
    RunHook(hook);
    // Synced as the run would have been: only then may the entry go.
    if (!file.Truncate(static_cast<std::int64_t>(oldSize)) || (durable && !file.Sync())) {
        return keep(KeptReason::WriteFailed, file.Error());
    }
    RunHook(hook);
    if (::fchmod(file.Descriptor(), static_cast<mode_t>(record.identity.mode & 07777)) != 0) {
        return keep(KeptReason::WriteFailed, errno);
    }
    RunHook(hook);
    if (!file.Close()) return keep(KeptReason::WriteFailed, file.Error());
    return std::nullopt;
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
    std::string state = EnvironmentValue("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is not a valid base folder: fall back to the home folder.
    if (state.empty() || state.front() != '/') {
        const std::string home = HomeFolder();
        state = home.empty() ? std::string() : home + "/.local/state";
    }
    if (!state.empty()) {
        settings.stateHome = state;
        settings.folder = state + "/kavex/journal";
    }
    const std::string policy = EnvironmentValue("KAVEX_JOURNAL");
    if (policy == "sync") settings.policy = JournalPolicy::Durable;
    if (policy == "nosync") settings.policy = JournalPolicy::NoSync;
    if (policy == "off") settings.policy = JournalPolicy::Off;
    return settings;
}

namespace {

FileIdentity IdentityFromStatus(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.inode = static_cast<std::uint64_t>(status.st_ino);
    identity.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    identity.size = static_cast<std::int64_t>(status.st_size);
    identity.modifiedNs =
        std::int64_t{status.st_mtim.tv_sec} * 1000000000 + std::int64_t{status.st_mtim.tv_nsec};
    identity.changedNs =
        std::int64_t{status.st_ctim.tv_sec} * 1000000000 + std::int64_t{status.st_ctim.tv_nsec};
    return identity;
}

}  // namespace

bool IdentityOf(int fd, FileIdentity& identity) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return false;
    identity = IdentityFromStatus(status);
    return true;
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    identity = IdentityFromStatus(status);
    return true;
}

bool Unchanged(const FileIdentity& before, const FileIdentity& after) {
    return before.device == after.device && before.inode == after.inode &&
           before.size == after.size && before.modifiedNs == after.modifiedNs &&
           before.changedNs == after.changedNs;
}

JournalEntry::JournalEntry(std::string path, int fd, const WriteStepHook* hook)
    : m_sPath(std::move(path)), m_nFd(fd), m_pHook(hook) {}

JournalEntry::JournalEntry(JournalEntry&& other) noexcept
    : m_sPath(std::move(other.m_sPath)),
      m_nFd(std::exchange(other.m_nFd, -1)),
      m_pHook(other.m_pHook) {
    other.m_sPath.clear();
}

JournalEntry& JournalEntry::operator=(JournalEntry&& other) noexcept {
    if (this != &other) {
        if (m_nFd >= 0) ::close(m_nFd);
        m_sPath = std::move(other.m_sPath);
        other.m_sPath.clear();
        m_nFd = std::exchange(other.m_nFd, -1);
        m_pHook = other.m_pHook;
    }
    return *this;
}

JournalEntry::~JournalEntry() {
    if (m_nFd >= 0) ::close(m_nFd);
}

int JournalEntry::MarkFileBytesUnknown() {
    if (m_sPath.empty()) return 0;
    // A rename: it needs no room in any file, so it works on a full disk too.
    const std::string marked = m_sPath + std::string(kBytesUnknownSuffix);
    RunHook(m_pHook);
    if (const int error = platform::RenameNoReplace(m_sPath, marked); error != 0) return error;
    m_sPath = marked;
    return 0;
}

int JournalEntry::Remove() {
    if (m_sPath.empty()) return 0;
    RunHook(m_pHook);
    // Unlinked while still locked, so a recovery starting now never sees it unlocked.
    const int error = ::unlink(m_sPath.c_str()) == 0 ? 0 : errno;
    m_sPath.clear();
    if (m_nFd >= 0) ::close(std::exchange(m_nFd, -1));
    return error;
}

Journal::Journal(const JournalSettings& settings) : m_settings(settings) {}

Journal::~Journal() {
    if (m_nFolderFd >= 0) ::close(m_nFolderFd);
}

int Journal::OpenFolder() {
    if (m_nFolderFd >= 0) return 0;
    if (m_settings.folder.empty()) return ENOENT;
    if (const int error = MakeFolders(m_settings.folder); error != 0) return error;
    const int fd = ::open(m_settings.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // The run tested the folders before it started; they may have been swapped since.
    if (CheckJournalFolder(m_settings.stateHome, m_settings.folder) ||
        CheckOpenFolder(fd, m_settings.folder)) {
        ::close(fd);
        return EPERM;
    }
    m_nFolderFd = fd;
    return 0;
}

namespace {

// A new temporary in the folder, locked and still there. A recovery starting in another process
// removes every unlocked temporary, and may take one in the moment between its creation and its
// lock: such a one is made again.
int CreateLockedTemporary(const std::string& folder, std::string& temporary) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
        const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat status {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &status) == 0 &&
            status.st_nlink > 0) {
            return fd;
        }
        // Held or already removed by the recovery, which unlinks it.
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

JournalWrite Journal::Record(const std::string& path, const FileIdentity& identity,
                             std::string_view oldBytes, std::string_view newBytes) {
    JournalWrite result;
    if (m_settings.policy == JournalPolicy::Off) return result;
    const WriteStepHook* hook = &m_settings.beforeEachWrite;
    if ((result.error = OpenFolder()) != 0) return result;

    RunHook(hook);
    std::string temporary;
    const int fd = CreateLockedTemporary(m_settings.folder, temporary);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    const auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        ::close(fd);
        result.error = error;
        return std::move(result);
    };

    const std::string absolutePath = AbsolutePath(path);
    if (absolutePath.empty()) return fail(errno);
    const std::string header =
        EncodeHeader(absolutePath, identity, static_cast<std::int64_t>(oldBytes.size()),
                     static_cast<std::int64_t>(newBytes.size()));
    const std::string hashes = NewSegmentHashes(newBytes, oldBytes.size());
    EntryChecksum sum;
    sum.Add(header);
    sum.Add(oldBytes);
    sum.Add(hashes);
    std::string checksum;
    PutInteger(checksum, sum.Value(), 8);
    if (const int error = WritePieces(fd, header, hook); error != 0) return fail(error);
    if (const int error = WritePieces(fd, oldBytes, hook); error != 0) return fail(error);
    if (const int error = WritePieces(fd, hashes, hook); error != 0) return fail(error);
    if (const int error = WritePieces(fd, checksum, hook); error != 0) return fail(error);
    const bool durable = m_settings.policy == JournalPolicy::Durable;
    if (durable && ::fsync(fd) != 0) return fail(errno);

    // The entry's name follows its temporary's unique part; it never replaces another entry.
    const std::string entryPath = m_settings.folder + "/" + std::string(kEntryPrefix) +
                                  temporary.substr(temporary.size() - 6);
    RunHook(hook);
    if (const int error = platform::RenameNoReplace(temporary, entryPath); error != 0) {
        return fail(error);
    }
    if (durable && ::fsync(m_nFolderFd) != 0) {
        const int error = errno;
        ::unlink(entryPath.c_str());
        ::close(fd);
        result.error = error;
        return result;
    }
    result.entry = JournalEntry(entryPath, fd, hook);
    return result;
}

JournalRecoveryReport RecoverJournal(const JournalSettings& settings) {
    JournalRecoveryReport report;
    if (settings.folder.empty()) return report;
    if ((report.folderProblem = CheckJournalFolder(settings.stateHome, settings.folder))) {
        return report;
    }
    const auto listing = platform::ListDirectory(settings.folder);
    if (!listing) {
        // No folder yet is no journal; any other failure hides entries and is said.
        if (errno != ENOENT) {
            report.folderProblem = {settings.folder, FolderDistrust::Unreadable, errno};
        }
        return report;
    }
    const WriteStepHook* hook = &settings.beforeEachWrite;

    std::vector<FoundEntry> found;
    for (const platform::DirectoryEntry& item : *listing) {
        const std::string itemPath = settings.folder + "/" + item.name;
        const bool temporary = item.name.starts_with(kTemporaryPrefix);
        if (!temporary && !item.name.starts_with(kEntryPrefix)) continue;
        const int fd = OpenLocked(itemPath);
        if (fd == kNotPrivate) {
            report.kept.push_back({itemPath, {}, KeptReason::NotPrivate, 0});
            continue;
        }
        if (fd < 0) continue;  // a live run's, or gone meanwhile
        if (temporary) {
            // A crash while the entry was being written: its file was not touched yet.
            RunHook(hook);
            ::unlink(itemPath.c_str());
            ::close(fd);
            continue;
        }
        FoundEntry entry{itemPath, fd, {}};
        entry.record.fileBytesUnknown = item.name.ends_with(kBytesUnknownSuffix);
        if (!DecodeEntry(fd, entry.record)) {
            report.kept.push_back({itemPath, {}, KeptReason::Damaged, 0});
            ::close(fd);
            continue;
        }
        found.push_back(std::move(entry));
    }
    // Newest first: a file journaled twice gets the bytes of the older entry last.
    std::sort(found.begin(), found.end(), [](const FoundEntry& a, const FoundEntry& b) {
        if (a.record.createdNs != b.record.createdNs) {
            return a.record.createdNs > b.record.createdNs;
        }
        return a.entryPath > b.entryPath;
    });
    for (FoundEntry& entry : found) {
        bool completed = false;
        if (std::optional<KeptJournalEntry> kept =
                Apply(entry, settings.policy == JournalPolicy::Durable, hook, completed)) {
            report.kept.push_back(std::move(*kept));
        } else {
            // A rewrite that had finished keeps its new bytes; its entry is never applied again.
            (completed ? report.finished : report.restored).push_back(entry.record.path);
            RunHook(hook);
            ::unlink(entry.entryPath.c_str());
        }
        ::close(entry.fd);
    }
    return report;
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
