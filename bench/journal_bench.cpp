// What the write journal costs: a data pass that changes every file, without the journal, with it
// (no syncs) and with it synced to the disk, each with the entries removed or kept as the run's
// undo record, against the read+write floor (each file read whole and written back in place)
// measured in the same run on the same files. The durable floor is what the disk alone makes a
// durable run pay: the floor's reads and writes plus the entries' bytes (each file's old bytes,
// written a batch to a file as the pass does), all put on the disk with one sync; "synced per
// batch" adds the protocol's order (a batch's entries on the disk before its files are written,
// one more sync at the end) with no work between the syncs. Every measurement starts with nothing
// waiting for the disk, so that a synced run pays for its own writes only.
//
//   journal_bench [--shape big|small] [--mode N] [--rounds N] [FOLDER]
//     (FOLDER default: a new folder under $TMPDIR; use a folder on a real disk. --mode N measures
//     only the pass without a journal and mode N of the table below, 1 to 4, for profiling.)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Journal.h"
#include "engine/Run.h"
#include "engine/RunHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// A host that shows nothing: the run's own work is what is measured.
class QuietHost : public kavex::RunHost {
public:
    kavex::RunSettings settings;
    std::vector<std::string> targets;

    void ExchangeFromControls() override {}
    void ExchangeToControls() override {}
    [[nodiscard]] const kavex::RunSettings& Settings() const override { return settings; }
    [[nodiscard]] std::size_t TargetCount() const override { return targets.size(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return targets[index];
    }
    void AssignLog(std::string_view) override {}
    void AppendLog(std::string_view) override {}
    void ShowMessageBox(std::string_view text, std::string_view) override {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
    }
};

void WriteWhole(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// Each file read whole (in the pass's 10240-byte chunks) and written back in place.
void ReadWriteFloor(const std::vector<std::string>& paths) {
    std::string bytes;
    char chunk[10240];
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDWR);
        bytes.clear();
        for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
            bytes.append(chunk, static_cast<std::size_t>(got));
        }
        if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
            ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

// The floor's reads and writes, and the old bytes of each batch of files written to an entry file
// of its own (a batch: up to 1024 files or 8 MiB of old and new bytes, as the pass makes them):
// with one sync at the end, or with the batch's entry synced before its files are written.
void DurableFloor(const std::vector<std::string>& paths, std::size_t fileSize,
                  const std::filesystem::path& entries, bool syncEachBatch) {
    std::filesystem::create_directories(entries);
    const int folder = ::open(entries.c_str(), O_RDONLY | O_DIRECTORY);
    const std::size_t perBatch = std::max<std::size_t>(
        1, std::min<std::size_t>(1024, (std::size_t{8} << 20) / (2 * fileSize)));
    std::string old;
    char chunk[10240];
    for (std::size_t first = 0; first < paths.size(); first += perBatch) {
        const std::size_t end = std::min(paths.size(), first + perBatch);
        std::vector<int> files;
        std::vector<std::string> bytes;
        old.clear();
        for (std::size_t i = first; i < end; ++i) {
            const int fd = ::open(paths[i].c_str(), O_RDWR);
            std::string& held = bytes.emplace_back();
            for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
                held.append(chunk, static_cast<std::size_t>(got));
            }
            old += held;
            files.push_back(fd);
        }
        const std::string entry = (entries / std::to_string(first)).string();
        const int out = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::write(out, old.data(), old.size()) != static_cast<ssize_t>(old.size())) {
            std::perror(entry.c_str());
            std::exit(1);
        }
        ::close(out);
        if (syncEachBatch) ::syncfs(folder);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (::pwrite(files[i], bytes[i].data(), bytes[i].size(), 0) !=
                    static_cast<ssize_t>(bytes[i].size()) ||
                ::ftruncate(files[i], static_cast<off_t>(bytes[i].size())) != 0) {
                std::perror(paths[first + i].c_str());
                std::exit(1);
            }
            ::close(files[i]);
        }
    }
    ::syncfs(folder);
    ::close(folder);
}

