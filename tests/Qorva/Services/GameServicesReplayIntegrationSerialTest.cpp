// A replay through the real game running service: the stand-in game client started by the
// playback is found as the game, the replay's server learns its game loop from the service and
// is stopped when the client exits. Serial: it looks for the game by its fixed executable name.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/ThreadManager.h"
#include "HeadlessPump.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Services/GameRunningService.h"
#include "Qorva/Utils/LoL.h"
#include "TestSupport.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace Qorva;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(GameServicesReplayTest, ReplayLearnsItsGameLoopAndItsServerStopsWhenTheGameEnds)
{
    auto Pump = TestSupport::HeadlessPump();
    TServiceManager::ResetForTests();
    Halix::TThreadManager::ResetForTests();
    TestSupport::TTempDir Dir;
    TScopedSettings Settings((Dir / "settings.ini").string());
    Settings.Store().WriteString("General", "WineLauncher", Fakes::FakeWineProgram());
    Fakes::TGameTree Tree(Dir.Path());
    SetRootDirectory(Tree.Root());
    SetReplayServerPorts({0});
    ::setenv("STANDIN_REPORT", (Dir / "report.json").c_str(), 1);
    ::setenv("STANDIN_MAX_POLL_MS", "20", 1);
    ::setenv("STANDIN_TIMEOUT_MS", "15000", 1);
    Halix::TLogFile Log(Dir.Path().string() + "/", "Test");
    Halix::SetProgramLog(&Log);

    // Recorded from the middle of the game: the client is joined at chunk 8 only once the server
    // knows that its game loop began.
    constexpr int64_t GameId = 4300000001;
    SpectatorFixture::TReplayFile R;
    R.GameId = GameId;
    R.ClientVersion = "8.5.219.1000";
    R.Chunks = SpectatorFixture::Range(8, 20);
    R.KeyFrames = SpectatorFixture::Range(3, 9);
    SpectatorFixture::Write(Dir / "late.lrf", R);

    TGameRunningService Service({}, {1ms, 1ms});
    const TPlaybackResult Playback = OpenReplayFile((Dir / "late.lrf").string());
    ASSERT_NE(Playback.Process, 0) << Playback.Message;
    std::shared_ptr<TGame> Game;
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < Deadline) {
        Service.PerformTask();
        if (!Game && CurrentGame()->Ongoing)
            Game = CurrentGame();
        if (Game && !Game->Ongoing)
            break;
        Pump([] { return false; }, 20ms);
    }
    ASSERT_NE(Game, nullptr);
    EXPECT_FALSE(Game->Ongoing);
    EXPECT_TRUE(Game->Replay);
    EXPECT_TRUE(Game->Observer);
    EXPECT_EQ(Game->Id, GameId);
    EXPECT_FALSE(HasReplayServer(GameId));
    EXPECT_FALSE(TServiceManager::IsActive(ConditionReplayPlaying));

    const auto Report = nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    ASSERT_TRUE(Report.is_object());
    EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
    EXPECT_EQ(Report["start"]["chunkId"], 8);
    for (int32_t Id = 8; Id <= 20; ++Id)
        EXPECT_TRUE(Report["chunks"].contains(std::to_string(Id))) << Id;
    bool Finished = false;
    for (const auto& Line : Log.Lines())
        Finished = Finished || Line.find("Game finished") != std::string::npos;
    EXPECT_TRUE(Finished);

    Halix::TThreadManager::TerminateThreads(nullptr);
    Halix::TThreadManager::ResetForTests();
    StopAllReplayServers();
    SetReplayServerPorts({});
    SetCurrentGame(nullptr);
    Halix::SetProgramLog(nullptr);
    TServiceManager::ResetForTests();
    ResetGamePaths();
    ::unsetenv("STANDIN_REPORT");
    ::unsetenv("STANDIN_MAX_POLL_MS");
    ::unsetenv("STANDIN_TIMEOUT_MS");
}
