/*
 * Prepares the window's process. It ignores SIGXFSZ, parses the program's own command line,
 * separates Qt's options from it, supplies the help and version texts, and installs Qt's Japanese
 * translation. ParseWindowCommandLine stops at the first help request, version request or error
 * and reports it in the returned line. Every argument that is not an option becomes a file.
 * QtArgumentCount gives the argument count to hand to Qt, so Qt sees only what comes before "--".
 */
#include "app/WindowStart.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <csignal>
#include <string_view>

#include "platform/CodePage.h"

#ifndef KAVEX_VERSION
#define KAVEX_VERSION "unknown"
#endif

namespace kavex::app {

// With SIGXFSZ ignored, a write beyond the file size limit fails with an error instead of ending
// the process.
void IgnoreFileSizeSignal() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

// Keeps the name as typed once CodePage::FromName accepts it. Otherwise it fills in the error and
// returns false, so the caller stops parsing.
bool TakeCodePage(WindowCommandLine& line, const std::string& name) {
    if (!platform::CodePage::FromName(name)) {
        line.error = "unknown code page '" + name + "'";
        return false;
    }
    line.codePageName = name;
    return true;
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommandLine line;
    bool optionsEnded = false;
    for (std::size_t next = 0; next < args.size(); ++next) {
        const std::string& argument = args[next];
        // A lone "-", and any argument after "--", counts as a file. For example, "-" is a file
        // and "-x" is an unknown option.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            line.action = WindowAction::ShowHelp;
            return line;
        } else if (argument == "--version") {
            line.action = WindowAction::ShowVersion;
            return line;
        } else if (argument.starts_with("--code-page=")) {
            if (!TakeCodePage(line, argument.substr(std::string_view("--code-page=").size())))
                return line;
        } else if (argument == "--code-page") {
            if (next + 1 >= args.size()) {
                line.error = "option '--code-page' needs a value";
                return line;
            }
            // Takes the next argument as the value even if it begins with '-'.
            if (!TakeCodePage(line, args[++next])) return line;
        } else {
            line.error = "unknown option '" + argument + "'";
            return line;
        }
    }
    return line;
}

// Returns the index of the first "--". For "prog -style x -- a" it returns 3, so Qt gets prog,
// -style and x.
int QtArgumentCount(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") return i;
    }
    return argc;
}

std::string WindowHelpText() {
    return R"(Usage: kavex [OPTIONS] [--] [FILE...]
Opens the window of Kavex, which applies the replacements of a definition file (one
"search>replacement" or "replacement<search" line each) to the contents and the names of the files
and folders dropped on it. Each FILE is listed as if dropped on the window.

Options:
      --code-page NAME     the code page of definitions, contents, names and report instead of
                           the locale's: 932 (shift_jis, cp932, sjis), 936 (gbk), 949 (uhc),
                           950 (big5) or utf-8
  -h, --help               show this help and exit
      --version            show the version and exit
      --                   end of the options: every argument after it is a FILE

Qt's own options (-platform, -style, ...) are taken before "--".
)";
}

std::string WindowVersionText() { return std::string("kavex ") + KAVEX_VERSION + "\n"; }

bool LoadQtTranslation(QCoreApplication& application, const QString& folder) {
    auto* translator = new QTranslator(&application);
    const QString where =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), where)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace kavex::app
