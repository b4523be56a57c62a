/*
 * With KAVEX_HYPERSCAN defined, a Hyperscan block-mode literal database and its scratch are held
 * behind void pointers so the header needs no Hyperscan types; without it, Create gives nothing
 * and Scan returns false. Create compiles the texts once, NewScratch allocates working memory
 * sized for that database, and Scan runs one block against both. The move operations of Scratch at
 * the end serve both builds.
 */
#include "engine/LiteralFinder.h"

#if defined(KAVEX_HYPERSCAN)
#include <hs.h>
#endif

#include <type_traits>
#include <utility>

namespace kavex {

#if defined(KAVEX_HYPERSCAN)

namespace {
hs_database_t* Database(void* database) { return static_cast<hs_database_t*>(database); }
hs_scratch_t* ScratchOf(void* scratch) { return static_cast<hs_scratch_t*>(scratch); }
}  // namespace

LiteralFinder::Scratch::~Scratch() {
    if (m_pScratch != nullptr) hs_free_scratch(ScratchOf(m_pScratch));
}

bool LiteralFinder::Available() { return hs_valid_platform() == HS_SUCCESS; }

std::unique_ptr<LiteralFinder> LiteralFinder::Create(const std::vector<std::string_view>& texts,
                                                     const std::vector<unsigned>& ids) {
    // Empty texts, a count of ids that differs from the count of texts, or a processor Hyperscan
    // cannot run on all give no finder before any compiling.
    if (texts.empty() || texts.size() != ids.size() || !Available()) return nullptr;
    std::vector<const char*> bytes;
    std::vector<std::size_t> lengths;
    for (const std::string_view text : texts) {
        bytes.push_back(text.data());
        lengths.push_back(text.size());
    }
    // Every occurrence is wanted (no single-match flag): the scanner decides which one wins.
    const std::vector<unsigned> flags(texts.size(), 0);
    hs_database_t* database = nullptr;
    hs_compile_error_t* error = nullptr;
    // Lengths are passed with the pointers, so a text may hold any byte, zero included, and need
    // not be terminated.
    if (hs_compile_lit_multi(bytes.data(), flags.data(), ids.data(), lengths.data(),
                             static_cast<unsigned>(texts.size()), HS_MODE_BLOCK, nullptr, &database,
                             &error) != HS_SUCCESS) {
        // The compile error is released here and its message is not passed on: the caller only
        // sees that there is no finder.
        hs_free_compile_error(error);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it and the finder is made with
    // new.
    std::unique_ptr<LiteralFinder> finder(new LiteralFinder);
    finder->m_pDatabase = database;
    return finder;
}

LiteralFinder::~LiteralFinder() { hs_free_database(Database(m_pDatabase)); }

LiteralFinder::Scratch LiteralFinder::NewScratch() const {
    Scratch scratch;
    hs_scratch_t* allocated = nullptr;
    // On failure the scratch keeps its null pointer, which Usable reports.
    if (hs_alloc_scratch(Database(m_pDatabase), &allocated) == HS_SUCCESS) {
        scratch.m_pScratch = allocated;
    }
    return scratch;
}

bool LiteralFinder::Scan(Scratch& scratch, const char* bytes, std::size_t size,
                         OnOccurrence onOccurrence, void* context) const {
    // OnOccurrence must be exactly Hyperscan's match handler type for the callback to be handed to
    // hs_scan unchanged.
    static_assert(std::is_same_v<OnOccurrence, match_event_handler>);
    // The size is narrowed to unsigned, which holds only for blocks under 4 GiB; a callback ending
    // the scan makes hs_scan return other than HS_SUCCESS, so it reads as false too.
    return hs_scan(Database(m_pDatabase), bytes, static_cast<unsigned>(size), 0,
                   ScratchOf(scratch.m_pScratch), onOccurrence, context) == HS_SUCCESS;
}

#else

// Without Hyperscan there is no finder: the scanner keeps to its automaton.
LiteralFinder::Scratch::~Scratch() = default;
bool LiteralFinder::Available() { return false; }
std::unique_ptr<LiteralFinder> LiteralFinder::Create(const std::vector<std::string_view>&,
                                                     const std::vector<unsigned>&) {
    return nullptr;
}
LiteralFinder::~LiteralFinder() = default;
LiteralFinder::Scratch LiteralFinder::NewScratch() const { return {}; }
bool LiteralFinder::Scan(Scratch&, const char*, std::size_t, OnOccurrence, void*) const {
    return false;
}

#endif

LiteralFinder::Scratch::Scratch(Scratch&& other) noexcept
    : m_pScratch(std::exchange(other.m_pScratch, nullptr)) {}

LiteralFinder::Scratch& LiteralFinder::Scratch::operator=(Scratch&& other) noexcept {
    // Moving other into a temporary and swapping gives this object other's scratch while the
    // temporary frees the old one on leaving; a self-move swaps the same pointer back.
    Scratch taken(std::move(other));
    std::swap(m_pScratch, taken.m_pScratch);
    return *this;
}

}  // namespace kavex
