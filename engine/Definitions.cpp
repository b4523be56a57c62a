#include "engine/Definitions.h"

#include <algorithm>

#include "engine/PathHelpers.h"
#include "engine/RunHost.h"
#include "engine/SystemTexts.h"

namespace kavex {
namespace {

// Tracks whether a position is passed over: it starts a double-byte pair, or the position before
// it did. The pair test runs at every position, including a pair's second byte.
class PairTracker {
public:
    explicit PairTracker(const platform::CodePage& codePage) : m_codePage(codePage) {}

    bool PassOver(std::string_view text, std::size_t i) {
        if (i + 1 < text.size() && m_codePage.FormsPair(text[i], text[i + 1])) {
            m_nCounter = 2;
            return true;
        }
        if (m_nCounter > 0) --m_nCounter;
        return m_nCounter >= 1;
    }

private:
    const platform::CodePage& m_codePage;
    int m_nCounter = 0;
};

struct RawRow {
    std::string sides[2];
    char mark = '>';
};

// Removes escaping backslashes; the byte after a removed one is kept without being looked at.
// One pass into a new string (the text's own bytes are freed on return), linear in its length.
std::string Unescape(std::string text, const platform::CodePage& codePage) {
    std::string kept;
    kept.reserve(text.size());
    PairTracker pairs(codePage);
    for (std::size_t j = 0; j < text.size(); ++j) {
        if (!pairs.PassOver(text, j) && text[j] == '\\') {
            if (++j == text.size()) break;
        }
        kept.push_back(text[j]);
    }
    return kept;
}

ParseResult Malformed(std::size_t acceptedRows) {
    ParseResult result;
    result.error = DefinitionError::MalformedLine;
    result.line = static_cast<std::int64_t>(acceptedRows) + 1;
    return result;
}

// Cuts the content into lines, and each line into its two sides at its first mark that is not
// escaped. A line without a mark, or with a second one, is malformed: the cutting stops there.
class LineCutter {
public:
    // The stop request, when given, is asked every kStopInterval bytes.
    LineCutter(std::string_view content, const platform::CodePage& codePage,
               const StopRequest& stop)
        : m_content(content), m_pairs(codePage), m_stop(stop) {}

    // False when a malformed line or the stop request (Stopped()) stopped it; the rows before that
    // line are kept.
    [[nodiscard]] bool Cut();
    [[nodiscard]] bool Stopped() const { return m_bStopped; }
    [[nodiscard]] std::vector<RawRow>& Rows() { return m_rows; }

private:
    [[nodiscard]] bool TakeMark(std::size_t i, char mark);
    [[nodiscard]] bool EndLine(std::size_t i);
    [[nodiscard]] bool EndText();
    [[nodiscard]] bool EndRow();

    std::string_view m_content;
    PairTracker m_pairs;
    const StopRequest& m_stop;
    bool m_bStopped = false;
    std::vector<RawRow> m_rows;
    RawRow m_row;
    int m_nSide = 0;
    std::size_t m_nSideStart = 0;
    std::size_t m_nBackslashRun = 0;  // backslashes right before the byte looked at
};

bool LineCutter::Cut() {
    const std::size_t length = m_content.size();
    for (std::size_t i = 0; i < length; ++i) {
        if (i % kStopInterval == kStopInterval - 1 && m_stop && m_stop()) {
            m_bStopped = true;
            return false;
        }
        if (!m_pairs.PassOver(m_content, i)) {
            const char byte = m_content[i];
            if ((byte == '>' || byte == '<') && i != 0 && !TakeMark(i, byte)) return false;
            m_nBackslashRun = byte == '\\' ? m_nBackslashRun + 1 : 0;
            if (byte == '\n') {
                if (!EndLine(i)) return false;
                continue;
            }
        }
        if (i + 1 == length && !EndText()) return false;
    }
    return true;
}

bool LineCutter::TakeMark(std::size_t i, char mark) {
    const bool escaped = m_content[i - 1] == '\\' && m_nBackslashRun % 2 == 1;
    if (escaped) return true;
    if (m_nSide == 1) return false;
    m_row.sides[0] = std::string(m_content.substr(m_nSideStart, i - m_nSideStart));
    m_row.mark = mark;
    m_nSideStart = i + 1;
    m_nSide = 1;
    return true;
}

bool LineCutter::EndLine(std::size_t i) {
    if (i > 0) {
        const std::size_t end = m_content[i - 1] == '\r' ? i - 1 : i;
        m_row.sides[m_nSide] =
            std::string(m_content.substr(m_nSideStart, std::max(end, m_nSideStart) - m_nSideStart));
    }
    if (!EndRow()) return false;
    m_nSideStart = i + 1;
    return true;
}

bool LineCutter::EndText() {
    m_row.sides[m_nSide] = std::string(m_content.substr(m_nSideStart));
    return EndRow();
}

bool LineCutter::EndRow() {
    if (m_nSide == 0) return false;
    m_rows.push_back(std::move(m_row));
    m_row = RawRow{};
    m_nSide = 0;
    return true;
}

}  // namespace

ParseResult ParseDefinitions(std::string_view content, const platform::CodePage& codePage,
                             const StopRequest& stop) {
    if (static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1 >
        kMaxDefinitions) {
        ParseResult result;
        result.error = DefinitionError::TooManyLines;
        return result;
    }
    LineCutter lines(content, codePage, stop);
    const bool wellFormed = lines.Cut();
    ParseResult result;
    if (lines.Stopped()) {
        result.error = DefinitionError::Stopped;
        return result;
    }
    result.table.rows.reserve(lines.Rows().size());
    for (RawRow& raw : lines.Rows()) {
        std::string first = Unescape(std::move(raw.sides[0]), codePage);
        std::string second = Unescape(std::move(raw.sides[1]), codePage);
        Definition definition;
        definition.search = raw.mark == '>' ? std::move(first) : std::move(second);
        definition.replacement = raw.mark == '>' ? std::move(second) : std::move(first);
        // An empty search text would match at every position; refuse its line, the first bad one.
        if (definition.search.empty()) return Malformed(result.table.rows.size());
        result.table.rows.push_back(std::move(definition));
    }
    if (!wellFormed) return Malformed(lines.Rows().size());
    return result;
}

LoadedDefinitions LoadDefinitions(const std::string& path, RunHost& host, const SystemTexts& texts,
                                  const platform::CodePage& codePage) {
    LoadedDefinitions loaded;
    const StopRequest stop = [&host] { return host.StopRequested(); };
    std::string content;
    if (!host.ReadDefinitionFile(path, content)) {
        host.ShowMessageBox(texts.definitionReadFailed, texts.captionLevel1);
        return loaded;
    }
    ParseResult parsed = ParseDefinitions(content, codePage, stop);
    switch (parsed.error) {
        case DefinitionError::None:
            host.DefinitionsLoaded(parsed.table);
            loaded.table = std::move(parsed.table);
            break;
        case DefinitionError::TooManyLines:
            host.ShowMessageBox(texts.tooManyDefinitions, texts.captionError);
            break;
        case DefinitionError::MalformedLine:
            host.ShowMessageBox(texts.DefinitionError(parsed.line), texts.captionLevel1);
            break;
        case DefinitionError::Stopped:
            loaded.stopped = true;
            break;
    }
    return loaded;
}

bool RunHost::ReadDefinitionFile(const std::string& path, std::string& content) {
    return ReadWholeFile(path, content);
}

}  // namespace kavex
