// Fuzz target: decodes the input into a definition table, a text, where matches may begin (every
// byte, or the characters of code page 932, 936, 949 or 950) and the scanner's prefilter (Hyperscan
// among them), runs the scanner and the plain loop on them and aborts when the two differ in any
// part of the result; then scans the text in pieces (a piece size and a feed size from the input,
// one piece at a time or two, the second on a thread of its own;
// the text cut at its first NUL as a file's is) and aborts when that differs from the scan of the
// whole, and when the replacements logged during that scan, replayed over the old bytes in pieces
// of the same size, do not give the same new text again.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Scanner.h"
#include "engine/StreamReplace.h"
#include "platform/CodePage.h"

namespace {

// The bytes texts are made of, most telling first: with a small alphabet the input's bytes are
// folded onto the head of this list, so that matches, shared prefixes and failures are frequent.
std::array<unsigned char, 256> Symbols() {
    std::array<unsigned char, 256> symbols{};
    const std::string head =
        "ab\x81"
        "A\\\xff\x80"
        "c\x82\xa0\x00";
    std::array<bool, 256> used{};
    std::size_t n = 0;
    for (const char c : head) {
        symbols[n++] = static_cast<unsigned char>(c);
        used[static_cast<unsigned char>(c)] = true;
    }
    for (std::size_t b = 0; b < 256; ++b) {
        if (!used[b]) symbols[n++] = static_cast<unsigned char>(b);
    }
    return symbols;
}

std::string Fold(const std::string& raw, unsigned alphabet) {
    static const std::array<unsigned char, 256> symbols = Symbols();
    std::string out;
    for (const char c : raw) {
        out += static_cast<char>(symbols[static_cast<unsigned char>(c) % alphabet]);
    }
    return out;
}

void PrintBytes(const char* label, const std::string& bytes) {
    std::fprintf(stderr, "%s \"", label);
    for (const char c : bytes) std::fprintf(stderr, "\\x%02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\"\n");
}

kavex::MatchStarts StartsOf(unsigned choice) {
    static const char* const kCodePages[] = {"932", "936", "949", "950"};
    if (choice == 0) return kavex::MatchStarts::EveryByte();
    return kavex::MatchStarts::Characters(
        *kavex::platform::CodePage::FromName(kCodePages[choice - 1]));
}

// The new text of a streamed scan: the old bytes up to its first replacement, then what it added.
class CollectedText final : public kavex::ReplacedText {
public:
    explicit CollectedText(const std::string& old) : m_old(old) {}
    void Begin(std::uint64_t offset) override { text = m_old.substr(0, offset); }
    void Add(std::string_view bytes) override { text.append(bytes); }
    std::string text;

private:
    const std::string& m_old;
};

void StreamedAgrees(const kavex::Scanner& scanner, const std::string& text, std::size_t pieceSize,
                    std::size_t feedSize, bool scanBeside) {
    const std::size_t nul = std::min(text.find('\0'), text.size());
    kavex::ScanResult whole = scanner.ScanAndReplace(std::string_view(text).substr(0, nul));
    whole.text.append(text, nul, std::string::npos);
    kavex::ScanResult streamed;
    // A log of a few bytes in memory: most of it goes through its temporary file.
    kavex::ReplacementLog log(feedSize);
    kavex::StreamReplace replace(scanner, pieceSize, &streamed, &log, scanBeside);
    CollectedText out(text);
    for (std::size_t at = 0; at < text.size(); at += feedSize) {
        replace.Feed(std::string_view(text).substr(at, feedSize), out);
    }
    replace.Finish(out);
    const std::string& streamedText = streamed.replaced ? out.text : text;
    CollectedText replayed(text);
    if (!log.empty()) {
        replayed.Begin(log.FirstStart());
        const kavex::ReplayEnd end = kavex::ReplayReplacements(
            log, scanner.Table(), text.size(), pieceSize,
            [&](std::uint64_t at, std::size_t size, char* buffer) {
                text.copy(buffer, size, static_cast<std::size_t>(at));
                return 0;
            },
            replayed, [](std::uint64_t) { return true; });
        if (end.error != 0 || end.stopped) replayed.text = "(replay failed)";
    }
    const std::string& replayedText = log.empty() ? text : replayed.text;
    if (replayedText != whole.text) {
        std::fprintf(stderr, "replay in pieces of %zu differs from the whole\n", pieceSize);
        PrintBytes("text", text);
        PrintBytes("replayed", replayedText);
        PrintBytes("whole", whole.text);
        std::abort();
    }
    if (streamedText != whole.text || streamed.count != whole.count ||
        streamed.matched != whole.matched) {
        std::fprintf(stderr,
                     "scan in pieces of %zu (fed %zu, two at a time: %d) differs from the whole\n",
                     pieceSize, feedSize, scanBeside ? 1 : 0);
        PrintBytes("text", text);
        PrintBytes("pieces", streamedText);
        PrintBytes("whole", whole.text);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const unsigned startsChoice = input.ConsumeIntegralInRange<unsigned>(0, 4);
    const kavex::MatchStarts starts = StartsOf(startsChoice);
    const auto prefilter = static_cast<kavex::Prefilter>(input.ConsumeIntegralInRange<int>(0, 4));
    const unsigned alphabet = input.ConsumeIntegralInRange<unsigned>(1, 256);
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 16);
    kavex::DefinitionTable table;
    for (std::size_t j = 0; j < count && input.remaining_bytes() > 0; ++j) {
        std::string search = Fold(input.ConsumeRandomLengthString(12), alphabet);
        // The parser never lets an empty search text through; the loop would not end on it.
        if (search.empty()) search = "a";
        table.rows.push_back({search, ">", Fold(input.ConsumeRandomLengthString(8), alphabet)});
    }
    const std::size_t pieceSize = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::size_t feedSize = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const bool scanBeside = input.ConsumeBool();
    const std::string text = Fold(input.ConsumeRemainingBytesAsString(), alphabet);

    const kavex::Scanner scanner(table, starts, kavex::MatchDetail::Runs, prefilter);
    const kavex::ScanResult fast = scanner.ScanAndReplace(text);
    const kavex::ScanResult loop = kavex::ScanAndReplaceByLoop(text, table, starts);
    if (fast.text != loop.text || fast.count != loop.count || fast.replaced != loop.replaced ||
        fast.matched != loop.matched) {
        std::fprintf(stderr, "scanner and loop differ (match starts %u, prefilter %d)\n",
                     startsChoice, static_cast<int>(prefilter));
        PrintBytes("text", text);
        for (const kavex::Definition& row : table.rows) {
            PrintBytes("search", row.search);
            PrintBytes("  replacement", row.replacement);
        }
        PrintBytes("scanner", fast.text);
        PrintBytes("loop", loop.text);
        std::abort();
    }
    StreamedAgrees(scanner, text, pieceSize, feedSize, scanBeside);
    return 0;
}
