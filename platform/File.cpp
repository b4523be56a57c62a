#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/PosixStatus.h"

namespace kavex::platform {
namespace {

int OpenFlags(File::Mode mode) {
    switch (mode) {
        case File::Mode::Read:
            return O_RDONLY;
        case File::Mode::ReadWrite:
            return O_RDWR;
        case File::Mode::CreateTruncate:
            return O_WRONLY | O_CREAT;
    }
    return O_RDONLY;
}

// Why an open descriptor may not be used as a File of that mode: 0 when it may. Takes the lock
// and the file's status.
int RefusalOf(int fd, File::Mode mode, struct stat& status) {
    if (::fstat(fd, &status) != 0) return errno;
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    // Opened without waiting. A regular file is read and written alike with or without
    // O_NONBLOCK, so the flag stays; a file system that still answers EAGAIN gets it cleared then
    // (WaitingAgain).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    // Cut only once the lock is held, so a file in use is never emptied.
    if (mode == File::Mode::CreateTruncate && ::ftruncate(fd, 0) != 0) return errno;
    return 0;
}

// Why an entry of that kind is not opened as a file: 0 for a regular file.
int KindRefusal(mode_t mode) {
    if (S_ISREG(mode)) return 0;
    if (S_ISDIR(mode)) return EISDIR;
    return S_ISLNK(mode) ? ELOOP : EINVAL;
}

constexpr int kCommonFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// After a call on a file opened without waiting failed with EAGAIN: true once the descriptor waits
// as usual, so that the call is made again. Of the flags F_SETFL sets, the open gave none but
// O_NONBLOCK.
bool WaitingAgain(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, 0) == 0;
}

}  // namespace

Result<File> File::Checked(int fd, Mode mode) {
    if (fd < 0) return LastError("open");
    struct stat status {};
    if (const int refusal = RefusalOf(fd, mode, status); refusal != 0) {
        ::close(fd);
        return Error{refusal, "open"};
    }
    return File(fd, StatusFromStat(status));
}

Result<File> File::Open(const std::string& path, Mode mode) {
    // Only regular files are opened. A device is not even opened (opening some has effects of its
    // own); a FIFO put in its place meanwhile is caught on the descriptor, and the open itself
    // never waits for a writer.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        return Error{S_ISDIR(before.st_mode) ? EISDIR : EINVAL, "open"};
    }
    return Checked(::open(path.c_str(), OpenFlags(mode) | kCommonFlags, 0666), mode);
}

Result<File> File::OpenInFolder(const Folder& folder, const std::string& name, Mode mode,
                                Known known) {
    const int folderDescriptor = folder.Descriptor();
    struct stat before {};
    if (known != Known::RegularFile &&
        ::fstatat(folderDescriptor, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const int refusal = KindRefusal(before.st_mode); refusal != 0) {
            return Error{refusal, "open"};
        }
    }
    return Checked(
        ::openat(folderDescriptor, name.c_str(), OpenFlags(mode) | kCommonFlags | O_NOFOLLOW, 0666),
        mode);
}

Result<File> File::OpenUnlockedNoFollow(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return LastError("open");
    return File(fd);
}

Result<File> File::CreateUnique(std::string& pathTemplate) {
    const int fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    if (fd < 0) return LastError("mkostemp");
    return File(fd);
}

Result<File> File::CreateUnnamed(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return LastError("open");
    return File(fd);
}

File::File(File&& other) noexcept
    : m_nFd(std::exchange(other.m_nFd, -1)), m_openedStatus(other.m_openedStatus) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (IsOpen()) (void)Close();
        m_nFd = std::exchange(other.m_nFd, -1);
        m_openedStatus = other.m_openedStatus;
    }
    return *this;
}

File::~File() {
    if (IsOpen()) ::close(m_nFd);
}

Result<FileStatus> File::Status() const {
    struct stat status {};
    if (::fstat(m_nFd, &status) != 0) return LastError("fstat");
    return StatusFromStat(status);
}

