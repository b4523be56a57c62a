// One big file through the data pass: its peak memory (the maximum resident set of a child process
// that runs nothing else, from getrusage) and its time, against the floor measured in the same run
// (a child that reads the file and writes its bytes back in place, piece by piece), for a list of 1
// definition and one of 9999 of which about 15% occur, on generated text (identifiers, English-like
// and Japanese words drawn by frequency, Shift_JIS). Goals: at most 64 MiB of memory at any size;
// time at most 2x the floor with 1 definition, 4x with 9999. Each list also runs with the file held
// whole (the piece size made larger than the file), the way every file went before, unless
// --pieces-only; and through kavex-cli (its text and JSON reports written to /dev/null), so that
// the console's own memory counts too. The journal is the one chosen (--journal: "sync", the
// durable default; "nosync"; "off", which holds every file whole, to show what the journal costs).
//
//   bigfile_bench [--mb N] [--repeat N] [--dir PATH] [--keep] [--pieces-only] [--cli PATH]
//                 [--journal sync|nosync|off]
//   (defaults: a file of 256 MiB, or $KAVEX_BENCH_BIG_MB; --mb 1024 for the full size; the best
//   of 2 runs of each; kavex-cli beside this program's folder, in ../cli; --journal nosync)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/Run.h"
#include "engine/RunHost.h"
#include "platform/CodePage.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kMemoryGoalMiB = 64;

// --- The corpus ---------------------------------------------------------------------------------

std::string Syllables(std::mt19937& random, int count) {
    static const char* const kParts[] = {"ka", "to", "re", "mi", "an", "el", "or", "st",
                                         "in", "ex", "po", "lu", "ch", "de", "qu", "ra"};
    std::string word;
    for (int i = 0; i < count; ++i) word += kParts[random() % 16];
    return word;
}

// A Shift_JIS word of 2 to 4 characters: hiragana and kanji.
std::string JapaneseWord(std::mt19937& random) {
    std::string word;
    const int characters = 2 + static_cast<int>(random() % 3);
    for (int i = 0; i < characters; ++i) {
        if (random() % 2 == 0) {
            word += static_cast<char>(0x82);
            word += static_cast<char>(0x9F + random() % 83);
        } else {
            word += static_cast<char>(0x88 + random() % 8);
            auto trail = static_cast<unsigned char>(0x40 + random() % 188);
            if (trail == 0x7F) trail = 0x80;
            word += static_cast<char>(trail);
        }
    }
    return word;
}

// Identifiers, English-like words and Japanese words, the most frequent first.
std::vector<std::string> Vocabulary(std::mt19937& random, std::size_t size) {
    std::vector<std::string> words;
    while (words.size() < size) {
        switch (random() % 4) {
            case 0:
                words.push_back(Syllables(random, 2) + "_" + Syllables(random, 2));
                break;
            case 1:
                words.push_back(JapaneseWord(random));
                break;
            default:
                words.push_back(Syllables(random, 1 + static_cast<int>(random() % 4)));
        }
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::shuffle(words.begin(), words.end(), random);
    return words;
}

// Words drawn by rank^-1 frequency, ten to a line.
void WriteCorpus(const std::string& path, const std::vector<std::string>& words,
                 std::uint64_t bytes) {
    std::vector<double> cumulative(words.size());
    double sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        sum += 1.0 / static_cast<double>(i + 1);
        cumulative[i] = sum;
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<double> pick(0, sum);
    std::ofstream out(path, std::ios::binary);
    std::string line;
    std::uint64_t written = 0;
    while (written < bytes) {
        line.clear();
        for (int i = 0; i < 10; ++i) {
            const auto rank = static_cast<std::size_t>(
                std::lower_bound(cumulative.begin(), cumulative.end(), pick(random)) -
                cumulative.begin());
            line += words[std::min(rank, words.size() - 1)];
            line += i == 9 ? "\r\n" : (random() % 5 == 0 ? ", " : " ");
        }
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        written += line.size();
    }
}

// `count` pairs: about 15% of them words of the corpus, spread over the ranks, the rest words that
// never occur; each replacement is longer than its search text.
void WriteDefinitions(const std::string& path, const std::vector<std::string>& words,
                      std::size_t count) {
    std::mt19937 random(11);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < count; ++i) {
        std::string search;
        if (count == 1) {
            search = words[100];  // about one match in every 6 KB
        } else if (i % 7 == 0) {
            search = words[(i * 7919) % std::min<std::size_t>(words.size(), 20000)];
        } else {
            search = "zq" + Syllables(random, 2) + std::to_string(i);
        }
        // No line break after the last pair: a file of 9999 lines holds 9999 pairs at most.
        out << search << '>' << search << "_v2" << (i + 1 < count ? "\n" : "");
    }
}

