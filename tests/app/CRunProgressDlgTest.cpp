#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "AppFixture.h"
#include "app/CRunProgressDlg.h"

namespace kavex::test {
namespace {

using app::CRunProgressDlg;

class CRunProgressDlgTest : public AppFixture {
protected:
    QWidget owner;
};

struct PercentCase {
    std::int32_t position;
    const char* label;
};

// The label for positions in the range 0 to 100: 100 stays, everything else is taken modulo 100.
TEST_F(CRunProgressDlgTest, PercentLabelFollowsThePosition) {
    const PercentCase cases[] = {{0, "0%"},    {42, "42%"}, {99, "99%"}, {100, "100%"},
                                 {150, "50%"}, {200, "0%"}, {-5, "-5%"}, {42, "42%"}};
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    progress.SetProgressRange(0, 100);
    auto& label = Child<QLabel>(progress, "PercentLabel");
    EXPECT_EQ(label.text(), QStringLiteral(" 0 %"));  // before the first update
    for (const PercentCase& row : cases) {
        progress.SetProgressPosition(row.position);
        EXPECT_EQ(label.text(), QString::fromLatin1(row.label)) << "position " << row.position;
    }
}

// The bar keeps a position beyond its range at its nearest end; the result is the old position.
TEST_F(CRunProgressDlgTest, PositionReturnsThePreviousOne) {
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    progress.SetProgressRange(0, 100);
    EXPECT_EQ(progress.SetProgressPosition(30), 0);
    EXPECT_EQ(progress.SetProgressPosition(150), 30);
    EXPECT_EQ(Child<QProgressBar>(progress, "ProgressBar").value(), 100);
    EXPECT_EQ(progress.SetProgressPosition(10), 100);
}

// Any number of cancel requests between two takes count as one; the dialog stays open.
TEST_F(CRunProgressDlgTest, CancelIsLatchedAndReportedOnce) {
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    EXPECT_FALSE(progress.TakeCancelRequest());
    auto& cancel = Child<QPushButton>(progress, "CancelButton");
    QTest::mouseClick(&cancel, Qt::LeftButton);
    QTest::mouseClick(&cancel, Qt::LeftButton);
    EXPECT_TRUE(progress.TakeCancelRequest());
    EXPECT_FALSE(progress.TakeCancelRequest());
    EXPECT_TRUE(progress.isVisible());
}

// Enter, Escape and the close box are cancel requests too, and none of them closes the dialog.
TEST_F(CRunProgressDlgTest, EnterEscapeAndCloseRequestCancel) {
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    const std::function<void()> requests[] = {
        [&] { QTest::keyClick(&progress, Qt::Key_Return); },
        [&] { QTest::keyClick(&progress, Qt::Key_Escape); },
        [&] { progress.close(); },
    };
    for (const auto& request : requests) {
        request();
        EXPECT_TRUE(progress.TakeCancelRequest());
        EXPECT_TRUE(progress.isVisible());
        EXPECT_TRUE(progress.IsOpen());
    }
}

// TakeCancelRequest lets the windows process what is pending even with no request.
TEST_F(CRunProgressDlgTest, TakeCancelRequestProcessesPendingEvents) {
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    bool ran = false;
    QMetaObject::invokeMethod(
        &owner, [&ran] { ran = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(progress.TakeCancelRequest());
    EXPECT_TRUE(ran);
}

// The owner is disabled while the dialog is open and enabled again on close or destruction.
TEST_F(CRunProgressDlgTest, OwnerIsDisabledWhileOpen) {
    {
        CRunProgressDlg progress;
        progress.OpenProgress(&owner);
        EXPECT_FALSE(owner.isEnabled());
        EXPECT_TRUE(progress.isEnabled());  // not reached by the owner's disabling
        progress.CloseProgress();
        EXPECT_TRUE(owner.isEnabled());
        EXPECT_FALSE(progress.isVisible());
    }
    {
        CRunProgressDlg progress;
        progress.OpenProgress(&owner);
        EXPECT_FALSE(owner.isEnabled());
    }  // destroyed without an explicit close
    EXPECT_TRUE(owner.isEnabled());
}

// An owner that was disabled before stays disabled.
TEST_F(CRunProgressDlgTest, OwnerDisabledBeforeStaysDisabled) {
    owner.setEnabled(false);
    {
        CRunProgressDlg progress;
        progress.OpenProgress(&owner);
        progress.CloseProgress();
    }
    EXPECT_FALSE(owner.isEnabled());
}

// The caption comes from the string table; the status line takes code-page bytes.
TEST_F(CRunProgressDlgTest, CaptionAndStatusLine) {
    platform::SetProcessCodePage(platform::CodePage::ShiftJis());
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    progress.SetProgressStatus(Sjis("置換の計算＆準備中・・・"));
    EXPECT_EQ(progress.windowTitle(), QString::fromUtf8("進行状況"));
    EXPECT_EQ(Child<QLabel>(progress, "StatusLine").text(),
              QString::fromUtf8("置換の計算＆準備中・・・"));
}

}  // namespace
}  // namespace kavex::test

namespace kavex::test {
namespace {

// Counts the paints of a widget and remembers the text it showed at the last one.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QLabel& label) : m_label(label) { label.installEventFilter(this); }
    int paints = 0;
    QString lastPainted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPainted = m_label.text();
        }
        return false;
    }

private:
    QLabel& m_label;
};

// A run that reports thousands of files a second gets at most about 30 frames a second, while the
// controls always hold the latest state and pending input is processed at every cancel check; the
// last state is drawn when the run pauses.
TEST_F(CRunProgressDlgTest, FramesAreLimitedAndTheLastStateIsDrawn) {
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    progress.show();
    QCoreApplication::processEvents();
    auto& status = Child<QLabel>(progress, "StatusLine");
    auto& percent = Child<QLabel>(progress, "PercentLabel");
    PaintRecorder statusPaints(status);
    PaintRecorder percentPaints(percent);
    QElapsedTimer clock;
    clock.start();
    int updates = 0;
    int queuedRan = 0;
    while (clock.elapsed() < 400) {
        ++updates;
        const std::string text = "File:" + std::to_string(updates);
        progress.SetProgressStatus(text);
        progress.SetProgressPosition(updates % 100);
        QMetaObject::invokeMethod(&owner, [&queuedRan] { ++queuedRan; }, Qt::QueuedConnection);
        EXPECT_FALSE(progress.TakeCancelRequest());
        EXPECT_EQ(queuedRan, updates);  // processed at this very check
        EXPECT_EQ(status.text(), QString::fromStdString(text));
    }
    const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    ASSERT_GT(updates, 200);
    EXPECT_LE(statusPaints.paints, static_cast<int>(seconds * 30) + 3) << updates << " updates";
    EXPECT_LE(percentPaints.paints, static_cast<int>(seconds * 30) + 3);
    EXPECT_GE(statusPaints.paints, 3);
    QTest::qWait(100);
    EXPECT_EQ(statusPaints.lastPainted, QStringLiteral("File:") + QString::number(updates));
    EXPECT_EQ(percentPaints.lastPainted, QString::number(updates % 100) + QLatin1Char('%'));
}

// The status line shows its whole text in a smaller font when the dialog's does not fit it; only
// a text that does not fit even the smallest font is cut, in the middle. The tooltip is whole.
TEST_F(CRunProgressDlgTest, StatusLineShrinksToShowItsWholeText) {
    CRunProgressDlg progress;
    progress.OpenProgress(&owner);
    auto& line = Child<app::CStatusLine>(progress, "StatusLine");
    const qreal normal = line.font().pointSizeF();

    progress.SetProgressStatus("File:1/2");
    EXPECT_EQ(line.Fitted(), std::make_pair(normal, QStringLiteral("File:1/2")));

    const std::string longStatus =
        Sjis("データの置換中　File:9999/9999 Size:700430720/1400861440B");
    platform::SetProcessCodePage(platform::CodePage::ShiftJis());
    progress.SetProgressStatus(longStatus);
    const QString whole = QString::fromUtf8("データの置換中　File:9999/9999 Size:700430720/1400861440B");
    EXPECT_EQ(line.text(), whole);
    EXPECT_EQ(line.toolTip(), whole);
    const auto [points, shown] = line.Fitted();
    EXPECT_LT(points, normal);
    EXPECT_EQ(shown, whole);
    QFont drawn = line.font();
    drawn.setPointSizeF(points);
    EXPECT_LE(QFontMetricsF(drawn).horizontalAdvance(whole), line.contentsRect().width());

    // A trail byte that is an ASCII byte ("ソ" is 0x83 0x5C) stays with its lead byte.
    for (const char* figures : {"1/2", "10/20", "7"}) {
        progress.SetProgressStatus(Sjis("表示ソ") + figures);
        EXPECT_EQ(line.text(), QString::fromUtf8("表示ソ") + QLatin1String(figures));
    }

    const std::string huge = "Size:" + std::string(300, '7') + "B";
    progress.SetProgressStatus(huge);
    const auto [hugePoints, hugeShown] = line.Fitted();
    EXPECT_LT(hugePoints, normal);
    EXPECT_TRUE(hugeShown.startsWith(QStringLiteral("Size:777"))) << hugeShown.toStdString();
    EXPECT_TRUE(hugeShown.endsWith(QStringLiteral("777B"))) << hugeShown.toStdString();
    EXPECT_TRUE(hugeShown.contains(QChar(0x2026)));
    EXPECT_EQ(line.toolTip(), QString::fromStdString(huge));
}

}  // namespace
}  // namespace kavex::test
