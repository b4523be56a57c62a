// System calls per changed file: kavex-cli on 100,000 files of 1 KB with 10 definitions (nearly
// every file changed), counted with `strace -f -c` over the whole run (the listing, the trust
// checks and the journal included) and divided by the files that changed, once with the journal
// off and once with it on as it is by default. The calls made most are shown per changed file, so
// the figure can be followed to where it goes. Then the same runs without strace, timed against
// the floor measured in the same run: every file read and its bytes written back in place.
//
//   syscall_bench [FILES] [FOLDER] [ROUNDS]
//   (default: 100000 files, a new folder under $TMPDIR, the best of 3 timed rounds; strace makes
//   the run slow: 20000 files give the same counts)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kDefinitionWords[] = {"alpha",  "bravo", "charlie", "delta", "echo",
                                            "foxtrot", "golf", "hotel",   "india", "juliet"};
constexpr const char* kOtherWords[] = {"the",    "report", "value", "index",  "model",
                                       "update", "of",     "and",   "window", "number",
                                       "data",   "ファイル", "名前",  "設定",   "a"};

// About 1 KB of words, one of the definitions' search texts among them (so the file changes).
std::string FileText(std::size_t seed) {
    std::string text;
    std::size_t state = seed * 2654435761U + 12345;
    while (text.size() < 1000) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::size_t pick = (state >> 33) % 100;
        if (pick < 3) {
            text += kDefinitionWords[(state >> 40) % std::size(kDefinitionWords)];
        } else {
            text += kOtherWords[(state >> 40) % std::size(kOtherWords)];
        }
        text += (pick % 13 == 0) ? "\n" : " ";
    }
    text += kDefinitionWords[seed % std::size(kDefinitionWords)];
    text += "\n";
    return text;
}

void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the command with the environment given (NAME=VALUE), its output thrown away; its exit
// status.
int Run(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (const std::string& setting : environment) ::putenv(const_cast<char*>(setting.c_str()));
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::perror(argv[0]);
        std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct CallCount {
    std::string name;
    long calls = 0;
};

// The rows of `strace -c` output, most calls first, and their total.
std::vector<CallCount> ReadCallCounts(const std::filesystem::path& path, long& total) {
    std::ifstream in(path);
    std::vector<CallCount> counts;
    total = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields{std::istream_iterator<std::string>(words),
                                        std::istream_iterator<std::string>()};
        // % time, seconds, usecs/call, calls, [errors,] name; the total is summed here.
        if (fields.size() < 5 || fields[0].find_first_not_of("0123456789.") != std::string::npos ||
            fields.back() == "total") {
            continue;
        }
        counts.push_back({fields.back(), std::atol(fields[3].c_str())});
        total += counts.back().calls;
    }
    std::sort(counts.begin(), counts.end(),
              [](const CallCount& a, const CallCount& b) { return a.calls > b.calls; });
    return counts;
}