// --- The child processes ------------------------------------------------------------------------

class QuietHost : public kavex::RunHost {
public:
    kavex::RunSettings settings;
    std::vector<std::string> targets;
    std::size_t logBytes = 0;  // the log is counted, not kept: a console writes it out

    void ExchangeFromControls() override {}
    void ExchangeToControls() override {}
    [[nodiscard]] const kavex::RunSettings& Settings() const override { return settings; }
    [[nodiscard]] std::size_t TargetCount() const override { return targets.size(); }
    [[nodiscard]] std::string TargetItem(std::size_t index) const override {
        return targets.at(index);
    }
    void AssignLog(std::string_view text) override { logBytes = text.size(); }
    void AppendLog(std::string_view text) override { logBytes += text.size(); }
    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        std::fprintf(stderr, "message box: %.*s | %.*s\n", static_cast<int>(caption.size()),
                     caption.data(), static_cast<int>(text.size()), text.data());
    }
};

kavex::JournalPolicy PolicyOf(const std::string& name) {
    if (name == "sync") return kavex::JournalPolicy::Durable;
    if (name == "off") return kavex::JournalPolicy::Off;
    return kavex::JournalPolicy::NoSync;
}

// The data pass on the file, data only, with the journal named; in pieces or held whole.
int ChildRun(const std::string& file, const std::string& definitions,
             const std::string& journalFolder, bool whole, const std::string& policy) {
    kavex::platform::SetProcessCodePage(kavex::platform::CodePage::ShiftJis());
    QuietHost host;
    host.settings.m_sPath = definitions;
    host.settings.m_nES2 = 2;
    host.targets = {file};
    kavex::JournalSettings journal;
    journal.folder = journalFolder;
    journal.stateHome = fs::path(journalFolder).parent_path().string();
    journal.policy = PolicyOf(policy);
    if (whole) journal.pieceSize = std::size_t{1} << 40;
    const kavex::RunOutcome outcome = kavex::RunReplacement(host, journal);
    return outcome == kavex::RunOutcome::Completed ? 0 : 1;
}

// Reads the file in pieces of 1 MiB and writes each back where it was.
int ChildFloor(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDWR);
    if (fd < 0) return 1;
    std::vector<char> piece(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got < 0) return 1;
        if (got == 0) break;
        if (::pwrite(fd, piece.data(), static_cast<std::size_t>(got), at) != got) return 1;
        at += got;
    }
    return ::close(fd) == 0 ? 0 : 1;
}

struct ChildResult {
    double seconds = 0;
    double maxResidentMiB = 0;
    bool ok = false;
};

