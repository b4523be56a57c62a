// The window's popup menu "MainPopIp": the companion service, the author's page, a mail to the
// author, the newest version, and the information dialog; after them, behind a separator, the
// preview of a run and the undo of the last one. Each item carries its command number, which the
// main window's OnCommand carries out.
//
//   std::unique_ptr<QMenu> menu = kavex::app::LoadMainPopupMenu(this, {.canPreview = true});
//   if (QAction* chosen = menu->exec(QCursor::pos())) OnCommand(chosen->data().toInt());
#pragma once

#include <QMenu>
#include <memory>

#include "window/AuthorLinks.h"

namespace kavex::app {

using window::PopupCommand;
using enum window::PopupCommand;

// Which of the items that depend on the window's state are enabled.
struct PopupMenuState {
    bool canPreview = false;  // "置換"'s rule: the definition file exists, the list is not empty
    bool canUndo = false;     // the last run kept can be taken back
};

// A new menu each time it is shown; the caller destroys it afterwards.
[[nodiscard]] std::unique_ptr<QMenu> LoadMainPopupMenu(QWidget* parent,
                                                       const PopupMenuState& state = {});

}  // namespace kavex::app
