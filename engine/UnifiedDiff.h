// What a dry run would change, as a unified diff in git's format: for each file whose contents or
// path would change a "diff --git" block, with "rename from" / "rename to" for a new path (a
// renamed folder shows as new paths of the files below it) and hunks with three lines of context
// for new contents, or "Binary files ... differ" where a NUL comes before the last change. The
// edit script comes from dtl; only the text around it is ours.
//
//   kavex::RunDiff diff("/home/me");
//   diff.AddRewrite("./d/a.txt", oldBytes, newBytes);  // as the dry run tells them
//   diff.AddRename("./d", "./e");
//   kavex::RunDiffText text = diff.Text({{"./d", true}, {"./d/a.txt", false}}, "/home/me");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavex {

// The hunks ("@@" lines and the lines under them) that turn oldBytes into newBytes; empty when
// they are equal. Lines end at line feeds; a carriage return stays part of its line.
[[nodiscard]] std::string UnifiedHunks(std::string_view oldBytes, std::string_view newBytes);
// True where either side holds a NUL before the last byte that differs.
[[nodiscard]] bool IsBinaryChange(std::string_view oldBytes, std::string_view newBytes);

// A path as a diff header shows it: in double quotes with C escapes when it holds a control byte,
// a double quote or a backslash, else as it is.
[[nodiscard]] std::string QuotedDiffPath(std::string_view path);

// The path made absolute from `currentFolder` with "." and ".." names taken away by the letters
// (as the path is written, not as links lead), without a trailing slash.
[[nodiscard]] std::string LexicalAbsolutePath(std::string_view path,
                                              std::string_view currentFolder);
// The folder that holds every path's entry, as LexicalAbsolutePath gives it.
[[nodiscard]] std::string CommonParentFolder(const std::vector<std::string>& paths,
                                             std::string_view currentFolder);
// A path given by LexicalAbsolutePath relative to `folder` (the same kind of path); the path
// itself when it is not below the folder.
[[nodiscard]] std::string PathRelativeTo(const std::string& absolutePath,
                                         const std::string& folder);

// A listed entry of the run, in the list's order.
struct DiffEntry {
    std::string path;
    bool folder = false;  // a folder itself has no block: the files below it show its new name
};

struct FolderRename {
    std::string oldPath;  // relative to the diff's folder, in the output's bytes
    std::string newPath;
};

struct RunDiffText {
    std::string patch;
    // Renames of folders with no shown file below them: a diff has no way to say them.
    std::vector<FolderRename> renamesNotShown;
};

class RunDiff {
public:
    // The bytes shown (paths and lines) as `shown` makes them from the run's bytes; by default
    // as they are.
    using Conversion = std::function<std::string(std::string_view)>;

    // Relative paths are taken from `currentFolder`.
    explicit RunDiff(std::string currentFolder, Conversion shown = {});

    // Keeps the hunks only, not the bytes.
    void AddRewrite(const std::string& path, std::string_view oldBytes, std::string_view newBytes);
    // A rename within the entry's folder.
    void AddRename(const std::string& oldPath, const std::string& newPath);

    // The blocks of the entries (each once, however often it is listed) whose contents or path
    // change, paths relative to `folder` (an absolute folder, as CommonParentFolder gives it).
    [[nodiscard]] RunDiffText Text(const std::vector<DiffEntry>& entries,
                                   const std::string& folder) const;

private:
    struct Rewrite {
        bool binary = false;
        std::string hunks;  // already converted
    };

    [[nodiscard]] std::string Key(const std::string& path) const;
    [[nodiscard]] std::string NewPath(const std::string& key) const;
    [[nodiscard]] std::string Shown(std::string_view bytes) const;

    std::string m_sCurrentFolder;
    Conversion m_shown;
    std::map<std::string, Rewrite> m_rewrites;     // by LexicalAbsolutePath
    std::map<std::string, std::string> m_newNames;  // the new last name by the old absolute path
};

}  // namespace kavex
