// Whole games through the real services: a stand-in League client process logs the user in
// (port and password on its Wine-style command line), a stand-in game process appears with a
// played or spectating command line and writes its log line by line, the stand-in web API knows
// the game and the stand-in live spectator server confirms its id and serves it for recording;
// the process ends, and the program must be left in its documented state: conditions, current
// game, log lines, database rows, the recording finished.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "HeadlessPump.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Classes/GameViews.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/MessageHook.h"
#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Services/ClientServices.h"
#include "Qorva/Services/GameRunningService.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/GameGathering.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "fakes/FakeLeagueClient.h"
#include "fakes/FakeLiveSpectator.h"
#include "fakes/FakeWebApi.h"
#include "fakes/GameStandIns.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>

using namespace Qorva;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Fakes::TFakeWebApi;

namespace {

constexpr TFinalizeTimings Quick{1ms, 1ms};

std::string Spawn(const std::string& Champion, int32_t Team, int32_t ClientId, const std::string& Name)
{
    return "001234.567|    0.0000kb|      0.0000kb added| Spawning champion (" + Champion +
           ") with skinID 0 on team " + std::to_string(Team * 100) + " for clientID " +
           std::to_string(ClientId) + " and summonername (" + Name + ") (is HUMAN PLAYER)\n";
}

Halix::TJson Participant(const std::string& Name, int64_t Id, int32_t Team, int32_t Champion)
{
    return {{"teamId", Team * 100},
            {"championId", Champion},
            {"summonerId", Id},
            {"summonerName", Name},
            {"profileIconId", 7},
            {"spell1Id", 4},
            {"spell2Id", 14},
            {"bot", false},
            {"perks", {{"perkIds", {8112}}, {"perkStyle", 8100}, {"perkSubStyle", 8000}}}};
}

class GameScenarioTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Pump = TestSupport::HeadlessPump();
        TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        ClearDeploymentSettings();
        Halix::SetProgramLog(&Log);
        ResetUserAccountState();
        SetCurrentGame(nullptr);
        TGame::ClearPreparedGameInfo();
        TGame::ClearClientCredentials();
        SetRootDirectory(Tree.Root());
        fs::create_directories(Dir / "replays");
        SetReplayDirectory((Dir / "replays").string() + "/");
        fs::create_directories(Dir / "data");
        Database = OpenMatchDatabase((Dir / "data").string() + "/");
        ASSERT_NE(Database, nullptr);
        SetMatchDatabase(Database.get());
        Web.Start({"euw", "eune"});
        TLoLAPI::RegisterAPI(std::make_shared<TRiotAPI>(TRiotAPIOptions{.Attempts = 1, .RetryWaitMs = 1}));
        SetStatisticsView(&Overlay);
        TGatherTimings Timings;
        Timings.LogWait = 30s;
        Timings.LogInterval = 20;
        SetGatherTimings(Timings);
        SetGameServiceHooks({GatherData});
        TLoLMessageHook::RegisterCallback(
            PlayerCredentialsEvent, [](const Halix::TJson& Data) { TGame::StoreClientCredentials(Data); });
        ClientService = std::make_unique<TLCUClientRunningService>(ClientName);
        GameService = std::make_unique<TGameRunningService>(GameName + ".exe", Quick);
        // The account is known and the update check done: the game running service may run.
        TServiceManager::SetCondition(ConditionUpdateChecked, true);
    }
    void TearDown() override
    {
        if (Live)
            TReplayRecorder::Abort(Live->GameId());
        Pump([] { return !TReplayRecorder::RecordingsOngoing(); }, 10s);
        Halix::TThreadManager::TerminateThreads(nullptr);
        Halix::TThreadManager::ResetForTests();
        GameService.reset();
        ClientService.reset();
        TLoLMessageHook::Shutdown();
        TLoLMessageHook::RemoveCallback(PlayerCredentialsEvent);
        TLoLAPI::ClearRegisteredAPIs();
        SetGameServiceHooks({});
        SetGatherTimings({});
        SetStatisticsView(nullptr);
        SetCurrentGame(nullptr);
        TGame::ClearPreparedGameInfo();
        TGame::ClearClientCredentials();
        SetLCUInfo({});
        SetDefaultAccount(TAccount("", "na", 0));
        ResetSpectatedAccount();
        ResetUserAccountState();
        SetMatchDatabase(nullptr);
        Database.reset();
        ResetGamePaths();
        Web.Stop();
        TServiceManager::ResetForTests();
        ClearDeploymentSettings();
        Halix::SetProgramLog(nullptr);
        SetReplayDirectory("");
    }

    bool Logged(const std::string& Text) const
    {
        for (const auto& Line : Log.Lines())
            if (Line.find(Text) != std::string::npos)
                return true;
        return false;
    }

    // The League client starts with its port and password on its command line; the client
    // service finds it, the settings step logs the user in.
    void StartLeagueClient()
    {
        SetDeploymentValue(DeploymentKey::LeagueClientRootCertificate,
                           Fakes::TFakeLeagueClient::RootCertificate());
        Client = std::make_unique<Fakes::TFakeLeagueClient>();
        Client->Start();
        ClientProcess = std::make_unique<Fakes::TStandIn>(
            "C:\\Riot Games\\League of Legends\\" + ClientName + ".exe",
            std::vector<std::string>{"--app-port=" + std::to_string(Client->Port()),
                                     "--remoting-auth-token=" + Client->Password()});
        ClientService->PerformTask();
        ASSERT_EQ(LCUInfo().Port, Client->Port());
        TServiceManager::SetCondition(ConditionClientFolderFound, true);
        UpdateUserAccount();
        ASSERT_EQ(DefaultAccount().Name(), "Quill Tester");
        ASSERT_TRUE(TServiceManager::IsActive(ConditionAccountKnown));
    }

    // A live game the stand-in spectator server publishes in the region, and the web API's
    // current game of the user with its ten players (the user among them).
    void PublishLiveGame(const TServer& Region, bool WebApiKnowsIt = true)
    {
        SpectatorFixture::TReplayFile Source;
        Source.GameId = 4100000555;
        Source.Chunks = SpectatorFixture::Range(1, 4);
        Source.KeyFrames = SpectatorFixture::Range(1, 2);
        SpectatorFixture::Write(Dir / "source.lrf", Source);
        Live = std::make_unique<Fakes::TFakeLiveSpectator>((Dir / "source.lrf").string(), 100ms);
        Live->Start();
        SetDeploymentValue(std::string(DeploymentKey::SpectatorPrefix) + Halix::UpperCase(RiotNameOf(Region)),
                           Live->Endpoint());
        if (!WebApiKnowsIt)
            return;
        Web.AddSummoner("Quill Tester", 24536781, 201234567, 112);
        Halix::TJson Participants = Halix::TJson::array();
        const std::vector<std::string> Names = {"Quill Tester", "Bravo", "Charlie", "Delta", "Echo",
                                                "Foxtrot",      "Golf",  "Hotel",   "India", "Juliett"};
        for (size_t I = 0; I < Names.size(); ++I) {
            const int64_t Id = I == 0 ? 24536781 : 2000 + static_cast<int64_t>(I);
            if (I != 0)
                Web.AddSummoner(Names[I], Id, Id + 5000, 30);
            Participants.push_back(Participant(Names[I], Id, I < 5 ? 1 : 2, 1 + static_cast<int32_t>(I)));
        }
        // Any player's current game is this one.
        const TFakeWebApi::TJson Current = {{"gameId", Live->GameId()},
                                            {"mapId", 11},
                                            {"gameType", "MATCHED_GAME"},
                                            {"gameQueueConfigId", 420},
                                            {"observers", {{"encryptionKey", Live->Key()}}},
                                            {"platformId", "EUW1"},
                                            {"participants", Participants}};
        for (const auto& P : Participants)
            Web.SetDocument("/spectator/v3/active-games/by-summoner/" +
                                std::to_string(P["summonerId"].get<int64_t>()),
                            Current);
        // Its end-of-game statistics: the recorded match with the user as its first player.
        Web.AddGame(Live->GameId(), [](TFakeWebApi::TJson& Match) {
            Match["participantIdentities"][0]["player"]["summonerName"] = "Quill Tester";
        });
    }

    // The game process appears with Arguments; the service sees it start.
    void StartGame(const std::vector<std::string>& Arguments)
    {
        GameProcess = std::make_unique<Fakes::TStandIn>(
            "C:\\Riot Games\\League of Legends\\Game\\" + GameName + ".exe", Arguments);
        // The game writes its log from its start on.
        const fs::path Folder = Tree.R3dLogFolder() / "2026-12-17T21-00-00";
        fs::create_directories(Folder);
        GameLog = Folder / "2026-12-17T21-00-00_r3dlog.txt";
        WriteLog("000.001| Game started\n");
        GameService->PerformTask();
        ASSERT_TRUE(CurrentGame()->Ongoing);
    }
    void WriteLog(const std::string& Text)
    {
        std::ofstream Out(GameLog, std::ios::binary | std::ios::app);
        Out << Text;
    }
    // Runs the game running service (on this thread, as its worker would) until Until holds.
    bool RunUntil(const std::function<bool()>& Until, std::chrono::milliseconds Max = 30s)
    {
        const auto Deadline = std::chrono::steady_clock::now() + Max * TestSupport::TimeScale();
        while (!Until()) {
            if (std::chrono::steady_clock::now() > Deadline)
                return false;
            GameService->PerformTask();
            Pump([] { return false; }, 20ms);
        }
        return true;
    }
    // The game process ends; the service ends the game once its gathering is over, and its
    // end-of-game work finishes.
    void EndGame(const std::shared_ptr<TGame>& Game)
    {
        ASSERT_TRUE(Pump([&] { return !Game->Gathering; }, 30s * TestSupport::TimeScale()));
        GameProcess->End();
        GameService->PerformTask();
        EXPECT_FALSE(Game->Ongoing);
        EXPECT_TRUE(Logged("Game finished"));
        EXPECT_TRUE(Pump([&] { return !Game->DeferCleanup; }, 30s * TestSupport::TimeScale()))
            << "the end-of-game work ends";
        EXPECT_TRUE(TServiceManager::IsActive(ConditionGameNotRunning));
        EXPECT_FALSE(TServiceManager::IsActive(ConditionGameRunning));
        EXPECT_EQ(Overlay.Ended, 1);
    }

    TestSupport::TPump Pump;
    TestSupport::TTempDir Dir;
    TScopedSettings Store{(Dir / "settings.ini").string()};
    Halix::TLogFile Log{Dir.Path().string() + "/", "Test"};
    Fakes::TGameTree Tree{Dir / "game"};
    std::unique_ptr<TDatabase> Database;
    TFakeWebApi Web;
    Fakes::TRecordingOverlay Overlay;
    std::unique_ptr<Fakes::TFakeLeagueClient> Client;
    std::unique_ptr<Fakes::TFakeLiveSpectator> Live;
    const std::string ClientName = Fakes::UniqueName("LeagueClientUx");
    const std::string GameName = Fakes::UniqueName("LoLGame");
    // Made after the service manager is reset: their listeners must survive it.
    std::unique_ptr<TLCUClientRunningService> ClientService;
    std::unique_ptr<TGameRunningService> GameService;
    std::unique_ptr<Fakes::TStandIn> ClientProcess;
    std::unique_ptr<Fakes::TStandIn> GameProcess;
    fs::path GameLog;
};

} // namespace

