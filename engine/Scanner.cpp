#include "engine/Scanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/LiteralFinder.h"

// The scanner is a leftmost-first Aho-Corasick automaton over bytes, built once per run.
//
// What it must find, from a resume position q: the smallest start p >= q at which some search text
// matches, and among the search texts matching at p the first in table order. That is exactly
// what the plain loop does, because the loop never looks at inserted text again: after a
// replacement it goes on at the byte that followed the match, and whether a search text matches
// there depends only on the bytes that were not scanned yet.
//
// The trie. Search texts go in in table order. A search text whose path runs through the end of an
// earlier one can never win (wherever it matches, the earlier one matches at the same start), so
// it is left out; a duplicate keeps the first. Then, along any path of the trie, a deeper end
// belongs to an earlier definition, so at one start the longest match found is the one that wins.
//
// The states. A state is a trie node: the longest suffix of the bytes read that is still a live
// candidate. Before any match that is the textbook automaton. Once the bytes of a state hold a
// complete match, the best match so far is the leftmost-first occurrence inside those bytes, so it
// belongs to the state (`matchBack`, `matchDefinition`); from then on only candidates that start
// at or before that match may go on: the failure chain is cut below the match's start, and where
// no candidate can take the next byte the automaton goes to the dead state and the best match is
// the answer.
//
// The table. Bytes that occur in no search text behave alike, so the transitions are over byte
// classes: each byte of the search texts a class of its own, all other bytes one class. The states
// nearest the root (breadth-first order) get dense rows, one transition per class, with the
// state's match behind them; a transition value holds the row's offset (premultiplied), so the
// common path is one load a byte. The deeper states, which are many but rarely visited in text
// where most search texts do not occur, keep only their trie edges and follow their (cut) failure
// links; each is packed in one array with its edges, its failure link and its match, in
// depth-first order, so that walking down a search text reads memory in order. The memory thus
// stays bounded for 9999 long search texts.
//
// A table of one search text needs no automaton: the library's substring search finds it.
//
// Hyperscan, where the build has it, finds every occurrence of the search texts (overlapping ones,
// in no promised order). The scan takes the text in windows: the occurrences of one window give
// each start position its first definition in table order, and the starts are then taken from
// left to right, each behind the last match and on a character start, as the automaton would. A
// window costs memory for its starts only, whatever the table. A text where the occurrences far
// outnumber the bytes (every position starts thousands of search texts) is finished by the
// automaton from the last match on, so that the scan never turns quadratic.
//
// The budget. Building the automaton takes some 64 bytes a trie state at its peak, and a trie has
// up to one state per byte of the search texts: for a huge table (long search texts) that is many
// times the table itself. Beyond its budget the scanner keeps no automaton: at each position the
// prefilter passes, the search texts with that prefix are compared in table order, the plain
// loop's rule, taking next to no memory beyond the table.

// The step from state to state is taken at nearly every byte a scan reads: inlined, it costs no
// call.
#if defined(__GNUC__)
#define KAVEX_SCANNER_INLINE [[gnu::always_inline]] inline
#else
#define KAVEX_SCANNER_INLINE inline
#endif

namespace kavex {
namespace {

// A transition value: the state's offset << 3 | kind bits; the offset is into the dense rows, or
// into the packed sparse states where kSparseBit is set.
constexpr std::uint32_t kMatchBit = 1;    // the state holds a complete match
constexpr std::uint32_t kSparseBit = 2;   // the state has no dense row
constexpr std::uint32_t kShallowBit = 4;  // the root or a child of it, without a match
constexpr std::uint32_t kKindBits = 7;
constexpr std::uint32_t kDead = 0xFFFFFFFFu;
constexpr std::size_t kMaxOffset = (std::size_t{1} << 29) - 1;  // offsets fit in 29 bits
constexpr std::size_t kMaxStates = kMaxOffset;
// A packed sparse state: its child count (with the edge byte in the high half where it has one
// child), its failure link's value (kDead where cut); then the edge bytes four to a word and the
// children's values, or the one child's value; then, where it holds a match, the bytes back to the
// match's start and its definition. A chain of single children thus takes 3 words a state.
constexpr std::size_t kSparseHeaderWords = 2;
constexpr std::uint32_t kSparseCountMask = 0xFFFF;
// The prefilter looks at the first (up to) 8 bytes a search text could start with; 3 to 8 bytes
// are hashed into a bitmap of 2^12 to 2^20 bits (at most 128 KiB), up to 512 bits per search text:
// every position that passes by chance costs a start of the automaton, and at 64 bits a text
// those cost half the scan's speed.
constexpr std::size_t kMaxPrefixLength = 8;
constexpr unsigned kMinPrefixHashBits = 12;
constexpr unsigned kMaxPrefixHashBits = 20;
constexpr std::uint64_t kPrefixHashFactor = 0x9E3779B97F4A7C15ull;
// The automaton's budget, beyond the table: a fixed part and so many bytes a byte of the table, so
// that the table and the scanner together stay within 8 times the definition file's bytes plus
// 32 MiB. The tests build the scanner once more with no fixed part: every table goes by prefix.
#ifndef KAVEX_SCANNER_AUTOMATON_BASE_BUDGET
#define KAVEX_SCANNER_AUTOMATON_BASE_BUDGET (std::size_t{24} << 20)
#endif
constexpr std::size_t kAutomatonBaseBudget = KAVEX_SCANNER_AUTOMATON_BASE_BUDGET;
constexpr std::size_t kAutomatonBudgetPerTableByte = 6;
constexpr std::size_t kAutomatonBytesPerState = 64;
// Dense rows take at most 1 MiB: more rows only miss the cache more often. The tests build the
// scanner a second time with dense rows for a few states only, so that the sparse states are tried
// on every case.
constexpr std::size_t kDenseWordBudget = std::size_t{1} << 18;
#ifndef KAVEX_SCANNER_DENSE_STATES
#define KAVEX_SCANNER_DENSE_STATES kMaxStates
#endif
constexpr std::size_t kDenseStateBudget = KAVEX_SCANNER_DENSE_STATES;
// The rare-byte prefilter: up to this many bytes are searched for with vector compares, more
// through a table. The table picks the prefilter that should cost least on typical text, relative
// to one hashed prefix's look-up a byte (measured with bench/replace_bench --prefilter): a vector
// search, a start of the automaton, the automaton alone (no prefilter).
constexpr std::size_t kMaxVectorRareBytes = 8;
constexpr double kVectorSearchCost = 0.15;
constexpr double kAutomatonStartCost = 20;
constexpr double kAutomatonByteCost = 4;
// Hyperscan's windows: the starts of 64 KiB at a time (the stop interval is a multiple of it), and
// the search texts' ends behind them. Longer search texts would make the windows overlap much:
// such a table keeps to the automaton.
constexpr std::size_t kLiteralWindow = std::size_t{64} << 10;
static_assert(kStopInterval % kLiteralWindow == 0);
constexpr std::size_t kMaxLiteralSearch = kLiteralWindow / 4;
constexpr std::uint32_t kNoDefinition = 0xFFFFFFFFu;
// Occurrences a window may report, per byte it scans and beyond that, before the automaton takes
// over the rest of the text.
constexpr std::size_t kMaxOccurrencesPerByte = 8;
constexpr std::size_t kMaxOccurrencesBase = 4096;
// Compiling costs Hyperscan about as much as scanning some KiB of text per search text saves (9999
// search texts: 0.3 s and 28 MB against 6 ms a MB), and it competes with the data pass for the
// processor, so the table's choice compiles only once the scans have read this many bytes per
// search text (at 4 KiB a 100 MB pass with 9999 that never match took a third longer), and the
// automaton scans until it is ready.
constexpr std::uint64_t kLiteralsAfterBytesPerSearch = 16384;
constexpr std::uint64_t kLiteralsAfterBytesMin = std::uint64_t{1} << 20;

// How often each byte occurs in typical text (prose, source code, Japanese or Chinese text), in
// parts of 10,000 or so: only the order of magnitude matters, to pick a byte of each search text
// that stops the rare-byte prefilter seldom and to guess which prefilter stops less.
double TypicalFrequency(unsigned char byte) {
    static const std::array<double, 256> frequencies = [] {
        std::array<double, 256> f{};
        f.fill(1);  // control bytes
        for (int b = 0x80; b < 0x100; ++b) f[static_cast<std::size_t>(b)] = 20;
        // Lead bytes of common double-byte characters and of UTF-8's CJK characters.
        for (int b = 0x81; b <= 0x9F; ++b) f[static_cast<std::size_t>(b)] = 40;
        f[0xE3] = 60;
        const std::string_view lower = "etaoinsrhldcumfpgwybvkxjqz";
        const double letterFrequencies[] = {800, 600, 550, 500, 500, 480, 430, 420, 300,
                                            280, 250, 220, 180, 170, 150, 140, 130, 120,
                                            110, 100, 70,  50,  25,  10,  8,   8};
        for (std::size_t i = 0; i < lower.size(); ++i) {
            const auto letter = static_cast<unsigned char>(lower[i]);
            f[letter] = letterFrequencies[i];
            f[letter - 'a' + 'A'] = letterFrequencies[i] / 8 + 3;
        }
        for (int b = '0'; b <= '9'; ++b) f[static_cast<std::size_t>(b)] = 40;
        f['0'] = f['1'] = 60;
        const std::pair<char, double> others[] = {
            {' ', 1500}, {'\n', 250}, {'\r', 100}, {'\t', 80}, {'.', 120}, {',', 100},
            {'_', 60},   {'(', 50},   {')', 50},   {'"', 40},  {'\'', 40}, {'-', 40},
            {'=', 40},   {';', 30},   {':', 30},   {'/', 30},  {'*', 15},  {'{', 15},
            {'}', 15},   {'[', 10},   {']', 10},   {'<', 10},  {'>', 10},  {'+', 10},
            {'#', 8},    {'&', 8},    {'!', 8},    {'?', 8},   {'\\', 5},  {'%', 4},
            {'$', 4},    {'|', 4},    {'@', 3},    {'`', 2},   {'~', 2},   {'^', 1}};
        for (const auto& [c, frequency] : others) f[static_cast<unsigned char>(c)] = frequency;
        double total = 0;
        for (const double frequency : f) total += frequency;
        for (double& frequency : f) frequency /= total;
        return f;
    }();
    return frequencies[byte];
}

struct Found {
    std::size_t start = 0;
    std::int32_t definition = -1;
};

// The text positions at which a scan asks its stop request: every kStopInterval bytes. Without a
// request the next question is never reached.
class StopPoints {
public:
    explicit StopPoints(const StopRequest& request)
        : m_request(request), m_nNext(request ? kStopInterval : std::string_view::npos) {}

