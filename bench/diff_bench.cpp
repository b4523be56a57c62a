// What --diff adds to a dry run: the hunks of one file of many lines, against the scan that made
// its new contents (the data pass's own work on it), for one changed line, every third line and
// every line changed. Also against dtl's edit script sought over the whole file at once, which is
// what the hunks would cost without comparing piece by piece between the lines left as they were.
//
//   diff_bench [lines]    (default 200000); times are processor seconds, best of 3
#include <dtl.hpp>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Scanner.h"
#include "engine/UnifiedDiff.h"

namespace {

// Processor time, not wall time: the figures stay comparable on a machine other work shares.
double BestSeconds(int runs, const std::function<void()>& work) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const std::clock_t start = std::clock();
        work();
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

// Lines of source-like text; "foo" on the lines `every` picks.
std::string Text(std::size_t lines, std::size_t every) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
        const bool marked = every == 0 ? i == lines / 2 : i % every == 0;
        text += "    value_" + std::to_string(i) + (marked ? " = foo(x);\n" : " = bar(x);\n");
    }
    return text;
}

std::vector<std::string_view> Lines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', begin), bytes.size() - 1) + 1;
        lines.push_back(bytes.substr(begin, end - begin));
        begin = end;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
    kavex::DefinitionTable table;
    table.rows.push_back({"foo", ">", "qux"});
    const kavex::Scanner scanner(table, kavex::MatchStarts::EveryByte());
    std::size_t sink = 0;

    const struct {
        const char* name;
        std::size_t every;
    } cases[] = {{"one line changed", 0}, {"every third line", 3}, {"every line", 1}};
    for (const auto& c : cases) {
        const std::string oldBytes = Text(lines, c.every);
        const std::string newBytes = scanner.ScanAndReplace(oldBytes).text;
        const double scan = BestSeconds(3, [&] { sink += scanner.ScanAndReplace(oldBytes).count; });
        const double hunks =
            BestSeconds(3, [&] { sink += kavex::UnifiedHunks(oldBytes, newBytes).size(); });
        std::printf("%zu lines, %s: scan %.3f s, hunks %.3f s, hunks/scan %.2f", lines, c.name, scan,
                    hunks, hunks / scan);
        // The whole file to dtl at once, only where it ends in reasonable time.
        if (c.every != 1 || lines <= 50000) {
            const std::vector<std::string_view> oldLines = Lines(oldBytes);
            const std::vector<std::string_view> newLines = Lines(newBytes);
            const double whole = BestSeconds(1, [&] {
                dtl::Diff<std::string_view, std::vector<std::string_view>> diff(oldLines, newLines);
                diff.compose();
                sink += static_cast<std::size_t>(diff.getEditDistance());
            });
            std::printf(", dtl on the whole file %.3f s, whole/hunks %.1f", whole, whole / hunks);
        }
        std::printf("\n");
    }
    return sink == 0 ? 1 : 0;
}
