// What the console keeps of a run besides its log: every target in the run's order with what each
// pass did with it, the definitions, and the totals of the one-line summary. The targets' runs of
// replacements share one store, which keeps a few MiB in memory and the rest in a temporary file.
//
//   kavex::cli::RunTally record;
//   record.Prepared(table);  record.Add(result);  ...
//   kavex::cli::RunTotals totals = record.Totals();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Definitions.h"
#include "engine/MatchRuns.h"
#include "engine/Run.h"
#include "engine/TargetEvent.h"

namespace kavex::cli {

// Where an entry's runs lie in the tally's store of runs.
struct RunSpan {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    [[nodiscard]] bool empty() const { return begin == end; }
};

struct EntryRecord {
    TargetStatus status = TargetStatus::Skipped;
    RunSpan matched;      // the replacements' definitions by table index, as runs
    std::string newName;  // the name pass's new name
};

enum class TargetKind { File, Folder, Missing };

struct TargetRecord {
    std::string path;
    TargetKind kind = TargetKind::Missing;
    std::optional<EntryRecord> data{};  // nothing when the data pass did not reach the target
    std::optional<EntryRecord> name{};  // nothing when the name pass did not reach the target
};

// A message the run showed, as "CAPTION: TEXT" on standard error.
struct RunMessage {
    std::string caption;
    std::string text;
};

struct RunTotals {
    std::int64_t filesChanged = 0;
    std::int64_t replacements = 0;  // in contents and in names
    std::int64_t namesChanged = 0;
    std::int64_t failures = 0;  // entries that could not be read, written or renamed
};

class RunTally {
public:
    // keepTargets: keep every target with its results and kind (one status call each), for a
    // report that lists them; else only the totals are counted.
    // What the store of runs keeps in memory.
    static constexpr std::size_t kRunsBudget = std::size_t{2} << 20;

    explicit RunTally(bool keepTargets = false, std::size_t runsBudget = kRunsBudget)
        : m_bKeepTargets(keepTargets), m_runs(runsBudget) {}

    void Loaded(const DefinitionTable& table) {
        if (m_bKeepTargets) m_definitions = table.rows;
    }
    void Prepared(const TargetTable& table);
    void Add(const TargetResult& result);
    void AddMessage(std::string_view text, std::string_view caption) {
        m_messages.push_back({std::string(caption), std::string(text)});
    }

    [[nodiscard]] const std::vector<Definition>& Definitions() const { return m_definitions; }
    // Hands an entry's runs on in order, a chunk at a time; stops when `visit` returns false. The
    // errno when they were not kept or cannot be read back, else 0.
    [[nodiscard]] int ForEachRunChunk(const EntryRecord& entry,
                                      const MatchRuns::ChunkVisitor& visit) const;
    [[nodiscard]] const std::vector<TargetRecord>& Targets() const { return m_targets; }
    [[nodiscard]] std::int32_t MaxDepth() const { return m_nMaxDepth; }
    [[nodiscard]] RunTotals Totals() const { return m_totals; }
    [[nodiscard]] const std::vector<RunMessage>& Messages() const { return m_messages; }

private:
    // Puts the runs into the store.
    RunSpan Keep(const MatchRuns& runs);

    bool m_bKeepTargets;
    std::vector<Definition> m_definitions;
    std::vector<TargetRecord> m_targets;
    SpillBytes m_runs;
    int m_nRunsError = 0;  // a target's runs could not be read
    std::int32_t m_nMaxDepth = 0;
    RunTotals m_totals;
    std::vector<RunMessage> m_messages;
};

}  // namespace kavex::cli
