// Real processes: what /proc shows of a native process and of one that looks like Wine runs it.
#include "Halix/Utils/Processes.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace Halix;
namespace fs = std::filesystem;

namespace {

const std::string IdleProgram = QUILLANE_FAKES_BIN_DIR "/Idle";

// Waits until the process's first argument is First (a shell has replaced itself by then).
bool WaitForArgumentZero(int32_t Pid, const std::string& First)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < Deadline) {
        const auto Args = ReadArgumentsOfProcess(Pid);
        if (Args && !Args->empty() && (*Args)[0] == First)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool WaitForExit(int32_t Pid)
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ProcessExists(Pid))
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
}

// Starts Idle with the given argv[0] and arguments, as Wine shows a Windows program.
int32_t StartWithArgumentZero(const std::string& ArgumentZero, std::vector<std::string> Arguments,
                              std::vector<std::pair<std::string, std::string>> Environment = {})
{
    TStartOptions Options;
    Options.Program = "/bin/bash";
    Options.Arguments = {"-c", "exec -a \"$0\" \"" + IdleProgram + "\" \"$@\"", ArgumentZero};
    Options.Arguments.insert(Options.Arguments.end(), Arguments.begin(), Arguments.end());
    Options.Environment = std::move(Environment);
    Options.Environment.emplace_back("IDLE_MS", "5000");
    return StartProcess(Options);
}

// A Wine prefix whose folders are spelt in another case than the Windows path uses.
struct TPrefix {
    TestSupport::TTempDir Dir;
    fs::path Prefix = Dir / "prefix";
    fs::path Exe = Prefix / "drive_c" / "riot games" / "League Of Legends" / "Game" / "Probe.exe";
    TPrefix()
    {
        fs::create_directories(Exe.parent_path());
        fs::create_directories(Prefix / "dosdevices");
        fs::create_symlink("../drive_c", Prefix / "dosdevices" / "c:");
        TestSupport::WriteAll(Exe, "MZ");
    }
};

} // namespace

TEST(ProcessesIntegrationTest, WineProcessFoundByNameWithTranslatedPath)
{
    TPrefix P;
    // A name no other test's process has, so parallel tests cannot be found instead.
    const std::string Name = "Probe" + std::to_string(::getpid());
    fs::rename(P.Exe, P.Exe.parent_path() / (Name + ".exe"));
    const std::string WindowsPath = "C:\\Riot Games\\League of Legends\\GAME\\" + Name + ".exe";
    const int32_t Pid = StartWithArgumentZero(WindowsPath, {"8394", ""}, {{"WINEPREFIX", P.Prefix.string()}});
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitForArgumentZero(Pid, WindowsPath));

    const fs::path Expected = fs::canonical(P.Exe.parent_path()) / (Name + ".exe");
    for (const auto& Query : {Name, Name + ".EXE", "D:\\elsewhere\\" + Name + ".exe"}) {
        const TProcessInfo Info = FindProcess(Query);
        ASSERT_TRUE(Info.Exists) << Query;
        EXPECT_EQ(Info.ProcessId, Pid);
        EXPECT_EQ(Info.FullPath, Expected.string());
    }
    EXPECT_EQ(ProcessExecutablePath(Pid), Expected.string());
    EXPECT_EQ(ReadCommandLineOfProcess(Pid), "\"" + WindowsPath + "\" \"8394\" \"\"");
    EXPECT_FALSE(IsProcessElevated(Pid) && ::geteuid() != 0);

    // Killing by the translated full path reaches it, and only it.
    EXPECT_EQ(KillProcessByName(Expected.string()), 1);
    EXPECT_TRUE(WaitForExit(Pid));
    EXPECT_FALSE(FindProcess(Name).Exists);
}

