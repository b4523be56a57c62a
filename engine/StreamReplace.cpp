#include "engine/StreamReplace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

namespace kavex {

// Each replacement is kept as a pair of numbers in MatchRuns' encoding: its definition, and in
// place of a count the old bytes between it and the one before.
void ReplacementLog::Add(std::uint64_t start, std::uint32_t definition, std::size_t searchSize) {
    if (m_bytes.Size() == 0) m_nFirstStart = m_nEnd = start;
    m_encoded.clear();
    EncodeMatchRun({definition, start - m_nEnd}, m_encoded);
    m_bytes.Append(m_encoded);
    m_nEnd = start + searchSize;
}

// Walks the old bytes once, a piece at a time in one buffer, handing on those between the
// replacements and the replacements in their place.
class ReplacementReplay {
public:
    ReplacementReplay(const ReplacementLog& log, const DefinitionTable& table,
                      std::uint64_t oldSize, std::size_t pieceSize, const ReadOldBytes& readOld,
                      ReplacedText& out, const ReplayProgress& progress)
        : m_log(log),
          m_table(table),
          m_nOldSize(oldSize),
          m_readOld(readOld),
          m_out(out),
          m_progress(progress),
          m_piece(std::max<std::size_t>(pieceSize, 1), '\0'),
          m_nAt(log.FirstStart()),
          m_nPieceStart(log.FirstStart()) {}

    ReplayEnd Run() {
        if (m_log.Error() != 0) return {false, m_log.Error()};
        // Pieces of the encoding decode to at most one replacement per two bytes.
        constexpr std::size_t kDecodedAtOnce = 8192;
        MatchRunDecoder decoder;
        std::vector<MatchRun> replacements;
        const int error = m_log.m_bytes.Read(0, m_log.m_bytes.Size(), [&](std::string_view bytes) {
            while (!bytes.empty() && Going()) {
                const std::string_view part = bytes.substr(0, kDecodedAtOnce);
                bytes.remove_prefix(part.size());
                replacements.clear();
                decoder.Feed(part, replacements);
                for (const MatchRun& replacement : replacements) {
                    if (!Replace(replacement.definition, m_nAt + replacement.count)) break;
                }
            }
            return Going();
        });
        if (error != 0 && m_end.error == 0) m_end.error = error;
        if (Going()) (void)Pass(m_nOldSize, true);
        return m_end;
    }

private:
    [[nodiscard]] bool Going() const { return !m_end.stopped && m_end.error == 0; }

    bool Replace(std::uint32_t definition, std::uint64_t start) {
        if (definition >= m_table.rows.size()) {
            m_end.error = EINVAL;
            return false;
        }
        const Definition& row = m_table.rows[definition];
        if (!Pass(start, true)) return false;
        m_out.Add(row.replacement);
        return Pass(start + row.search.size(), false);
    }

    // Goes on through the old bytes up to `end`, handing them on when `copy`.
    bool Pass(std::uint64_t end, bool copy) {
        while (m_nAt < end && Going()) {
            if (m_nAt == m_nPieceStart + m_nPieceLength && !NextPiece()) return false;
            const auto from = static_cast<std::size_t>(m_nAt - m_nPieceStart);
            const auto take = static_cast<std::size_t>(
                std::min<std::uint64_t>(end - m_nAt, m_nPieceLength - from));
            if (copy) m_out.Add(std::string_view(m_piece).substr(from, take));
            m_nAt += take;
            if (m_nAt == m_nPieceStart + m_nPieceLength && !m_progress(m_nAt)) m_end.stopped = true;
        }
        return Going();
    }

    bool NextPiece() {
        m_nPieceStart += m_nPieceLength;
        m_nPieceLength = static_cast<std::size_t>(
            std::min<std::uint64_t>(m_piece.size(), m_nOldSize - m_nPieceStart));
        // The log reaches beyond the old bytes: it is not the log of these.
        if (m_nPieceLength == 0) m_end.error = EINVAL;
        if (m_end.error == 0)
            m_end.error = m_readOld(m_nPieceStart, m_nPieceLength, m_piece.data());
        return Going();
    }

