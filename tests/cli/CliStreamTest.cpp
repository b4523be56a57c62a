// The console's reports written as the run makes them: the log in pieces gives the bytes the whole
// log gives, and the JSON report with its replacements read back a chunk at a time (from the
// temporary folder too) is the document dump(2) shows, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "cli/ConsoleOutput.h"
#include "cli/JsonReport.h"
#include "cli/LogOutput.h"
#include "cli/RunTally.h"
#include "engine/Run.h"
#include "support/TestSupport.h"

namespace kavex::cli {
namespace {

using OrderedJson = nlohmann::ordered_json;

// What LogOutput wrote to a file, given the log cut at the given places.
std::string WrittenInPieces(std::string_view log, const std::vector<std::size_t>& cuts,
                            bool terminal, const std::optional<TerminalEncoding>& conversion) {
    test::TempDir dir;
    const std::string path = dir / "out";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    {
        LogOutput out(fd, terminal, conversion);
        std::size_t at = 0;
        for (const std::size_t cut : cuts) {
            out.Add(log.substr(at, cut - at));
            at = cut;
        }
        out.Add(log.substr(at));
        EXPECT_EQ(out.Finish(), 0);
    }
    ::close(fd);
    return test::ReadFile(path);
}

TEST(LogOutput, PiecesGiveWhatTheWholeLogGives) {
    // Shift_JIS lines, control bytes, a lone CR, a lead byte at a line's end, an empty line.
    const std::vector<std::string> logs = {
        "",
        "x",
        "\r\n",
        "start\r\n[a\x1B[2J.txt]\x81\x46\x32\r\n[foo]>[\x82\xA0]\r\nlone\rcr\r\n\r\nend\x82",
        "start\r\n",
    };
    const std::vector<std::optional<TerminalEncoding>> conversions = {
        std::nullopt, TerminalEncoding{"CP932", "UTF-8"}};
    std::mt19937 random(9);
    for (const std::string& log : logs) {
        for (const bool terminal : {false, true}) {
            for (const auto& conversion : conversions) {
                const std::string whole = terminal ? TerminalLines(log, conversion)
                                                   : ConvertedLines(ConsoleLines(log), conversion);
                // Every single cut, between CR and LF included, then random cuts.
                std::vector<std::vector<std::size_t>> cutSets = {{}};
                for (std::size_t cut = 0; cut <= log.size(); ++cut) cutSets.push_back({cut});
                std::vector<std::size_t> many;
                for (std::size_t at = 0; at < log.size(); at += 1 + random() % 4)
                    many.push_back(at);
                cutSets.push_back(many);
                for (const auto& cuts : cutSets) {
                    EXPECT_EQ(WrittenInPieces(log, cuts, terminal, conversion), whole)
                        << "log " << testing::PrintToString(log) << " terminal " << terminal
                        << " converted " << conversion.has_value() << " cuts "
                        << testing::PrintToString(cuts);
                }
            }
        }
    }
}

// A long log goes out in several writes with nothing lost or doubled.
TEST(LogOutput, LongLogInManyWrites) {
    std::string log = "start";
    for (int i = 0; i < 20'000; ++i) log += "\r\n[w" + std::to_string(i) + "]>[x]";
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1000; at < log.size(); at += 4093) cuts.push_back(at);
    EXPECT_EQ(WrittenInPieces(log, cuts, false, std::nullopt), ConsoleLines(log));
}

// The JSON report of targets whose runs went to the temporary folder (a store of a few bytes) is
// what dump(2) gives of the same document, and names every replacement in order.
TEST(JsonReportStream, RunsReadBackGiveTheDocumentDumpGives) {
    const platform::CodePage codePage = platform::CodePage::ShiftJis();
    RunTally record(true, 16);
    DefinitionTable table;
    table.rows = {{"foo", ">", "bar"}, {"\x82\xA0", ">", "\xFF"}, {"n", ">", "m"}};
    record.Loaded(table);
    TargetTable targets;
    for (const char* path : {"a/one.txt", "a/n\x82\xA0.txt", "a/none.txt"}) {
        TargetRow row;
        row.path = path;
        targets.rows.push_back(row);
    }
    record.Prepared(targets);
    std::vector<MatchRun> expected;
    MatchRuns many(8);
    for (std::uint32_t i = 0; i < 3000; ++i) {
        const MatchRun run{i % 2, 1 + i % 3};
        many.Add(run);
        expected.push_back(run);
    }
    MatchRuns name;
    name.Add(2);
    MatchRuns none;
    record.Add({PassKind::Data, 0, TargetStatus::Replaced, 6000, &many, {}});
    record.Add({PassKind::Data, 1, TargetStatus::WriteOpenFailed, 0, &many, {}});
    record.Add({PassKind::Name, 1, TargetStatus::Replaced, 1, &name, "m\x82\xA0.txt"});
    record.Add({PassKind::Data, 2, TargetStatus::NoMatch, 0, &none, {}});
    record.AddMessage("text", "caption");

    std::string written;
    JsonRunSummary summary;
    summary.maxTargets = 9999;
    ASSERT_EQ(WriteJsonReport(summary, record, {{"gone", ENOENT}}, codePage,
                              [&](std::string_view piece) {
                                  written.append(piece);
                                  return true;
                              }),
              0);
    const OrderedJson document = OrderedJson::parse(written);
    EXPECT_EQ(document.dump(2) + "\n", written);
    const OrderedJson& replacements = document["targets"][0]["data"]["replacements"];
    std::size_t at = 0;
    for (const MatchRun& run : expected) {
        for (std::uint64_t n = 0; n < run.count; ++n, ++at) {
            ASSERT_LT(at, replacements.size());
            EXPECT_EQ(replacements[at]["search"].dump(),
                      run.definition == 0 ? R"("foo")" : R"("あ")")
                << at;
        }
    }
    EXPECT_EQ(at, replacements.size());
    EXPECT_EQ(document["targets"][1]["data"]["replacements"], replacements);
    EXPECT_EQ(document["targets"][1]["name"]["replacements"][0]["replacement"], "m");
    EXPECT_EQ(document["targets"][0]["data"]["replacements"][1]["replacement"],
              OrderedJson::parse(R"({"bytes": "/w=="})"));
    EXPECT_FALSE(document["targets"][2]["data"].contains("replacements"));
}

// A write that fails ends the document there and says why.
TEST(JsonReportStream, FailedWriteIsReported) {
    RunTally record(true);
    std::size_t writes = 0;
    errno = 0;
    const int error =
        WriteJsonReport(JsonRunSummary{}, record, {}, platform::CodePage::ShiftJis(),
                        [&](std::string_view) { return ++writes, errno = ENOSPC, false; });
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(writes, 1u);
}

// Through the command: a report of many detail lines, as text, paths and JSON, each byte for byte
// what the whole log or the whole document gives.
TEST(CommandStream, LongReportsAreWhatTheWholeReportGives) {
    test::TempDir dir;
    constexpr int kWords = 30'000;
    std::string content;
    std::string details;
    for (int i = 0; i < kWords; ++i) {
        content += i % 3 == 0 ? "x " : "foo ";
        details += i % 3 == 0 ? "[x]>[\xE3\x81\x82]\n" : "[foo]>[bar]\n";
    }
    test::WriteFile(dir / "a.txt", content);
    test::WriteFile(dir / "defs.txt", "foo>bar\nx>\xE3\x81\x82");
    const std::string head =
        "------------------開始------------------\nトータル：1\n階層範囲：1\n"
        "-----------結果：データの置換-----------\n";
    struct Case {
        const char* report;
        std::string name;
    };
    for (const Case& c : {Case{"log", "a.txt"}, Case{"paths", "./a.txt"}}) {
        test::WriteFile(dir / "a.txt", content);
        test::CliInvocation run;
        run.args = {"-d", "defs.txt", "--replace", "data", "--report", c.report, "a.txt"};
        run.workingFolder = dir.Path();
        const test::CliResult result = test::RunCli(run);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(result.out == head + "[" + c.name + "]：" + std::to_string(kWords) +
                                      "個の文字列を置換\n" + details)
            << c.report;
    }
    test::WriteFile(dir / "a.txt", content);
    test::CliInvocation run;
    run.args = {"-d", "defs.txt", "--replace", "data", "--report", "json", "a.txt"};
    run.workingFolder = dir.Path();
    const test::CliResult result = test::RunCli(run);
    EXPECT_EQ(result.status, 0) << result.err;
    const OrderedJson document = OrderedJson::parse(result.out);
    EXPECT_TRUE(document.dump(2) + "\n" == result.out);
    EXPECT_EQ(document["targets"][0]["data"]["replacements"].size(),
              static_cast<std::size_t>(kWords));
}

}  // namespace
}  // namespace kavex::cli