    // The position of the next question; the loops run to it without looking at anything else.
    [[nodiscard]] std::size_t Next() const { return m_nNext; }
    [[nodiscard]] bool Stopped() const { return m_bStopped; }
    // Asks when `at` has reached the next question; true when the scan must stop.
    bool StopAt(std::size_t at) {
        if (at < m_nNext) return false;
        if (m_request()) {
            m_bStopped = true;
            return true;
        }
        m_nNext = at + kStopInterval;
        return false;
    }

private:
    const StopRequest& m_request;
    std::size_t m_nNext;
    bool m_bStopped = false;
};

// Where characters begin in one text, asked for at positions that never decrease. It walks forward
// only from a known character start near the position asked for: a byte that cannot lead a
// double-byte character is a character of its own or the second byte of one, so a character
// begins right behind it.
class CharacterStarts {
public:
    CharacterStarts(std::string_view text, const platform::CodePage* codePage)
        : m_text(text), m_pCodePage(codePage) {}

    // The first position at or after `at` where a character begins; text.size() at the end.
    [[nodiscard]] std::size_t AtOrAfter(std::size_t at) {
        if (m_pCodePage == nullptr) return at;
        if (at <= m_nKnown) return m_nKnown;  // nothing begins between the last position and it
        std::size_t start = at;
        while (start > m_nKnown && m_pCodePage->IsLeadByte(m_text[start - 1])) --start;
        m_nKnown = start;
        while (m_nKnown < at) m_nKnown += m_pCodePage->CharacterLength(m_text, m_nKnown);
        return m_nKnown;
    }

private:
    std::string_view m_text;
    const platform::CodePage* m_pCodePage;
    std::size_t m_nKnown = 0;  // a character start, the last one returned
};

// The trie as it is built: sibling lists, with the root's children in a direct array.
struct Trie {
    std::vector<std::int32_t> first{-1};    // a node's last-added child; -1: none
    std::vector<std::int32_t> sibling{-1};  // the child added before it to the same parent
    std::vector<std::int32_t> match{-1};    // the definition ending at the node; -1: none
    std::vector<unsigned char> byte{0};     // the byte leading into the node
    std::array<std::int32_t, 256> rootChildren = FilledWith(-1);

    [[nodiscard]] static std::array<std::int32_t, 256> FilledWith(std::int32_t value) {
        std::array<std::int32_t, 256> children;
        children.fill(value);
        return children;
    }
    [[nodiscard]] std::size_t Size() const { return match.size(); }

    // The child of `node` along `edge`; -1: none.
    [[nodiscard]] std::int32_t Child(std::size_t node, unsigned char edge) const {
        if (node == 0) return rootChildren[edge];
        std::int32_t child = first[node];
        while (child >= 0 && byte[static_cast<std::size_t>(child)] != edge) {
            child = sibling[static_cast<std::size_t>(child)];
        }
        return child;
    }

    std::int32_t AddChild(std::size_t node, unsigned char edge) {
        const auto child = static_cast<std::int32_t>(Size());
        first.push_back(-1);
        match.push_back(-1);
        byte.push_back(edge);
        if (node == 0) {
            sibling.push_back(-1);
            rootChildren[edge] = child;
        } else {
            sibling.push_back(first[node]);
            first[node] = child;
        }
        return child;
    }

