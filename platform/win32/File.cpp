// Files on Windows: an open shares nothing (share mode 0), so a file another program has open fails
// to open here with a sharing violation (EBUSY), and one open here cannot be opened, renamed or
// removed by anyone else meanwhile. The handle lives in a C runtime descriptor.
#include "platform/File.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <random>
#include <utility>

#include "platform/win32/WinError.h"

namespace kavex::platform {
namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

Result<File> Adopt(HANDLE handle, int flags, File (*make)(int)) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return Error{EMFILE, "open"};
    }
    return make(fd);
}

// The kind of an open handle: EISDIR for a folder, EINVAL for anything but a file on a disk.
int RefusalOf(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return EINVAL;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        return win32::ErrnoFromWindowsError(::GetLastError());
    }
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : 0;
}

// Moves the file pointer and tells where it was, so an access at an offset leaves it in place.
std::int64_t Seek(HANDLE handle, std::int64_t to, DWORD from) {
    LARGE_INTEGER distance{};
    distance.QuadPart = to;
    LARGE_INTEGER now{};
    if (!::SetFilePointerEx(handle, distance, &now, from)) return -1;
    return now.QuadPart;
}

OVERLAPPED AtOffset(std::uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// Reads or writes at most this many bytes per call (the calls take a DWORD).
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

Result<File> File::Open(const std::string& path, Mode mode) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Error{EISDIR, "open"};
    }
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    int flags = _O_RDONLY;
    if (mode == Mode::ReadWrite) {
        access = GENERIC_READ | GENERIC_WRITE;
        flags = _O_RDWR;
    } else if (mode == Mode::CreateTruncate) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        flags = _O_RDWR;
    }
    HANDLE handle = ::CreateFileA(path.c_str(), access, 0, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::LastWindowsError("open");
    if (const int refusal = RefusalOf(handle); refusal != 0) {
        ::CloseHandle(handle);
        return Error{refusal, "open"};
    }
    // Cut only once the file is held, so a file in use is never emptied.
    if (mode == Mode::CreateTruncate && !::SetEndOfFile(handle)) {
        const Error error = win32::LastWindowsError("open");
        ::CloseHandle(handle);
        return error;
    }
    const Result<FileStatus> opened = win32::StatusOfHandle(handle);
    if (!opened) {
        ::CloseHandle(handle);
        return opened.Failure();
    }
    Result<File> file = Adopt(handle, flags, [](int fd) { return File(fd); });
    if (file) file->m_openedStatus = *opened;
    return file;
}

Result<File> File::OpenInFolder(const Folder& folder, const std::string& name, Mode mode,
                                Known /*known*/) {
    // Windows reaches the entry by its path: what it is there is always looked at first.
    // The entry itself: a link or junction is refused, anything but a file is not even opened.
    const std::string path = win32::JoinPath(folder.Path(), name);
    const Result<FileStatus> entry = folder.EntryStatus(name);
    if (entry && entry->kind == FileKind::SymbolicLink) return Error{ELOOP, "open"};
    if (entry && entry->kind == FileKind::Folder) return Error{EISDIR, "open"};
    if (!entry && mode != Mode::CreateTruncate) return entry.Failure();
    return Open(path, mode);
}

Result<File> File::OpenUnlockedNoFollow(const std::string& path) {
    // Shared, so TryLock decides; a link or junction is opened as itself and refused.
    HANDLE handle = ::CreateFileA(
        path.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::LastWindowsError("open");
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        ::CloseHandle(handle);
        return Error{ELOOP, "open"};
    }
    return Adopt(handle, _O_RDWR, [](int fd) { return File(fd); });
}

Result<File> File::CreateUnique(std::string& pathTemplate) {
    if (!pathTemplate.ends_with("XXXXXX")) return Error{EINVAL, "mkostemp"};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = pathTemplate.size() - 6; i < pathTemplate.size(); ++i) {
            pathTemplate[i] = kLetters[pick(random)];
        }
        HANDLE handle = ::CreateFileA(pathTemplate.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return Adopt(handle, _O_RDWR, [](int fd) { return File(fd); });
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return Error{win32::ErrnoFromWindowsError(error), "mkostemp"};
        }
    }
    return Error{EEXIST, "mkostemp"};
}

// Windows makes no file without a name: the caller writes a named temporary instead.
Result<File> File::CreateUnnamed(const std::string& /*folder*/) {
    return Error{EOPNOTSUPP, "open"};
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
    if (IsOpen()) ::_close(m_nFd);
}

Result<FileStatus> File::Status() const { return win32::StatusOfHandle(HandleOf(m_nFd)); }

