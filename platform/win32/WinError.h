// Inside the Win32 platform layer only: Windows error codes as the errno values the engine reads
// (a file held open without sharing is EBUSY, as a file locked by another holder is on Linux), and
// the helpers the Win32 sources share.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/FileStatus.h"
#include "platform/Result.h"

namespace kavex::platform::win32 {

[[nodiscard]] int ErrnoFromWindowsError(DWORD error);
// The failure of the Win32 call that just returned, from GetLastError.
[[nodiscard]] Error LastWindowsError(const char* operation);

// True when the byte at `at` is a separator ('\\' or '/') that is no trail byte of a double-byte
// character of the process's code page.
[[nodiscard]] bool EndsWithSeparator(std::string_view path);
// Every offset of a separator in the path, trail bytes of double-byte characters left out.
[[nodiscard]] std::string::size_type LastSeparator(std::string_view path);
// folder + '\\' + name, without doubling a separator the folder ends in.
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view name);

// A number that stands for the user or group a security identifier names (equal for equal SIDs).
[[nodiscard]] std::uint32_t IdOfSid(PSID sid);

// The status of an open handle: its volume and file index as device and inode, the read-only
// attribute as the owner's write bit, the owner's SID as its id.
[[nodiscard]] Result<FileStatus> StatusOfHandle(HANDLE handle);

// 100 ns ticks since 1601 as ns since 1970.
[[nodiscard]] std::int64_t NanosecondsSinceEpoch(std::int64_t fileTime);

}  // namespace kavex::platform::win32
