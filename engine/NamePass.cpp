#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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

EntryKey EntryKeyOf(const TargetRow& row, const PathParts& parts, RunContext& context) {
    // The listing knows the folder of every entry it saw.
    if (row.listed != nullptr) {
        return {row.listedFolder.device, row.listedFolder.inode, parts.name};
    }
    if (parts.folder.empty()) return {0, 0, row.path};
    if (const platform::Result<FileIdentity> identity =
            context.changer.IdentityOf(std::string(parts.folder))) {
        return {identity->device, identity->inode, parts.name};
    }
    return {0, 0, row.path};
}

// The entries the pass has visited, folder by folder: the rows of one folder mostly come one after
// the other, so the small table of that folder's names stays at hand. Each table is an open
// addressing one, at most half full, over the keys kept in one array: no allocation per row.
class VisitedEntries {
public:
    explicit VisitedEntries(std::size_t rows) { m_keys.reserve(rows); }

    // True the first time the entry is met.
    bool Insert(const EntryKey& key) {
        NameTable& names = TableOf(key);
        if (2 * (names.count + 1) > names.slots.size()) Grow(names);
        const std::size_t slot = SlotOf(names, key);
        if (names.slots[slot] != kEmpty) return false;
        names.slots[slot] = static_cast<std::uint32_t>(m_keys.size());
        m_keys.push_back(key);
        ++names.count;
        return true;
    }

private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;  // a run's rows are far fewer than 2^32
    using FolderKey = std::pair<std::uint64_t, std::uint64_t>;

    struct NameTable {
        std::vector<std::uint32_t> slots;  // indexes into m_keys
        std::size_t count = 0;
    };

    struct FolderHash {
        std::size_t operator()(const FolderKey& folder) const {
            return std::hash<std::uint64_t>{}(folder.second) * 31 + folder.first;
        }
    };

    NameTable& TableOf(const EntryKey& key) {
        const FolderKey folder{key.device, key.inode};
        if (m_pLast == nullptr || folder != m_lastFolder) {
            m_pLast = &m_folders[folder];
            m_lastFolder = folder;
        }
        return *m_pLast;
    }

    // The slot that holds an entry equal to `key`, or the empty one where it goes.
    [[nodiscard]] std::size_t SlotOf(const NameTable& names, const EntryKey& key) const {
        const std::size_t mask = names.slots.size() - 1;
        std::size_t slot = std::hash<std::string_view>{}(key.name) & mask;
        while (names.slots[slot] != kEmpty && !(m_keys[names.slots[slot]] == key)) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }

    void Grow(NameTable& names) const {
        const std::vector<std::uint32_t> old = std::move(names.slots);
        names.slots.assign(std::max<std::size_t>(8, 2 * old.size()), kEmpty);
        for (const std::uint32_t index : old) {
            if (index != kEmpty) names.slots[SlotOf(names, m_keys[index])] = index;
        }
    }

    std::vector<EntryKey> m_keys;
    std::unordered_map<FolderKey, NameTable, FolderHash> m_folders;
    NameTable* m_pLast = nullptr;  // the table of the folder met last
    FolderKey m_lastFolder;
};

// Renames the row's entry from its old name to the new one, unless they are equal.
TargetStatus Rename(const TargetRow& row, const PathParts& parts, const std::string& newName,
                    RunContext& context) {
    if (newName == parts.name) return TargetStatus::Unchanged;
    if (!IsNameWithinFolder(newName)) return TargetStatus::RenameFailed;
    const std::string newPath = std::string(parts.folder) + newName;
    if (!context.changer.Rename(row.path, row.listed, newPath).Ok()) {
        return TargetStatus::RenameFailed;
    }
    context.record.Renamed(row.path, newPath);
    return TargetStatus::Replaced;
}

}  // namespace

PassOutcome RunNamePass(RunContext& context) {
    RunHost& host = context.host;
    const SystemTexts& texts = context.texts;
    const auto& rows = context.targets.rows;
    const auto count = static_cast<std::int64_t>(rows.size());
    context.report.BeginPass(PassKind::Name);

    VisitedEntries entriesVisited(rows.size());
    std::string status;
    for (std::int64_t i = count - 1; i >= 0; --i) {
        if (host.TakeCancelRequest()) return PassOutcome::Cancelled;
        texts.FormatNameStatus(status, i, count);
        host.SetProgressStatus(status);
        const TargetRow& row = rows[static_cast<std::size_t>(i)];
        const std::string& path = row.path;
        context.report.BeginTarget(static_cast<std::size_t>(i), path);
        if (!ExtensionFilterIncludes(path, context.extensions, context.settings.Filter()) ||
            !OfSelectedKind(context.settings.Kinds(), row, context)) {
            context.report.Target({{}, TargetStatus::Skipped});
            continue;
        }
        const PathParts parts = SplitPath(path, kNativePathSyntax, platform::ProcessCodePage());
        // A later visit of an entry already visited (listed twice) gets no line.
        if (!entriesVisited.Insert(EntryKeyOf(row, parts, context))) {
            context.report.Target({parts.name, TargetStatus::VisitedBefore});
        } else if (const ScanResult scan =
                       context.scanner.ScanAndReplace(parts.name, UnchangedText::Omit);
                   !scan.replaced) {
            context.report.Target({parts.name, TargetStatus::NoMatch});
        } else {
            const TargetStatus outcome = Rename(row, parts, scan.text, context);
            if (outcome == TargetStatus::RenameFailed) ++context.failedEntries;
            context.report.Target({parts.name, outcome, scan.count, &scan.matched, scan.text});
        }
        host.SetProgressPosition(static_cast<std::int32_t>((count - i) * 100 / count));
    }
    return PassOutcome::Completed;
}

}  // namespace kavex
