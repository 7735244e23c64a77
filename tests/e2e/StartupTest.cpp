// The desktop program as a process: one instance per user, the hand-over of a replay file, the
// switches that still run, the browser sub-process that leaves no trace, the data folder, the
// ordered shutdown on SIGTERM and crash reports.
#include "Halix/Utils/UserStore.h"
#include "TestSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifdef QUILLANE_HAVE_UI

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// How one start of the program is made.
struct TLaunch {
    std::vector<std::string> Args{};
    // Passed as QUILLANE2_HANDOVER_INTERVAL_MS, the wait between hand-over attempts that the tests
    // below time second starts by.
    int32_t IntervalMs = 50;
    fs::path Runtime{};             // empty: the world's
    fs::path Output{};              // stdout and stderr; empty: inherited
    std::vector<std::string> Env{}; // replaces the world's variables of the same name
    bool Unprivileged = false;      // as an ordinary user even when the tests run as root
};

// The user an unprivileged start runs as: ourselves, or "nobody" when we are root.
uid_t UnprivilegedUid()
{
    return ::geteuid() == 0 ? 65534 : ::geteuid();
}

// Starts Argv as Uid (when that is not ourselves) with exactly Env; output to Output when set.
pid_t SpawnAs(uid_t Uid, std::vector<std::string> Argv, std::vector<std::string> Env, const fs::path& Output)
{
    // A start as ourselves takes TestSupport::Spawn; only another uid needs the fork below.
    if (Uid == ::geteuid())
        return TestSupport::Spawn(Argv, Env, Output);
    // The pointer arrays are filled before fork from the by-value copies Argv and Env, so the
    // child has to allocate nothing before execve.
    std::vector<char*> A, E;
    for (auto& S : Argv)
        A.push_back(S.data());
    A.push_back(nullptr);
    for (auto& S : Env)
        E.push_back(S.data());
    E.push_back(nullptr);
    // The path is turned into a string before fork for the same reason.
    const std::string Out = Output.string();
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (!Out.empty()) {
            const int Handle = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(Handle, 1);
            ::dup2(Handle, 2);
        }
        // setgroups and setgid have to come before setuid, because once the uid is dropped the
        // process can no longer change its groups; the uid's number is also used as the gid. A
        // failure exits with 127.
        if (::setgroups(0, nullptr) != 0 || ::setgid(Uid) != 0 || ::setuid(Uid) != 0)
            ::_exit(127);
        ::execve(A[0], A.data(), E.data());
        ::_exit(127);
    }
    // A failed fork gives 0, which Start's EXPECT_GT reports.
    return Pid > 0 ? Pid : 0;
}

// One user's world: home, configuration, runtime folder; the program's Documents fallback is
// HOME/Documents (no user-dirs.dirs).
class TUserWorld {
  public:
    // The runtime folder gets mode 0700, a private folder of the kind the program asks for.
    explicit TUserWorld(bool Unprivileged = false)
    {
        fs::create_directories(Home());
        fs::create_directories(Config());
        fs::create_directories(Runtime());
        // The empty bin folder heads PATH, and for unprivileged starts it is the whole PATH, so no
        // pkexec can be found.
        fs::create_directories(Root() / "bin"); // a PATH without pkexec
        ::chmod(Runtime().c_str(), 0700);
        if (Unprivileged)
            GiveTo(UnprivilegedUid());
    }
    fs::path Home() const { return FDir / "home"; }
    fs::path Config() const { return FDir / "config"; }
    fs::path Runtime() const { return FDir / "run"; }
    fs::path DataFolder() const { return Home() / "Documents" / "Quillane2"; }
    const fs::path& Root() const { return FDir.Path(); }

    // Makes the world's files Uid's (for an unprivileged start).
    void GiveTo(uid_t Uid) const
    {
        // Nothing to change when the start runs as ourselves.
        if (Uid == ::geteuid())
            return;
        ::chown(Root().c_str(), Uid, Uid);
        // lchown changes links themselves rather than their targets; only files that exist now
        // change owner, so callers create their files before calling GiveTo.
        for (const auto& Entry : fs::recursive_directory_iterator(Root()))
            ::lchown(Entry.path().c_str(), Uid, Uid);
    }

