/*
 * Listing keeps entries, dropped folders and user-given paths in three maps keyed by path; Merge
 * folds another listing into this one and empties it, and Entry differs from Met only in hiding
 * user-given paths.
 */
#include "engine/Listing.h"

#include <utility>

namespace kavex {

void Listing::Merge(Listing&& other) {
    // Entries met before keep their dropped folder, as AddEntry does.
    m_entries.merge(other.m_entries);
    // Unlike entries, a folder takes the other listing's identity when both hold its path.
    for (auto& [path, identity] : other.m_folders) m_folders.insert_or_assign(path, identity);
    m_dropped.merge(other.m_dropped);
    // Clear also drops the entries whose paths this listing already had, which merge leaves behind
    // in other.
    other.Clear();
}

void Listing::Clear() {
    m_entries.clear();
    m_folders.clear();
    m_dropped.clear();
}

const ListedEntry* Listing::Entry(const std::string& path) const {
    if (m_dropped.contains(path)) return nullptr;
    return Met(path);
}

const ListedEntry* Listing::Met(const std::string& path) const {
    const auto found = m_entries.find(path);
    return found == m_entries.end() ? nullptr : &found->second;
}

const FolderIdentity* Listing::DroppedFolder(const std::string& path) const {
    const auto found = m_folders.find(path);
    return found == m_folders.end() ? nullptr : &found->second;
}

}  // namespace kavex
