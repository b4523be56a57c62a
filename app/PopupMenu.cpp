/*
 * Builds a new popup menu on each call. Each item is an action whose data holds its command number
 * as an int, which the caller reads back after exec. Only the preview and undo items take their
 * enabled state from PopupMenuState; every other item is always enabled.
 */
#include "app/PopupMenu.h"

#include <QAction>

namespace kavex::app {

std::unique_ptr<QMenu> LoadMainPopupMenu(QWidget* parent, const PopupMenuState& state) {
    auto menu = std::make_unique<QMenu>(QStringLiteral("MainPopIp"), parent);
    menu->setObjectName(QStringLiteral("MainPopIp"));
    // Captures the menu by reference, so it is used only before the menu is returned.
    const auto item = [&menu](const QString& text, PopupCommand command, bool enabled = true) {
        QAction* action = menu->addAction(text);
        action->setData(static_cast<int>(command));
        action->setEnabled(enabled);
    };
    // The text after the tab shows in the menu's second column.
    item(QStringLiteral(u"ヌベラ\t【作者の関連サービス】"), kOpenCompanionService);
    menu->addSeparator();
    item(QStringLiteral(u"作者のページ"), kOpenAuthorPage);
    item(QStringLiteral(u"作者にメールを送る"), kMailAuthor);
    item(QStringLiteral(u"最新版をダウンロード"), kDownloadLatest);
    menu->addSeparator();
    item(QStringLiteral(u"バージョン情報"), kShowVersionInfo);
    menu->addSeparator();
    item(QStringLiteral(u"プレビュー(&P)..."), kPreviewRun, state.canPreview);
    item(QStringLiteral(u"元に戻す(&U)"), kUndoLastRun, state.canUndo);
    return menu;
}

}  // namespace kavex::app
