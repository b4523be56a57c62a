// The runs of replacements of one scan, in order, in bounded memory: each run (a definition and how
// many replacements it made one after another) is kept in a few bytes, and once the runs held pass
// a budget they go to an unnamed file in the temporary folder, to be read back in chunks when the
// report is written. A file with millions of distinct runs thus costs the budget, not its runs.
//
//   kavex::MatchRuns runs;
//   runs.Add(3); runs.Add(3); runs.Add(0);  // runs {3, 2}, {0, 1}
//   if (runs.Error() != 0) ...;             // the runs could not be kept whole
//   runs.ForEachChunk([](std::span<const kavex::MatchRun> chunk) { ...; return true; });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/TargetEvent.h"

namespace kavex {

// An append-only store of bytes that keeps the last ones in memory, up to a budget, and the rest
// in an unnamed file of the temporary folder, made at the first spill. Move-only.
class SpillBytes {
public:
    explicit SpillBytes(std::size_t budget);
    ~SpillBytes();
    SpillBytes(SpillBytes&&) noexcept;
    SpillBytes& operator=(SpillBytes&&) noexcept;
    SpillBytes(const SpillBytes&) = delete;
    SpillBytes& operator=(const SpillBytes&) = delete;

    // Appends the bytes; past the budget they go to the file. Nothing is kept after an error.
    void Append(std::string_view bytes);
    [[nodiscard]] std::uint64_t Size() const { return m_nSpilled + m_memory.size(); }
    // The errno of the first write to the file that failed (or of its making); 0 when all is kept.
    [[nodiscard]] int Error() const { return m_nError; }
    [[nodiscard]] bool Spilled() const { return m_nSpilled > 0; }
    [[nodiscard]] std::size_t HeldBytes() const { return m_memory.capacity(); }
    // Hands the bytes from `begin` to `end` on in order, in pieces; stops when `visit` returns
    // false. The errno when the file cannot be read back, else 0.
    [[nodiscard]] int Read(std::uint64_t begin, std::uint64_t end,
                           const std::function<bool(std::string_view)>& visit) const;

private:
    void Spill();

    struct SpillFile;
    std::size_t m_nBudget;
    std::string m_memory;          // the bytes from m_nSpilled on
    std::uint64_t m_nSpilled = 0;  // bytes in the file
    std::unique_ptr<SpillFile> m_pFile;
    int m_nError = 0;
};

class MatchRuns {
public:
    // What one scan keeps in memory before its runs go to a file.
    static constexpr std::size_t kDefaultBudget = std::size_t{2} << 20;

    explicit MatchRuns(std::size_t budget = kDefaultBudget) : m_bytes(budget) {}

    // One more replacement by `definition`.
    void Add(std::uint32_t definition) {
        if (m_last.count > 0 && m_last.definition == definition) {
            ++m_last.count;
            return;
        }
        Close();
        m_last = {definition, 1};
    }
    // `run.count` more replacements by `run.definition` (nothing when the count is 0).
    void Add(const MatchRun& run);

    [[nodiscard]] bool empty() const { return m_last.count == 0; }
    // The errno when the runs could not be kept whole (the temporary folder missing or full); the
    // runs are then lost, and a report of them must not be made.
    [[nodiscard]] int Error() const { return m_bytes.Error(); }
    [[nodiscard]] bool Spilled() const { return m_bytes.Spilled(); }
    // What the runs hold in memory.
    [[nodiscard]] std::size_t HeldBytes() const { return m_bytes.HeldBytes(); }

    // Hands the runs on in order, a chunk at a time; stops when `visit` returns false. The errno
    // when they cannot be read back, else 0.
    using ChunkVisitor = std::function<bool(std::span<const MatchRun>)>;
    [[nodiscard]] int ForEachChunk(const ChunkVisitor& visit) const;
    // All runs at once: for scans known to be small, and tests.
    [[nodiscard]] std::vector<MatchRun> ToVector() const;

    bool operator==(const MatchRuns& other) const { return ToVector() == other.ToVector(); }
    bool operator==(const std::vector<MatchRun>& runs) const { return ToVector() == runs; }

private:
    // Puts the last run among the kept ones.
    void Close();

    SpillBytes m_bytes;  // the runs before the last, each as two variable-length numbers
    MatchRun m_last;     // count 0 while there is none
};

// Adds one replacement by `definition` to the runs.
inline void AppendMatch(MatchRuns& runs, std::uint32_t definition) { runs.Add(definition); }

// Decodes runs of MatchRuns' encoding from bytes that come in pieces.
class MatchRunDecoder {
public:
    // Decodes what `bytes` completes; a run cut at the end waits for the next piece.
    void Feed(std::string_view bytes, std::vector<MatchRun>& out);

private:
    std::string m_partial;
};

// The encoding of one run, appended to `out`.
void EncodeMatchRun(const MatchRun& run, std::string& out);

}  // namespace kavex
