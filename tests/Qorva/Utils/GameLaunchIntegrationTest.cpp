// Starting the game: the launcher stands where wine stands and runs the stand-in game client,
// which plays against a fake spectator server and reports what it did.
#include "Halix/Classes/IniFile.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Global.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLLauncher.h"
#include "Qorva/Utils/LoLSettings.h"
#include "TestSupport.h"
#include "fakes/FakeSpectatorServer.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace Qorva;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the object's lifetime and on destruction restores the earlier
// value, or removes the variable if it had none. Locals are destroyed before fixture members, so a
// test's own STANDIN_TIMEOUT_MS first reverts to the fixture's value and then to the value from
// before the test.
class TScopedEnv {
  public:
    TScopedEnv(const char* Name, const std::string& Value) : FName(Name)
    {
        // The value is copied before setenv, which may overwrite the storage that getenv's pointer
        // refers to.
        if (const char* Old = std::getenv(Name))
            FOld = Old;
        ::setenv(Name, Value.c_str(), 1);
    }
    ~TScopedEnv()
    {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; each use in this file passes
    // a literal.
    const char* FName;
    std::optional<std::string> FOld;
};

// Members are built in declaration order. Dir comes first, so the settings file, the game tree and
// the report path all lie inside it. The variables are set before any launched process inherits
// them. Destruction runs in reverse, so Dir is removed last.
class GameLaunchIntegrationTest : public ::testing::Test {
  protected:
    TestSupport::TTempDir Dir;
    TScopedSettings Store{(Dir / "settings.ini").string()};
    Fakes::TGameTree Tree{Dir.Path()};
    fs::path Report = Dir / "report.json";
    // The launched process learns from this variable where to write its report; WaitForReport
    // polls the same path.
    TScopedEnv ReportEnv{"STANDIN_REPORT", Report.string()};
    TScopedEnv PollEnv{"STANDIN_MAX_POLL_MS", "150"};
    TScopedEnv TimeoutEnv{"STANDIN_TIMEOUT_MS", "10000"};

    // Clears game paths and services left by earlier tests. It then makes the WineLauncher setting
    // name the program from Fakes::FakeWineProgram and makes the tree's root the root directory,
    // so GamePaths() resolves inside the temporary tree.
    void SetUp() override
    {
        ResetGamePaths();
        TServiceManager::ResetForTests();
        Store.Store().WriteString("General", "WineLauncher", Fakes::FakeWineProgram());
        SetRootDirectory(Tree.Root());
    }
    void TearDown() override { ResetGamePaths(); }

    // The report, once the stand-in has written it.
    Halix::TJson WaitForReport()
    {
        // A timeout does not fail here: the file is read and parsed as it stands, and the caller's
        // checks on the result are what fail.
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!fs::exists(Report) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Halix::JsonParseObject(TestSupport::ReadAll(Report));
    }

    // The game executable as Wine shows it.
    std::string WindowsExe() const
    {
        // Example: with the prefix at /t/pfx and the executable at /t/pfx/drive_c/Games/Game.exe,
        // Relative is Games/Game.exe, then Games\Game.exe, and the result is C:\Games\Game.exe.
        std::string Relative = Tree.GameExecutable().lexically_relative(Tree.Prefix() / "drive_c").string();
        for (char& C : Relative)
            if (C == '/')
                C = '\\';
        return "C:\\" + Relative;
    }
};

} // namespace