    pid_t Start(const TLaunch& Launch) const
    {
        // The environment is built from scratch: the program sees only these variables and those
        // in Launch.Env.
        std::vector<std::string> Env = {
            "HOME=" + Home().string(), "XDG_CONFIG_HOME=" + Config().string(),
            "XDG_RUNTIME_DIR=" + (Launch.Runtime.empty() ? Runtime() : Launch.Runtime).string(),
            "QT_QPA_PLATFORM=offscreen",
            "QUILLANE2_HANDOVER_INTERVAL_MS=" + std::to_string(Launch.IntervalMs),
            // Unprivileged starts must find no real pkexec either.
            "PATH=" + (Root() / "bin").string() + (Launch.Unprivileged ? "" : ":/usr/bin:/bin")};
        for (const auto& Variable : Launch.Env) {
            // Name keeps the '=', so "DISPLAY=" removes DISPLAY and adds nothing, while
            // "TMPDIR=/x" replaces TMPDIR or adds it.
            const std::string Name = Variable.substr(0, Variable.find('=') + 1);
            std::erase_if(Env, [&](const std::string& E) { return E.rfind(Name, 0) == 0; });
            if (Variable.size() > Name.size() || Variable.find('=') == std::string::npos)
                Env.push_back(Variable); // "NAME=" alone removes the variable
        }
        std::vector<std::string> Argv = {std::string(QUILLANE_BINARY_DIR) + "/src/quillane2"};
        Argv.insert(Argv.end(), Launch.Args.begin(), Launch.Args.end());
        // An unprivileged launch runs as UnprivilegedUid, so as nobody when the tests run as root.
        const pid_t Pid =
            SpawnAs(Launch.Unprivileged ? UnprivilegedUid() : ::geteuid(), Argv, Env, Launch.Output);
        EXPECT_GT(Pid, 0);
        return Pid;
    }
    // Shorthand for a start with only arguments and an interval, run as ourselves with output
    // inherited.
    pid_t Start(const std::vector<std::string>& Args, int32_t IntervalMs = 50) const
    {
        return Start(TLaunch{.Args = Args, .IntervalMs = IntervalMs});
    }

  private:
    TestSupport::TTempDir FDir;
};

using TestSupport::WaitExit;

// A missing logs folder gives an empty list through the error code instead of throwing; sorting
// keeps the order the same from call to call.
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
std::string WaitForLog(const fs::path& DataFolder, const std::string& Text,
                       std::chrono::milliseconds Timeout = 5s)
{
    // The do-while reads the logs at least once, even with a zero timeout.
    const auto Deadline = TClock::now() + Timeout;
    do {
        for (const auto& File : LogFiles(DataFolder)) {
            const std::string Content = TestSupport::ReadAll(File);
            if (Content.find(Text) != std::string::npos)
                return Content;
        }
        std::this_thread::sleep_for(10ms);
    } while (TClock::now() < Deadline);
    // Empty on timeout, which is why callers check empty().
    return {};
}

// A first instance that runs until the scope ends (SIGTERM, then an orderly exit expected).
class TRunningInstance {
  public:
    explicit TRunningInstance(const TUserWorld& World, const std::vector<std::string>& Args = {},
                              std::chrono::milliseconds Timeout = 5s)
        : TRunningInstance(World, TLaunch{.Args = Args}, Timeout)
    {
    }
    // Ready is true only if that line shows up within Timeout.
    TRunningInstance(const TUserWorld& World, const TLaunch& Launch, std::chrono::milliseconds Timeout = 5s)
        : FPid(World.Start(Launch))
    {
        // Logged after the termination watch is installed: from here on SIGTERM shuts down in order.
        Ready = !WaitForLog(World.DataFolder(), "No supported .NET version found.", Timeout).empty();
    }
    // Signals only an instance still counted as running; WaitEnd sets FPid to 0, so an instance
    // already stopped is not signalled again.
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
    // Signal, when given, receives the signal that ended the process, as the crash test needs.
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
    // The replays folder, lock file and socket all exist once Ready is true.
    EXPECT_TRUE(fs::is_directory(World.DataFolder() / "replays"));
    EXPECT_TRUE(fs::exists(World.Runtime() / "QorvaRunning.lock"));
    EXPECT_TRUE(fs::exists(World.Runtime() / "QorvaRunning.sock"));

