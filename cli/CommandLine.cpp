/*
 * Turns kavex-cli's arguments into a ParsedCommandLine with getopt_long, and supplies the help and
 * version texts. A Parser builds an argv-like pointer array over the caller's strings and scans it
 * once. Each code getopt_long returns goes to Take, which either fills the CommandLine and its
 * RunSettings or notes that an option was given. After the scan, a record action (--list-runs,
 * --undo) is checked against run options, and a run is checked for its definitions, its targets
 * and its option combinations. The first error ends parsing and stays in the result's error; help
 * and version end the scan at once with no error.
 */
#include "cli/CommandLine.h"

#include <getopt.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/CodePage.h"

#ifndef KAVEX_VERSION
// Used by VersionText when the build defines no version, which then prints "kavex-cli unknown".
#define KAVEX_VERSION "unknown"
#endif

namespace kavex::cli {
namespace {

// One choice option: its words in the order of the setting's values 0, 1, 2.
struct ChoiceOption {
    std::string_view name;
    std::array<std::string_view, 3> words;
    // A pointer to member, so that one SetChoice can write whichever of the three int32 settings
    // the option names; the value stored is the matched word's index, 0 to 2.
    std::int32_t RunSettings::*setting;
};

// The order is relied on: Take uses indexes 0, 1 and 2 for --entries, --replace and --extensions,
// and CheckCombinations reads the words of entry 2.
constexpr std::array<ChoiceOption, 3> kChoiceOptions = {{
    {"entries", {"all", "files", "folders"}, &RunSettings::m_nES1},
    {"replace", {"both", "names", "data"}, &RunSettings::m_nES2},
    {"extensions", {"all", "only", "except"}, &RunSettings::m_nES3},
}};

// getopt_long's codes of the options without a short letter; each option has its own code, so an
// error names the option it concerns.
enum OptionCode : int {
    // Starting at 256 keeps these codes apart from every single-byte value getopt_long can return:
    // short letters, '?', ':' and kTarget.
    kEntries = 256,
    kReplace,
    kExtensions,
    kOnly,
    kExcept,
    kCodePage,
    kByteWise,
    kVersion,
    // Take marks every code from kEntries through this one, except kCodePage, as a run option that
    // --list-runs and --undo refuse. The enum's order is therefore part of that rule.
    kMaxTargetsOption,
    kListRuns,
    kUndo,
    kReport,
    kReportEncoding,
    kExclude,
    kNoDefaultExcludes,
    kDefinitionsEncoding,
    kDiff,
};

// Returned by getopt_long for an argument that is not an option (optstring begins with '-').
constexpr int kTarget = 1;
// Short options; the leading '-' keeps targets in place, ':' reports a missing value as ':'.
constexpr const char* kShortOptions = "-:qhnd:";

// Run copies these into an array one entry longer. Its value-initialized last element is the
// all-zero entry that ends getopt_long's table.
constexpr std::array<option, 21> kLongOptions = {{
    {"definitions", required_argument, nullptr, 'd'},
    {"entries", required_argument, nullptr, kEntries},
    {"replace", required_argument, nullptr, kReplace},
    {"extensions", required_argument, nullptr, kExtensions},
    {"only", required_argument, nullptr, kOnly},
    {"except", required_argument, nullptr, kExcept},
    {"code-page", required_argument, nullptr, kCodePage},
    {"byte-wise", no_argument, nullptr, kByteWise},
    {"dry-run", no_argument, nullptr, 'n'},
    {"diff", no_argument, nullptr, kDiff},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"max-targets", required_argument, nullptr, kMaxTargetsOption},
    {"list-runs", no_argument, nullptr, kListRuns},
    {"undo", no_argument, nullptr, kUndo},
    {"report", required_argument, nullptr, kReport},
    {"report-encoding", required_argument, nullptr, kReportEncoding},
    {"exclude", required_argument, nullptr, kExclude},
    {"no-default-excludes", no_argument, nullptr, kNoDefaultExcludes},
    {"definitions-encoding", required_argument, nullptr, kDefinitionsEncoding},
}};

// The name of an option as the user wrote it: "-d", "--definitions".
std::string OptionName(int code, std::string_view argument) {
    // "--max-targets=5" gives "--max-targets". A short option is named from its code, so optopt
    // 'd' gives "-d" even when it came in a cluster such as "-qd".
    if (argument.starts_with("--")) return std::string(argument.substr(0, argument.find('=')));
    return "-" + std::string(1, static_cast<char>(code));
}

class Parser {
public:
    // m_args is held by reference and m_argv points into its strings, so the vector must outlive
    // the Parser. The first entry stands as argv[0], and the trailing nullptr ends the array as in
    // a real argv.
    explicit Parser(const std::vector<std::string>& args) : m_args(args) {
        m_argv.push_back(const_cast<char*>("kavex-cli"));
        for (const std::string& arg : m_args) m_argv.push_back(const_cast<char*>(arg.c_str()));
        m_argv.push_back(nullptr);
    }

