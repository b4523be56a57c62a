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
        case platform::PathKind::Unreadable:
            break;
    }
    return TargetKind::Missing;
}

}  // namespace

void RunTally::Prepared(const TargetTable& table) {
    m_nMaxDepth = table.maxDepth;
    m_targets.clear();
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
    if (result.row >= m_targets.size()) return;
    EntryRecord entry{.status = result.status,
                      .matched = {result.matched.begin(), result.matched.end()},
                      .newName = std::string(result.newName)};
    TargetRecord& target = m_targets[result.row];
    (data ? target.data : target.name) = std::move(entry);
}

}  // namespace kavex::cli
