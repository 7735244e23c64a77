// Starting a playback: which client plays a replay (installed game, replay client, patch first),
// what the user is told when nothing can start, and the reuse of a running server. The game is
// the stand-in game client, installed in a test game tree and started through the fake Wine.
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/ReplayServer.h"

#include "Halix/Classes/LogFile.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoL.h"
#include "SpectatorFixture.h"
#include "TestSupport.h"
#include "fakes/GameTree.h"

#include "Halix/Utils/Processes.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace Qorva;
using namespace SpectatorFixture;
namespace fs = std::filesystem;

namespace {

class TRecordingView final : public IPlaybackView {
public:
    void ShowErrorMessage(const std::string& Text) override { Errors.push_back(Text); }
    void ShowInfoMessage(const std::string& Text) override { Infos.push_back(Text); }
    std::vector<std::string> Errors, Infos;
};

class ReplayPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings = std::make_unique<TScopedSettings>((Dir / "settings.ini").string());
        Settings->Store().WriteString("General", "WineLauncher", Fakes::FakeWineProgram());
        Tree = std::make_unique<Fakes::TGameTree>(Dir.Path()); // installed game 8.5.220.3190
        SetRootDirectory(Tree->Root());
        ClientFolder = Dir / "replay client";
        fs::create_directories(ClientFolder);
        TestSupport::WriteAll(ClientFolder / "League of Legends.exe", Fakes::MakeVersionedExecutable({8, 4, 1, 1}));
        SetReplayClientDirectory(ClientFolder.string() + "/");
        SetReplayServerPorts({0});
        ::setenv("STANDIN_REPORT", (Dir / "report.json").c_str(), 1);
        ::setenv("STANDIN_MAX_POLL_MS", "20", 1);
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
        SetPlaybackView(&View);
    }
    void TearDown() override
    {
        StopAllReplayServers();
        SetReplayPatcherStart(nullptr);
        SetReplayDatabaseHooks({});
        SetReplayServerPorts({});
        SetPlaybackView(nullptr);
        Halix::SetProgramLog(nullptr);
        TServiceManager::ResetForTests();
        ResetGamePaths();
        ::unsetenv("STANDIN_REPORT");
        ::unsetenv("STANDIN_MAX_POLL_MS");
    }

    std::string WriteReplay(const std::string& ClientVersion, const std::string& Name = "game.lrf")
    {
        TReplayFile R;
        R.ClientVersion = ClientVersion;
        R.Chunks = Range(1, 12);
        R.KeyFrames = Range(1, 5);
        Write(Dir / Name, R);
        return (Dir / Name).string();
    }
    // Waits for the started stand-in and returns its report.
    nlohmann::json Played(int32_t Process)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Halix::ProcessExists(Process) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<TScopedSettings> Settings;
    std::unique_ptr<Fakes::TGameTree> Tree;
    fs::path ClientFolder;
    std::unique_ptr<Halix::TLogFile> Log;
    TRecordingView View;
};

TEST_F(ReplayPlaybackTest, ChoosesTheClientThatCanPlayTheReplay)
{
    struct TCase {
        const char* ReplayVersion;
        const char* PatchTxt;   // nullptr: no file
        const char* VersionTxt; // nullptr: no file
        enum { Installed, ReplayClient, Patch } Expected;
    };
    const TCase Cases[] = {
        {"8.5.219.1000", nullptr, nullptr, TCase::Installed},       // same patch as the installed game
        {"8.6.1.1", nullptr, nullptr, TCase::Installed},            // newer than the installed game
        {"8.4.1.1", "8.4.1.1\n", nullptr, TCase::ReplayClient},     // the replay client is at its patch
        {"8.4.1.1", "8.4.300.5", "8.4.300.5", TCase::ReplayClient}, // same patch, build numbers ignored
        {"8.4.1.1", "8.3.1.1", nullptr, TCase::Patch},              // the replay client is elsewhere
        {"8.4.1.1", nullptr, nullptr, TCase::Patch},                // no replay client yet
        {"8.4.1.1", "8.4.1.1", "8.4.1.1,unfinished", TCase::Patch}, // an interrupted patch
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.ReplayVersion) + " / " + (Case.PatchTxt ? Case.PatchTxt : "-"));
        fs::remove(ClientFolder / "patch.txt");
        fs::remove(ClientFolder / "version.txt");
        fs::remove(Dir / "report.json");
        if (Case.PatchTxt)
            TestSupport::WriteAll(ClientFolder / "patch.txt", Case.PatchTxt);
        if (Case.VersionTxt)
            TestSupport::WriteAll(ClientFolder / "version.txt", Case.VersionTxt);
        std::vector<std::pair<std::string, std::string>> Patches;
        SetReplayPatcherStart([&](const std::string& Version, const std::string& Name) { Patches.emplace_back(Version, Name); });
        TServiceManager::SetCondition(ConditionReplayPlaying, false);

        const std::string File = WriteReplay(Case.ReplayVersion);
        const int32_t Process = PlayReplay(File, "euw", 4100000001);
        if (Case.Expected == TCase::Patch) {
            EXPECT_EQ(Process, 0);
            ASSERT_EQ(Patches.size(), 1u);
            EXPECT_EQ(Patches[0], std::make_pair(std::string(Case.ReplayVersion), File));
            EXPECT_FALSE(HasReplayServer(4100000001));
            continue;
        }
        ASSERT_NE(Process, 0);
        EXPECT_TRUE(Patches.empty());
        const auto Report = Played(Process);
        ASSERT_TRUE(Report.is_object());
        EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
        const fs::path Folder = Case.Expected == TCase::Installed ? Tree->GameFolder() : ClientFolder;
        EXPECT_EQ(fs::path(Report.value("workingDirectory", "")), fs::canonical(Folder));
        EXPECT_EQ(TServiceManager::IsActive(ConditionReplayPlaying), Case.Expected == TCase::ReplayClient);
        StopReplayServer(4100000001);
    }
    EXPECT_TRUE(View.Errors.empty());
}