    ParsedCommandLine Run() {
        // getopt_long keeps its state in the globals optind, optarg, optopt and opterr, so two
        // Parsers must not run at the same time.
        optind = 0;  // glibc: start a fresh scan
        opterr = 0;  // the messages are ours
        // The trailing nullptr is not counted.
        const int argc = static_cast<int>(m_argv.size() - 1);
        std::array<option, kLongOptions.size() + 1> longOptions{};
        std::copy(kLongOptions.begin(), kLongOptions.end(), longOptions.begin());
        for (;;) {
            // The index of the argument getopt_long is about to read. It is 0 only on the first
            // pass, which CurrentArgument maps to 1.
            const int previous = optind;
            const int code =
                getopt_long(argc, m_argv.data(), kShortOptions, longOptions.data(), nullptr);
            if (code == -1) break;
            // The argument getopt_long was looking at: for "-qd FILE" the cluster, for a long
            // option with its value in the next argument the option itself.
            const std::string_view current = CurrentArgument(previous);
            // Take returns false both on an error (m_result.error is set) and for help or version
            // (it is not), so the scan stops and no later check runs.
            if (!Take(code, current)) return std::move(m_result);
        }
        // After "--" the rest are targets.
        for (int i = optind; i < argc; ++i) m_result.commandLine.targets.emplace_back(m_argv[i]);
        // The first check that fails decides the message: record actions, then a missing -d, then
        // no target, then the combinations. Their results are dropped because Fail has already
        // stored the error.
        if (m_result.commandLine.action != Action::Run) {
            (void)CheckRecordAction();
        } else if (!m_bDefinitionsGiven) {
            Fail("missing -d DEFINITION_FILE");
        } else if (m_result.commandLine.targets.empty()) {
            Fail("no TARGET given");
        } else {
            (void)CheckCombinations();
        }
        return std::move(m_result);
    }

private:
    std::string_view CurrentArgument(int previous) const {
        // Returns an empty view when the index is past the last argument, as when "-d" ends the
        // line and getopt_long reports ':'.
        const auto index = static_cast<std::size_t>(previous == 0 ? 1 : previous);
        return index < m_argv.size() - 1 ? std::string_view(m_argv[index]) : std::string_view();
    }

    // Returns false, so callers can end Take with `return Fail(...)`.
    bool Fail(std::string message) {
        m_result.error = std::move(message);
        return false;
    }

    // The index of `word` among the option's words; else a usage error that lists them.
    std::optional<std::size_t> Choose(std::string_view word, std::string_view option,
                                      std::span<const std::string_view> words) {
        // The list is built while searching. For the word "x" and the words all, files, folders
        // the message reads "invalid value 'x' for --entries (all, files or folders)": index 0
        // adds nothing before "all", index 1 adds ", " and the last index adds " or ".
        std::string list;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (word == words[i]) return i;
            list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
        }
        Fail("invalid value '" + std::string(word) + "' for --" + std::string(option) + " (" +
             list + ")");
        return std::nullopt;
    }

    bool SetChoice(const ChoiceOption& option, std::string_view word) {
        const std::optional<std::size_t> index = Choose(word, option.name, option.words);
        // The index is at most 2, so the cast keeps its value.
        if (index) m_result.commandLine.settings.*option.setting = static_cast<std::int32_t>(*index);
        return index.has_value();
    }

