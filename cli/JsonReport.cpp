/*
 * Builds the console's JSON report with nlohmann's ordered_json and streams it through a JsonSink.
 * WriteJsonReport dumps the whole document once with an empty targets array, then writes the text
 * before that array, then each target, then the text after it. Each target is dumped the same way,
 * with empty replacements arrays that ReplacementsWriter fills from the tally's runs a chunk at a
 * time. TextEncoder turns every code-page text into a JSON string or a base64 object. JsonOutput
 * gathers the pieces into writes of about 64 KiB and keeps the first errno.
 */
#include "cli/JsonReport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kavex::cli {
namespace {

using Json = nlohmann::ordered_json;

// Code-page bytes as a JSON text, or as {"bytes": base64} when they are not valid in it.
class TextEncoder {
public:
    // Built from the code page's iconv name once per report, and shared by every text the report
    // encodes.
    explicit TextEncoder(const platform::CodePage& codePage)
        : m_toUtf8("UTF-8", codePage.IconvName()) {}

    // Pure ASCII is returned without conversion, since it reads the same in UTF-8. Other bytes go
    // through the converter with Stop. A conversion that fails or is unknown gives {"bytes":
    // base64} of the raw bytes, so the dumped document only ever holds valid UTF-8.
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

// A value outside the enumerators falls out of the switch and is named stoppedOnFileError.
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

// Replaced is one status for both passes and is named by the pass: replaced for data, renamed for
// names. RenameFailed shows as plain failed, and a value outside the enumerators as skipped.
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

// Missing and any value outside the enumerators both give missing.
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
    // Only 0, 1 and 2 index the three words. For example, 1 with kReplace gives "names", while 5
    // or -1 is put out as the number itself.
    if (value < 0 || value > 2) return value;
    return words[value];
}

// The keys come out in this order because ordered_json keeps insertion order. Every text setting
// and every exclude pattern goes through the encoder.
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

// The document's pieces gathered into writes of about this size.
constexpr std::size_t kWriteSize = std::size_t{64} << 10;

// Gathers the document's pieces and writes them; after a failure nothing more is written.
class JsonOutput {
public:
    // Keeps a reference to the sink, so the sink must outlive this output.
    explicit JsonOutput(const JsonSink& write) : m_write(write) {}
    // A piece is never split: the buffer is written once it reaches kWriteSize, so one write can
    // exceed 64 KiB by the size of the last piece.
    void Add(std::string_view text) {
        m_buffer.append(text);
        if (m_buffer.size() >= kWriteSize) Flush();
    }
    void Flush() {
        // The buffer is cleared even when nothing is written, so after the first failure later
        // pieces are dropped instead of piling up. A sink that fails without setting errno is
        // reported as EIO.
        if (m_nError == 0 && !m_buffer.empty() && !m_write(m_buffer)) {
            m_nError = errno != 0 ? errno : EIO;
        }
        m_buffer.clear();
    }
    // Keeps only the first error, whether it came from a write or from reading the runs.
    void Fail(int error) {
        if (m_nError == 0) m_nError = error;
    }
    [[nodiscard]] int Error() const { return m_nError; }

private:
    const JsonSink& m_write;
    std::string m_buffer;
    int m_nError = 0;
};

// A value as dump(2) shows it at a depth of `indent` spaces: each line after the first indented.
std::string Indented(const Json& value, std::size_t indent) {
    // Example: with indent 4, {"a":1} dumps as "{\n  \"a\": 1\n}" and becomes "{\n      \"a\": 1\n
    // }", ready to follow text that already sits at column 4.
    const std::string text = value.dump(2);
    std::string out;
    out.reserve(text.size());
    const std::string lineBreak = "\n" + std::string(indent, ' ');
    for (const char c : text) {
        if (c == '\n') {
            out += lineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

// The array the entry's "replacements" key stands for, as dump(2) shows it when the key is at
// `indent` spaces: one object per replacement. Where dump(2) of the target shows the key's empty
// array, this text goes instead.
constexpr std::string_view kReplacementsKey = "\"replacements\": []";

class ReplacementsWriter {
public:
    // One cached text per kept definition, empty until that definition is first written.
    ReplacementsWriter(const RunTally& record, TextEncoder& text)
        : m_record(record), m_text(text), m_items(record.Definitions().size()) {}

    // Each run stands for count replacements of one definition, and each replacement gets its own
    // copy of the definition's object. For example, runs (0, count 2) and (1, count 1) give items
    // for definitions 0, 0 and 1. The visitor returns false once a write has failed, which stops
    // the reading. A read error becomes the output's error if none came first.
    void Write(const EntryRecord& entry, std::size_t indent, JsonOutput& out) {
        const std::string itemIndent(indent + 2, ' ');
        bool first = true;
        const int error = m_record.ForEachRunChunk(entry, [&](std::span<const MatchRun> chunk) {
            for (const MatchRun& run : chunk) {
                // Runs that name a definition the tally did not keep are left out of the array.
                if (run.definition >= m_items.size()) continue;
                const std::string& item = Item(run.definition, indent + 2);
                for (std::uint64_t n = 0; n < run.count; ++n) {
                    out.Add(first ? "[\n" : ",\n");
                    out.Add(itemIndent);
                    out.Add(item);
                    first = false;
                }
            }
            return out.Error() == 0;
        });
        if (error != 0) out.Fail(error);
        // With no items the array stays []; otherwise the closing bracket goes on its own line at
        // the key's indent.
        out.Add(first ? "[]" : "\n" + std::string(indent, ' ') + "]");
    }

private:
    // One replacement's object, made once per definition.
    const std::string& Item(std::uint32_t definition, std::size_t indent) {
        // An empty string marks a definition not made yet; an indented object is never empty, so
        // each one is built only once. Every call passes kEntryKeyIndent plus 2, so the cached
        // text fits every use.
        std::string& item = m_items[definition];
        if (item.empty()) {
            const Definition& row = m_record.Definitions()[definition];
            item = Indented(
                Json{{"search", m_text(row.search)}, {"replacement", m_text(row.replacement)}},
                indent);
        }
        return item;
    }

    const RunTally& m_record;
    TextEncoder& m_text;
    std::vector<std::string> m_items;
};

// The entry's object, its replacements left as an empty array for the writer to fill.
Json EntryObject(const EntryRecord& entry, PassKind pass, const RunTally& record, TextEncoder& text,
                 int& error) {
    // With no runs the entry holds only its result, with no to, count or replacements, so
    // WriteTarget finds no key to fill for it.
    Json object{{"result", StatusName(entry.status, pass)}};
    if (entry.matched.empty()) return object;
    // The new name is shown only when the name pass changed something.
    if (pass == PassKind::Name && entry.status != TargetStatus::Unchanged) {
        object["to"] = text(entry.newName);
    }
    // count sums every run's count; for example, runs of 2 and 1 give 3. The first read error of a
    // target's two entries is kept in error.
    std::uint64_t count = 0;
    const int read = record.ForEachRunChunk(entry, [&](std::span<const MatchRun> chunk) {
        for (const MatchRun& run : chunk) count += run.count;
        return true;
    });
    if (read != 0 && error == 0) error = read;
    object["count"] = count;
    // Left empty so that the dump shows exactly kReplacementsKey, which WriteTarget replaces with
    // the streamed array.
    object["replacements"] = Json::array();
    return object;
}

// One target as dump(2) shows it in the document's array, its replacements written from the runs.
void WriteTarget(const TargetRecord& target, const RunTally& record, TextEncoder& text,
                 ReplacementsWriter& replacements, JsonOutput& out) {
    // The target's keys are at 6 spaces, its entries' keys at 8.
    constexpr std::size_t kTargetIndent = 4;
    constexpr std::size_t kEntryKeyIndent = 8;
    int error = 0;
    // Both data and name are always present; each is null when its pass did not reach the target.
    Json object{{"path", text(target.path)}, {"kind", KindName(target.kind)}};
    object["data"] =
        target.data ? EntryObject(*target.data, PassKind::Data, record, text, error) : Json();
    object["name"] =
        target.name ? EntryObject(*target.name, PassKind::Name, record, text, error) : Json();
    if (error != 0) out.Fail(error);
    // Indent 4 because targets sit in the document's array at 4 spaces. This puts the target's
    // keys at 6 and its entries' keys at 8, where replacements lives.
    const std::string shown = Indented(object, kTargetIndent);
    std::string_view rest(shown);
    // The keys come in order, data before name; a text never shows as a key, its quotes escaped.
    for (const EntryRecord* entry :
         {target.data ? &*target.data : nullptr, target.name ? &*target.name : nullptr}) {
        if (entry == nullptr || entry->matched.empty()) continue;
        // Searching from the end of the previous key finds the data entry's key first, then the
        // name entry's. Entries without runs have no key and are skipped, so they cannot claim
        // another entry's array.
        const std::size_t at = rest.find(kReplacementsKey);
        // If the key is not found, the rest is written unchanged, with its empty array.
        if (at == std::string_view::npos) break;
        // Writes up to and including "replacements": and the space after it, leaving out the []
        // that the streamed array takes the place of; the rest then resumes just past them.
        out.Add(rest.substr(0, at + kReplacementsKey.size() - 2));
        replacements.Write(*entry, kEntryKeyIndent, out);
        rest.remove_prefix(at + kReplacementsKey.size());
    }
    out.Add(rest);
}

}  // namespace

// Takes three bytes at a time into a 24-bit group and writes four 6-bit digits, with = for each
// byte the last group lacks. For example, "Ma" gives the group 0x4D6100 and so "TWE=". Empty input
// gives an empty string.
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four digits for every started group of three bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]))
                              << 16;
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

