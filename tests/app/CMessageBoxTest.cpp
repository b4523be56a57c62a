#include "app/CMessageBox.h"

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>

#include "AppFixture.h"

namespace kavex::test {
namespace {

using app::CMessageBox;

class CMessageBoxTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        platform::SetProcessCodePage(platform::CodePage::ShiftJis());
        box.resize(300, 120);
        box.show();
    }
    // `count` lines "行<n>" in Shift_JIS, CR LF between them, the third one with a byte that does
    // not convert.
    static std::string Report(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) text += "\r\n";
            text += Sjis("行") + std::to_string(i);
            if (i == 2) text += "\x81";
        }
        return text;
    }
    CMessageBox box;
};

// A short report is an editable box: its lines end in LF there, the untouched box gives back the
// very bytes, and an edited one gives its text with CR LF again.
TEST_F(CMessageBoxTest, ShortReportIsEditable) {
    const std::string report = Report(5);
    box.Show(report);
    EXPECT_EQ(box.LinesView(), nullptr);
    QPlainTextEdit& editor = box.Editor();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(editor.toPlainText().startsWith(QString::fromUtf8("行0\n行1\n行2")));
    EXPECT_EQ(box.Take(), report);
    editor.setPlainText(QString::fromUtf8("a\n行"));
    EXPECT_EQ(box.Take(), "a\r\n" + Sjis("行"));
}

// A long report is a list of its lines over its own bytes: every line is there, converted when it
// is shown, and the box gives back the very bytes.
TEST_F(CMessageBoxTest, LongReportIsAListOfItsLines) {
    const std::size_t count = CMessageBox::kEditableLines * 3;
    const std::string report = Report(count) + "\r\n";
    box.Show(report);
    QListView* lines = box.LinesView();
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->isVisible());
    EXPECT_TRUE(box.Editor().toPlainText().isEmpty());
    QAbstractItemModel& model = *lines->model();
    ASSERT_EQ(model.rowCount(), static_cast<int>(count) + 1);  // the last line is empty
    EXPECT_EQ(model.index(0, 0).data().toString(), QString::fromUtf8("行0"));
    EXPECT_EQ(model.index(2, 0).data().toString(), QString::fromUtf8("行2\uFFFD"));
    EXPECT_EQ(model.index(static_cast<int>(count) - 1, 0).data().toString(),
              QString::fromUtf8("行") + QString::number(count - 1));
    EXPECT_EQ(model.index(static_cast<int>(count), 0).data().toString(), QString());
    EXPECT_EQ(box.Take(), report);

    // Scrolling to the end shows the last lines.
    QCoreApplication::processEvents();
    lines->scrollToBottom();
    QCoreApplication::processEvents();
    const int firstShown = lines->indexAt(QPoint(2, 2)).row();
    EXPECT_GT(firstShown, static_cast<int>(count) - 20);
    EXPECT_TRUE(lines->visualRect(model.index(static_cast<int>(count), 0))
                    .intersects(lines->viewport()->rect()));
}

// Ctrl+A and Ctrl+C copy every line, LF between them; selected lines are copied in their order.
TEST_F(CMessageBoxTest, LinesAreSelectedAndCopied) {
    const std::size_t count = CMessageBox::kEditableLines + 10;
    const std::string report = Report(count);
    box.Show(report);
    QListView* lines = box.LinesView();
    ASSERT_NE(lines, nullptr);
    lines->setFocus();
    QTest::keyClick(lines, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(lines, Qt::Key_C, Qt::ControlModifier);
    const QString all = QGuiApplication::clipboard()->text();
    EXPECT_EQ(all, app::ToMultiLineText(report));
    EXPECT_EQ(all.count(QLatin1Char('\n')), static_cast<qsizetype>(count) - 1);

    QItemSelectionModel& selection = *lines->selectionModel();
    selection.clearSelection();
    QAbstractItemModel& model = *lines->model();
    selection.select(model.index(10, 0), QItemSelectionModel::Select);
    selection.select(QItemSelection(model.index(1, 0), model.index(2, 0)),
                     QItemSelectionModel::Select);
    box.CopySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("行1\n行2\uFFFD\n行10"));
}

// Switching back and forth between the faces keeps each report whole.
TEST_F(CMessageBoxTest, FacesFollowTheReportsSize) {
    box.Show(Report(CMessageBox::kEditableLines + 1));
    EXPECT_NE(box.LinesView(), nullptr);
    box.Show(Report(CMessageBox::kEditableLines));
    EXPECT_EQ(box.LinesView(), nullptr);
    EXPECT_EQ(box.Take(), Report(CMessageBox::kEditableLines));
    box.Show({});
    EXPECT_EQ(box.Take(), "");
    EXPECT_TRUE(box.Editor().toPlainText().isEmpty());
}

}  // namespace
}  // namespace kavex::test
