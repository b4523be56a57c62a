// Paths, attributes, listings and renames through the ANSI functions, so names are bytes of the
// system's ANSI code page. '\' and '/' both separate; a trail byte of a double-byte character
// (0x5C in 表, ソ and 能) never does.
#include "platform/FileSystem.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <utility>

#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/win32/WinError.h"

namespace kavex::platform {
namespace {

DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

// A handle for asking about what the path names: folders too, nothing shared away.
HANDLE OpenForStatus(const std::string& path, bool followLinks) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!followLinks) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

Result<FileStatus> StatusOfPath(const std::string& path, bool followLinks) {
    HANDLE handle = OpenForStatus(path, followLinks);
    if (handle == INVALID_HANDLE_VALUE) return win32::LastWindowsError("stat");
    Result<FileStatus> status = win32::StatusOfHandle(handle);
    ::CloseHandle(handle);
    return status;
}

// The prefix of the path that names its root ("C:\", "\\server\share\", "\"), kept whole when the
// folders below it are made one by one.
std::size_t RootLength(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 ? 3 : 2;
    if (path.starts_with("\\\\") || path.starts_with("//")) {
        std::size_t parts = 0;
        for (std::size_t at = 2; at < path.size(); ++at) {
            if ((path[at] == '\\' || path[at] == '/') && ++parts == 2) return at + 1;
        }
        return path.size();
    }
    return path.empty() || (path[0] != '\\' && path[0] != '/') ? 0 : 1;
}

Result<void> CreateFoldersDownTo(const std::string& folder) {
    // Each prefix that ends before a separator, from the top; trail bytes are no separators.
    std::vector<std::size_t> ends;
    std::string rest = folder;
    for (std::size_t at = win32::LastSeparator(rest); at != std::string::npos;
         at = win32::LastSeparator(rest)) {
        ends.push_back(at);
        rest.resize(at);
    }
    const std::size_t root = RootLength(folder);
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        if (*it == 0 || *it < root) continue;
        const std::string part = folder.substr(0, *it);
        if (!::CreateDirectoryA(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS &&
            GetPathKind(part) != PathKind::Folder) {
            return win32::LastWindowsError("mkdir");
        }
    }
    if (!win32::EndsWithSeparator(folder) && !::CreateDirectoryA(folder.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS || GetPathKind(folder) != PathKind::Folder) {
            return Error{win32::ErrnoFromWindowsError(error), "mkdir"};
        }
    }
    return Success();
}

// Characters no Windows name may hold, and names it takes for devices.
bool IsNameWindowsRefuses(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return true;
    const CodePage& codePage = ProcessCodePage();
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = codePage.CharacterLength(name, at);
        if (length == 1) {
            const auto c = static_cast<unsigned char>(name[at]);
            if (c < 0x20 || std::string_view("<>:\"|?*\\/").find(static_cast<char>(c)) !=
                                std::string_view::npos) {
                return true;
            }
        }
        at += length;
    }
    return name.back() == ' ' || name.back() == '.';
}

