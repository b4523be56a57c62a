// The run's report in the host's log, written in one place. The run and its passes hand the writer
// events (the run starts, the totals, a pass begins, what became of one target); the scanners add
// one detail entry per replacement to their result, which the target's event carries. Every line
// begins with CR LF; a target's line is "[" name "]：" and its status, then the detail entries
// "[" search "]>[" replacement "]". A structured report would take the same events.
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

namespace kavex {

enum class PassKind { Data, Name };

// What became of one target in a pass, as its report line says it.
enum class TargetStatus {
    ReadOpenFailed,   // the data pass could not open the file to read it
    WriteOpenFailed,  // it could not write the new bytes (the file changed, or would not open)
    NoMatch,          // the data pass found nothing to replace
    Replaced,         // the new bytes were written, or the entry renamed
    Unchanged,        // the new name equals the old one
    RenameFailed,
};

struct TargetEvent {
    std::string_view name;  // the last component of the target's path
    TargetStatus status;
    std::int64_t count = 0;        // the replacements made, shown with Replaced
    std::string_view detail = {};  // the scan's detail entries, shown behind the status
};

class ReportWriter {
public:
    ReportWriter(RunHost& host, const SystemTexts& texts) : m_host(host), m_texts(texts) {}

    // The first line; the log held nothing of this run before.
    void Start();
    void Totals(std::size_t targetCount, std::int32_t maxDepth);
    void BeginPass(PassKind pass);
    void Target(const TargetEvent& event);

    // Adds the detail entry of one replacement to a scan's detail text.
    static void AppendReplacement(std::string& detail, std::string_view search,
                                  std::string_view replacement);

private:
    [[nodiscard]] const std::string& StatusText(TargetStatus status) const;

    RunHost& m_host;
    const SystemTexts& m_texts;
};

}  // namespace kavex