    EXPECT_EQ(First.Stop(), 0);
    const auto Logs = LogFiles(World.DataFolder());
    // A single start writes a single log file.
    ASSERT_EQ(Logs.size(), 1U);
    const std::string Log = TestSupport::ReadAll(Logs[0]);
    const auto Lines = [&] {
        std::vector<std::string> Result;
        size_t Start = 0;
        // Splits on '\n'; a last line without a newline is left out.
        for (size_t End; (End = Log.find('\n', Start)) != std::string::npos; Start = End + 1)
            Result.push_back(Log.substr(Start, End - Start));
        return Result;
    }();
    ASSERT_GE(Lines.size(), 5U);
    // "yyyy-mm-dd hh-nn-ss-zzz:   " then the message.
    auto Message = [](const std::string& Line) { return Line.substr(Line.find(":   ") + 4); };
    // The first four lines come in this order: version, platform, elevation and command line.
    EXPECT_EQ(Message(Lines[0]), "Quillane2 version: 2.9.0");
    EXPECT_EQ(Message(Lines[1]), "Platform: Linux");
    EXPECT_EQ(Message(Lines[2]), std::string("Elevated: ") + (::geteuid() == 0 ? "yes" : "no"));
    EXPECT_EQ(Message(Lines[3]).rfind("Cmd line: ", 0), 0U);
    EXPECT_NE(Message(Lines[3]).find("--some-switch"), std::string::npos);
    EXPECT_EQ(Message(Lines.back()), "Application terminated");
    // The socket goes with the instance; the lock file stays but nobody holds it.
    EXPECT_FALSE(fs::exists(World.Runtime() / "QorvaRunning.sock"));
    const std::string Settings = TestSupport::ReadAll(World.DataFolder() / "settings.ini");
    // Written with its defaults on first start, since the settings file did not exist before.
    EXPECT_NE(Settings.find("ClientVersions=48"), std::string::npos);
    // The match database was made from its template on this first start.
    EXPECT_EQ(TestSupport::ReadAll(World.DataFolder() / "games_new.db").substr(0, 16),
              std::string("SQLite format 3\0", 16));
    EXPECT_NE(Log.find("Start-up step: match database"), std::string::npos);
}

TEST(StartupE2E, SecondStartHandsItsReplayFileOverAndExitsAtOnce)
{
    TUserWorld World;
    TRunningInstance First(World);
    ASSERT_TRUE(First.Ready);

    // Not a real file: the argument is handed over as given, non-ASCII included.
    const std::string Replay = (World.Root() / "Spiele ü" / "EUW1-12345.lrf").string();
    const auto Begin = TClock::now();
    // A long interval between attempts: handing over must not wait for a second one.
    const pid_t Second = World.Start({Replay}, 10000);
    // Allowed 15 s to exit, but checked against 8 s below.
    EXPECT_EQ(WaitExit(Second, 15s), 0);
    // The bound sits under the 10 s interval, so a start that needed a second attempt would take
    // at least 10 s and fail here.
    EXPECT_LT(TClock::now() - Begin, 8s);

    EXPECT_FALSE(
        WaitForLog(World.DataFolder(), "Argument received from another instance: " + Replay).empty());
    // The second start wrote no log of its own.
    EXPECT_EQ(LogFiles(World.DataFolder()).size(), 1U);
}

TEST(StartupE2E, SecondStartWithoutArgumentGivesUpAfterItsAttempts)
{
    TUserWorld World;
    TRunningInstance First(World);
    ASSERT_TRUE(First.Ready);

    const auto Begin = TClock::now();
    // With an interval of 60 ms, eleven attempts include ten waits, so at least 600 ms.
    const pid_t Second = World.Start({}, 60);
    EXPECT_EQ(WaitExit(Second, 10s), 0);
    // Eleven attempts with ten waits of 60 ms between them.
    EXPECT_GE(TClock::now() - Begin, 600ms);
    // Only the first instance's log exists; a start that gives up writes none.
    EXPECT_EQ(LogFiles(World.DataFolder()).size(), 1U);
}

