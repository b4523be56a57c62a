// The author's addresses as the desktop takes them (window/AuthorLinks.h holds the constants).
//
//   kavex::app::DesktopOpener::Open(kavex::app::MailAuthorAddress());
#pragma once

#include <QString>
#include <QUrl>

#include "window/AuthorLinks.h"

namespace kavex::app {

using window::kAuthorMailAddress;
using window::kAuthorName;
using window::kAuthorPageAddress;
using window::kCompanionServiceAddress;
using window::kDownloadAddress;
using window::kMailSubject;
using window::kNoticeLine;
using window::kSupportPageAddress;

// "mailto:" + the author's mail address + "?Subject=" + the subject, percent-encoded as UTF-8: a
// space or a Japanese character left as it is would not make a valid address for the desktop.
[[nodiscard]] QUrl MailAuthorAddress();

}  // namespace kavex::app