    // The children of `node` as (byte, node) pairs ordered by byte.
    void ChildrenByByte(std::size_t node,
                        std::vector<std::pair<unsigned char, std::int32_t>>& children) const {
        children.clear();
        if (node == 0) {
            for (std::size_t b = 0; b < 256; ++b) {
                if (rootChildren[b] >= 0) {
                    children.emplace_back(static_cast<unsigned char>(b), rootChildren[b]);
                }
            }
            return;
        }
        for (std::int32_t c = first[node]; c >= 0; c = sibling[static_cast<std::size_t>(c)]) {
            children.emplace_back(byte[static_cast<std::size_t>(c)], c);
        }
        std::sort(children.begin(), children.end());
    }
};

// The trie of the search texts in table order. A search text whose path runs through the end of an
// earlier one can never win, so it gets no match; a duplicate keeps the first. Nothing when the
// texts need more states than the ids can number.
std::optional<Trie> BuildTrie(const std::vector<Definition>& rows) {
    Trie trie;
    for (std::size_t j = 0; j < rows.size(); ++j) {
        std::size_t node = 0;
        bool reachable = true;
        for (const char c : rows[j].search) {
            if (trie.match[node] >= 0) {
                reachable = false;  // an earlier search text ends on its path
                break;
            }
            const auto byte = static_cast<unsigned char>(c);
            std::int32_t child = trie.Child(node, byte);
            if (child < 0) {
                if (trie.Size() >= kMaxStates) return std::nullopt;
                child = trie.AddChild(node, byte);
            }
            node = static_cast<std::size_t>(child);
        }
        if (reachable && trie.match[node] < 0) trie.match[node] = static_cast<std::int32_t>(j);
    }
    return trie;
}

// Whether building the automaton stays within its budget.
bool AutomatonFits(const std::vector<Definition>& rows) {
    std::size_t searchBytes = 0;
    std::size_t tableBytes = 0;
    for (const Definition& row : rows) {
        searchBytes += row.search.size();
        tableBytes += row.search.size() + row.replacement.size();
    }
    return searchBytes * kAutomatonBytesPerState <=
           kAutomatonBaseBudget + kAutomatonBudgetPerTableByte * tableBytes;
}

// The rows whose search text can win somewhere: those with no earlier row's search text as a
// prefix (a duplicate included), wherever they match the earlier one matches at the same start.
// Sorted, the search texts that are prefixes of a text lie before it on one chain.
std::vector<std::uint32_t> WinnableRows(const std::vector<Definition>& rows) {
    std::vector<std::uint32_t> order(rows.size());
    for (std::size_t j = 0; j < rows.size(); ++j) order[j] = static_cast<std::uint32_t>(j);
    std::sort(order.begin(), order.end(), [&rows](std::uint32_t a, std::uint32_t b) {
        return std::tie(rows[a].search, a) < std::tie(rows[b].search, b);
    });
    struct Link {
        std::string_view search;
        std::uint32_t earliest;  // the first row in table order on the chain up to here
    };
    std::vector<Link> chain;
    std::vector<std::uint32_t> winnable;
    for (const std::uint32_t j : order) {
        const std::string_view search = rows[j].search;
        while (!chain.empty() && !search.starts_with(chain.back().search)) chain.pop_back();
        if (chain.empty() || chain.back().earliest > j) winnable.push_back(j);
        chain.push_back({search, chain.empty() ? j : std::min(chain.back().earliest, j)});
    }
    std::sort(winnable.begin(), winnable.end());
    return winnable;
}

// What one scan by Hyperscan works in: its scratch, and for each start of a window the first
// definition found there (kNoDefinition where none), with a bit for each start that has one.
struct LiteralSpace {
    LiteralFinder::Scratch scratch;
    std::vector<std::uint32_t> best = std::vector<std::uint32_t>(kLiteralWindow, kNoDefinition);
    std::vector<std::uint64_t> occupied = std::vector<std::uint64_t>(kLiteralWindow / 64, 0);
};

// The occurrences of one window as Hyperscan reports them.
struct WindowOccurrences {
    const std::uint32_t* searchLength;
    LiteralSpace* space;
    std::size_t width;  // the window's starts: offsets from its first byte below this
    std::size_t reported = 0;
    std::size_t maxReported = 0;
};

int TakeOccurrence(unsigned definition, unsigned long long, unsigned long long end, unsigned,
                   void* context) {
    auto& window = *static_cast<WindowOccurrences*>(context);
    if (++window.reported > window.maxReported) return 1;  // the automaton does the rest
    const std::size_t start = static_cast<std::size_t>(end) - window.searchLength[definition];
    if (start >= window.width) return 0;  // the next window's
    std::uint32_t& best = window.space->best[start];
    if (definition < best) {
        best = definition;
        window.space->occupied[start >> 6] |= std::uint64_t{1} << (start & 63);
    }
    return 0;
}

}  // namespace

struct Scanner::Automaton {
    // The table's rows with a non-empty search text, in order; match results index into it.
    DefinitionTable table;
    MatchStarts starts;
    MatchDetail detail = MatchDetail::Runs;
    // Set when the automaton would be over its budget: the search texts are then found by their
    // prefixes (`byPrefixBit`, sorted by prefix bit, then by definition).
    bool byPrefix = false;
    std::vector<std::pair<std::uint32_t, std::int32_t>> byPrefixBit;

    // Set when the table has one search text: it is searched for as a substring.
    bool single = false;

    // Hyperscan's literal matcher, when the scan takes its matches from it; the automaton is built
    // too, for texts where the occurrences outnumber the bytes. A table's choice is compiled in the
    // background once the scans have read enough to pay for it, and the automaton scans until it
    // is ready: both give the same matches. Each row's search text length, and the longest. The
    // working spaces of scans that ended, for the next ones (a scan may run on any thread).
    // Const towards the scans: the compile publishes the finder only once it is ready.
    mutable std::unique_ptr<LiteralFinder> literals;
    mutable std::atomic<const LiteralFinder*> readyLiterals{nullptr};
    std::vector<std::uint32_t> searchLength;
    std::size_t longestSearch = 0;
    mutable std::mutex spacesMutex;
    mutable std::vector<std::unique_ptr<LiteralSpace>> spaces;
    // The table's choice: the bytes scanned before the compile starts, and those scanned so far.
    bool literalsLater = false;
    std::uint64_t literalsAfterBytes = 0;
    mutable std::atomic<std::uint64_t> scannedBytes{0};
    mutable std::once_flag literalsStart;
    // The compile in the background; it reads the table, so the automaton waits for it to end.
    mutable std::future<void> literalsCompile;
    Automaton() = default;
    Automaton(const Automaton&) = delete;
    Automaton& operator=(const Automaton&) = delete;
    ~Automaton() {
        if (literalsCompile.valid()) literalsCompile.wait();
    }

    std::array<std::uint8_t, 256> classOf{};
    std::size_t classCount = 1;
    bool hasUnusedClass = true;  // class 0 holds the bytes of no search text
    std::size_t stride = 3;  // a dense row: a transition per class, then bytes back and definition
    std::size_t denseCount = 0;
    // The root's value: with the shallow bit, which sends the scan back to the prefilter, unless
    // there is none.
    std::uint32_t rootValue = kShallowBit;
    std::vector<std::uint32_t> dense;   // denseCount rows of `stride` words
    std::vector<std::uint32_t> sparse;  // the other states, packed in depth-first order

    // While building, per state in breadth-first order (state 0 is the root):
    std::vector<std::int32_t> firstChild;  // children have consecutive ids, ordered by byte
    std::vector<std::uint16_t> childCount;
    std::vector<unsigned char> edgeByte;        // the byte leading into the state
    std::vector<std::int32_t> cutFail;          // failure link, -1 where the cut makes it dead
    std::vector<std::int32_t> matchBack;        // bytes back to the best match's start; 0: none
    std::vector<std::int32_t> matchDefinition;  // the best match's definition; -1: none
    std::vector<std::uint32_t> offset;          // where the state's row or packed state begins

    // The prefilter: every search text is at least prefixLength (1 to 8) bytes long, and the bit
    // of its first prefixLength bytes is set; where the bit of the text's bytes is clear, no search
    // text starts. From 3 bytes on the bit is a hash: the first 8 bytes at a position, loaded as
    // one word, masked to the prefix and multiplied.
    std::size_t prefixLength = 0;
    std::uint64_t prefixMask = 0;
    unsigned prefixShift = 0;
    std::vector<std::uint64_t> prefixBits;
    // The prefilter in use: Prefixes, RareBytes or None.
    Prefilter prefilter = Prefilter::Prefixes;
    // The rare-byte prefilter: every search text holds one of the rare bytes. Each rare byte's
    // farthest position in any search text (every occurrence, not only the chosen ones): a search
    // text that begins at p and holds the first rare byte at or after p in the text, at r, begins
    // no earlier than r - rareBack[byte].
    std::array<bool, 256> isRare{};
    std::vector<unsigned char> rareBytes;
    std::array<std::uint32_t, 256> rareBack{};
    // Picks the prefilter: `wanted`, or by the table when ByTable.
    void ChoosePrefilter(Prefilter wanted);
    // The share of positions of typical text where the prefixes' filter stops.
    [[nodiscard]] double PrefixStopShare() const;
    // The first rare byte in [from, until), else until.
    [[nodiscard]] std::size_t FindRareByte(const unsigned char* bytes, std::size_t from,
                                           std::size_t until) const;
    [[nodiscard]] std::size_t PrefixHash(const unsigned char* at) const;  // 8 readable bytes
    [[nodiscard]] std::size_t PrefixBit(const unsigned char* at, std::size_t available) const;
    // The first position in [from, until) where some search text may begin, else `until`
    // (at most the last position where one fits, plus one).
    [[nodiscard]] std::size_t CandidateBefore(const unsigned char* bytes, std::size_t size,
                                              std::size_t from, std::size_t until) const;
    // The first position at or after `from` where some search text may begin; npos when none
    // does, or when the stop request stopped the search.
    [[nodiscard]] std::size_t NextCandidate(const unsigned char* bytes, std::size_t size,
                                            std::size_t from, StopPoints& stops) const;
    // The same, at the start of a character: a candidate inside one goes on from the next.
    [[nodiscard]] std::size_t NextCandidateOnCharacter(const unsigned char* bytes, std::size_t size,
                                                       std::size_t from,
                                                       CharacterStarts& characters,
                                                       StopPoints& stops) const;

