#include "cli/JsonReport.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kavex::cli {
namespace {

using Json = nlohmann::ordered_json;

// Code-page bytes as a JSON text, or as {"bytes": base64} when they are not valid in it.
class TextEncoder {
public:
    explicit TextEncoder(const platform::CodePage& codePage)
        : m_toUtf8("UTF-8", codePage.IconvName()) {}

    Json operator()(std::string_view bytes) {
        const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) return std::string(bytes);
        platform::CharsetConversion utf8 =
            m_toUtf8.Convert(bytes, platform::CharsetConverter::OnInvalid::Stop);
        if (utf8.known && !utf8.failedAt) return std::move(utf8.text);
        return Json{{"bytes", Base64(bytes)}};
    }

private:
    platform::CharsetConverter m_toUtf8;
};

const char* OutcomeName(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Completed:
            return "completed";
        case RunOutcome::CompletedWithFailures:
            return "completedWithFailures";
        case RunOutcome::EndedBeforeStart:
            return "endedBeforeStart";
        case RunOutcome::Cancelled:
            return "cancelled";
        case RunOutcome::StoppedOnFileError:
            return "stoppedOnFileError";
    }
    return "stoppedOnFileError";
}

const char* StatusName(TargetStatus status, PassKind pass) {
    switch (status) {
        case TargetStatus::ReadOpenFailed:
            return "readOpenFailed";
        case TargetStatus::WriteOpenFailed:
            return "writeOpenFailed";
        case TargetStatus::NoMatch:
            return "noMatch";
        case TargetStatus::Replaced:
            return pass == PassKind::Data ? "replaced" : "renamed";
        case TargetStatus::Unchanged:
            return "unchanged";
        case TargetStatus::RenameFailed:
            return "failed";
        case TargetStatus::Skipped:
            return "skipped";
        case TargetStatus::VisitedBefore:
            return "visitedBefore";
    }
    return "skipped";
}

const char* KindName(TargetKind kind) {
    switch (kind) {
        case TargetKind::File:
            return "file";
        case TargetKind::Folder:
            return "folder";
        case TargetKind::Missing:
            break;
    }
    return "missing";
}

// A stored setting as its word, or as the number when it names none.
Json SettingWord(std::int32_t value, const char* const (&words)[3]) {
    if (value < 0 || value > 2) return value;
    return words[value];
}

Json SettingsObject(const JsonRunSummary& summary, TextEncoder& text) {
    static constexpr const char* kEntries[] = {"all", "files", "folders"};
    static constexpr const char* kReplace[] = {"both", "names", "data"};
    static constexpr const char* kExtensions[] = {"all", "only", "except"};
    const RunSettings& s = summary.settings;
    Json excludes = Json::array();
    for (const std::string& pattern : summary.excludes) excludes.push_back(text(pattern));
    return Json{{"definitions", text(s.m_sPath)},
                {"entries", SettingWord(s.m_nES1, kEntries)},
                {"replace", SettingWord(s.m_nES2, kReplace)},
                {"extensions", SettingWord(s.m_nES3, kExtensions)},
                {"only", text(s.m_sES2)},
                {"except", text(s.m_sES3)},
                {"byteWise", s.m_bByteWise},
                {"maxTargets", summary.maxTargets},
                {"excludes", std::move(excludes)}};
}

Json EntryObject(const EntryRecord& entry, PassKind pass, const RunTally& record,
                 TextEncoder& text) {
    Json object{{"result", StatusName(entry.status, pass)}};
    if (entry.matched.empty()) return object;
    if (pass == PassKind::Name && entry.status != TargetStatus::Unchanged) {
        object["to"] = text(entry.newName);
    }
    std::uint64_t count = 0;
    Json replacements = Json::array();
    for (const MatchRun& run : entry.matched) {
        count += run.count;
        if (run.definition >= record.Definitions().size()) continue;
        const Definition& definition = record.Definitions()[run.definition];
        const Json replacement{{"search", text(definition.search)},
                               {"replacement", text(definition.replacement)}};
        for (std::uint64_t n = 0; n < run.count; ++n) replacements.push_back(replacement);
    }
    object["count"] = count;
    object["replacements"] = std::move(replacements);
    return object;
}

}  // namespace

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

std::string JsonReport(const JsonRunSummary& summary, const RunTally& record,
                       const std::vector<UnlistedFolder>& unlisted,
                       const platform::CodePage& codePage) {
    TextEncoder text(codePage);
    Json messages = Json::array();
    for (const RunMessage& message : record.Messages()) {
        messages.push_back(Json{{"caption", text(message.caption)}, {"text", text(message.text)}});
    }
    Json targets = Json::array();
    for (const TargetRecord& target : record.Targets()) {
        Json object{{"path", text(target.path)}, {"kind", KindName(target.kind)}};
        object["data"] =
            target.data ? EntryObject(*target.data, PassKind::Data, record, text) : Json();
        object["name"] =
            target.name ? EntryObject(*target.name, PassKind::Name, record, text) : Json();
        targets.push_back(std::move(object));
    }
    Json unlistedFolders = Json::array();
    for (const UnlistedFolder& folder : unlisted) {
        unlistedFolders.push_back(
            Json{{"path", text(folder.path)}, {"error", std::strerror(folder.error)}});
    }
    const RunTotals totals = record.Totals();
    const Json document{{"kavexReport", kJsonReportVersion},
                        {"codePage", codePage.IconvName()},
                        {"settings", SettingsObject(summary, text)},
                        {"outcome", OutcomeName(summary.outcome)},
                        {"messages", std::move(messages)},
                        {"targets", std::move(targets)},
                        {"unlistedFolders", std::move(unlistedFolders)},
                        {"totals",
                         {{"targets", record.Targets().size()},
                          {"maxDepth", record.MaxDepth()},
                          {"filesChanged", totals.filesChanged},
                          {"replacements", totals.replacements},
                          {"namesChanged", totals.namesChanged},
                          {"failures", totals.failures + static_cast<std::int64_t>(unlisted.size())},
                          {"seconds", summary.seconds}}}};
    // Every text went through the encoder, so the dump never meets invalid UTF-8.
    return document.dump(2) + "\n";
}

}  // namespace kavex::cli