    bool SetMaxTargets(const std::string& value) {
        std::size_t limit = 0;
        // At most eight digits means std::stoul gets only digits and at most 99999999, so it does
        // not throw. Empty or non-digit input leaves limit at 0, which the range check below
        // refuses, as it does "0".
        const bool digits = !value.empty() && value.size() <= 8 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (digits) limit = std::stoul(value);
        if (limit < 1 || limit > kMaxTargetsCeiling)
            return Fail("invalid value '" + value + "' for --max-targets (1 to " +
                        std::to_string(kMaxTargetsCeiling) + ")");
        m_result.commandLine.maxTargets = limit;
        return true;
    }

    bool SetCodePage(const std::string& name) {
        const std::optional<platform::CodePage> codePage = platform::CodePage::FromName(name);
        if (!codePage) return Fail("unknown code page '" + name + "'");
#if defined(_WIN32)
        // Names reach the system through its ANSI functions, which take that code page alone.
        const platform::CodePage ansi = platform::CodePage::FromLocaleEnvironment();
        // Compared by iconv name, so any name FromName maps to the ANSI code page's iconv name is
        // accepted.
        if (codePage->IconvName() != ansi.IconvName()) {
            return Fail("--code-page " + name + " is not the system's ANSI code page (" +
                        ansi.IconvName() + "); on Windows only that one can be given");
        }
#endif
        // The name is stored as written; FromName has already accepted it.
        m_result.commandLine.codePageName = name;
        return true;
    }

