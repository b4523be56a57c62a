// Paths, attributes, folder listings, renames and copies. Paths are byte strings used as given.
//
//   if (kavex::platform::GetPathKind(path) == PathKind::Folder) { ... }
//   int error = kavex::platform::RenameNoReplace(oldPath, newPath);  // 0 or an errno
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavex::platform {

enum class PathKind { Folder, NotFolder, Unreadable };

// What the path names, following symbolic links; Unreadable when it cannot be examined (missing).
[[nodiscard]] PathKind GetPathKind(const std::string& path);

// True when an entry of that name exists, including a symbolic link whose target is missing.
[[nodiscard]] bool EntryExists(const std::string& path);

// The length of a file; 0 for a folder; nothing when the path cannot be examined.
[[nodiscard]] std::optional<std::int64_t> FileLength(const std::string& path);

// A file is read-only when none of its three write permission bits is set. A missing path is not.
[[nodiscard]] bool IsReadOnly(const std::string& path);
// Setting removes all write bits; clearing adds the owner's write bit. No other bit changes.
bool SetReadOnly(const std::string& path, bool readOnly);

struct DirectoryEntry {
    std::string name;
    bool isFolder = false;   // what the entry leads to, through a symbolic link too
    bool isSymlink = false;  // the entry itself is a symbolic link
};

// Every entry of the folder, hidden ones too, never "." or "..", in the file system's order.
// Nothing when the folder cannot be read.
[[nodiscard]] std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& folder);

// An open folder, for walking a tree one level at a time relative to its parent, so a path's length
// never limits the depth and no link below the first folder is followed.
class Folder {
public:
    // The folder the path names, following links as given. IsOpen() false on failure, Error() why.
    static Folder Open(const std::string& path);

    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    [[nodiscard]] bool IsOpen() const { return m_nFd >= 0; }
    [[nodiscard]] int Error() const { return m_nError; }
    // The subfolder of that name; a symbolic link is never followed (it fails with ELOOP/ENOTDIR).
    [[nodiscard]] Folder OpenChild(const std::string& name) const;
    // The folder's parent, reached through "..".
    [[nodiscard]] Folder OpenParent() const;
    // Every entry, as ListDirectory; nothing (and Error() set) when it cannot be read.
    [[nodiscard]] std::optional<std::vector<DirectoryEntry>> List();
    // Whether this is still the folder with that device and inode.
    [[nodiscard]] bool Is(std::uint64_t device, std::uint64_t inode) const;
    [[nodiscard]] std::uint64_t Device() const { return m_nDevice; }
    [[nodiscard]] std::uint64_t Inode() const { return m_nInode; }

private:
    static Folder FromDescriptor(int fd, int error);

    int m_nFd = -1;
    int m_nError = 0;
    std::uint64_t m_nDevice = 0;
    std::uint64_t m_nInode = 0;
};

// Renames without ever replacing an existing target: 0 on success, else an errno (EEXIST when the
// target exists). Works where the file system lacks RENAME_NOREPLACE (folders too), and renames an
// entry to a spelling that a case-insensitive file system takes as its own name ("readme" to
// "README").
[[nodiscard]] int RenameNoReplace(const std::string& oldPath, const std::string& newPath);

// Copies a file over its destination (created or replaced). False when anything failed.
bool CopyFileReplacing(const std::string& source, const std::string& destination);

// The full path of the running executable.
[[nodiscard]] std::string ExecutablePath();

}  // namespace kavex::platform
