// kavex-cli run as a command on temporary trees: the report on standard output, messages on
// standard error, the exit status, and the files and names afterwards.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "engine/Journal.h"
#include "platform/File.h"
#include "support/TestSupport.h"

namespace kavex::test {
namespace {

constexpr const char* kFolder = "<folder>";  // a fixture entry that is a folder
constexpr const char* kAbsent = "<absent>";  // an entry that must not exist afterwards

CliInvocation Invocation(std::vector<std::string> args, std::string folder = {}) {
    CliInvocation invocation;
    invocation.args = std::move(args);
    invocation.workingFolder = std::move(folder);
    return invocation;
}

// Lines as the console prints them: each followed by a line feed.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

const std::string kStart = "------------------開始------------------";
const std::string kDataHeader = "-----------結果：データの置換-----------";
const std::string kNameHeader = "---------結果：ファイル名の置換---------";

void MakeTree(const TempDir& dir, const std::map<std::string, std::string>& entries) {
    for (const auto& [path, content] : entries) {
        if (content == kFolder) {
            MakeFolder(dir / path);
        } else {
            MakeFolder(std::filesystem::path(dir / path).parent_path().string());
            WriteFile(dir / path, content);
        }
    }
}

void ExpectTree(const TempDir& dir, const std::map<std::string, std::string>& entries) {
    for (const auto& [path, content] : entries) {
        const std::filesystem::path full = dir / path;
        if (content == kAbsent) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(full))) << path;
        } else if (content == kFolder) {
            EXPECT_TRUE(std::filesystem::is_directory(full)) << path;
        } else {
            EXPECT_TRUE(std::filesystem::is_regular_file(full)) << path;
            if (std::filesystem::is_regular_file(full)) {
                EXPECT_EQ(ReadFile(full), content) << path;
            }
        }
    }
}

// One run of the command in a fresh folder holding `tree` and the definition file defs.txt. The
// expected outputs are written in UTF-8 and compared as Shift_JIS bytes when `shiftJisOutput`.
struct CommandCase {
    const char* name = "";
    std::map<std::string, std::string> tree{};
    std::string definitions{};
    std::vector<std::string> args{};  // "-d defs.txt" is put first unless the case has its own -d
    std::vector<std::string> environment{};
    bool shiftJisOutput = false;
    int status = 0;
    std::vector<std::string> out{};
    std::vector<std::string> err{};
    std::map<std::string, std::string> after{};
    std::optional<std::string> summary{};  // checked when given (without the seconds)
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, ReportsMessagesStatusAndFiles) {
    const CommandCase& c = GetParam();
    const auto bytes = [&c](const std::string& utf8) {
        return c.shiftJisOutput ? Sjis(utf8) : utf8;
    };
    TempDir dir;
    MakeTree(dir, c.tree);
    WriteFile(dir / "defs.txt", c.definitions);

    CliInvocation run = Invocation(c.args, dir.Path());
    run.environment = c.environment;
    bool ownDefinitions = false;
    for (const std::string& arg : c.args) ownDefinitions |= arg.starts_with("-d");
    if (!ownDefinitions) run.args.insert(run.args.begin(), {"-d", "defs.txt"});
    const CliResult result = RunCli(run);

    std::string err = result.err;
    const std::optional<std::string> summary = TakeSummary(err);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out.empty() ? "" : bytes(Lines(c.out)));
    EXPECT_EQ(err, c.err.empty() ? "" : bytes(Lines(c.err)));
    // Every run that started sums itself up; a run that ended before it started does not.
    EXPECT_EQ(summary.has_value(), c.status != 1 && !c.out.empty()) << result.err;
    if (c.summary) {
        EXPECT_EQ(summary, c.summary);
    }
    ExpectTree(dir, c.after);
}

