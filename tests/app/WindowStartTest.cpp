#include "app/WindowStart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include "AppFixture.h"
#include "app/CKavexDlg.h"

namespace kavex::test {
namespace {

using app::WindowAction;

struct CommandLineCase {
    std::vector<std::string> args;
    WindowAction action;
    std::optional<std::string> codePage;
    std::vector<std::string> files;
    bool error;
};

// The window's options: the console's code pages, help and version, and "--" before files that
// look like options.
TEST(WindowCommandLineTest, OptionsAndFiles) {
    const CommandLineCase cases[] = {
        {{}, WindowAction::Run, std::nullopt, {}, false},
        {{"a.txt", "dir"}, WindowAction::Run, std::nullopt, {"a.txt", "dir"}, false},
        {{"--code-page", "932", "a.txt"}, WindowAction::Run, "932", {"a.txt"}, false},
        {{"--code-page=shift_jis"}, WindowAction::Run, "shift_jis", {}, false},
        {{"--code-page", "klingon"}, WindowAction::Run, std::nullopt, {}, true},
        {{"--code-page"}, WindowAction::Run, std::nullopt, {}, true},
        {{"--help", "a.txt"}, WindowAction::ShowHelp, std::nullopt, {}, false},
        {{"-h"}, WindowAction::ShowHelp, std::nullopt, {}, false},
        {{"--version"}, WindowAction::ShowVersion, std::nullopt, {}, false},
        {{"--frobnicate"}, WindowAction::Run, std::nullopt, {}, true},
        {{"--", "--code-page", "--help", "-"},
         WindowAction::Run,
         std::nullopt,
         {"--code-page", "--help", "-"},
         false},
        {{"a", "--", "--", "b"}, WindowAction::Run, std::nullopt, {"a", "--", "b"}, false},
        {{"-"}, WindowAction::Run, std::nullopt, {"-"}, false},
    };
    for (const CommandLineCase& row : cases) {
        const app::WindowCommandLine line = app::ParseWindowCommandLine(row.args);
        std::string shown;
        for (const std::string& arg : row.args) shown += arg + " ";
        EXPECT_EQ(line.action, row.action) << shown;
        EXPECT_EQ(line.codePageName, row.codePage) << shown;
        EXPECT_EQ(line.files, row.files) << shown;
        EXPECT_EQ(!line.error.empty(), row.error) << shown;
    }
}

// Qt sees only the arguments before "--".
TEST(WindowCommandLineTest, QtSeesOnlyWhatComesBeforeTheEndOfOptions) {
    char program[] = "kavex", style[] = "-style", fusion[] = "fusion", end[] = "--",
         file[] = "-platform";
    char* argv[] = {program, style, fusion, end, file, nullptr};
    EXPECT_EQ(app::QtArgumentCount(5, argv), 3);
    EXPECT_EQ(app::QtArgumentCount(3, argv), 3);
}

class QtTranslationTest : public AppFixture {
protected:
    void TearDown() override {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        AppFixture::TearDown();
    }
};

// With Qt's Japanese texts the file dialogs and the edit menus of the boxes speak Japanese; without
// them the program's own texts stay Japanese.
TEST_F(QtTranslationTest, QtTextsAreJapaneseWhenInstalled) {
    EXPECT_FALSE(app::LoadQtTranslation(*qApp, QString::fromStdString(dir.Path())));
    {
        app::CKavexDlg window;
        window.show();
        EXPECT_EQ(Child<QWidget>(window, "ReplaceButton").property("text").toString(),
                  QString::fromUtf8("置換"));
    }
    ASSERT_TRUE(app::LoadQtTranslation(*qApp)) << "qtbase_ja (qt6-translations-l10n) is missing";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"),
              QString::fromUtf8("アドレス:"));
    // The path box's context menu.
    QLineEdit box;
    QMenu* menu = box.createStandardContextMenu();
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    delete menu;
    EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(QString::fromUtf8("元に戻す")))
        << texts.join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace kavex::test