std::string NameOf(const std::string& path) {
    const std::size_t separator = win32::LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

PathKind GetPathKind(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Unreadable;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::NotFolder;
}

bool EntryExists(const std::string& path) {
    return !path.empty() && AttributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

Result<FileStatus> StatusOf(const std::string& path) { return StatusOfPath(path, true); }

Result<std::string> ReadLinkTarget(const std::string& path) {
    // Links are rare on Windows and never followed by a run; none is reported as one.
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastWindowsError("readlink");
    return Error{EINVAL, "readlink"};
}

Result<std::int64_t> FileLength(const std::string& path) {
    const Result<FileStatus> status = StatusOf(path);
    if (!status) return status.Failure();
    return status->kind == FileKind::Folder ? 0 : status->size;
}

bool IsReadOnly(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

Result<void> SetReadOnly(const std::string& path, bool readOnly) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return win32::LastWindowsError("chmod");
    DWORD wanted = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                            : (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (wanted == attributes) return Success();
    if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileAttributesA(path.c_str(), wanted)) return Success();
    return win32::LastWindowsError("chmod");
}

Result<void> SetPermissions(const std::string& path, std::uint32_t permissions) {
    // Only the owner's write bit has a Windows counterpart: the read-only attribute.
    return SetReadOnly(path, (permissions & kOwnerWrite) == 0);
}

Result<void> RemoveFile(const std::string& path) {
    if (::DeleteFileA(path.c_str())) return Success();
    return win32::LastWindowsError("unlink");
}

Result<void> CreateFolders(const std::string& folder) { return CreateFoldersDownTo(folder); }

// A new folder takes the access list its parent passes on: below %LOCALAPPDATA% that is the user's
// alone (with the system and administrators).
Result<void> CreatePrivateFolders(const std::string& folder) { return CreateFoldersDownTo(folder); }

Result<void> CreatePrivateFolder(const std::string& folder) {
    if (::CreateDirectoryA(folder.c_str(), nullptr)) return Success();
    return win32::LastWindowsError("mkdir");
}

Result<void> RemoveEmptyFolder(const std::string& folder) {
    if (::RemoveDirectoryA(folder.c_str())) return Success();
    return win32::LastWindowsError("rmdir");
}

Result<std::string> CurrentFolder() {
    const DWORD size = ::GetCurrentDirectoryA(0, nullptr);
    if (size == 0) return win32::LastWindowsError("getcwd");
    std::string folder(size, '\0');
    const DWORD length = ::GetCurrentDirectoryA(size, folder.data());
    if (length == 0 || length >= size) return win32::LastWindowsError("getcwd");
    folder.resize(length);
    return folder;
}

Result<std::string> AbsolutePath(const std::string& path) {
    if (path.empty() || RootLength(path) >= 2 || (RootLength(path) == 1 && path.size() > 1)) {
        return path;
    }
    Result<std::string> folder = CurrentFolder();
    if (!folder) return folder;
    return win32::JoinPath(*folder, path);
}

Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& folder) {
    const Result<Folder> opened = Folder::Open(folder);
    if (!opened) return opened.Failure();
    return opened->List();
}

Result<Folder> Folder::FromDescriptor(int fd, const char* operation) {
    if (fd < 0) return LastError(operation);
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    const Result<FileStatus> status = win32::StatusOfHandle(handle);
    if (!status) {
        ::_close(fd);
        return status.Failure();
    }
    Folder folder;
    folder.m_nFd = fd;
    folder.m_nDevice = status->device;
    folder.m_nInode = status->inode;
    return folder;
}

namespace {

// The folder's handle in a descriptor: -1 with errno set when it is no folder or cannot be opened.
int OpenFolderDescriptor(const std::string& path, bool followLinks) {
    HANDLE handle = OpenForStatus(path, followLinks);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = win32::ErrnoFromWindowsError(::GetLastError());
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    int refusal = 0;
    if (!::GetFileInformationByHandle(handle, &info)) {
        refusal = win32::ErrnoFromWindowsError(::GetLastError());
    } else if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = ELOOP;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        refusal = ENOTDIR;
    }
    if (refusal != 0) {
        ::CloseHandle(handle);
        errno = refusal;
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

}  // namespace

Result<Folder> Folder::Open(const std::string& path) {
    Result<Folder> folder = FromDescriptor(OpenFolderDescriptor(path, true), "open");
    if (folder) folder->m_sPath = path;
    return folder;
}

Folder::Folder(Folder&& other) noexcept
    : m_nFd(std::exchange(other.m_nFd, -1)),
      m_sPath(std::move(other.m_sPath)),
      m_nDevice(other.m_nDevice),
      m_nInode(other.m_nInode) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (m_nFd >= 0) ::_close(m_nFd);
        m_nFd = std::exchange(other.m_nFd, -1);
        m_sPath = std::move(other.m_sPath);
        m_nDevice = other.m_nDevice;
        m_nInode = other.m_nInode;
    }
    return *this;
}

Folder::~Folder() {
    if (m_nFd >= 0) ::_close(m_nFd);
}

Result<Folder> Folder::OpenChild(const std::string& name) const {
    const std::string path = win32::JoinPath(m_sPath, name);
    Result<Folder> folder = FromDescriptor(OpenFolderDescriptor(path, false), "openat");
    if (folder) folder->m_sPath = path;
    return folder;
}

