// kavex-cli for scripts and large trees: the report formats, the summary, checked writes of the
// report, control bytes on a terminal, excludes and encodings.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "platform/CodePage.h"
#include "support/TestSupport.h"

namespace kavex::test {
namespace {

using Json = nlohmann::json;

CliInvocation Invoke(std::vector<std::string> args, const TempDir& dir) {
    CliInvocation invocation;
    invocation.args = std::move(args);
    invocation.workingFolder = dir.Path();
    return invocation;
}

std::string Utf8ToEucJp(std::string_view utf8) {
    return platform::ConvertCharset(utf8, "UTF-8", "EUC-JP", false).text;
}

// The JSON report names every target with what each pass did, and gives a name that is not valid
// in the code page as its bytes.
TEST(CommandJson, ReportsEveryTargetWithBothPassesAndTotals) {
    TempDir dir;
    MakeFolder(dir / "t/foo");
    WriteFile(dir / "t/foo/a.txt", "foo foo");
    WriteFile(dir / "t/b.txt", "nothing");
    WriteFile(dir / "t/c.exe", "foo");
    WriteFile(dir / "t/\xFF.txt", "x");
    WriteFile(dir / "defs.txt", "foo>bar\nno>NO");

    CliResult result =
        RunCli(Invoke({"-d", "defs.txt", "--except", "exe", "--report", "json", "t"}, dir));
    EXPECT_EQ(TakeSummary(result.err),
              "2 files changed, 4 replacements, 1 name changed, 0 failures");
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.status, 0);
    const Json report = Json::parse(result.out);

    EXPECT_EQ(report["kavexReport"], 1);
    EXPECT_EQ(report["codePage"], "UTF-8");
    EXPECT_EQ(report["outcome"], "completed");
    EXPECT_EQ(report["settings"]["extensions"], "except");
    EXPECT_EQ(report["settings"]["except"], "exe");
    EXPECT_EQ(report["settings"]["excludes"][0], ".git");
    const Json& totals = report["totals"];
    EXPECT_EQ(totals["targets"], 6);
    EXPECT_EQ(totals["maxDepth"], 3);
    EXPECT_EQ(totals["filesChanged"], 2);
    EXPECT_EQ(totals["replacements"], 4);
    EXPECT_EQ(totals["namesChanged"], 1);
    EXPECT_EQ(totals["failures"], 0);
    EXPECT_TRUE(totals["seconds"].is_number());

    std::map<std::string, Json> byPath;
    for (const Json& target : report["targets"]) {
        const std::string path = target["path"].is_string()
                                     ? target["path"].get<std::string>()
                                     : target["path"]["bytes"].get<std::string>();
        byPath[path] = target;
    }
    ASSERT_EQ(byPath.size(), 6u) << result.out;
    const Json& a = byPath.at("./t/foo/a.txt");
    EXPECT_EQ(a["kind"], "file");
    EXPECT_EQ(a["data"]["result"], "replaced");
    EXPECT_EQ(a["data"]["count"], 2);
    EXPECT_EQ(
        a["data"]["replacements"],
        Json::parse(
            R"([{"search":"foo","replacement":"bar"},{"search":"foo","replacement":"bar"}])"));
    EXPECT_EQ(a["name"]["result"], "noMatch");
    const Json& folder = byPath.at("./t/foo");
    EXPECT_EQ(folder["kind"], "folder");
    EXPECT_EQ(folder["data"]["result"], "skipped");
    EXPECT_EQ(folder["name"]["result"], "renamed");
    EXPECT_EQ(folder["name"]["to"], "bar");
    const Json& b = byPath.at("./t/b.txt");
    EXPECT_EQ(b["data"]["result"], "replaced") << "nothing -> NOthing";
    EXPECT_EQ(byPath.at("./t/c.exe")["data"]["result"], "skipped");
    EXPECT_EQ(byPath.at("./t/c.exe")["name"]["result"], "skipped");
    // "./t/\xFF.txt" as base64.
    const Json& invalid = byPath.at("Li90L/8udHh0");
    EXPECT_EQ(invalid["data"]["result"], "noMatch");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "t/bar"));
}

// A run that ends before it starts still gives a document, with no targets.
TEST(CommandJson, EarlyEndGivesADocumentWithoutTargets) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo");
    WriteFile(dir / "defs.txt", "bad");
    CliResult result = RunCli(Invoke({"-d", "defs.txt", "--report=json", "a.txt"}, dir));
    EXPECT_EQ(result.status, 1);
    const Json report = Json::parse(result.out);
    EXPECT_EQ(report["outcome"], "endedBeforeStart");
    EXPECT_TRUE(report["targets"].empty());
    ASSERT_EQ(report["messages"].size(), 1u) << result.out;
    EXPECT_EQ(report["messages"][0]["caption"], "Error Lv.01");
    EXPECT_EQ(report["messages"][0]["text"], "【1】行目に定義エラーがあります。");
}

