// A run through the window against the same run through the console, on the same tree: the window
// (offscreen) gets the files as a drop and a queued click on 置換 and on the run settings dialog's
// OK; the console gets them on its command line and writes its report to /dev/null. Each run is a
// child process of its own, so each peak memory is its own; each tree is written afresh before each
// run. Timed from the targets to the report shown (the window) or written (the console).
//
//   window_run_bench [--scale F] [--repeat N] [--dir PATH]
//   (--scale 0.1 runs a tenth of each case's files; the best of N runs each, default 1, the order
//   of the two front ends alternating; each line also gives each child's CPU time, which a busy
//   machine's disk disturbs less than the wall-clock time)
//
// Cases: 9,999 files of 2 KB and 9,999 of 100 KB, each with two matches, and 3,000 files of 20 KB
// each with about 1,780 matches of two definitions (a report of 5.3 million lines). The last line
// is the worst time ratio, "window/console N.NN".
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/CKavexDlg.h"
#include "cli/ConsoleMain.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Case {
    const char* name;
    std::size_t files;
    std::size_t fileBytes;
    bool dense;  // matches all through the file instead of two
};

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system time of the whole child
    double peakMiB = 0;
};

// Two matches in filler, or "apple and a pie, too." lines all through.
std::string Content(std::size_t bytes, bool dense) {
    std::string text;
    text.reserve(bytes);
    if (dense) {
        const std::string unit = "apple and a pie, too.\r\n";
        while (text.size() + unit.size() <= bytes) text += unit;
    } else {
        text = "An apple a day; ";
        const std::string filler = "the quick brown fox jumps over the lazy dog 0123456789.\r\n";
        while (text.size() + filler.size() + 12 <= bytes) text += filler;
        text += "and a pie.\r\n";
    }
    text.resize(bytes, 'x');
    return text;
}

std::vector<std::string> WriteTree(const std::string& folder, const Case& c) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string content = Content(c.fileBytes, c.dense);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%05zu.txt", i);
        paths.push_back(folder + name);
        std::ofstream(paths.back(), std::ios::binary).write(content.data(),
                                                            static_cast<std::streamsize>(content.size()));
    }
    // The tree on disk before the run, so that neither run pays for writing back the other's.
    ::sync();
    return paths;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `work` in a child process; it returns its seconds, sent back through a pipe.
Measure InChild(const std::function<double()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const double seconds = work();
        (void)!::write(channel[1], &seconds, sizeof seconds);
        std::_Exit(0);
    }
    ::close(channel[1]);
    Measure measure;
    if (::read(channel[0], &measure.seconds, sizeof measure.seconds) != sizeof measure.seconds)
        measure.seconds = -1;
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) measure.seconds = -1;
    measure.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    measure.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return measure;
}

double ConsoleRun(const std::string& definitions, const std::vector<std::string>& paths) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    std::vector<std::string> args = {"kavex-cli", "-d", definitions, "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const int status = kavex::cli::RunConsole(static_cast<int>(args.size()), argv.data());
    const double seconds = SecondsSince(start);
    return status == 0 ? seconds : -1;
}

double WindowRun(const std::string& work, const std::string& definitions,
                 const std::vector<std::string>& paths) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char program[] = "kavex";
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(work + "/config"));
    double seconds = -1;
    {
        kavex::app::CKavexDlg window;
        window.Settings().m_sPath = definitions;
        window.show();
        QTimer::singleShot(0, &window, [&] {
            const Clock::time_point start = Clock::now();
            window.OnDropFiles(paths);
            // The run settings dialog's OK, once it is up.
            QTimer::singleShot(0, &window, [] {
                QWidget* settings = QApplication::activeModalWidget();
                if (settings == nullptr) return;
                settings->findChild<QPushButton*>(QStringLiteral("ExecuteButton"))->click();
            });
            window.findChild<QPushButton*>(QStringLiteral("ReplaceButton"))->click();
            QCoreApplication::processEvents();  // the report drawn
            seconds = SecondsSince(start);
            window.done(0);
        });
        window.exec();
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1.0;
    int repeat = 1;
    std::string work = (fs::temp_directory_path() / "kavex-window-bench").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--scale") scale = std::atof(argv[i + 1]);
        else if (option == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--dir") work = argv[i + 1];
    }
    fs::create_directories(work);
    ::setenv("XDG_STATE_HOME", (work + "/state").c_str(), 1);
    const std::string definitions = work + "/definitions.txt";
    std::ofstream(definitions, std::ios::binary) << "apple>orange\r\npie>tart\r\n";

    const Case cases[] = {
        {"9,999 files of 2 KB", 9999, 2 * 1024, false},
        {"9,999 files of 100 KB", 9999, 100 * 1024, false},
        {"3,000 files of 20 KB, 1,780 matches each", 3000, 20 * 1024, true},
    };
    double worst = 0;
    for (const Case& full : cases) {
        Case c = full;
        c.files = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(c.files) * scale));
        const std::string folder = work + "/tree";
        Measure console{1e30, 1e30, 0}, window{1e30, 1e30, 0};
        for (int n = 0; n < repeat; ++n) {
            // The order alternates, so that neither front end always runs on a warmer machine.
            std::vector<std::string> paths;
            Measure cm, wm;
            for (const bool consoleNow : {n % 2 == 0, n % 2 != 0}) {
                paths = WriteTree(folder, c);
                if (consoleNow) {
                    cm = InChild([&] { return ConsoleRun(definitions, paths); });
                } else {
                    wm = InChild([&] { return WindowRun(work, definitions, paths); });
                }
            }
            if (cm.seconds < 0 || wm.seconds < 0) {
                std::printf("%s: a run failed\n", c.name);
                return 1;
            }
            console.seconds = std::min(console.seconds, cm.seconds);
            window.seconds = std::min(window.seconds, wm.seconds);
            console.cpuSeconds = std::min(console.cpuSeconds, cm.cpuSeconds);
            window.cpuSeconds = std::min(window.cpuSeconds, wm.cpuSeconds);
            console.peakMiB = std::max(console.peakMiB, cm.peakMiB);
            window.peakMiB = std::max(window.peakMiB, wm.peakMiB);
        }
        const double ratio = window.seconds / console.seconds;
        worst = std::max(worst, ratio);
        std::printf("%s (%zu files): console %.2f s (CPU %.2f s) %.0f MiB, window %.2f s (CPU %.2f s) "
                    "%.0f MiB; time %.2f, CPU %.2f, memory %.2f\n",
                    full.name, c.files, console.seconds, console.cpuSeconds, console.peakMiB,
                    window.seconds, window.cpuSeconds, window.peakMiB, ratio,
                    window.cpuSeconds / console.cpuSeconds, window.peakMiB / console.peakMiB);
        std::fflush(stdout);
    }
    fs::remove_all(work);
    std::printf("window/console %.2f\n", worst);
    return 0;
}