    void Build(DefinitionTable definitions, Prefilter wantedPrefilter);
    void BuildAutomaton(Prefilter wantedPrefilter);
    // Whether the table suits Hyperscan better than the automaton, and its compilation.
    [[nodiscard]] bool LiteralsSuit() const;
    void BuildLiterals() const;
    // Counts the bytes a scan is about to read, and starts the table's compile once they are
    // enough.
    void CountScanned(std::size_t bytes) const;
    // A working space for one scan by Hyperscan (nothing when its scratch cannot be had), and
    // giving it back.
    [[nodiscard]] std::unique_ptr<LiteralSpace> TakeSpace(const LiteralFinder& finder) const;
    void GiveBack(std::unique_ptr<LiteralSpace> space) const;
    // Hands each match that starts before `limit` to `onFound`, in order.
    template <class OnFound>
    void ForEachMatch(std::string_view text, std::size_t limit, StopPoints& stops,
                      OnFound&& onFound) const;
    // The same by Hyperscan: npos when done (or stopped), else where the automaton goes on.
    template <class OnFound>
    [[nodiscard]] std::size_t ForEachLiteralMatch(const LiteralFinder& finder,
                                                  std::string_view text, std::size_t limit,
                                                  StopPoints& stops, OnFound& onFound) const;
    // Keeps no automaton: the search texts are found by their prefixes.
    void SearchByPrefix();
    // The steps of Build, in order.
    struct StateTree {
        std::vector<std::int32_t> parent;
        std::vector<std::int32_t> depth;
    };
    [[nodiscard]] StateTree NumberBreadthFirst(const Trie& trie);
    void FillFailureLinks(const StateTree& tree);
    void FillPrefilter();
    void NumberByteClasses();
    // False when the packed states would need offsets beyond 29 bits.
    [[nodiscard]] bool PlaceStates();
    void FillRows();
    // Where the failure link of a child along `byte` goes, given its parent's failure link.
    [[nodiscard]] std::int32_t FailureTarget(const std::vector<std::int32_t>& fail,
                                             std::size_t parentFail, unsigned char byte) const;
    [[nodiscard]] std::uint32_t Value(std::size_t state) const;
    // The words a packed sparse state takes, and where its match is.
    [[nodiscard]] static std::size_t SparseBodyWords(std::size_t count);
    [[nodiscard]] std::size_t SparseWords(std::size_t state) const;
    [[nodiscard]] std::int32_t Child(std::size_t state, unsigned char byte) const;
    [[nodiscard]] std::uint32_t Next(std::uint32_t value, unsigned char byte) const;
    // The match a state holds: bytes back to its start (0: none) and its definition.
    [[nodiscard]] Found MatchEndingAt(std::uint32_t value, std::size_t end) const;
    // The leftmost-first match that begins at or after `frontier`, where some search text may
    // begin; or nothing, with `frontier` moved to a later position before which none begins (npos
    // when none begins in the rest of the text, or when the stop request stopped the run).
    [[nodiscard]] std::optional<Found> RunFrom(const unsigned char* bytes, std::size_t size,
                                               std::size_t& frontier, StopPoints& stops) const;
    // The same for a table of one search text.
    [[nodiscard]] std::optional<Found> FindSingle(std::string_view text, std::size_t from,
                                                  CharacterStarts& characters,
                                                  StopPoints& stops) const;
    // The leftmost-first match that begins at or after `from` on a character start.
    // FindNext without an automaton: the search texts of each candidate's prefix in table order.
    [[nodiscard]] std::optional<Found> FindNextByPrefix(std::string_view text, std::size_t from,
                                                        CharacterStarts& characters,
                                                        StopPoints& stops) const;
    [[nodiscard]] std::optional<Found> FindNext(std::string_view text, std::size_t from,
                                                CharacterStarts& characters,
                                                StopPoints& stops) const;
};

std::uint32_t Scanner::Automaton::Value(std::size_t state) const {
    auto value = offset[state] << 3;
    if (state >= denseCount) value |= kSparseBit;
    if (matchBack[state] > 0) {
        value |= kMatchBit;
    } else if ((state == 0 || state <= childCount[0]) && prefilter != Prefilter::None) {
        value |= kShallowBit;  // breadth-first: the root's children come right after it
    }
    return value;
}

std::size_t Scanner::Automaton::SparseBodyWords(std::size_t count) {
    return kSparseHeaderWords + (count == 1 ? 1 : (count + 3) / 4 + count);
}

std::size_t Scanner::Automaton::SparseWords(std::size_t state) const {
    return SparseBodyWords(childCount[state]) + (matchBack[state] > 0 ? 2 : 0);
}

std::size_t Scanner::Automaton::PrefixHash(const unsigned char* at) const {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return static_cast<std::size_t>(((word & prefixMask) * kPrefixHashFactor) >> prefixShift);
}

// The bit of the prefix at `at`, where `available` (at least prefixLength) bytes can be read.
std::size_t Scanner::Automaton::PrefixBit(const unsigned char* at, std::size_t available) const {
    switch (prefixLength) {
        case 1:
            return at[0];
        case 2:
            return at[0] | std::size_t{at[1]} << 8;
        default: {
            if (available >= kMaxPrefixLength) return PrefixHash(at);
            unsigned char padded[kMaxPrefixLength] = {};
            std::memcpy(padded, at, available);
            return PrefixHash(padded);
        }
    }
}

std::size_t Scanner::Automaton::CandidateBefore(const unsigned char* bytes, std::size_t size,
                                                std::size_t from, std::size_t until) const {
    const std::uint64_t* bits = prefixBits.data();
    const auto isSet = [bits](std::size_t bit) { return (bits[bit >> 6] >> (bit & 63) & 1) != 0; };
    std::size_t p = from;
    switch (prefixLength) {
        case 1:
            for (; p < until; ++p) {
                if (isSet(bytes[p])) return p;
            }
            return until;
        case 2:
            for (; p < until; ++p) {
                if (isSet(bytes[p] | std::size_t{bytes[p + 1]} << 8)) return p;
            }
            return until;
        default:
            // A whole word can be read up to 8 bytes before the end; the last few positions go
            // through a padded copy.
            if (size >= kMaxPrefixLength) {
                const std::size_t wordEnd = std::min(size - kMaxPrefixLength + 1, until);
                // Four positions a step with one branch: most steps find nothing.
                for (; p + 4 <= wordEnd; p += 4) {
                    const bool hit0 = isSet(PrefixHash(bytes + p));
                    const bool hit1 = isSet(PrefixHash(bytes + p + 1));
                    const bool hit2 = isSet(PrefixHash(bytes + p + 2));
                    const bool hit3 = isSet(PrefixHash(bytes + p + 3));
                    if (hit0 | hit1 | hit2 | hit3) {
                        return p + (hit0 ? 0 : hit1 ? 1 : hit2 ? 2 : 3);
                    }
                }
                for (; p < wordEnd; ++p) {
                    if (isSet(PrefixHash(bytes + p))) return p;
                }
            }
            for (; p < until; ++p) {
                if (isSet(PrefixBit(bytes + p, size - p))) return p;
            }
            return until;
    }
}

std::size_t Scanner::Automaton::FindRareByte(const unsigned char* bytes, std::size_t from,
                                             std::size_t until) const {
    std::size_t p = from;
    if (rareBytes.size() == 1) {
        const void* hit = p < until ? std::memchr(bytes + p, rareBytes[0], until - p) : nullptr;
        return hit == nullptr
                   ? until
                   : static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
    }
#if defined(__SSE2__)
    if (rareBytes.size() <= kMaxVectorRareBytes) {
        __m128i needles[kMaxVectorRareBytes];
        for (std::size_t k = 0; k < kMaxVectorRareBytes; ++k) {
            needles[k] =
                _mm_set1_epi8(static_cast<char>(rareBytes[std::min(k, rareBytes.size() - 1)]));
        }
        const std::size_t count = rareBytes.size();
        for (; p + 16 <= until; p += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + p));
            __m128i hits = _mm_cmpeq_epi8(block, needles[0]);
            for (std::size_t k = 1; k < count; ++k) {
                hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, needles[k]));
            }
            if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
                return p + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            }
        }
    }