// A rename that fails, a file listed twice: the document says so, and the run ends with status 4.
TEST(CommandJson, FailuresAndSecondVisits) {
    TempDir dir;
    WriteFile(dir / "a1", "x");
    WriteFile(dir / "x1", "y");
    WriteFile(dir / "f.txt", "b");
    WriteFile(dir / "defs.txt", "a>x\nb>c");
    CliResult result =
        RunCli(Invoke({"-d", "defs.txt", "--report", "json", "a1", "f.txt", "./f.txt"}, dir));
    // The rename that failed made no replacement.
    EXPECT_EQ(TakeSummary(result.err),
              "1 file changed, 1 replacement, 0 names changed, 1 failure");
    EXPECT_EQ(result.status, 4);
    const Json report = Json::parse(result.out);
    EXPECT_EQ(report["outcome"], "completedWithFailures");
    EXPECT_EQ(report["totals"]["failures"], 1);
    std::vector<Json> data;
    std::map<std::string, Json> names;
    for (const Json& target : report["targets"]) {
        if (target["path"] != "./a1") data.push_back(target["data"]);
        names[target["path"]] = target["name"];
    }
    EXPECT_EQ(names.at("./a1"),
              Json::parse(R"({"result":"failed","to":"x1","count":1,)"
                          R"("replacements":[{"search":"a","replacement":"x"}]})"));
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0]["result"], "replaced");
    EXPECT_EQ(data[1]["result"], "visitedBefore");
    EXPECT_EQ(ReadFile(dir / "f.txt"), "c");
}

TEST(CommandPaths, NamesEntriesByTheirPaths) {
    TempDir dir;
    MakeFolder(dir / "d");
    WriteFile(dir / "d/foo.txt", "foo");
    WriteFile(dir / "defs.txt", "foo>bar");
    CliResult result = RunCli(Invoke({"-d", "defs.txt", "--report", "paths", "d"}, dir));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "------------------開始------------------\nトータル：2\n階層範囲：2\n"
              "-----------結果：データの置換-----------\n"
              "[./d/foo.txt]：1個の文字列を置換\n[foo]>[bar]\n"
              "---------結果：ファイル名の置換---------\n"
              "[./d/foo.txt]：1個の文字列を置換\n[foo]>[bar]\n");
}

// A report that cannot be written is said, with its cause, and the status is 5; the run's changes
// stay.
TEST(CommandReportWrite, LostReportGivesStatusFive) {
    struct Case {
        const char* name;
        std::string file;
        bool closed;
        std::string cause;
    };
    for (const Case& c : {Case{"full disk", "/dev/full", false, "No space left on device"},
                          Case{"closed output", "", true, "Bad file descriptor"}}) {
        TempDir dir;
        WriteFile(dir / "a.txt", "foo");
        WriteFile(dir / "defs.txt", "foo>bar");
        CliInvocation run = Invoke({"-d", "defs.txt", "a.txt"}, dir);
        run.stdoutFile = c.file;
        run.stdoutClosed = c.closed;
        CliResult result = RunCli(run);
        EXPECT_TRUE(TakeSummary(result.err)) << c.name;
        EXPECT_EQ(result.status, 5) << c.name;
        EXPECT_EQ(result.err, "kavex-cli: the report could not be written: " + c.cause + "\n")
            << c.name;
        EXPECT_EQ(ReadFile(dir / "a.txt"), "bar") << c.name;
    }
}

