/*
 * Reads and writes whole files in fixed pieces of kPieceSize, and splits paths at their
 * separators. Every splitting function finds its cut through LastSeparator. For Windows syntax it
 * walks the path forward one code-page character at a time, so a separator byte inside a
 * double-byte character is never taken for one; a Posix path is searched byte by byte.
 * ReadWholeFile builds on ReadFileBytes, and the helpers without a syntax argument pass the native
 * syntax and the process code page.
 */
#include "engine/PathHelpers.h"

#include <algorithm>
#include <cstdint>

#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

// The most bytes asked of each read or write call, and the size of the stack buffer ReadFileBytes
// reads into.
constexpr std::size_t kPieceSize = 1024;

// Calls visit(i) for each separator of the path, first to last.
template <typename Visit>
void ForEachSeparator(std::string_view path, PathSyntax syntax, const platform::CodePage& codePage,
                      Visit visit) {
    if (syntax == PathSyntax::Posix) {
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path[i] == '/') visit(i);
        }
        return;
    }
    // Forward by character: only a walk from the start tells a trail byte from a lead byte.
    for (std::size_t i = 0; i < path.size(); i += codePage.CharacterLength(path, i)) {
        if (path[i] == '\\' || path[i] == '/') visit(i);
    }
}

}  // namespace

std::size_t LastSeparator(std::string_view path, PathSyntax syntax,
                          const platform::CodePage& codePage) {
    // rfind is enough here because each byte is its own character; the Windows form must visit the
    // whole path, keeping the last separator it meets.
    if (syntax == PathSyntax::Posix) return path.rfind('/');
    std::size_t last = std::string_view::npos;
    ForEachSeparator(path, syntax, codePage, [&last](std::size_t i) { last = i; });
    return last;
}

std::int32_t SeparatorCount(std::string_view path, PathSyntax syntax,
                            const platform::CodePage& codePage) {
    std::int32_t count = 0;
    ForEachSeparator(path, syntax, codePage, [&count](std::size_t) { ++count; });
    return count;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
    platform::Result<platform::File> file = platform::File::Open(path, platform::File::Mode::Read);
    if (!file) return std::nullopt;
    const platform::Result<std::int64_t> length = file->Size();
    if (!length) return std::nullopt;
    // Read no more than the length taken at the open, even if the file grows meanwhile.
    std::string content(static_cast<std::size_t>(*length), '\0');
    std::size_t filled = 0;
    char piece[kPieceSize];
    // The loop ends early when a read returns 0 bytes: a file that shrank since the open gives
    // only the bytes read, trimmed below. Any read error discards everything read so far.
    while (filled < content.size()) {
        const platform::Result<std::size_t> count =
            file->Read(piece, std::min(kPieceSize, content.size() - filled));
        if (!count) return std::nullopt;
        if (*count == 0) break;
        content.replace(filled, *count, piece, *count);
        filled += *count;
    }
    content.resize(filled);
    return content;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
    std::optional<std::string> content = ReadFileBytes(path);
    if (!content) return false;
    // Cutting at the first NUL: the bytes "ab\0cd" give "ab". On failure `text` keeps what it
    // held.
    const std::size_t nul = content->find('\0');
    if (nul != std::string::npos) content->resize(nul);
    text = std::move(*content);
    return true;
}

bool FileExists(const std::string& path) { return platform::EntryExists(path); }

std::string DirectoryOfExecutable(std::string_view executablePath, PathSyntax syntax) {
    const std::size_t separator =
        LastSeparator(executablePath, syntax, platform::ProcessCodePage());
    // The separator is kept: "/usr/bin/x" gives "/usr/bin/", and "C:\app\run.exe" gives "C:\app\"
    // before the final '\' is dropped below. A path without a separator gives "".
    std::string directory(separator == std::string_view::npos
                              ? std::string_view{}
                              : executablePath.substr(0, separator + 1));
    if (syntax == PathSyntax::Windows && !directory.empty() && directory.back() == '\\') {
        directory.pop_back();
    }
    return directory;
}

std::string ExecutableDirectory() {
    // When the executable path cannot be had, the empty path yields an empty folder.
    return DirectoryOfExecutable(platform::ExecutablePath().ValueOr({}));
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
    (void)platform::SetReadOnly(path, false);
    platform::Result<platform::File> file =
        platform::File::Open(path, platform::File::Mode::CreateTruncate);
    if (!file) return false;
    bool written = true;
    // Writing stops at the first piece that fails, leaving a partial file.
    for (std::size_t offset = 0; offset < text.size() && written; offset += kPieceSize) {
        written = file->Write(text.substr(offset, kPieceSize)).Ok();
    }
    // Close comes first in the &&, so the file is closed even when a write failed.
    return file->Close() && written;
}

bool CopyFileReplacing(const std::string& source, const std::string& destination) {
    (void)platform::CopyFileReplacing(source, destination);
    return true;
}

std::string PathExtension(std::string_view path) {
    // i stops at 2, so a period at index 0 is never taken: ".profile" gives "", and "a.tar.gz"
    // gives "gz".
    for (std::size_t i = path.size(); i > 1; --i) {
        if (path[i - 1] == '.') return std::string(path.substr(i));
    }
    return {};
}

PathParts SplitPath(std::string_view path, PathSyntax syntax, const platform::CodePage& codePage) {
    const std::size_t separator = LastSeparator(path, syntax, codePage);
    // Without a separator both parts are empty; the name is not set to the whole path. "d/a" gives
    // "d/" and "a", and "d/" gives "d/" and "".
    if (separator == std::string_view::npos) return {};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

std::string LastPathComponent(std::string_view path, PathSyntax syntax,
                              const platform::CodePage& codePage) {
    return std::string(SplitPath(path, syntax, codePage).name);
}

std::string LastPathComponent(std::string_view path) {
    return LastPathComponent(path, kNativePathSyntax, platform::ProcessCodePage());
}

std::string DirectoryPart(std::string_view path, PathSyntax syntax,
                          const platform::CodePage& codePage) {
    return std::string(SplitPath(path, syntax, codePage).folder);
}

std::string DirectoryPart(std::string_view path) {
    return DirectoryPart(path, kNativePathSyntax, platform::ProcessCodePage());
}

}  // namespace kavex
