// The window front end `kavex`. Files given on the command line (the desktop passes the files a
// user opens with the program, after "--") are taken as if dropped on the window.
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <string>
#include <vector>

#include "app/CKavexDlg.h"
#include "app/DesktopOpener.h"
#include "app/ProgramIcon.h"
#include "app/StopSignals.h"
#include "app/WindowStart.h"
#include "engine/Journal.h"
#include "platform/CodePage.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The console's status for a run cancelled by a signal.
constexpr int kStoppedBySignalStatus = 130;

}  // namespace

int main(int argc, char** argv) {
    // Before anything can write a file: a file-size limit must fail a write, not kill the process.
    kavex::app::IgnoreFileSizeSignal();

    // --help and --version answer before Qt starts, so they work without a display too.
    const int qtArgc = kavex::app::QtArgumentCount(argc, argv);
    const kavex::app::WindowCommandLine early =
        kavex::app::ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + qtArgc));
    if (early.action == kavex::app::WindowAction::ShowHelp)
        return WriteAll(STDOUT_FILENO, kavex::app::WindowHelpText()) ? 0 : 1;
    if (early.action == kavex::app::WindowAction::ShowVersion)
        return WriteAll(STDOUT_FILENO, kavex::app::WindowVersionText()) ? 0 : 1;

    // Qt takes its own options out of the arguments before "--"; the files after it stay whole.
    int remainingQtArgc = qtArgc;
    QApplication application(remainingQtArgc, argv);
    std::vector<std::string> args(argv + 1, argv + remainingQtArgc);
    args.insert(args.end(), argv + qtArgc, argv + argc);
    const kavex::app::WindowCommandLine line = kavex::app::ParseWindowCommandLine(args);
    if (!line.error.empty()) {
        (void)WriteAll(STDERR_FILENO, "kavex: " + line.error +
                                          "\nTry 'kavex --help' for more information.\n");
        return 2;
    }
    if (line.codePageName)
        kavex::platform::SetProcessCodePage(*kavex::platform::CodePage::FromName(*line.codePageName));

    kavex::app::LoadQtTranslation(application);
    QApplication::setWindowIcon(kavex::app::ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kavex"));
    std::vector<std::string> paths;
    for (const std::string& file : line.files) paths.push_back(kavex::app::AbsolutePath(file));

    // The settings store's key is fixed (RunSettingsStore.h): the window loads the settings when it
    // is made and stores them when it is destroyed, and the program ends with the window.
    bool stopped = false;
    {
        // From before recovery on, Ctrl-C, SIGTERM, SIGHUP and SIGQUIT are requests the window
        // answers: recovery and a rewrite under way are never cut off in the middle of a file.
        kavex::app::CStopSignals stopSignals;
        kavex::app::CKavexDlg dialog;  // loads the settings
        QObject::connect(&stopSignals, &kavex::app::CStopSignals::Received, &dialog,
                         &kavex::app::CKavexDlg::OnStopSignal);
        // Files a killed run left half-written get their old bytes back before the window shows.
        (void)kavex::RecoverJournalAtStart(dialog);
        if (!paths.empty()) {
            // Once the modal loop runs, the window is initialised and takes the paths.
            QMetaObject::invokeMethod(
                &dialog, [&dialog, &paths] { dialog.OnDropFiles(paths); }, Qt::QueuedConnection);
        }
        if (!dialog.StoppedBySignal() && !kavex::app::CStopSignals::Pending()) (void)dialog.exec();
        stopped = dialog.StoppedBySignal() || kavex::app::CStopSignals::Pending();
    }  // stores the settings
    // Otherwise the program's end does not depend on how the window was closed.
    return stopped ? kStoppedBySignalStatus : 0;
}
