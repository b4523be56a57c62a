// A file opened without sharing: every open takes an exclusive, non-blocking lock, so a file that
// another holder has open fails to open here, as on a system with share modes.
//
//   kavex::platform::Result<File> file = kavex::platform::File::Open(path, File::Mode::Read);
//   if (!file) return false;  // file.Failure().code holds the errno
//   kavex::platform::Result<std::size_t> count = file->Read(buffer, sizeof buffer);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/FileStatus.h"
#include "platform/FileSystem.h"
#include "platform/Result.h"

namespace kavex::platform {

class File {
public:
    enum class Mode {
        Read,            // an existing file, for reading
        ReadWrite,       // an existing file, for reading and writing in place; nothing is cut
        CreateTruncate,  // for writing: created when missing, cut to length 0 once locked
    };

    // Only a regular file opens (a folder fails with EISDIR; a FIFO, socket or device with EINVAL),
    // and the open never waits.
    static Result<File> Open(const std::string& path, Mode mode);
    // What the caller already knows of an entry it opens in a folder.
    enum class Known {
        Nothing,
        // The folder's listing saw a regular file of that name, so its kind is not asked again
        // before the open. What stands there now is still checked on the descriptor: a link is
        // never followed, and anything that is not a regular file (a device put there since
        // included, opened without waiting and never as a terminal) is closed and refused.
        RegularFile,
    };

    // The same for an entry of an open folder, by its name there; a symbolic link is never
    // followed (ELOOP), and an entry that is not a regular file is not even opened (unless the
    // caller knows it for one).
    static Result<File> OpenInFolder(const Folder& folder, const std::string& name, Mode mode,
                                     Known known = Known::Nothing);
    // For reading and writing, without the lock (TryLock takes it), whatever kind of file the name
    // holds, never through a symbolic link (ELOOP), and never waiting: for files whose kind and
    // owner the caller checks on the open file before it trusts them.
    static Result<File> OpenUnlockedNoFollow(const std::string& path);
    // A new file of a unique name, readable and writable by the user alone, not locked.
    // `pathTemplate` ends in "XXXXXX", which is replaced by the name's unique part.
    static Result<File> CreateUnique(std::string& pathTemplate);
    // A new file with no name in the folder, readable and writable by the user alone, for writing
    // whole before LinkAs names it: a crash before leaves nothing. EOPNOTSUPP (EISDIR or EINVAL on
    // older systems) where the file system makes no such file.
    static Result<File> CreateUnnamed(const std::string& folder);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    [[nodiscard]] bool IsOpen() const { return m_nFd >= 0; }
    [[nodiscard]] int Descriptor() const { return m_nFd; }

    [[nodiscard]] Result<FileStatus> Status() const;
    // What the file was when it was opened (Open, OpenInFolder), before any byte was read or
    // written; nothing for a file opened another way.
    [[nodiscard]] const std::optional<FileStatus>& OpenedStatus() const { return m_openedStatus; }
    // Takes `now`, this very file's status taken again by its name, as what OpenedStatus answers
    // from here on: for a file held open from its read to its rewrite, checked as it is before the
    // rewrite's first write.
    void StatusTakenAgain(const FileStatus& now) { m_openedStatus = now; }
    [[nodiscard]] Result<std::int64_t> Size() const;
    // Takes the exclusive lock without waiting: EBUSY while another holder has it.
    [[nodiscard]] Result<void> TryLock();
    // Reads up to `capacity` bytes at the current offset: the count read, 0 at the end.
    [[nodiscard]] Result<std::size_t> Read(char* buffer, std::size_t capacity);
    // Reads exactly `size` bytes at `offset`; a file that ends before fails with code 0.
    [[nodiscard]] Result<void> ReadExactlyAt(std::uint64_t offset, std::size_t size,
                                             char* buffer) const;
    // Writes all bytes at the given offset (retrying short writes).
    [[nodiscard]] Result<void> WriteAt(std::int64_t offset, std::string_view bytes) {
        return WriteAll(bytes, offset);
    }
    // Writes all bytes at the current offset.
    [[nodiscard]] Result<void> Write(std::string_view bytes) {
        return WriteAll(bytes, std::nullopt);
    }
    // Writes the parts one after the other at the current offset, in one call where the system
    // takes them whole.
    [[nodiscard]] Result<void> WriteParts(std::span<const std::string_view> parts);
    // Names a file CreateUnnamed made; EEXIST when the name is taken.
    [[nodiscard]] Result<void> LinkAs(const std::string& path) const;
    [[nodiscard]] Result<void> Truncate(std::int64_t length);
    // Sets the permission bits (the 07777 part of the mode).
    [[nodiscard]] Result<void> SetPermissions(std::uint32_t permissions);
    [[nodiscard]] Result<void> Sync();
    // Lets the system drop the file's pages from its cache (those on the disk already): for files
    // kept but seldom read again. A hint; nothing to report.
    void DropCachedPages() const;
    // Closes and reports whether the close succeeded; the file is closed either way.
    [[nodiscard]] Result<void> Close();

private:
    explicit File(int fd, std::optional<FileStatus> opened = std::nullopt)
        : m_nFd(fd), m_openedStatus(opened) {}
    static Result<File> Checked(int fd, Mode mode);
    // Retries short writes; at the offset when given, else at the current offset.
    Result<void> WriteAll(std::string_view bytes, std::optional<std::int64_t> offset);

    int m_nFd = -1;
    std::optional<FileStatus> m_openedStatus;
};

}  // namespace kavex::platform