const std::map<std::string, std::string> kFooTree = {{"a.txt", "foo bar foo"},
                                                     {"b.txt", "nothing"}};

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandTest,
    testing::Values(
        // The data pass's example: bare names become ./a.txt, ./b.txt, in sorted order.
        CommandCase{
            .name = "DataAndNames",
            .tree = kFooTree,
            .definitions = "foo>baz",
            .args = {"b.txt", "a.txt"},
            .out = {kStart, "トータル：2", "階層範囲：1", kDataHeader, "[a.txt]：2個の文字列を置換",
                    "[foo]>[baz]", "[foo]>[baz]", "[b.txt]：該当文字列なし。", kNameHeader},
            .after = {{"a.txt", "baz bar baz"}, {"b.txt", "nothing"}},
            .summary = "1 file changed, 2 replacements, 0 names changed, 0 failures"},
        // The name pass's example: the file inside the folder is renamed before the folder.
        CommandCase{.name = "NamesOnlyDeepestFirst",
                    .tree = {{"w/old/old.txt", "old"}},
                    .definitions = "old>new",
                    .args = {"--replace", "names", "w/old"},
                    .out = {kStart, "トータル：2", "階層範囲：2", kNameHeader,
                            "[old.txt]：1個の文字列を置換", "[old]>[new]",
                            "[old]：1個の文字列を置換", "[old]>[new]"},
                    .after = {{"w/new/new.txt", "old"}, {"w/old", kAbsent}}},
        // Only the listed extensions, compared with letter case; data only, so no name header.
        CommandCase{.name = "DataOnlyListedExtensions",
                    .tree = {{"a.TXT", "foo"}, {"b.txt", "foo"}, {"c", "foo"}},
                    .definitions = "foo>baz",
                    .args = {"--replace=data", "--extensions", "only", "--only", "md,txt", "a.TXT",
                             "b.txt", "c"},
                    .out = {kStart, "トータル：3", "階層範囲：1", kDataHeader,
                            "[b.txt]：1個の文字列を置換", "[foo]>[baz]"},
                    .after = {{"a.TXT", "foo"}, {"b.txt", "baz"}, {"c", "foo"}}},
        // All but the default exception list exe,dll.
        CommandCase{
            .name = "DataOnlyExceptDefaultList",
            .tree = {{"a.exe", "foo"}, {"b.dll", "foo"}, {"c.txt", "foo"}},
            .definitions = "foo>baz",
            .args = {"--replace", "data", "--extensions", "except", "a.exe", "b.dll", "c.txt"},
            .out = {kStart, "トータル：3", "階層範囲：1", kDataHeader, "[c.txt]：1個の文字列を置換",
                    "[foo]>[baz]"},
            .after = {{"a.exe", "foo"}, {"b.dll", "foo"}, {"c.txt", "baz"}}},
        // Folders only: no file is opened, only the folder is renamed.
        CommandCase{.name = "FoldersOnly",
                    .tree = {{"foo/foo.txt", "foo"}, {"foo/foo.exe", "foo"}},
                    .definitions = "foo>baz",
                    .args = {"--entries", "folders", "foo"},
                    .out = {kStart, "トータル：3", "階層範囲：2", kDataHeader, kNameHeader,
                            "[foo]：1個の文字列を置換", "[foo]>[baz]"},
                    .after = {{"baz/foo.txt", "foo"}, {"baz/foo.exe", "foo"}, {"foo", kAbsent}}},
        // Two names that become the same: the second rename fails and is logged as such.
        CommandCase{.name = "RenameOntoExistingName",
                    .tree = {{"a1", "x"}, {"b1", "y"}},
                    .definitions = "a>x\nb>x",
                    .args = {"--replace", "names", "a1", "b1"},
                    .status = 4,  // the run went to its end, but a rename failed
                    .out = {kStart, "トータル：2", "階層範囲：1", kNameHeader,
                            "[b1]：1個の文字列を置換", "[b]>[x]", "[a1]：ミス", "[a]>[x]"},
                    .after = {{"x1", "y"}, {"a1", "x"}, {"b1", kAbsent}},
                    .summary = "0 files changed, 1 replacement, 1 name changed, 1 failure"},
        CommandCase{.name = "QuietPrintsNoReport",
                    .tree = kFooTree,
                    .definitions = "foo>baz",
                    .args = {"-q", "a.txt"},
                    .after = {{"a.txt", "baz bar baz"}}},
        // A folder named with trailing slashes is the folder: it is renamed too.
        CommandCase{.name = "TrailingSlashesLeaveTheFolder",
                    .tree = {{"old/a", "x"}},
                    .definitions = "old>new",
                    .args = {"--replace", "names", "old//"},
                    .out = {kStart, "トータル：2", "階層範囲：2", kNameHeader,
                            "[old]：1個の文字列を置換", "[old]>[new]"},
                    .after = {{"new/a", "x"}, {"old", kAbsent}}},
        // --only alone filters: it means --extensions only.
        CommandCase{.name = "OnlyAloneFilters",
                    .tree = {{"a.c", "foo"}, {"b.txt", "foo"}},
                    .definitions = "foo>baz",
                    .args = {"--replace", "data", "--only", "c", "a.c", "b.txt"},
                    .out = {kStart, "トータル：2", "階層範囲：1", kDataHeader,
                            "[a.c]：1個の文字列を置換", "[foo]>[baz]"},
                    .after = {{"a.c", "baz"}, {"b.txt", "foo"}}},
        // Early ends: a message box on standard error, no report, nothing changed.
        CommandCase{.name = "DefinitionFileMissing",
                    .tree = kFooTree,
                    .definitions = "foo>baz",
                    .args = {"-d", "missing.txt", "a.txt"},
                    .status = 1,
                    .err = {"Error Lv.01: 定義ファイルの読み込みに失敗しました。"},
                    .after = {{"a.txt", "foo bar foo"}}},
        CommandCase{.name = "DefinitionLineMalformed",
                    .tree = kFooTree,
                    .definitions = "foo>baz\n\nbar>qux",
                    .args = {"a.txt"},
                    .status = 1,
                    .err = {"Error Lv.01: 【2】行目に定義エラーがあります。"},
                    .after = {{"a.txt", "foo bar foo"}}},
        CommandCase{.name = "TooManyDefinitions",
                    .tree = kFooTree,
                    .definitions =
                        [] {
                            std::string lines;
                            for (int i = 0; i < 9999; ++i) lines += "foo>baz\n";
                            return lines;
                        }(),
                    .args = {"a.txt"},
                    .status = 1,
                    .err = {"エラー: 置換定義数が９９９９個を超えています！"},
                    .after = {{"a.txt", "foo bar foo"}}},
        // A Shift_JIS site whose names hold 表 and ソ (second byte 0x5C): every name is renamed
        // whole, as are the links to it in the pages.
        CommandCase{
            .name = "ShiftJisNamesWithBackslashBytes",
            .tree = {{Sjis("表データ/表計算ソフト.html"), Sjis("<a href=\"表計算ソフト.html\">")},
                     {Sjis("a\\表.txt"), "-"}},
            .definitions = Sjis("表>票"),
            .args = {"--code-page", "932", Sjis("表データ"), Sjis("a\\表.txt")},
            .shiftJisOutput = true,
            .out = {kStart, "トータル：3", "階層範囲：2", kDataHeader,
                    "[a\\表.txt]：該当文字列なし。", "[表計算ソフト.html]：1個の文字列を置換",
                    "[表]>[票]", kNameHeader, "[表計算ソフト.html]：1個の文字列を置換", "[表]>[票]",
                    "[a\\表.txt]：1個の文字列を置換", "[表]>[票]", "[表データ]：1個の文字列を置換",
                    "[表]>[票]"},
            .after = {{Sjis("票データ/票計算ソフト.html"), Sjis("<a href=\"票計算ソフト.html\">")},
                      {Sjis("a\\票.txt"), "-"},
                      {Sjis("表データ"), kAbsent}}},
        // A match begins on a character: the trail byte 0x41 of ア is no "A", in the name either...
        CommandCase{.name = "ShiftJisMatchesBeginOnCharacters",
                    .tree = {{Sjis("ア"), Sjis("アメリカ A")}},
                    .definitions = "A>B",
                    .args = {"--code-page", "932", Sjis("ア")},
                    .shiftJisOutput = true,
                    .out = {kStart, "トータル：1", "階層範囲：1", kDataHeader,
                            "[ア]：1個の文字列を置換", "[A]>[B]", kNameHeader},
                    .after = {{Sjis("ア"), Sjis("アメリカ B")}}},
        // ...unless asked to match byte by byte.
        CommandCase{
            .name = "ShiftJisByteWise",
            .tree = {{Sjis("ア"), Sjis("アメリカ A")}},
            .definitions = "A>B",
            .args = {"--code-page", "932", "--byte-wise", Sjis("ア")},
            .shiftJisOutput = true,
            .out = {kStart, "トータル：1", "階層範囲：1", kDataHeader, "[ア]：2個の文字列を置換",
                    "[A]>[B]", "[A]>[B]", kNameHeader, "[ア]：1個の文字列を置換", "[A]>[B]"},
            .after = {{Sjis("ィ"), Sjis("ィメリカ B")}, {Sjis("ア"), kAbsent}}},
        // A file reached three ways (its folder, its path, another spelling of it) is changed once.
        CommandCase{.name = "FileReachedThreeWaysChangedOnce",
                    .tree = {{"d/a.txt", "v1"}},
                    .definitions = "v1>v1.1",
                    .args = {"--replace", "data", "d", "d/a.txt", "./d/a.txt"},
                    .out = {kStart, "トータル：4", "階層範囲：2", kDataHeader,
                            "[a.txt]：1個の文字列を置換", "[v1]>[v1.1]"},
                    .after = {{"d/a.txt", "v1.1"}}},
        // The same Shift_JIS definition 表>x (表 ends in the byte of a backslash) under 932...
        CommandCase{.name = "CodePage932",
                    .tree = {{"f.txt", Sjis("表表y")}},
                    .definitions = Sjis("表>x"),
                    .args = {"--code-page", "932", "f.txt"},
                    .shiftJisOutput = true,
                    .out = {kStart, "トータル：1", "階層範囲：1", kDataHeader,
                            "[f.txt]：2個の文字列を置換", "[表]>[x]", "[表]>[x]", kNameHeader},
                    .after = {{"f.txt", "xxy"}}},
        // ...taken from the locale when no option is given...
        CommandCase{.name = "CodePageFromLocale",
                    .tree = {{"f.txt", Sjis("表表y")}},
                    .definitions = Sjis("表>x"),
                    .args = {"f.txt"},
                    .environment = {"LC_ALL=ja_JP.SJIS"},
                    .shiftJisOutput = true,
                    .out = {kStart, "トータル：1", "階層範囲：1", kDataHeader,
                            "[f.txt]：2個の文字列を置換", "[表]>[x]", "[表]>[x]", kNameHeader},
                    .after = {{"f.txt", "xxy"}}},
        // ...and under UTF-8, where that byte escapes the mark: a definition error, in UTF-8.
        CommandCase{.name = "CodePageUtf8OverridesLocale",
                    .tree = {{"f.txt", Sjis("表表y")}},
                    .definitions = Sjis("表>x"),
                    .args = {"--code-page=utf-8", "f.txt"},
                    .environment = {"LC_ALL=ja_JP.SJIS"},
                    .status = 1,
                    .err = {"Error Lv.01: 【1】行目に定義エラーがあります。",
                            "kavex-cli: line 1 holds bytes above 0x7F, and the file reads as "
                            "CP932, not as the code page UTF-8: try --code-page 932 to run in "
                            "CP932, or --definitions-encoding CP932 to convert the file to the "
                            "code page"},
                    .after = {{"f.txt", Sjis("表表y")}}}),
    [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

// Usage errors: status 2, a short hint, nothing run.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, RefusesWithHint) {
    TempDir dir;
    WriteFile(dir / "defs.txt", "foo>baz");
    WriteFile(dir / "a.txt", "foo");
    const CliResult result = RunCli(Invocation(GetParam().args, dir.Path()));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kavex-cli: " + GetParam().message +
                              "\nTry 'kavex-cli --help' for more information.\n");
    EXPECT_EQ(ReadFile(dir / "a.txt"), "foo");
}

