#include "engine/JournalFolder.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Environment.h"

namespace kavex {
namespace {

std::optional<JournalFolderProblem> CheckStatus(const platform::FileStatus& status,
                                                const std::string& folder) {
    if (status.kind != platform::FileKind::Folder) {
        return JournalFolderProblem{folder, FolderDistrust::NotAFolder};
    }
    if (status.owner != platform::RunningUserId()) {
        return JournalFolderProblem{folder, FolderDistrust::OwnedByAnother};
    }
    if ((status.permissions & platform::kGroupOrOthersWrite) != 0) {
        return JournalFolderProblem{folder, FolderDistrust::WritableByOthers};
    }
    return std::nullopt;
}

// The state home, then each folder below it down to the journal folder; only the journal folder
// when it does not lie below the state home.
// The part below the state home is the program's own (ASCII), so a plain search finds its
// separators.
std::vector<std::string> FoldersToTrust(const std::string& home, const std::string& folder) {
#if defined(_WIN32)
    constexpr char kSeparator = '\\';
#else
    constexpr char kSeparator = '/';
#endif
    if (home.empty() || !folder.starts_with(home + kSeparator)) return {folder};
    std::vector<std::string> folders = {home};
    for (std::size_t slash = folder.find(kSeparator, home.size() + 1); slash != std::string::npos;
         slash = folder.find(kSeparator, slash + 1)) {
        folders.push_back(folder.substr(0, slash));
    }
    folders.push_back(folder);
    return folders;
}

const std::string& ReasonText(FolderDistrust reason, const SystemTexts& texts) {
    switch (reason) {
        case FolderDistrust::OwnedByAnother:
            return texts.folderOwnedByAnother;
        case FolderDistrust::WritableByOthers:
            return texts.folderWritableByOthers;
        case FolderDistrust::NotAFolder:
            return texts.folderNotAFolder;
        case FolderDistrust::Unreadable:
            break;
    }
    return texts.folderUnreadable;
}

}  // namespace

std::optional<JournalFolderProblem> CheckJournalFolder(const std::string& stateHome,
                                                       const std::string& journalFolder) {
    if (journalFolder.empty()) return std::nullopt;
    for (const std::string& folder : FoldersToTrust(stateHome, journalFolder)) {
        const platform::Result<platform::FileStatus> status = platform::StatusOf(folder);
        if (!status) {
            // What does not exist yet is made by this user, private, when it is first needed (and
            // what cannot be made fails then, as a journal that cannot be written).
            const int error = status.Code();
            if (error == ENOENT || error == ENOTDIR) return std::nullopt;
            return JournalFolderProblem{folder, FolderDistrust::Unreadable, error};
        }
        if (auto problem = CheckStatus(*status, folder)) return problem;
    }
    return std::nullopt;
}

std::optional<JournalFolderProblem> CheckOpenFolder(const platform::Folder& opened,
                                                    const std::string& folder) {
    const platform::Result<platform::FileStatus> status = opened.Status();
    if (!status) return JournalFolderProblem{folder, FolderDistrust::Unreadable, status.Code()};
    return CheckStatus(*status, folder);
}

bool IsPrivateEntry(const platform::File& file) {
    const platform::Result<platform::FileStatus> status = file.Status();
    return status && status->kind == platform::FileKind::Regular &&
           status->owner == platform::RunningUserId() &&
           (status->permissions & platform::kGroupOrOthersAny) == 0;
}

std::string JournalFolderMessage(const JournalFolderProblem& problem, const SystemTexts& texts) {
    std::string message = texts.journalFolderUnsafe;
    message.append(problem.folder).append(kLineBreak);
    message.append(texts.recoveryReason).append(ReasonText(problem.reason, texts));
    if (problem.error != 0) message.append(" (").append(std::strerror(problem.error)).append(")");
    return message;
}

}  // namespace kavex