    const ReplacementLog& m_log;
    const DefinitionTable& m_table;
    const std::uint64_t m_nOldSize;
    const ReadOldBytes& m_readOld;
    ReplacedText& m_out;
    const ReplayProgress& m_progress;
    std::string m_piece;
    std::uint64_t m_nAt;          // the next old byte to hand on or pass over
    std::uint64_t m_nPieceStart;  // where the piece in the buffer begins
    std::size_t m_nPieceLength = 0;
    ReplayEnd m_end;
};

ReplayEnd ReplayReplacements(const ReplacementLog& log, const DefinitionTable& table,
                             std::uint64_t oldSize, std::size_t pieceSize,
                             const ReadOldBytes& readOld, ReplacedText& out,
                             const ReplayProgress& progress) {
    if (log.empty()) return {};
    ReplacementReplay replay(log, table, oldSize, pieceSize, readOld, out, progress);
    return replay.Run();
}

char* PendingBytes::Room(std::size_t size) {
    const std::size_t pending = m_nEnd - m_nBegin;
    if (pending + size > m_nCapacity) {
        const std::size_t capacity = std::max(2 * m_nCapacity, pending + size);
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        if (pending > 0) std::memcpy(grown.get(), m_buffer.get() + m_nBegin, pending);
        m_buffer = std::move(grown);
        m_nCapacity = capacity;
    } else if (m_nBegin > 0 && pending > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_nBegin, pending);
    }
    m_nBegin = 0;
    m_nEnd = pending;
    return m_buffer.get() + m_nEnd;
}

void PendingBytes::Append(std::string_view bytes) {
    if (bytes.empty()) return;
    // Read into the room given last: already in place.
    if (m_buffer == nullptr || bytes.data() != m_buffer.get() + m_nEnd ||
        m_nEnd + bytes.size() > m_nCapacity) {
        std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    }
    m_nEnd += bytes.size();
}

StreamReplace::StreamReplace(const Scanner& scanner, std::size_t pieceSize, ScanResult* report,
                             ReplacementLog* log, bool scanBeside)
    : m_scanner(scanner),
      m_nPieceSize(pieceSize),
      m_nLookahead(scanner.LongestSearch() + 2),
      m_pReport(report),
      m_pLog(log),
      m_bScanBeside(scanBeside),
      m_nSplit(pieceSize) {}

