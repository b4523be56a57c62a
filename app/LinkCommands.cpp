// The main window's popup menu and its commands: four addresses handed to the desktop, the
// information dialog, and the preview and undo of runs (PreviewUndoCommands.cpp).
#include <QAction>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>

#include "app/AuthorLinks.h"
#include "app/CInfoDlg.h"
#include "app/CKavexDlg.h"
#include "app/DesktopOpener.h"
#include "app/PopupMenu.h"
#include "app/QtText.h"

namespace kavex::app {

void CKavexDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Only the window's own surface shows the menu: its background, its labels and its frame. The
    // list, the boxes and the buttons pass a right-button release on to here too, so they are
    // told apart by what lies under the pointer.
    const QWidget* under = childAt(event->position().toPoint());
    const bool onSurface = under == nullptr || qobject_cast<const QLabel*>(under) != nullptr ||
                           qobject_cast<const QGroupBox*>(under) != nullptr;
    if (event->button() == Qt::RightButton && onSurface) {
        const std::unique_ptr<QMenu> menu =
            LoadMainPopupMenu(this, {.canPreview = CanPreview(), .canUndo = CanUndo()});
        // At the pointer's position now, which may differ from where the button was released.
        QAction* chosen = menu->exec(QCursor::pos());
        QDialog::mouseReleaseEvent(event);
        if (chosen != nullptr) OnCommand(chosen->data().toInt());
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void CKavexDlg::OnCommand(int command) {
    switch (command) {
        case kOpenAuthorPage:
            OpenAuthorPage();
            break;
        case kMailAuthor:
            MailAuthor();
            break;
        case kDownloadLatest:
            DownloadLatest();
            break;
        case kShowVersionInfo:
            ShowVersionInfo();
            break;
        case kOpenCompanionService:
            OpenCompanionService();
            break;
        case kPreviewRun:
            if (CanPreview()) OnPreview();
            break;
        case kUndoLastRun:
            OnUndo();
            break;
        default:
            break;
    }
}

void CKavexDlg::OpenOnDesktop(const QUrl& address) {
    if (DesktopOpener::Open(address)) return;
    const QString shown = address.isLocalFile() ? address.toLocalFile() : address.toDisplayString();
    ShowMessageBox(FromQString(QStringLiteral(u"開くためのプログラムが見つかりません。\n") + shown),
                   FromQString(QStringLiteral(u"エラー")));
}

void CKavexDlg::OpenAuthorPage() { OpenOnDesktop(QUrl(QString::fromUtf8(kAuthorPageAddress))); }

void CKavexDlg::MailAuthor() { OpenOnDesktop(MailAuthorAddress()); }

void CKavexDlg::DownloadLatest() { OpenOnDesktop(QUrl(QString::fromUtf8(kDownloadAddress))); }

void CKavexDlg::OpenCompanionService() {
    OpenOnDesktop(QUrl(QString::fromUtf8(kCompanionServiceAddress)));
}

void CKavexDlg::ShowVersionInfo() {
    CInfoDlg dialog(this);
    dialog.exec();
}

}  // namespace kavex::app
