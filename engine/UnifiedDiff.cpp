#include "engine/UnifiedDiff.h"

#include <dtl.hpp>  // in dtl's own folder

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <unordered_set>

namespace kavex {
namespace {

constexpr std::size_t kContextLines = 3;

using Lines = std::vector<std::string_view>;

// The lines of the bytes, each with its line feed (the last one may have none).
Lines SplitLines(std::string_view bytes) {
    Lines lines;
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t feed = bytes.find('\n', begin);
        const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed + 1;
        lines.push_back(bytes.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

struct Edit {
    char mark;  // ' ' both sides, '-' old side only, '+' new side only
    std::string_view line;
};

// The most lines of each side one edit script is sought for: dtl takes time in proportion to the
// lines times the lines removed, and a replacement may change every line of a long file.
constexpr std::size_t kMostLinesCompared = 2000;

Lines Piece(const Lines& lines, std::size_t begin, std::size_t end) {
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                 lines.begin() + static_cast<std::ptrdiff_t>(end));
}

// dtl's shortest edit script between the lines, each run of changes written as diff writes it: the
// old side's lines first.
void AppendShortestScript(const Lines& oldLines, const Lines& newLines, std::vector<Edit>& edits) {
    dtl::Diff<std::string_view, Lines> diff(oldLines, newLines);
    diff.compose();
    std::vector<Edit> added;
    for (const auto& [line, info] : diff.getSes().getSequence()) {
        if (info.type == dtl::SES_ADD) {
            added.push_back({'+', line});
            continue;
        }
        if (info.type == dtl::SES_COMMON) {
            edits.insert(edits.end(), added.begin(), added.end());
            added.clear();
        }
        edits.push_back({info.type == dtl::SES_DELETE ? '-' : ' ', line});
    }
    edits.insert(edits.end(), added.begin(), added.end());
}

bool ShareNoLine(const Lines& oldLines, const Lines& newLines) {
    constexpr std::size_t kFewPairs = 64;  // compared pair by pair rather than through a hash set
    if (oldLines.size() * newLines.size() <= kFewPairs) {
        return std::none_of(oldLines.begin(), oldLines.end(), [&](std::string_view line) {
            return std::find(newLines.begin(), newLines.end(), line) != newLines.end();
        });
    }
    const std::unordered_set<std::string_view> oldSet(oldLines.begin(), oldLines.end());
    return std::none_of(newLines.begin(), newLines.end(),
                        [&](std::string_view line) { return oldSet.contains(line); });
}

// The edit script between two pieces of lines. Pieces without a line in common need no search;
// a long piece of as many lines on each side is compared a part at a time.
void AppendPieceScript(const Lines& oldLines, const Lines& newLines, std::vector<Edit>& edits) {
    if (ShareNoLine(oldLines, newLines)) {
        for (const std::string_view line : oldLines) edits.push_back({'-', line});
        for (const std::string_view line : newLines) edits.push_back({'+', line});
    } else if (oldLines.size() == newLines.size() && oldLines.size() > kMostLinesCompared) {
        for (std::size_t begin = 0; begin < oldLines.size(); begin += kMostLinesCompared) {
            const std::size_t end = std::min(oldLines.size(), begin + kMostLinesCompared);
            AppendPieceScript(Piece(oldLines, begin, end), Piece(newLines, begin, end), edits);
        }
    } else {
        AppendShortestScript(oldLines, newLines, edits);
    }
}

// The edit script between the lines where both sides differ. Replacements never add or take away a
// line feed, so the sides of a run have as many lines, each in its place: they are compared piece
// by piece between the lines left as they were, so a file changed on every line takes time in
// proportion to its length.
void AppendMiddleScript(const Lines& oldLines, const Lines& newLines, std::vector<Edit>& edits) {
    if (oldLines.size() != newLines.size()) {
        AppendPieceScript(oldLines, newLines, edits);
        return;
    }
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= oldLines.size(); ++i) {
        const bool kept = i < oldLines.size() && oldLines[i] == newLines[i];
        if (i < oldLines.size() && !kept) continue;
        if (i > begin) AppendPieceScript(Piece(oldLines, begin, i), Piece(newLines, begin, i), edits);
        if (kept) edits.push_back({' ', oldLines[i]});
        begin = i + 1;
    }
}

// Where the lines begin that hold `position` and the `count` lines before it.
std::size_t StartOfLines(std::string_view text, std::size_t position, std::size_t count) {
    std::size_t start = position;
    for (std::size_t i = 0; i <= count && start > 0; ++i) {
        const std::size_t feed = text.rfind('\n', start - 1);
        start = feed == std::string_view::npos ? 0 : feed + 1;
        if (i < count && start > 0) --start;  // into the line before
    }
    return start;
}

// Where the lines end that hold `position` and the `count` lines after it.
std::size_t EndOfLines(std::string_view text, std::size_t position, std::size_t count) {
    std::size_t end = position;
    for (std::size_t i = 0; i <= count && end < text.size(); ++i) {
        const std::size_t feed = text.find('\n', end);
        end = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    return end;
}

// The part of both texts the hunks can show: the lines from the first byte that differs to the
// last, with the lines of context around them. The bytes before and after are the same on both
// sides, so a long file is split into lines only where it changed.
struct ChangedPart {
    std::string_view oldPart;
    std::string_view newPart;
    std::size_t linesBefore = 0;
};

ChangedPart FindChangedPart(std::string_view oldBytes, std::string_view newBytes) {
    const std::size_t shorter = std::min(oldBytes.size(), newBytes.size());
    const std::size_t head = static_cast<std::size_t>(
        std::mismatch(oldBytes.begin(), oldBytes.begin() + static_cast<std::ptrdiff_t>(shorter),
                      newBytes.begin())
            .first -
        oldBytes.begin());
    std::size_t tail = 0;
    while (tail < shorter - head &&
           oldBytes[oldBytes.size() - 1 - tail] == newBytes[newBytes.size() - 1 - tail]) {
        ++tail;
    }
    // One line more than the context on each side: the line scripts find the exact lines.
    const std::size_t start = StartOfLines(oldBytes, head, kContextLines + 1);
    const std::size_t oldEnd = EndOfLines(oldBytes, oldBytes.size() - tail, kContextLines + 1);
    const std::size_t newEnd = newBytes.size() - (oldBytes.size() - oldEnd);
    ChangedPart part;
    part.oldPart = oldBytes.substr(start, oldEnd - start);
    part.newPart = newBytes.substr(start, newEnd - start);
    part.linesBefore = static_cast<std::size_t>(
        std::count(oldBytes.begin(), oldBytes.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
    return part;
}

struct EditScript {
    std::vector<Edit> edits;
    std::size_t linesBefore = 0;  // lines both sides begin with that are left out of the edits
};

// The edit script from the old lines to the new: the lines both sides begin and end with (of
// those, only what the first and the last change show as context), and a script for those between.
EditScript MakeEditScript(const Lines& oldLines, const Lines& newLines) {
    std::size_t head = 0;
    while (head < oldLines.size() && head < newLines.size() && oldLines[head] == newLines[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < oldLines.size() - head && tail < newLines.size() - head &&
           oldLines[oldLines.size() - 1 - tail] == newLines[newLines.size() - 1 - tail]) {
        ++tail;
    }
    EditScript script;
    script.linesBefore = head > kContextLines ? head - kContextLines : 0;
    std::vector<Edit>& edits = script.edits;
    for (std::size_t i = script.linesBefore; i < head; ++i) edits.push_back({' ', oldLines[i]});
    const auto middle = [&](const Lines& lines) {
        return Lines(lines.begin() + static_cast<std::ptrdiff_t>(head),
                     lines.end() - static_cast<std::ptrdiff_t>(tail));
    };
    AppendMiddleScript(middle(oldLines), middle(newLines), edits);
    const std::size_t tailKept = std::min(tail, kContextLines);
    for (std::size_t i = oldLines.size() - tail; i < oldLines.size() - tail + tailKept; ++i) {
        edits.push_back({' ', oldLines[i]});
    }
    return script;
}

// "-start,count" as diff writes it: a count of 1 is left out, and an empty side starts at the line
// before it.
std::string HunkRange(char side, std::size_t before, std::size_t count) {
    std::string range(1, side);
    range += std::to_string(count == 0 ? before : before + 1);
    if (count != 1) range += "," + std::to_string(count);
    return range;
}

void AppendHunk(const std::vector<Edit>& edits, std::size_t begin, std::size_t end,
                std::size_t oldBefore, std::size_t newBefore, std::string& text) {
    std::size_t oldCount = 0;
    std::size_t newCount = 0;
    for (std::size_t i = begin; i < end; ++i) {
        oldCount += edits[i].mark != '+';
        newCount += edits[i].mark != '-';
    }
    text += "@@ " + HunkRange('-', oldBefore, oldCount) + " " +
            HunkRange('+', newBefore, newCount) + " @@\n";
    for (std::size_t i = begin; i < end; ++i) {
        text += edits[i].mark;
        text += edits[i].line;
        if (!edits[i].line.ends_with('\n')) text += "\n\\ No newline at end of file\n";
    }
}

// The names of a path, "." and ".." taken away by the letters.
std::vector<std::string_view> AbsoluteNames(std::string_view path, std::string_view currentFolder) {
    std::vector<std::string_view> names;
    const auto take = [&names](std::string_view part) {
        while (!part.empty()) {
            const std::size_t slash = part.find('/');
            const std::string_view name = part.substr(0, slash);
            if (name == "..") {
                if (!names.empty()) names.pop_back();
            } else if (!name.empty() && name != ".") {
                names.push_back(name);
            }
            if (slash == std::string_view::npos) break;
            part.remove_prefix(slash + 1);
        }
    };
    if (!path.starts_with('/')) take(currentFolder);
    take(path);
    return names;
}

std::string JoinAbsolute(const std::vector<std::string_view>& names) {
    if (names.empty()) return "/";
    std::string path;
    for (const std::string_view name : names) path.append("/").append(name);
    return path;
}

// "--- a/name", with a tab after a name holding a space, as git writes it, so that patch(1) finds
// where the name ends.
std::string FileLine(std::string_view marker, const std::string& quoted) {
    std::string line(marker);
    line += " " + quoted;
    if (quoted.find(' ') != std::string::npos) line += '\t';
    return line + "\n";
}

bool IsBelow(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

std::string UnifiedHunks(std::string_view oldBytes, std::string_view newBytes) {
    if (oldBytes == newBytes) return {};
    const ChangedPart part = FindChangedPart(oldBytes, newBytes);
    const EditScript script = MakeEditScript(SplitLines(part.oldPart), SplitLines(part.newPart));
    const std::vector<Edit>& edits = script.edits;
    std::string text;
    // Lines of each side before edits[position].
    std::size_t oldBefore = part.linesBefore + script.linesBefore;
    std::size_t newBefore = oldBefore;
    std::size_t position = 0;
    const auto advanceTo = [&](std::size_t index) {
        for (; position < index; ++position) {
            oldBefore += edits[position].mark != '+';
            newBefore += edits[position].mark != '-';
        }
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i].mark == ' ') continue;
        // Changes with at most twice the context between them share a hunk, as in git's diffs.
        std::size_t lastChange = i;
        for (std::size_t j = i + 1; j < edits.size() && j - lastChange <= 2 * kContextLines + 1;
             ++j) {
            if (edits[j].mark != ' ') lastChange = j;
        }
        const std::size_t begin = i >= kContextLines ? i - kContextLines : 0;
        const std::size_t end = std::min(edits.size(), lastChange + 1 + kContextLines);
        advanceTo(begin);
        AppendHunk(edits, begin, end, oldBefore, newBefore, text);
        i = lastChange;
    }
    return text;
}

bool IsBinaryChange(std::string_view oldBytes, std::string_view newBytes) {
    if (oldBytes == newBytes) return false;
    const std::size_t shorter = std::min(oldBytes.size(), newBytes.size());
    std::size_t tail = 0;
    while (tail < shorter &&
           oldBytes[oldBytes.size() - 1 - tail] == newBytes[newBytes.size() - 1 - tail]) {
        ++tail;
    }
    // Everything before the common end holds the last change.
    return oldBytes.substr(0, oldBytes.size() - tail).find('\0') != std::string_view::npos ||
           newBytes.substr(0, newBytes.size() - tail).find('\0') != std::string_view::npos;
}

std::string QuotedDiffPath(std::string_view path) {
    const auto needsEscape = [](char byte) {
        const auto value = static_cast<unsigned char>(byte);
        return value < 0x20 || value == 0x7F || byte == '"' || byte == '\\';
    };
    if (std::none_of(path.begin(), path.end(), needsEscape)) return std::string(path);
    std::string quoted = "\"";
    for (const char byte : path) {
        if (!needsEscape(byte)) {
            quoted += byte;
            continue;
        }
        switch (byte) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\t': quoted += "\\t"; break;
            case '\n': quoted += "\\n"; break;
            default: {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\%03o",
                              static_cast<unsigned>(static_cast<unsigned char>(byte)));
                quoted += octal;
            }
        }
    }
    return quoted + "\"";
}

std::string LexicalAbsolutePath(std::string_view path, std::string_view currentFolder) {
    return JoinAbsolute(AbsoluteNames(path, currentFolder));
}

std::string CommonParentFolder(const std::vector<std::string>& paths,
                               std::string_view currentFolder) {
    std::vector<std::string_view> common;
    bool first = true;
    for (const std::string& path : paths) {
        std::vector<std::string_view> parent = AbsoluteNames(path, currentFolder);
        if (!parent.empty()) parent.pop_back();
        if (first) {
            common = std::move(parent);
            first = false;
            continue;
        }
        const auto differ = std::mismatch(common.begin(), common.end(), parent.begin(), parent.end());
        common.erase(differ.first, common.end());
    }
    return JoinAbsolute(common);
}

std::string PathRelativeTo(const std::string& absolutePath, const std::string& folder) {
    if (!IsBelow(absolutePath, folder)) return absolutePath;
    return absolutePath.substr(folder == "/" ? 1 : folder.size() + 1);
}

RunDiff::RunDiff(std::string currentFolder, Conversion shown)
    : m_sCurrentFolder(std::move(currentFolder)), m_shown(std::move(shown)) {}

std::string RunDiff::Key(const std::string& path) const {
    return LexicalAbsolutePath(path, m_sCurrentFolder);
}

std::string RunDiff::Shown(std::string_view bytes) const {
    return m_shown ? m_shown(bytes) : std::string(bytes);
}

void RunDiff::AddRewrite(const std::string& path, std::string_view oldBytes,
                         std::string_view newBytes) {
    Rewrite rewrite;
    rewrite.binary = IsBinaryChange(oldBytes, newBytes);
    if (!rewrite.binary) rewrite.hunks = Shown(UnifiedHunks(oldBytes, newBytes));
    m_rewrites.insert_or_assign(Key(path), std::move(rewrite));
}

void RunDiff::AddRename(const std::string& oldPath, const std::string& newPath) {
    const std::size_t slash = newPath.rfind('/');
    m_newNames.insert_or_assign(Key(oldPath),
                                newPath.substr(slash == std::string::npos ? 0 : slash + 1));
}

// Every rename keeps its entry in its folder, and the renames of a folder's entries come before
// the folder's own: the new path is the old one with each name on the way given its new name.
std::string RunDiff::NewPath(const std::string& key) const {
    if (m_newNames.empty()) return key;
    std::string oldPrefix;
    std::string newPrefix;
    std::size_t begin = 1;  // after the leading slash
    while (begin <= key.size()) {
        const std::size_t slash = std::min(key.find('/', begin), key.size());
        const std::string name = key.substr(begin, slash - begin);
        oldPrefix += "/" + name;
        const auto renamed = m_newNames.find(oldPrefix);
        newPrefix += "/" + (renamed != m_newNames.end() ? renamed->second : name);
        begin = slash + 1;
    }
    return newPrefix.empty() ? key : newPrefix;
}

RunDiffText RunDiff::Text(const std::vector<DiffEntry>& entries, const std::string& folder) const {
    RunDiffText result;
    std::set<std::string> done;
    std::set<std::string> shownFiles;  // by old path
    std::vector<std::string> renamedFolders;
    for (const DiffEntry& entry : entries) {
        const std::string key = Key(entry.path);
        if (!done.insert(key).second) continue;
        const std::string newKey = NewPath(key);
        if (entry.folder) {
            if (m_newNames.contains(key)) renamedFolders.push_back(key);
            continue;
        }
        const auto rewrite = m_rewrites.find(key);
        const bool rewritten = rewrite != m_rewrites.end() &&
                               (rewrite->second.binary || !rewrite->second.hunks.empty());
        if (newKey == key && !rewritten) continue;
        shownFiles.insert(key);
        const std::string oldShown = Shown(PathRelativeTo(key, folder));
        const std::string newShown = Shown(PathRelativeTo(newKey, folder));
        const std::string oldName = QuotedDiffPath("a/" + oldShown);
        const std::string newName = QuotedDiffPath("b/" + newShown);
        std::string& text = result.patch;
        text += "diff --git " + oldName + " " + newName + "\n";
        if (newKey != key) {
            if (!rewritten) text += "similarity index 100%\n";
            text += "rename from " + QuotedDiffPath(oldShown) + "\n";
            text += "rename to " + QuotedDiffPath(newShown) + "\n";
        }
        if (!rewritten) continue;
        if (rewrite->second.binary) {
            text += "Binary files " + oldName + " and " + newName + " differ\n";
            continue;
        }
        text += FileLine("---", oldName) + FileLine("+++", newName) + rewrite->second.hunks;
    }
    for (const std::string& renamed : renamedFolders) {
        const auto below = shownFiles.lower_bound(renamed + "/");
        if (below != shownFiles.end() && IsBelow(*below, renamed)) continue;
        result.renamesNotShown.push_back(
            {Shown(PathRelativeTo(renamed, folder)), Shown(PathRelativeTo(NewPath(renamed), folder))});
    }
    return result;
}

}  // namespace kavex