    // One option or target; false when parsing ends here (an error, help, version).
    bool Take(int code, std::string_view current) {
        CommandLine& line = m_result.commandLine;
        // optarg is null for options without a value, so value is empty there. For kTarget
        // getopt_long puts the argument itself in optarg.
        const std::string value = optarg != nullptr ? optarg : "";
        // -n, -q, --report, --report-encoding, --exclude, --no-default-excludes and
        // --definitions-encoding fall outside this range and so pass with --list-runs and --undo.
        // -d is tracked apart.
        if (code >= kEntries && code <= kMaxTargetsOption && code != kCodePage) {
            m_bOtherOptionGiven = true;
        }
        switch (code) {
            case kTarget:
                line.targets.push_back(value);
                return true;
            case 'd':
                // A flag rather than a test of m_sPath, so an empty "-d ''" still counts as given.
                // A later -d replaces an earlier one.
                m_bDefinitionsGiven = true;
                line.settings.m_sPath = value;
                return true;
            case kEntries:
                return SetChoice(kChoiceOptions[0], value);
            case kReplace:
                return SetChoice(kChoiceOptions[1], value);
            case kExtensions:
                // The mode word is only compared with what --only or --except imply once the scan
                // is done.
                m_bExtensionModeGiven = true;
                return SetChoice(kChoiceOptions[2], value);
            case kOnly:
                m_bOnlyGiven = true;
                // The list is kept as written; the extension mode it implies is set in
                // CheckCombinations.
                line.settings.m_sES2 = value;
                return true;
            case kExcept:
                m_bExceptGiven = true;
                line.settings.m_sES3 = value;
                return true;
            case kCodePage:
                return SetCodePage(value);
            case kByteWise:
                line.settings.m_bByteWise = true;
                return true;
            case 'n':
                line.settings.m_bDryRun = true;
                return true;
            case kDiff:
                m_bOtherOptionGiven = true;
                // A diff is a dry run. It also counts as a run option, so "--undo --diff" is
                // refused.
                line.diff = true;
                line.settings.m_bDryRun = true;
                return true;
            case kMaxTargetsOption:
                return SetMaxTargets(value);
            case kReport: {
                static constexpr std::array<std::string_view, 3> kFormats = {"log", "paths", "json"};
                const std::optional<std::size_t> index = Choose(value, "report", kFormats);
                if (index) line.report = static_cast<ReportFormat>(*index);
                // Any --report, even "log", counts as given, so --diff refuses it.
                m_bReportGiven = true;
                return index.has_value();
            }
            case kReportEncoding: {
                static constexpr std::array<std::string_view, 2> kHows = {"raw", "locale"};
                const std::optional<std::size_t> index = Choose(value, "report-encoding", kHows);
                // Index 0 is "raw" and 1 is "locale". Without the option, the field keeps its
                // default.
                if (index) line.reportEncoding = *index == 0 ? ReportEncoding::Raw : ReportEncoding::Locale;
                return index.has_value();
            }
            case kExclude:
                line.excludes.push_back(value);
                return true;
            case kNoDefaultExcludes:
                line.defaultExcludes = false;
                return true;
            case kDefinitionsEncoding:
                // A trial conversion of no bytes; its known flag tells whether the encoding name
                // is recognised.
                if (!platform::ConvertCharset("", value, "UTF-8", false).known)
                    return Fail("unknown encoding '" + value + "' for --definitions-encoding");
                line.definitionsEncoding = value;
                return true;
            case 'q':
                line.quiet = true;
                return true;
            case kListRuns:
                m_bListGiven = true;
                // The last of --list-runs and --undo sets the action, but both flags stay, so
                // CheckRecordAction can refuse the pair.
                line.action = Action::ListRuns;
                return true;
            case kUndo:
                m_bUndoGiven = true;
                line.action = Action::Undo;
                return true;
            case 'h':
                line.action = Action::ShowHelp;
                // Returning false skips the target collection and every check, so "-h" alone,
                // without -d, still yields ShowHelp.
                return false;
            case kVersion:
                line.action = Action::ShowVersion;
                return false;
            case ':':
                // ':' comes back because kShortOptions starts with "-:". "--definitions" at the
                // end yields "option '--definitions' needs a value".
                return Fail("option '" + OptionName(optopt, current) + "' needs a value");
            default:  // '?'
                // getopt_long sets optopt to a known option's val when that option got a value it
                // does not take, and to 0 for an unknown name. So "--quiet=1" reports "option
                // '--quiet' takes no value", and "--frob=1" reports "unknown option '--frob'".
                if (current.starts_with("--")) {
                    // A known long option given a value it does not take has its own code.
                    if (optopt != 0)
                        return Fail("option '" + OptionName(optopt, current) + "' takes no value");
                    return Fail("unknown option '" + OptionName(0, current) + "'");
                }
                // Inside a cluster such as "-qx", only the unknown letter is named: "-x".
                return Fail("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        }
    }

    // --list-runs takes nothing else; --undo at most the run's id. Neither runs definitions.
    bool CheckRecordAction() {
        CommandLine& line = m_result.commandLine;
        const bool listing = line.action == Action::ListRuns;
        const char* name = listing ? "--list-runs" : "--undo";
        // The message names whichever record action was given last.
        if (m_bDefinitionsGiven || m_bOtherOptionGiven) {
            return Fail(std::string(name) + " takes no other option");
        }
        if (m_bListGiven && m_bUndoGiven) return Fail("--list-runs and --undo exclude each other");
        // The free arguments were collected as targets during the scan. For --undo the single one
        // becomes undoId, and the list is cleared so that nothing later treats it as a path.
        const std::size_t allowed = listing ? 0 : 1;
        if (line.targets.size() > allowed) {
            return Fail(listing ? "--list-runs takes no TARGET" : "--undo takes at most one ID");
        }
        if (!line.targets.empty()) line.undoId = line.targets.front();
        line.targets.clear();
        return true;
    }

    // --only and --except choose their mode; a mode given as well must be the same. Settings that
    // can change nothing are refused rather than run.
    bool CheckCombinations() {
        RunSettings& settings = m_result.commandLine.settings;
        // These checks run only for a run with -d and at least one target; each failure ends them.
        if (m_bOnlyGiven && m_bExceptGiven) return Fail("--only and --except exclude each other");
        // The diff takes standard output's place of the report.
        if (m_result.commandLine.diff && m_bReportGiven)
            return Fail("--diff and --report exclude each other");
        if (m_result.commandLine.diff && m_result.commandLine.quiet)
            return Fail("--diff and --quiet exclude each other");
        // --only means mode 1 and --except mode 2; with neither, the mode set by --extensions (or
        // its default) stands. "--extensions all --only c" gives 0 against 1 and fails as
        // "--extensions all contradicts --only (which means --extensions only)".
        const std::int32_t implied = m_bOnlyGiven ? 1 : m_bExceptGiven ? 2 : settings.m_nES3;
        if (m_bExtensionModeGiven && implied != settings.m_nES3) {
            // Only reached when --only or --except was given, since without them implied equals
            // m_nES3. Both together were refused above, so the name is the one given.
            const std::string list = m_bOnlyGiven ? "--only" : "--except";
            return Fail(
                "--extensions " +
                std::string(kChoiceOptions[2].words[static_cast<std::size_t>(settings.m_nES3)]) +
                " contradicts " + list + " (which means --extensions " +
                std::string(kChoiceOptions[2].words[static_cast<std::size_t>(implied)]) + ")");
        }
        // Writing the implied mode back lets "--only c" alone switch the mode to "only".
        settings.m_nES3 = implied;
        // Value 2 is "folders" for m_nES1 and "data" for m_nES2, per kChoiceOptions.
        if (settings.m_nES1 == 2 && settings.m_nES2 == 2)
            return Fail(
                "--entries folders with --replace data changes nothing: folders have no "
                "data");
        return true;
    }

    const std::vector<std::string>& m_args;
    std::vector<char*> m_argv;
    // These flags record that an option was written, which a value cannot show when the value is
    // empty or equals the default.
    bool m_bDefinitionsGiven = false;
    bool m_bExtensionModeGiven = false;
    bool m_bOnlyGiven = false;
    bool m_bExceptGiven = false;
    bool m_bListGiven = false;
    bool m_bUndoGiven = false;
    bool m_bReportGiven = false;
    bool m_bOtherOptionGiven = false;  // an option of a run, refused with --list-runs and --undo
    // Built up during the scan and moved out by Run, so each Parser yields one result.
    ParsedCommandLine m_result;
};

}  // namespace

// The temporary Parser ends with this statement, while args lives through the call.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    return Parser(args).Run();
}
#if defined(_WIN32)
namespace {

// The passages of the help that read otherwise on Windows, where names go through the ANSI
// functions, Ctrl-C and Ctrl-Break come through the console, and runs are kept below
// %LOCALAPPDATA%.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWindowsPassages = {{
    {"fnmatch(3) as bytes", "*, ? and [...] over bytes"},
    {"950 (big5), euc-jp or utf-8\n",
     "950 (big5), euc-jp or utf-8; on Windows only the system's\n"
     "                           ANSI code page, which names go through\n"},
    {"an iconv name such as", "a name such as"},
    {"Ctrl-C, SIGTERM, SIGHUP or SIGQUIT", "Ctrl-C or Ctrl-Break"},
    {"$XDG_STATE_HOME/kavex/runs/", "%LOCALAPPDATA%\\Kavex\\runs\\"},
}};

