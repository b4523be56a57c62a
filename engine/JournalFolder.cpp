#include "engine/JournalFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kavex {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kOthersAny = S_IRWXG | S_IRWXO;

std::optional<JournalFolderProblem> CheckStatus(const struct stat& status,
                                                const std::string& folder) {
    if (!S_ISDIR(status.st_mode)) return JournalFolderProblem{folder, FolderDistrust::NotAFolder};
    if (status.st_uid != ::geteuid()) {
        return JournalFolderProblem{folder, FolderDistrust::OwnedByAnother};
    }
    if ((status.st_mode & kOthersWrite) != 0) {
        return JournalFolderProblem{folder, FolderDistrust::WritableByOthers};
    }
    return std::nullopt;
}

// The state home, then each folder below it down to the journal folder; only the journal folder
// when it does not lie below the state home.
std::vector<std::string> FoldersToTrust(const std::string& home, const std::string& folder) {
    if (home.empty() || !folder.starts_with(home + "/")) return {folder};
    std::vector<std::string> folders = {home};
    for (std::size_t slash = folder.find('/', home.size() + 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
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
        struct stat status {};
        if (::stat(folder.c_str(), &status) != 0) {
            // What does not exist yet is made by this user, private, when it is first needed (and
            // what cannot be made fails then, as a journal that cannot be written).
            if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
            return JournalFolderProblem{folder, FolderDistrust::Unreadable, errno};
        }
        if (auto problem = CheckStatus(status, folder)) return problem;
    }
    return std::nullopt;
}

std::optional<JournalFolderProblem> CheckOpenFolder(int fd, const std::string& folder) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return JournalFolderProblem{folder, FolderDistrust::Unreadable, errno};
    }
    return CheckStatus(status, folder);
}

bool IsPrivateEntry(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & kOthersAny) == 0;
}

std::string JournalFolderMessage(const JournalFolderProblem& problem, const SystemTexts& texts) {
    std::string message = texts.journalFolderUnsafe;
    message.append(problem.folder).append(kLineBreak);
    message.append(texts.recoveryReason).append(ReasonText(problem.reason, texts));
    if (problem.error != 0) message.append(" (").append(std::strerror(problem.error)).append(")");
    return message;
}

}  // namespace kavex
