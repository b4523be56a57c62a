// The scanner against the plain loop: a table of worked cases run through both, and many
// generated texts and definition tables compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/Scanner.h"
#include "engine/StreamReplace.h"
#include "platform/CodePage.h"

namespace kavex {
namespace {

DefinitionTable Table(const std::vector<std::pair<std::string, std::string>>& pairs) {
    DefinitionTable table;
    for (const auto& [search, replacement] : pairs)
        table.rows.push_back({search, ">", replacement});
    return table;
}

// Bytes as C escapes, so that a failing case can be pasted back into a test.
std::string Escaped(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            out.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 15]).append("\"\"");
        }
    }
    return out + "\"";
}

std::string Describe(std::string_view text, const DefinitionTable& table) {
    std::string out = "text " + Escaped(text) + "\ndefinitions:";
    for (const Definition& row : table.rows) {
        out += "\n  " + Escaped(row.search) + " -> " + Escaped(row.replacement);
    }
    return out;
}

void ExpectSameResult(const ScanResult& actual, const ScanResult& expected,
                      const std::string& input) {
    ASSERT_EQ(Escaped(actual.text), Escaped(expected.text)) << input;
    ASSERT_EQ(actual.count, expected.count) << input;
    ASSERT_EQ(actual.replaced, expected.replaced) << input;
    ASSERT_EQ(actual.matched, expected.matched) << input;
}

struct WorkedCase {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> definitions;
    std::string expectedText;
    std::int64_t expectedCount;
    const char* codePage = nullptr;  // matches begin on its characters; every byte when null
};

MatchStarts StartsOf(const char* codePage) {
    return codePage == nullptr ? MatchStarts::EveryByte()
                               : MatchStarts::Characters(*platform::CodePage::FromName(codePage));
}

