#include "cli/ExcludeRules.h"

#include <fnmatch.h>

namespace kavex::cli {

ExcludeRules::ExcludeRules(std::vector<std::string> patterns, bool defaultExcludes)
    : m_patterns(std::move(patterns)) {
    if (defaultExcludes)
        m_patterns.insert(m_patterns.end(), std::begin(kDefaultExcludes),
                          std::end(kDefaultExcludes));
}

bool ExcludeRules::Excludes(std::string_view name) const {
    const std::string text(name);
    for (const std::string& pattern : m_patterns) {
        if (::fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0) return true;
    }
    return false;
}

NameFilter ExcludeRules::Filter() const {
    if (m_patterns.empty()) return {};
    return [this](std::string_view name) { return Excludes(name); };
}

}  // namespace kavex::cli
