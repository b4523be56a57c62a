// Whole-file input and output and path splitting. On this system '/' alone separates the parts of
// a path and a backslash is an ordinary byte of a name (the second byte of 表 or ソ in code page
// 932 is one). A Windows build splits at '\' and '/' but never at the second byte of a
// double-byte character.
//
//   std::string text;
//   if (kavex::ReadWholeFile(path, text)) { ... }       // text ends at the file's first NUL
//   kavex::DirectoryPart(p) + kavex::LastPathComponent(p) == p  // for every p with a separator
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/CodePage.h"

namespace kavex {

// The file's bytes up to its first NUL. False, with `text` untouched, when it cannot be opened or
// read (missing, a folder, in use by another holder).
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& text);
// All the file's bytes, NULs included; nothing when it cannot be opened or read.
[[nodiscard]] std::optional<std::string> ReadFileBytes(const std::string& path);
// True when an entry of that name exists (file or folder); false for the empty path.
[[nodiscard]] bool FileExists(const std::string& path);
// The running executable's folder, without a final '\' (a final '/' stays).
[[nodiscard]] std::string ExecutableDirectory();
// Writes `text` as the file's whole content, clearing its read-only attribute first.
bool WriteWholeFile(const std::string& path, std::string_view text);
// Copies source over destination. Always true: callers do not look at the outcome.
bool CopyFileReplacing(const std::string& source, const std::string& destination);

// How paths are split: Posix at '/' alone; Windows at '\' and '/', skipping the second byte of each
// double-byte character of the code page.
enum class PathSyntax { Posix, Windows };

#if defined(_WIN32)
inline constexpr PathSyntax kNativePathSyntax = PathSyntax::Windows;
#else
inline constexpr PathSyntax kNativePathSyntax = PathSyntax::Posix;
#endif

// The index of the last separator of the path; npos when there is none.
[[nodiscard]] std::size_t LastSeparator(std::string_view path, PathSyntax syntax,
                                        const platform::CodePage& codePage);
// How many separators the path holds: its depth.
[[nodiscard]] std::int32_t SeparatorCount(std::string_view path, PathSyntax syntax,
                                          const platform::CodePage& codePage);

// The bytes after the last period at index 1 or later; empty when there is none.
[[nodiscard]] std::string PathExtension(std::string_view path);
// The bytes after the last separator; empty without separator or when the path ends in one.
[[nodiscard]] std::string LastPathComponent(std::string_view path);
[[nodiscard]] std::string LastPathComponent(std::string_view path, PathSyntax syntax,
                                            const platform::CodePage& codePage);
// The bytes up to and including the last separator; empty without separator.
[[nodiscard]] std::string DirectoryPart(std::string_view path);
[[nodiscard]] std::string DirectoryPart(std::string_view path, PathSyntax syntax,
                                        const platform::CodePage& codePage);

// DirectoryPart and LastPathComponent at once, as views of the path (both empty without
// separator).
struct PathParts {
    std::string_view folder;
    std::string_view name;
};
[[nodiscard]] PathParts SplitPath(std::string_view path, PathSyntax syntax,
                                  const platform::CodePage& codePage);

// ExecutableDirectory for a given executable path; a Windows one loses its final '\'.
[[nodiscard]] std::string DirectoryOfExecutable(std::string_view executablePath,
                                                PathSyntax syntax = kNativePathSyntax);

}  // namespace kavex
