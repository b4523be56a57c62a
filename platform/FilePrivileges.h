// What the kernel takes from a file when its contents change: the setuid and setgid bits (on a
// write by a process without CAP_FSETID, such as a non-root owner) and its capabilities (the
// `security.capability` attribute, on any write, root's too). Taken before a rewrite in place and
// put back after it, where the process may.
//
//   const kavex::platform::FilePrivileges kept = kavex::platform::TakePrivileges(file);
//   ... write ...
//   (void)kavex::platform::RestorePrivileges(file, kept);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/File.h"
#include "platform/Result.h"

namespace kavex::platform {

struct FilePrivileges {
    std::uint32_t setIdBits = 0;            // the S_ISUID and S_ISGID bits the file had
    std::optional<std::string> capability;  // the raw attribute, when the file had one

    bool operator==(const FilePrivileges&) const = default;
};

[[nodiscard]] FilePrivileges TakePrivileges(const File& file);

// Puts back what a write took and nothing else; fails with the first step that failed (EPERM where
// only a privileged process may set it: capabilities, setgid for a group the process is not in,
// anything on another user's file).
[[nodiscard]] Result<void> RestorePrivileges(const File& file, const FilePrivileges& privileges);

}  // namespace kavex::platform
