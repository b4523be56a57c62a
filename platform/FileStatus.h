// What the file system says about one file: its identity, kind, owner, permissions, length and
// times, as the platform's own neutral values.
//
//   kavex::platform::Result<FileStatus> status = kavex::platform::StatusOf(path);
//   if (status && status->kind == FileKind::Folder) { ... }
#pragma once

#include <cstdint>

namespace kavex::platform {

enum class FileKind { Regular, Folder, SymbolicLink, Other };

struct FileStatus {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileKind kind = FileKind::Other;
    std::uint32_t permissions = 0;  // the 07777 bits of the mode
    std::uint32_t owner = 0;        // the user id
    std::uint64_t links = 0;        // how many names the file has; 0 once removed
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;  // the last change of the contents, in ns since the epoch
    std::int64_t changedNs = 0;   // the last change of the contents or of the inode (mode, ...)

    // The same file: the same device and inode.
    [[nodiscard]] bool SameFileAs(const FileStatus& other) const {
        return device == other.device && inode == other.inode;
    }
};

// Permission bits by name, as the platform's values (the same as the POSIX ones).
inline constexpr std::uint32_t kOwnerWrite = 0200;
inline constexpr std::uint32_t kSetIdBits = 06000;  // set-user-id and set-group-id
inline constexpr std::uint32_t kAnyWrite = 0222;
inline constexpr std::uint32_t kGroupOrOthersWrite = 0022;
inline constexpr std::uint32_t kGroupOrOthersAny = 0077;

}  // namespace kavex::platform