Result<std::int64_t> File::Size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(HandleOf(m_nFd), &size)) return win32::LastWindowsError("fstat");
    return static_cast<std::int64_t>(size.QuadPart);
}

Result<void> File::TryLock() {
    // A byte-range lock over every byte: other handles can then neither read nor write.
    OVERLAPPED whole{};
    if (::LockFileEx(HandleOf(m_nFd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     0xFFFFFFFFu, 0xFFFFFFFFu, &whole)) {
        return Success();
    }
    return Error{EBUSY, "flock"};
}

Result<std::size_t> File::Read(char* buffer, std::size_t capacity) {
    DWORD count = 0;
    const auto chunk = static_cast<DWORD>(std::min(capacity, kMaxChunk));
    if (!::ReadFile(HandleOf(m_nFd), buffer, chunk, &count, nullptr)) {
        return win32::LastWindowsError("read");
    }
    return static_cast<std::size_t>(count);
}

Result<void> File::ReadExactlyAt(std::uint64_t offset, std::size_t size, char* buffer) const {
    const HANDLE handle = HandleOf(m_nFd);
    const std::int64_t kept = Seek(handle, 0, FILE_CURRENT);
    Result<void> result = Success();
    for (std::size_t done = 0; done < size;) {
        OVERLAPPED at = AtOffset(offset + done);
        DWORD count = 0;
        const auto chunk = static_cast<DWORD>(std::min(size - done, kMaxChunk));
        if (!::ReadFile(handle, buffer + done, chunk, &count, &at)) {
            result = ::GetLastError() == ERROR_HANDLE_EOF ? Error{0, "read"}
                                                          : win32::LastWindowsError("read");
            break;
        }
        if (count == 0) {
            result = Error{0, "read"};
            break;
        }
        done += count;
    }
    if (kept >= 0) (void)Seek(handle, kept, FILE_BEGIN);
    return result;
}

Result<void> File::WriteAll(std::string_view bytes, std::optional<std::int64_t> offset) {
    const HANDLE handle = HandleOf(m_nFd);
    const std::int64_t kept = offset ? Seek(handle, 0, FILE_CURRENT) : -1;
    Result<void> result = Success();
    for (std::size_t done = 0; done < bytes.size();) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
        DWORD count = 0;
        OVERLAPPED at{};
        if (offset) at = AtOffset(static_cast<std::uint64_t>(*offset) + done);
        if (!::WriteFile(handle, bytes.data() + done, chunk, &count, offset ? &at : nullptr)) {
            result = win32::LastWindowsError("write");
            break;
        }
        done += count;
    }
    if (kept >= 0) (void)Seek(handle, kept, FILE_BEGIN);
    return result;
}

Result<void> File::WriteParts(std::span<const std::string_view> parts) {
    for (const std::string_view part : parts) {
        if (Result<void> written = Write(part); !written) return written;
    }
    return Success();
}

Result<void> File::LinkAs(const std::string& /*path*/) const { return Error{EOPNOTSUPP, "link"}; }

Result<void> File::Truncate(std::int64_t length) {
    const HANDLE handle = HandleOf(m_nFd);
    const std::int64_t kept = Seek(handle, 0, FILE_CURRENT);
    if (Seek(handle, length, FILE_BEGIN) < 0 || !::SetEndOfFile(handle)) {
        const Error error = win32::LastWindowsError("ftruncate");
        if (kept >= 0) (void)Seek(handle, kept, FILE_BEGIN);
        return error;
    }
    if (kept >= 0) (void)Seek(handle, kept, FILE_BEGIN);
    return Success();
}

Result<void> File::SetPermissions(std::uint32_t permissions) {
    // Only the owner's write bit has a Windows counterpart: the read-only attribute.
    const HANDLE handle = HandleOf(m_nFd);
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return win32::LastWindowsError("fchmod");
    }
    DWORD attributes = basic.FileAttributes;
    if ((permissions & kOwnerWrite) != 0) {
        attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    } else {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (attributes == basic.FileAttributes) return Success();
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    basic.CreationTime.QuadPart = 0;  // 0 leaves a time as it is
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) {
        return win32::LastWindowsError("fchmod");
    }
    return Success();
}

Result<void> File::Sync() {
    if (::FlushFileBuffers(HandleOf(m_nFd))) return Success();
    return win32::LastWindowsError("fsync");
}

// Windows keeps no pages of a closed file that anyone would miss: nothing to hint.
void File::DropCachedPages() const {}

Result<void> File::Close() {
    const int fd = std::exchange(m_nFd, -1);
    if (fd < 0 || ::_close(fd) == 0) return Success();
    return LastError("close");
}

}  // namespace kavex::platform
