// Which entries below a dropped folder the console leaves out: the version-control folders unless
// told otherwise, and every last name matching an --exclude pattern. Patterns are matched as bytes
// (fnmatch without escapes), so a backslash byte, as in a Shift_JIS name, is an ordinary byte.
//
//   kavex::cli::ExcludeRules rules({"*.o", "build"}, /*defaultExcludes=*/true);
//   list.AddDropped(targets, rules.Filter());
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/TargetList.h"

namespace kavex::cli {

// The folders of version-control systems, left out unless --no-default-excludes.
inline constexpr std::string_view kDefaultExcludes[] = {".git", ".hg",    ".svn",
                                                        ".bzr", "_darcs", "CVS"};

class ExcludeRules {
public:
    ExcludeRules(std::vector<std::string> patterns, bool defaultExcludes);

    [[nodiscard]] bool Excludes(std::string_view name) const;
    // The patterns in force, the default ones last.
    [[nodiscard]] const std::vector<std::string>& Patterns() const { return m_patterns; }
    // Nothing when no rule can exclude anything, so the walk asks nothing.
    [[nodiscard]] NameFilter Filter() const;

private:
    std::vector<std::string> m_patterns;
};

}  // namespace kavex::cli