// Runs `program` (this program when empty) with `arguments`, its standard output to /dev/null and
// `environment` added to this one's, and measures it.
ChildResult Spawn(const std::vector<std::string>& arguments, std::string program = {},
                  const std::vector<std::string>& environment = {}) {
    if (program.empty()) program = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    for (char** at = environ; *at != nullptr; ++at) envp.push_back(*at);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int spawned =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return {};
    ChildResult result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.maxResidentMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// The best time and the highest peak memory of `repeat` runs, each on a fresh copy.
ChildResult Measure(int repeat, const std::string& pristine, const std::string& file,
                    const std::vector<std::string>& arguments, const std::string& program = {},
                    const std::vector<std::string>& environment = {}) {
    ChildResult best;
    for (int n = 0; n < repeat; ++n) {
        fs::copy_file(pristine, file, fs::copy_options::overwrite_existing);
        const ChildResult result = Spawn(arguments, program, environment);
        if (!result.ok) {
            std::fprintf(stderr, "child %s failed\n", arguments.front().c_str());
            std::exit(1);
        }
        if (n == 0 || result.seconds < best.seconds) best.seconds = result.seconds;
        best.maxResidentMiB = std::max(best.maxResidentMiB, result.maxResidentMiB);
        best.ok = true;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "--child-run") {
        return ChildRun(args[1], args[2], args[3], args[4] == "whole", args[5]);
    }
    if (args.size() == 2 && args[0] == "--child-floor") return ChildFloor(args[1]);

    std::uint64_t mib = 256;
    if (const char* big = std::getenv("KAVEX_BENCH_BIG_MB")) mib = std::strtoull(big, nullptr, 10);
    int repeat = 2;
    std::string dir;
    bool keep = false;
    bool piecesOnly = false;
    std::string policy = "nosync";
    std::string cli =
        (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "cli/kavex-cli").string();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--mb" && hasValue) {
            mib = std::strtoull(args[++i].c_str(), nullptr, 10);
        } else if (args[i] == "--repeat" && hasValue) {
            repeat = std::max(1, std::atoi(args[++i].c_str()));
        } else if (args[i] == "--dir" && hasValue) {
            dir = args[++i];
        } else if (args[i] == "--keep") {
            keep = true;
        } else if (args[i] == "--pieces-only") {
            piecesOnly = true;
        } else if (args[i] == "--cli" && hasValue) {
            cli = args[++i];
        } else if (args[i] == "--journal" && hasValue &&
                   (args[i + 1] == "sync" || args[i + 1] == "nosync" || args[i + 1] == "off")) {
            policy = args[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bigfile_bench [--mb N] [--repeat N] [--dir PATH] [--keep] "
                         "[--pieces-only] [--cli PATH] [--journal sync|nosync|off]\n");
            return 2;
        }
    }
    if (dir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "kavex-bigfile-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return 1;
        dir = pattern;
    }
    const fs::path root(dir);
    fs::create_directories(root / "state/kavex/journal");
    const std::string pristine = (root / "pristine.txt").string();
    const std::string file = (root / "big.txt").string();

    std::mt19937 random(3);
    const std::vector<std::string> words = Vocabulary(random, 60000);
    std::printf("generating %llu MiB of text in %s; journal %s\n",
                static_cast<unsigned long long>(mib), dir.c_str(), policy.c_str());
    WriteCorpus(pristine, words, mib << 20);

    const ChildResult floor = Measure(repeat, pristine, file, {"--child-floor", file});
    std::printf("%-34s %8.2f s %8.1f MiB max resident\n", "floor (read + write back)",
                floor.seconds, floor.maxResidentMiB);
    bool allMet = true;
    for (const std::size_t pairs : {std::size_t{1}, std::size_t{9999}}) {
        const std::string definitions = (root / ("pairs-" + std::to_string(pairs))).string();
        WriteDefinitions(definitions, words, pairs);
        const std::string journal = (root / "state/kavex/journal").string();
        if (!piecesOnly) {
            const ChildResult whole =
                Measure(repeat, pristine, file,
                        {"--child-run", file, definitions, journal, "whole", policy});
            std::printf(
                "%4zu definitions, held whole        %8.2f s %8.1f MiB max resident  %5.2fx "
                "floor\n",
                pairs, whole.seconds, whole.maxResidentMiB, whole.seconds / floor.seconds);
        }
        const ChildResult run = Measure(
            repeat, pristine, file, {"--child-run", file, definitions, journal, "pieces", policy});
        const double ratio = run.seconds / floor.seconds;
        const double timeGoal = pairs == 1 ? 2.0 : 4.0;
        const bool met = ratio <= timeGoal && run.maxResidentMiB <= kMemoryGoalMiB;
        allMet = allMet && met;
        // Without a journal no file goes in pieces: there is no copy to put one back from.
        std::printf(
            "%4zu definitions, %-19s %8.2f s %8.1f MiB max resident  %5.2fx floor "
            "(goals %.0fx, %.0f MiB) %s\n",
            pairs, policy == "off" ? "whole, no journal" : "in pieces", run.seconds,
            run.maxResidentMiB, ratio, timeGoal, kMemoryGoalMiB, met ? "met" : "MISSED");
        // The console: the same run with its report written out, the same journal.
        if (!fs::exists(cli)) continue;
        const std::vector<std::string> environment = {"XDG_STATE_HOME=" + (root / "state").string(),
                                                      "KAVEX_JOURNAL=" + policy};
        for (const char* report : {"log", "json"}) {
            const ChildResult console = Measure(repeat, pristine, file,
                                                {"--code-page", "cp932", "--replace", "data",
                                                 "--report", report, "-d", definitions, file},
                                                cli, environment);
            const bool consoleMet = console.maxResidentMiB <= kMemoryGoalMiB;
            allMet = allMet && consoleMet;
            std::printf(
                "%4zu definitions, kavex-cli --report %-4s %5.2f s %8.1f MiB max resident  "
                "%5.2fx floor (goal %.0f MiB) %s\n",
                pairs, report, console.seconds, console.maxResidentMiB,
                console.seconds / floor.seconds, kMemoryGoalMiB, consoleMet ? "met" : "MISSED");
        }
    }
    if (!keep) fs::remove_all(root);
    return allMet ? 0 : 3;
}
