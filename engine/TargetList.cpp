#include "engine/TargetList.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/FileSystem.h"

namespace kavex {
namespace {

char FoldCase(char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

}  // namespace

bool TargetLess(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    // Bytes equal as they are are equal folded too, so the shared prefix (long in the paths of one
    // folder) is skipped a block at a time.
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    while (i + kBlock <= common && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0)
        i += kBlock;
    for (; i < common; ++i) {
        const auto x = static_cast<unsigned char>(FoldCase(a[i]));
        const auto y = static_cast<unsigned char>(FoldCase(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

namespace {

// One folder of the walk: its path, what it is, and the entries still to visit.
struct WalkLevel {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::vector<platform::DirectoryEntry> entries;
    std::size_t next = 0;
};

void Note(WalkReport* report, const std::string& path, int error) {
    if (report != nullptr) report->unlisted.push_back({path, error});
}

// An entry whose status could not be taken (removed while listed) is remembered as one the run
// may not touch.
void Remember(Listing& listing, const std::string& path, const platform::DirectoryEntry& entry,
              std::size_t rootLength, const WalkLevel& level) {
    const FolderIdentity folder{level.device, level.inode};
    if (!entry.status) {
        listing.AddEntry(path, {.rootLength = rootLength, .seen = false, .folder = folder});
        return;
    }
    const platform::FileStatus& status = *entry.status;
    listing.AddEntry(path, {status.device, status.inode, status.kind, status.size, rootLength,
                            true, folder});
}

}  // namespace

void AppendFolderContents(const std::string& folder, std::vector<std::string>& out,
                          WalkReport* report, const StopRequest& stopRequested,
                          const NameFilter& excluded) {
    // Only the folder being read is open: the walk goes down by name and back up by "..", checking
    // that it comes back to the folder it left, so neither depth nor open files limit it.
    platform::Result<platform::Folder> opened = platform::Folder::Open(folder);
    if (!opened) return Note(report, folder, opened.Code());
    platform::Folder current = std::move(*opened);
    const platform::ListDetail detail =
        report != nullptr ? platform::ListDetail::Status : platform::ListDetail::Names;
    auto entries = current.List(detail);
    if (!entries) return Note(report, folder, entries.Code());
    if (report != nullptr) report->listing.AddFolder(folder, {current.Device(), current.Inode()});
    std::vector<WalkLevel> levels;
    levels.push_back({folder, current.Device(), current.Inode(), std::move(*entries), 0});
    while (!levels.empty()) {
        if (stopRequested && stopRequested()) {
            if (report != nullptr) report->stopped = true;
            return;
        }
        WalkLevel& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            if (levels.empty()) break;
            platform::Result<platform::Folder> parent = current.OpenParent();
            if (!parent || !parent->Is(levels.back().device, levels.back().inode)) {
                // The folder was moved while it was read: what is left of the walk is not listed.
                for (const WalkLevel& left : levels) Note(report, left.path, ESTALE);
                return;
            }
            current = std::move(*parent);
            continue;
        }
        const platform::DirectoryEntry& entry = level.entries[level.next++];
        if (excluded && excluded(entry.name)) continue;
        std::string path = level.path + "/" + entry.name;
        out.push_back(path);
        if (report != nullptr) Remember(report->listing, path, entry, folder.size(), level);
        if (!entry.isFolder || entry.isSymlink) continue;
        platform::Result<platform::Folder> child = current.OpenChild(entry.name);
        if (!child) {
            Note(report, path, child.Code());
            continue;
        }
        auto childEntries = child->List(detail);
        if (!childEntries) {
            Note(report, path, childEntries.Code());
            continue;
        }
        levels.push_back(
            {std::move(path), child->Device(), child->Inode(), std::move(*childEntries), 0});
        current = std::move(*child);
    }
}

std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& dropped,
                                            WalkReport* report, const StopRequest& stopRequested,
                                            const NameFilter& excluded) {
    std::vector<std::string> paths;
    for (const std::string& path : dropped) {
        paths.push_back(path);
        if (platform::GetPathKind(path) == platform::PathKind::Folder) {
            AppendFolderContents(path, paths, report, stopRequested, excluded);
            if (report != nullptr && report->stopped) break;
        }
    }
    return paths;
}

bool TargetList::AddDropped(const std::vector<std::string>& dropped,
                            const StopRequest& stopRequested, const NameFilter& excluded) {
    WalkReport report;
    std::vector<std::string> paths = ExpandDroppedPaths(dropped, &report, stopRequested, excluded);
    if (report.stopped) return false;
    AddItems(std::move(paths));
    m_unlisted.insert(m_unlisted.end(), report.unlisted.begin(), report.unlisted.end());
    // A link dropped as well is followed, as every dropped path is.
    for (const std::string& path : dropped) report.listing.AddDropped(path);
    m_listing.Merge(std::move(report.listing));
    IndexListing();
    return true;
}

void TargetList::Add(std::vector<std::string> paths) {
    AddItems(std::move(paths));
    IndexListing();
}

void TargetList::IndexListing() {
    m_listedItems.resize(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) m_listedItems[i] = m_listing.Entry(m_items[i]);
}

void TargetList::AddItems(std::vector<std::string> paths) {
    std::stable_sort(paths.begin(), paths.end(), TargetLess);
    const auto middle = static_cast<std::ptrdiff_t>(m_items.size());
    m_items.insert(m_items.end(), std::make_move_iterator(paths.begin()),
                   std::make_move_iterator(paths.end()));
    // Existing items come first among equals, so a new item goes after an equal old one.
    std::inplace_merge(m_items.begin(), m_items.begin() + middle, m_items.end(), TargetLess);
}

}  // namespace kavex