// Each passage replaces only its first occurrence; a passage not found leaves the text as it is.
std::string WithWindowsPassages(std::string text) {
    for (const auto& [general, windows] : kWindowsPassages) {
        const std::size_t at = text.find(general);
        if (at != std::string::npos) text.replace(at, general.size(), windows);
    }
    return text;
}

}  // namespace
#endif

// The raw string is the whole usage text. Its passages on names, code pages, signals and the runs
// folder are the ones WithWindowsPassages rewrites.
std::string HelpText() {
    std::string text = R"(Usage: kavex-cli [OPTIONS] -d DEFINITION_FILE TARGET...
       kavex-cli --list-runs
       kavex-cli --undo [ID]
Applies the replacements of DEFINITION_FILE (one "search>replacement" or "replacement<search"
line each) to the contents and the names of the TARGETs, and prints the run's report.

Each TARGET is taken as given (a relative path stays relative; a bare name such as a.txt is taken
as ./a.txt; trailing slashes are dropped, so old/ is the folder old); a folder brings everything
below it, hidden entries included, but not the folders of version-control systems. A symbolic
link to a folder is listed itself but not descended into; any link met below a folder is renamed
as the link itself and never written through, while a link given as a TARGET is followed. Every
TARGET must exist. The targets are kept in a list sorted without regard to letter case; contents
are replaced shallowest first, names are replaced deepest first.

What to replace:
  -d, --definitions FILE   the definition file (required)
      --entries WHICH      all (default), files or folders
      --replace WHAT       both (default: names and data), names or data
      --extensions MODE    all (default), only (the --only list) or except (the --except list)
      --only LIST          take only these extensions (means --extensions only; the list
                           without --only is "txt,c,cpp,h")
      --except LIST        leave these extensions (means --extensions except; the list
                           without --except is "exe,dll")
                           (a LIST is comma-separated, without dots; letter case matters;
                           --only and --except exclude each other)
      --byte-wise          let a match begin at any byte, also on the second byte of a
                           double-byte character (for binary data); by default a match begins
                           only where a character of the code page begins
  -n, --dry-run            go through the run and change nothing: no file is written, renamed
                           or journaled; the report and the exit status are the real run's
      --diff               a dry run that prints, instead of the report, what would change as
                           a unified diff in git's format (paths relative to the TARGETs'
                           common folder; git apply and patch -p1 from there take it)