// One status per run: a lost report outranks 4 and 0, never a run that ended early; a lost summary
// counts as a lost report.
TEST(CommandReportWrite, StatusOrder) {
    struct Case {
        const char* name;
        std::string definitions;
        std::vector<std::string> options;
        bool stdoutFull;
        bool stderrClosed;
        int status;
    };
    for (const Case& c : {
             Case{"rename failed, report lost", "a>x", {}, true, false, 5},
             Case{"summary lost", "a>x", {"--replace", "data"}, false, true, 5},
             Case{"ended before start, report lost", "bad", {"--report", "json"}, true, false, 1},
             Case{"quiet writes nothing", "a>x", {"-q"}, true, true, 4},
         }) {
        TempDir dir;
        WriteFile(dir / "a1", "x");
        WriteFile(dir / "x1", "y");
        WriteFile(dir / "defs.txt", c.definitions);
        std::vector<std::string> args = {"-d", "defs.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("a1");
        CliInvocation run = Invoke(args, dir);
        if (c.stdoutFull) run.stdoutFile = "/dev/full";
        run.stderrClosed = c.stderrClosed;
        EXPECT_EQ(RunCli(run).status, c.status) << c.name;
    }
}

// A reader that closes the pipe ends the command by SIGPIPE, as with other tools; the work is done.
TEST(CommandReportWrite, ClosedPipeEndsBySigpipe) {
    TempDir dir;
    WriteFile(dir / "a.txt", "foo");
    WriteFile(dir / "defs.txt", "foo>bar");
    CliInvocation run = Invoke({"-d", "defs.txt", "a.txt"}, dir);
    run.stdoutReaderGone = true;
    const CliResult result = RunCli(run);
    EXPECT_EQ(result.status, -SIGPIPE) << result.err;
    EXPECT_EQ(ReadFile(dir / "a.txt"), "bar");
}

// On a terminal a name's control bytes are shown as \xNN; in a pipe they stay as they are.
TEST(CommandTerminal, ControlBytesInNamesAreEscaped) {
    TempDir dir;
    const std::string name = "a\x1b[2J\rb.txt";
    WriteFile(dir / name, "foo");
    WriteFile(dir / "defs.txt", "foo>bar");
    for (const bool terminal : {true, false}) {
        WriteFile(dir / name, "foo");
        CliInvocation run = Invoke({"-d", "defs.txt", "--replace", "data", name}, dir);
        run.stdoutOnTerminal = terminal;
        const CliResult result = RunCli(run);
        EXPECT_EQ(result.status, 0);
        const std::string shown = terminal ? "[a\\x1B[2J\\x0Db.txt]" : "[" + name + "]";
        EXPECT_NE(result.out.find(shown + "：1個の文字列を置換\n"), std::string::npos)
            << (terminal ? "terminal: " : "pipe: ") << result.out;
    }
}

// Below a target folder, version-control folders and --exclude matches are neither listed nor
// entered; a target named on the command line is always taken.
struct ExcludeCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> listed;  // the targets of the run, in the report's order
};

class CommandExcludeTest : public testing::TestWithParam<ExcludeCase> {};

void PrintTo(const ExcludeCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CommandExcludeTest, LeavesOutMatchesBelowTargetFolders) {
    TempDir dir;
    for (const char* file : {"t/a.c", "t/a.o", "t/.git/config", "t/CVS/Root", "t/build/x.c",
                             "t/sub/build/y.c", "t/\x95\x5C.c"}) {
        MakeFolder(std::filesystem::path(dir / file).parent_path().string());
        WriteFile(dir / file, "x");
    }
    WriteFile(dir / "defs.txt", "zzz>y");
    std::vector<std::string> args = {"-d", "defs.txt", "--report", "json", "--code-page", "932"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const CliResult result = RunCli(Invoke(args, dir));
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> listed;
    const Json report = Json::parse(result.out);
    for (const Json& target : report["targets"]) {
        listed.push_back(target["path"].get<std::string>());
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = GetParam().listed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Excludes, CommandExcludeTest,
    testing::Values(
        ExcludeCase{"VersionControlByDefault",
                    {"t"},
                    {"./t", "./t/a.c", "./t/a.o", "./t/build", "./t/build/x.c", "./t/sub",
                     "./t/sub/build", "./t/sub/build/y.c", "./t/表.c"}},
        ExcludeCase{"NoDefaultExcludes",
                    {"--no-default-excludes", "--exclude", "build", "t"},
                    {"./t", "./t/a.c", "./t/a.o", "./t/.git", "./t/.git/config", "./t/CVS",
                     "./t/CVS/Root", "./t/sub", "./t/表.c"}},
        // The backslash byte of the Shift_JIS character is an ordinary byte of the pattern.
        ExcludeCase{"GlobsAsBytes",
                    {"--exclude", "*.o", "--exclude=\x95\x5C*", "--exclude", "b?ild", "t"},
                    {"./t", "./t/a.c", "./t/sub"}},
        ExcludeCase{
            "TargetNamedIsTaken", {"--exclude", "build", "t/build"}, {"t/build", "t/build/x.c"}}),
    [](const testing::TestParamInfo<ExcludeCase>& param) { return std::string(param.param.name); });

// A UTF-8 definition file for a Shift_JIS tree: converted before it is read; a character that
// code page 932 lacks is an error naming its line.
TEST(CommandEncodings, DefinitionsConvertedToTheCodePage) {
    TempDir dir;
    WriteFile(dir / "f.txt", Sjis("表表y"));
    WriteFile(dir / "defs.txt", "表>x");
    WriteFile(dir / "bad.txt", "a>b\n😀>x");
    CliResult converted = RunCli(Invoke(
        {"--code-page", "932", "--definitions-encoding", "UTF-8", "-d", "defs.txt", "-q", "f.txt"},
        dir));
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(ReadFile(dir / "f.txt"), "xxy");

    const CliResult refused = RunCli(Invoke(
        {"--code-page", "932", "--definitions-encoding", "utf-8", "-d", "bad.txt", "f.txt"}, dir));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "kavex-cli: bad.txt: line 2 holds a character that the code page CP932 "
              "cannot hold\n");
    EXPECT_EQ(refused.out, "");
}

// The hint comes only when the failing line holds bytes above 0x7F and the file reads as another
// likely encoding than the code page (the hint's text is checked with the other messages).
TEST(CommandEncodings, HintOnlyWhereAnotherEncodingFits) {
    struct Case {
        const char* name;
        std::string codePage;
        std::string definitions;
        bool hint;
    };
    // ソ is 0x83 0x5C in code page 932: read as UTF-8, its second byte escapes the mark.
    for (const Case& c : {Case{"CP932 file read as UTF-8", "utf-8", Sjis("ソ>x"), true},
                          Case{"bad line without high bytes", "utf-8", Sjis("あ>x\nbad"), false},
                          Case{"file valid in the code page", "utf-8", "表>x\nbad", false},
                          Case{"CP932 file under 932", "932", Sjis("表>x\nbad表"), false}}) {
        TempDir dir;
        WriteFile(dir / "f.txt", "x");
        WriteFile(dir / "defs.txt", c.definitions);
        const CliResult result =
            RunCli(Invoke({"--code-page", c.codePage, "-d", "defs.txt", "f.txt"}, dir));
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err.find("--definitions-encoding") != std::string::npos, c.hint)
            << c.name << ": " << result.err;
    }
}

