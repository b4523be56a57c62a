#include <vector>

#include "engine/Scanner.h"

namespace kavex {

ScanResult ScanAndReplaceByLoop(std::string_view text, const DefinitionTable& table,
                                const MatchStarts& starts) {
    // Where characters begin in the text as given, found by walking it from its start.
    std::vector<bool> beginsCharacter(text.size(), true);
    if (const platform::CodePage* codePage = starts.ByCharacterOf()) {
        beginsCharacter.assign(text.size(), false);
        for (std::size_t i = 0; i < text.size(); i += codePage->CharacterLength(text, i)) {
            beginsCharacter[i] = true;
        }
    }
    ScanResult result;
    result.text = std::string(text);
    std::string& current = result.text;
    // Position in `current` minus position in `text`, for the bytes not scanned yet.
    std::ptrdiff_t shift = 0;
    for (std::size_t p = 0; p < current.size(); ++p) {
        if (!beginsCharacter[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) - shift)]) {
            continue;
        }
        for (std::size_t index = 0; index < table.rows.size(); ++index) {
            const Definition& definition = table.rows[index];
            const std::size_t s = definition.search.size();
            if (p + s > current.size() || current.compare(p, s, definition.search) != 0) continue;
            AppendMatch(result.matched, static_cast<std::uint32_t>(index));
            current.replace(p, s, definition.replacement);
            result.replaced = true;
            ++result.count;
            shift += static_cast<std::ptrdiff_t>(definition.replacement.size()) -
                     static_cast<std::ptrdiff_t>(s);
            // Resume behind the inserted text; the loop's ++p makes up the -1.
            p = p + definition.replacement.size();
            --p;
            break;
        }
    }
    return result;
}

}  // namespace kavex