INSTANTIATE_TEST_SUITE_P(
    Errors, UsageTest,
    testing::Values(
        UsageCase{"NoArguments", {}, "missing -d DEFINITION_FILE"},
        UsageCase{"NoDefinitions", {"a.txt"}, "missing -d DEFINITION_FILE"},
        UsageCase{"NoTarget", {"-d", "defs.txt"}, "no TARGET given"},
        UsageCase{"DefinitionsWithoutValue", {"a.txt", "-d"}, "option '-d' needs a value"},
        UsageCase{"LongOptionWithoutValue",
                  {"a.txt", "-d", "defs.txt", "--replace"},
                  "option '--replace' needs a value"},
        UsageCase{"UnknownShortOptionInCluster",
                  {"-qx", "-d", "defs.txt", "a.txt"},
                  "unknown option '-x'"},
        UsageCase{"UnknownLongOption",
                  {"-d", "defs.txt", "--bogus", "a.txt"},
                  "unknown option '--bogus'"},
        UsageCase{"UnknownShortOption", {"-x", "-d", "defs.txt", "a.txt"}, "unknown option '-x'"},
        UsageCase{"UnknownChoice",
                  {"-d", "defs.txt", "--entries", "some", "a.txt"},
                  "invalid value 'some' for --entries (all, files or folders)"},
        UsageCase{"FlagWithValue",
                  {"-d", "defs.txt", "--quiet=yes", "a.txt"},
                  "option '--quiet' takes no value"},
        UsageCase{"UnknownCodePage",
                  {"-d", "defs.txt", "--code-page", "klingon", "a.txt"},
                  "unknown code page 'klingon'"},
        UsageCase{"OnlyWithExcept",
                  {"-d", "defs.txt", "--only", "c", "--except", "h", "a.txt"},
                  "--only and --except exclude each other"},
        UsageCase{"ModeContradictsOnly",
                  {"-d", "defs.txt", "--extensions", "except", "--only", "c", "a.txt"},
                  "--extensions except contradicts --only (which means --extensions only)"},
        UsageCase{"ModeAllContradictsExcept",
                  {"-d", "defs.txt", "--except", "c", "--extensions=all", "a.txt"},
                  "--extensions all contradicts --except (which means --extensions except)"},
        UsageCase{"FoldersWithDataOnly",
                  {"-d", "defs.txt", "--entries", "folders", "--replace", "data", "a.txt"},
                  "--entries folders with --replace data changes nothing: folders have no data"},
        UsageCase{"MaxTargetsZero",
                  {"-d", "defs.txt", "--max-targets", "0", "a.txt"},
                  "invalid value '0' for --max-targets (1 to 10000000)"},
        UsageCase{"MaxTargetsAboveCeiling",
                  {"-d", "defs.txt", "--max-targets=10000001", "a.txt"},
                  "invalid value '10000001' for --max-targets (1 to 10000000)"},
        UsageCase{"MaxTargetsNotANumber",
                  {"-d", "defs.txt", "--max-targets", "1e3", "a.txt"},
                  "invalid value '1e3' for --max-targets (1 to 10000000)"},
        UsageCase{"MaxTargetsNegative",
                  {"-d", "defs.txt", "--max-targets", "-5", "a.txt"},
                  "invalid value '-5' for --max-targets (1 to 10000000)"},
        UsageCase{"UnknownReport",
                  {"-d", "defs.txt", "--report", "xml", "a.txt"},
                  "invalid value 'xml' for --report (log, paths or json)"},
        UsageCase{"UnknownReportEncoding",
                  {"-d", "defs.txt", "--report-encoding=utf-8", "a.txt"},
                  "invalid value 'utf-8' for --report-encoding (raw or locale)"},
        UsageCase{"UnknownDefinitionsEncoding",
                  {"-d", "defs.txt", "--definitions-encoding", "klingon", "a.txt"},
                  "unknown encoding 'klingon' for --definitions-encoding"},
        UsageCase{"ExcludeWithoutValue",
                  {"-d", "defs.txt", "a.txt", "--exclude"},
                  "option '--exclude' needs a value"},
        UsageCase{"MissingTarget",
                  {"-d", "defs.txt", "a.txt", "missing.txt"},
                  "cannot access 'missing.txt': No such file or directory"}),
    [](const testing::TestParamInfo<UsageCase>& param) { return std::string(param.param.name); });

