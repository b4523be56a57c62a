// The run's report in the host's log, written in one place. The run and its passes hand the writer
// events (the run starts, the totals, a pass begins, what became of one target); a target's event
// carries its scan's runs of replacements by definition, and the writer makes their detail lines
// here, once. Every line begins with CR LF; a target's line is "[" name "]：" and its status, then
// one detail line "[" search "]>[" replacement "]" per replacement. Every event also goes to the
// host with its pass and row, for a structured report. A target with many replacements reaches the
// log in several pieces of about kDetailPiece bytes, never as one text, its runs read a chunk at a
// time; runs that cannot be read back end the detail with a line that says so.
//
//   ReportWriter report(host, texts);
//   report.UseDefinitions(scanner.Table());
//   report.BeginPass(PassKind::Data);
//   report.Target({name, TargetStatus::Replaced, scan.count, &scan.matched});
//   // appends "\r\n[a.txt]：2個の文字列を置換\r\n[foo]>[baz]\r\n[foo]>[baz]"
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/Definitions.h"
#include "engine/MatchRuns.h"
#include "engine/RunHost.h"
#include "engine/SystemTexts.h"
#include "engine/TargetEvent.h"

namespace kavex {

class ReportWriter {
public:
    ReportWriter(RunHost& host, const SystemTexts& texts) : m_host(host), m_texts(texts) {}

    // The table the events' definition indexes refer to; it outlives them. Without one an event's
    // runs make no detail lines.
    void UseDefinitions(const DefinitionTable& table) { m_pDefinitions = &table; }
    // The first line; the log held nothing of this run before.
    void Start();
    void Totals(std::size_t targetCount, std::int32_t maxDepth);
    void BeginPass(PassKind pass);
    // The row of the run's table the next events are about; `path` outlives them.
    void BeginTarget(std::size_t row, std::string_view path) {
        m_nRow = row;
        m_sPath = path;
    }
    void Target(const TargetEvent& event);

    // Where the detail lines of a target go once they fill a piece of kDetailPiece bytes, so that
    // a file with millions of replacements is never held as one text.
    using PieceSink = std::function<void(std::string_view piece)>;
    static constexpr std::size_t kDetailPiece = 64 * 1024;

    // Appends the detail lines of the runs: one per replacement, CR LF "[" search "]>["
    // replacement "]". With a sink, `line` is handed to it (and emptied) whenever it reaches a
    // piece's size; the bytes the sink and `line` get together are the same. The errno when the
    // runs cannot be read back (the lines up to there are given), else 0.
    [[nodiscard]] static int AppendDetail(std::string& line, const MatchRuns& runs,
                                          const DefinitionTable& table,
                                          const PieceSink& flush = {});

private:
    [[nodiscard]] const std::string& StatusText(TargetStatus status) const;

    RunHost& m_host;
    const SystemTexts& m_texts;
    const DefinitionTable* m_pDefinitions = nullptr;
    PassKind m_pass = PassKind::Data;
    std::size_t m_nRow = 0;
    std::string_view m_sPath;
};

}  // namespace kavex
