// The sorted list of targets that both front ends build from dropped paths: alphabetical without
// regard to letter case (bytes compared with ASCII A-Z folded to a-z), an item equal to an existing
// one goes after it, and duplicates are kept.
//
//   kavex::TargetList list;
//   list.AddDropped({"/home/u/b.txt", "/home/u/docs"});  // a folder brings everything below it
//   for (const std::string& path : list.Items()) { ... }
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Listing.h"
#include "engine/StopRequest.h"

namespace kavex {

// The list's order: true when a sorts before b.
[[nodiscard]] bool TargetLess(std::string_view a, std::string_view b);

// A folder met below a dropped one whose entries could not be read, and the errno why.
struct UnlistedFolder {
    std::string path;
    int error = 0;
};

// What a walk could not do: the folders it could not list, and whether it was stopped; and what it
// saw of every entry it met (the symbolic links among them the data pass never writes through).
struct WalkReport {
    std::vector<UnlistedFolder> unlisted;
    bool stopped = false;
    Listing listing;
};

// True for the last name of an entry below a dropped folder that is to be left out: it is not
// listed and, if a folder, not entered. An empty filter leaves nothing out.
using NameFilter = std::function<bool(std::string_view name)>;

// Everything below a folder, in the walk's order: each entry as folder + "/" + name, a subfolder's
// contents right after it. Hidden entries are included, "." and ".." never. A symbolic link to a
// folder is listed but not descended into. Each folder is opened relative to its parent, so depth
// is not limited by the length of a path; a folder that cannot be read adds nothing and is put in
// the report (when one is given). An entry `excluded` names is left out, with all below it.
void AppendFolderContents(const std::string& folder, std::vector<std::string>& out,
                          WalkReport* report = nullptr, const StopRequest& stopRequested = {},
                          const NameFilter& excluded = {});

// The dropped paths as given, each folder followed by its contents (AppendFolderContents). A
// dropped path itself is never excluded.
[[nodiscard]] std::vector<std::string> ExpandDroppedPaths(const std::vector<std::string>& dropped,
                                                          WalkReport* report = nullptr,
                                                          const StopRequest& stopRequested = {},
                                                          const NameFilter& excluded = {});

class TargetList {
public:
    // Adds the paths at their sorted places; equal items keep their order of arrival. One merge
    // per call, so adding a large batch costs a sort, not an insertion per item.
    void Add(std::vector<std::string> paths);
    // Adds the dropped paths and the contents of every dropped folder; folders that could not be
    // listed are kept in Unlisted(). False when stopped, with nothing added.
    bool AddDropped(const std::vector<std::string>& dropped, const StopRequest& stopRequested = {},
                    const NameFilter& excluded = {});
    void Clear() {
        m_items.clear();
        m_listedItems.clear();
        m_unlisted.clear();
        m_listing.Clear();
    }

    [[nodiscard]] const std::vector<UnlistedFolder>& Unlisted() const { return m_unlisted; }
    // Whether the item is a symbolic link met while a dropped folder was expanded (a link dropped
    // or named itself is not).
    [[nodiscard]] bool IsLinkBelowDroppedFolder(const std::string& item) const {
        const ListedEntry* entry = m_listing.Entry(item);
        return entry != nullptr && entry->kind == platform::FileKind::SymbolicLink;
    }
    // What the walks saw of the entries below the dropped folders.
    [[nodiscard]] const Listing& Listed() const { return m_listing; }
    // What they saw at item `index`: Listed().Entry(Items()[index]), found when the list changed.
    [[nodiscard]] const ListedEntry* ListedAt(std::size_t index) const {
        return m_listedItems[index];
    }

    [[nodiscard]] const std::vector<std::string>& Items() const { return m_items; }
    [[nodiscard]] std::size_t Count() const { return m_items.size(); }

private:
    void AddItems(std::vector<std::string> paths);
    // Finds every item's entry again: the listing grew or the items moved.
    void IndexListing();

    std::vector<std::string> m_items;
    std::vector<const ListedEntry*> m_listedItems;  // each item's entry in m_listing, or nullptr
    std::vector<UnlistedFolder> m_unlisted;
    Listing m_listing;
};

}  // namespace kavex
