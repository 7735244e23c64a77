// The desktop program given a replay file plays it: the stand-in game client installed in a test
// game tree is started against the local spectator server and receives the whole replay, both
// when the file is on the first start's command line and when a second start hands it over.
// The server's five ports are a block nothing else holds (the deployment setting
// SpectatorFirstPort), not the usual 8082-8086.
#include "Qorva/Classes/BaseDatabase.h"
#include "Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeSpectatorServer.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#ifdef QUILLANE_HAVE_UI

namespace fs = std::filesystem;
using namespace SpectatorFixture;
using namespace std::chrono_literals;

namespace {

class DesktopPlayTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Tree = std::make_unique<Fakes::TGameTree>(Dir / "games");
        for (const auto& Folder : {Home(), Dir / "config", Dir / "run"})
            fs::create_directories(Folder);
        ::chmod((Dir / "run").c_str(), 0700);
        // The data folder is the Documents fallback; the game is the test tree, started through
        // the stand-in for wine.
        TestSupport::WriteAll(Data() / "settings.ini", "[General]\nWineLauncher=" + Fakes::FakeWineProgram() +
                                                           "\nRootDirectory=" + Tree->Root() + "\n");
        R.ClientVersion = "8.5.219.1000"; // the installed game's patch
        R.Chunks = Range(1, 12);
        R.KeyFrames = Range(1, 6);
        Write(Dir / "game.lrf", R);
    }
    void TearDown() override
    {
        for (pid_t Pid : Started)
            if (::kill(Pid, SIGTERM) == 0) // not yet collected
                TestSupport::WaitExit(Pid, 10s);
    }

    fs::path Home() const { return Dir / "home"; }
    fs::path Data() const { return Home() / "Documents" / "Quillane2"; }
    fs::path LogFile() const
    {
        std::error_code Ec;
        for (const auto& Entry : fs::directory_iterator(Data() / "logs", Ec))
            return Entry.path();
        return {};
    }

    pid_t Start(const std::vector<std::string>& Args)
    {
        std::vector<std::string> Env = {
            "HOME=" + Home().string(),
            "XDG_CONFIG_HOME=" + (Dir / "config").string(),
            "XDG_RUNTIME_DIR=" + (Dir / "run").string(),
            "QT_QPA_PLATFORM=offscreen",
            "QUILLANE2_HANDOVER_INTERVAL_MS=50",
            "PATH=/usr/bin:/bin",
            "STANDIN_REPORT=" + (Dir / "report.json").string(),
            "STANDIN_MAX_POLL_MS=20",
            "STANDIN_TIMEOUT_MS=20000",
            Qorva::DeploymentEnvironmentName(Qorva::DeploymentKey::SpectatorFirstPort) + "=" +
                std::to_string(FirstPort)};
        std::vector<std::string> Argv = {std::string(QUILLANE_BINARY_DIR) + "/src/quillane2"};
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        const pid_t Pid = TestSupport::Spawn(Argv, Env);
        EXPECT_GT(Pid, 0);
        Started.push_back(Pid);
        return Pid;
    }

    // The stand-in's report once it has written one (it does so when it exits).
    nlohmann::json WaitForReport(std::chrono::milliseconds Timeout = 30s) const
    {
        const auto Deadline = std::chrono::steady_clock::now() + Timeout;
        while (std::chrono::steady_clock::now() < Deadline) {
            auto Report = nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
            if (Report.is_object())
                return Report;
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    void ExpectWholeReplay(const nlohmann::json& Report) const
    {
        ASSERT_TRUE(Report.is_object()) << "the stand-in game client reported nothing";
        EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
        for (int32_t Id : R.Chunks)
            EXPECT_EQ(Report["chunks"].value(std::to_string(Id), std::string()),
                      Fakes::Sha256Hex(BlobBytes('C', Id, R.ChunkSize)))
                << "chunk " << Id;
        for (int32_t Id : R.KeyFrames)
            EXPECT_EQ(Report["keyFrames"].value(std::to_string(Id), std::string()),
                      Fakes::Sha256Hex(BlobBytes('K', Id, R.KeyFrameSize)))
                << "key frame " << Id;
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Fakes::TGameTree> Tree;
    TReplayFile R;
    std::vector<pid_t> Started;
    const uint16_t FirstPort = TestSupport::FreePortBlock(5);
};

// True once nothing listens on Port any more (within Timeout).
bool PortClosesWithin(uint16_t Port, std::chrono::milliseconds Timeout)
{
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (TestSupport::PortAnswers(Port))
        if (std::chrono::steady_clock::now() > Deadline)
            return false;
        else
            std::this_thread::sleep_for(50ms);
    return true;
}

TEST_F(DesktopPlayTest, ReplayOnTheCommandLineIsPlayedAndItsServerStopsWithTheGame)
{
    Start({(Dir / "game.lrf").string()});
    const auto Report = WaitForReport();
    ExpectWholeReplay(Report);
    EXPECT_EQ(Report["mode"]["verb"], "replay");
    EXPECT_TRUE(PortClosesWithin(FirstPort, 5s)) << "the spectator server outlived its game";
}

TEST_F(DesktopPlayTest, LateReplayIsAnnouncedWholeOnceTheGameLoopBegins)
{
    R.Chunks = Range(8, 20); // recorded from the middle: first playable chunk 8, key frame 3
    R.KeyFrames = Range(3, 9);
    Write(Dir / "game.lrf", R);
    Start({(Dir / "game.lrf").string()});
    const auto Report = WaitForReport();
    ASSERT_TRUE(Report.is_object());
    EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
    EXPECT_EQ(Report["mode"]["verb"], "spectator");
    EXPECT_EQ(Report["start"]["chunkId"], 8);
    for (int32_t Id : R.Chunks)
        EXPECT_EQ(Report["chunks"].value(std::to_string(Id), std::string()),
                  Fakes::Sha256Hex(BlobBytes('C', Id, R.ChunkSize)))
            << "chunk " << Id;
    EXPECT_TRUE(PortClosesWithin(FirstPort, 5s));
}

TEST_F(DesktopPlayTest, EveryLateReplayOfOneRunIsJoinedWhereItsRecordingStarts)
{
    // The first late replay's game loop must not count for the next one: each is told only of
    // its first playable chunk until its own client has loaded.
    R.Chunks = Range(8, 20);
    R.KeyFrames = Range(3, 9);
    Write(Dir / "first.lrf", R);
    R.GameId += 1;
    Write(Dir / "second.lrf", R);
    Start({(Dir / "first.lrf").string()});
    for (const char* Name : {"first.lrf", "second.lrf"}) {
        SCOPED_TRACE(Name);
        if (std::string(Name) == "second.lrf") {
            const pid_t Second = Start({(Dir / Name).string()}); // handed over to the running one
            EXPECT_EQ(TestSupport::WaitExit(Second, 10s), 0);
            Started.pop_back();
        }
        const auto Report = WaitForReport();
        ASSERT_TRUE(Report.is_object());
        EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
        EXPECT_EQ(Report["mode"]["gameId"],
                  std::to_string(R.GameId - (std::string(Name) == "first.lrf" ? 1 : 0)));
        EXPECT_EQ(Report["start"]["chunkId"], 8);
        EXPECT_EQ(Report["start"]["keyFrameId"], 3);
        fs::remove(Dir / "report.json");
        EXPECT_TRUE(PortClosesWithin(FirstPort, 5s));
    }
}

TEST_F(DesktopPlayTest, ReplayHandedOverBySecondStartIsPlayed)
{
    Start({});
    // The second start hands the file over and ends at once; the first one plays it.
    std::this_thread::sleep_for(500ms);
    const pid_t Second = Start({(Dir / "game.lrf").string()});
    EXPECT_EQ(TestSupport::WaitExit(Second, 10s), 0);
    Started.pop_back();
    ExpectWholeReplay(WaitForReport());
    // The handed-over file's game is in the match database now, linked to the file: the game
    // list shows it.
    Qorva::TBaseDatabase Games((Data() / "games_new.db").string());
    std::string Linked;
    for (const auto Deadline = std::chrono::steady_clock::now() + 10s;
         Linked.empty() && std::chrono::steady_clock::now() < Deadline; std::this_thread::sleep_for(50ms))
        for (auto Q = Games.OpenQuery({"SELECT replayName FROM match WHERE gameId = ?", {R.GameId}});
             !Q->Eof(); Q->Next())
            Linked = Q->AsString("replayName");
    EXPECT_EQ(Linked, (Dir / "game.lrf").string()) << TestSupport::ReadAll(LogFile());
}

} // namespace

#endif
