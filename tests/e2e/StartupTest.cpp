// The desktop program as a process: one instance per user, the hand-over of a replay file, the
// switches that still run, the browser sub-process that leaves no trace, the data folder, the
// ordered shutdown on SIGTERM and crash reports.
#include "TestSupport.h"

#include "Halix/Utils/UserStore.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#ifdef QUILLANE_HAVE_UI

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// One user's world: home, configuration, runtime folder; the program's Documents fallback is
// HOME/Documents (no user-dirs.dirs).
class TUserWorld {
public:
    TUserWorld()
    {
        fs::create_directories(Home());
        fs::create_directories(Config());
        fs::create_directories(Runtime());
        ::chmod(Runtime().c_str(), 0700);
    }
    fs::path Home() const { return FDir / "home"; }
    fs::path Config() const { return FDir / "config"; }
    fs::path Runtime() const { return FDir / "run"; }
    fs::path DataFolder() const { return Home() / "Documents" / "Quillane2"; }
    const fs::path& Root() const { return FDir.Path(); }

    pid_t Start(const std::vector<std::string>& Args, int32_t IntervalMs = 50) const
    {
        std::vector<std::string> Env = {"HOME=" + Home().string(), "XDG_CONFIG_HOME=" + Config().string(),
                                        "XDG_RUNTIME_DIR=" + Runtime().string(), "QT_QPA_PLATFORM=offscreen",
                                        "QUILLANE2_HANDOVER_INTERVAL_MS=" + std::to_string(IntervalMs),
                                        "PATH=/usr/bin:/bin"};
        std::vector<std::string> Argv = {std::string(QUILLANE_BINARY_DIR) + "/src/quillane2"};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const pid_t Pid = TestSupport::Spawn(Argv, Env);
        EXPECT_GT(Pid, 0);
        return Pid;
    }

private:
    TestSupport::TTempDir FDir;
};

using TestSupport::WaitExit;

std::vector<fs::path> LogFiles(const fs::path& DataFolder)
{
    std::vector<fs::path> Files;
    std::error_code Error;
    for (fs::directory_iterator It(DataFolder / "logs", Error), End; !Error && It != End; It.increment(Error))
        Files.push_back(It->path());
    std::sort(Files.begin(), Files.end());
    return Files;
}

// Waits until some log file of DataFolder contains Text; returns that file's content.
std::string WaitForLog(const fs::path& DataFolder, const std::string& Text, std::chrono::milliseconds Timeout = 5s)
{
    const auto Deadline = TClock::now() + Timeout;
    do {
        for (const auto& File : LogFiles(DataFolder)) {
            const std::string Content = TestSupport::ReadAll(File);
            if (Content.find(Text) != std::string::npos)
                return Content;
        }
        std::this_thread::sleep_for(10ms);
    } while (TClock::now() < Deadline);
    return {};
}

// A first instance that runs until the scope ends (SIGTERM, then an orderly exit expected).
class TRunningInstance {
public:
    explicit TRunningInstance(const TUserWorld& World, const std::vector<std::string>& Args = {},
                              std::chrono::milliseconds Timeout = 5s)
        : FPid(World.Start(Args))
    {
        // Logged after the termination watch is installed: from here on SIGTERM shuts down in order.
        Ready = !WaitForLog(World.DataFolder(), "No supported .NET version found.", Timeout).empty();
    }
    ~TRunningInstance()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            WaitExit(FPid, 5s);
        }
    }
    int Stop()
    {
        ::kill(FPid, SIGTERM);
        return WaitEnd();
    }
    int WaitEnd(int* Signal = nullptr)
    {
        const int Result = WaitExit(FPid, 5s, Signal);
        FPid = 0;
        return Result;
    }
    pid_t Pid() const { return FPid; }
    bool Ready = false;

private:
    pid_t FPid;
};

} // namespace

TEST(StartupE2E, FirstStartWritesSettingsAndLogAndShutsDownInOrderOnSigterm)
{
    TUserWorld World;
    TRunningInstance First(World, {"--some-switch"});
    ASSERT_TRUE(First.Ready);
    EXPECT_TRUE(fs::is_directory(World.DataFolder() / "replays"));
    EXPECT_TRUE(fs::exists(World.Runtime() / "QorvaRunning.lock"));
    EXPECT_TRUE(fs::exists(World.Runtime() / "QorvaRunning.sock"));

    EXPECT_EQ(First.Stop(), 0);
    const auto Logs = LogFiles(World.DataFolder());
    ASSERT_EQ(Logs.size(), 1U);
    const std::string Log = TestSupport::ReadAll(Logs[0]);
    const auto Lines = [&] {
        std::vector<std::string> Result;
        size_t Start = 0;
        for (size_t End; (End = Log.find('\n', Start)) != std::string::npos; Start = End + 1)
            Result.push_back(Log.substr(Start, End - Start));
        return Result;
    }();
    ASSERT_GE(Lines.size(), 5U);
    // "yyyy-mm-dd hh-nn-ss-zzz:   " then the message.
    auto Message = [](const std::string& Line) { return Line.substr(Line.find(":   ") + 4); };
    EXPECT_EQ(Message(Lines[0]), "Quillane2 version: 2.9.0");
    EXPECT_EQ(Message(Lines[1]), "Platform: Linux");
    EXPECT_EQ(Message(Lines[2]), std::string("Elevated: ") + (::geteuid() == 0 ? "yes" : "no"));
    EXPECT_EQ(Message(Lines[3]).rfind("Cmd line: ", 0), 0U);
    EXPECT_NE(Message(Lines[3]).find("--some-switch"), std::string::npos);
    EXPECT_EQ(Message(Lines.back()), "Application terminated");
    // The socket goes with the instance; the lock file stays but nobody holds it.
    EXPECT_FALSE(fs::exists(World.Runtime() / "QorvaRunning.sock"));
    const std::string Settings = TestSupport::ReadAll(World.DataFolder() / "settings.ini");
    EXPECT_NE(Settings.find("ClientVersions=48"), std::string::npos);
}

