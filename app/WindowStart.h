// What the window program does before its window: the signal it must never die of, its own command
// line, and Qt's own texts in Japanese.
//
//   kavex::app::IgnoreFileSizeSignal();                 // the very first thing main does
//   WindowCommandLine line = ParseWindowCommandLine(args);
//   QApplication application(...);
//   kavex::app::LoadQtTranslation(application);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QString>

class QCoreApplication;

namespace kavex::app {

// A write past the file-size limit then fails (and the run stops with its write-error message,
// the file restored) instead of killing the process with SIGXFSZ.
void IgnoreFileSizeSignal();

enum class WindowAction { Run, ShowHelp, ShowVersion };

struct WindowCommandLine {
    WindowAction action = WindowAction::Run;
    std::optional<std::string> codePageName;  // --code-page; the locale's when absent
    std::vector<std::string> files;           // taken as if dropped on the window, in order
    std::string error;                        // empty when the command line is usable
};

// args are the arguments after the program name (Qt's own options already taken out). "--" ends
// the options: everything after it is a file, also a name that starts with '-'.
[[nodiscard]] WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

// The arguments Qt may look at: those before "--" (Qt would take a file named like one of its
// options, "-style" say, for the option).
[[nodiscard]] int QtArgumentCount(int argc, char** argv);

[[nodiscard]] std::string WindowHelpText();
[[nodiscard]] std::string WindowVersionText();

// Loads Qt's own Japanese texts (file dialogs, message box buttons, edit menus) when they are
// installed (in `folder`; empty: Qt's translations folder); the program's own texts are Japanese
// either way. True when they were loaded.
bool LoadQtTranslation(QCoreApplication& application, const QString& folder = QString());

}  // namespace kavex::app