#endif
    // Eight positions a step with one branch: most steps find nothing.
    for (; p + 8 <= until; p += 8) {
        bool any = false;
        for (std::size_t k = 0; k < 8; ++k) any |= isRare[bytes[p + k]];
        if (any) break;
    }
    for (; p < until; ++p) {
        if (isRare[bytes[p]]) return p;
    }
    return until;
}

std::size_t Scanner::Automaton::NextCandidate(const unsigned char* bytes, std::size_t size,
                                              std::size_t from, StopPoints& stops) const {
    if (size < prefixLength) return std::string_view::npos;
    const std::size_t end = size - prefixLength + 1;  // no search text starts at or behind it
    if (prefilter == Prefilter::None) {
        return from < end && !stops.StopAt(from) ? from : std::string_view::npos;
    }
    if (prefilter == Prefilter::RareBytes) {
        // The first rare byte at or after `from` is inside the first match, if it is not before it.
        for (std::size_t at = from;;) {
            if (stops.StopAt(at)) return std::string_view::npos;
            const std::size_t until = std::min(size, stops.Next());
            const std::size_t rare = FindRareByte(bytes, at, until);
            if (rare < until) {
                const std::size_t start =
                    rare - std::min<std::size_t>(rare - from, rareBack[bytes[rare]]);
                return start < end ? start : std::string_view::npos;
            }
            if (until == size) return std::string_view::npos;
            at = until;
        }
    }
    for (;;) {
        if (stops.StopAt(from)) return std::string_view::npos;
        const std::size_t until = std::min(end, stops.Next());
        const std::size_t candidate = CandidateBefore(bytes, size, from, until);
        if (candidate < until) return candidate;
        if (until == end) return std::string_view::npos;
        from = until;
    }
}

std::int32_t Scanner::Automaton::Child(std::size_t state, unsigned char byte) const {
    const std::int32_t first = firstChild[state];
    const std::int32_t last = first + childCount[state];
    if (last - first > 8) {
        const auto begin = edgeByte.begin() + first;
        const auto end = edgeByte.begin() + last;
        const auto it = std::lower_bound(begin, end, byte);
        return it != end && *it == byte ? static_cast<std::int32_t>(it - edgeByte.begin()) : -1;
    }
    for (std::int32_t child = first; child < last; ++child) {
        if (edgeByte[static_cast<std::size_t>(child)] == byte) return child;
    }
    return -1;
}

KAVEX_SCANNER_INLINE std::uint32_t Scanner::Automaton::Next(std::uint32_t value,
                                                             unsigned char byte) const {
    // A byte of no search text ends every candidate: the failure chain of a state without a match
    // holds no match and ends at the root, and that of a state with one is cut below it.
    if (classOf[byte] == 0 && hasUnusedClass) {
        return (value & kMatchBit) != 0 ? kDead : rootValue;
    }
    for (;;) {
        const std::size_t at = value >> 3;
        if ((value & kSparseBit) == 0) return dense[at + classOf[byte]];
        const std::uint32_t* state = sparse.data() + at;
        const std::uint32_t head = state[0];
        const std::uint32_t count = head & kSparseCountMask;
        if (count == 1) {
            if ((head >> 16) == byte) return state[kSparseHeaderWords];
        } else if (count > 1) {
            const auto* edges = reinterpret_cast<const unsigned char*>(state + kSparseHeaderWords);
            const std::uint32_t* children = state + kSparseHeaderWords + (count + 3) / 4;
            if (count <= 8) {
                for (std::uint32_t c = 0; c < count; ++c) {
                    if (edges[c] == byte) return children[c];
                }
            } else if (const void* hit = std::memchr(edges, byte, count)) {
                return children[static_cast<const unsigned char*>(hit) - edges];
            }
        }
        value = state[1];
        if (value == kDead) return kDead;
    }
}

Found Scanner::Automaton::MatchEndingAt(std::uint32_t value, std::size_t end) const {
    const std::size_t at = value >> 3;
    const std::uint32_t* match =
        (value & kSparseBit) != 0
            ? sparse.data() + at + SparseBodyWords(sparse[at] & kSparseCountMask)
            : dense.data() + at + classCount;
    return Found{end - match[0], static_cast<std::int32_t>(match[1])};
}

double Scanner::Automaton::PrefixStopShare() const {
    // The chance that a position begins with one of the prefixes, bytes taken as independent, and
    // for hashed prefixes the chance of a bit set by another prefix.
    std::set<std::string_view> prefixes;
    for (const Definition& row : table.rows) {
        prefixes.insert(std::string_view(row.search).substr(0, prefixLength));
    }
    double share = 0;
    for (const std::string_view prefix : prefixes) {
        double chance = 1;
        for (const char c : prefix) chance *= TypicalFrequency(static_cast<unsigned char>(c));
        share += chance;
    }
    if (prefixLength > 2) {
        share += static_cast<double>(prefixes.size()) / static_cast<double>(prefixBits.size() * 64);
    }
    return share;
}

void Scanner::Automaton::ChoosePrefilter(Prefilter wanted) {
    // Each search text's rarest byte, the first of equals.
    for (const Definition& row : table.rows) {
        unsigned char rarest = static_cast<unsigned char>(row.search.front());
        for (const char c : row.search) {
            const auto byte = static_cast<unsigned char>(c);
            if (TypicalFrequency(byte) < TypicalFrequency(rarest)) rarest = byte;
        }
        isRare[rarest] = true;
    }
    double rareShare = 0;
    for (std::size_t b = 0; b < 256; ++b) {
        if (!isRare[b]) continue;
        rareBytes.push_back(static_cast<unsigned char>(b));
        rareShare += TypicalFrequency(static_cast<unsigned char>(b));
    }
    for (const Definition& row : table.rows) {
        for (std::size_t i = 0; i < row.search.size(); ++i) {
            const auto byte = static_cast<unsigned char>(row.search[i]);
            if (isRare[byte]) {
                rareBack[byte] =
                    std::max(rareBack[byte],
                             static_cast<std::uint32_t>(std::min<std::size_t>(i, UINT32_MAX)));
            }
        }
    }
    prefilter = wanted;
    if (wanted != Prefilter::ByTable) return;
    // The cost of each per byte of text, in units of a hashed prefix's look-up: the search itself,
    // and the automaton's start at each stop (which the rare bytes make a few bytes back).
    const double prefixCost = 1 + PrefixStopShare() * kAutomatonStartCost;
    const double rareCost = (rareBytes.size() <= kMaxVectorRareBytes ? kVectorSearchCost : 1) +
                            rareShare * 2 * kAutomatonStartCost;
    prefilter = rareCost < prefixCost ? Prefilter::RareBytes : Prefilter::Prefixes;
    if (std::min(prefixCost, rareCost) > kAutomatonByteCost) prefilter = Prefilter::None;
}

void Scanner::Automaton::SearchByPrefix() {
    byPrefix = true;
    prefilter = Prefilter::Prefixes;
    for (std::size_t j = 0; j < table.rows.size(); ++j) {
        const std::string& search = table.rows[j].search;
        const std::size_t bit = PrefixBit(reinterpret_cast<const unsigned char*>(search.data()),
                                          std::min(search.size(), kMaxPrefixLength));
        byPrefixBit.emplace_back(static_cast<std::uint32_t>(bit), static_cast<std::int32_t>(j));
    }
    std::sort(byPrefixBit.begin(), byPrefixBit.end());
}

void Scanner::Automaton::Build(DefinitionTable definitions, Prefilter wantedPrefilter) {
    // An empty search text would match everywhere and never let a scan end.
    std::erase_if(definitions.rows, [](const Definition& row) { return row.search.empty(); });
    table = std::move(definitions);
    for (const Definition& row : table.rows) {
        searchLength.push_back(static_cast<std::uint32_t>(
            std::min<std::size_t>(row.search.size(), std::numeric_limits<std::uint32_t>::max())));
        longestSearch = std::max(longestSearch, row.search.size());
    }
    const bool literalsWanted = wantedPrefilter == Prefilter::Hyperscan;
    BuildAutomaton(literalsWanted ? Prefilter::ByTable : wantedPrefilter);
    if (literalsWanted) {
        BuildLiterals();  // at once, so that a test or benchmark scans by it from the start
    } else if (wantedPrefilter == Prefilter::ByTable && LiteralsSuit()) {
        literalsLater = true;
        literalsAfterBytes =
            std::max(kLiteralsAfterBytesMin, kLiteralsAfterBytesPerSearch * table.rows.size());
    }
}

