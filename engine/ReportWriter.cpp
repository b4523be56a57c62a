/*
 * Writes the run's report into the host's log: Start replaces the log, and every later line is
 * appended beginning with kLineBreak. Target first hands each event to the host, with the pass and
 * row set by BeginPass and BeginTarget, then writes a line only for statuses that get one. Its
 * detail lines may reach the log in pieces before the rest of the line is appended.
 */
#include "engine/ReportWriter.h"

#include <cstring>

namespace kavex {

void ReportWriter::Start() { m_host.AssignLog(m_texts.logStart); }

void ReportWriter::Totals(std::size_t targetCount, std::int32_t maxDepth) {
    m_host.AppendLog(std::string(kLineBreak) + m_texts.logTotal + std::to_string(targetCount));
    m_host.AppendLog(std::string(kLineBreak) + m_texts.logDepthRange + std::to_string(maxDepth));
}

void ReportWriter::BeginPass(PassKind pass) {
    m_pass = pass;
    const std::string& header =
        pass == PassKind::Data ? m_texts.logDataHeader : m_texts.logNameHeader;
    m_host.AppendLog(std::string(kLineBreak) + header);
}

void ReportWriter::Target(const TargetEvent& event) {
    // Sent before the early return, so statuses that get no log line still reach the structured
    // report.
    m_host.TargetDone({m_pass, m_nRow, event.status, event.count, event.matched, event.newName});
    // A name without a match gets no line, as no entry that was not treated does.
    if (event.status == TargetStatus::Skipped || event.status == TargetStatus::VisitedBefore ||
        (m_pass == PassKind::Name && event.status == TargetStatus::NoMatch)) {
        return;
    }
    std::string line(kLineBreak);
    // m_sPath comes from BeginTarget, so BeginTarget must come before Target when the host reports
    // paths.
    line.append("[").append(m_host.ReportsPaths() ? m_sPath : event.name).append(m_texts.nameEnd);
    if (event.status == TargetStatus::Replaced) line.append(std::to_string(event.count));
    line.append(StatusText(event.status));
    if (m_pDefinitions != nullptr && event.matched != nullptr) {
        // The sink appends each full piece to the log at once; what is left in `line` is appended
        // at the end.
        const int error = AppendDetail(line, *event.matched, *m_pDefinitions,
                                       [this](std::string_view piece) { m_host.AppendLog(piece); });
        // The detail lines already given stay in the log; the note and the errno text follow them.
        if (error != 0) {
            line.append(kLineBreak).append(m_texts.detailLost);
            line.append(" (").append(std::strerror(error)).append(")");
        }
    }
    // A flush after the last entry leaves `line` empty; no empty text is appended then.
    if (!line.empty()) m_host.AppendLog(line);
}

int ReportWriter::AppendDetail(std::string& line, const MatchRuns& runs,
                               const DefinitionTable& table, const PieceSink& flush) {
    std::string entry;
    return runs.ForEachChunk([&](std::span<const MatchRun> chunk) {
        for (const MatchRun& run : chunk) {
            // A run whose definition index lies past the table adds no lines.
            if (run.definition >= table.rows.size()) continue;
            const Definition& definition = table.rows[run.definition];
            // Built once per run and appended run.count times: a run of count 2 for foo>baz gives
            // two identical lines.
            entry.assign(kLineBreak);
            entry.append("[").append(definition.search).append("]>[");
            entry.append(definition.replacement).append("]");
            for (std::uint64_t n = 0; n < run.count; ++n) {
                line.append(entry);
                if (flush && line.size() >= kDetailPiece) {
                    flush(line);
                    line.clear();
                }
            }
        }
        return true;
    });
}

const std::string& ReportWriter::StatusText(TargetStatus status) const {
    switch (status) {
        case TargetStatus::ReadOpenFailed:
            return m_texts.readOpenFailed;
        case TargetStatus::WriteOpenFailed:
            return m_texts.writeOpenFailed;
        case TargetStatus::NoMatch:
            return m_texts.noMatch;
        case TargetStatus::Replaced:
            return m_texts.replacedCount;
        case TargetStatus::Unchanged:
            return m_texts.unchanged;
        case TargetStatus::RenameFailed:
        case TargetStatus::Skipped:
        case TargetStatus::VisitedBefore:
            break;
    }
    // RenameFailed ends here.
    return m_texts.renameFailed;
}

}  // namespace kavex
