#include "engine/StreamReplace.h"

namespace kavex {

StreamReplace::StreamReplace(const Scanner& scanner, std::size_t pieceSize, ScanResult* report)
    : m_scanner(scanner),
      m_nPieceSize(pieceSize),
      m_nLookahead(scanner.LongestSearch() + 2),
      m_pReport(report) {}

void StreamReplace::Feed(std::string_view bytes, ReplacedText& out) {
    if (m_bScanEnded) {
        Unchanged(bytes, out);
        return;
    }
    const std::size_t nul = bytes.find('\0');
    m_pending.append(bytes.substr(0, nul));
    if (nul != std::string_view::npos) {
        Finish(out);
        m_bScanEnded = true;
        Unchanged(bytes.substr(nul), out);
        return;
    }
    if (m_pending.size() >= m_nPieceSize + m_nLookahead) {
        ScanPending(m_pending.size() - m_nLookahead, out);
    }
}

void StreamReplace::Finish(ReplacedText& out) {
    if (!m_bScanEnded) ScanPending(m_pending.size(), out);
}

void StreamReplace::Unchanged(std::string_view bytes, ReplacedText& out) {
    if (m_bBegun) out.Add(bytes);
    m_nDone += bytes.size();
}

void StreamReplace::ScanPending(std::size_t limit, ReplacedText& out) {
    const std::string_view pending(m_pending);
    const DefinitionTable& table = m_scanner.Table();
    std::size_t copied = 0;  // pending bytes handed on
    const PieceEnd end = m_scanner.ScanPiece(pending, limit, [&](const PieceMatch& match) {
        const Definition& definition = table.rows[match.definition];
        if (!m_bBegun) {
            m_bBegun = true;
            out.Begin(m_nDone + match.start);
        } else {
            out.Add(pending.substr(copied, match.start - copied));
        }
        out.Add(definition.replacement);
        copied = match.start + definition.search.size();
        if (m_pReport != nullptr) {
            if (m_scanner.Detail() == MatchDetail::Runs) {
                AppendMatch(m_pReport->matched, match.definition);
            }
            ++m_pReport->count;
            m_pReport->replaced = true;
        }
    });
    if (m_bBegun) out.Add(pending.substr(copied, end.next - copied));
    m_nDone += end.next;
    m_pending.erase(0, end.next);
}

}  // namespace kavex
