// The popup menu's "プレビュー(&P)..." (a dry run) and "元に戻す(&U)" (the last run taken back).
#include <sys/stat.h>

#include <QPlainTextEdit>
#include <filesystem>
#include <string>
#include <vector>

#include "MainWindowFixture.h"
#include "app/PopupMenu.h"
#include "app/QtText.h"
#include "engine/PathHelpers.h"
#include "engine/SystemTexts.h"

namespace kavex::test {
namespace {

class PreviewUndoTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        definitions = dir / "defs.txt";
        WriteFile(definitions, "apple>orange\r\n");
        window = StartWindow(definitions);
        window->SetMessageBoxHandler([this](const QString& text, const QString& caption) {
            messages.push_back(caption + QLatin1Char('|') + text);
        });
        window->SetQuestionHandler([this](const QString& text, const QString&) {
            questions.push_back(text);
            return answer;
        });
        // The tree: contents and names to replace, one folder renamed with a file below it.
        tree = dir / "tree";
        MakeFolder(tree + "/apple-box");
        WriteFile(tree + "/a.txt", "apple pie, apple tart");
        WriteFile(tree + "/apple-box/b.txt", "apple");
        WriteFile(tree + "/c.txt", "nothing to see");
        ::chmod((tree + "/a.txt").c_str(), 0640);
        window->OnDropFiles({tree});
    }

    // Runs `act`, confirming the run settings dialog it shows as it stands.
    static void ConfirmingSettings(const std::function<void()>& act) {
        WhenModalShown([](QWidget& dialog) {
            QTest::mouseClick(&Child<QPushButton>(dialog, "ExecuteButton"), Qt::LeftButton);
        });
        act();
    }
    void Replace() {
        ConfirmingSettings(
            [this] { QTest::mouseClick(&Button(*window, "ReplaceButton"), Qt::LeftButton); });
    }
    // The tree's entries with their bytes ("" for a folder), in path order.
    std::vector<std::pair<std::string, std::string>> Snapshot() const {
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
            entries.emplace_back(entry.path().string(),
                                 entry.is_regular_file() ? ReadFile(entry.path()) : "");
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    std::string Log() const { return window->MessageLog; }
    std::string FirstLine() const { return Log().substr(0, Log().find("\r\n")); }

    const SystemTexts texts{platform::ProcessCodePage()};
    std::string definitions;
    std::string tree;
    std::unique_ptr<app::CKavexDlg> window;
    std::vector<QString> messages;   // "caption|text"
    std::vector<QString> questions;  // the texts of the questions asked
    bool answer = true;
};

// A preview changes nothing and keeps no run to take back; under its first line its report is the
// report the real run then gives on the same tree.
TEST_F(PreviewUndoTest, PreviewReportsWhatTheRunWillDo) {
    const auto before = Snapshot();
    ASSERT_TRUE(window->CanPreview());
    ConfirmingSettings([this] { window->OnCommand(app::kPreviewRun); });
    EXPECT_EQ(Snapshot(), before);
    EXPECT_FALSE(window->CanUndo());
    ASSERT_EQ(FirstLine(), texts.previewFirstLine);
    const std::string previewReport = Log().substr(FirstLine().size() + 2);
    EXPECT_NE(previewReport.find("[a.txt]"), std::string::npos) << previewReport;
    EXPECT_EQ(
        Child<QPlainTextEdit>(*window, "MessageLog").toPlainText().split(QLatin1Char('\n'))[0],
        app::ToQString(texts.previewFirstLine));

    Replace();
    EXPECT_EQ(Log(), previewReport);
    EXPECT_EQ(ReadFile(tree + "/a.txt"), "orange pie, orange tart");
    EXPECT_TRUE(messages.empty());
}

// "元に戻す(&U)" asks first, naming the run; taken back, the tree has its names, bytes and modes
// again, and the run cannot be taken back twice.
TEST_F(PreviewUndoTest, UndoTakesTheLastRunBack) {
    const auto before = Snapshot();
    EXPECT_FALSE(window->CanUndo());
    Replace();
    ASSERT_NE(Snapshot(), before);
    ASSERT_TRUE(window->CanUndo());

    answer = false;
    window->OnCommand(app::kUndoLastRun);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith(QString::fromUtf8("次の置換を元に戻しますか？")));
    EXPECT_TRUE(questions[0].contains(app::ToQString(definitions))) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains(app::ToQString(tree))) << questions[0].toStdString();
    EXPECT_NE(Snapshot(), before);  // No leaves the run as it is
    EXPECT_TRUE(window->CanUndo());

    answer = true;
    window->OnCommand(app::kUndoLastRun);
    EXPECT_EQ(Snapshot(), before);
    struct stat status {};
    ASSERT_EQ(::stat((tree + "/a.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(FirstLine(), texts.undoAllTakenBack);
    EXPECT_NE(Log().find(texts.undoLogStart), std::string::npos);
    EXPECT_NE(Log().find(texts.undoContentsTakenBack), std::string::npos);
    EXPECT_FALSE(window->CanUndo());

    window->OnCommand(app::kUndoLastRun);
    EXPECT_EQ(questions.size(), 2u);  // nothing asked
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], app::ToQString(texts.captionUndo + "|" + texts.undoNothing));
    EXPECT_EQ(Snapshot(), before);
}

// A file edited after the run is left with the edit, and the report says so under its first line;
// the rest is taken back.
TEST_F(PreviewUndoTest, EditedFileIsLeftAndReported) {
    Replace();
    WriteFile(tree + "/a.txt", "edited later");
    window->OnCommand(app::kUndoLastRun);
    EXPECT_EQ(ReadFile(tree + "/a.txt"), "edited later");
    EXPECT_EQ(ReadFile(tree + "/apple-box/b.txt"), "apple");
    EXPECT_EQ(FirstLine(), texts.undoSomeLeft);
    EXPECT_NE(Log().find("[" + tree + "/a.txt" + texts.nameEnd + texts.undoFileChanged),
              std::string::npos)
        << Log();
    EXPECT_FALSE(window->CanUndo());
}

}  // namespace
}  // namespace kavex::test
