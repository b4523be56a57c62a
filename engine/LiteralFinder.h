// Finds every occurrence of a set of literal byte texts in a block of bytes, overlapping ones
// included, with Debian's Hyperscan where the build has it (Linux on amd64); elsewhere, and on a
// processor it cannot run on, there is none and the caller uses its own automaton. It knows no
// table order: the scanner picks leftmost-first among what it reports.
//
//   std::unique_ptr<kavex::LiteralFinder> finder = kavex::LiteralFinder::Create(texts, ids);
//   if (finder) {
//       kavex::LiteralFinder::Scratch scratch = finder->NewScratch();
//       finder->Scan(scratch, bytes, size, &OnOccurrence, &context);
//   }
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace kavex {

class LiteralFinder {
public:
    // Takes each occurrence, in no promised order: the id given to its text and the offset
    // behind its last byte (`unused` is nothing). Returns non-zero to end the scan. Hyperscan's own
    // callback, so that nothing stands between it and the taker.
    using OnOccurrence = int (*)(unsigned id, unsigned long long unused, unsigned long long end,
                                 unsigned flags, void* context);

    // The finder's working memory for one scan at a time: a thread takes its own.
    class Scratch {
    public:
        Scratch() = default;
        ~Scratch();
        Scratch(Scratch&& other) noexcept;
        Scratch& operator=(Scratch&& other) noexcept;

    private:
        friend class LiteralFinder;
        void* m_pScratch = nullptr;
    };

    // Whether this build and processor have a literal finder at all.
    [[nodiscard]] static bool Available();
    // A finder of the texts (each non-empty, any bytes), `ids[k]` reported for `texts[k]`; nothing
    // when there is no finder or the texts do not compile.
    [[nodiscard]] static std::unique_ptr<LiteralFinder> Create(
        const std::vector<std::string_view>& texts, const std::vector<unsigned>& ids);
    ~LiteralFinder();
    LiteralFinder(const LiteralFinder&) = delete;
    LiteralFinder& operator=(const LiteralFinder&) = delete;

    // Empty when memory runs out.
    [[nodiscard]] Scratch NewScratch() const;
    [[nodiscard]] static bool Usable(const Scratch& scratch) {
        return scratch.m_pScratch != nullptr;
    }
    // Reports the occurrences inside the bytes (fewer than 4 GiB). False when `onOccurrence`
    // ended the scan or the scan failed.
    bool Scan(Scratch& scratch, const char* bytes, std::size_t size, OnOccurrence onOccurrence,
              void* context) const;

private:
    LiteralFinder() = default;
    void* m_pDatabase = nullptr;
};

}  // namespace kavex