TEST_F(GameScenarioTest, APlayedGameIsRecordedAndItsMatchStoredWithTheUserRecognised)
{
    StartLeagueClient();
    PublishLiveGame("euw");
    StartGame({"8394", "LoLLauncher.exe", "", "185.40.64.69 5137 Kq7vT0Ea4l2zH0nQ 24536781"});
    const auto Game = CurrentGame();
    EXPECT_FALSE(Game->Observer);
    EXPECT_TRUE(Logged("Game started"));
    {
        const std::lock_guard Lock(Game->DataLock);
        EXPECT_EQ(Game->Account.Name(), "Quill Tester");
        EXPECT_EQ(Game->Account.Id(), 24536781) << "the player id of the command line";
    }
    ASSERT_TRUE(Pump([&] { return !Game->Gathering; }, 30s * TestSupport::TimeScale()));
    EXPECT_EQ(Game->Id, Live->GameId());
    EXPECT_FALSE(Game->IdPossiblyInvalid) << "the spectator service knows it";
    EXPECT_TRUE(Logged("GameId found (ING): " + std::to_string(Live->GameId())));
    EXPECT_EQ(Overlay.Initialized, 1);
    EXPECT_TRUE(TReplayRecorder::IsRecording(Live->GameId()));

    // The game writes its log as it goes: the loop begins, play starts; screenshots may follow.
    for (int I = 0; I < 10; ++I)
        WriteLog(Spawn("Annie", I < 5 ? 1 : 2, I, "Player" + std::to_string(I)));
    WriteLog("000.500| GAMESTATE_GAMELOOP Begin\n");
    WriteLog("000.600| PlayGame Started\n");
    EXPECT_TRUE(RunUntil([&] { return Game->ScreenshotReady.load(); }));

    EndGame(Game);
    EXPECT_TRUE(Logged("Retrieving end of game data (" + std::to_string(Live->GameId()) + ", "));
    ASSERT_TRUE(Database->GameExists(Live->GameId(), "euw"));
    auto Row =
        Database->OpenQuery(TDbStatement{"SELECT userIndex FROM match WHERE gameId = ?", {Live->GameId()}});
    EXPECT_EQ(Row->AsInt64("userIndex"), 1) << "the user's own game";
    Row.reset();

    // The recorder was told the statistics are there and finishes once the game's last chunk is in.
    EXPECT_TRUE(
        Pump([&] { return !TReplayRecorder::IsRecording(Live->GameId()); }, 30s * TestSupport::TimeScale()));
    EXPECT_TRUE(fs::exists(RecordingFileName(Live->GameId(), "euw")));
    EXPECT_TRUE(SpectatedAccount().Name().empty());
}