struct Workload {
    const char* name;
    int files;
    std::size_t size;
};

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::string shape;
    std::size_t onlyMode = 0;
    int rounds = 3;
    std::filesystem::path top = std::filesystem::temp_directory_path() /
                                ("kavex-journal-bench-" + std::to_string(::getpid()));
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--shape" && i + 1 < argc) {
            shape = argv[++i];
        } else if (arg == "--mode" && i + 1 < argc) {
            onlyMode = static_cast<std::size_t>(std::atoi(argv[++i]));
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.starts_with("--")) {
            top = arg;
        } else {
            std::fprintf(stderr,
                         "usage: journal_bench [--shape big|small] [--mode 1-4] [--rounds N] "
                         "[FOLDER]\n");
            return 2;
        }
    }
    std::filesystem::create_directories(top);
    const struct {
        const char* shape;
        Workload workload;
    } workloads[] = {{"big", {"64 files of 1 MiB", 64, 1 << 20}},
                     {"small", {"9000 files of 4 KiB", 9000, 4096}}};

    for (const auto& [workloadShape, workload] : workloads) {
        if (!shape.empty() && shape != workloadShape) continue;
        const std::filesystem::path folder = top / "files";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        QuietHost host;
        host.settings.m_nES2 = 2;  // data only
        // Every file holds a match every 4 KiB; the definitions swap the two words back and
        // forth, so every run rewrites every file at the same length.
        std::string content;
        while (content.size() < workload.size) content += "foo" + std::string(4093, '.');
        content.resize(workload.size);
        for (int i = 0; i < workload.files; ++i) {
            std::string name = std::to_string(i);
            name.append(".txt");
            host.targets.push_back((folder / name).string());
            WriteWhole(host.targets.back(), content);
        }
        const std::string there = (top / "there.txt").string();
        const std::string back = (top / "back.txt").string();
        WriteWhole(there, "foo>bar");
        WriteWhole(back, "bar>foo");

        kavex::JournalSettings journal;
        // Each shape keeps its own undo records: one never prunes the other's.
        const std::filesystem::path state = top / ("state-" + std::string(workloadShape));
        journal.folder = (state / "kavex/journal").string();
        journal.runsFolder = (state / "kavex/runs").string();
        const struct {
            const char* name;
            kavex::JournalPolicy policy;
            bool keepRuns;
        } modes[] = {{"no journal", kavex::JournalPolicy::Off, false},
                     {"journal, no syncs", kavex::JournalPolicy::NoSync, false},
                     {"no syncs, undo kept", kavex::JournalPolicy::NoSync, true},
                     {"journal, synced", kavex::JournalPolicy::Durable, false},
                     {"default: synced, kept", kavex::JournalPolicy::Durable, true}};
        std::vector<double> floor;
        std::vector<double> durableFloor;
        std::vector<double> perBatchFloor;
        std::vector<std::vector<double>> passes(std::size(modes));
        const auto measure = [](auto&& work) {
            ::sync();
            const Clock::time_point start = Clock::now();
            work();
            return Seconds(Clock::now() - start);
        };
        for (int round = 0; round < rounds; ++round) {
            floor.push_back(measure([&] { ReadWriteFloor(host.targets); }));
            for (const bool perBatch : {false, true}) {
                (perBatch ? perBatchFloor : durableFloor).push_back(measure([&] {
                    DurableFloor(host.targets, workload.size, top / "floor-entries", perBatch);
                }));
                std::filesystem::remove_all(top / "floor-entries");
            }
            for (std::size_t m = 0; m < std::size(modes); ++m) {
                if (onlyMode != 0 && m != 0 && m != onlyMode) continue;
                journal.policy = modes[m].policy;
                journal.keepRuns = modes[m].keepRuns;
                for (const std::string* definitions : {&there, &back}) {
                    host.settings.m_sPath = *definitions;
                    // Each run starts with nothing waiting for the disk: a durable run pays for
                    // its own writes, not for those the runs before it left in the page cache.
                    ::sync();
                    const Clock::time_point begin = Clock::now();
                    if (kavex::RunReplacement(host, journal) != kavex::RunOutcome::Completed) {
                        std::fprintf(stderr, "the run did not complete\n");
                        return 1;
                    }
                    passes[m].push_back(Seconds(Clock::now() - begin));
                }
            }
        }
        const auto best = [](const std::vector<double>& times) {
            return *std::min_element(times.begin(), times.end());
        };
        const double floorTime = best(floor);
        const double noJournal = best(passes[0]);
        std::printf("%s (%.1f MiB), best of %d (worst in brackets):\n", workload.name,
                    static_cast<double>(workload.size) * workload.files / (1 << 20), rounds);
        const auto row = [&](const std::string& name, const std::vector<double>& times) {
            const double time = best(times);
            std::printf("  %-33s %8.4f s (%.4f)  %5.2f x floor  %5.2f x no journal\n", name.c_str(),
                        time, *std::max_element(times.begin(), times.end()), time / floorTime,
                        time / noJournal);
        };
        row("read+write floor", floor);
        row("durable floor, one sync", durableFloor);
        row("durable floor, synced per batch", perBatchFloor);
        for (std::size_t m = 0; m < std::size(modes); ++m) {
            if (!passes[m].empty()) row(std::string("data pass, ") + modes[m].name, passes[m]);
        }
        if (passes[std::size(modes) - 1].empty()) continue;
        const double whole = best(passes[std::size(modes) - 1]) / noJournal;
        std::printf("  the default against no journal: %.2f x (goal <= 1.20: %s)\n", whole,
                    whole <= 1.2 ? "met" : "missed");
    }
    std::filesystem::remove_all(top);
    return 0;
}