const std::vector<WorkedCase>& WorkedCases() {
    static const std::vector<WorkedCase> cases = {
        {"EmptyText", "", {{"foo", "baz"}}, "", 0},
        {"NoDefinitions", "abc", {}, "abc", 0},
        {"TwoMatches", "foo bar foo", {{"foo", "baz"}}, "baz bar baz", 2},
        {"InsertedTextIsNotScanned", "aaa", {{"a", "aa"}}, "aaaaaa", 3},
        {"DeletionRescansSamePosition", "aaa", {{"a", ""}}, "", 3},
        {"MatchesDoNotOverlap", "aaa", {{"aa", "x"}}, "xa", 1},
        {"TableOrderBeatsLength", "abc", {{"ab", "1"}, {"abc", "2"}}, "1c", 1},
        {"LaterLongerWinsOverShorterPrefix", "abc", {{"abc", "2"}, {"ab", "1"}}, "2", 1},
        {"ReplacementIsNotLookedAtAgain", "ab", {{"a", "b"}, {"b", "c"}}, "bc", 2},
        {"SearchLongerThanRest", "xab", {{"abc", "Z"}}, "xab", 0},
        {"MatchOnTrailByte", "\x81\x41", {{"A", "B"}}, "\x81\x42", 1},
        {"DuplicateSearchFirstWins", "ab", {{"a", "1"}, {"a", "2"}}, "1b", 1},
        {"EarliestStartBeatsTableOrder", "xab", {{"ab", "1"}, {"xa", "2"}}, "2b", 1},
        {"EarlierCandidateFailsLaterMatchWins", "abce", {{"abcd", "X"}, {"bc", "Y"}}, "aYe", 1},
        {"EarlierCandidateCompletesAfterLaterMatch", "abcd", {{"bc", "1"}, {"abcd", "2"}}, "2", 1},
        {"LongerMatchAtLaterStartAfterFailure",
         "abcde",
         {{"bcde", "1"}, {"abcdf", "2"}, {"bc", "3"}},
         "a1",
         1},
        {"DeletionThenMatchOfFollowingBytes", "abab", {{"ab", ""}, {"b", "x"}}, "", 2},
        {"HighBytes", "\xff\xfe\xff", {{"\xfe\xff", "\x80"}}, "\xff\x80", 1},
        {"NulBytes",
         std::string("a\0b\0\0c", 6),
         {{std::string("\0b", 2), "X"}, {std::string("\0", 1), "-"}},
         "aX--c",
         3},
        {"ReplacementHoldsSearchText", "abab", {{"ab", "abab"}}, "abababab", 2},
        // The prefilter reads 8 bytes at a time: matches in the last 8 bytes and texts shorter
        // than that go another way.
        {"LongSearchAtVeryEnd", "xxxxxxxxxabcdefghi", {{"abcdefghi", "Z"}}, "xxxxxxxxxZ", 1},
        {"WholeTextShorterThanWord", "abcdef", {{"abcdef", "Z"}}, "Z", 1},
        {"TextShorterThanSearch", "abcde", {{"abcdef", "Z"}}, "abcde", 0},
        {"HighBytesAtVeryEnd",
         "\x81\x41\x82\xa0\xff\xfe\x80",
         {{"\x82\xa0\xff\xfe\x80", "Y"}},
         "\x81\x41Y",
         1},
        // By character: アメリカ A is 83 41 83 81 83 8A 83 4A 20 41; only the last 0x41 is an A.
        {"ShiftJisTrailByteIsNoMatch",
         "\x83\x41\x83\x81\x83\x8a\x83\x4a\x20\x41",
         {{"A", "B"}},
         "\x83\x41\x83\x81\x83\x8a\x83\x4a\x20\x42",
         1,
         "932"},
        {"ShiftJisByteWiseMatchesTrailByte",
         "\x83\x41\x83\x81\x83\x8a\x83\x4a\x20\x41",
         {{"A", "B"}},
         "\x83\x42\x83\x81\x83\x8a\x83\x4a\x20\x42",
         2},
        {"ShiftJisMatchAcrossCharactersOnlyFromAStart",
         "\x83\x41\x83\x41",
         {{"\x41\x83", "X"}},
         "\x83\x41\x83\x41",
         0,
         "932"},
        {"ShiftJisPairsAreReadFromTheStart",
         "\x83\x83\x41\x41",
         {{"\x83\x41", "X"}},
         "\x83\x83\x41\x41",
         0,
         "932"},
        // A lead byte before a byte that cannot trail, or at the end, is a character of its own.
        {"ShiftJisLoneLeadByte",
         "\x81\x20\x41\x81",
         {{"A", "B"}, {"\x81", "L"}},
         "L\x20"
         "BL",
         3,
         "932"},
        // A match that ends inside a character leaves its second byte, which begins nothing.
        {"ShiftJisMatchEndingInsideACharacter",
         "x\x83\x41\x41",
         {{"x\x83", "y"}, {"A", "B"}},
         "y\x41"
         "B",
         2,
         "932"},
        {"ShiftJisBackslashSecondByte", "\x95\x5c\x5c", {{"\\", "/"}}, "\x95\x5c/", 1, "932"},
        {"GbkTrailByteIsNoMatch", "\xc4\x41\x41", {{"A", "Z"}}, "\xc4\x41Z", 1, "936"},
        {"UhcTrailByteIsNoMatch",
         "\xb0\x61\x61\xb0\x40",
         {{"a", "x"}, {"@", "!"}},
         "\xb0\x61x\xb0!",
         2,
         "949"},
        // UTF-8 is matched byte by byte as before.
        {"Utf8Unchanged",
         "\xe3\x81\x82\x41",
         {{"\x81", "X"}, {"A", "B"}},
         "\xe3X\x82"
         "B",
         2,
         "utf-8"},
    };
    return cases;
}

void PrintTo(const WorkedCase& c, std::ostream* out) { *out << c.name; }

class WorkedCaseTest : public testing::TestWithParam<WorkedCase> {};

// Both implementations give the worked result, with one detail entry per replacement; so does the
// scanner that takes its matches from Hyperscan.
TEST_P(WorkedCaseTest, BothImplementationsGiveTheResult) {
    const WorkedCase& c = GetParam();
    const DefinitionTable table = Table(c.definitions);
    const ScanResult byLoop = ScanAndReplaceByLoop(c.text, table, StartsOf(c.codePage));
    EXPECT_EQ(Escaped(byLoop.text), Escaped(c.expectedText));
    EXPECT_EQ(byLoop.count, c.expectedCount);
    EXPECT_EQ(byLoop.replaced, c.expectedCount > 0);
    if (c.expectedCount == 0) {
        EXPECT_TRUE(byLoop.matched.empty());
    }
    ExpectSameResult(Scanner(table, StartsOf(c.codePage)).ScanAndReplace(c.text), byLoop,
                     Describe(c.text, table));
    const Scanner byHyperscan(table, StartsOf(c.codePage), MatchDetail::Runs, Prefilter::Hyperscan);
    ExpectSameResult(byHyperscan.ScanAndReplace(c.text), byLoop, Describe(c.text, table));
}

