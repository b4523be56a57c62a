/*
 * Converts a definition file from a named charset to UTF-8 and then to the run's code page, naming
 * the line where either conversion fails. After a definition file fails to parse, it also builds a
 * hint naming --code-page and --definitions-encoding when the file reads as another likely
 * encoding. Lines are counted by newline bytes, so the line reported for a conversion error is
 * counted in the UTF-8 text.
 */
#include "cli/DefinitionEncoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "engine/Definitions.h"
#include "engine/PathHelpers.h"

namespace kavex::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::int64_t LineOfOffset(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    return 1 + static_cast<std::int64_t>(std::count(before.begin(), before.end(), '\n'));
}

// Line `number` (from 1) of the text, without its line end.
std::string_view LineOf(std::string_view text, std::int64_t number) {
    // Skips number - 1 lines; a number beyond the last line leaves an empty view.
    for (std::int64_t n = 1; n < number && !text.empty(); ++n) {
        const std::size_t end = text.find('\n');
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return text.substr(0, text.find('\n'));
}

struct LikelyEncoding {
    std::string_view iconvName;
    std::string_view codePageOption;
};

// The first of the likely encodings the whole text is valid in.
std::optional<LikelyEncoding> LikelyEncodingOf(std::string_view bytes) {
    // Tried in this order, so text valid in several, such as pure ASCII, which is valid in all
    // three, is taken as UTF-8.
    static constexpr std::array<LikelyEncoding, 3> kLikely = {
        {{"UTF-8", "utf-8"}, {"CP932", "932"}, {"EUC-JP", "euc-jp"}}};
    for (const LikelyEncoding& likely : kLikely) {
        const platform::CharsetConversion tried =
            platform::ConvertCharset(bytes, std::string(likely.iconvName), "UTF-8", false);
        // A charset the converter does not know is skipped rather than treated as a match.
        if (tried.known && !tried.failedAt) return likely;
    }
    return std::nullopt;
}

}  // namespace

ConvertedDefinitions ConvertDefinitions(const std::string& path, const std::string& encoding,
                                        const platform::CodePage& codePage) {
    ConvertedDefinitions result;
    const std::optional<std::string> bytes = ReadFileBytes(path);
    // An unreadable file gives neither content nor error, so the caller goes on and the run
    // reports the file itself.
    if (!bytes) return result;
    platform::CharsetConversion utf8 = platform::ConvertCharset(*bytes, encoding, "UTF-8", false);
    if (utf8.failedAt) {
        // What converted ends inside the line that did not.
        result.error = path + ": line " + std::to_string(LineOfOffset(utf8.text, utf8.text.size())) +
                       " is not valid " + encoding;
        return result;
    }
    // Dropped before the second conversion so the mark never reaches the code page text.
    if (utf8.text.starts_with(kByteOrderMark)) utf8.text.erase(0, kByteOrderMark.size());
    platform::CharsetConversion converted =
        platform::ConvertCharset(utf8.text, "UTF-8", codePage.IconvName(), false);
    if (converted.failedAt) {
        // failedAt is an offset into utf8.text, the input of this conversion, so the line is
        // counted there.
        result.error = path + ": line " +
                       std::to_string(LineOfOffset(utf8.text, *converted.failedAt)) +
                       " holds a character that the code page " + codePage.IconvName() +
                       " cannot hold";
        return result;
    }
    std::string& text = converted.text;
    // find gives npos when there is no NUL, and min keeps the whole text then; "ab\0cd" becomes
    // "ab".
    text.resize(std::min(text.find('\0'), text.size()));
    result.content = std::move(text);
    return result;
}

std::string EncodingHint(const std::string& path, const platform::CodePage& codePage) {
    std::string content;
    if (!ReadWholeFile(path, content)) return {};
    const ParseResult parsed = ParseDefinitions(content, codePage);
    // Only a malformed line can come from a wrong encoding; any other parse result gives no hint.
    if (parsed.error != DefinitionError::MalformedLine) return {};
    const std::string_view line = LineOf(content, parsed.line);
    const bool high = std::any_of(line.begin(), line.end(),
                                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    // A line of ASCII bytes alone reads the same in every candidate, so no other encoding can be
    // blamed for it.
    if (!high) return {};
    const std::optional<LikelyEncoding> likely = LikelyEncodingOf(content);
    // When the likely encoding is the code page itself, the failure lies elsewhere and no hint is
    // given.
    if (!likely || likely->iconvName == codePage.IconvName()) return {};
    const std::string name(likely->iconvName);
    return "kavex-cli: line " + std::to_string(parsed.line) +
           " holds bytes above 0x7F, and the file reads as " + name + ", not as the code page " +
           codePage.IconvName() + ": try --code-page " + std::string(likely->codePageOption) +
           " to run in " + name + ", or --definitions-encoding " + name +
           " to convert the file to the code page\n";
}

}  // namespace kavex::cli
