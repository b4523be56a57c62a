// What loading a definition file costs, time and peak memory, each case in a process of its own:
// reading the file alone (the floor), and reading, parsing and building the scanner. Three files:
// one line of 2 MiB of letters (the baseline of the next), one line of 2 MiB of backslashes
// (removing escapes must be as linear as the letters), and 100 MB in 9999 lines.
//
//   definitions_bench [FOLDER]   (default: a new folder under $TMPDIR)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/Definitions.h"
#include "engine/PathHelpers.h"
#include "engine/Scanner.h"

namespace {

struct Measure {
    double seconds = 0;
    double peakMiB = 0;
};

void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

std::string RandomLetters(std::mt19937& random, std::size_t length) {
    std::uniform_int_distribution<int> letter('a', 'z');
    std::string text(length, ' ');
    for (char& c : text) c = static_cast<char>(letter(random));
    return text;
}

// In the child: reads the file, and unless `readOnly` parses it and builds the scanner.
int RunChild(const std::string& path, bool readOnly) {
    std::string content;
    if (!kavex::ReadWholeFile(path, content)) return 2;
    if (readOnly) return content.empty() ? 3 : 0;
    kavex::ParseResult parsed = kavex::ParseDefinitions(content, kavex::platform::CodePage::ShiftJis());
    if (parsed.error != kavex::DefinitionError::None) return 4;
    content = std::string();  // as the run does: the file's bytes are gone before the scanner
    const kavex::Scanner scanner(std::move(parsed.table));
    return scanner.ScanAndReplace("abc").count >= 0 ? 0 : 5;
}

Measure RunCase(const char* self, const std::string& path, bool readOnly) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(self, self, "--child", readOnly ? "read" : "load", path.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "case %s %s failed (status %d)\n", path.c_str(),
                     readOnly ? "read" : "load", status);
        std::exit(1);
    }
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        return RunChild(argv[3], std::strcmp(argv[2], "read") == 0);
    }
    const std::filesystem::path folder =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::temp_directory_path() / ("definitions_bench." +
                                                              std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::mt19937 random(7);
    const std::size_t twoMiB = std::size_t{2} << 20;
    const std::string letters = (folder / "letters.txt").string();
    const std::string backslashes = (folder / "backslashes.txt").string();
    const std::string big = (folder / "big.txt").string();
    WriteWhole(letters, RandomLetters(random, twoMiB) + ">y");
    WriteWhole(backslashes, std::string(twoMiB, '\\') + ">y");
    {
        std::string text;
        text.reserve(100'000'000);
        for (int line = 0; line < 9999; ++line) {
            if (line > 0) text += "\n";  // 9999 lines: the last has no line break
            text += RandomLetters(random, 5000) + ">" + RandomLetters(random, 5000);
        }
        WriteWhole(big, text);
    }

    std::printf("%-26s %10s %10s %12s %12s\n", "file", "read s", "load s", "read MiB",
                "load MiB");
    const auto report = [&](const char* name, const std::string& path) {
        const Measure read = RunCase(argv[0], path, true);
        const Measure load = RunCase(argv[0], path, false);
        std::printf("%-26s %10.3f %10.3f %12.1f %12.1f\n", name, read.seconds, load.seconds,
                    read.peakMiB, load.peakMiB);
        return std::make_pair(read, load);
    };
    const auto [lettersRead, lettersLoad] = report("2 MiB of letters", letters);
    const auto [backslashesRead, backslashesLoad] = report("2 MiB of backslashes", backslashes);
    const auto [bigRead, bigLoad] = report("100 MB in 9999 lines", big);
    const double bigMiB = static_cast<double>(std::filesystem::file_size(big)) / (1 << 20);
    std::printf("backslashes/letters load time %.2f\n",
                backslashesLoad.seconds / lettersLoad.seconds);
    std::printf("100 MB: load/read time %.2f, load peak %.2f x the file (+ the process's %.1f MiB"
                " without the file)\n",
                bigLoad.seconds / bigRead.seconds, (bigLoad.peakMiB - (bigRead.peakMiB - bigMiB)) / bigMiB,
                bigRead.peakMiB - bigMiB);
    std::filesystem::remove_all(folder);
    return 0;
}
