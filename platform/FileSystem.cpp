/*
 * Carries out the platform's file system calls with POSIX and Linux calls: status conversion, path
 * queries, folder creation, listings, and renames that never replace an existing name. Every stat
 * result passes through StatusFromStat to become a FileStatus. A Folder owns one descriptor plus
 * the device and inode read when it was opened, and its methods act relative to that descriptor. A
 * rename goes RenameEntry, then RenameClaimingNewName with RENAME_NOREPLACE, then a
 * link-or-placeholder fallback, and a case-only rename goes through a temporary name;
 * ProbeRenameNoReplace runs the matching checks in RenameRefusal without renaming. The rename
 * helpers pass errno values around as plain ints, 0 meaning success, and wrap them in Error only
 * at the public edge.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/File.h"
#include "platform/PosixStatus.h"

namespace kavex::platform {
namespace {

// The owner, group and others write bits; IsReadOnly wants all three clear.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Seconds and nanoseconds folded into one count, e.g. tv_sec 2 and tv_nsec 5 give 2000000005; an
// int64 holds about 292 years on either side of the epoch.
std::int64_t Nanoseconds(const timespec& time) {
    return std::int64_t{time.tv_sec} * 1000000000 + std::int64_t{time.tv_nsec};
}

// Devices, pipes and sockets all come out as Other.
FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISLNK(mode)) return FileKind::SymbolicLink;
    return FileKind::Other;
}

}  // namespace

// Only the 07777 bits go into permissions; the type bits become kind, so st_mode 0100755 gives
// Regular with 0755.
FileStatus StatusFromStat(const struct stat& status) {
    FileStatus result;
    result.device = static_cast<std::uint64_t>(status.st_dev);
    result.inode = static_cast<std::uint64_t>(status.st_ino);
    result.kind = KindOf(status.st_mode);
    result.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
    result.owner = static_cast<std::uint32_t>(status.st_uid);
    result.links = static_cast<std::uint64_t>(status.st_nlink);
    result.size = static_cast<std::int64_t>(status.st_size);
    result.modifiedNs = Nanoseconds(status.st_mtim);
    result.changedNs = Nanoseconds(status.st_ctim);
    return result;
}

PathKind GetPathKind(const std::string& path) {
    struct stat status {};
    // Any stat failure gives Unreadable, a missing path as much as a search permission refused on
    // a parent.
    if (::stat(path.c_str(), &status) != 0) return PathKind::Unreadable;
    return S_ISDIR(status.st_mode) ? PathKind::Folder : PathKind::NotFolder;
}

bool EntryExists(const std::string& path) {
    struct stat status {};
    // lstat, so a link to a missing target still exists; the empty path is false without a system
    // call.
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

Result<FileStatus> StatusOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return LastError("stat");
    return StatusFromStat(status);
}

Result<std::string> ReadLinkTarget(const std::string& path) {
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut and the buffer doubles: a 300-byte target returns 256 first, then 300 from a 512-byte
    // buffer.
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) return LastError("readlink");
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

Result<std::int64_t> FileLength(const std::string& path) {
    const Result<FileStatus> status = StatusOf(path);
    if (!status) return status.Failure();
    // A folder's st_size depends on the file system, so 0 is reported instead.
    return status->kind == FileKind::Folder ? 0 : status->size;
}

bool IsReadOnly(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & kWriteBits) == 0;
}

Result<void> SetReadOnly(const std::string& path, bool readOnly) {
    const Result<FileStatus> status = StatusOf(path);
    if (!status) return status.Failure();
    const std::uint32_t mode = status->permissions;
    // Setting turns 0664 into 0444; clearing turns 0444 into 0644; an unchanged mode skips chmod
    // entirely.
    const std::uint32_t wanted = readOnly ? (mode & ~kAnyWrite) : (mode | kOwnerWrite);
    if (wanted == mode) return Success();
    return SetPermissions(path, wanted);
}

Result<void> SetPermissions(const std::string& path, std::uint32_t permissions) {
    // The mask keeps file type or stray high bits out of chmod.
    if (::chmod(path.c_str(), static_cast<mode_t>(permissions & 07777)) == 0) return Success();
    return LastError("chmod");
}

Result<void> RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) return Success();
    return LastError("unlink");
}

Result<void> CreateFolders(const std::string& folder) {
    std::error_code error;
    // create_directories treats folders that already exist as no error.
    std::filesystem::create_directories(folder, error);
    if (error) return Error{error.value(), "mkdir"};
    return Success();
}

// The standard library makes folders with the umask's permissions only; these must be private
// from their first moment.
Result<void> CreatePrivateFolders(const std::string& folder) {
    // The search starts at 1 so a leading slash yields no empty prefix: "/a/b" makes "/a", then
    // the whole "/a/b" once find returns npos. Folders that already exist are accepted with their
    // mode unchanged; an empty path makes nothing and succeeds.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return LastError("mkdir");
        }
        if (slash == std::string::npos) return Success();
    }
}

Result<void> CreatePrivateFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return Success();
    return LastError("mkdir");
}

Result<void> RemoveEmptyFolder(const std::string& folder) {
    if (::rmdir(folder.c_str()) == 0) return Success();
    return LastError("rmdir");
}

Result<std::string> CurrentFolder() {
    std::string folder(256, '\0');
    // getcwd fails with ERANGE only when the buffer is too small, so only that error grows it; any
    // other is returned.
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return LastError("getcwd");
        folder.resize(folder.size() * 2);
    }
    // getcwd wrote a terminated string into a larger buffer, so the size is cut at the first NUL.
    folder.resize(folder.find('\0'));
    return folder;
}

Result<std::string> AbsolutePath(const std::string& path) {
    // Absolute and empty paths come back unchanged; "." and ".." parts are kept, not resolved.
    if (path.empty() || path.front() == '/') return path;
    Result<std::string> folder = CurrentFolder();
    if (!folder) return folder;
    // The check avoids a double slash when the current folder is "/".
    return *folder + (folder->ends_with('/') ? "" : "/") + path;
}

Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& folder) {
    const Result<Folder> opened = Folder::Open(folder);
    if (!opened) return opened.Failure();
    return opened->List();
}

// Takes ownership of fd: a negative one means the opening call failed and its error is reported
// under `operation`; on an fstat failure fd is closed here. The device and inode stored now are
// what Is compares later.
Result<Folder> Folder::FromDescriptor(int fd, const char* operation) {
    if (fd < 0) return LastError(operation);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const Error error = LastError("fstat");
        ::close(fd);
        return error;
    }
    Folder folder;
    folder.m_nFd = fd;
    folder.m_nDevice = static_cast<std::uint64_t>(status.st_dev);
    folder.m_nInode = static_cast<std::uint64_t>(status.st_ino);
    return folder;
}

Result<Folder> Folder::Open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return FromDescriptor(fd, "open");
}

// The source is left at -1 so its destructor closes nothing.
Folder::Folder(Folder&& other) noexcept
    : m_nFd(std::exchange(other.m_nFd, -1)), m_nDevice(other.m_nDevice), m_nInode(other.m_nInode) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        // The self-move guard keeps a folder from closing the descriptor it is about to keep.
        if (m_nFd >= 0) ::close(m_nFd);
        m_nFd = std::exchange(other.m_nFd, -1);
        m_nDevice = other.m_nDevice;
        m_nInode = other.m_nInode;
    }
    return *this;
}

Folder::~Folder() {
    if (m_nFd >= 0) ::close(m_nFd);
}

Result<Folder> Folder::OpenChild(const std::string& name) const {
    // With O_NOFOLLOW a child that is a symbolic link fails instead of leading the walk outside
    // the tree.
    const int fd = ::openat(m_nFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return FromDescriptor(fd, "openat");
}

Result<Folder> Folder::OpenParent() const {
    const int fd = ::openat(m_nFd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return FromDescriptor(fd, "openat");
}

Result<FileStatus> Folder::Status() const {
    struct stat status {};
    if (::fstat(m_nFd, &status) != 0) return LastError("fstat");
    return StatusFromStat(status);
}

Result<void> Folder::Sync() const {
    if (::fsync(m_nFd) == 0) return Success();
    return LastError("fsync");
}

Result<void> Folder::SyncFileSystem() const {
    if (::syncfs(m_nFd) == 0) return Success();
    return LastError("syncfs");
}

// Compares the identity recorded at open, not a fresh fstat; a closed Folder never matches.
bool Folder::Is(std::uint64_t device, std::uint64_t inode) const {
    return IsOpen() && m_nDevice == device && m_nInode == inode;
}

namespace {

// The entries of the folder `path` names relative to `folder` (a descriptor, or AT_FDCWD). The
// listing reads through a descriptor of its own, so `folder` keeps its place.
Result<std::vector<DirectoryEntry>> ListAt(int folder, const char* path, ListDetail detail) {
    // A new descriptor is opened even for ".", since reading a DIR moves its descriptor's position
    // and the caller's must stay put.
    const int own = ::openat(folder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return LastError("openat");
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    // fdopendir owns `own` only on success; on failure it is still this function's to close.
    if (!dir) {
        const Error error = LastError("fdopendir");
        ::close(own);
        return error;
    }
    // Names are looked up relative to the listed folder's descriptor, so they resolve correctly
    // whatever `path` was relative to.
    const int listed = ::dirfd(dir.get());
    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno changed from 0 tells
        // them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) return LastError("readdir");
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // d_type costs no extra call but some file systems leave it DT_UNKNOWN, which the next
        // step handles.
        DirectoryEntry item{name, entry->d_type == DT_DIR, entry->d_type == DT_LNK, std::nullopt};
        struct stat status {};
        // If the entry vanished between readdir and fstatat, the d_type flags stay and status
        // stays empty.
        if (detail == ListDetail::Status || entry->d_type == DT_UNKNOWN) {
            if (::fstatat(listed, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                item.isSymlink = S_ISLNK(status.st_mode);
                item.isFolder = S_ISDIR(status.st_mode);
                if (detail == ListDetail::Status) item.status = StatusFromStat(status);
            }
        }
        // A link is followed once more to decide isFolder; a link to a missing target is no
        // folder.
        if (item.isSymlink) {
            item.isFolder =
                ::fstatat(listed, name.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        entries.push_back(std::move(item));
    }
    return entries;
}

// An entry named relative to a folder: a descriptor of the folder, or AT_FDCWD with a path.
struct EntryAt {
    int folder = AT_FDCWD;
    std::string path;
};

bool StatEntry(const EntryAt& entry, struct stat& status) {
    return ::fstatat(entry.folder, entry.path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The folder part keeps its trailing slash: "a/b/c" gives "a/b/", a bare "c" gives "".
std::string FolderPartOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Another name in the entry's own folder.
EntryAt Sibling(const EntryAt& entry, const std::string& name) {
    return {entry.folder, FolderPartOf(entry.path) + name};
}

// Where the file system has no RENAME_NOREPLACE. A file moves by link + unlink, since link never
// replaces a name. A folder first claims its new name with an empty folder of its own (mkdir never
// replaces either) and is then renamed over that placeholder, so a name taken in between is
// reported, never replaced.
int RenameWithoutNoReplaceFlag(const EntryAt& from, const EntryAt& to) {
    // Returns an errno value or 0. linkat fails with EEXIST on a taken name; if the old name then
    // cannot be removed, the new link is removed so the file keeps only its old name.
    struct stat status {};
    if (!StatEntry(from, status)) return errno;
    if (!S_ISDIR(status.st_mode)) {
        if (::linkat(from.folder, from.path.c_str(), to.folder, to.path.c_str(), 0) != 0) {
            return errno;
        }
        if (::unlinkat(from.folder, from.path.c_str(), 0) != 0) {
            const int unlinkError = errno;
            ::unlinkat(to.folder, to.path.c_str(), 0);
            return unlinkError;
        }
        return 0;
    }
    // rename may replace an empty folder, so the folder made here is the one it replaces; if
    // renaming fails the placeholder is removed again.
    if (::mkdirat(to.folder, to.path.c_str(), 0700) != 0) return errno;
    if (::renameat(from.folder, from.path.c_str(), to.folder, to.path.c_str()) != 0) {
        const int renameError = errno;
        ::unlinkat(to.folder, to.path.c_str(), AT_REMOVEDIR);
        return renameError;
    }
    return 0;
}

int RenameClaimingNewName(const EntryAt& from, const EntryAt& to) {
    if (::renameat2(from.folder, from.path.c_str(), to.folder, to.path.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    // EINVAL, ENOSYS and ENOTSUP mean the kernel or file system lacks the flag; any other error,
    // EEXIST included, is final.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    return RenameWithoutNoReplaceFlag(from, to);
}

// On a file system that ignores letter case, "README" finds the entry "readme" itself. It is the
// same entry when both names lead to one device and inode and the folder lists no entry spelled
// exactly as the new name (a hard link of that spelling is another entry, and is kept).
bool NamesSameEntry(const EntryAt& from, const EntryAt& to) {
    struct stat oldStatus {};
    struct stat newStatus {};
    if (!StatEntry(from, oldStatus) || !StatEntry(to, newStatus)) return false;
    if (oldStatus.st_dev != newStatus.st_dev || oldStatus.st_ino != newStatus.st_ino) return false;
    const std::string folder = FolderPartOf(to.path);
    // A bare name means the entry's folder is `to.folder` itself, listed as ".".
    const auto entries = ListAt(to.folder, folder.empty() ? "." : folder.c_str(), ListDetail::Names);
    // A listing that fails counts as a different entry, so the EEXIST stands.
    if (!entries) return false;
    const std::string newName = NameOf(to.path);
    return std::none_of(entries->begin(), entries->end(),
                        [&](const DirectoryEntry& entry) { return entry.name == newName; });
}

// A name change of one entry to a spelling its file system takes as the same name: through a
// fresh temporary name, so neither step can meet the entry itself.
int RenameThroughTemporaryName(const EntryAt& from, const EntryAt& to) {
    // Temporary names carry the process id and a counter; one already taken moves on to the next,
    // and after 100 taken names the result is EEXIST.
    const std::string base = ".kavex-rename-" + std::to_string(::getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const EntryAt temporary = Sibling(to, base + "-" + std::to_string(attempt));
        const int error = RenameClaimingNewName(from, temporary);
        if (error == EEXIST) continue;
        if (error != 0) return error;
        const int finalError = RenameClaimingNewName(temporary, to);
        // If the final step fails the entry is moved back to its old name; that step's own result
        // is ignored and the final step's error returned.
        if (finalError != 0) (void)RenameClaimingNewName(temporary, from);
        return finalError;
    }
    return EEXIST;
}

Result<void> RenameEntry(const EntryAt& from, const EntryAt& to) {
    int error = RenameClaimingNewName(from, to);
    // Only an EEXIST whose holder is the entry itself under another spelling takes the temporary
    // route.
    if (error == EEXIST && NamesSameEntry(from, to)) error = RenameThroughTemporaryName(from, to);
    if (error == 0) return Success();
    return Error{error, "rename"};
}

std::string FolderOf(const std::string& path) {
    const std::string folder = FolderPartOf(path);
    return folder.empty() ? std::string(".") : folder;
}

// An immutable or append-only entry, or one in such a folder, cannot be renamed. Only regular files
// and folders are opened to ask (opening anything else may have effects of its own).
bool HasRenameBlockingFlag(const std::string& path, const struct stat& status) {
    // Any failure to open or to read the flags counts as no blocking flag.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Returns an errno value or 0, checking in turn: the entry exists, the new name is free, the
// folder allows writing and searching, the sticky rule, then the immutable and append-only flags.
// Only the old path's folder is examined.
int RenameRefusal(const std::string& oldPath, const std::string& newPath, bool newNameFree) {
    const EntryAt from{AT_FDCWD, oldPath};
    const EntryAt to{AT_FDCWD, newPath};
    struct stat entry {};
    if (!StatEntry(from, entry)) return errno;
    if (!newNameFree) {
        struct stat taken {};
        if (StatEntry(to, taken)) {
            if (!NamesSameEntry(from, to)) return EEXIST;
        } else if (errno != ENOENT) {
            return errno;  // a name too long, a folder that cannot be searched, ...
        }
    }
    const std::string folder = FolderOf(oldPath);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) return errno;
    // AT_EACCESS checks with the effective ids, as rename does; a read-only file system fails here
    // with EROFS.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    // In a sticky folder only the owner of the entry or of the folder renames (or a privileged
    // process: root is taken as one).
    const uid_t user = ::geteuid();
    if ((folderStatus.st_mode & S_ISVTX) != 0 && user != 0 && user != folderStatus.st_uid &&
        user != entry.st_uid) {
        return EPERM;
    }
    if (HasRenameBlockingFlag(folder, folderStatus) || HasRenameBlockingFlag(oldPath, entry)) {
        return EPERM;
    }
    return 0;
}

}  // namespace

// ListAt opens "." through a descriptor of its own, so m_nFd's reading position is untouched.
Result<std::vector<DirectoryEntry>> Folder::List(ListDetail detail) const {
    return ListAt(m_nFd, ".", detail);
}

Result<FileStatus> Folder::EntryStatus(const std::string& name) const {
    struct stat status {};
    // StatEntry uses AT_SYMLINK_NOFOLLOW, so a link's own status is returned.
    if (!StatEntry({m_nFd, name}, status)) return LastError("fstatat");
    return StatusFromStat(status);
}

// Both names resolve against the same descriptor, so a path change above the folder cannot
// redirect either one.
Result<void> Folder::RenameNoReplace(const std::string& oldName, const std::string& newName) const {
    return RenameEntry({m_nFd, oldName}, {m_nFd, newName});
}

Result<void> ProbeRenameNoReplace(const std::string& oldPath, const std::string& newPath,
                                  bool newNameFree) {
    const int error = RenameRefusal(oldPath, newPath, newNameFree);
    if (error == 0) return Success();
    return Error{error, "rename"};
}

Result<void> RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
    return RenameEntry({AT_FDCWD, oldPath}, {AT_FDCWD, newPath});
}

// On Linux /proc/self/exe is a link to the running program's file.
Result<std::string> ExecutablePath() { return ReadLinkTarget("/proc/self/exe"); }

}  // namespace kavex::platform
