// The author's addresses and name, shown on the information dialog's pages and handed to the
// system by the popup menu's link commands, and the popup menu's command numbers. Each address is
// one constant of the program. The texts here are UTF-8; each window shows them in its own way.
//
//   OpenAddress(kavex::window::kAuthorPageAddress);
#pragma once

#include <string>

namespace kavex::window {

inline constexpr char kAuthorName[] = "Example Author";
inline constexpr char kAuthorPageAddress[] = "https://www.example.org/author/";
inline constexpr char kSupportPageAddress[] = "https://www.example.org/torvane/";
inline constexpr char kDownloadAddress[] = "https://www.example.org/torvane/torvane210.zip";
inline constexpr char kCompanionServiceAddress[] = "https://www.example.org/nubera/";
inline constexpr char kAuthorMailAddress[] = "author@example.org";
// The notice line under the version on the information dialog.
inline constexpr char kNoticeLine[] = "(C) 2026 Example Author";
// The subject of a mail to the author.
inline constexpr char kMailSubject[] = "Torvane 機能追加 or バグ情報";

// The commands of the main window's popup menu "MainPopIp".
enum PopupCommand : int {
    kOpenAuthorPage = 32771,
    kMailAuthor = 32772,
    kDownloadLatest = 32773,
    kShowVersionInfo = 32774,
    kOpenCompanionService = 32775,
    kPreviewRun = 32776,
    kUndoLastRun = 32777,
};

// "mailto:" + the author's mail address + "?Subject=" + the subject, joined as they are: the
// subject's spaces and Japanese characters are not percent-encoded here.
[[nodiscard]] std::string MailAuthorAddress();

// The address a link command opens; empty for any other command.
[[nodiscard]] std::string LinkCommandAddress(int command);

}  // namespace kavex::window