Result<Folder> Folder::OpenParent() const {
    const std::string path = win32::JoinPath(m_sPath, "..");
    Result<Folder> folder = FromDescriptor(OpenFolderDescriptor(path, false), "openat");
    if (folder) folder->m_sPath = path;
    return folder;
}

Result<FileStatus> Folder::Status() const {
    return win32::StatusOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(m_nFd)));
}

// NTFS keeps its own folder entries in its log: nothing to flush for a name change, and syncing a
// whole volume needs an administrator.
Result<void> Folder::Sync() const { return Success(); }

Result<void> Folder::SyncFileSystem() const { return Success(); }

bool Folder::Is(std::uint64_t device, std::uint64_t inode) const {
    return IsOpen() && m_nDevice == device && m_nInode == inode;
}

Result<FileStatus> Folder::EntryStatus(const std::string& name) const {
    return StatusOfPath(win32::JoinPath(m_sPath, name), false);
}

Result<void> Folder::RenameNoReplace(const std::string& oldName, const std::string& newName) const {
    // A name, not a path: the entry stays in this folder.
    if (win32::LastSeparator(newName) != std::string::npos) return Error{EINVAL, "rename"};
    return platform::RenameNoReplace(win32::JoinPath(m_sPath, oldName),
                                     win32::JoinPath(m_sPath, newName));
}

Result<std::vector<DirectoryEntry>> Folder::List(ListDetail detail) const {
    // Every entry: hidden and system ones too (FindFirstFile filters nothing by attribute).
    WIN32_FIND_DATAA found{};
    HANDLE search = ::FindFirstFileA(win32::JoinPath(m_sPath, "*").c_str(), &found);
    std::vector<DirectoryEntry> entries;
    if (search == INVALID_HANDLE_VALUE) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
        return win32::LastWindowsError("readdir");
    }
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const bool link = reparse && (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                                      found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
        DirectoryEntry entry{name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, link,
                             std::nullopt};
        if (detail == ListDetail::Status) {
            if (Result<FileStatus> status = EntryStatus(name)) entry.status = *status;
        }
        entries.push_back(std::move(entry));
    } while (::FindNextFileA(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return Error{win32::ErrnoFromWindowsError(error), "readdir"};
    return entries;
}

Result<void> ProbeRenameNoReplace(const std::string& oldPath, const std::string& newPath,
                                  bool newNameFree) {
    const Result<FileStatus> entry = StatusOfPath(oldPath, false);
    if (!entry) return Error{entry.Code(), "rename"};
    if (IsNameWindowsRefuses(NameOf(newPath))) return Error{EINVAL, "rename"};
    if (!newNameFree) {
        const Result<FileStatus> taken = StatusOfPath(newPath, false);
        // Another spelling of the entry's own name is no other entry.
        if (taken && !taken->SameFileAs(*entry)) return Error{EEXIST, "rename"};
        if (!taken && taken.Code() != ENOENT) return Error{taken.Code(), "rename"};
    }
    return Success();
}

Result<void> RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
    // MoveFile never replaces an existing name. A new spelling of the entry's own name ("readme"
    // to "README") goes through a temporary name, as not every file system takes it in one step.
    // A name Windows refuses is refused here: MoveFile would cut a trailing dot or space, or take
    // "a:b" for a stream of "a".
    if (IsNameWindowsRefuses(NameOf(newPath))) return Error{EINVAL, "rename"};
    const Result<FileStatus> entry = StatusOfPath(oldPath, false);
    const Result<FileStatus> taken = StatusOfPath(newPath, false);
    if (entry && taken && taken->SameFileAs(*entry) && NameOf(oldPath) != NameOf(newPath)) {
        const std::string temporary =
            newPath + ".kavex-rename-" + std::to_string(::GetCurrentProcessId());
        if (!::MoveFileA(oldPath.c_str(), temporary.c_str())) {
            return win32::LastWindowsError("rename");
        }
        if (::MoveFileA(temporary.c_str(), newPath.c_str())) return Success();
        const Error error = win32::LastWindowsError("rename");
        (void)::MoveFileA(temporary.c_str(), oldPath.c_str());
        return error;
    }
    if (::MoveFileA(oldPath.c_str(), newPath.c_str())) return Success();
    return win32::LastWindowsError("rename");
}

Result<std::string> ExecutablePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return win32::LastWindowsError("GetModuleFileName");
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace kavex::platform
