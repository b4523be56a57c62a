// How the run reaches its targets to open and rename them. An entry met below a dropped folder is
// reached from that folder one name at a time, each folder opened relative to its parent without
// following a symbolic link, and is touched only while every folder on the way and the entry
// itself are the ones the listing saw (device and inode): a link or another entry put in the way
// since is never followed nor touched. A path the user gave is opened as given, links followed.
// Internal to the engine.
//
//   kavex::TargetAccess access(host.TargetListing());
//   platform::Result<platform::File> file = access.Open(path, platform::File::Mode::Read);
//   if (!file) ...  // ENOTDIR or ELOOP: a link on the way; ESTALE: not the entry listed
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Listing.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex {

class TargetAccess {
public:
    // Without a listing, every target is opened by its path.
    explicit TargetAccess(const Listing* listing) : m_pListing(listing) {}

    // What the listing saw at the path below a dropped folder; nullptr for a path the user gave.
    [[nodiscard]] const ListedEntry* Listed(const std::string& path) const;

    // Opens a regular file (platform::File::Open); a listed one only as described above.
    [[nodiscard]] platform::Result<platform::File> Open(const std::string& path,
                                                        platform::File::Mode mode);
    // Renames the entry within its folder to `newName`, never replacing another entry
    // (platform::RenameNoReplace); a listed one only as described above. `listed` is what
    // Listed(path) answers, handed over by a caller that holds it already.
    [[nodiscard]] platform::Result<void> Rename(const std::string& path, const ListedEntry* listed,
                                                const std::string& newName);
    // The status of what the path names now, asked as Open reaches it: a listed entry in its
    // folder, a link never followed (the folders on the way checked); a path the user gave through
    // its links.
    [[nodiscard]] platform::Result<platform::FileStatus> StatusOf(const std::string& path);
    // Whether a listed entry is still there, as listed; a path the user gave always is.
    [[nodiscard]] platform::Result<void> CheckListed(const std::string& path,
                                                     const ListedEntry* listed);

private:
    // The open folder that holds the listed entry at `path`, each folder on the way checked.
    [[nodiscard]] platform::Result<const platform::Folder*> FolderOf(const std::string& path,
                                                                     const ListedEntry& entry);
    // The same, once the entry in it is checked to be the one listed.
    [[nodiscard]] platform::Result<const platform::Folder*> FolderHoldingAsListed(
        const std::string& path, const ListedEntry& entry);
    [[nodiscard]] platform::Result<const platform::Folder*> OpenFolder(std::string_view path,
                                                                       std::size_t rootLength);

    const Listing* m_pListing;
    // The folders reached so far, by their paths as listed; opened once for the many entries in
    // them, and never more than a few at once. Looked up by a view of an entry's path.
    std::map<std::string, platform::Folder, std::less<>> m_folders;
};

}  // namespace kavex