void Scanner::Automaton::CountScanned(std::size_t bytes) const {
    if (!literalsLater ||
        scannedBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes < literalsAfterBytes) {
        return;
    }
    std::call_once(literalsStart, [this] {
        try {
            literalsCompile = std::async(std::launch::async, [this] { BuildLiterals(); });
        } catch (const std::system_error&) {
            // No thread for it: the automaton does the scans.
        }
    });
}

bool Scanner::Automaton::LiteralsSuit() const {
    // Measured on identifiers, English and Japanese words (bench/replace_bench --goals-scan-only):
    // Hyperscan finds the matches of 1, 100 and 9999 search texts 1.7 to 3.3 times as fast.
    return !table.rows.empty() && longestSearch <= kMaxLiteralSearch && LiteralFinder::Available();
}

void Scanner::Automaton::BuildLiterals() const {
    if (table.rows.empty() || longestSearch > kMaxLiteralSearch) return;
    std::vector<std::string_view> texts;
    std::vector<unsigned> ids;
    for (const std::uint32_t j : WinnableRows(table.rows)) {
        texts.emplace_back(table.rows[j].search);
        ids.push_back(j);
    }
    literals = LiteralFinder::Create(texts, ids);
    readyLiterals.store(literals.get(), std::memory_order_release);
}

std::unique_ptr<LiteralSpace> Scanner::Automaton::TakeSpace(const LiteralFinder& finder) const {
    {
        const std::lock_guard<std::mutex> lock(spacesMutex);
        if (!spaces.empty()) {
            std::unique_ptr<LiteralSpace> space = std::move(spaces.back());
            spaces.pop_back();
            return space;
        }
    }
    auto space = std::make_unique<LiteralSpace>();
    space->scratch = finder.NewScratch();
    return LiteralFinder::Usable(space->scratch) ? std::move(space) : nullptr;
}

void Scanner::Automaton::GiveBack(std::unique_ptr<LiteralSpace> space) const {
    const std::lock_guard<std::mutex> lock(spacesMutex);
    spaces.push_back(std::move(space));
}

template <class OnFound>
std::size_t Scanner::Automaton::ForEachLiteralMatch(const LiteralFinder& finder,
                                                    std::string_view text, std::size_t limit,
                                                    StopPoints& stops, OnFound& onFound) const {
    std::unique_ptr<LiteralSpace> space = TakeSpace(finder);
    if (!space) return 0;  // no memory for it: the automaton does the whole text
    CharacterStarts characters(text, starts.ByCharacterOf());
    std::size_t resume = 0;  // no match starts before it
    std::size_t result = std::string_view::npos;
    for (std::size_t base = 0; base < limit; base += kLiteralWindow) {
        if (stops.StopAt(base)) break;
        // The window's starts, and the bytes their search texts may reach.
        const std::size_t width = std::min(kLiteralWindow, limit - base);
        const std::size_t blockEnd = std::min(text.size(), base + width + longestSearch - 1);
        WindowOccurrences window{searchLength.data(), space.get(), width};
        window.maxReported = kMaxOccurrencesPerByte * (blockEnd - base) + kMaxOccurrencesBase;
        const bool complete = finder.Scan(space->scratch, text.data() + base, blockEnd - base,
                                          &TakeOccurrence, &window);
        // The starts in order; every entry is cleared for the next window or scan.
        for (std::size_t word = 0; word < (width + 63) / 64 && window.reported > 0; ++word) {
            for (std::uint64_t bits = std::exchange(space->occupied[word], 0); bits != 0;
                 bits &= bits - 1) {
                const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                const std::uint32_t definition = std::exchange(space->best[at], kNoDefinition);
                const std::size_t start = base + at;
                if (!complete || start < resume || characters.AtOrAfter(start) != start) continue;
                onFound(Found{start, static_cast<std::int32_t>(definition)});
                resume = start + searchLength[definition];
            }
        }
        if (!complete) {
            result = resume;
            break;
        }
    }
    GiveBack(std::move(space));
    return result;
}

template <class OnFound>
void Scanner::Automaton::ForEachMatch(std::string_view text, std::size_t limit, StopPoints& stops,
                                      OnFound&& onFound) const {
    std::size_t resume = 0;
    CountScanned(text.size());
    if (const LiteralFinder* finder = readyLiterals.load(std::memory_order_acquire)) {
        resume = ForEachLiteralMatch(*finder, text, limit, stops, onFound);
        if (resume == std::string_view::npos || stops.Stopped()) return;
    }
    CharacterStarts characters(text, starts.ByCharacterOf());
    while (resume < limit) {
        const std::optional<Found> found = byPrefix
                                               ? FindNextByPrefix(text, resume, characters, stops)
                                               : FindNext(text, resume, characters, stops);
        if (stops.Stopped() || !found || found->start >= limit) return;
        onFound(*found);
        resume =
            found->start + table.rows[static_cast<std::size_t>(found->definition)].search.size();
    }
}

void Scanner::Automaton::BuildAutomaton(Prefilter wantedPrefilter) {
    // Most positions of a text start no search text: the prefilter passes over them.
    FillPrefilter();
    // The trie of the search texts in table order, leaving out those that can never win.
    std::optional<Trie> trie;
    if (AutomatonFits(table.rows)) trie = BuildTrie(table.rows);
    if (!trie) {
        SearchByPrefix();
        return;
    }
    // The states in breadth-first order: children get consecutive ids ordered by byte, and every
    // failure link points to an earlier id, so one walk in id order can fill them.
    const StateTree tree = NumberBreadthFirst(*trie);
    trie.reset();
    // The failure links, cut below each state's best match: what makes the automaton
    // leftmost-first rather than the textbook one that reports every match.
    FillFailureLinks(tree);
    // The prefilter decides whether the root's children send the scan back to it.
    single = table.rows.size() == 1;
    ChoosePrefilter(wantedPrefilter);
    if (prefilter == Prefilter::None) rootValue = 0;
    // The rows of the states nearest the root, where the scan spends its time, get a transition
    // for each byte class; the others are packed with their edges.
    NumberByteClasses();
    if (!PlaceStates()) {
        SearchByPrefix();
        return;
    }
    FillRows();
}

Scanner::Automaton::StateTree Scanner::Automaton::NumberBreadthFirst(const Trie& trie) {
    const std::size_t count = trie.Size();
    firstChild.assign(count, 0);
    childCount.assign(count, 0);
    edgeByte.assign(count, 0);
    matchDefinition.assign(count, -1);
    StateTree tree{std::vector<std::int32_t>(count, 0), std::vector<std::int32_t>(count, 0)};
    std::vector<std::int32_t> order{0};  // the trie's node of each new id
    order.reserve(count);
    std::vector<std::pair<unsigned char, std::int32_t>> children;
    for (std::size_t k = 0; k < order.size(); ++k) {
        trie.ChildrenByByte(static_cast<std::size_t>(order[k]), children);
        firstChild[k] = static_cast<std::int32_t>(order.size());
        childCount[k] = static_cast<std::uint16_t>(children.size());
        for (const auto& [byte, node] : children) {
            const std::size_t id = order.size();
            order.push_back(node);
            edgeByte[id] = byte;
            tree.parent[id] = static_cast<std::int32_t>(k);
            tree.depth[id] = tree.depth[k] + 1;
            matchDefinition[id] = trie.match[static_cast<std::size_t>(node)];
        }
    }
    return tree;
}

std::int32_t Scanner::Automaton::FailureTarget(const std::vector<std::int32_t>& fail,
                                               std::size_t parentFail, unsigned char byte) const {
    std::size_t f = parentFail;
    for (;;) {
        const std::int32_t child = Child(f, byte);
        if (child >= 0) return child;
        if (f == 0) return 0;
        f = static_cast<std::size_t>(fail[f]);
    }
}