Large trees:
      --exclude GLOB       below a TARGET folder, leave out every entry whose last name matches
                           GLOB (fnmatch(3) as bytes: a backslash is an ordinary byte); an
                           excluded folder is not entered; repeatable; a TARGET itself is
                           never left out
      --no-default-excludes  list the folders .git, .hg, .svn, .bzr, _darcs and CVS too
      --max-targets N      take up to N targets in one run (1 to 10000000, default 9999)

Encodings:
      --code-page NAME     the code page of definitions, contents, names and report instead of
                           the locale's: 932 (shift_jis, cp932, sjis), 936 (gbk), 949 (uhc),
                           950 (big5), euc-jp or utf-8
      --definitions-encoding ENC  convert the definition file from ENC (an iconv name such as
                           UTF-8, CP932 or EUC-JP) to the code page before reading it
      --report-encoding HOW  raw (the code page's bytes) or locale (converted to the locale's
                           encoding); by default locale on a terminal, raw otherwise; a --diff
                           is converted by default, and raw keeps the tree's own bytes

Runs kept:
      --list-runs          list the kept runs, newest first: id, date and time, definition
                           file, targets, files changed, names changed
      --undo [ID]          take back the last run (or run ID): names first, last renamed
                           first, then contents; an item that changed since the run is left
                           and listed with the reason

Report:
      --report FORMAT      log (default: the report as the window shows it), paths (the same
                           lines naming each entry by its path) or json (one JSON document)
  -q, --quiet              print neither the report nor the summary line
  -h, --help               show this help and exit
      --version            show the version and exit

The report goes to standard output when the run ends (also after Ctrl-C), in the code page's bytes
(on a terminal, control bytes in names are shown as \xNN). A one-line summary follows on standard
error. With --diff, standard output holds only the diff (a folder's rename shows as the new paths
of the files below it; the rename of a folder with no file below it, which a diff cannot hold, is
named on standard error), and the exit status is the dry run's. Messages go to standard error as "CAPTION: TEXT". When standard error is a terminal, a
progress line is shown there while the run goes on.

Examples:
  kavex-cli -d defs.txt src                      names and contents of everything in src
  kavex-cli -d defs.txt --only c,h src           C sources and headers only
  kavex-cli -d defs.txt --replace names --entries folders photos
  kavex-cli -d defs.txt --exclude '*.o' --exclude build --max-targets 100000 /srv/tree
  kavex-cli -d defs.txt --report json src > run.json
  kavex-cli --diff -d defs.txt src > run.patch   what would change; nothing does
  kavex-cli --code-page 932 --definitions-encoding UTF-8 -d defs.txt site
  kavex-cli --code-page 932 --report-encoding locale -d defs.txt site > report.txt
  kavex-cli -d defs.txt --no-default-excludes --report paths repo
  kavex-cli -q -d defs.txt --extensions except --except exe,dll,png bin
  kavex-cli -d bytes.txt --byte-wise --code-page 932 data.bin

Exit status, one per run (the first that applies of 2, 1, 130, 3, 5, 4, 0): 0 the run went to its
end; 1 it ended with a message before any change (definition file errors, too many targets); 2
usage error; 3 it stopped on a file that could not be written or had no memory enough for its
new contents (the file keeps its old contents); 4 the run went to its end but an entry could not
be listed, read, written or renamed; 5 the report or the summary could not be written in full
(the run's changes stay); 130 cancelled by Ctrl-C, SIGTERM, SIGHUP or SIGQUIT (files already
done keep their changes; no file is left half-written).
--undo: 0 all was taken back; 4 something was left as it is (listed in the report); 1 no run to
take back, an unknown ID or a run taken back already.

Every run that changes anything keeps an undo record in $XDG_STATE_HOME/kavex/runs/ (the last 20
runs within 2 GiB). KAVEX_UNDO=off keeps none.
)";
#if defined(_WIN32)
    // Windows builds swap those passages before the text is returned.
    text = WithWindowsPassages(std::move(text));
#endif
    return text;
}

// The version follows the program name on one line, ended by a newline.
std::string VersionText() { return std::string("kavex-cli ") + KAVEX_VERSION + "\n"; }

}  // namespace kavex::cli