// The region goes in as "euw" and must reach the mode string as EUW1.
TEST_F(GameLaunchIntegrationTest, CompleteReplayIsFetchedToTheEnd)
{
    Fakes::TFakeSpectatorServer Server;
    Server.Start();
    const Fakes::TFakeGame& G = Server.Game();
    ASSERT_GT(
        StartReplayGame(GamePaths().GameExecutable, "replay", G.Key, "euw", G.GameId, Server.Port()).Process,
        0);
    const Halix::TJson R = WaitForReport();
    // The -1 default makes a report without exitCode fail; on failure the whole report is printed.
    ASSERT_EQ(Halix::JsonInt(R, "exitCode", -1), 0) << R.dump(2);

    const std::string Mode = "replay 127.0.0.1:" + std::to_string(Server.Port()) + " " + G.Key + " " +
                             std::to_string(G.GameId) + " EUW1";
    EXPECT_EQ(Halix::JsonStr(R, "arguments[0]"), WindowsExe());
    // Index 4 is the mode: the executable comes first, then the fixed parameters that
    // GameParameters puts before the mode.
    EXPECT_EQ(Halix::JsonStr(R, "arguments[4]"), Mode);
    // fs::canonical resolves links, so the check holds when the temporary directory is reached
    // through one.
    EXPECT_EQ(Halix::JsonStr(R, "workingDirectory"), fs::canonical(Tree.GameFolder()).string());

    // The order a game client asks in: version, metadata, chunk information, start-up chunks,
    // the first key frame, then the game.
    const std::string P = "EUW1/" + std::to_string(G.GameId) + "/";
    const auto Paths = Server.RequestedPaths();
    ASSERT_GE(Paths.size(), 6u);
    EXPECT_EQ(Paths[0], "version");
    EXPECT_EQ(Paths[1], "getGameMetaData/" + P + "1/token");
    EXPECT_EQ(Paths[2], "getLastChunkInfo/" + P + "0/token");
    EXPECT_EQ(Paths[3], "getGameDataChunk/" + P + "1/token");
    EXPECT_EQ(Paths[4], "getGameDataChunk/" + P + "2/token");
    EXPECT_EQ(Paths[5], "getKeyFrame/" + P + "1/token");
    // Each chunk up to the end must appear under its decimal id with the SHA-256 hex of the
    // server's bytes for it; the size check on keyFrames below rules out extra key frames.
    for (int32_t C = 1; C <= G.EndGameChunkId; ++C)
        EXPECT_EQ(Halix::JsonStr(R, "chunks." + std::to_string(C)), Fakes::Sha256Hex(G.ChunkBytes(C))) << C;
    for (int32_t K = 1; K <= G.EndGameKeyFrameId(); ++K)
        EXPECT_EQ(Halix::JsonStr(R, "keyFrames." + std::to_string(K)), Fakes::Sha256Hex(G.KeyFrameBytes(K)))
            << K;
    EXPECT_EQ(Halix::JsonObject(R, "keyFrames").size(), static_cast<size_t>(G.EndGameKeyFrameId()));
}