TEST(CommandHelp, SaysHowLinksAreTreated) {
    const CliResult result = RunCli(Invocation({"--help"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(
        result.out.starts_with("Usage: kavex-cli [OPTIONS] -d DEFINITION_FILE TARGET...\n"));
    EXPECT_NE(
        result.out.find("A symbolic\nlink to a folder is listed itself but not descended into; any link met below a folder is "
                        "renamed\nas the link itself and never written through, while a link given as a TARGET is "
                        "followed."),
        std::string::npos);
}

// A dropped folder brings every entry, hidden ones too, in the list's case-blind order whatever
// the file system's order; a link to a folder is listed but its contents are not.
TEST(CommandFolder, ListsEverythingBelowInSortedOrder) {
    TempDir dir;
    MakeTree(dir, {{"T/B.txt", "x"},
                   {"T/a.txt", "x"},
                   {"T/.hidden", "x"},
                   {"T/_x.txt", "x"},
                   {"T/Z.txt", "x"},
                   {"outside/inner.txt", "x"}});
    std::filesystem::create_directory_symlink("../outside", dir / "T/link");
    WriteFile(dir / "defs.txt", "foo>baz");

    CliResult result = RunCli(Invocation({"-d", "defs.txt", "--replace", "data", "T"}, dir.Path()));

    EXPECT_EQ(TakeSummary(result.err),
              "0 files changed, 0 replacements, 0 names changed, 0 failures");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Lines({kStart, "トータル：7", "階層範囲：2", kDataHeader,
                                 "[.hidden]：該当文字列なし。", "[_x.txt]：該当文字列なし。",
                                 "[a.txt]：該当文字列なし。", "[B.txt]：該当文字列なし。",
                                 "[Z.txt]：該当文字列なし。"}));
    EXPECT_EQ(result.err, "");
}

// A symbolic link met in a dropped folder is renamed as the link itself and never written through:
// like a folder, it gets no data line, and the file it leads to is untouched. A link named as a
// target is followed, as every target is.
TEST(CommandFolder, LinkBelowADroppedFolderIsRenamedButNeverWrittenThrough) {
    TempDir dir;
    MakeTree(dir, {{"T/a.txt", "foo"}, {"outside.txt", "foo"}, {"named.txt", "foo"}});
    std::filesystem::create_symlink("../outside.txt", dir / "T/foolink");
    std::filesystem::create_symlink("named.txt", dir / "foonamed");
    WriteFile(dir / "defs.txt", "foo>baz");

    const CliResult result = RunCli(Invocation({"-d", "defs.txt", "T", "foonamed"}, dir.Path()));

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Lines({kStart, "トータル：4", "階層範囲：2", kDataHeader,
                                 "[foonamed]：1個の文字列を置換", "[foo]>[baz]",
                                 "[a.txt]：1個の文字列を置換", "[foo]>[baz]", kNameHeader,
                                 "[foolink]：1個の文字列を置換", "[foo]>[baz]",
                                 "[foonamed]：1個の文字列を置換", "[foo]>[baz]"}));
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "foo");
    EXPECT_EQ(ReadFile(dir / "named.txt"), "baz");
    EXPECT_EQ(ReadFile(dir / "T/a.txt"), "baz");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "T/bazlink"), "../outside.txt");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "baznamed"), "named.txt");
}

// Between the listing and the passes (the test hook pauses there), a listed subfolder is moved away
// and a link to a folder outside takes its name, and a listed file makes way for a link to a file
// outside. The run touches nothing the links lead to, nor what was moved away: each entry it cannot
// reach as listed gets its failure line, and the run ends with status 4.
TEST(CommandFolder, AnEntrySwappedForALinkAfterTheListingIsNotFollowed) {
    TempDir dir;
    MakeTree(dir, {{"T/foo1.txt", "foo"},
                   {"T/foo3.txt", "foo"},
                   {"T/foosub/foo2.txt", "foo"},
                   {"out/foo2.txt", "foo"},
                   {"outside.txt", "foo"},
                   {"kept", kFolder}});
    WriteFile(dir / "defs.txt", "foo>baz");
    const TreeSnapshot outsideBefore = SnapshotTree(dir / "out");

    CliInvocation run = Invocation({"-d", "defs.txt", "T"}, dir.Path());
    run.environment = {"KAVEX_CLI_TEST_PAUSE_AFTER_LISTING=" + dir / "go"};
    run.signalWhenStderrHas = "kavex-cli: paused after the listing\n";
    run.whenStderrHas = [&] {
        std::filesystem::rename(dir / "T/foosub", dir / "kept/foosub");
        std::filesystem::create_directory_symlink(dir / "out", dir / "T/foosub");
        std::filesystem::rename(dir / "T/foo3.txt", dir / "kept/foo3.txt");
        std::filesystem::create_symlink(dir / "outside.txt", dir / "T/foo3.txt");
        WriteFile(dir / "go", "");
    };
    CliResult result = RunCli(run);

    EXPECT_EQ(TakeSummary(result.err),
              "1 file changed, 2 replacements, 1 name changed, 5 failures");
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out,
              Lines({kStart, "トータル：5", "階層範囲：3", kDataHeader,
                     "[foo3.txt]：オープン(読み込み時)に失敗", "[foo1.txt]：1個の文字列を置換",
                     "[foo]>[baz]", "[foo2.txt]：オープン(読み込み時)に失敗", kNameHeader,
                     "[foo2.txt]：ミス", "[foo]>[baz]", "[foo1.txt]：1個の文字列を置換",
                     "[foo]>[baz]", "[foosub]：ミス", "[foo]>[baz]", "[foo3.txt]：ミス",
                     "[foo]>[baz]"}));
    EXPECT_EQ(result.err, "kavex-cli: paused after the listing\n");
    EXPECT_EQ(SnapshotTree(dir / "out"), outsideBefore);
    EXPECT_EQ(ReadFile(dir / "outside.txt"), "foo");
    EXPECT_EQ(ReadFile(dir / "kept/foosub/foo2.txt"), "foo");
    EXPECT_EQ(ReadFile(dir / "kept/foo3.txt"), "foo");
    EXPECT_EQ(ReadFile(dir / "T/baz1.txt"), "baz");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "T/foosub"), dir / "out");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "T/foo3.txt"), dir / "outside.txt");
}