TEST_F(GameScenarioTest, ASpectatedGameTakesItsIdFromTheCommandLineAndIsStoredWithoutAUser)
{
    StartLeagueClient();
    PublishLiveGame("euw");
    SetSpectatedAccount(TAccount("Bravo", "euw", 2001));
    // The endpoint the client was given is the region's spectator server (the recorder asks the
    // region's, here the stand-in); only the local replay server's 127.0.0.1 makes a replay.
    StartGame({"8394", "LoLLauncher.exe", "",
               "spectator spectator.euw1.example:8080 " + Live->Key() + " " + std::to_string(Live->GameId()) +
                   " EUW1"});
    const auto Game = CurrentGame();
    EXPECT_TRUE(Game->Observer);
    EXPECT_FALSE(Game->Replay);
    EXPECT_EQ(Game->Id, Live->GameId());
    EXPECT_TRUE(Logged("GameId found (CMD): " + std::to_string(Live->GameId())));
    {
        const std::lock_guard Lock(Game->DataLock);
        EXPECT_EQ(Game->Account.Name(), "Bravo") << "the spectated player";
        EXPECT_EQ(Game->SpectatorKey, Live->Key());
    }
    EndGame(Game);
    EXPECT_TRUE(SpectatedAccount().Name().empty()) << "reset at the game's end";
    ASSERT_TRUE(Database->GameExists(Live->GameId(), "euw"));
    auto Row =
        Database->OpenQuery(TDbStatement{"SELECT userIndex FROM match WHERE gameId = ?", {Live->GameId()}});
    EXPECT_EQ(Row->AsInt64("userIndex"), 0) << "someone else's game";
}