// The report in the locale's encoding when asked, or on a terminal whose encoding differs; raw
// bytes otherwise.
TEST(CommandEncodings, ReportConvertedToTheLocale) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool terminal;
        bool converted;
    };
    for (const Case& c : {Case{"pipe", {}, false, false},
                          Case{"pipe, locale", {"--report-encoding", "locale"}, false, true},
                          Case{"terminal", {}, true, true},
                          Case{"terminal, raw", {"--report-encoding=raw"}, true, false}}) {
        TempDir dir;
        WriteFile(dir / "f.txt", "foo");
        WriteFile(dir / "defs.txt", "foo>bar");
        std::vector<std::string> args = {"--code-page", "932",  "-d",   "defs.txt",
                                         "--replace",   "data", "f.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliInvocation run = Invoke(args, dir);
        run.stdoutOnTerminal = c.terminal;
        const CliResult result = RunCli(run);
        EXPECT_EQ(result.status, 0) << c.name;
        const std::string line = "[f.txt]：1個の文字列を置換\n";
        EXPECT_NE(result.out.find(c.converted ? line : Sjis(line)), std::string::npos)
            << c.name << ": " << result.out;
    }
}

// EUC-JP as the code page: definitions, contents and the report in its bytes.
TEST(CommandEncodings, EucJpCodePage) {
    TempDir dir;
    WriteFile(dir / "f.txt", Utf8ToEucJp("表表y"));
    WriteFile(dir / "defs.txt", Utf8ToEucJp("表>ソ"));
    const CliResult result = RunCli(
        Invoke({"--code-page", "EUC-JP", "-d", "defs.txt", "--replace", "data", "f.txt"}, dir));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "f.txt"), Utf8ToEucJp("ソソy"));
    EXPECT_NE(result.out.find(Utf8ToEucJp("[f.txt]：2個の文字列を置換\n[表]>[ソ]")),
              std::string::npos)
        << result.out;
}

// In EUC-JP a match begins only where a character begins: 0xBD 0xC9 is a character, but inside
// 表表 (0xC9 0xBD 0xC9 0xBD) it spans two; --byte-wise finds it there.
TEST(CommandEncodings, EucJpMatchesWholeCharacters) {
    for (const bool byteWise : {false, true}) {
        TempDir dir;
        WriteFile(dir / "f.txt", "\xC9\xBD\xC9\xBD");
        WriteFile(dir / "defs.txt", "\xBD\xC9>Z");
        std::vector<std::string> args = {"--code-page", "euc-jp", "-d", "defs.txt", "-q", "f.txt"};
        if (byteWise) args.push_back("--byte-wise");
        EXPECT_EQ(RunCli(Invoke(args, dir)).status, 0);
        EXPECT_EQ(ReadFile(dir / "f.txt"), byteWise ? "\xC9Z\xBD" : "\xC9\xBD\xC9\xBD");
    }
}

}  // namespace
}  // namespace kavex::test
