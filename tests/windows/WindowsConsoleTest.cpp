// kavex-cli.exe end to end, as a Japanese Windows runs it (code page 932): names holding 表 and ソ
// renamed whole, a file another process holds without sharing, Ctrl-C on the console, and
// --code-page other than the system's.
#include <gtest/gtest.h>
#include <windows.h>

#include "WindowsTestSupport.h"
#include "engine/PathHelpers.h"

namespace kavex {
namespace {

using wintest::Sjis;
using wintest::TempDir;

struct Finished {
    DWORD status = 0;
    std::string out;
    std::string err;
};

// The sibling program's path: the test programs and the console are built side by side.
std::string ProgramPath(const char* relative) {
    return ExecutableDirectory() + "\\" + relative;
}

// Starts a program with its standard output and error in files of `dir`; the process handle.
HANDLE Start(const std::string& commandLine, const std::string& outPath,
             const std::string& errPath) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = ::CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::string line = commandLine;
    const BOOL started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

Finished RunCli(const TempDir& dir, const std::string& arguments) {
    const std::string outPath = dir / "cli-out.txt";
    const std::string errPath = dir / "cli-err.txt";
    HANDLE process = Start("\"" + ProgramPath("kavex-cli.exe") + "\" " + arguments, outPath,
                           errPath);
    Finished finished;
    if (process == nullptr) {
        ADD_FAILURE() << "kavex-cli.exe did not start: " << ::GetLastError();
        return finished;
    }
    ::WaitForSingleObject(process, 120000);
    ::GetExitCodeProcess(process, &finished.status);
    ::CloseHandle(process);
    finished.out = wintest::ReadFile(outPath);
    finished.err = wintest::ReadFile(errPath);
    ::DeleteFileA(outPath.c_str());
    ::DeleteFileA(errPath.c_str());
    return finished;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

TEST(WindowsConsoleTest, ShiftJisNamesAndContentsAreReplacedWhole) {
    TempDir dir;
    const std::string tree = dir / "tree";
    wintest::MakeFolder(tree);
    wintest::MakeFolder(tree + "\\" + Sjis("表フォルダ"));
    wintest::WriteFile(tree + "\\" + Sjis("表フォルダ") + "\\" + Sjis("ソース.txt"),
                       Sjis("表とソと能\r\n"));
    wintest::WriteFile(dir / "defs.txt", Sjis("表>裏\r\nソ>ゾ\r\n"));
    const Finished run = RunCli(dir, "-d " + Quoted(dir / "defs.txt") + " " + Quoted(tree));
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(wintest::ReadFile(tree + "\\" + Sjis("裏フォルダ") + "\\" + Sjis("ゾース.txt")),
              Sjis("裏とゾと能\r\n"));
    // The report is the code page's bytes, with the line ends of the console.
    EXPECT_NE(run.out.find("[" + Sjis("表") + "]>[" + Sjis("裏") + "]"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[" + Sjis("ソース.txt") + "]"), std::string::npos) << run.out;
}

// A new name holding a '\' of its own would reach another folder and is refused; one whose
// double-byte characters end in 0x5C (表, ソ, 能) is a name like any other.
TEST(WindowsConsoleTest, NewNamesHoldingASeparatorAreRefused) {
    TempDir dir;
    wintest::WriteFile(dir / "abc.txt", "x");
    wintest::WriteFile(dir / "def.txt", "x");
    wintest::WriteFile(dir / "defs.txt", "abc>a\\\\b\r\ndef>" + Sjis("表ソ能") + "\r\n");
    const Finished run = RunCli(dir, "-d " + Quoted(dir / "defs.txt") + " " +
                                         Quoted(dir / "abc.txt") + " " + Quoted(dir / "def.txt"));
    EXPECT_NE(run.out.find("[abc.txt]" + Sjis("：ミス")), std::string::npos) << run.out;
    EXPECT_EQ(wintest::ReadFile(dir / "abc.txt"), "x");
    EXPECT_EQ(wintest::ReadFile(dir / Sjis("表ソ能") + ".txt"), "x");
    EXPECT_EQ(::GetFileAttributesA((dir / "a").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesA((dir / "b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Another program holds the file open without sharing: the run reports the data pass's line for it
// and changes the rest, whether the file was given itself or met in a folder given.
TEST(WindowsConsoleTest, FileHeldWithoutSharingByAnotherProcessIsReported) {
    const struct {
        const char* label;
        bool givenInAFolder;
    } cases[] = {{"the file given", false}, {"met in a folder given", true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.label);
        TempDir dir;
        const std::string tree = dir / "tree";
        const std::string folder = tree + "\\" + Sjis("表");
        wintest::MakeFolder(tree);
        wintest::MakeFolder(folder);
        const std::string held = folder + "\\" + Sjis("ソ.txt");
        const std::string free = folder + "\\free.txt";
        wintest::WriteFile(held, "abc");
        wintest::WriteFile(free, "abc");
        wintest::WriteFile(dir / "defs.txt", "abc>xyz\r\n");
        const std::string ready = dir / "ready";
        HANDLE holder = Start(Quoted(ProgramPath("kavex_hold_file.exe")) + " " + Quoted(held) +
                                  " " + Quoted(ready),
                              dir / "hold-out.txt", dir / "hold-err.txt");
        ASSERT_NE(holder, nullptr);
        for (int i = 0; i < 600 && ::GetFileAttributesA(ready.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++i) {
            ::Sleep(50);
        }
        ASSERT_NE(::GetFileAttributesA(ready.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the holder did not open the file";
        const std::string targets =
            each.givenInAFolder ? Quoted(tree) : Quoted(held) + " " + Quoted(free);
        const Finished run = RunCli(dir, "-d " + Quoted(dir / "defs.txt") + " " + targets);
        ::TerminateProcess(holder, 0);
        ::WaitForSingleObject(holder, 10000);
        ::CloseHandle(holder);
        EXPECT_EQ(wintest::ReadFile(held), "abc");
        EXPECT_EQ(wintest::ReadFile(free), "xyz");
        EXPECT_NE(run.status, 0u);
        // The data pass's line for a file it cannot open for reading.
        EXPECT_NE(run.out.find("[" + Sjis("ソ.txt") + "]" + Sjis("：オープン(読み込み時)に失敗")),
                  std::string::npos)
            << run.out;
    }
}

// Ctrl-C on the console while the second file is read: the first keeps its change, the second is
// untouched, and the report so far is printed. (One event: a second one reaches the handler's
// thread at a time of its own, and may stop the first file's rewrite as well.)
TEST(WindowsConsoleTest, CtrlCStopsAtTheNextCheckAndPrintsTheReport) {
    // The event goes to every process of a console: one of the test's own, which it ignores.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
    TempDir dir;
    wintest::WriteFile(dir / "a.txt", "foo");
    wintest::WriteFile(dir / "b.txt", "foo");
    wintest::WriteFile(dir / "defs.txt", "foo>baz");
    const std::string outPath = dir / "cli-out.txt";
    const std::string errPath = dir / "cli-err.txt";
    ::SetEnvironmentVariableA("KAVEX_CLI_TEST_PAUSE_AT_CANCEL_CHECK", "1");
    HANDLE process = Start("\"" + ProgramPath("kavex-cli.exe") + "\" -d " +
                               Quoted(dir / "defs.txt") + " " + Quoted(dir / "a.txt") + " " +
                               Quoted(dir / "b.txt"),
                           outPath, errPath);
    ::SetEnvironmentVariableA("KAVEX_CLI_TEST_PAUSE_AT_CANCEL_CHECK", nullptr);
    ASSERT_NE(process, nullptr);
    const std::string paused = "kavex-cli: paused for a cancel signal\n";
    for (int i = 0; i < 1200 && wintest::ReadFile(errPath).find(paused) == std::string::npos; ++i) {
        ::Sleep(50);
    }
    EXPECT_NE(wintest::ReadFile(errPath).find(paused), std::string::npos);
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    EXPECT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    const bool ended = ::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(process, 1);
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    DWORD status = 0;
    ::GetExitCodeProcess(process, &status);
    ::CloseHandle(process);
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, 130u);
    EXPECT_EQ(wintest::ReadFile(dir / "a.txt"), "baz");
    EXPECT_EQ(wintest::ReadFile(dir / "b.txt"), "foo");
    const std::string out = wintest::ReadFile(outPath);
    EXPECT_NE(out.find("[a.txt]" + Sjis("：1個の文字列を置換")), std::string::npos) << out;
    EXPECT_EQ(out.find("[b.txt]"), std::string::npos) << out;
}

TEST(WindowsConsoleTest, CodePageOtherThanTheSystemsIsAUsageError) {
    TempDir dir;
    wintest::WriteFile(dir / "defs.txt", "a>b\r\n");
    wintest::WriteFile(dir / "a.txt", "a");
    const Finished other =
        RunCli(dir, "--code-page utf-8 -d " + Quoted(dir / "defs.txt") + " " + Quoted(dir / "a.txt"));
    EXPECT_EQ(other.status, 2u);
    EXPECT_NE(other.err.find("not the system's ANSI code page"), std::string::npos) << other.err;
    EXPECT_EQ(wintest::ReadFile(dir / "a.txt"), "a");
    const Finished same =
        RunCli(dir, "--code-page 932 -d " + Quoted(dir / "defs.txt") + " " + Quoted(dir / "a.txt"));
    EXPECT_EQ(same.status, 0u) << same.err;
    EXPECT_EQ(wintest::ReadFile(dir / "b.txt"), "b");  // "a.txt" renamed too
}

// The help tells what the Windows console does: where runs are kept, what stops a run, which code
// page it takes; nothing of the Linux one's signals, state folder or libraries.
TEST(WindowsConsoleTest, HelpDescribesTheWindowsConsole) {
    TempDir dir;
    const Finished help = RunCli(dir, "--help");
    EXPECT_EQ(help.status, 0u);
    for (const char* present : {"%LOCALAPPDATA%\\Kavex\\runs\\", "Ctrl-C or Ctrl-Break",
                                "only the system's\n                           ANSI code page"}) {
        EXPECT_NE(help.out.find(present), std::string::npos) << present;
    }
    for (const char* absent : {"XDG_STATE_HOME", "SIGTERM", "fnmatch", "iconv"}) {
        EXPECT_EQ(help.out.find(absent), std::string::npos) << absent;
    }
}

}  // namespace
}  // namespace kavex