TEST(StartupE2E, UpdatedRestartWaitsForTheDataFolderAndTakesOverOnceTheOldInstanceEnds)
{
    TUserWorld World;
    auto First = std::make_unique<TRunningInstance>(World);
    ASSERT_TRUE(First->Ready);

    // An old instance that stays longer than the attempts last keeps its data folder.
    const pid_t Beside = World.Start({"--u"}, 20);
    // An interval of 20 ms makes the eleven attempts end long before First does, so this start is
    // refused with code 1.
    EXPECT_EQ(WaitExit(Beside, 5s), 1);
    EXPECT_EQ(LogFiles(World.DataFolder()).size(), 2U) << "the refused start's log, saying why";

    // Eleven attempts 300 ms apart: time enough for the old instance to go.
    const pid_t Second = World.Start({"--u"}, 300);
    // 400 ms is well inside the ten 300 ms waits, about 3 s, so Second is still waiting here.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(LogFiles(World.DataFolder()).size(), 2U) << "the updated instance must wait, not run beside";
    EXPECT_EQ(First->Stop(), 0);
    // Reset after Stop; the destructor then has no pid left to signal.
    First.reset();

    const auto Deadline = TClock::now() + 5s;
    while (LogFiles(World.DataFolder()).size() < 3 && TClock::now() < Deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(LogFiles(World.DataFolder()).size(), 3U);
    // A short wait before WNOHANG, whose 0 means the process is still alive.
    std::this_thread::sleep_for(100ms);
    int Status = 0;
    EXPECT_EQ(::waitpid(Second, &Status, WNOHANG), 0) << "the updated instance must keep running";
    // It took the hand-over socket too.
    const pid_t Third = World.Start({(World.Root() / "x.lrf").string()}, 2000);
    // The third start exits 0 only if its argument could be handed to Second.
    EXPECT_EQ(WaitExit(Third, 5s), 0);
    EXPECT_FALSE(WaitForLog(World.DataFolder(), "Argument received from another instance").empty());
    ::kill(Second, SIGTERM);
    EXPECT_EQ(WaitExit(Second, 5s), 0);
}

TEST(StartupE2E, TwoInstancesNeverShareADataFolderWhateverTheirRuntimeFolders)
{
    // An elevated copy keeps its lock and socket elsewhere than the user's normal start does.
    TUserWorld World;
    TRunningInstance First(World);
    ASSERT_TRUE(First.Ready);
    // A second runtime folder, with a space in its name and the same 0700 mode, so lock and socket
    // are not shared and only the data folder can refuse the start.
    const fs::path OtherRuntime = World.Root() / "elevated run";
    fs::create_directories(OtherRuntime);
    ::chmod(OtherRuntime.c_str(), 0700);

    const fs::path Output = World.Root() / "second.txt";
    const pid_t Second = World.Start(TLaunch{.IntervalMs = 20, .Runtime = OtherRuntime, .Output = Output});
    EXPECT_EQ(WaitExit(Second, 10s), 1);
    const std::string Said = TestSupport::ReadAll(Output);
    EXPECT_NE(Said.find("already uses the data folder"), std::string::npos) << Said;
    // The refusal names the pid of the instance holding the folder.
    EXPECT_NE(Said.find("process " + std::to_string(First.Pid())), std::string::npos) << Said;
    EXPECT_FALSE(WaitForLog(World.DataFolder(), "already uses the data folder").empty()) << "and in a log";
    int Status = 0;
    // WNOHANG returning 0 means the first instance is still alive.
    EXPECT_EQ(::waitpid(First.Pid(), &Status, WNOHANG), 0) << "the first instance runs on";
    EXPECT_EQ(First.Stop(), 0);
}

TEST(StartupE2E, AHandOverGetsThroughWhileOtherPeersStall)
{
    TUserWorld World;
    TRunningInstance First(World);
    ASSERT_TRUE(First.Ready);
    std::vector<int> Stalled;
    // Twenty connections that send nothing hold the socket open while the real hand-over comes in.
    for (int I = 0; I < 20; ++I) {
        const int Handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un Address{};
        Address.sun_family = AF_UNIX;
        // The zeroed address and the length one short of the field keep sun_path terminated.
        std::strncpy(Address.sun_path, (World.Runtime() / "QorvaRunning.sock").c_str(),
                     sizeof(Address.sun_path) - 1);
        ASSERT_EQ(::connect(Handle, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
        Stalled.push_back(Handle);
    }
    const std::string Replay = (World.Root() / "EUW1-99.lrf").string();
    const pid_t Second = World.Start({Replay}, 2000);
    // Only one attempt fits in the 10 s wait alongside the 2 s interval, so the hand-over must get
    // through despite the stalled peers.
    EXPECT_EQ(WaitExit(Second, 10s), 0);
    EXPECT_FALSE(
        WaitForLog(World.DataFolder(), "Argument received from another instance: " + Replay).empty());
    for (const int Handle : Stalled)
        ::close(Handle);
}

TEST(StartupE2E, HelpAndVersionAnswerOnStdoutWithoutADisplay)
{
    TUserWorld World;
    for (const char* Switch : {"--version", "--help"}) {
        const fs::path Output = World.Root() / "out.txt";
        // No display of any kind: a window could not even be tried.
        const pid_t Pid = World.Start(TLaunch{
            .Args = {Switch}, .Output = Output, .Env = {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}});
        EXPECT_EQ(WaitExit(Pid, 5s), 0) << Switch;
        const std::string Said = TestSupport::ReadAll(Output);
        // Both switches begin with the same version line.
        EXPECT_EQ(Said.rfind("Quillane2 2.9.0 (5.9.0)\n", 0), 0U) << Said;
        if (std::string(Switch) == "--help") {
            EXPECT_NE(Said.find("Usage: quillane2"), std::string::npos) << Said;
        }
    }
    // Neither switch may create a data folder, log or lock.
    EXPECT_TRUE(fs::is_empty(World.Home())) << "no data folder, no log";
    EXPECT_TRUE(fs::is_empty(World.Runtime())) << "no lock";
}

TEST(StartupE2E, ASettingsFileOrStoreThatIsAFolderIsReportedAndTheProgramRunsOnDefaults)
{
    TUserWorld World;
    // Folders sit where the settings file and the per-user store would be.
    fs::create_directories(World.DataFolder() / "settings.ini");
    fs::create_directories(World.Config() / "Brindlecote" / "Quillane2.json");
    const fs::path Output = World.Root() / "out.txt";
    TRunningInstance First(World, TLaunch{.Output = Output});
    ASSERT_TRUE(First.Ready);
    const std::string Said = TestSupport::ReadAll(Output);
    const std::string Log = WaitForLog(World.DataFolder(), "No supported .NET version found.");
    for (const std::string& Text :
         {"The settings file \"" + (World.DataFolder() / "settings.ini").string() +
              "\" cannot be used (a folder is in its place)",
          "The per-user store \"" + (World.Config() / "Brindlecote" / "Quillane2.json").string() +
              "\" cannot be used (a folder is in its place)"}) {
        // Each message must appear both on the captured output and in the log.
        EXPECT_NE(Said.find(Text), std::string::npos) << Said;
        EXPECT_NE(Log.find(Text), std::string::npos) << Log;
    }
    EXPECT_EQ(First.Stop(), 0);
}

TEST(StartupE2E, StartsThatCannotRunSayWhyAndExitNonZero)
{
    struct TCase {
        const char* Name;
        std::function<void(TUserWorld&, TLaunch&)> Prepare;
        const char* Said;
    };
    const TCase Cases[] = {
        {"data folder not writable, no way to elevate",
         [](TUserWorld& World, TLaunch&) {
             // The folder is handed to the unprivileged user first, then made read and enter only
             // (0500), so its owner cannot write to it.
             fs::create_directories(World.DataFolder());
             World.GiveTo(UnprivilegedUid());
             ::chmod(World.DataFolder().c_str(), 0500);
         },
         "cannot be written and Quillane2 could not restart with administrator rights: pkexec"},
        {"data folder not writable with any rights",
         [](TUserWorld& World, TLaunch& Launch) {
             Halix::TUserStore("Software\\Brindlecote\\Quillane2", World.Config().string())
                 .WriteString("DataPath", "/proc/no such data folder/");
             World.GiveTo(UnprivilegedUid());
             Launch.Unprivileged = ::geteuid() != 0; // root cannot write it either
         },
         "The data folder \"/proc/no such data folder/\" cannot be written"},
        {"no private runtime folder",
         [](TUserWorld& World, TLaunch& Launch) {
             // A plain file is placed at tmp/quillane2-<uid>, and XDG_RUNTIME_DIR is removed below
             // so TMPDIR is the only lead.
             fs::create_directories(World.Root() / "tmp");
             TestSupport::WriteAll(World.Root() / "tmp" / ("quillane2-" + std::to_string(UnprivilegedUid())),
                                   "");
             World.GiveTo(UnprivilegedUid());
             Launch.Env = {"XDG_RUNTIME_DIR=", "TMPDIR=" + (World.Root() / "tmp").string()};
         },
         "cannot tell whether it already runs: no private runtime folder"},
    };
    for (const auto& Case : Cases) {
        TUserWorld World;
        TLaunch Launch;
        // Each case starts unprivileged unless Prepare changes it; Prepare runs after Output is
        // set and before the start.
        Launch.Unprivileged = true;
        Launch.Output = World.Root() / "out.txt";
        Case.Prepare(World, Launch);
        const pid_t Pid = World.Start(Launch);
        EXPECT_EQ(WaitExit(Pid, 10s), 1) << Case.Name;
        const std::string Said = TestSupport::ReadAll(Launch.Output);
        EXPECT_NE(Said.find(Case.Said), std::string::npos) << Case.Name << ": " << Said;
    }
}

TEST(StartupE2E, AStuckElevationRequestStopsOneStartNotEveryLaterOne)
{
    // Without pkexec the restart cannot even be tried; with one the user may cancel it (126).
    for (const bool Cancelled : {false, true}) {
        TUserWorld World;
        fs::create_directories(World.DataFolder());
        // Root=1 makes the start ask to restart elevated.
        TestSupport::WriteAll(World.DataFolder() / "settings.ini", "[Elevation]\nRoot=1\n");
        if (Cancelled) {
            TestSupport::WriteAll(World.Root() / "bin" / "pkexec", "#!/bin/sh\nexit 126\n");
            ::chmod((World.Root() / "bin" / "pkexec").c_str(), 0755);
        }
        World.GiveTo(UnprivilegedUid());
        TLaunch Launch;
        Launch.Unprivileged = true;
        Launch.Output = World.Root() / "out.txt";
        const pid_t Pid = World.Start(Launch);
        if (Cancelled) {
            // The cancelled case ends with 0 as the comment says, handed to the elevated start.
            EXPECT_EQ(WaitExit(Pid, 10s), 0) << "handed to the elevated start";
        } else {
            EXPECT_EQ(WaitExit(Pid, 10s), 1);
            EXPECT_NE(
                TestSupport::ReadAll(Launch.Output).find("restart with administrator rights but could not"),
                std::string::npos)
                << TestSupport::ReadAll(Launch.Output);
            EXPECT_FALSE(WaitForLog(World.DataFolder(), "Failed to restart elevated (pkexec").empty());
        }
        // The next start must run normally, and settings.ini must hold Root=0 afterwards, so one
        // failed elevation does not block every later start.
        TRunningInstance Next(World, TLaunch{.Unprivileged = true});
        EXPECT_TRUE(Next.Ready) << (Cancelled ? "after a cancelled elevation" : "after an impossible one");
        EXPECT_NE(TestSupport::ReadAll(World.DataFolder() / "settings.ini").find("Root=0"),
                  std::string::npos);
    }
}

TEST(StartupE2E, BrowserSubProcessCreatesNothing)
{
    TUserWorld World;
    // A start with renderer switches must exit 0 and leave home, config and runtime folders empty.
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
        // Timeout of 1 s: Ready waits on the Documents folder, which must stay unused, while the
        // log goes to the chosen folder.
        TRunningInstance First(World, TLaunch{}, 1s);
        EXPECT_FALSE(First.Ready) << "the Documents folder must not be used";
        EXPECT_FALSE(WaitForLog(Chosen, "Platform: Linux").empty());
    }
    // A relative value (a bare "C:" on Windows) falls back to Documents.
    ASSERT_TRUE(Store.WriteString("DataPath", "relative/data"));
    // Ready here means the relative path was rejected and Documents was used.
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
        // The signal is taken from the exit status and must be the SIGSEGV that was sent.
        First.WaitEnd(&Signal);
        EXPECT_EQ(Signal, SIGSEGV);
    }
    std::vector<fs::path> Reports;
    for (const auto& Entry : fs::directory_iterator(World.DataFolder() / "crash reports"))
        Reports.push_back(Entry.path());
    // Exactly one report for the one crash.
    ASSERT_EQ(Reports.size(), 1U);
    const std::string Report = TestSupport::ReadAll(Reports[0]);
    EXPECT_NE(Report.find("Quillane2 crash report"), std::string::npos);
    EXPECT_NE(Report.find("SIGSEGV"), std::string::npos);
    EXPECT_NE(Report.find("Backtrace:"), std::string::npos);
    // The last log lines of the crashed run.
    EXPECT_NE(Report.find("No supported .NET version found."), std::string::npos);

    {
        TRunningInstance Second(World);
        // The next start offers the report and logs that it did.
        EXPECT_FALSE(WaitForLog(World.DataFolder(), "Crash report offered").empty());
        EXPECT_EQ(Second.Stop(), 0);
    }
    // The logs are removed so that the third start's log is the only one left.
    for (const auto& File : LogFiles(World.DataFolder()))
        fs::remove(File);
    {
        TRunningInstance Third(World);
        ASSERT_TRUE(Third.Ready);
        EXPECT_EQ(Third.Stop(), 0);
    }
    const auto Logs = LogFiles(World.DataFolder());
    ASSERT_EQ(Logs.size(), 1U);
    // The third start's log mentions no crash report, so it was offered once only.
    EXPECT_EQ(TestSupport::ReadAll(Logs[0]).find("Crash report"), std::string::npos);
}

#endif
