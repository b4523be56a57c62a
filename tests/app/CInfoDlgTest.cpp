/*
 * Tests the version dialog CInfoDlg. They cover the page it opens on, cycling through its pages
 * with the page buttons, the exact page texts, what closing by button or by Escape does to its
 * members, a fresh dialog each time the main window shows it, the program icon, and Enter on
 * focused buttons. Dialogs are shown without a modal loop and driven by QTest clicks and key
 * presses. Only the reopening test and one icon check go through a main window from
 * MainWindowFixture, where WhenModalShown drives the modal dialog.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "MainWindowFixture.h"
#include "app/AuthorLinks.h"
#include "app/CInfoDlg.h"
#include "app/ProgramIcon.h"

namespace kavex::test {
namespace {

using app::CInfoDlg;

// Adds lookups by object name on top of Child, which throws when the widget is missing.
class CInfoDlgTest : public MainWindowFixture {
protected:
    static QString ShownPage(const QWidget& dialog) {
        return Child<QPlainTextEdit>(dialog, "PageBox").toPlainText();
    }
    static void Click(const QWidget& dialog, const char* name) {
        QTest::mouseClick(&Child<QPushButton>(dialog, name), Qt::LeftButton);
    }
};

// The page box is compared with the page text after its CRLF pairs become LF.
QString WithLf(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// The dialog opens on page 2 and shows "Version2.00".
TEST_F(CInfoDlgTest, OpensOnPageTwo) {
    CInfoDlg dialog;
    dialog.show();
    EXPECT_EQ(dialog.m_nPage, 2);
    EXPECT_EQ(Child<QLineEdit>(dialog, "VersionBox").text(), QStringLiteral("Version2.00"));
    EXPECT_TRUE(Child<QLineEdit>(dialog, "VersionBox").isReadOnly());
    EXPECT_EQ(ShownPage(dialog), WithLf(CInfoDlg::PageText(2)));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(u"Kavexのﾊﾞｰｼﾞｮﾝ情報"));
}

// "＞＞" cycles 2, 3, 4, 0, 1, 2 and "＜＜" 2, 1, 0, 4, 3, 2, each showing its page.
TEST_F(CInfoDlgTest, ButtonsCycleThroughTheFivePages) {
    // Each row starts a fresh dialog on page 2. Five clicks wrap around the five pages and end
    // back on 2.
    const struct {
        const char* button;
        std::vector<int> pages;
    } cases[] = {{"NextPageButton", {3, 4, 0, 1, 2}}, {"PrevPageButton", {1, 0, 4, 3, 2}}};
    for (const auto& row : cases) {
        CInfoDlg dialog;
        dialog.show();
        for (const int page : row.pages) {
            Click(dialog, row.button);
            EXPECT_EQ(dialog.m_nPage, page) << row.button;
            EXPECT_EQ(ShownPage(dialog), WithLf(CInfoDlg::PageText(page))) << row.button;
        }
    }
}

// The pages hold the texts of the program and the author's configured addresses.
TEST_F(CInfoDlgTest, PageTexts) {
    EXPECT_EQ(CInfoDlg::PageText(0),
              QStringLiteral(
                  u"最後に、本ソフトの作製の力になってくださったすべての方に感謝します・・・"));
    EXPECT_EQ(
        CInfoDlg::PageText(1),
        QStringLiteral(
            u"バグ\r\n何らかの障害が出た場合、当方は一切責任は負いませんができることなら･･･"
            u"\r\n\r\n機能追加\r\n追加・変更したほうがいい機能、設定で変更できるようにして"
            u"欲しいことなど\r\n操作性\r\nここはダブルクリックではなくシングルクリックで!とか"));
    // The addresses come from the AuthorLinks constants, so the expected pages follow whatever
    // those constants hold.
    const QString mail = QString::fromUtf8(app::kAuthorMailAddress);
    const QString support = QString::fromUtf8(app::kSupportPageAddress);
    // Pages 2 and 3 are split on CRLF; the blank line between the two text parts shows up as an
    // empty QString.
    EXPECT_EQ(
        CInfoDlg::PageText(2).split(QStringLiteral("\r\n")),
        QStringList({QStringLiteral(u"Torvane はフリーソフトです。"),
                     QStringLiteral(u"バグ・機能追加・操作性、何でもお気軽にメールください!"),
                     QString(), QStringLiteral("e-mail"), mail, QStringLiteral("URL"), support}));
    EXPECT_EQ(CInfoDlg::PageText(3).split(QStringLiteral("\r\n")),
              QStringList({QString::fromUtf8(app::kAuthorName), QStringLiteral(u"ホームページ"),
                           QString::fromUtf8(app::kAuthorPageAddress),
                           QStringLiteral(u"Torvaneサポートページ"), support,
                           QStringLiteral(u"電子メール"), mail}));
    EXPECT_EQ(CInfoDlg::PageText(4), QStringLiteral("-=<[Your Status]>=-"));
}

// "閉じる" takes the boxes back into the members; Escape leaves them.
TEST_F(CInfoDlgTest, CloseTakesTheBoxesBack) {
    CInfoDlg dialog;
    dialog.show();
    // Clearing the member first shows that the close button refills it from the version box.
    dialog.m_sVersion.clear();
    Click(dialog, "CloseButton");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_sVersion, QStringLiteral("Version2.00"));
    EXPECT_EQ(dialog.m_sPageText, CInfoDlg::PageText(2));

    CInfoDlg escaped;
    escaped.show();
    escaped.m_sVersion.clear();
    // Escape rejects the dialog without copying the boxes back, so the member stays empty.
    QTest::keyClick(&escaped, Qt::Key_Escape);
    EXPECT_EQ(escaped.result(), QDialog::Rejected);
    EXPECT_EQ(escaped.m_sVersion, QString());
}

// "バージョン情報" opens a new dialog each time: closed on page 4, it opens again on page 2.
TEST_F(CInfoDlgTest, ReopensOnPageTwo) {
    auto window = StartWindow(dir / "defs.txt");
    std::vector<int> pages;
    // The callback runs once the modal dialog is shown. Two clicks from page 2 reach 4, and
    // CloseButton ends the modal call.
    WhenModalShown([&](QWidget& dialog) {
        auto& info = dynamic_cast<CInfoDlg&>(dialog);
        pages.push_back(info.m_nPage);
        Click(info, "NextPageButton");
        Click(info, "NextPageButton");
        pages.push_back(info.m_nPage);
        Click(info, "CloseButton");
    });
    window->ShowVersionInfo();
    WhenModalShown([&](QWidget& dialog) {
        pages.push_back(dynamic_cast<CInfoDlg&>(dialog).m_nPage);
        Click(dialog, "CloseButton");
    });
    window->ShowVersionInfo();
    // A second dialog that opened on 4 would give {2, 4, 4}, so {2, 4, 2} shows a fresh dialog
    // each time.
    EXPECT_EQ(pages, (std::vector<int>{2, 4, 2}));
}

// The program icon is embedded in every size and shown by both windows.
TEST_F(CInfoDlgTest, ProgramIconIsShown) {
    const QList<QSize> sizes = app::ProgramIcon().availableSizes();
    // Each of the six square sizes must be embedded; a missing one reports its size.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    }
    CInfoDlg dialog;
    EXPECT_FALSE(Child<QLabel>(dialog, "ProgramIcon").pixmap().isNull());
    auto window = StartWindow(dir / "defs.txt");
    // The window's icon must offer exactly the embedded sizes, in the same order.
    EXPECT_EQ(window->windowIcon().availableSizes(), sizes);
}

// Enter presses the focused button: on "＞＞" and "＜＜" it turns the page and the dialog stays
// open (the buttons take the default's mark while they have the focus); on "閉じる" it closes.
TEST_F(CInfoDlgTest, EnterPressesTheFocusedButton) {
    CInfoDlg dialog;
    dialog.show();
    auto& next = Child<QPushButton>(dialog, "NextPageButton");
    auto& previous = Child<QPushButton>(dialog, "PrevPageButton");
    // autoDefault lets a focused button act as the default, so Enter presses it rather than
    // another default.
    EXPECT_TRUE(next.autoDefault());
    EXPECT_TRUE(previous.autoDefault());
    EXPECT_NE(next.focusPolicy(), Qt::NoFocus);
    QTest::keyClick(&next, Qt::Key_Return);
    EXPECT_EQ(dialog.m_nPage, 3);
    EXPECT_TRUE(dialog.isVisible());
    // From page 3, Enter and then Return each press the previous-page button: 3 to 2, then 2 to 1.
    QTest::keyClick(&previous, Qt::Key_Enter);
    QTest::keyClick(&previous, Qt::Key_Return);
    EXPECT_EQ(dialog.m_nPage, 1);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(&Child<QPushButton>(dialog, "CloseButton"), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
}

// The icon fits inside its sunken frame, whatever the font makes of the frame's size.
TEST_F(CInfoDlgTest, IconFitsInsideItsFrame) {
    CInfoDlg dialog;
    const auto& icon = Child<QLabel>(dialog, "ProgramIcon");
    // deviceIndependentSize divides by the pixmap's pixel ratio, so it can be compared with the
    // label's contents rectangle in the same units.
    const QSize shown = icon.pixmap().deviceIndependentSize().toSize();
    EXPECT_LE(shown.width(), icon.contentsRect().width());
    EXPECT_LE(shown.height(), icon.contentsRect().height());
    // This guards against the fit being met by shrinking the icon below 16 pixels.
    EXPECT_GE(shown.width(), 16);
}

}  // namespace
}  // namespace kavex::test