// A FIFO without a writer, a socket and a device in a dropped folder are never read: each gets the
// read-open failure line and the run goes on. A run that would block or read /dev/zero without end
// is killed at the timeout and fails.
TEST(CommandSpecialFiles, AreNotReadInATree) {
    TempDir dir;
    MakeTree(dir, {{"T/a.txt", "foo"}});
    MakeFifo(dir / "T/b.fifo");
    const int socket = MakeSocket(dir / "T/c.socket");
    MakeZeroDevice(dir / "T/d.zero");
    WriteFile(dir / "defs.txt", "foo>baz");

    CliInvocation run = Invocation({"-d", "defs.txt", "--replace", "data", "T"}, dir.Path());
    const CliResult result = RunCli(run);
    ::close(socket);

    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(
        result.out,
        Lines({kStart, "トータル：5", "階層範囲：2", kDataHeader, "[a.txt]：1個の文字列を置換",
               "[foo]>[baz]", "[b.fifo]：オープン(読み込み時)に失敗",
               "[c.socket]：オープン(読み込み時)に失敗", "[d.zero]：オープン(読み込み時)に失敗"}));
    EXPECT_EQ(ReadFile(dir / "T/a.txt"), "baz");
}

// Run as nobody, since root reads every folder: a folder that cannot be listed is named on standard
// error with the reason after the report, and the run ends with status 4.
TEST(CommandUnlistedFolder, IsNamedWithTheReasonAndEndsWithStatus4) {
    TempDir dir;
    MakeTree(dir, {{"T/a.txt", "foo"}, {"T/locked/b.txt", "foo"}, {"state", kFolder}});
    WriteFile(dir / "defs.txt", "foo>baz");
    for (const char* path : {"", "/T", "/T/a.txt", "/state", "/defs.txt"}) {
        ASSERT_EQ(::chown((dir.Path() + path).c_str(), 65534, 65534), 0) << path;
    }
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "T/locked").c_str(), 0700), 0);

    CliInvocation run = Invocation({"-d", "defs.txt", "--replace", "data", "T"}, dir.Path());
    run.environment = {"XDG_STATE_HOME=" + dir / "state"};
    run.asNobody = true;
    CliResult result = RunCli(run);

    // The folder counts as a failure.
    EXPECT_EQ(TakeSummary(result.err),
              "1 file changed, 1 replacement, 0 names changed, 1 failure");
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, Lines({kStart, "トータル：3", "階層範囲：2", kDataHeader,
                                 "[a.txt]：1個の文字列を置換", "[foo]>[baz]"}));
    EXPECT_EQ(result.err, "一覧を読めなかったフォルダ：./T/locked (Permission denied)\n");
    EXPECT_EQ(ReadFile(dir / "T/a.txt"), "baz");
    EXPECT_EQ(ReadFile(dir / "T/locked/b.txt"), "foo");

    // The JSON report names it too, and counts it as a failure.
    run.args.insert(run.args.begin(), {"--report", "json"});
    const nlohmann::json report = nlohmann::json::parse(RunCli(run).out);
    EXPECT_EQ(report["unlistedFolders"],
              nlohmann::json::parse(R"([{"path":"./T/locked","error":"Permission denied"}])"));
    EXPECT_EQ(report["totals"]["failures"], 1);
}

// As the definition file, a FIFO or a device is a file that cannot be read.
TEST(CommandSpecialFiles, AsDefinitionFileCannotBeRead) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo");
    MakeFifo(dir / "defs.fifo");
    for (const std::string& definitions : {dir / "defs.fifo", std::string("/dev/zero")}) {
        CliInvocation run = Invocation({"-d", definitions, "a.txt"}, dir.Path());
        const CliResult result = RunCli(run);
        EXPECT_EQ(result.status, 1) << definitions;
        EXPECT_EQ(result.out, "") << definitions;
        EXPECT_EQ(result.err, "Error Lv.01: 定義ファイルの読み込みに失敗しました。\n")
            << definitions;
    }
    EXPECT_EQ(ReadFile(dir / "a.txt"), "foo");
}

// More than 9999 targets end the run before anything changes, and the console says how to allow
// more; --max-targets sets the limit either way.
TEST(CommandLimits, TooManyTargetsEndsBeforeStartUnlessAllowed) {
    TempDir dir;
    MakeFolder(dir / "M");
    for (int i = 0; i < 9999; ++i) WriteFile(dir / ("M/" + std::to_string(i)), "foo");
    WriteFile(dir / "defs.txt", "foo>baz");

    const CliResult refused = RunCli(Invocation({"-d", "defs.txt", "M"}, dir.Path()));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "エラー: ファイル数が９９９９個を超えています！\n"
              "kavex-cli: 10000 targets, more than 9999; --max-targets N takes up to N (at most "
              "10000000)\n");
    EXPECT_EQ(ReadFile(dir / "M/0"), "foo");

    const CliResult lowered = RunCli(Invocation(
        {"-d", "defs.txt", "--max-targets", "3", "M/0", "M/1", "M/2", "M/3"}, dir.Path()));
    EXPECT_EQ(lowered.status, 1);
    EXPECT_NE(lowered.err.find("kavex-cli: 4 targets, more than 3;"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "M/0"), "foo");

    const CliResult allowed = RunCli(Invocation(
        {"-d", "defs.txt", "-q", "--replace", "data", "--max-targets", "10000", "M"}, dir.Path()));
    EXPECT_EQ(allowed.status, 0);
    EXPECT_EQ(ReadFile(dir / "M/0"), "baz");
    EXPECT_EQ(ReadFile(dir / "M/9998"), "baz");
}