TEST(StartupE2E, SecondStartHandsItsReplayFileOverAndExitsAtOnce)
{
    TUserWorld World;
    TRunningInstance First(World);
    ASSERT_TRUE(First.Ready);

    // Not a real file: the argument is handed over as given, non-ASCII included.
    const std::string Replay = (World.Root() / "Spiele ü" / "EUW1-12345.lrf").string();
    const auto Begin = TClock::now();
    // A long interval: handing over must not wait at all.
    const pid_t Second = World.Start({Replay}, 2000);
    EXPECT_EQ(WaitExit(Second, 5s), 0);
    EXPECT_LT(TClock::now() - Begin, 1500ms);

    EXPECT_FALSE(WaitForLog(World.DataFolder(), "Argument received from another instance: " + Replay).empty());
    // The second start wrote no log of its own.
    EXPECT_EQ(LogFiles(World.DataFolder()).size(), 1U);
}

TEST(StartupE2E, SecondStartWithoutArgumentGivesUpAfterItsAttempts)
{
    TUserWorld World;
    TRunningInstance First(World);
    ASSERT_TRUE(First.Ready);

    const auto Begin = TClock::now();
    const pid_t Second = World.Start({}, 60);
    EXPECT_EQ(WaitExit(Second, 10s), 0);
    // Eleven attempts with ten waits of 60 ms between them.
    EXPECT_GE(TClock::now() - Begin, 600ms);
    EXPECT_EQ(LogFiles(World.DataFolder()).size(), 1U);
}

TEST(StartupE2E, UpdatedRestartRunsBesideTheRunningInstance)
{
    TUserWorld World;
    TRunningInstance First(World);
    ASSERT_TRUE(First.Ready);

    const pid_t Second = World.Start({"--u"}, 20);
    const auto Deadline = TClock::now() + 5s;
    while (LogFiles(World.DataFolder()).size() < 2 && TClock::now() < Deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(LogFiles(World.DataFolder()).size(), 2U);
    std::this_thread::sleep_for(100ms);
    int Status = 0;
    EXPECT_EQ(::waitpid(Second, &Status, WNOHANG), 0) << "the updated instance must keep running";
    ::kill(Second, SIGTERM);
    EXPECT_EQ(WaitExit(Second, 5s), 0);
}

TEST(StartupE2E, BrowserSubProcessCreatesNothing)
{
    TUserWorld World;
    const pid_t Pid = World.Start({"--type=renderer", "--lang=en-US"});
    EXPECT_EQ(WaitExit(Pid, 5s), 0);
    for (const auto& Folder : {World.Home(), World.Config(), World.Runtime()})
        EXPECT_TRUE(fs::is_empty(Folder)) << Folder;
}

TEST(StartupE2E, DataPathFromTheUserStoreIsUsedWhenItIsUsable)
{
    TUserWorld World;
    const fs::path Chosen = World.Root() / "chosen data";
    fs::create_directories(Chosen);
    Halix::TUserStore Store("Software\\Brindlecote\\Quillane2", World.Config().string());
    ASSERT_TRUE(Store.WriteString("DataPath", Chosen.string()));
    {
        TRunningInstance First(World, {}, 1s);
        EXPECT_FALSE(First.Ready) << "the Documents folder must not be used";
        EXPECT_FALSE(WaitForLog(Chosen, "Platform: Linux").empty());
    }
    // A relative value (a bare "C:" on Windows) falls back to Documents.
    ASSERT_TRUE(Store.WriteString("DataPath", "relative/data"));
    TRunningInstance Second(World);
    EXPECT_TRUE(Second.Ready);
}

TEST(StartupE2E, FatalSignalWritesACrashReportThatIsOfferedOnce)
{
    TUserWorld World;
    {
        TRunningInstance First(World);
        ASSERT_TRUE(First.Ready);
        ::kill(First.Pid(), SIGSEGV);
        int Signal = 0;
        First.WaitEnd(&Signal);
        EXPECT_EQ(Signal, SIGSEGV);
    }
    std::vector<fs::path> Reports;
    for (const auto& Entry : fs::directory_iterator(World.DataFolder() / "crash reports"))
        Reports.push_back(Entry.path());
    ASSERT_EQ(Reports.size(), 1U);
    const std::string Report = TestSupport::ReadAll(Reports[0]);
    EXPECT_NE(Report.find("Quillane2 crash report"), std::string::npos);
    EXPECT_NE(Report.find("SIGSEGV"), std::string::npos);
    EXPECT_NE(Report.find("Backtrace:"), std::string::npos);
    // The last log lines of the crashed run.
    EXPECT_NE(Report.find("No supported .NET version found."), std::string::npos);

    {
        TRunningInstance Second(World);
        EXPECT_FALSE(WaitForLog(World.DataFolder(), "Crash report offered").empty());
        EXPECT_EQ(Second.Stop(), 0);
    }
    for (const auto& File : LogFiles(World.DataFolder()))
        fs::remove(File);
    {
        TRunningInstance Third(World);
        ASSERT_TRUE(Third.Ready);
        EXPECT_EQ(Third.Stop(), 0);
    }
    const auto Logs = LogFiles(World.DataFolder());
    ASSERT_EQ(Logs.size(), 1U);
    EXPECT_EQ(TestSupport::ReadAll(Logs[0]).find("Crash report"), std::string::npos);
}

#endif