Result<std::int64_t> File::Size() const {
    Result<FileStatus> status = Status();
    if (!status) return status.Failure();
    return status->size;
}

Result<void> File::TryLock() {
    if (::flock(m_nFd, LOCK_EX | LOCK_NB) == 0) return Success();
    return Error{errno == EWOULDBLOCK ? EBUSY : errno, "flock"};
}

Result<std::size_t> File::Read(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t count = ::read(m_nFd, buffer, capacity);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR && !(errno == EAGAIN && WaitingAgain(m_nFd))) return LastError("read");
    }
}

Result<void> File::ReadExactlyAt(std::uint64_t offset, std::size_t size, char* buffer) const {
    for (std::size_t done = 0; done < size;) {
        const ssize_t count =
            ::pread(m_nFd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (count < 0 && (errno == EINTR || (errno == EAGAIN && WaitingAgain(m_nFd)))) continue;
        if (count < 0) return LastError("read");
        if (count == 0) return Error{0, "read"};
        done += static_cast<std::size_t>(count);
    }
    return Success();
}

Result<void> File::WriteAll(std::string_view bytes, std::optional<std::int64_t> offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const char* from = bytes.data() + done;
        const std::size_t left = bytes.size() - done;
        const ssize_t count =
            offset ? ::pwrite(m_nFd, from, left,
                              static_cast<off_t>(*offset + static_cast<std::int64_t>(done)))
                   : ::write(m_nFd, from, left);
        if (count < 0) {
            if (errno == EINTR || (errno == EAGAIN && WaitingAgain(m_nFd))) continue;
            return LastError("write");
        }
        done += static_cast<std::size_t>(count);
    }
    return Success();
}

Result<void> File::WriteParts(std::span<const std::string_view> parts) {
    std::vector<iovec> pieces;
    for (const std::string_view part : parts) {
        if (!part.empty()) pieces.push_back({const_cast<char*>(part.data()), part.size()});
    }
    // At most IOV_MAX pieces a call; a short write goes on from where it stopped.
    constexpr std::size_t kMaxPieces = 1024;
    for (std::size_t first = 0; first < pieces.size();) {
        const std::size_t count = std::min(kMaxPieces, pieces.size() - first);
        const ssize_t written = ::writev(m_nFd, &pieces[first], static_cast<int>(count));
        if (written < 0) {
            if (errno == EINTR) continue;
            return LastError("write");
        }
        for (auto left = static_cast<std::size_t>(written); left > 0 && first < pieces.size();) {
            iovec& piece = pieces[first];
            const std::size_t taken = std::min(left, piece.iov_len);
            piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            left -= taken;
            if (piece.iov_len == 0) ++first;
        }
    }
    return Success();
}

Result<void> File::LinkAs(const std::string& path) const {
    if (::linkat(m_nFd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return Success();
    // Without the privilege to link a descriptor, through its name in /proc.
    if (errno != ENOENT && errno != EPERM) return LastError("linkat");
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(m_nFd);
    if (::linkat(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return Success();
    }
    return LastError("linkat");
}

Result<void> File::Truncate(std::int64_t length) {
    if (::ftruncate(m_nFd, static_cast<off_t>(length)) == 0) return Success();
    return LastError("ftruncate");
}

Result<void> File::SetPermissions(std::uint32_t permissions) {
    if (::fchmod(m_nFd, static_cast<mode_t>(permissions & 07777)) == 0) return Success();
    return LastError("fchmod");
}

Result<void> File::Sync() {
    if (::fsync(m_nFd) == 0) return Success();
    return LastError("fsync");
}

void File::DropCachedPages() const { (void)::posix_fadvise(m_nFd, 0, 0, POSIX_FADV_DONTNEED); }

Result<void> File::Close() {
    const int fd = std::exchange(m_nFd, -1);
    if (fd < 0 || ::close(fd) == 0) return Success();
    return LastError("close");
}

}  // namespace kavex::platform