TEST(ProcessesIntegrationTest, LoaderBeforeImageAndMissingPrefix)
{
    TPrefix P;
    const std::string Name = "Loaded" + std::to_string(::getpid());
    const std::string WindowsPath = "c:\\nowhere\\" + Name + ".exe";
    // The loader stands first; the prefix does not exist: found, but with no path.
    const int32_t Pid = StartWithArgumentZero("/usr/bin/wine64-preloader", {WindowsPath, "-x"},
                                              {{"WINEPREFIX", (P.Dir / "missing").string()}});
    ASSERT_GT(Pid, 0);
    // The Windows view starts at the image, so that is what shows once the shell has gone.
    ASSERT_TRUE(WaitForArgumentZero(Pid, WindowsPath));
    const TProcessInfo Info = FindProcess(Name);
    ASSERT_TRUE(Info.Exists);
    EXPECT_EQ(Info.ProcessId, Pid);
    EXPECT_EQ(Info.FullPath, "");
    // The Windows view of the command line starts at the image.
    EXPECT_EQ(ReadCommandLineOfProcess(Pid), "\"" + WindowsPath + "\" \"-x\"");
    EXPECT_EQ(KillProcessByName(Name + ".exe"), 1);
    EXPECT_TRUE(WaitForExit(Pid));
}

TEST(ProcessesIntegrationTest, NativeProcessWithQuotedEmptyArguments)
{
    // An argument that merely ends in ".exe" does not make a native program a Windows one.
    TStartOptions Options;
    Options.Program = IdleProgram;
    Options.Arguments = {"", "a \"b\"", "", "notes.exe", ""};
    Options.Environment = {{"IDLE_MS", "5000"}};
    const int32_t Pid = StartProcess(Options);
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitForArgumentZero(Pid, IdleProgram));
    EXPECT_EQ(ReadCommandLineOfProcess(Pid),
              "\"" + IdleProgram + "\" \"\" \"a \\\"b\\\"\" \"\" \"notes.exe\" \"\"");
    EXPECT_EQ(SplitCommandLine(ReadCommandLineOfProcess(Pid)).size(), 6u);
    EXPECT_EQ(ProcessExecutablePath(Pid), fs::canonical(IdleProgram).string());
    bool Found = false;
    for (const auto& Info : FindProcesses("idle"))
        Found = Found || Info.ProcessId == Pid;
    EXPECT_TRUE(Found);
    EXPECT_TRUE(TerminateProcessById(Pid));
    EXPECT_TRUE(WaitForExit(Pid));
}

TEST(ProcessesIntegrationTest, VanishedProcessesGiveEmptyAnswers)
{
    TStartOptions Options;
    Options.Program = "/bin/true";
    const int32_t Pid = StartProcess(Options);
    ASSERT_GT(Pid, 0);
    ASSERT_TRUE(WaitForExit(Pid));
    EXPECT_EQ(ReadCommandLineOfProcess(Pid), "");
    EXPECT_EQ(ProcessExecutablePath(Pid), "");
    EXPECT_FALSE(IsProcessElevated(Pid));
    EXPECT_FALSE(FindProcess("no-such-program-here").Exists);
    EXPECT_EQ(KillProcessByName(""), 0);
    EXPECT_EQ(StartProcess({"/no/such/program", {}, "", {}}), 0);
    EXPECT_EQ(IsProcessElevated(OwnProcess), ::geteuid() == 0);
}

TEST(ProcessesIntegrationTest, WindowsPathsTranslateWithoutRegardToCase)
{
    TPrefix P;
    const std::string Canonical = fs::canonical(P.Exe).string();
    EXPECT_EQ(TranslateWindowsPath("C:\\RIOT GAMES\\league of legends\\game\\probe.EXE", P.Prefix.string()),
              Canonical);
    EXPECT_EQ(
        TranslateWindowsPath("c:/Riot Games/./x/../League of Legends/Game/Probe.exe", P.Prefix.string()),
        ""); // "x" does not exist
    EXPECT_EQ(TranslateWindowsPath("C:\\..\\..\\riot games", P.Prefix.string()),
              fs::canonical(P.Prefix / "drive_c" / "riot games").string());
    EXPECT_EQ(TranslateWindowsPath("D:\\Game", P.Prefix.string()), "");
    EXPECT_EQ(TranslateWindowsPath("Game\\Probe.exe", P.Prefix.string()), "");
    EXPECT_EQ(TranslateWindowsPath("C:\\riot games", (P.Dir / "none").string()), "");
    EXPECT_EQ(WinePrefixOfPath(P.Exe.string()), fs::canonical(P.Prefix).string());
    EXPECT_EQ(WinePrefixOfPath(P.Dir.Path().string()), "");
}

