// The console front end's pure parts: the command line's mapping onto the run settings, the
// percent label, the console lines of the log and the fitting of a status text to a terminal.
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/ConsoleOutput.h"
#include "cli/JsonReport.h"
#include "cli/ProgressLine.h"
#include "support/TestSupport.h"

namespace kavex::cli {
namespace {

// One row of the option table: the arguments given to the parser, the settings, targets and quiet
// flag it must produce, and a name that becomes the test's suffix.
struct SettingsCase {
    const char* name;
    std::vector<std::string> args;
    RunSettings settings;
    std::vector<std::string> targets;
    bool quiet = false;
};

// Googletest finds this overload by argument-dependent lookup and prints only the case name in
// failure messages instead of dumping the struct's bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(CommandLineTest, MapsOptionsOntoSettings) {
    const SettingsCase& c = GetParam();
    const ParsedCommandLine parsed = ParseCommandLine(c.args);
    // Stops the case at a parse error, so later fields are never compared against a default-built
    // command line.
    ASSERT_EQ(parsed.error, "");
    const RunSettings& s = parsed.commandLine.settings;
    // The six fields are compared one by one in the order Settings assigns them: entries, replace,
    // extensions, the only list, the except list and the definitions path.
    EXPECT_EQ(s.m_nES1, c.settings.m_nES1);
    EXPECT_EQ(s.m_nES2, c.settings.m_nES2);
    EXPECT_EQ(s.m_nES3, c.settings.m_nES3);
    EXPECT_EQ(s.m_sES2, c.settings.m_sES2);
    EXPECT_EQ(s.m_sES3, c.settings.m_sES3);
    EXPECT_EQ(s.m_sPath, c.settings.m_sPath);
    EXPECT_EQ(parsed.commandLine.targets, c.targets);
    EXPECT_EQ(parsed.commandLine.quiet, c.quiet);
}

// The default lists and path are the ones the parser yields when only "-d d.txt" is given, as the
// Defaults row shows with Settings(0, 0, 0).
RunSettings Settings(std::int32_t entries, std::int32_t replace, std::int32_t extensions,
                     std::string only = "txt,c,cpp,h", std::string except = "exe,dll",
                     std::string path = "d.txt") {
    RunSettings settings;
    settings.m_nES1 = entries;
    settings.m_nES2 = replace;
    settings.m_nES3 = extensions;
    settings.m_sES2 = std::move(only);
    settings.m_sES3 = std::move(except);
    settings.m_sPath = std::move(path);
    return settings;
}

// The rows map words to numbers: --entries files is 1 and folders is 2, --replace names is 1 and
// both is 0, and --extensions only is 1 and except is 2. A "--" ends the options, and "-qd d.txt"
// sets quiet and then takes the next word as d's value.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    testing::Values(SettingsCase{"Defaults", {"-d", "d.txt", "t"}, Settings(0, 0, 0), {"t"}},
                    SettingsCase{"ShortValueAndFirstWords",
                                 {"t", "--entries", "files", "--replace", "names", "--extensions",
                                  "only", "-dd.txt"},
                                 Settings(1, 1, 1),
                                 {"t"}},
                    SettingsCase{"AttachedValuesAndEndOfOptions",
                                 {"--entries=folders", "--replace=names", "--extensions=except",
                                  "--except", "bak,", "-qd", "d.txt", "t", "--", "-u", "--quiet"},
                                 Settings(2, 1, 2, "txt,c,cpp,h", "bak,"),
                                 {"t", "-u", "--quiet"},
                                 true},
                    // A list chooses its mode; an empty list is a list.
                    SettingsCase{"OnlyImpliesItsMode",
                                 {"--only", "c,h", "-d", "d.txt", "t"},
                                 Settings(0, 0, 1, "c,h"),
                                 {"t"}},
                    SettingsCase{"ExceptImpliesItsMode",
                                 {"--except=", "--extensions", "except", "-d", "d.txt", "t"},
                                 Settings(0, 0, 2, "txt,c,cpp,h", ""),
                                 {"t"}},
                    // The last of a repeated option counts; a lone "-" is a target.
                    SettingsCase{"LastRepeatWins",
                                 {"--definitions", "x", "--replace", "names", "--replace", "both",
                                  "--definitions=d.txt", "-", "--quiet"},
                                 Settings(0, 0, 0),
                                 {"-"},
                                 true}),
    [](const testing::TestParamInfo<SettingsCase>& param) {
        // Googletest needs each generated name to be unique and made of letters, digits or
        // underscores, which every row's name is.
        return std::string(param.param.name);
    });

