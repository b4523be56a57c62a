// Whether the journal folder and the entries in it can be trusted. Recovery writes an entry's bytes
// and mode into the file it names, so an entry anyone else could have put there is never read: the
// folder and every folder from the state home down to it must belong to the running user and be
// writable by nobody else, and an entry must be a plain file of the user's, private to them.
//
//   if (auto problem = kavex::CheckJournalFolder(stateHome, folder)) { /* refuse, say why */ }
#pragma once

#include <optional>
#include <string>

#include "engine/SystemTexts.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

namespace kavex {

enum class FolderDistrust {
    OwnedByAnother,    // its owner is not the running user
    WritableByOthers,  // its group or other users may write to it
    NotAFolder,        // it is a file or something else
    Unreadable,        // it cannot be examined or listed (the errno says why)
};

struct JournalFolderProblem {
    std::string folder;  // the folder that failed the test
    FolderDistrust reason = FolderDistrust::Unreadable;
    int error = 0;  // for Unreadable
};

// Tests the journal folder and the folders above it up to the state home, as far as they exist
// (missing ones are made private when an entry is first written); nothing when all may be used.
[[nodiscard]] std::optional<JournalFolderProblem> CheckJournalFolder(const std::string& stateHome,
                                                                     const std::string& folder);

// The same test for a folder already open (the one entries are then written into).
[[nodiscard]] std::optional<JournalFolderProblem> CheckOpenFolder(const platform::Folder& opened,
                                                                  const std::string& folder);

// Whether an open journal item is a regular file of the running user with no permission bits for
// group or others.
[[nodiscard]] bool IsPrivateEntry(const platform::File& file);

// "The journal folder cannot be used safely", the folder and the reason (code-page bytes, CR LF).
[[nodiscard]] std::string JournalFolderMessage(const JournalFolderProblem& problem,
                                               const SystemTexts& texts);

}  // namespace kavex
