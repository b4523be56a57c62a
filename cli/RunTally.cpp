/*
 * Keeps what the console reports about a run. Totals are counted for every result. Target records,
 * their kinds and the runs of replacements are kept only when the tally was made to keep targets.
 * Prepared must come before Add, since Add files each result by row into the records Prepared
 * made. Each result's runs are encoded into the one SpillBytes store, and the record keeps only
 * their span, which ForEachRunChunk decodes back chunk by chunk.
 */
#include "cli/RunTally.h"

#include "platform/FileSystem.h"

namespace kavex::cli {
namespace {

TargetKind KindOf(const std::string& path) {
    switch (platform::GetPathKind(path)) {
        case platform::PathKind::Folder:
            return TargetKind::Folder;
        case platform::PathKind::NotFolder:
            return TargetKind::File;
        // An unreadable path is reported as missing.
        case platform::PathKind::Unreadable:
            break;
    }
    return TargetKind::Missing;
}

}  // namespace

RunSpan RunTally::Keep(const MatchRuns& runs) {
    // The span starts at the store's current end, since runs are only ever appended; a result with
    // no runs gives an empty span.
    RunSpan span{m_runs.Size(), m_runs.Size()};
    std::string encoded;
    const int error = runs.ForEachChunk([&](std::span<const MatchRun> chunk) {
        for (const MatchRun& run : chunk) EncodeMatchRun(run, encoded);
        m_runs.Append(encoded);
        encoded.clear();
        return true;
    });
    // Only the first error is kept, and every later read of any entry reports it.
    if (error != 0 && m_nRunsError == 0) m_nRunsError = error;
    span.end = m_runs.Size();
    return span;
}

int RunTally::ForEachRunChunk(const EntryRecord& entry,
                              const MatchRuns::ChunkVisitor& visit) const {
    if (m_nRunsError != 0) return m_nRunsError;
    if (m_runs.Error() != 0) return m_runs.Error();
    MatchRunDecoder decoder;
    std::vector<MatchRun> chunk;
    bool goOn = true;
    return m_runs.Read(entry.matched.begin, entry.matched.end, [&](std::string_view bytes) {
        decoder.Feed(bytes, chunk);
        // Only a non-empty decoded chunk reaches visit, and false from visit stops the read.
        if (!chunk.empty()) goOn = visit(chunk);
        chunk.clear();
        return goOn;
    });
}

void RunTally::Prepared(const TargetTable& table) {
    m_nMaxDepth = table.maxDepth;
    m_targets.clear();
    // The depth is kept even when targets are not.
    if (!m_bKeepTargets) return;
    m_targets.reserve(table.rows.size());
    for (const TargetRow& row : table.rows) {
        m_targets.push_back(TargetRecord{.path = row.path, .kind = KindOf(row.path)});
    }
}

void RunTally::Add(const TargetResult& result) {
    const bool data = result.pass == PassKind::Data;
    switch (result.status) {
        case TargetStatus::Replaced:
            ++(data ? m_totals.filesChanged : m_totals.namesChanged);
            m_totals.replacements += result.count;
            break;
        case TargetStatus::ReadOpenFailed:
        case TargetStatus::WriteOpenFailed:
        case TargetStatus::RenameFailed:
            ++m_totals.failures;
            break;
        case TargetStatus::Skipped:
        case TargetStatus::NoMatch:
        case TargetStatus::Unchanged:
        case TargetStatus::VisitedBefore:
            break;
    }
    // Totals are already counted at this point, so without kept targets only they change. A later
    // result for the same row and pass replaces the earlier entry.
    if (result.row >= m_targets.size()) return;
    EntryRecord entry{
        .status = result.status, .matched = {}, .newName = std::string(result.newName)};
    if (result.matched != nullptr) entry.matched = Keep(*result.matched);
    TargetRecord& target = m_targets[result.row];
    (data ? target.data : target.name) = std::move(entry);
}

}  // namespace kavex::cli