void Scanner::Automaton::FillFailureLinks(const StateTree& tree) {
    // Besides the failure links: the deepest complete match on each failure chain, and each
    // state's best match, the leftmost-first occurrence inside its bytes: either the parent's (same
    // start) or the earliest-starting one ending here; at equal starts the longer one, which ends
    // here.
    const std::size_t count = edgeByte.size();
    std::vector<std::int32_t> fail(count, 0);
    std::vector<std::int32_t> chainMatch(count, -1);
    std::vector<std::int32_t> best(count, -1);
    cutFail.assign(count, -1);
    matchBack.assign(count, 0);
    for (std::size_t k = 1; k < count; ++k) {
        const auto up = static_cast<std::size_t>(tree.parent[k]);
        if (up != 0) fail[k] = FailureTarget(fail, static_cast<std::size_t>(fail[up]), edgeByte[k]);
        const auto f = static_cast<std::size_t>(fail[k]);
        chainMatch[k] = matchDefinition[k] >= 0 ? static_cast<std::int32_t>(k) : chainMatch[f];

        const std::int32_t inherited = matchBack[up] > 0 ? matchBack[up] + 1 : 0;
        const std::int32_t ending = chainMatch[k] >= 0 ? tree.depth[chainMatch[k]] : 0;
        if (ending > 0 && ending >= inherited) {
            matchBack[k] = ending;
            best[k] = matchDefinition[static_cast<std::size_t>(chainMatch[k])];
        } else if (inherited > 0) {
            matchBack[k] = inherited;
            best[k] = best[up];
        }
        const bool cut = matchBack[k] > 0 && tree.depth[f] < matchBack[k];
        cutFail[k] = cut ? -1 : static_cast<std::int32_t>(f);
    }
    matchDefinition = std::move(best);
}

void Scanner::Automaton::FillPrefilter() {
    // An empty table keeps prefixLength 0 and never finds a candidate.
    const std::vector<Definition>& rows = table.rows;
    if (rows.empty()) return;
    prefixLength = kMaxPrefixLength;
    for (const Definition& row : rows) prefixLength = std::min(prefixLength, row.search.size());
    unsigned hashBits = kMinPrefixHashBits;
    while (hashBits < kMaxPrefixHashBits && (std::size_t{1} << hashBits) < rows.size() * 512) {
        ++hashBits;
    }
    // The prefix's bytes are the word's first ones in memory: its low bytes on a little-endian
    // machine, its high ones on a big-endian one.
    const unsigned dropped = 8 * static_cast<unsigned>(kMaxPrefixLength - prefixLength);
    prefixMask = std::endian::native == std::endian::little ? ~std::uint64_t{0} >> dropped
                                                            : ~std::uint64_t{0} << dropped;
    prefixShift = 64 - hashBits;
    prefixBits.assign(prefixLength <= 2 ? (std::size_t{1} << (8 * prefixLength)) / 64
                                        : (std::size_t{1} << hashBits) / 64,
                      0);
    for (const Definition& row : rows) {
        const std::size_t bit = PrefixBit(reinterpret_cast<const unsigned char*>(row.search.data()),
                                          std::min(row.search.size(), kMaxPrefixLength));
        prefixBits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    }
}

void Scanner::Automaton::NumberByteClasses() {
    std::array<bool, 256> used{};
    for (std::size_t k = 1; k < edgeByte.size(); ++k) used[edgeByte[k]] = true;  // 0: the root
    const auto usedCount = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
    // Class 0 for the bytes of no search text, unless every byte occurs in one. The others are
    // numbered from the most frequent in typical text down, so that the transitions a scan takes
    // most often lie together at the start of each row.
    std::size_t next = usedCount == 256 ? 0 : 1;
    hasUnusedClass = usedCount != 256;
    std::array<unsigned char, 256> byFrequency{};
    for (std::size_t b = 0; b < 256; ++b) byFrequency[b] = static_cast<unsigned char>(b);
    std::stable_sort(byFrequency.begin(), byFrequency.end(), [](unsigned char a, unsigned char b) {
        return TypicalFrequency(a) > TypicalFrequency(b);
    });
    classOf.fill(0);
    for (const unsigned char b : byFrequency) {
        if (used[b]) classOf[b] = static_cast<std::uint8_t>(next++);
    }
    classCount = next;
    stride = classCount + 2;
}

bool Scanner::Automaton::PlaceStates() {
    const std::size_t count = edgeByte.size();
    denseCount =
        std::min({count, kDenseStateBudget, std::max<std::size_t>(1, kDenseWordBudget / stride)});
    offset.assign(count, 0);
    for (std::size_t k = 0; k < denseCount; ++k) offset[k] = static_cast<std::uint32_t>(k * stride);
    // The sparse states in depth-first order: a state's first child right behind it.
    std::size_t words = 0;
    std::vector<std::int32_t> stack{0};
    while (!stack.empty()) {
        const auto k = static_cast<std::size_t>(stack.back());
        stack.pop_back();
        if (k >= denseCount) {
            if (words > kMaxOffset) return false;
            offset[k] = static_cast<std::uint32_t>(words);
            words += SparseWords(k);
        }
        for (std::size_t c = childCount[k]; c > 0; --c) {
            stack.push_back(firstChild[k] + static_cast<std::int32_t>(c) - 1);
        }
    }
    sparse.assign(words, 0);
    return true;
}

void Scanner::Automaton::FillRows() {
    // Root first: a missing edge takes the row of the (cut) failure link, which is an earlier one.
    dense.assign(denseCount * stride, 0);
    for (std::size_t k = 0; k < denseCount; ++k) {
        std::uint32_t* row = dense.data() + offset[k];
        if (k != 0) {
            if (cutFail[k] < 0) {
                std::fill(row, row + classCount, kDead);
            } else {
                const std::uint32_t* failRow =
                    dense.data() + offset[static_cast<std::size_t>(cutFail[k])];
                std::copy(failRow, failRow + classCount, row);
            }
        }
        const auto first = static_cast<std::size_t>(firstChild[k]);
        for (std::size_t child = first; child < first + childCount[k]; ++child) {
            row[classOf[edgeByte[child]]] = Value(child);
        }
        row[classCount] = static_cast<std::uint32_t>(matchBack[k]);
        row[classCount + 1] = static_cast<std::uint32_t>(matchDefinition[k]);
    }
    for (std::size_t k = denseCount; k < edgeByte.size(); ++k) {
        std::uint32_t* state = sparse.data() + offset[k];
        const std::size_t count = childCount[k];
        const auto first = static_cast<std::size_t>(firstChild[k]);
        state[0] = static_cast<std::uint32_t>(count);
        state[1] = cutFail[k] < 0 ? kDead : Value(static_cast<std::size_t>(cutFail[k]));
        if (count == 1) {
            state[0] |= std::uint32_t{edgeByte[first]} << 16;
            state[kSparseHeaderWords] = Value(first);
        } else {
            auto* edges = reinterpret_cast<unsigned char*>(state + kSparseHeaderWords);
            std::uint32_t* children = state + kSparseHeaderWords + (count + 3) / 4;
            for (std::size_t c = 0; c < count; ++c) {
                edges[c] = edgeByte[first + c];
                children[c] = Value(first + c);
            }
        }
        if (matchBack[k] > 0) {
            std::uint32_t* match = state + SparseBodyWords(count);
            match[0] = static_cast<std::uint32_t>(matchBack[k]);
            match[1] = static_cast<std::uint32_t>(matchDefinition[k]);
        }
    }
    // What the scan needs is in the rows and the packed states now.
    for (auto* perState : {&firstChild, &cutFail, &matchBack, &matchDefinition}) {
        std::vector<std::int32_t>().swap(*perState);
    }
    std::vector<std::uint16_t>().swap(childCount);
    std::vector<unsigned char>().swap(edgeByte);
    std::vector<std::uint32_t>().swap(offset);
}