TEST(ProcessesIntegrationTest, ShellCommandTextRunsAsGivenInTheShell)
{
    TestSupport::TTempDir Dir;
    const fs::path Folder = Dir / "it's a folder";
    fs::create_directories(Folder);
    TStartOptions Options;
    Options.Program = "/bin/sh";
    Options.Arguments = {"-c",
                         "printf '%s|' \"$X\" \"$(pwd)\" \"$@\"",
                         "sh",
                         "a b",
                         "",
                         "it's",
                         "$HOME",
                         "`x`",
                         "back\\slash",
                         "semi;colon"};
    Options.WorkingDirectory = Folder.string();
    Options.Environment = {{"X", "q'uote $y"}};
    const std::string Text = ShellCommandText(Options);
    FILE* Shell = ::popen(Text.c_str(), "r");
    ASSERT_NE(Shell, nullptr);
    std::string Out;
    char Buffer[256];
    size_t N;
    while ((N = std::fread(Buffer, 1, sizeof Buffer, Shell)) > 0)
        Out.append(Buffer, N);
    EXPECT_EQ(::pclose(Shell), 0) << Text;
    EXPECT_EQ(Out,
              "q'uote $y|" + fs::canonical(Folder).string() + "|a b||it's|$HOME|`x`|back\\slash|semi;colon|")
        << Text;
}

TEST(ProcessesIntegrationTest, ProgramsThatCannotStartSayWhy)
{
    TestSupport::TTempDir Dir;
    TestSupport::WriteAll(Dir / "not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(FindProgram("sh").empty());
    EXPECT_EQ(FindProgram("no-such-program-anywhere"), "");
    EXPECT_EQ(FindProgram((Dir / "missing").string()), "");
    EXPECT_EQ(FindProgram(""), "");

    struct TCase {
        std::string Program;
        std::string Says;
    };
    const TCase Cases[] = {
        {"no-such-program-anywhere", "\"no-such-program-anywhere\" was not found"},
        {(Dir / "missing").string(), "was not found"},
        {(Dir / "not-executable").string(), "Permission denied"},
    };
    for (const auto& Case : Cases) {
        TStartOptions Options;
        Options.Program = Case.Program;
        std::string Error;
        EXPECT_EQ(StartProcess(Options, &Error), 0) << Case.Program;
        EXPECT_NE(Error.find(Case.Says), std::string::npos) << Error;
    }
}

// A launcher's children and their children (Wine's launcher runs the program in a child), whatever
// their names hold (the name in /proc/<pid>/stat stands in parentheses); none for a process
// without children and for no process.
TEST(ProcessesIntegrationTest, DescendantsOfALauncher)
{
    TestSupport::TTempDir Dir;
    const fs::path Odd = Dir / "x) 1 (y";
    fs::copy_file(IdleProgram, Odd);
    TStartOptions Options;
    Options.Program = "/bin/sh";
    Options.Arguments = {"-c", "\"$0\" & sh -c '\"$0\" & wait' \"$0\" & wait", Odd.string()};
    Options.Environment = {{"IDLE_MS", "5000"}};
    const int32_t Launcher = StartProcess(Options);
    ASSERT_GT(Launcher, 0);
    std::vector<int32_t> Found;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Found.size() < 3 && std::chrono::steady_clock::now() < Deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Found = DescendantProcesses(Launcher);
    }
    std::vector<int32_t> Idles;
    for (const int32_t Pid : Found)
        if (WaitForArgumentZero(Pid, Odd.string()))
            Idles.push_back(Pid);
    EXPECT_EQ(Found.size(), 3U) << "two programs and the shell between";
    EXPECT_EQ(Idles.size(), 2U);
    for (const int32_t Pid : Idles)
        EXPECT_TRUE(DescendantProcesses(Pid).empty());
    EXPECT_TRUE(DescendantProcesses(0).empty());
    for (const int32_t Pid : Found)
        TerminateProcessById(Pid);
    TerminateProcessById(Launcher);
    EXPECT_TRUE(WaitForExit(Launcher));
}