// Five chunks exist at the start and the next follows after 120 ms, so the game is joined
// mid-stream rather than replayed from the beginning.
TEST_F(GameLaunchIntegrationTest, LiveGameIsJoinedWhereItStandsAndSeenAsTheGame)
{
    Fakes::TFakeGame Live;
    Live.LiveChunksAtStart = 5;
    Live.NextAvailableChunkMs = 120;
    Fakes::TFakeSpectatorServer Server(Live);
    Server.Start();
    const int32_t Pid =
        StartReplayGame(GamePaths().GameExecutable, "spectator", Live.Key, "EUW1", Live.GameId, Server.Port())
            .Process;
    ASSERT_GT(Pid, 0);

    // While it plays it is found as the game, under its path in this file system.
    bool Seen = false;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Seen && !fs::exists(Report) && std::chrono::steady_clock::now() < Deadline) {
        // Only the process with the launcher's pid counts; other processes may share the name.
        for (const auto& Info : Halix::FindProcesses(GamePaths().GameExeName))
            if (Info.ProcessId == Pid) {
                // Read in the middle of the launcher's exec, or just as the game ended, the command
                // line is empty: look again.
                const auto Arguments = Halix::SplitCommandLine(Halix::ReadCommandLineOfProcess(Pid));
                if (Arguments.empty())
                    continue;
                Seen = true;
                EXPECT_EQ(Info.FullPath, fs::canonical(Tree.GameExecutable()).string());
                EXPECT_EQ(Arguments.size(), 6u);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Not asserted, so the report below is still checked if the process was never caught running.
    EXPECT_TRUE(Seen);

    const Halix::TJson R = WaitForReport();
    ASSERT_EQ(Halix::JsonInt(R, "exitCode", -1), 0) << R.dump(2);
    EXPECT_EQ(Halix::JsonInt(R, "start.chunkId"), 5);
    EXPECT_EQ(Halix::JsonInt(R, "start.keyFrameId"), 2);
    std::vector<std::string> Chunks;
    const Halix::TJson Fetched = Halix::JsonObject(R, "chunks");
    for (auto It = Fetched.begin(); It != Fetched.end(); ++It)
        Chunks.push_back(It.key());
    // Startup chunks 1 and 2 come first, then the chunks from the join point 5 on; chunks 3 and 4
    // are never fetched.
    EXPECT_EQ(Chunks, (std::vector<std::string>{"1", "2", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(Halix::JsonObject(R, "keyFrames").size(), 3u); // 2, 3, 4

    // Its game log is where the program looks for it, and says that the game loop began.
    const std::string Log = FindGameLog(false);
    // Asserted first because fs::canonical throws on an empty or missing path.
    ASSERT_FALSE(Log.empty());
    EXPECT_EQ(fs::canonical(Log).string(), fs::canonical(Halix::JsonStr(R, "gameLog")).string());
    EXPECT_NE(TestSupport::ReadAll(Log).find("GAMESTATE_GAMELOOP Begin"), std::string::npos);
}

TEST_F(GameLaunchIntegrationTest, CommandLineForPort8084)
{
    // Whatever listens on 8084 (or nothing), the stand-in reports the command line it was given.
    TScopedEnv Quick{"STANDIN_REQUEST_TIMEOUT_MS", "300"};
    // Short limits let the run end soon if nothing answers on the port; both revert at the end of
    // the body, before TearDown.
    TScopedEnv Short{"STANDIN_TIMEOUT_MS", "1000"};
    ASSERT_GT(StartReplayGame(GamePaths().GameExecutable, "spectator", "abc", "euw", 4242, 8084).Process, 0);
    const Halix::TJson R = WaitForReport();
    // Each argument is quoted, the empty one as "", and the region "euw" appears as EUW1.
    EXPECT_EQ(
        Halix::JsonStr(R, "commandLine"),
        "\"" + WindowsExe() +
            "\" \"8394\" \"LoLLauncher.exe\" \"\" \"spectator 127.0.0.1:8084 abc 4242 EUW1\" \"-UseRads\"");
}

TEST_F(GameLaunchIntegrationTest, NothingStartsWithoutTheInstalledGame)
{
    fs::remove(Tree.GameExecutable());
    const TGameStart Start = StartReplayGame(Tree.GameExecutable().string(), "replay", "k", "euw", 1, 8082);
    EXPECT_EQ(Start.Process, 0);
    EXPECT_EQ(Start.Error, TGameStartError::NoGame);
    // Gives a process started in error time to write a report before the check that none exists.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(Report));
}

// Each pass copies All and turns off exactly one condition, so each condition alone is shown to
// block the helper.
TEST(GameLaunchTest, HelperConditions)
{
    THelperConditions All{true, true, true, true, "8.5.220.3190"};
    EXPECT_TRUE(ShouldUseHelper(All));
    for (int Missing = 0; Missing < 5; ++Missing) {
        THelperConditions C = All;
        switch (Missing) {
        case 0:
            C.AllowHelper = false;
            break;
        case 1:
            C.DotNetAvailable = false;
            break;
        case 2:
            C.HelperExists = false;
            break;
        case 3:
            C.ControlsEnabled = false;
            break;
        case 4:
            C.ExecutableVersion = "4.20.1.0";
            break; // must be strictly newer
        }
        EXPECT_FALSE(ShouldUseHelper(C)) << Missing;
    }
    All.ExecutableVersion = "4.20.1.1";
    EXPECT_TRUE(ShouldUseHelper(All));
    EXPECT_EQ(GameParameters("m"),
              (std::vector<std::string>{"8394", "LoLLauncher.exe", "", "m", "-UseRads"}));
}

TEST_F(GameLaunchIntegrationTest, HelperWatchdogEndsWithTheManagedThreads)
{
    // No game behind the port: the stand-in gives up soon. The helper is missing, which is logged.
    TScopedEnv Quick{"STANDIN_REQUEST_TIMEOUT_MS", "300"};
    TScopedEnv Short{"STANDIN_TIMEOUT_MS", "1000"};
    // Resets the thread manager so that TerminateThreads below meets only this test's threads.
    Halix::TThreadManager::ResetForTests();
    const auto Start = StartGameWithInjection("spectator 127.0.0.1:1 k 1 EUW1", GamePaths().GameExecutable,
                                              std::chrono::minutes(10));
    ASSERT_GT(Start.Process, 0);
    EXPECT_TRUE(StartingWithHelper());
    // At exit the watchdog stops with the other managed threads instead of outliving them.
    const auto Began = std::chrono::steady_clock::now();
    Halix::TThreadManager::TerminateThreads(nullptr);
    // The bound is far below the ten minutes passed to StartGameWithInjection, so the watchdog
    // must stop on termination rather than run out its time.
    EXPECT_LT(std::chrono::steady_clock::now() - Began, std::chrono::minutes(1));
    EXPECT_FALSE(StartingWithHelper());
    Halix::TThreadManager::ResetForTests();
    // Lets the launched process finish writing before Dir is removed.
    WaitForReport();
}