// Every text is encoded before the document is dumped, and unlisted folders carry the strerror
// text of their errno. The failures total adds the unlisted folders to the tally's own failures.
int WriteJsonReport(const JsonRunSummary& summary, const RunTally& record,
                    const std::vector<UnlistedFolder>& unlisted, const platform::CodePage& codePage,
                    const JsonSink& write) {
    TextEncoder text(codePage);
    Json messages = Json::array();
    for (const RunMessage& message : record.Messages()) {
        messages.push_back(Json{{"caption", text(message.caption)}, {"text", text(message.text)}});
    }
    Json unlistedFolders = Json::array();
    for (const UnlistedFolder& folder : unlisted) {
        unlistedFolders.push_back(
            Json{{"path", text(folder.path)}, {"error", std::strerror(folder.error)}});
    }
    const RunTotals totals = record.Totals();
    // The document with its targets left out; they are written into its empty array one by one.
    const Json document{
        {"kavexReport", kJsonReportVersion},
        {"codePage", codePage.IconvName()},
        {"settings", SettingsObject(summary, text)},
        {"outcome", OutcomeName(summary.outcome)},
        {"messages", std::move(messages)},
        {"targets", Json::array()},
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
    const std::string shown = document.dump(2) + "\n";
    // The leading line feed and two spaces match only the top-level key. The totals' "targets"
    // sits at four spaces and holds a number, and a line feed inside a text is escaped in the
    // dump.
    constexpr std::string_view kTargetsKey = "\n  \"targets\": []";
    const std::size_t at = shown.find(kTargetsKey);
    JsonOutput out(write);
    // With no targets, the empty array is written as dumped.
    if (record.Targets().empty() || at == std::string::npos) {
        out.Add(shown);
    } else {
        // First the text up to "targets": without its [], then each target at 4 spaces after a [
        // or a comma, then the closing bracket at 2 spaces, then the rest of the document.
        out.Add(std::string_view(shown).substr(0, at + kTargetsKey.size() - 2));
        ReplacementsWriter replacements(record, text);
        const char* separator = "[\n    ";
        for (const TargetRecord& target : record.Targets()) {
            out.Add(separator);
            separator = ",\n    ";
            WriteTarget(target, record, text, replacements, out);
            // After a failure no further target is built; the closing text is still added, but the
            // output drops it.
            if (out.Error() != 0) break;
        }
        out.Add("\n  ]");
        out.Add(std::string_view(shown).substr(at + kTargetsKey.size()));
    }
    // Writes whatever is left below kWriteSize. The result is the first write or read error, else
    // 0.
    out.Flush();
    return out.Error();
}

}  // namespace kavex::cli