// A write that fails (here: past the file size limit, which holds for root too) stops the run with
// status 3; the file has its old bytes and the report so far is printed.
TEST(CommandFileError, StopsWithFileRestored) {
    TempDir dir;
    const std::string old = "foo" + std::string(97, '.');
    WriteFile(dir / "a.txt", old);
    WriteFile(dir / "defs.txt", "foo>" + std::string(2000, 'y'));

    CliInvocation run = Invocation({"-d", "defs.txt", "a.txt"}, dir.Path());
    run.fileSizeLimit = 1000;  // the journal entry of the old bytes fits, the new bytes do not
    CliResult result = RunCli(run);

    EXPECT_TRUE(TakeSummary(result.err)) << result.err;
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, Lines({kStart, "トータル：1", "階層範囲：1", kDataHeader}));
    EXPECT_EQ(result.err, Lines({"エラー: ファイルの書き込みに失敗したため、置換を中止しました。",
                                 "./a.txt (File too large)", "ファイルは元の内容に戻しました。"}));
    EXPECT_EQ(ReadFile(dir / "a.txt"), old);
}

// A file left half-written by a killed run gets its old bytes back when kavex-cli starts, before
// its own run, and standard error says so.
TEST(CommandJournal, StartPutsBackAFileAKilledRunLeftHalfWritten) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo old");
    WriteFile(dir / "defs.txt", "old>older");
    JournalSettings journal;
    journal.folder = dir / "state/kavex/journal";
    {
        const platform::Result<FileIdentity> identity = IdentityOf(dir / "a.txt");
        ASSERT_TRUE(identity.Ok());
        Journal writer(journal);
        const platform::Result<JournalEntry> written =
            writer.Record(dir / "a.txt", *identity, "foo old", "baz");
        ASSERT_EQ(written.Code(), 0);
    }  // the entry stays, as after a kill before the file was cut to its new length
    WriteFile(dir / "a.txt", "baz old");

    CliInvocation run = Invocation({"-d", "defs.txt", "a.txt"}, dir.Path());
    run.environment = {"XDG_STATE_HOME=" + dir / "state"};
    CliResult result = RunCli(run);

    EXPECT_TRUE(TakeSummary(result.err)) << result.err;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              Lines({"置換の復元: 前回の置換が途中で中断されていたため、次のファイルを元の内容に"
                     "戻しました。",
                     dir / "a.txt"}));
    EXPECT_EQ(ReadFile(dir / "a.txt"), "foo older");
}

// A file-size limit below a file that recovery puts back at start makes that write fail, not kill
// the process: the entry is kept, the reason said, and the run goes on.
TEST(CommandJournal, FileSizeLimitAtStartFailsTheRestoreInsteadOfKillingTheProcess) {
    TempDir dir;
    const std::string old = "foo" + std::string(4997, 'o');
    WriteFile(dir / "a.txt", old);
    WriteFile(dir / "b.txt", "nothing to do");
    WriteFile(dir / "defs.txt", "foo>bar");
    JournalSettings journal;
    journal.folder = dir / "state/kavex/journal";
    {
        const platform::Result<FileIdentity> identity = IdentityOf(dir / "a.txt");
        ASSERT_TRUE(identity.Ok());
        Journal writer(journal);
        const platform::Result<JournalEntry> written =
            writer.Record(dir / "a.txt", *identity, old, "bar");
        ASSERT_EQ(written.Code(), 0);
    }  // the entry stays, as after a kill before the file was cut to its new length
    WriteFile(dir / "a.txt", "bar" + old.substr(3));

    CliInvocation run = Invocation({"-d", "defs.txt", "b.txt"}, dir.Path());
    run.environment = {"XDG_STATE_HOME=" + dir / "state"};
    run.fileSizeLimit = 1000;
    const CliResult result = RunCli(run);

    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find(dir / "a.txt"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(File too large)"), std::string::npos) << result.err;
    EXPECT_NE(result.out.find("[b.txt]：該当文字列なし。"), std::string::npos) << result.out;
}

// A journal folder another user may write to is not used: recovery at start leaves it alone, the
// run refuses to start with status 1, and both say which folder and why.
TEST(CommandJournal, JournalFolderOthersMayWriteToRefusesTheRun) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo");
    WriteFile(dir / "defs.txt", "foo>bar");
    MakeFolder(dir / "state/kavex/journal");
    ASSERT_EQ(::chmod((dir / "state/kavex").c_str(), 0777), 0);

    CliInvocation run = Invocation({"-d", "defs.txt", "a.txt"}, dir.Path());
    run.environment = {"XDG_STATE_HOME=" + dir / "state"};
    const CliResult result = RunCli(run);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string why =
        "次の記録フォルダーは安全に使えないため、使用しません。置換は開始されません。\n" +
        dir / "state/kavex" + "\n　理由：グループまたは他のユーザーが書き込めます\n";
    EXPECT_EQ(result.err, "置換の復元: " + why + "エラー: " + why);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "foo");
}

// Ctrl-C (twice: the second must not kill the process), SIGTERM, SIGHUP (a closed terminal) or
// SIGQUIT while the second file is read:
// the first file keeps its change, the second is untouched, no name pass, the report so far.
class CommandCancelTest : public testing::TestWithParam<std::vector<int>> {};

