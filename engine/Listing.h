// What the walk of the dropped folders saw of every entry below them, to know each entry again when
// the run reaches it: its device and inode, its kind and length, and the dropped folder its path
// starts with. The run goes down from that folder one name at a time and touches an entry only
// while each folder on the way and the entry itself are the ones listed here.
//
//   kavex::Listing listing;
//   listing.AddFolder("/home/u/docs", device, inode);
//   listing.AddEntry("/home/u/docs/a.txt", {.device = d, .inode = i, .rootLength = 12});
//   if (const kavex::ListedEntry* entry = listing.Entry(path)) { ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/FileStatus.h"

namespace kavex {

// A folder as it was opened: by its device and inode.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// One entry met below a dropped folder, as the walk saw it.
struct ListedEntry {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    platform::FileKind kind = platform::FileKind::Other;  // its own: a link is a link
    std::int64_t size = 0;
    std::size_t rootLength = 0;  // the length of the dropped folder's path the entry's starts with
    bool seen = true;  // false for an entry gone before its status was taken: it matches nothing
    FolderIdentity folder;  // the folder it was listed in

    [[nodiscard]] bool Is(const platform::FileStatus& status) const {
        return seen && status.device == device && status.inode == inode;
    }
};

class Listing {
public:
    // A dropped folder, as its path led when it was listed (through links: a dropped path is
    // followed).
    void AddFolder(const std::string& path, FolderIdentity identity) {
        m_folders.insert_or_assign(path, identity);
    }
    // An entry below a dropped folder; the first walk that met it names its dropped folder.
    void AddEntry(const std::string& path, const ListedEntry& entry) {
        m_entries.try_emplace(path, entry);
    }
    // A path the user gave: never taken as an entry below a dropped folder, even when one is.
    void AddDropped(const std::string& path) { m_dropped.insert(path); }
    void Merge(Listing&& other);
    void Clear();

    // The entry met below a dropped folder at that path, unless the user gave the path itself.
    [[nodiscard]] const ListedEntry* Entry(const std::string& path) const;
    // Any entry met at that path, given by the user or not (a folder on the way down).
    [[nodiscard]] const ListedEntry* Met(const std::string& path) const;
    [[nodiscard]] const FolderIdentity* DroppedFolder(const std::string& path) const;

private:
    std::unordered_map<std::string, ListedEntry> m_entries;
    std::unordered_map<std::string, FolderIdentity> m_folders;
    std::unordered_set<std::string> m_dropped;
};

}  // namespace kavex
