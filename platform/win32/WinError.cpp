/*
 * Turns Win32 failures into errno-style Errors and holds the helpers the Win32 sources share.
 * Separator search walks paths one character at a time through the process code page, so a
 * double-byte trail byte is never taken for a separator. LastSeparator, EndsWithSeparator and
 * JoinPath all build on that walk. StatusOfHandle fills a FileStatus from one open handle: its
 * file information, its optional basic info, and its owner SID. The owner is reported as the
 * running user's id when the process token matches it, and otherwise as a hash of the SID.
 */
#include "platform/win32/WinError.h"

#include <aclapi.h>

#include <cerrno>

#include "platform/CodePage.h"
#include "platform/Environment.h"

namespace kavex::platform::win32 {

// Codes not listed here fall to default and become EINVAL, along with the three invalid-name codes
// listed beside it.
int ErrnoFromWindowsError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ENOSYS;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_PARAMETER:
        default:
            return EINVAL;
    }
}

// Must be called straight after the failing Win32 call, before anything else that could overwrite
// the thread's last error.
Error LastWindowsError(const char* operation) {
    return Error{ErrnoFromWindowsError(::GetLastError()), operation};
}

namespace {

// The offsets of the separators, walking the path character by character.
template <typename Visit>
void ForEachSeparator(std::string_view path, Visit visit) {
    // CharacterLength covers a lead byte together with its trail byte, so the walk jumps past the
    // trail. For example, a two-byte character at offset 3 means offset 5 is examined next, and a
    // 0x5C at offset 4 is never tested.
    const CodePage& codePage = ProcessCodePage();
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t length = codePage.CharacterLength(path, at);
        if (length == 1 && (path[at] == '\\' || path[at] == '/')) visit(at);
        at += length;
    }
}

}  // namespace

// Returns npos when the path has no separator outside double-byte characters.
std::string::size_type LastSeparator(std::string_view path) {
    std::string::size_type last = std::string::npos;
    ForEachSeparator(path, [&](std::size_t at) { last = at; });
    return last;
}

// For example, "C:\a\" has size 5 and its last separator at 4, so this gives true. An empty path
// gives false.
bool EndsWithSeparator(std::string_view path) {
    return !path.empty() && LastSeparator(path) == path.size() - 1;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string joined(folder);
    // An empty folder yields the name alone, so JoinPath("", "x") is "x". JoinPath("C:\a", "b")
    // gives "C:\a\b", and "C:\a\" with "b" gives the same result.
    if (!joined.empty() && !EndsWithSeparator(joined)) joined += '\\';
    return joined.append(name);
}

std::uint32_t IdOfSid(PSID sid) {
    // A null or invalid SID maps to 0xFFFFFFFF, the same id StatusOfHandle reports when the owner
    // cannot be read.
    if (sid == nullptr || !::IsValidSid(sid)) return 0xFFFFFFFFu;
    // FNV-1a over the SID's bytes: a stable id, and 0 is kept free (no SID maps to root).
    const auto* bytes = static_cast<const unsigned char*>(sid);
    std::uint32_t hash = 2166136261u;
    for (DWORD i = 0; i < ::GetLengthSid(sid); ++i) hash = (hash ^ bytes[i]) * 16777619u;
    // A hash that comes out as 0 is moved to 1, so no SID ever yields 0.
    return hash == 0 ? 1 : hash;
}

// Whether the SID is the process's user, or the owner its token gives what it creates (an
// elevated administrator's files belong to the Administrators group).
static bool IsProcessOwner(PSID sid) {
    // Returns false if the token cannot be opened. For each information kind, the first
    // GetTokenInformation call only reports the needed size; a kind whose query fails is skipped,
    // not treated as an error.
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool same = false;
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        ::GetTokenInformation(token, kind, nullptr, 0, &size);
        std::string buffer(size, '\0');
        if (size == 0 || !::GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
        const PSID tokenSid = kind == TokenUser
                                  ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                  : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        if (::EqualSid(tokenSid, sid)) same = true;
    }
    ::CloseHandle(token);
    return same;
}

std::int64_t NanosecondsSinceEpoch(std::int64_t fileTime) {
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;
    // A fileTime equal to the constant gives 0, and one tick more gives 100 ns. Times before 1970
    // come out negative.
    return (fileTime - kTicksFrom1601To1970) * 100;
}

Result<FileStatus> StatusOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return LastWindowsError("fstat");
    FILE_BASIC_INFO basic{};
    // Basic info is optional: without it, changedNs falls back to the last-write time.
    const bool haveBasic =
        ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
    FileStatus status;
    status.device = info.dwVolumeSerialNumber;
    status.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A reparse point is reported as SymbolicLink even when it is a folder, so folder-only checks
    // on kind do not see it.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status.kind = FileKind::SymbolicLink;
    } else {
        status.kind = folder ? FileKind::Folder : FileKind::Regular;
    }
    // Windows has no group or other bits (its access lists decide); the read-only attribute is
    // the owner's write bit.
    status.permissions = folder ? 0700u : 0600u;
    // The read-only attribute lowers only files, to 0400; a read-only folder keeps 0700.
    if (!folder && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) status.permissions = 0400u;
    status.links = info.nNumberOfLinks;
    // The high and low halves are joined, so high 1 and low 0 give 4294967296 bytes.
    status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
    const auto ticks = [](FILETIME time) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                         time.dwLowDateTime);
    };
    status.modifiedNs = NanosecondsSinceEpoch(ticks(info.ftLastWriteTime));
    status.changedNs = haveBasic ? NanosecondsSinceEpoch(basic.ChangeTime.QuadPart)
                                 : status.modifiedNs;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
        // GetSecurityInfo allocates the descriptor, and owner points into it, so the owner is read
        // before LocalFree releases it. An owner that matches the process reports RunningUserId,
        // so comparisons with the running user succeed even for an elevated administrator's files.
        status.owner = IsProcessOwner(owner) ? RunningUserId() : IdOfSid(owner);
        ::LocalFree(descriptor);
    } else {
        status.owner = 0xFFFFFFFFu;
    }
    return status;
}

}  // namespace kavex::platform::win32