INSTANTIATE_TEST_SUITE_P(Scanner, WorkedCaseTest, testing::ValuesIn(WorkedCases()),
                         [](const testing::TestParamInfo<WorkedCase>& param) {
                             return std::string(param.param.name);
                         });

// The result names the definition of each replacement, in order, a run of the same one as one
// entry; a scanner told to count only keeps none, and the same text and count.
TEST(ScannerTest, MatchedNamesEachReplacementInRuns) {
    const DefinitionTable table = Table({{"foo", "baz"}, {"o", ""}});
    const std::string text = "foo bar foo o foo";
    const ScanResult result = Scanner(table).ScanAndReplace(text);
    EXPECT_EQ(result.text, "baz bar baz  baz");
    const std::vector<MatchRun> runs = {{0, 2}, {1, 1}, {0, 1}};
    EXPECT_EQ(result.matched, runs);
    const ScanResult counted =
        Scanner(table, MatchStarts::EveryByte(), MatchDetail::CountOnly).ScanAndReplace(text);
    EXPECT_EQ(counted.text, result.text);
    EXPECT_EQ(counted.count, 4);
    EXPECT_TRUE(counted.matched.empty());
}

// A million replacements by one definition are one run.
TEST(ScannerTest, RepeatedReplacementsStayOneRun) {
    const ScanResult result =
        Scanner(Table({{"a", "b"}})).ScanAndReplace(std::string(1'000'000, 'a'));
    const std::vector<MatchRun> runs = {{0, 1'000'000}};
    EXPECT_EQ(result.matched, runs);
}

// A definition whose search text is empty is left out, so the scan always ends.
TEST(ScannerTest, EmptySearchTextIsLeftOut) {
    const ScanResult result = Scanner(Table({{"", "x"}, {"b", "c"}})).ScanAndReplace("abab");
    EXPECT_EQ(result.text, "acac");
    EXPECT_EQ(result.count, 2);
}

// The scanner is built once and used for many texts; no state carries over between calls.
TEST(ScannerTest, CallsAreIndependent) {
    const Scanner scanner(Table({{"ab", "X"}}));
    EXPECT_EQ(scanner.ScanAndReplace("xa").text, "xa");
    EXPECT_EQ(scanner.ScanAndReplace("b").text, "b");
    EXPECT_EQ(scanner.ScanAndReplace("ab").count, 1);
}

// A caller that asks for no copy of an unchanged text gets none, and the full text otherwise.
TEST(ScannerTest, UnchangedTextIsOmittedOnRequest) {
    const Scanner scanner(Table({{"ab", "X"}}));
    const ScanResult none = scanner.ScanAndReplace("xyz", UnchangedText::Omit);
    EXPECT_TRUE(none.text.empty());
    EXPECT_FALSE(none.replaced);
    const ScanResult some = scanner.ScanAndReplace("xaby", UnchangedText::Omit);
    EXPECT_EQ(some.text, "xXy");
    EXPECT_EQ(some.count, 1);
}

