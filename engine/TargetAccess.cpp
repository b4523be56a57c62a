/*
 * Reaches targets to open them, ask their status and rename them. A path with no entry in the
 * listing goes straight to the platform's by-path calls. A listed entry is reached through the
 * folder that holds it: OpenFolder opens that folder from the dropped folder down, one name at a
 * time. Each folder, and then the entry, is compared by device and inode with what the listing
 * recorded, and any mismatch is reported as ESTALE. Opened folders are cached in m_folders by path
 * and shared by Open, StatusOf, CheckListed and Rename; a folder pointer stays valid only until
 * the next OpenFolder call, which may clear the cache.
 */
#include "engine/TargetAccess.h"

#include <cerrno>
#include <utility>

#include "engine/PathHelpers.h"

namespace kavex {
namespace {

// When the cache holds this many folders, it is emptied completely before the next folder is
// stored; single folders are not dropped.
constexpr std::size_t kMaxOpenFolders = 64;

// The folder part of a listed path, without the separators that end it; the dropped folder's own
// path when the entry lies right in it.
std::string_view ParentOf(std::string_view path, std::size_t rootLength) {
    // With a dropped folder "/home/u/d" (rootLength 9), "/home/u/d/x/y.txt" gives "/home/u/d/x".
    // For "/home/u/d/y.txt" the last separator sits at 9, not past the root, so the result is
    // "/home/u/d".
    std::size_t end = path.rfind('/');
    if (end == std::string::npos || end <= rootLength) return path.substr(0, rootLength);
    while (end > rootLength && path[end - 1] == '/') --end;
    return path.substr(0, end);
}

// With no separator, rfind yields npos and npos + 1 wraps to 0, so the whole path is the name.
std::string NameOf(std::string_view path) { return std::string(path.substr(path.rfind('/') + 1)); }

// ESTALE marks a folder or entry that is not the one the listing saw; the operation says which
// call refused it.
platform::Error NotAsListed(const char* operation) { return {ESTALE, operation}; }

}  // namespace

// Without a listing nothing counts as listed, so every path falls back to the by-path calls. The
// other methods use m_pListing only after an entry has been found here.
const ListedEntry* TargetAccess::Listed(const std::string& path) const {
    return m_pListing != nullptr ? m_pListing->Entry(path) : nullptr;
}

platform::Result<const platform::Folder*> TargetAccess::OpenFolder(std::string_view path,
                                                                   std::size_t rootLength) {
    // The transparent comparator lets a string_view be looked up without building a string when
    // the folder is already open.
    if (const auto open = m_folders.find(path); open != m_folders.end()) return &open->second;
    platform::Result<platform::Folder> opened = platform::Error{};
    // A path no longer than the root is the dropped folder itself. It is opened by path, following
    // links as any dropped path is, and must still match the identity the listing recorded for it.
    if (path.size() <= rootLength) {
        // The dropped folder itself, reached as the user gave it.
        const std::string folder(path);
        opened = platform::Folder::Open(folder);
        const FolderIdentity* listed = m_pListing->DroppedFolder(folder);
        // A failed open does not enter this test; its own error is returned below.
        if (opened && (listed == nullptr || !opened->Is(listed->device, listed->inode))) {
            return NotAsListed("open");
        }
    } else {
        // The recursion opens or finds each ancestor first, so the chain is checked once per
        // folder and reused for every entry in it. The parent pointer is used before this call's
        // own insert can clear the cache.
        const platform::Result<const platform::Folder*> parent =
            OpenFolder(ParentOf(path, rootLength), rootLength);
        if (!parent) return parent;
        // Never through a link: ELOOP or ENOTDIR where one stands now.
        opened = (*parent)->OpenChild(NameOf(path));
        // An entry whose status could not be taken while listing (seen is false) is refused, like
        // a changed one.
        const ListedEntry* listed = m_pListing->Met(std::string(path));
        if (opened && (listed == nullptr || !listed->seen ||
                       !opened->Is(listed->device, listed->inode))) {
            return NotAsListed("open");
        }
    }
    if (!opened) return opened.Failure();
    if (m_folders.size() >= kMaxOpenFolders) m_folders.clear();
    // std::map nodes do not move when others are inserted, so the returned pointer stays valid
    // until the cache is cleared.
    return &m_folders.insert_or_assign(std::string(path), std::move(*opened)).first->second;
}

platform::Result<const platform::Folder*> TargetAccess::FolderOf(const std::string& path,
                                                                 const ListedEntry& entry) {
    return OpenFolder(ParentOf(path, entry.rootLength), entry.rootLength);
}

platform::Result<platform::File> TargetAccess::Open(const std::string& path,
                                                    platform::File::Mode mode) {
    const ListedEntry* entry = Listed(path);
    if (entry == nullptr) return platform::File::Open(path, mode);
    // An entry that was removed while it was listed is never opened.
    if (!entry->seen) return NotAsListed("open");
    const platform::Result<const platform::Folder*> folder = FolderOf(path, *entry);
    if (!folder) return folder.Failure();
    // The listing's status of the entry stands for the look before the open; the descriptor's
    // own status is checked against it after.
    const auto known = entry->kind == platform::FileKind::Regular
                           ? platform::File::Known::RegularFile
                           : platform::File::Known::Nothing;
    // Only an entry the listing saw as a regular file is passed on as one; any other kind is
    // passed as Nothing.
    platform::Result<platform::File> file =
        platform::File::OpenInFolder(**folder, NameOf(path), mode, known);
    // After the open, the descriptor's own status must match the listing's entry, so an entry
    // swapped in after the folder check is refused.
    if (file && !entry->Is(*file->OpenedStatus())) return NotAsListed("open");
    return file;
}

platform::Result<platform::FileStatus> TargetAccess::StatusOf(const std::string& path) {
    const ListedEntry* entry = Listed(path);
    if (entry == nullptr) return platform::StatusOf(path);
    if (!entry->seen) return NotAsListed("stat");
    const platform::Result<const platform::Folder*> folder = FolderOf(path, *entry);
    if (!folder) return folder.Failure();
    return (*folder)->EntryStatus(NameOf(path));
}

// Used by both Rename and CheckListed; a mismatch is reported under "rename" for each of them.
platform::Result<const platform::Folder*> TargetAccess::FolderHoldingAsListed(
    const std::string& path, const ListedEntry& entry) {
    platform::Result<const platform::Folder*> folder = FolderOf(path, entry);
    if (!folder) return folder;
    const platform::Result<platform::FileStatus> status = (*folder)->EntryStatus(NameOf(path));
    if (!status) return status.Failure();
    if (!entry.Is(*status)) return NotAsListed("rename");
    return folder;
}

platform::Result<void> TargetAccess::CheckListed(const std::string& path,
                                                 const ListedEntry* entry) {
    // A path the user gave has nothing to compare against, so it always passes.
    if (entry == nullptr) return platform::Success();
    const platform::Result<const platform::Folder*> folder = FolderHoldingAsListed(path, *entry);
    if (!folder) return folder.Failure();
    return platform::Success();
}

platform::Result<void> TargetAccess::Rename(const std::string& path, const ListedEntry* entry,
                                            const std::string& newName) {
    // An unlisted path is renamed by path within its own directory, still without replacing an
    // existing entry.
    if (entry == nullptr) return platform::RenameNoReplace(path, DirectoryPart(path) + newName);
    // The entry is checked, then renamed by its name: what another program puts in its place in
    // between is renamed within this same folder, never outside it.
    const platform::Result<const platform::Folder*> folder = FolderHoldingAsListed(path, *entry);
    if (!folder) return folder.Failure();
    return (*folder)->RenameNoReplace(NameOf(path), newName);
}

}  // namespace kavex