// Help and version need neither a definition file nor a target, and --help counts even after a
// target.
TEST(CommandLine, HelpAndVersionWinOverMissingParts) {
    EXPECT_EQ(ParseCommandLine({"-h"}).commandLine.action, Action::ShowHelp);
    EXPECT_EQ(ParseCommandLine({"x", "--help"}).commandLine.action, Action::ShowHelp);
    EXPECT_EQ(ParseCommandLine({"--version"}).commandLine.action, Action::ShowVersion);
}

// The name is compared byte for byte as given, with its case and underscore unchanged.
TEST(CommandLine, KeepsTheCodePageName) {
    const ParsedCommandLine parsed = ParseCommandLine({"--code-page", "Shift_JIS", "-d", "d", "t"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.commandLine.codePageName, "Shift_JIS");
}

TEST(CommandLine, ByteWiseIsOffUnlessGiven) {
    EXPECT_FALSE(ParseCommandLine({"-d", "d", "t"}).commandLine.settings.m_bByteWise);
    const ParsedCommandLine parsed = ParseCommandLine({"-d", "d", "--byte-wise", "t"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.commandLine.settings.m_bByteWise);
    // A flag that takes no value rejects the "=value" form with this exact message rather than
    // ignoring it.
    EXPECT_EQ(ParseCommandLine({"--byte-wise=1", "-d", "d", "t"}).error,
              "option '--byte-wise' takes no value");
}

TEST(ConsoleLines, TurnsCrLfIntoLineFeedsAndEndsWithOne) {
    EXPECT_EQ(ConsoleLines("a\r\nb\r\n[x]>[y]"), "a\nb\n[x]>[y]\n");
    // A lone CR is kept, and a final LF is still followed by the added one.
    EXPECT_EQ(ConsoleLines("a\rb\n"), "a\rb\n\n");  // only CR LF pairs are line breaks of the log
    EXPECT_EQ(ConsoleLines(""), "");
}

// The four-byte case needs the length constructor because of its embedded NUL. It leaves one byte
// after a full group of three, so its last group ends in "==".
TEST(Base64, PadsTheLastGroup) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xFF\xFE\x00\x01", 4), "//4AAQ=="}};
    // The expected text is streamed so a failure names its case.
    for (const auto& [bytes, encoded] : cases) EXPECT_EQ(Base64(bytes), encoded) << encoded;
}

// Shift_JIS 表a表 spans five columns. At 4 columns, adding the second 表 would make 5, so the cut
// falls after "a". At 1 column not even the first 表 fits, and nothing is left.
TEST(FitToColumns, CutsOnlyBetweenCharacters) {
    const platform::CodePage sjis = platform::CodePage::ShiftJis();
    const platform::CodePage utf8 = *platform::CodePage::FromName("utf-8");
    const std::string status = test::Sjis("表a表");
    EXPECT_EQ(FitToColumns(status, 10, sjis), status);
    EXPECT_EQ(FitToColumns(status, 4, sjis), test::Sjis("表a"));
    EXPECT_EQ(FitToColumns(status, 2, sjis), test::Sjis("表"));
    EXPECT_EQ(FitToColumns(status, 1, sjis), "");
    EXPECT_EQ(FitToColumns("表a表", 3, utf8), "表a");
    EXPECT_EQ(FitToColumns("表a表", 4, utf8), "表a");
    // é takes two bytes in UTF-8 but only one column, so it fits whole into a single column.
    EXPECT_EQ(FitToColumns("éa", 1, utf8), "é");
    // EUC-JP: 表 in two bytes and two columns, a half-width kana in two bytes and one column, a
    // JIS X 0212 character in three bytes.
    const platform::CodePage eucJp = *platform::CodePage::FromName("euc-jp");
    const std::string euc = "\xC9\xBD\x8E\xB1\x8F\xB0\xA1";
    // By the comment above, 表 takes two columns and the kana one, so 3 and 4 columns both keep
    // four bytes. The three-byte character fits only at 5, which makes it two columns wide.
    EXPECT_EQ(FitToColumns(euc, 3, eucJp), euc.substr(0, 4));
    EXPECT_EQ(FitToColumns(euc, 4, eucJp), euc.substr(0, 4));
    EXPECT_EQ(FitToColumns(euc, 5, eucJp), euc);
}

}  // namespace
}  // namespace kavex::cli
