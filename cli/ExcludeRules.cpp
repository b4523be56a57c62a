/*
 * Decides whether an entry's last name matches any exclude pattern: on POSIX through fnmatch with
 * FNM_NOESCAPE, on Windows through a byte-wise matcher that keeps the same rules. The constructor
 * appends the default version-control names after the given patterns. Filter hands the walk a
 * closure over this object, or nothing when there are no patterns.
 */
#include "cli/ExcludeRules.h"

#if !defined(_WIN32)
#include <fnmatch.h>
#endif

namespace kavex::cli {
namespace {

#if defined(_WIN32)
// The bracket expression at pattern[at] ('[' ... ']') and whether it takes the byte; `at` moves
// past it. A '[' without its ']' is an ordinary byte.
bool BracketTakes(std::string_view pattern, std::size_t& at, unsigned char byte, bool& valid) {
    // Scanning starts after the '['; a leading '!' or '^' negates the set.
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool taken = false;
    // A ']' right after the opening or the negation is a member, not the end, so "[]a]" takes ']'
    // and 'a'.
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        const auto low = static_cast<unsigned char>(pattern[i]);
        auto high = low;
        // A range needs a byte after '-' that is not ']': "[a-]" takes 'a' and '-' as single
        // bytes.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = static_cast<unsigned char>(pattern[i + 2]);
            i += 2;
        }
        if (byte >= low && byte <= high) taken = true;
        ++i;
    }
    // Running off the pattern without a ']' makes the expression invalid and leaves `at`
    // unchanged.
    valid = i < pattern.size();
    if (valid) at = i + 1;
    // Negation flips the result: "[!a]" takes every byte but 'a'.
    return taken != negated;
}

// fnmatch(pattern, name, FNM_NOESCAPE) of the C locale: '*', '?' and bracket expressions over
// bytes.
bool Matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    // The last '*' seen and the name position it started at, kept for backtracking.
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            const auto byte = static_cast<unsigned char>(name[n]);
            if (pattern[p] == '[') {
                std::size_t next = p;
                bool valid = false;
                const bool taken = BracketTakes(pattern, next, byte, valid);
                if (valid && taken) {
                    p = next;
                    ++n;
                    continue;
                }
                // An invalid '[' matches only a literal '['.
                if (!valid && name[n] == '[') {
                    ++p;
                    ++n;
                    continue;
                }
            } else if (pattern[p] == '?' || pattern[p] == name[n]) {
                ++p;
                ++n;
                continue;
            }
        }
        // On a mismatch the last '*' absorbs one more name byte and matching resumes after it;
        // "*.o" against "a.o" fails at 'a', then restarts with the star holding "a".
        if (starP == std::string_view::npos) return false;
        p = starP;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
#else
bool Matches(const std::string& pattern, const std::string& name) {
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}
#endif

}  // namespace

ExcludeRules::ExcludeRules(std::vector<std::string> patterns, bool defaultExcludes)
    : m_patterns(std::move(patterns)) {
    if (defaultExcludes)
        m_patterns.insert(m_patterns.end(), std::begin(kDefaultExcludes),
                          std::end(kDefaultExcludes));
}

bool ExcludeRules::Excludes(std::string_view name) const {
    // Copied because the POSIX Matches needs NUL-terminated strings.
    const std::string text(name);
    for (const std::string& pattern : m_patterns) {
        if (Matches(pattern, text)) return true;
    }
    return false;
}

NameFilter ExcludeRules::Filter() const {
    if (m_patterns.empty()) return {};
    // The closure holds this, so the ExcludeRules must outlive every use of the returned filter.
    return [this](std::string_view name) { return Excludes(name); };
}

}  // namespace kavex::cli