// A long scan asks its stop request every kStopInterval bytes, on every path through the text
// (the prefilter with prefixes of 1, 2 and 8 bytes, a deep state that never leaves, many matches,
// the substring search of a single search text, the rare-byte prefilter, none):
// asked and not stopping, it changes nothing; stopping, the scan ends with nothing.
TEST(ScannerTest, LongScanAsksItsStopRequestEveryFewMiB) {
    const std::size_t length = 3 * kStopInterval + kStopInterval / 4;
    struct StopCase {
        const char* name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> definitions;
        Prefilter prefilter = Prefilter::ByTable;
    };
    const std::string noMatch(length, 'x');
    std::string manyMatches;
    while (manyMatches.size() < length) manyMatches += "ab-------------------------------";
    const std::vector<StopCase> cases = {
        {"prefix of one byte", noMatch, {{"a", "b"}}},
        {"prefix of two bytes", noMatch, {{"ab", "b"}}},
        {"hashed prefix", noMatch, {{"abcdefghij", "b"}}},
        {"deep state", std::string(length, 'a'), {{std::string(64, 'a') + "b", "c"}, {"zz", ""}}},
        {"many matches", manyMatches, {{"ab", "X"}, {"b-", ""}}},
        {"one search text, many matches", manyMatches, {{"b-", "X"}}},
        {"rare bytes", noMatch, {{"aQ", "b"}, {"c7", ""}}, Prefilter::RareBytes},
        {"rare bytes, many matches", manyMatches, {{"ab", "X"}, {"b-", ""}}, Prefilter::RareBytes},
        {"no prefilter", noMatch, {{"ab", "b"}, {"xxy", ""}}, Prefilter::None},
        {"Hyperscan", noMatch, {{"ab", "b"}, {"xxy", ""}}, Prefilter::Hyperscan},
        {"Hyperscan, many matches", manyMatches, {{"ab", "X"}, {"b-", ""}}, Prefilter::Hyperscan},
    };
    for (const StopCase& c : cases) {
        const Scanner scanner(Table(c.definitions), MatchStarts::EveryByte(), MatchDetail::Runs,
                              c.prefilter);
        int asked = 0;
        const ScanResult full = scanner.ScanAndReplace(c.text, UnchangedText::Copy, [&asked] {
            ++asked;
            return false;
        });
        EXPECT_EQ(asked, 3) << c.name;
        EXPECT_FALSE(full.stopped) << c.name;
        const ScanResult plain = scanner.ScanAndReplace(c.text);
        EXPECT_TRUE(full.text == plain.text && full.matched == plain.matched) << c.name;
        EXPECT_EQ(full.count, plain.count) << c.name;

        asked = 0;
        const ScanResult stopped =
            scanner.ScanAndReplace(c.text, UnchangedText::Copy, [&asked] { return ++asked == 2; });
        EXPECT_EQ(asked, 2) << c.name;
        EXPECT_TRUE(stopped.stopped) << c.name;
        EXPECT_TRUE(stopped.text.empty() && stopped.matched.empty() && !stopped.replaced) << c.name;
    }
}

// --- Generated cases -------------------------------------------------------------------------

struct Shape {
    const char* name;
    std::string alphabet;  // bytes the texts and definitions are made of
    int minDefinitions, maxDefinitions;
    int minSearchLength, maxSearchLength;
    int maxReplacementLength;
    int maxTextLength;
    int cases;
    const char* codePage = nullptr;  // matches begin on its characters; every byte when null
};

std::string RandomBytes(std::mt19937& random, const std::string& alphabet, int length) {
    std::string bytes;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < length; ++i) bytes += alphabet[pick(random)];
    return bytes;
}

int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

DefinitionTable RandomTable(std::mt19937& random, const Shape& shape) {
    DefinitionTable table;
    const int count = Between(random, shape.minDefinitions, shape.maxDefinitions);
    for (int j = 0; j < count; ++j) {
        std::string search;
        const int kind = Between(random, 0, 9);
        if (kind == 0 && !table.rows.empty()) {
            // A duplicate of an earlier search text.
            search = table.rows[Between(random, 0, j - 1)].search;
        } else if (kind <= 2 && !table.rows.empty()) {
            // A prefix or an extension of an earlier one.
            const std::string& other = table.rows[Between(random, 0, j - 1)].search;
            const int shortest = std::min(shape.minSearchLength, int(other.size()));
            search = kind == 1 ? other.substr(0, Between(random, shortest, int(other.size())))
                               : other + RandomBytes(random, shape.alphabet, Between(random, 1, 3));
        } else {
            search = RandomBytes(random, shape.alphabet,
                                 Between(random, shape.minSearchLength, shape.maxSearchLength));
        }
        std::string replacement =
            RandomBytes(random, shape.alphabet, Between(random, 0, shape.maxReplacementLength));
        if (Between(random, 0, 7) == 0) replacement = search + replacement;  // holds a search text
        table.rows.push_back({search, ">", replacement});
    }
    return table;
}

std::string RandomText(std::mt19937& random, const Shape& shape, const DefinitionTable& table) {
    const int length = Between(random, 0, shape.maxTextLength);
    std::string text;
    while (static_cast<int>(text.size()) < length) {
        if (!table.rows.empty() && Between(random, 0, 2) == 0) {
            // Pieces of search texts, so that long candidates start and fail often.
            const std::string& search =
                table.rows[Between(random, 0, int(table.rows.size()) - 1)].search;
            text += search.substr(0, Between(random, 1, int(search.size())));
        } else {
            text += RandomBytes(random, shape.alphabet, Between(random, 1, 4));
        }
    }
    return text;
}

std::string AllBytesButNul() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class GeneratedCaseTest : public testing::TestWithParam<Shape> {};

// The generated cases go through each of these in turn.
constexpr std::array<Prefilter, 5> kEveryPrefilter = {Prefilter::ByTable, Prefilter::Prefixes,
                                                      Prefilter::RareBytes, Prefilter::None,
                                                      Prefilter::Hyperscan};

