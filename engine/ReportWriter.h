// The run's report in the host's log, written in one place. The run and its passes hand the writer
// events (the run starts, the totals, a pass begins, what became of one target); the scanners add
// one detail entry per replacement to their result, which the target's event carries. Every line
// begins with CR LF; a target's line is "[" name "]：" and its status, then the detail entries
// "[" search "]>[" replacement "]". Every event also goes to the host with its pass and row, for a
// structured report.
//
//   ReportWriter report(host, texts);
//   report.BeginPass(PassKind::Data);
//   report.Target({name, TargetStatus::Replaced, scan.count, scan.detail});
//   // appends "\r\n[a.txt]：2個の文字列を置換\r\n[foo]>[baz]\r\n[foo]>[baz]"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/RunHost.h"
#include "engine/SystemTexts.h"
#include "engine/TargetEvent.h"

namespace kavex {

class ReportWriter {
public:
    ReportWriter(RunHost& host, const SystemTexts& texts) : m_host(host), m_texts(texts) {}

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

    // Adds the detail entry of one replacement to a scan's detail text.
    static void AppendReplacement(std::string& detail, std::string_view search,
                                  std::string_view replacement);

private:
    [[nodiscard]] const std::string& StatusText(TargetStatus status) const;

    RunHost& m_host;
    const SystemTexts& m_texts;
    PassKind m_pass = PassKind::Data;
    std::size_t m_nRow = 0;
    std::string_view m_sPath;
};

}  // namespace kavex
