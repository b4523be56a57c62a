// Paths, attributes, folder listings, renames and copies. Paths are byte strings used as given.
//
//   if (kavex::platform::GetPathKind(path) == PathKind::Folder) { ... }
//   Result<void> renamed = kavex::platform::RenameNoReplace(oldPath, newPath);
//   if (!renamed && renamed.Code() == EEXIST) { ... }
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileStatus.h"
#include "platform/Result.h"

namespace kavex::platform {

enum class PathKind { Folder, NotFolder, Unreadable };

// What the path names, following symbolic links; Unreadable when it cannot be examined (missing).
[[nodiscard]] PathKind GetPathKind(const std::string& path);

// True when an entry of that name exists, including a symbolic link whose target is missing.
[[nodiscard]] bool EntryExists(const std::string& path);

// What the path names, following symbolic links.
[[nodiscard]] Result<FileStatus> StatusOf(const std::string& path);

// The target of a symbolic link as it is written (EINVAL when the path names no link).
[[nodiscard]] Result<std::string> ReadLinkTarget(const std::string& path);

// The length of a file; 0 for a folder.
[[nodiscard]] Result<std::int64_t> FileLength(const std::string& path);

// A file is read-only when none of its three write permission bits is set. A missing path is not.
[[nodiscard]] bool IsReadOnly(const std::string& path);
// Setting removes all write bits; clearing adds the owner's write bit. No other bit changes.
Result<void> SetReadOnly(const std::string& path, bool readOnly);
// Sets the permission bits (the 07777 part of the mode) of what the path names.
Result<void> SetPermissions(const std::string& path, std::uint32_t permissions);

// Removes a file's name (never a folder).
Result<void> RemoveFile(const std::string& path);

// Makes the folder and the missing ones above it; one that exists already is no failure.
Result<void> CreateFolders(const std::string& folder);
// The same, each folder made readable, writable and enterable by the user alone.
Result<void> CreatePrivateFolders(const std::string& folder);

// Makes one folder, readable, writable and enterable by the user alone; EEXIST when the name is
// taken.
[[nodiscard]] Result<void> CreatePrivateFolder(const std::string& folder);
// Removes an empty folder.
Result<void> RemoveEmptyFolder(const std::string& folder);
// The process's current folder.
[[nodiscard]] Result<std::string> CurrentFolder();
// The path taken from the current folder when it is relative; the empty path stays empty.
[[nodiscard]] Result<std::string> AbsolutePath(const std::string& path);

struct DirectoryEntry {
    std::string name;
    bool isFolder = false;   // what the entry leads to, through a symbolic link too
    bool isSymlink = false;  // the entry itself is a symbolic link
    // With ListDetail::Status: the entry's own status (a link's, not its target's), when it could
    // be taken (an entry removed meanwhile has none).
    std::optional<FileStatus> status;
};

enum class ListDetail { Names, Status };

// Every entry of the folder, hidden ones too, never "." or "..", in the file system's order.
[[nodiscard]] Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& folder);

// An open folder, for walking a tree one level at a time relative to its parent, so a path's length
// never limits the depth and no link below the first folder is followed.
class Folder {
public:
    // The folder the path names, following links as given.
    static Result<Folder> Open(const std::string& path);

    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    [[nodiscard]] bool IsOpen() const { return m_nFd >= 0; }
    // The subfolder of that name; a symbolic link is never followed (it fails with ELOOP/ENOTDIR).
    [[nodiscard]] Result<Folder> OpenChild(const std::string& name) const;
    // The folder's parent, reached through "..".
    [[nodiscard]] Result<Folder> OpenParent() const;
    // Every entry, as ListDirectory; with ListDetail::Status each with its own status too.
    [[nodiscard]] Result<std::vector<DirectoryEntry>> List(
        ListDetail detail = ListDetail::Names) const;
    // The status of the entry of that name itself, never following a symbolic link.
    [[nodiscard]] Result<FileStatus> EntryStatus(const std::string& name) const;
    // Renames an entry of this folder within it, as RenameNoReplace does, never following a link
    // on the way: both names are the folder's own.
    [[nodiscard]] Result<void> RenameNoReplace(const std::string& oldName,
                                               const std::string& newName) const;
    [[nodiscard]] int Descriptor() const { return m_nFd; }
#if defined(_WIN32)
    // The path the folder was opened by: Windows reaches its entries by their paths.
    [[nodiscard]] const std::string& Path() const { return m_sPath; }
#endif
    [[nodiscard]] Result<FileStatus> Status() const;
    // Makes the folder's entries (names created, renamed, removed) durable.
    [[nodiscard]] Result<void> Sync() const;
    // Makes everything written to the folder's file system so far durable (syncfs).
    [[nodiscard]] Result<void> SyncFileSystem() const;
    // Whether this is still the folder with that device and inode.
    [[nodiscard]] bool Is(std::uint64_t device, std::uint64_t inode) const;
    [[nodiscard]] std::uint64_t Device() const { return m_nDevice; }
    [[nodiscard]] std::uint64_t Inode() const { return m_nInode; }

private:
    static Result<Folder> FromDescriptor(int fd, const char* operation);

    int m_nFd = -1;
#if defined(_WIN32)
    std::string m_sPath;  // Windows opens children by path: the folder's own, as opened
#endif
    std::uint64_t m_nDevice = 0;
    std::uint64_t m_nInode = 0;
};

// Renames without ever replacing an existing target (EEXIST when the target exists). Works where
// the file system lacks RENAME_NOREPLACE (folders too), and renames an entry to a spelling that a
// case-insensitive file system takes as its own name ("readme" to "README").
[[nodiscard]] Result<void> RenameNoReplace(const std::string& oldPath, const std::string& newPath);

// What RenameNoReplace(oldPath, newPath) would return for a new name in the entry's own folder,
// told without renaming: EEXIST for a name another entry holds (another spelling of the entry's
// own name is no other entry), the failure of a name the system cannot hold or reach, or of what
// keeps the entry from being renamed there (the folder's permissions, its sticky bit, an immutable
// or append-only flag, a read-only file system). With `newNameFree` the new name is taken as free
// whatever holds it now. A file system that refuses some characters only when asked to write them
// is not foreseen.
[[nodiscard]] Result<void> ProbeRenameNoReplace(const std::string& oldPath,
                                                const std::string& newPath,
                                                bool newNameFree = false);

// Copies a file over its destination (created or replaced).
Result<void> CopyFileReplacing(const std::string& source, const std::string& destination);

// The full path of the running executable.
[[nodiscard]] Result<std::string> ExecutablePath();

}  // namespace kavex::platform