// The floor: each file opened, read whole and its bytes written back in place.
void RewriteInPlace(const std::vector<std::filesystem::path>& paths) {
    std::string bytes(1 << 16, '\0');
    for (const std::filesystem::path& path : paths) {
        const int file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        const ssize_t got = file < 0 ? -1 : ::read(file, bytes.data(), bytes.size());
        if (got < 0 || ::pwrite(file, bytes.data(), static_cast<std::size_t>(got), 0) != got) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(file);
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t files = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::filesystem::path top =
        argc > 2 ? std::filesystem::path(argv[2])
                 : std::filesystem::temp_directory_path() /
                       ("kavex-syscall-bench-" + std::to_string(::getpid()));
    const std::filesystem::path tree = top / "tree";
    const std::filesystem::path definitions = top / "definitions.txt";
    std::string table;
    for (const char* word : kDefinitionWords) table += std::string(word) + ">" + word + "X\n";
    std::filesystem::create_directories(tree);
    WriteWhole(definitions, table);

    constexpr std::size_t kFilesPerFolder = 1000;
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < files; ++i) {
        const std::filesystem::path folder = tree / ("folder" + std::to_string(i / kFilesPerFolder));
        if (i % kFilesPerFolder == 0) std::filesystem::create_directories(folder);
        paths.push_back(folder / ("file" + std::to_string(i) + ".txt"));
    }

    std::printf("%zu files of about 1 KB, 10 definitions; strace -f -c over the whole run\n",
                files);
    const struct {
        const char* name;
        const char* journal;
    } modes[] = {{"journal off", "KAVEX_JOURNAL=off"}, {"journal on", "KAVEX_JOURNAL="}};
    for (const auto& mode : modes) {
        for (std::size_t i = 0; i < files; ++i) WriteWhole(paths[i], FileText(i));
        std::filesystem::remove_all(top / "state");
        const std::filesystem::path counts = top / "strace.txt";
        const int status = Run({"strace", "-f", "-c", "-o", counts.string(), KAVEX_CLI_PATH, "-q",
                                "--max-targets", "10000000",
                                "-d", definitions.string(), tree.string()},
                               {mode.journal, "XDG_STATE_HOME=" + (top / "state").string()});
        if (status != 0) {
            std::fprintf(stderr, "kavex-cli ended with %d\n", status);
            return 1;
        }
        std::size_t changed = 0;
        for (std::size_t i = 0; i < files; ++i) changed += ReadWhole(paths[i]) != FileText(i);
        long total = 0;
        const std::vector<CallCount> calls = ReadCallCounts(counts, total);
        if (changed == 0 || total == 0) {
            std::fprintf(stderr, "nothing changed or nothing counted\n");
            return 1;
        }
        const double perFile = static_cast<double>(total) / static_cast<double>(changed);
        std::printf("%-15s %ld calls, %zu files changed: %.2f per changed file (goal <= 10)\n",
                    mode.name, total, changed, perFile);
        std::printf("               ");
        for (std::size_t k = 0; k < calls.size() && k < 12; ++k) {
            std::printf(" %s %.2f", calls[k].name.c_str(),
                        static_cast<double>(calls[k].calls) / static_cast<double>(changed));
        }
        std::printf("\n");
    }

    // Each measurement starts from fresh files whose writes are on the disk already, so that no
    // run pays for the one before.
    const auto freshFiles = [&] {
        for (std::size_t i = 0; i < files; ++i) WriteWhole(paths[i], FileText(i));
        std::filesystem::remove_all(top / "state");
        ::sync();
    };
    std::vector<double> floor;
    std::vector<std::vector<double>> passes(std::size(modes));
    for (int round = 0; round < rounds; ++round) {
        freshFiles();
        auto start = std::chrono::steady_clock::now();
        RewriteInPlace(paths);
        floor.push_back(SecondsSince(start));
        for (std::size_t m = 0; m < std::size(modes); ++m) {
            freshFiles();
            start = std::chrono::steady_clock::now();
            const int status = Run({KAVEX_CLI_PATH, "-q", "--max-targets", "10000000", "-d",
                                    definitions.string(), tree.string()},
                                   {modes[m].journal, "XDG_STATE_HOME=" + (top / "state").string()});
            passes[m].push_back(SecondsSince(start));
            if (status != 0) {
                std::fprintf(stderr, "kavex-cli ended with %d\n", status);
                return 1;
            }
        }
    }
    const auto best = [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
    };
    std::printf("timed, best of %d: floor (read and write back in place) %.3f s\n", rounds,
                best(floor));
    for (std::size_t m = 0; m < std::size(modes); ++m) {
        std::printf("%-15s %.3f s, %.2f x floor (goal <= 2)\n", modes[m].name, best(passes[m]),
                    best(passes[m]) / best(floor));
    }
    std::filesystem::remove_all(top);
    return 0;
}
