#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/Journal.h"
#include "engine/Passes.h"
#include "engine/PathHelpers.h"
#include "platform/FileSystem.h"

namespace kavex {
namespace {

bool IsFolder(const TargetRow& row, RunContext& context) {
    // An entry below a dropped folder is of the kind the listing saw. What a link leads to, and
    // any other path, is asked now; a path that cannot be examined counts as a folder.
    if (row.listed != nullptr && row.listed->kind != platform::FileKind::SymbolicLink) {
        return row.listed->kind == platform::FileKind::Folder;
    }
    return context.changer.KindOf(row.path) != platform::PathKind::NotFolder;
}

bool OfSelectedKind(TargetKinds kinds, const TargetRow& row, RunContext& context) {
    switch (kinds) {
        case TargetKinds::All:
            return true;
        case TargetKinds::FilesOnly:
            return !IsFolder(row, context);
        case TargetKinds::FoldersOnly:
            return IsFolder(row, context);
    }
    return false;  // a stored value outside the named ones selects nothing
}

// A rename stays in the entry's own folder: a new name that would reach another folder (a
// separator, "." or "..") or that the system cannot hold (a NUL byte) is refused, never tried.
// On Windows '\' separates too, but not as the second byte of a double-byte character.
bool IsNameWithinFolder(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('\0') == std::string_view::npos &&
           LastSeparator(name, kNativePathSyntax, platform::ProcessCodePage()) == std::string::npos;
}

// An entry whatever way its path is written ("d/a", "./d/a", "link-to-d/a"): the folder it is in,
// by device and inode, and its name; the path itself when that folder cannot be examined. The
// name is a view of the row's path, which outlives the pass.
struct EntryKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string_view name;

    bool operator==(const EntryKey&) const = default;
};

struct EntryKeyHash {
    std::size_t operator()(const EntryKey& key) const {
        const std::size_t name = std::hash<std::string_view>{}(key.name);
        return name ^ (std::hash<std::uint64_t>{}(key.inode) * 31 + key.device);
    }
};

EntryKey EntryKeyOf(const TargetRow& row, RunContext& context) {
    // The last name is the end of the path (DirectoryPart + LastPathComponent gives it back).
    const std::string folder = DirectoryPart(row.path);
    const std::string_view name = std::string_view(row.path).substr(folder.size());
    // The listing knows the folder of every entry it saw.
    if (row.listed != nullptr) return {row.listed->folder.device, row.listed->folder.inode, name};
    if (folder.empty()) return {0, 0, row.path};
    if (const platform::Result<FileIdentity> identity = context.changer.IdentityOf(folder)) {
        return {identity->device, identity->inode, name};
    }
    return {0, 0, row.path};
}

// Renames the entry at `path` from its old name to the new one, unless they are equal.
TargetStatus Rename(const std::string& path, std::string_view oldName, const std::string& newName,
                    FileChanger& changer) {
    if (newName == oldName) return TargetStatus::Unchanged;
    if (IsNameWithinFolder(newName) && changer.Rename(path, DirectoryPart(path) + newName).Ok()) {
        return TargetStatus::Replaced;
    }
    return TargetStatus::RenameFailed;
}

}  // namespace

PassOutcome RunNamePass(RunContext& context) {
    RunHost& host = context.host;
    const SystemTexts& texts = context.texts;
    const auto& rows = context.targets.rows;
    const auto count = static_cast<std::int64_t>(rows.size());
    context.report.BeginPass(PassKind::Name);

    std::unordered_set<EntryKey, EntryKeyHash> entriesVisited;
    entriesVisited.reserve(rows.size());
    for (std::int64_t i = count - 1; i >= 0; --i) {
        if (host.TakeCancelRequest()) return PassOutcome::Cancelled;
        host.SetProgressStatus(texts.NameStatus(i, count));
        const TargetRow& row = rows[static_cast<std::size_t>(i)];
        const std::string& path = row.path;
        context.report.BeginTarget(static_cast<std::size_t>(i), path);
        if (!ExtensionFilterIncludes(path, context.extensions, context.settings.Filter()) ||
            !OfSelectedKind(context.settings.Kinds(), row, context)) {
            context.report.Target({{}, TargetStatus::Skipped});
            continue;
        }
        const std::string oldName = LastPathComponent(path);
        // A later visit of an entry already visited (listed twice) gets no line.
        const bool firstVisit = entriesVisited.insert(EntryKeyOf(row, context)).second;
        const ScanResult scan = firstVisit ? context.scanner.ScanAndReplace(oldName) : ScanResult{};
        if (!firstVisit) {
            context.report.Target({oldName, TargetStatus::VisitedBefore});
        } else if (!scan.replaced) {
            context.report.Target({oldName, TargetStatus::NoMatch});
        } else {
            const TargetStatus status = Rename(path, oldName, scan.text, context.changer);
            if (status == TargetStatus::RenameFailed) ++context.failedEntries;
            if (status == TargetStatus::Replaced) {
                context.record.Renamed(path, DirectoryPart(path) + scan.text);
            }
            context.report.Target(
                {oldName, status, scan.count, scan.matched, scan.text});
        }
        host.SetProgressPosition(static_cast<std::int32_t>((count - i) * 100 / count));
    }
    return PassOutcome::Completed;
}

}  // namespace kavex