// The automaton gives exactly what the loop gives, behind each prefilter in turn; a failure prints
// the seed and the input.
TEST_P(GeneratedCaseTest, ScannerAgreesWithLoop) {
    const Shape& shape = GetParam();
    for (int n = 0; n < shape.cases; ++n) {
        const auto seed = static_cast<std::uint32_t>(n);
        std::mt19937 random(seed);
        const DefinitionTable table = RandomTable(random, shape);
        const MatchStarts starts = StartsOf(shape.codePage);
        const Prefilter prefilter =
            kEveryPrefilter[static_cast<std::size_t>(n) % kEveryPrefilter.size()];
        const Scanner scanner(table, starts, MatchDetail::Runs, prefilter);
        // Every other scan makes its text in the memory of the one before, as the data pass does:
        // nothing of what the buffer held may show.
        std::string buffer;
        for (int t = 0; t < 4; ++t) {
            const std::string text = RandomText(random, shape, table);
            ScanResult got = scanner.ScanAndReplace(text, UnchangedText::Copy, {},
                                                    t % 2 == 1 ? std::move(buffer) : std::string());
            buffer = got.text;
            ExpectSameResult(got, ScanAndReplaceByLoop(text, table, starts),
                             "seed " + std::to_string(seed) + ", prefilter " +
                                 std::to_string(static_cast<int>(prefilter)) + "\n" +
                                 Describe(text, table));
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// The new text a streamed replacement gives: the old bytes up to its first replacement, then what
// it added.
class CollectedText final : public ReplacedText {
public:
    explicit CollectedText(std::string_view old) : m_old(old) {}
    void Begin(std::uint64_t offset) override { text = std::string(m_old.substr(0, offset)); }
    void Add(std::string_view bytes) override { text.append(bytes); }

    std::string text;

private:
    std::string_view m_old;
};

// A text fed in pieces of random sizes, scanned in pieces of another random size, gives exactly
// the result of the whole text: matches across piece boundaries, lead bytes at them, a longer
// earlier-defined search text across them; the scan ends at a NUL, whose rest stays as it is.
TEST_P(GeneratedCaseTest, StreamedScanAgreesWithWholeScan) {
    const Shape& shape = GetParam();
    for (int n = 0; n < shape.cases / 4; ++n) {
        const auto seed = static_cast<std::uint32_t>(n);
        std::mt19937 random(seed);
        const DefinitionTable table = RandomTable(random, shape);
        const Scanner scanner(
            table, StartsOf(shape.codePage), MatchDetail::Runs,
            kEveryPrefilter[static_cast<std::size_t>(n) % kEveryPrefilter.size()]);
        std::string text = RandomText(random, shape, table);
        if (Between(random, 0, 3) == 0) {
            text.insert(static_cast<std::size_t>(Between(random, 0, int(text.size()))), 1, '\0');
            text += RandomText(random, shape, table);
        }
        const std::size_t nul = std::min(text.find('\0'), text.size());
        ScanResult expected = scanner.ScanAndReplace(std::string_view(text).substr(0, nul));
        expected.text.append(text, nul, std::string::npos);

        const auto pieceSize = static_cast<std::size_t>(Between(random, 1, 24));
        ScanResult streamed;
        // A log of a few bytes in memory goes to its temporary file at once.
        ReplacementLog log(static_cast<std::size_t>(Between(random, 1, 64)));
        // Every other case scans two pieces at a time, the second on a thread of its own.
        StreamReplace replace(scanner, pieceSize, &streamed, &log, n % 2 == 1);
        CollectedText out(text);
        for (std::size_t at = 0; at < text.size();) {
            const std::string_view bytes =
                std::string_view(text).substr(at, static_cast<std::size_t>(Between(random, 1, 40)));
            if (n % 3 == 0) {
                // Read into the scan's own room, as a file is.
                char* room = replace.Room(bytes.size());
                bytes.copy(room, bytes.size());
                replace.Feed(std::string_view(room, bytes.size()), out);
            } else {
                replace.Feed(bytes, out);
            }
            at += bytes.size();
        }
        replace.Finish(out);
        streamed.text = streamed.replaced ? out.text : text;
        const std::string input = "seed " + std::to_string(seed) + ", pieces of " +
                                  std::to_string(pieceSize) + (n % 2 == 1 ? " two at a time" : "") +
                                  "\n" + Describe(text, table);
        ExpectSameResult(streamed, expected, input);
        ASSERT_EQ(replace.Replaced(), expected.replaced) << input;

        // The log makes the same new text again from the old bytes, in pieces of another size
        // whose seams fall inside replacements and between them.
        ASSERT_EQ(log.Error(), 0) << input;
        ASSERT_EQ(log.empty(), !expected.replaced) << input;
        if (log.empty()) continue;
        const auto replayPiece = static_cast<std::size_t>(Between(random, 1, 24));
        CollectedText replayed(text);
        replayed.Begin(log.FirstStart());
        std::uint64_t progressed = log.FirstStart();
        const ReplayEnd end = ReplayReplacements(
            log, scanner.Table(), text.size(), replayPiece,
            [&](std::uint64_t at, std::size_t size, char* buffer) {
                EXPECT_EQ(at, progressed) << input;  // each old byte read once, in order
                text.copy(buffer, size, static_cast<std::size_t>(at));
                return 0;
            },
            replayed,
            [&](std::uint64_t done) {
                progressed = done;
                return true;
            });
        EXPECT_FALSE(end.stopped) << input;
        EXPECT_EQ(end.error, 0) << input;
        EXPECT_EQ(progressed, text.size()) << input;
        EXPECT_TRUE(replayed.text == expected.text) << input;
    }
}

// A replay asked to stop after a piece hands on nothing of the pieces after it; a failed read of
// the old bytes ends it with the read's error.
TEST(ScannerTest, ReplayStopsAfterThePieceWhereItIsAskedTo) {
    DefinitionTable table;
    table.rows.push_back({"ab", ">", "LONGER"});
    table.rows.push_back({"cde", ">", ""});
    const Scanner scanner(table);
    const std::string text = "xxabyycdezzab" + std::string(40, 'q') + "ab";
    ReplacementLog log(4);
    StreamReplace replace(scanner, 8, nullptr, &log);
    CollectedText streamed(text);
    replace.Feed(text, streamed);
    replace.Finish(streamed);
    ASSERT_EQ(log.FirstStart(), 2u);
    const std::string whole = scanner.ScanAndReplace(text).text;
    for (std::uint64_t stopAfter : {7u, 12u, 17u}) {
        std::uint64_t readUpTo = 0;
        const auto readText = [&](std::uint64_t at, std::size_t size, char* buffer) {
            text.copy(buffer, size, static_cast<std::size_t>(at));
            readUpTo = at + size;
            return 0;
        };
        CollectedText replayed(text);
        replayed.Begin(log.FirstStart());
        const ReplayEnd end =
            ReplayReplacements(log, table, text.size(), 5, readText, replayed,
                               [&](std::uint64_t done) { return done < stopAfter; });
        EXPECT_TRUE(end.stopped);
        EXPECT_EQ(readUpTo, stopAfter);
        // What came out is the new text as far as it went.
        EXPECT_GE(replayed.text.size(), stopAfter - 3) << stopAfter;
        EXPECT_EQ(whole.substr(0, replayed.text.size()), replayed.text) << stopAfter;
    }
    CollectedText failed(text);
    const ReplayEnd end = ReplayReplacements(
        log, table, text.size(), 5,
        [](std::uint64_t at, std::size_t, char*) { return at >= 12 ? EIO : 0; }, failed,
        [](std::uint64_t) { return true; });
    EXPECT_EQ(end.error, EIO);
    EXPECT_FALSE(end.stopped);
}

// Search texts holding every byte value leave no byte outside them: no class of bytes that occur
// in no search text.
TEST(ScannerTest, SearchTextsWithEveryByteValue) {
    std::mt19937 random(7);
    DefinitionTable table;
    for (int b = 0; b < 256; ++b) {
        const auto second = static_cast<char>((b * 37 + 11) & 0xFF);
        table.rows.push_back(
            {std::string{static_cast<char>(b), second}, ">", "<" + std::to_string(b) + ">"});
        if (b % 5 == 0) table.rows.push_back({std::string(1, static_cast<char>(b)), ">", "."});
    }
    std::string every(256, '\0');
    for (int b = 0; b < 256; ++b) every[static_cast<std::size_t>(b)] = static_cast<char>(b);
    for (const char* codePage : {static_cast<const char*>(nullptr), "932"}) {
        const MatchStarts starts = StartsOf(codePage);
        const Scanner scanner(table, starts);
        for (int t = 0; t < 20; ++t) {
            const std::string text = RandomBytes(random, every, Between(random, 0, 600));
            ExpectSameResult(scanner.ScanAndReplace(text),
                             ScanAndReplaceByLoop(text, table, starts),
                             "case " + std::to_string(t) + "\n" + Describe(text, table));
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// --- Hyperscan's path ------------------------------------------------------------------------

// A scan told to take its matches from Hyperscan does so where the build has it, and so does one
// left to the table once it has scanned enough; a table with a search text too long for its
// windows keeps to the automaton, with the same results.
TEST(ScannerTest, HyperscanPathIsTakenWhereBuilt) {
    const Scanner scanner(Table({{"ab", "X"}, {"b", "Y"}}), MatchStarts::EveryByte(),
                          MatchDetail::Runs, Prefilter::Hyperscan);
#if defined(KAVEX_TESTS_EXPECT_HYPERSCAN)
    EXPECT_TRUE(scanner.FindsByHyperscan());
#else
    EXPECT_FALSE(scanner.FindsByHyperscan());
#endif
    EXPECT_EQ(scanner.ScanAndReplace("abbab").text, "XYX");

    // Left to the table, the scanner compiles Hyperscan's matcher only once its scans have read
    // enough (a MiB here) to pay for it; the results stay the loop's on either side.
    const DefinitionTable table = Table({{"ab", "XY"}, {"b", "Z"}});
    const Scanner byTable(table);
    EXPECT_FALSE(byTable.FindsByHyperscan());
    std::string many;
    while (many.size() < (std::size_t{3} << 19)) many += "abbab-b";
    const ScanResult expected = ScanAndReplaceByLoop(many, table);
    ExpectSameResult(byTable.ScanAndReplace(many), expected, "first scan");
#if defined(KAVEX_TESTS_EXPECT_HYPERSCAN)
    EXPECT_TRUE(byTable.FindsByHyperscan());
#else
    EXPECT_FALSE(byTable.FindsByHyperscan());
#endif
    ExpectSameResult(byTable.ScanAndReplace(many), expected, "second scan");

    const DefinitionTable longTable = Table({{std::string(20000, 'a') + "b", "X"}, {"ab", "Y"}});
    const Scanner longScanner(longTable, MatchStarts::EveryByte(), MatchDetail::Runs,
                              Prefilter::Hyperscan);
    EXPECT_FALSE(longScanner.FindsByHyperscan());
    const std::string text = std::string(20001, 'a') + "bab";
    ExpectSameResult(longScanner.ScanAndReplace(text), ScanAndReplaceByLoop(text, longTable),
                     "long search text");
}

// Hyperscan's windows of the text (64 KiB of starts each) join without a seam: matches and
// candidates across each window's end, characters across it, and pieces of a streamed scan that
// hold several windows, compared with the loop.
TEST(ScannerTest, HyperscanWindowsJoinWithoutSeams) {
    // Replacements as long as their search texts keep the loop's work on a long text linear.
    const DefinitionTable table = Table({{"ab\x83", "XYZ"},
                                         {"AAb", "QRS"},
                                         {"ba", "12"},
                                         {"\x83"
                                          "Aa",
                                          "---"},
                                         {"b\x83"
                                          "AA",
                                          "++++"}});
    std::mt19937 random(12);
    const std::string text = RandomBytes(random,
                                         "ab\x83"
                                         "A",
                                         300'000);
    for (const char* codePage : {static_cast<const char*>(nullptr), "932"}) {
        const Scanner scanner(table, StartsOf(codePage), MatchDetail::Runs, Prefilter::Hyperscan);
        const ScanResult whole = scanner.ScanAndReplace(text);
        ExpectSameResult(whole, ScanAndReplaceByLoop(text, table, StartsOf(codePage)),
                         codePage == nullptr ? "every byte" : codePage);

        ScanResult streamed;
        // Code page 932's two pieces at a time: their seams fall inside characters.
        StreamReplace replace(scanner, 100'003, &streamed, nullptr, codePage != nullptr);
        CollectedText out(text);
        for (std::size_t at = 0; at < text.size(); at += 70'001) {
            replace.Feed(std::string_view(text).substr(at, 70'001), out);
        }
        replace.Finish(out);
        streamed.text = out.text;
        ExpectSameResult(streamed, whole, "streamed");
    }
}

// A text where every position starts a thousand search texts would take Hyperscan billions of
// reports (minutes); the automaton finishes the text from the last match on, with the same result.
TEST(ScannerTest, HyperscanHandsDenseOccurrencesToTheAutomaton) {
    DefinitionTable table;
    for (std::size_t k = 1000; k > 0; --k) {
        table.rows.push_back({std::string(k, 'a'), ">", std::string(k, 'b')});
    }
    const std::size_t size = std::size_t{8} << 20;  // 8388 times 1000, and 608
    const Scanner scanner(table, MatchStarts::EveryByte(), MatchDetail::Runs, Prefilter::Hyperscan);
    const ScanResult result = scanner.ScanAndReplace(std::string(size, 'a') + "xay");
    EXPECT_TRUE(result.text == std::string(size, 'b') + "xby");
    EXPECT_EQ(result.count, 8390);
    const std::vector<MatchRun> runs = {{0, 8388}, {1000 - 608, 1}, {999, 1}};
    EXPECT_EQ(result.matched, runs);
}

INSTANTIATE_TEST_SUITE_P(
    Scanner, GeneratedCaseTest,
    testing::Values(
        Shape{"TwoLetters", "ab", 1, 6, 1, 4, 3, 24, 4000},
        Shape{"ThreeLettersManyDefinitions", "abc", 1, 40, 1, 6, 4, 80, 2000},
        Shape{"OneByteTexts", "ab\x81", 1, 5, 1, 2, 2, 1, 2000},
        Shape{"DoubleByteBytes", "A\x81\x41\x5c\x82\xa0\xff\x80", 1, 12, 1, 5, 4, 60, 3000},
        Shape{"AllBytes", AllBytesButNul(), 1, 30, 1, 4, 3, 200, 500},
        // Search texts of at least 2, 3 and 4 bytes: the prefilter's other key sizes.
        Shape{"AtLeastTwoBytes", "ab\x81\xff", 1, 10, 2, 5, 3, 80, 2000},
        Shape{"AtLeastThreeBytes", "abc\x81", 1, 10, 3, 6, 3, 80, 2000},
        Shape{"AtLeastFourBytes", "ab\x80", 1, 10, 4, 7, 5, 80, 2000},
        // Hashed prefixes of 5 to 8 bytes, read as one word: texts shorter than a
        // word, matches in the last 8 bytes, bytes >= 0x80 in every position.
        Shape{"AtLeastSixBytes", "ab\x81\xfe", 1, 10, 6, 9, 5, 40, 3000},
        Shape{"AtLeastNineBytes", "a\x82\xff", 1, 8, 9, 12, 4, 60, 2000},
        Shape{"LongTextFewDefinitions", "abc\x80\x81\xff", 1, 3, 5, 8, 3, 600, 300},
        // States with many children (more than a packed state looks through one by one).
        Shape{"WideBranches", "abcdefghijklmnopqrst", 80, 300, 2, 4, 3, 300, 200},
        // Enough long search texts that the trie outgrows the dense rows.
        Shape{"LargeTable", "abcd", 600, 2000, 5, 14, 6, 1000, 8},
        // Matches begin on characters only: lead bytes that are also trail bytes,
        // ASCII trail bytes, bytes that only lead or only trail, and long runs of
        // lead bytes, where a character's start shows only from far back.
        Shape{"ShiftJisCharacters", "A\x83\x81\x41\x5c\x20\xe0\xfc\x80\xa0", 1, 8, 1, 5, 4, 80,
              4000, "932"},
        Shape{"ShiftJisLeadRuns", "\x81\x83\x41", 1, 6, 1, 4, 3, 120, 3000, "932"},
        Shape{"ShiftJisLongSearchTexts", "a\x81\x41\x83\xfc", 1, 10, 3, 10, 5, 120, 2000, "932"},
        Shape{"ShiftJisAllBytes", AllBytesButNul(), 1, 30, 1, 4, 3, 200, 500, "932"},
        Shape{"GbkCharacters", "a\x81\x40\xfe\x7f\x80", 1, 8, 1, 5, 4, 80, 3000, "936"},
        Shape{"UhcCharacters", "a\x81\x41\x40\x61\xfe", 1, 8, 1, 5, 4, 80, 3000, "949"},
        Shape{"Utf8Characters", "a\xe3\x81\x82\xbf", 1, 8, 1, 5, 4, 80, 1000, "utf-8"},
        Shape{"ShiftJisLargeTable", "a\x81\x41\x83", 600, 2000, 5, 14, 6, 1000, 8, "932"}),
    [](const testing::TestParamInfo<Shape>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kavex
