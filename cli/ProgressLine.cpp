#include "cli/ProgressLine.h"

#include <algorithm>

#include "cli/ConsoleOutput.h"
#include "cli/TerminalText.h"
#include "engine/PercentLabel.h"
#include "platform/Console.h"

namespace kavex::cli {
namespace {

constexpr std::size_t kBarCells = 20;
// The line is redrawn at most this often while its percentage stays: the data pass reports every
// 10 KiB chunk.
constexpr std::chrono::milliseconds kRedrawInterval{100};
// Go to the start of the line and erase it.
constexpr std::string_view kEraseLine = "\r\x1b[K";

}  // namespace

std::string_view FitToColumns(std::string_view text, std::size_t columns,
                              const platform::CodePage& codePage) {
    const bool utf8 = !codePage.HasLeadBytes() && codePage.IconvName() == "UTF-8";
    const bool eucJp = codePage.IconvName() == "EUC-JP";
    std::size_t used = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t bytes = 1;
        std::size_t width = 1;
        const auto lead = static_cast<unsigned char>(text[end]);
        if (codePage.HasLeadBytes()) {
            bytes = codePage.CharacterLength(text, end);
            // EUC-JP's 0x8E leads a half-width kana.
            width = bytes == 1 || (eucJp && lead == 0x8E) ? 1 : 2;
        } else if (utf8 && lead >= 0xC0) {
            bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            width = bytes >= 3 ? 2 : 1;  // most three- and four-byte characters are wide
        }
        if (used + width > columns || end + bytes > text.size()) break;
        used += width;
        end += bytes;
    }
    return text.substr(0, end);
}

ProgressLine::ProgressLine(int fd, const platform::CodePage& codePage)
    : m_fd(fd), m_codePage(codePage), m_bTerminal(platform::IsTerminal(fd)) {}

void ProgressLine::SetRange(std::int32_t low, std::int32_t high) {
    m_nLow = low;
    m_nHigh = high;
}

std::int32_t ProgressLine::SetPosition(std::int32_t position) {
    const std::int32_t previous = m_nPosition;
    m_nPosition = position;
    Redraw();
    return previous;
}

void ProgressLine::SetStatus(std::string_view text) {
    m_sStatus = std::string(text);
    Redraw();
}

void ProgressLine::Clear() {
    if (!m_bDrawn) return;
    (void)WriteAll(m_fd, kEraseLine);
    m_bDrawn = false;
}

void ProgressLine::Redraw() {
    if (!m_bTerminal) return;
    // A new percentage is always shown; other changes (the byte counts of the status) wait.
    std::string percent = PercentLabel(m_nPosition, m_nLow, m_nHigh);
    const auto now = std::chrono::steady_clock::now();
    if (m_bDrawn && percent == m_sDrawnPercent && now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;

    std::size_t filled = 0;
    if (m_nHigh > m_nLow) {
        const std::int64_t clamped = std::clamp<std::int64_t>(m_nPosition, m_nLow, m_nHigh);
        filled = static_cast<std::size_t>((clamped - m_nLow) * std::int64_t{kBarCells} /
                                          (std::int64_t{m_nHigh} - m_nLow));
    }
    std::string tail = " [";
    tail.append(filled, '#').append(kBarCells - filled, '-').append("] ");
    tail += percent;
    m_sDrawnPercent = std::move(percent);

    // One column short of the width, so the terminal never wraps the line.
    const std::size_t columns = platform::TerminalColumns(m_fd) - 1;
    const std::size_t room = columns > tail.size() ? columns - tail.size() : 0;
    std::string line(kEraseLine);
    // A name in the status must not move the cursor or clear the screen.
    line += FitToColumns(EscapeControlBytes(m_sStatus), room, m_codePage);
    line += tail;
    (void)WriteAll(m_fd, line);  // the line is only a display; a failure has nothing to report
    m_bDrawn = true;
}

}  // namespace kavex::cli