TEST_F(GameScenarioTest, WithoutAnApiForTheRegionThePlayersComeFromTheGameLog)
{
    // Korea has no web API here: the players are read from the game's log as it is written.
    StartLeagueClient();
    SetDefaultAccount(TAccount("Quill Tester", "kr", 0));
    StartGame({"8394", "LoLLauncher.exe", "", "1.2.3.4 5137 Kq7vT0Ea4l2zH0nQ 24536781"});
    const auto Game = CurrentGame();
    for (int I = 0; I < 10; ++I) {
        WriteLog(
            Spawn(I % 2 ? "Annie" : "Garen", I < 5 ? 1 : 2, I == 9 ? -1 : I, "Player" + std::to_string(I)));
        std::this_thread::sleep_for(5ms);
    }
    WriteLog("000.500| GAMESTATE_GAMELOOP Begin\n");
    ASSERT_TRUE(Pump([&] { return !Game->Gathering; }, 30s * TestSupport::TimeScale()));
    EXPECT_TRUE(Logged("Warning: No API is currently available for the "));
    std::vector<std::string> Names;
    bool LastIsBot = false;
    {
        const std::lock_guard Lock(Game->DataLock);
        for (const auto& S : Game->Summoners)
            Names.push_back(S->Account.Name());
        LastIsBot = !Game->Summoners.empty() && Game->Summoners.back()->Bot;
    }
    EXPECT_EQ(Names.size(), 10u);
    EXPECT_TRUE(LastIsBot) << "a negative client id";
    EndGame(Game);
    EXPECT_TRUE(Logged("Failed to retrieve match data."));
}

TEST_F(GameScenarioTest, TheClientsEventCorrectsAGameIdTheSpectatorServiceDoesNotKnow)
{
    StartLeagueClient();
    PublishLiveGame("euw");
    // The web API names another game than the one the spectator service knows.
    Web.SetDocument(
        "/spectator/v3/active-games/by-summoner/24536781",
        {{"gameId", 99},
         {"mapId", 11},
         {"gameQueueConfigId", 420},
         {"participants", Web.Document("/spectator/v3/active-games/by-summoner/24536781")["participants"]}});
    ASSERT_TRUE(Client->WaitForFrames(1, 5s)) << "subscribed to the client's events";
    Client->PushEvent(PlayerCredentialsEvent,
                      {{"body", {{"gameId", Live->GameId()}, {"observerEncryptionKey", Live->Key()}}}});
    ASSERT_TRUE(Pump([] { return TGame::ClientCredentials().has_value(); }, 5s));
    StartGame({"8394", "LoLLauncher.exe", "", "185.40.64.69 5137 Kq7vT0Ea4l2zH0nQ 24536781"});
    const auto Game = CurrentGame();
    ASSERT_TRUE(Pump([&] { return !Game->Gathering; }, 30s * TestSupport::TimeScale()));
    EXPECT_EQ(Game->Id, Live->GameId());
    EXPECT_FALSE(Game->IdPossiblyInvalid);
    EXPECT_TRUE(Logged("GameId found (LCDS): " + std::to_string(Live->GameId())));
    EndGame(Game);
    EXPECT_TRUE(Database->GameExists(Live->GameId(), "euw"));
}