TEST_P(CommandCancelTest, StopsAtNextCheckAndPrintsReport) {
    TempDir dir;
    MakeTree(dir, {{"a.txt", "foo"}, {"b.txt", "foo"}, {"foo", kFolder}});
    WriteFile(dir / "defs.txt", "foo>baz");

    CliInvocation run = Invocation({"-d", "defs.txt", "a.txt", "b.txt", "foo"}, dir.Path());
    run.environment = {"KAVEX_CLI_TEST_PAUSE_AT_CANCEL_CHECK=1"};
    run.signalWhenStderrHas = "kavex-cli: paused for a cancel signal\n";
    run.signals = GetParam();
    CliResult result = RunCli(run);

    EXPECT_EQ(TakeSummary(result.err),
              "1 file changed, 1 replacement, 0 names changed, 0 failures");
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.out, Lines({kStart, "トータル：3", "階層範囲：1", kDataHeader,
                                 "[a.txt]：1個の文字列を置換", "[foo]>[baz]"}));
    EXPECT_EQ(result.err, "kavex-cli: paused for a cancel signal\n");
    ExpectTree(dir, {{"a.txt", "baz"}, {"b.txt", "foo"}, {"foo", kFolder}});
}

INSTANTIATE_TEST_SUITE_P(Signals, CommandCancelTest,
                         testing::Values(std::vector<int>{SIGINT, SIGINT},
                                         std::vector<int>{SIGTERM}, std::vector<int>{SIGHUP},
                                         std::vector<int>{SIGQUIT}));

// Address sanitizer reserves terabytes of address space: a memory limit cannot be tried under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// A replacement of 8 MiB matching 64 times needs 1 GiB for the new bytes and the report: with
// 256 MiB of address space the run stops on that file with a message, exit 3, the file untouched.
TEST(CommandMemory, RunningOutOfMemoryOnAFileStopsTheRunAndLeavesItUntouched) {
    if (kUnderAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer's reserved address space is above any limit";
    }
    TempDir dir;
    WriteFile(dir / "defs.txt", "a>" + std::string(std::size_t{8} << 20, 'x'));
    const std::string content = std::string(64, 'a') + "b";
    WriteFile(dir / "a.txt", content);

    CliInvocation run = Invocation({"-d", "defs.txt", "a.txt"}, dir.Path());
    run.memoryLimit = rlim_t{256} << 20;
    const CliResult result = RunCli(run);

    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("./a.txt (" + std::string(std::strerror(ENOMEM)) + ")"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(ReadFile(dir / "a.txt"), content);
}

// Memory running out before any file is touched (here, loading a definition file of 192 MiB with
// 128 MiB of address space) ends the run with a message and exit 3, not an abort.
TEST(CommandMemory, RunningOutOfMemoryOutsideAFileEndsWithAMessage) {
    if (kUnderAddressSanitizer) {
        GTEST_SKIP() << "the address sanitizer's reserved address space is above any limit";
    }
    TempDir dir;
    WriteFile(dir / "defs.txt", "a>");
    std::filesystem::resize_file(dir / "defs.txt", std::uintmax_t{192} << 20);
    WriteFile(dir / "a.txt", "a");

    CliInvocation run = Invocation({"-d", "defs.txt", "a.txt"}, dir.Path());
    run.memoryLimit = rlim_t{128} << 20;
    const CliResult result = RunCli(run);

    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("kavex-cli: out of memory"), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(dir / "a.txt"), "a");
}

// A signal is honoured wherever the run is, not only at the cancel checks between a file's
// chunks: the hook pauses at a stop question (one per listed entry, every few MiB of parsing or
// scanning, one per file) and lets the run go on, and the next question ends it.
struct StoppedRun {
    CliResult result;
    std::chrono::milliseconds afterSignal;
};

StoppedRun RunStoppedAt(const TempDir& dir, std::vector<std::string> args, int question,
                        int signal) {
    CliInvocation run = Invocation(std::move(args), dir.Path());
    run.environment = {"KAVEX_CLI_TEST_PAUSE_AT_STOP_QUESTION=" + std::to_string(question)};
    run.signalWhenStderrHas = "kavex-cli: paused for a cancel signal\n";
    run.signals = {signal};
    StoppedRun stopped{RunCli(run), {}};
    stopped.afterSignal =
        std::chrono::duration_cast<std::chrono::milliseconds>(stopped.result.afterSignals);
    return stopped;
}

// Far more than the half second aimed at, so a loaded machine does not fail the test; a run that
// misses the signal goes on to its end or until the test's limit kills it.
constexpr std::chrono::milliseconds kStopBound{5000};

TEST(CommandStop, DeepListingStopsAtTheNextEntry) {
    TempDir dir;
    std::string path = "tree";
    for (int depth = 0; depth < 60; ++depth) path += "/d";
    MakeFolder(dir / path);
    WriteFile(dir / (path + "/foo.txt"), "foo");
    WriteFile(dir / "defs.txt", "foo>baz\nd>e");

    const StoppedRun stopped = RunStoppedAt(dir, {"-d", "defs.txt", "tree"}, 10, SIGHUP);

    EXPECT_EQ(stopped.result.status, 130);
    EXPECT_EQ(stopped.result.out, "");
    EXPECT_EQ(stopped.result.err, "kavex-cli: paused for a cancel signal\n");
    EXPECT_LT(stopped.afterSignal, kStopBound);
    EXPECT_EQ(ReadFile(dir / (path + "/foo.txt")), "foo");
}

TEST(CommandStop, BigDefinitionFileStopsWithinItsParse) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo");
    // 20 MiB in 5000 lines; the first question comes 4 MiB into the parse.
    std::string definitions = "foo>baz\n";
    const std::string line = std::string(4096, 'x') + ">y\n";
    for (int i = 0; i < 5000; ++i) definitions += line;
    WriteFile(dir / "defs.txt", definitions);

    const StoppedRun stopped = RunStoppedAt(dir, {"-d", "defs.txt", "a.txt"}, 0, SIGTERM);

    EXPECT_EQ(stopped.result.status, 130);
    EXPECT_EQ(stopped.result.out, "");
    std::string err = stopped.result.err;
    EXPECT_EQ(TakeSummary(err), "0 files changed, 0 replacements, 0 names changed, 0 failures");
    EXPECT_EQ(err, "kavex-cli: paused for a cancel signal\n");
    EXPECT_LT(stopped.afterSignal, kStopBound);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "foo");
}