std::optional<Found> Scanner::Automaton::RunFrom(const unsigned char* bytes, std::size_t size,
                                                 std::size_t& frontier, StopPoints& stops) const {
    const std::uint32_t* rows = dense.data();
    std::size_t i = frontier;
    if (stops.StopAt(i)) {
        frontier = std::string_view::npos;
        return std::nullopt;
    }
    // The loops run to `end`, the text's end or the next stop question, whichever comes first.
    std::size_t end = std::min(size, stops.Next());
    const auto endsAt = [&](std::size_t at) {
        if (end == size || stops.StopAt(at)) return true;
        end = std::min(size, stops.Next());
        return false;
    };
    std::uint32_t value = rootValue;
    for (;;) {
        // The common path: dense states below the root's children without a match, one load a
        // byte.
        while ((value & kKindBits) == 0) {
            if (i == end && endsAt(i)) {
                frontier = std::string_view::npos;
                return std::nullopt;
            }
            value = rows[(value >> 3) + classOf[bytes[i]]];
            ++i;
        }
        if (value & kMatchBit) {
            // Go on while a candidate that starts no later than the best match can grow.
            for (;;) {
                const std::uint32_t next = i == size ? kDead : Next(value, bytes[i]);
                if (next == kDead) return MatchEndingAt(value, i);
                value = next;
                ++i;
            }
        }
        if ((value & kShallowBit) != 0 && prefilter != Prefilter::None) {
            // Every candidate older than one byte has died, and none completed: no search text
            // starts before i - depth. Back to the prefilter once that is progress.
            const std::size_t depth = value == rootValue ? 0 : 1;
            if (i - depth > frontier) {
                frontier = i - depth;
                return std::nullopt;
            }
        }
        if (i == end && endsAt(i)) {
            frontier = std::string_view::npos;
            return std::nullopt;
        }
        value = Next(value, bytes[i]);
        ++i;
    }
}

std::size_t Scanner::Automaton::NextCandidateOnCharacter(const unsigned char* bytes,
                                                         std::size_t size, std::size_t from,
                                                         CharacterStarts& characters,
                                                         StopPoints& stops) const {
    std::size_t at = from;
    for (;;) {
        at = NextCandidate(bytes, size, at, stops);
        if (at == std::string_view::npos) return at;
        const std::size_t character = characters.AtOrAfter(at);
        if (character == at) return at;
        at = character;
    }
}

std::optional<Found> Scanner::Automaton::FindNextByPrefix(std::string_view text, std::size_t from,
                                                          CharacterStarts& characters,
                                                          StopPoints& stops) const {
    if (prefixLength == 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = from;
    for (;;) {
        at = NextCandidateOnCharacter(bytes, size, at, characters, stops);
        if (at == std::string_view::npos) return std::nullopt;
        const auto bit = static_cast<std::uint32_t>(PrefixBit(bytes + at, size - at));
        auto it = std::lower_bound(byPrefixBit.begin(), byPrefixBit.end(),
                                   std::pair<std::uint32_t, std::int32_t>(bit, -1));
        for (; it != byPrefixBit.end() && it->first == bit; ++it) {
            const std::string& search = table.rows[static_cast<std::size_t>(it->second)].search;
            if (search.size() <= size - at &&
                std::memcmp(bytes + at, search.data(), search.size()) == 0) {
                return Found{at, it->second};
            }
        }
        ++at;
    }
}

std::optional<Found> Scanner::Automaton::FindNext(std::string_view text, std::size_t from,
                                                  CharacterStarts& characters,
                                                  StopPoints& stops) const {
    if (prefixLength == 0) return std::nullopt;
    if (single) return FindSingle(text, from, characters, stops);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    // No search text starts on a character before `frontier`.
    std::size_t frontier = from;
    for (;;) {
        frontier = NextCandidateOnCharacter(bytes, size, frontier, characters, stops);
        if (frontier == std::string_view::npos) return std::nullopt;
        const std::optional<Found> found = RunFrom(bytes, size, frontier, stops);
        if (!found) {
            if (frontier == std::string_view::npos) return std::nullopt;
            continue;
        }
        // The automaton knows no characters: a match inside one is passed over, and the search
        // starts again behind its first byte.
        if (characters.AtOrAfter(found->start) == found->start) return found;
        frontier = found->start + 1;
    }
}

namespace {

// The first occurrence of `search` in the bytes; nullptr when there is none.
const void* FindBytes(const char* bytes, std::size_t size, std::string_view search) {
#if defined(_WIN32)
    const std::size_t at = std::string_view(bytes, size).find(search);
    return at == std::string_view::npos ? nullptr : bytes + at;
#else
    return ::memmem(bytes, size, search.data(), search.size());
#endif
}

}  // namespace

std::optional<Found> Scanner::Automaton::FindSingle(std::string_view text, std::size_t from,
                                                    CharacterStarts& characters,
                                                    StopPoints& stops) const {
    const std::string& search = table.rows.front().search;
    for (std::size_t at = from;;) {
        if (stops.StopAt(at)) return std::nullopt;
        // Matches that start before the next stop question, the text's end at the latest.
        const std::size_t until = std::min(text.size(), stops.Next());
        const std::size_t end =
            until == text.size() ? until : std::min(text.size(), until + search.size() - 1);
        const void* hit = end - at < search.size()
                              ? nullptr
                              : FindBytes(text.data() + at, end - at, search);
        if (hit == nullptr) {
            if (until == text.size()) return std::nullopt;
            at = until;
            continue;
        }
        const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (characters.AtOrAfter(start) == start) return Found{start, 0};
        at = start + 1;
    }
}

Scanner::Scanner(DefinitionTable table, MatchStarts starts, MatchDetail detail, Prefilter prefilter)
    : m_pAutomaton(std::make_unique<Automaton>()) {
    m_pAutomaton->starts = std::move(starts);
    m_pAutomaton->detail = detail;
    m_pAutomaton->Build(std::move(table), prefilter);
}
Scanner::~Scanner() = default;
const DefinitionTable& Scanner::Table() const { return m_pAutomaton->table; }
Scanner::Scanner(Scanner&&) noexcept = default;
Scanner& Scanner::operator=(Scanner&&) noexcept = default;

ScanResult Scanner::ScanAndReplace(std::string_view text, UnchangedText unchanged,
                                   const StopRequest& stop, std::string buffer) const {
    const Automaton& automaton = *m_pAutomaton;
    ScanResult result;
    result.text = std::move(buffer);
    result.text.clear();
    StopPoints stops(stop);
    std::size_t resume = 0;
    automaton.ForEachMatch(text, text.size(), stops, [&](const Found& found) {
        if (result.count == 0) result.text.reserve(NewTextRoom(text.size()));
        const Definition& definition =
            automaton.table.rows[static_cast<std::size_t>(found.definition)];
        result.text.append(text.substr(resume, found.start - resume));
        result.text.append(definition.replacement);
        if (automaton.detail == MatchDetail::Runs) {
            AppendMatch(result.matched, static_cast<std::uint32_t>(found.definition));
        }
        ++result.count;
        resume = found.start + definition.search.size();
    });
    if (stops.Stopped()) {
        ScanResult stopped;
        stopped.stopped = true;
        return stopped;
    }
    // Most files of a tree hold no match: then the whole file need not be copied.
    if (result.count == 0 && unchanged == UnchangedText::Omit) return result;
    result.text.append(text.substr(std::min(resume, text.size())));
    result.replaced = result.count > 0;
    return result;
}

PieceEnd Scanner::ScanPiece(std::string_view piece, std::size_t limit,
                            const PieceMatchSink& onMatch, const StopRequest& stop) const {
    const Automaton& automaton = *m_pAutomaton;
    StopPoints stops(stop);
    std::size_t resume = 0;
    // A match from `limit` on belongs to the next piece, which sees all of it.
    automaton.ForEachMatch(piece, limit, stops, [&](const Found& found) {
        const auto definition = static_cast<std::uint32_t>(found.definition);
        resume = found.start + automaton.table.rows[definition].search.size();
        onMatch({found.start, definition});
    });
    if (stops.Stopped()) return {0, true};
    // Asked afresh: a match found from `limit` on may have taken the characters past positions
    // where the rest of the text holds a match this piece cannot see whole.
    CharacterStarts ends(piece, automaton.starts.ByCharacterOf());
    return {ends.AtOrAfter(std::max(resume, limit)), false};
}

MatchDetail Scanner::Detail() const { return m_pAutomaton->detail; }

bool Scanner::FindsByHyperscan() const {
    if (m_pAutomaton->literalsCompile.valid()) m_pAutomaton->literalsCompile.wait();
    return m_pAutomaton->readyLiterals.load(std::memory_order_acquire) != nullptr;
}

std::size_t Scanner::LongestSearch() const { return m_pAutomaton->longestSearch; }

}  // namespace kavex