void StreamReplace::Feed(std::string_view bytes, ReplacedText& out) {
    if (m_bScanEnded) {
        Unchanged(bytes, out);
        return;
    }
    const std::size_t nul = bytes.find('\0');
    m_pending.Append(bytes.substr(0, nul));
    if (nul != std::string_view::npos) {
        Finish(out);
        m_bScanEnded = true;
        Unchanged(bytes.substr(nul), out);
        return;
    }
    if (m_bScanBeside) {
        while (m_pending.size() >= 2 * m_nPieceSize + m_nLookahead) ScanTwoPieces(out);
    } else if (m_pending.size() >= m_nPieceSize + m_nLookahead) {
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

void StreamReplace::Replace(std::string_view pending, const PieceMatch& match, std::size_t& copied,
                            ReplacedText& out) {
    const Definition& definition = m_scanner.Table().rows[match.definition];
    if (!m_bBegun) {
        m_bBegun = true;
        out.Begin(m_nDone + match.start);
    } else {
        out.Add(pending.substr(copied, match.start - copied));
    }
    out.Add(definition.replacement);
    copied = match.start + definition.search.size();
    if (m_pLog != nullptr) {
        m_pLog->Add(m_nDone + match.start, match.definition, definition.search.size());
    }
    if (m_pReport != nullptr) {
        if (m_scanner.Detail() == MatchDetail::Runs) {
            AppendMatch(m_pReport->matched, match.definition);
        }
        ++m_pReport->count;
        m_pReport->replaced = true;
    }
}

void StreamReplace::EndPending(std::size_t end, std::size_t copied, ReplacedText& out) {
    if (m_bBegun) out.Add(m_pending.View().substr(copied, end - copied));
    m_nDone += end;
    m_pending.Drop(end);
}

void StreamReplace::ScanPending(std::size_t limit, ReplacedText& out) {
    const std::string_view pending = m_pending.View();
    std::size_t copied = 0;  // pending bytes handed on
    const PieceEnd end = m_scanner.ScanPiece(
        pending, limit, [&](const PieceMatch& match) { Replace(pending, match, copied, out); });
    EndPending(end.next, copied, out);
}

// The second piece is scanned on another thread from where it lies, as if a scan began there,
// while this one scans the first. Where the first piece's scan ends elsewhere (a match or a
// character across the seam), the scan goes on from there in windows until it finds a match the
// other found too: from a match both found on, both scans see the same (the bytes behind it and a
// character start), so the other's matches from there on are those of one scan in order.
void StreamReplace::ScanTwoPieces(ReplacedText& out) {
    const std::string_view pending = m_pending.View();
    // This thread hands on what both scans find besides its own scan: its piece is the shorter,
    // by as much as keeps the two threads' work even (SplitAfter).
    const std::size_t split = m_nSplit;
    const std::size_t limit = 2 * m_nPieceSize;
    std::vector<PieceMatch>& ahead = m_ahead;
    ahead.clear();
    std::future<PieceEnd> second = std::async(std::launch::async, [&] {
        return m_scanner.ScanPiece(pending.substr(split, limit - split + m_nLookahead),
                                   limit - split,
                                   [&](const PieceMatch& match) { ahead.push_back(match); });
    });
    std::size_t copied = 0;
    const PieceEnd first =
        m_scanner.ScanPiece(pending.substr(0, split + m_nLookahead), split,
                            [&](const PieceMatch& match) { Replace(pending, match, copied, out); });
    SplitAfter(second.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    const PieceEnd secondEnd = second.get();

    constexpr std::size_t kWindow = std::size_t{16} << 10;
    std::size_t at = first.next;
    std::size_t next = 0;  // the first match of the other scan not passed yet
    bool agreed = at == split;
    while (!agreed && at < limit) {
        const std::size_t window = std::min(kWindow, limit - at);
        const PieceEnd end = m_scanner.ScanPiece(
            pending.substr(at, window + m_nLookahead), window, [&](const PieceMatch& found) {
                if (agreed) return;
                const PieceMatch match{at + found.start, found.definition};
                while (next < ahead.size() && split + ahead[next].start < match.start) ++next;
                agreed = next < ahead.size() && split + ahead[next].start == match.start &&
                         ahead[next].definition == match.definition;
                if (!agreed) Replace(pending, match, copied, out);
            });
        if (!agreed) at += end.next;
    }
    if (!agreed) {
        EndPending(at, copied, out);
        return;
    }
    for (; next < ahead.size(); ++next) {
        Replace(pending, {split + ahead[next].start, ahead[next].definition}, copied, out);
    }
    EndPending(split + secondEnd.next, copied, out);
}

// Moves the seam of the next two pieces by a sixteenth of a piece: towards the other thread's end
// when it was done first, else towards this one's. Where it lies changes no result.
void StreamReplace::SplitAfter(bool otherDoneFirst) {
    const std::size_t step = std::max<std::size_t>(m_nPieceSize / 16, 1);
    const std::size_t least = std::max<std::size_t>(m_nPieceSize / 8, 1);
    if (otherDoneFirst) {
        m_nSplit = std::max(least, m_nSplit > step ? m_nSplit - step : 0);
    } else {
        m_nSplit = std::min(m_nPieceSize, m_nSplit + step);
    }
}

}  // namespace kavex
