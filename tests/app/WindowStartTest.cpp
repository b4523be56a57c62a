#include "app/WindowStart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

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

// The signal masks of a running process from /proc: "SigIgn", "SigCgt" (caught).
std::uint64_t SignalMask(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
        }
    }
    return 0;
}

bool HasSignal(std::uint64_t mask, int signal) { return ((mask >> (signal - 1)) & 1U) != 0; }

// The built program: SIGXFSZ is ignored and the stop signals are caught from the start, and
// SIGTERM closes the window cleanly: the settings are stored and the status is the console's for
// a cancelled run.
TEST(WindowProgramTest, TermSignalClosesTheWindowCleanly) {
    TempDir dir;
    WriteFile(dir / "a.txt", "apple");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("HOME", dir.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        // As a desktop starts it: nothing ignored that this test process may ignore.
        for (const int signal : {SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            std::signal(signal, SIG_DFL);
        }
        const std::string file = dir / "a.txt";
        ::execl(KAVEX_WINDOW_PATH, "kavex", "--", file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits for the handlers, then for the window's loop to be idle.
    bool caught = false;
    for (int i = 0; i < 1000 && !caught; ++i) {
        caught = HasSignal(SignalMask(child, "SigCgt"), SIGTERM);
        if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(caught);
    EXPECT_TRUE(HasSignal(SignalMask(child, "SigIgn"), SIGXFSZ));
    for (const int signal : {SIGINT, SIGHUP, SIGQUIT}) {
        EXPECT_TRUE(HasSignal(SignalMask(child, "SigCgt"), signal)) << signal;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        ended = ::waitpid(child, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the window did not close within 10 s";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // Stored when the window was destroyed.
    EXPECT_NE(ReadFile(dir / "config/Mivra/kavex.conf").find("[Kavex]"), std::string::npos);
}

}  // namespace
}  // namespace kavex::test