TEST(CommandStop, BigFileStopsWithinItsScanAndStaysWhole) {
    TempDir dir;
    const std::string content = std::string(std::size_t{24} << 20, 'x') + "foo";
    WriteFile(dir / "big.txt", content);
    WriteFile(dir / "defs.txt", "foo>baz");

    // Questions: the target table's row, the file, then 4 MiB into the scan.
    const StoppedRun stopped = RunStoppedAt(dir, {"-d", "defs.txt", "big.txt"}, 2, SIGQUIT);

    EXPECT_EQ(stopped.result.status, 130);
    EXPECT_EQ(stopped.result.out, Lines({kStart, "トータル：1", "階層範囲：1", kDataHeader}));
    std::string err = stopped.result.err;
    EXPECT_EQ(TakeSummary(err), "0 files changed, 0 replacements, 0 names changed, 0 failures");
    EXPECT_EQ(err, "kavex-cli: paused for a cancel signal\n");
    EXPECT_LT(stopped.afterSignal, kStopBound);
    EXPECT_TRUE(ReadFile(dir / "big.txt") == content);
}

// On a terminal the progress line is drawn in place and erased at the end; the report still goes
// to standard output.
TEST(CommandProgress, DrawnOnTerminalAndCleared) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo");
    WriteFile(dir / "defs.txt", "foo>baz");

    CliInvocation run = Invocation({"-d", "defs.txt", "a.txt"}, dir.Path());
    run.stderrOnTerminal = true;
    CliResult result = RunCli(run);

    EXPECT_TRUE(TakeSummary(result.err)) << result.err;
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(
        result.err.starts_with("\r\x1b[K置換の計算＆準備中・・・ [--------------------] 0%"))
        << result.err;
    EXPECT_TRUE(result.err.ends_with("\r\x1b[K")) << result.err;
    EXPECT_TRUE(result.out.starts_with(kStart + "\n"));
}

// A run kept as an undo record: listed, taken back with its own report (status 0), refused the
// second time (status 1); a file edited since is left and listed (status 4).
TEST(CommandUndo, ListsTakesBackAndRefusesTwice) {
    TempDir dir;
    WriteFile(dir / "foo.txt", "foo one");
    WriteFile(dir / "b.txt", "foo two");
    WriteFile(dir / "defs.txt", "foo>bar");
    const std::vector<std::string> environment = {"XDG_STATE_HOME=" + dir / "state"};
    const auto cli = [&](std::vector<std::string> args) {
        CliInvocation invocation = Invocation(std::move(args), dir.Path());
        invocation.environment = environment;
        return RunCli(invocation);
    };
    ASSERT_EQ(cli({"-d", "defs.txt", "foo.txt", "b.txt"}).status, 0);
    ASSERT_EQ(ReadFile(dir / "bar.txt"), "bar one");

    const CliResult listed = cli({"--list-runs"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.out.starts_with("ID\tDATE\tDEFINITION FILE\tTARGETS\tFILES CHANGED\t"
                                       "NAMES CHANGED\n1\t"))
        << listed.out;
    EXPECT_NE(listed.out.find("\t" + dir / "defs.txt" + "\t" + dir / "b.txt " + dir / "foo.txt" +
                              "\t2\t1\n"),
              std::string::npos)
        << listed.out;

    const CliResult undone = cli({"--undo"});
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_TRUE(undone.out.starts_with("--------------元に戻す：開始--------------\n元に戻す置換：1 "))
        << undone.out;
    EXPECT_NE(undone.out.find("[" + dir / "bar.txt" + "]：元に戻した→" + dir / "foo.txt" + "\n"),
              std::string::npos)
        << undone.out;
    EXPECT_EQ(ReadFile(dir / "foo.txt"), "foo one");
    EXPECT_EQ(ReadFile(dir / "b.txt"), "foo two");

    const CliResult again = cli({"--undo", "1"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "kavex-cli: run 1 was taken back already\n");
    EXPECT_EQ(cli({"--undo", "7"}).status, 1);

    ASSERT_EQ(cli({"-d", "defs.txt", "b.txt"}).status, 0);
    WriteFile(dir / "b.txt", "edited");
    const CliResult left = cli({"--undo"});
    EXPECT_EQ(left.status, 4);
    EXPECT_NE(left.out.find("[" + dir / "b.txt" + "]：置換の後に変更されているため残した\n"),
              std::string::npos)
        << left.out;
    EXPECT_EQ(ReadFile(dir / "b.txt"), "edited");

    EXPECT_EQ(cli({"--undo", "1", "2"}).status, 2);
    EXPECT_EQ(cli({"--list-runs", "-d", "defs.txt"}).status, 2);
}

// --dry-run on one copy of a tree prints what the real run prints on another, with its status,
// and changes nothing: collisions, a name freed for a later rename, a file in use.
TEST(DryRunCommandTest, ReportsAsTheRealRunAndChangesNothing) {
    const std::vector<TreeEntry> tree = {{"d/a.txt", "foo a"},
                                         {"d/b.txt", "foo b"},
                                         {"d/c.txt", "c"},
                                         {"d/busy.txt", "foo"},
                                         {"d/sub/foo.txt", "foo"}};
    TempDir real;
    TempDir dry;
    for (const TempDir* root : {&real, &dry}) {
        BuildTree(root->Path(), tree);
        WriteFile(*root / "defs.txt", "b>c\na>b\nfoo>bar");
    }
    const TreeSnapshot before = SnapshotTree(dry.Path());
    ForeignLock realLock(real / "d/busy.txt");
    ForeignLock dryLock(dry / "d/busy.txt");
    const CliResult realResult = RunCli(Invocation({"-d", "defs.txt", "d"}, real.Path()));
    const CliResult dryResult = RunCli(Invocation({"-n", "-d", "defs.txt", "d"}, dry.Path()));
    const CliResult longResult = RunCli(Invocation({"--dry-run", "-d", "defs.txt", "d"}, dry.Path()));
    EXPECT_EQ(SnapshotTree(dry.Path()), before);
    EXPECT_NE(SnapshotTree(real.Path()), before);
    EXPECT_EQ(realResult.status, 4);
    EXPECT_EQ(dryResult.status, realResult.status);
    EXPECT_EQ(dryResult.out, realResult.out);
    // The summary line's seconds are the only part of standard error that may differ.
    const auto withoutSeconds = [](const std::string& err) {
        return std::regex_replace(err, std::regex(", [0-9]+\\.[0-9]+ s\n"), ", s\n");
    };
    EXPECT_EQ(withoutSeconds(dryResult.err), withoutSeconds(realResult.err));
    EXPECT_NE(realResult.err.find("kavex-cli: "), std::string::npos);
    EXPECT_EQ(longResult.out, realResult.out);
}

}  // namespace
}  // namespace kavex::test
