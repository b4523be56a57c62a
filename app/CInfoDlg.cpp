/*
 * Builds a fixed-size information dialog, with its controls placed in dialog units. On its first
 * show it sets the first page and the version and pushes them into the controls. The page buttons
 * step m_nPage through window's page functions, and ShowPage reloads the text. Members and
 * controls meet only in DoDataExchange: page text is held with CR LF and shown with LF, and accept
 * reads both boxes back before closing.
 */
#include "app/CInfoDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <utility>

#include "app/AuthorLinks.h"
#include "app/DialogUnits.h"
#include "app/ProgramIcon.h"
#include "window/InfoPages.h"

namespace kavex::app {

// Only the controls are made here. The values reach them at the first show.
CInfoDlg::CInfoDlg(QWidget* parent) : QDialog(parent) { CreateControls(); }

QString CInfoDlg::PageText(std::int32_t page) {
    return QString::fromStdString(window::InfoPageText(page));
}

void CInfoDlg::CreateControls() {
    setObjectName(QStringLiteral("CInfoDlg"));
    setWindowTitle(QString::fromUtf8(window::kInfoCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(ProgramIcon());
    setFont(DialogFont());
    const DialogUnits units(font());
    // The units are measured from font(), so setFont must come before them.
    setFixedSize(units.Size(218, 171));

    // The frame first, so that what it frames is drawn above it.
    auto* frame = new QGroupBox(this);
    frame->setGeometry(units.Rect(30, 0, 155, 47));

    auto* icon = units.Place(new QLabel(this), QStringLiteral("ProgramIcon"), {36, 11, 19, 23});
    icon->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    icon->setAlignment(Qt::AlignCenter);
    // Inside the sunken frame, never cut by it.
    const QSize room = icon->contentsRect().size();
    // At most 32 pixels, and no bigger than the sunken panel's inside: an inside of 30 by 36 gives
    // 30.
    const int side = std::min({32, room.width(), room.height()});
    icon->setPixmap(ProgramIcon().pixmap(side, side));

    auto* closeButton = units.Place(new QPushButton(QStringLiteral(u"閉じる"), this),
                                    QStringLiteral("CloseButton"), {58, 150, 101, 14});
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, &CInfoDlg::accept);

    auto* product = new QLabel(QStringLiteral("Torvane for Windows"), this);
    product->setGeometry(units.Rect(61, 11, 112, 8));
    KeepTextWhole(*product);

    m_pVersionBox =
        units.Place(new QLineEdit(this), QStringLiteral("VersionBox"), {102, 19, 40, 12});
    m_pVersionBox->setReadOnly(true);
    m_pVersionBox->setFrame(false);
    QPalette plain = m_pVersionBox->palette();  // a read-only text on the dialog's own background
    plain.setColor(QPalette::Base, plain.color(QPalette::Window));
    m_pVersionBox->setPalette(plain);

    auto* notice = units.Place(new QLabel(QString::fromUtf8(kNoticeLine), this),
                               QStringLiteral("NoticeLine"), {91, 33, 86, 8});
    KeepTextWhole(*notice);

    auto* infoLabel = new QLabel(QStringLiteral(u"情報："), this);
    infoLabel->setGeometry(units.Rect(7, 55, 18, 8));
    KeepTextWhole(*infoLabel);

    m_pPageBox = units.Place(new QPlainTextEdit(this), QStringLiteral("PageBox"), {7, 66, 204, 81});
    m_pPageBox->setReadOnly(true);
    m_pPageBox->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pPageBox->setLineWidth(2);
    m_pPageBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pPageBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pPageBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pPageBox->setTabChangesFocus(true);

    const auto pageButton = [&](const QString& text, const QString& name, QRect place,
                                void (CInfoDlg::*command)()) {
        // Enter presses the focused button, which shows its focus as the dialog's default.
        auto* button = units.Place(new QPushButton(text, this), name, place);
        button->setAutoDefault(true);
        connect(button, &QPushButton::clicked, this, [this, command] { (this->*command)(); });
        return button;
    };
    auto* nextButton = pageButton(QStringLiteral(u"＞＞"), QStringLiteral("NextPageButton"),
                                  {161, 150, 50, 14}, &CInfoDlg::OnNextPage);
    auto* prevButton = pageButton(QStringLiteral(u"＜＜"), QStringLiteral("PrevPageButton"),
                                  {7, 150, 50, 14}, &CInfoDlg::OnPrevPage);

    setTabOrder(closeButton, m_pVersionBox);
    setTabOrder(m_pVersionBox, m_pPageBox);
    setTabOrder(m_pPageBox, nextButton);
    setTabOrder(nextButton, prevButton);
}

void CInfoDlg::showEvent(QShowEvent* event) {
    // std::exchange returns the old flag and sets it, so OnInitDialog runs once for each dialog
    // object. A later show keeps the page shown.
    if (!std::exchange(m_bInitialised, true)) OnInitDialog();
    QDialog::showEvent(event);
}

void CInfoDlg::OnInitDialog() {
    DoDataExchange(false);
    m_nPage = window::kFirstInfoPage;
    m_sVersion = QString::fromUtf8(window::kInfoVersion);
    // ShowPage loads the page text and then writes both the version and the page into their boxes.
    ShowPage();
    // Found by the object name given in CreateControls. If the button is not found, the focus
    // stays where it is.
    if (auto* closeButton = findChild<QPushButton*>(QStringLiteral("CloseButton"))) {
        closeButton->setFocus();
    }
}

void CInfoDlg::ShowPage() {
    // The version box is written again as well, from m_sVersion.
    m_sPageText = PageText(m_nPage);
    DoDataExchange(false);
}

void CInfoDlg::OnNextPage() {
    m_nPage = window::NextInfoPage(m_nPage);
    ShowPage();
}

void CInfoDlg::OnPrevPage() {
    m_nPage = window::PreviousInfoPage(m_nPage);
    ShowPage();
}

void CInfoDlg::accept() {
    // Both boxes are read-only, so this takes back what they show. The page text returns to its CR
    // LF form.
    DoDataExchange(true);
    QDialog::accept();
}

void CInfoDlg::DoDataExchange(bool fromControls) {
    if (fromControls) {
        m_sVersion = m_pVersionBox->text();
        // "a\nb" from the box becomes "a\r\nb", the same form that PageText gives.
        m_sPageText = m_pPageBox->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    } else {
        m_pVersionBox->setText(m_sVersion);
        // The box keeps its lines apart by LF.
        m_pPageBox->setPlainText(
            QString(m_sPageText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

}  // namespace kavex::app