TEST_F(ReplayPlaybackTest, WithoutAPatcherNothingStartsAndTheUserIsTold)
{
    const std::string File = WriteReplay("8.4.1.1");
    EXPECT_EQ(PlayReplay(File, "euw", 4100000001), 0);
    EXPECT_FALSE(HasReplayServer(4100000001));
    ASSERT_EQ(View.Infos.size(), 1u);
    EXPECT_NE(View.Infos[0].find("8.4.1.1"), std::string::npos) << View.Infos[0];
    EXPECT_FALSE(fs::exists(Dir / "report.json"));
}

TEST_F(ReplayPlaybackTest, UnloadableReplaysShowTheErrorOnlyWhenPlayedDirectly)
{
    TestSupport::WriteAll(Dir / "broken.lrf", "no replay");
    const std::string File = (Dir / "broken.lrf").string();
    int Registered = 0;
    SetReplayDatabaseHooks({[&](TReplay&, const std::string&) { ++Registered; }, nullptr});

    EXPECT_EQ(OpenReplayFile(File), 0); // a file handed over that cannot be played: silently ignored
    EXPECT_TRUE(View.Errors.empty());
    EXPECT_EQ(Registered, 0);

    EXPECT_EQ(PlayReplay(File, "euw", 1), 0);
    EXPECT_EQ(StartReplay(File, false), 0);
    EXPECT_EQ(View.Errors, (std::vector<std::string>(2, "Failed to load replay file.")));
}

TEST_F(ReplayPlaybackTest, OpenReplayFileRegistersThenPlaysAndASecondStartReusesTheServer)
{
    const std::string File = WriteReplay("8.5.219.1000");
    std::vector<std::string> Registered;
    SetReplayDatabaseHooks({[&](TReplay& Replay, const std::string& Name) {
                                EXPECT_EQ(Replay.GameId, 4100000001);
                                Registered.push_back(Name);
                            },
                            nullptr});
    const auto First = Played(OpenReplayFile(File));
    EXPECT_EQ(Registered, std::vector<std::string>{File});
    EXPECT_EQ(First["exitCode"], 0) << First.dump(2);
    const uint16_t Port = ReplayServerPort(4100000001);
    ASSERT_NE(Port, 0);
    EXPECT_EQ(First["mode"]["endpoint"], "127.0.0.1:" + std::to_string(Port));

    const auto Second = Played(StartReplay(File, false));
    EXPECT_EQ(Second["mode"]["endpoint"], "127.0.0.1:" + std::to_string(Port));
    EXPECT_EQ(ReplayServerPort(4100000001), Port);
}

TEST_F(ReplayPlaybackTest, NoFreePortStartsNoClient)
{
    httplib::Server Holder; // keeps one port busy
    const int Busy = Holder.bind_to_any_port("127.0.0.1");
    SetReplayServerPorts({static_cast<uint16_t>(Busy)});
    EXPECT_EQ(StartReplay(WriteReplay("8.5.219.1000"), false), 0);
    EXPECT_FALSE(HasReplayServer(4100000001));
    ASSERT_EQ(View.Errors.size(), 1u);
    EXPECT_FALSE(fs::exists(Dir / "report.json"));
}

} // namespace
