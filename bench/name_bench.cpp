// The name pass over a dropped tree of about 99,000 entries of which about 8,000 names change,
// against the rename floor: the same renames made by a plain loop of renameat, deepest first,
// measured in the same run on the same tree. The walk of the dropped folder (the drop) is not part
// of the pass; it is shown beside it.
//
//   name_bench [FOLDER [ROUNDS]]   (default: a new folder under $TMPDIR, 5 rounds)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/Run.h"
#include "engine/RunHost.h"
#include "engine/TargetList.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// A host that shows nothing, with the targets of one dropped folder: the run's own work is what is
// measured.
class QuietHost : public kavex::RunHost {
public:
    kavex::RunSettings settings;
    kavex::TargetList list;

    void ExchangeFromControls() override {}
    void ExchangeToControls() override {}
    [[nodiscard]] const kavex::RunSettings& Settings() const override { return settings; }
    [[nodiscard]] std::size_t TargetCount() const override { return list.Count(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return list.Items()[index];
    }
    [[nodiscard]] bool TargetIsLinkBelowDroppedFolder(std::size_t index) const override {
        return list.IsLinkBelowDroppedFolder(list.Items()[index]);
    }
    [[nodiscard]] const kavex::Listing* TargetListing() const override { return &list.Listed(); }
    [[nodiscard]] const kavex::ListedEntry* TargetListed(std::size_t index) const override {
        return list.ListedAt(index);
    }
    [[nodiscard]] std::size_t TargetLimit() const override { return 1'000'000; }
    void AssignLog(std::string_view) override {}
    void AppendLog(std::string_view) override {}
    // A message box here means the run did not go as measured: it is shown and the bench ends.
    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        std::exit(1);
    }
};

void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

constexpr const char* kWords[] = {"report", "draft", "notes", "budget", "summary", "index",
                                  "main",   "util",  "view",  "model",  "test",    "data"};

// One entry whose name changes: its folder's path before and after the run (a folder renamed too
// is renamed after the entries in it), its name before and after, and its depth.
struct Renamed {
    std::string folderBefore;
    std::string folderAfter;
    std::string from;
    std::string to;
    std::size_t depth;
};

// 40 folders of 30 subfolders of 82 files: 99,640 entries. One name in twelve holds "alpha" (a
// subfolder or a file); the renames are listed with "alpha" as "omega", deepest first.
std::vector<Renamed> MakeTree(const std::filesystem::path& root, std::size_t& entries) {
    std::vector<Renamed> renamed;
    std::size_t counter = 0;
    const auto Name = [&counter](const std::string& stem, const char* ending) {
        ++counter;
        std::string name = stem + "_" + kWords[counter * 7 % std::size(kWords)];
        if (counter % 12 == 0) name += "_alpha";
        return name + ending;
    };
    const auto Changed = [](const std::string& name) {
        std::string to = name;
        const std::size_t at = to.find("alpha");
        if (at != std::string::npos) to.replace(at, 5, "omega");
        return to;
    };
    entries = 0;
    for (int top = 0; top < 40; ++top) {
        const std::filesystem::path upper = root / ("part" + std::to_string(top));
        std::filesystem::create_directory(upper);
        ++entries;
        for (int middle = 0; middle < 30; ++middle) {
            const std::string folderName = Name("group" + std::to_string(middle), "");
            const std::filesystem::path folder = upper / folderName;
            std::filesystem::create_directory(folder);
            ++entries;
            const std::string folderAfter = (upper / Changed(folderName)).string();
            if (folderName != Changed(folderName)) {
                renamed.push_back({upper.string(), upper.string(), folderName,
                                   Changed(folderName), 2});
            }
            for (int file = 0; file < 82; ++file) {
                const std::string name = Name("file" + std::to_string(file), ".txt");
                WriteWhole((folder / name).string(), {});
                ++entries;
                if (name != Changed(name)) {
                    renamed.push_back({folder.string(), folderAfter, name, Changed(name), 3});
                }
            }
        }
    }
    std::stable_sort(renamed.begin(), renamed.end(),
                     [](const Renamed& a, const Renamed& b) { return a.depth > b.depth; });
    return renamed;
}

// The floor: each rename made by its paths, deepest first; `back` undoes them, deepest first too.
void RenameFloor(const std::vector<Renamed>& renamed, bool back) {
    for (const Renamed& entry : renamed) {
        const std::string& folder = back ? entry.folderAfter : entry.folderBefore;
        const std::string from = folder + "/" + (back ? entry.to : entry.from);
        const std::string to = folder + "/" + (back ? entry.from : entry.to);
        if (::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0) {
            std::perror(from.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path top =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() /
                       ("kavex-name-bench-" + std::to_string(::getpid()));
    const std::filesystem::path root = top / "tree";
    std::filesystem::create_directories(root);
    std::size_t entries = 0;
    std::vector<Renamed> renamed = MakeTree(root, entries);
    const std::string there = (top / "there.txt").string();
    const std::string back = (top / "back.txt").string();
    WriteWhole(there, "alpha>omega");
    WriteWhole(back, "omega>alpha");
    std::printf("tree of %zu entries, %zu names change\n", entries, renamed.size());

    QuietHost host;
    host.settings.m_nES2 = 1;  // names only
    kavex::JournalSettings journal;
    journal.stateHome = (top / "state").string();
    journal.folder = (top / "state/kavex/journal").string();
    journal.runsFolder = (top / "state/kavex/runs").string();
    // A run without an undo record, and one that keeps its renames to take them back (the
    // default).
    const struct {
        const char* name;
        kavex::JournalPolicy policy;
    } modes[] = {{"name pass, no undo record", kavex::JournalPolicy::Off},
                 {"name pass, undo record kept", kavex::JournalPolicy::NoSync}};

    const int kRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> floor;
    std::vector<double> walk;
    std::vector<std::vector<double>> passes(std::size(modes));
    for (int round = 0; round < kRounds; ++round) {
        Clock::time_point start = Clock::now();
        RenameFloor(renamed, false);
        RenameFloor(renamed, true);
        floor.push_back(Seconds(Clock::now() - start));
        for (std::size_t m = 0; m < std::size(modes); ++m) {
            journal.policy = modes[m].policy;
            double passTime = 0;
            double walkTime = 0;
            for (const std::string* definitions : {&there, &back}) {
                host.settings.m_sPath = *definitions;
                host.list.Clear();
                start = Clock::now();
                if (!host.list.AddDropped({root.string()})) return 1;
                walkTime += Seconds(Clock::now() - start);
                start = Clock::now();
                if (kavex::RunReplacement(host, journal) != kavex::RunOutcome::Completed) {
                    std::fprintf(stderr, "the run did not complete\n");
                    return 1;
                }
                passTime += Seconds(Clock::now() - start);
            }
            passes[m].push_back(passTime);
            walk.push_back(walkTime);
        }
    }
    const auto best = [](std::vector<double> times) {
        return *std::min_element(times.begin(), times.end());
    };
    const double floorTime = best(floor) / 2;
    std::printf("best of %d, one way:\n", kRounds);
    std::printf("  rename floor (renameat loop)   %8.4f s   1.00\n", floorTime);
    std::printf("  drop (walk of the tree)        %8.4f s  %5.2f x floor\n", best(walk) / 2,
                best(walk) / 2 / floorTime);
    for (std::size_t m = 0; m < std::size(modes); ++m) {
        const double time = best(passes[m]) / 2;
        std::printf("  %-29s  %8.4f s  %5.2f x floor   goal <= 2\n", modes[m].name, time,
                    time / floorTime);
    }
    std::filesystem::remove_all(top);
    return 0;
}
