// Gathering the current game against stand-ins: the web API giving the account's current game,
// a spectator server that knows (or does not know) a game id, a live spectator server the
// recorder records from, the game's log on disk, and an overlay that records what it is shown.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/ThreadManager.h"
#include "HeadlessPump.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/GameGathering.h"
#include "TestSupport.h"
#include "fakes/FakeLiveSpectator.h"
#include "fakes/FakeSpectatorServer.h"
#include "fakes/FakeWebApi.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace Qorva;
using namespace std::chrono_literals;
using Fakes::TFakeWebApi;

// What the statistics overlay was asked to show (main thread only).
class TRecordingStatisticsView final : public IStatisticsView {
  public:
    void InitializeDisplay() override { ++Initialized; }
    void ShowLoadingMessage(const std::string& Text) override { Messages.push_back(Text); }
    // Each override only records its arguments. HideLoadingMessage adds a marker to Messages so
    // that shown and hidden messages keep their order in a single list.
    void HideLoadingMessage() override { Messages.emplace_back("<hidden>"); }
    void EnableReload(bool Enabled) override { Reload.push_back(Enabled); }
    void SetProgressMaximum(int32_t Maximum) override { ProgressMaximum = Maximum; }
    void StepProgress() override { ++Progress; }
    void ShowQueue(const std::string& QueueName) override { Queue = QueueName; }
    void ShowSummoner(const TSummoner& Summoner) override { Rows.push_back(Summoner); }
    void ShowAverages(int32_t Season, const TTeamAverages& Team1, const TTeamAverages& Team2) override
    {
        AveragesSeason = Season;
        Averages.push_back({Team1, Team2});
    }
    void GameEnded() override {}

    // The fields are public and are read by the tests once the worker is done.
    int Initialized = 0;
    std::vector<std::string> Messages;
    std::vector<bool> Reload;
    int32_t ProgressMaximum = 0;
    int32_t Progress = 0;
    std::string Queue;
    std::vector<TSummoner> Rows;
    int32_t AveragesSeason = 0;
    std::vector<std::pair<TTeamAverages, TTeamAverages>> Averages;
};

// Builds one participant entry as the spectator data lists it. The teamId is Team times 100, so
// teams 1 and 2 become 100 and 200. The profile icon is 700 plus the champion, and every entry
// carries the same perk ids and perk styles.
Halix::TJson Participant(const std::string& Name, int64_t Id, int32_t Team, int32_t Champion,
                         bool Bot = false, int32_t Spell1 = 4, int32_t Spell2 = 14)
{
    return {{"teamId", Team * 100},
            {"championId", Champion},
            {"summonerId", Id},
            {"summonerName", Name},
            {"profileIconId", 700 + Champion},
            {"spell1Id", Spell1},
            {"spell2Id", Spell2},
            {"bot", Bot},
            {"perks", {{"perkIds", {8126, 8112, 8139}}, {"perkStyle", 8100}, {"perkSubStyle", 8000}}}};
}

// Short waits; Now moves the clock that ages the prepared game info and the client event.
TGatherTimings Short(std::chrono::milliseconds LogWait,
                     std::function<std::chrono::steady_clock::time_point()> Now = {})
{
    // A LogInterval of 20 keeps the polling of the log short; Now stays empty unless a test
    // supplies a clock.
    TGatherTimings T;
    T.LogWait = LogWait;
    T.LogInterval = 20;
    T.Now = std::move(Now);
    return T;
}

class GameGatheringTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Resets the global state that gathering reads: deployment values, services, prepared game
        // info and client credentials. The EUW spectator entry then points at the fake server's
        // port, and the replay folder at the temporary folder.
        ClearDeploymentSettings();
        TServiceManager::ResetForTests();
        TGame::ClearPreparedGameInfo();
        TGame::ClearClientCredentials();
        Halix::SetProgramLog(&Log);
        Spectator.Start();
        SetDeploymentValue(std::string(DeploymentKey::SpectatorPrefix) + "EUW",
                           "127.0.0.1:" + std::to_string(Spectator.Port()));
        SetReplayDirectory(Dir.Path().string() + "/");
        TestSupport::HeadlessPump(); // this thread is the main thread
        SetStatisticsView(&View);
        // A log wait of 400 ms keeps the tests that have no log short.
        SetGatherTimings(Short(400ms));
        // Only the test of the recording records.
        Halix::WriteSetting(Qorva::Settings(), SettingKey::RecordReplays, false);
        Game->Server = "euw";
    }
    void TearDown() override
    {
        // The visitor count, season switches and recordings run on managed threads, which are
        // freed on the main thread: none is left behind for the next test.
        TestSupport::HeadlessPump()([] { return Halix::TThreadManager::Count() == 0; }, 10s);
        SetStatisticsView(nullptr);
        SetGatherTimings({});
        TLoLAPI::ClearRegisteredAPIs();
        TGame::ClearPreparedGameInfo();
        TGame::ClearClientCredentials();
        Halix::SetProgramLog(nullptr);
        ClearDeploymentSettings();
        TServiceManager::ResetForTests();
    }
    // Runs Step on a worker thread (as the game running service does) while serving the main thread.
    void OnWorker(const std::function<void()>& Step)
    {
        std::atomic<bool> Done{false};
        // Step runs off the main thread while this thread serves the main-thread queue until Done
        // is set. Without that, work that Step hands to the main thread would never run.
        std::thread Worker([&] {
            Step();
            Done = true;
        });
        EXPECT_TRUE(TestSupport::HeadlessPump()([&] { return Done.load(); }, 30s * TestSupport::TimeScale()));
        Worker.join();
    }
    bool Logged(const std::string& Text) const
    {
        for (const auto& Line : Log.Lines())
            if (Line.find(Text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> Names() const
    {
        // Summoners is read under DataLock because gathering fills it from other threads.
        std::lock_guard Lock(Game->DataLock);
        std::vector<std::string> Result;
        for (const auto& S : Game->Summoners)
            Result.push_back(S->Account.Name());
        return Result;
    }

    // Dir is declared first, so the settings file and the log inside it are built after it and
    // destroyed before it.
    TestSupport::TTempDir Dir;
    TScopedSettings Settings{(Dir / "settings.ini").string()};
    Halix::TLogFile Log{Dir.Path().string() + "/", "Test"};
    Fakes::TFakeSpectatorServer Spectator; // knows game 3141592653 on EUW1
    TRecordingStatisticsView View;
    std::shared_ptr<TGame> Game = std::make_shared<TGame>();
};

constexpr int64_t KnownGame = 3141592653;

TEST_F(GameGatheringTest, GameIdFromTheClientEventAndByTheLearnedDifference)
{
    const auto Now = std::chrono::steady_clock::now();
    TGame::StoreClientCredentials({{"body", {{"gameId", KnownGame}, {"observerEncryptionKey", "eventKey"}}}});
    struct TCase {
        std::chrono::minutes Age;
        int64_t Expected;
    };
    for (const TCase C : {TCase{11min, 0}, TCase{9min, KnownGame}}) {
        SetGatherTimings(Short(400ms, [Now, C] { return Now + C.Age; }));
        TGame G;
        G.Server = "euw";
        G.IdPossiblyInvalid = true;
        GameIdFromClientEvent(G);
        EXPECT_EQ(G.Id, C.Expected) << C.Age.count();
        EXPECT_EQ(G.IdPossiblyInvalid, C.Expected == 0);
        EXPECT_EQ(G.SpectatorKey, C.Expected == 0 ? "" : "eventKey");
    }
    EXPECT_TRUE(Logged("GameId found (LCDS): 3141592653"));

    // A confirmed id and a different client id: the difference is learned.
    SetGatherTimings({});
    // Worked numbers: the client reports KnownGame + 790268205 while the game's id is already
    // confirmed as KnownGame, so 790268205 is learned as the difference.
    TGame::StoreClientCredentials({{"body", {{"gameId", KnownGame + 790268205}}}});
    TGame Confirmed;
    Confirmed.Server = "euw";
    Confirmed.Id = KnownGame;
    GameIdFromClientEvent(Confirmed);
    EXPECT_EQ(Confirmed.Id, KnownGame);
    EXPECT_EQ(LocalGameIdDif(), 790268205);
    EXPECT_TRUE(Logged("GameId diff: 790268205"));

    // The client reports its local id: the default difference leads to the game the spectator
    // service knows; one off leads nowhere.
    Halix::WriteSetting(Qorva::Settings(), SettingKey::LocalGameIdDif, 790268200);
    for (const int64_t Offset : {1, 0}) {
        TGame Local;
        Local.Server = "euw";
        Local.Id = 790268200 + KnownGame + Offset;
        Local.IdPossiblyInvalid = true;
        GameIdByDifference(Local);
        EXPECT_EQ(Local.Id, Offset == 0 ? KnownGame : 790268200 + KnownGame + 1);
        EXPECT_EQ(Local.IdPossiblyInvalid, Offset != 0);
    }
    EXPECT_TRUE(Logged("GameId found (DIFF): 3141592653 (local diff is 790268200)"));
}

// The game info names game 6 while the game is 5, so it is dropped and left as an empty object.
// The players then come from the spawn lines of r3dlog.txt, in log order and with the bot
// included.
TEST_F(GameGatheringTest, GameInfoOfAnotherGameIsDiscardedAndThePlayersComeFromTheLog)
{
    const auto LogFile = Dir / "r3dlog.txt";
    std::ofstream(LogFile)
        << "001.0| Spawning champion (Garen) with skinID 0 on team 100 for clientID 0 and "
           "summonername (Alpha) (is HUMAN PLAYER)\n"
           "001.1| Spawning champion (Annie) with skinID 0 on team 200 for clientID -1 and "
           "summonername (Annie Bot) (is BOT AI)\n"
           "002.0| GAMESTATE_GAMELOOP Begin\n";
    Game->Id = 5;
    Game->LogName = LogFile.string();
    Game->GameInfo = {{"gameId", 6}, {"participants", {Participant("Ghost", 1, 1, 86)}}};
    bool Found = false;
    OnWorker([&] { Found = RetrievePlayers(Game); });
    EXPECT_TRUE(Found);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Annie Bot"}));
    EXPECT_EQ(Game->GameInfo, Halix::TJson::object());
    EXPECT_EQ(View.Messages, (std::vector<std::string>{"", "<hidden>"})) << "the default loading message";
    EXPECT_TRUE(Logged("Summoner names retrieved."));
}

TEST_F(GameGatheringTest, PreparedGameInfoIsUsedFor120Seconds)
{
    const Halix::TJson Info = {
        {"gameId", KnownGame},
        {"mapId", 11},
        {"gameType", "MATCHED_GAME"},
        {"gameQueueConfigId", 420},
        {"observers", {{"encryptionKey", "preparedKey"}}},
        {"participants", {Participant("Alpha", 0, 1, 86), Participant("Bravo", 0, 2, 1)}}};
    TGame::PrepareGameInfo(Info);
    const auto Now = std::chrono::steady_clock::now();

    // 121 seconds old: the log is asked (there is none) and gathering gives up.
    SetGatherTimings(Short(200ms, [Now] { return Now + 121s; }));
    Game->Ongoing = true;
    OnWorker([&] { GatherData(Game); });
    EXPECT_FALSE(Game->Gathering);
    EXPECT_TRUE(Names().empty());
    EXPECT_TRUE(Logged("Failed to retrieve summoner names"));
    ASSERT_FALSE(View.Messages.empty());
    EXPECT_EQ(View.Messages.back(), Halix::Translate("Statistics.NoSummonerNames"));
    EXPECT_EQ(View.Reload, std::vector<bool>{true});
    EXPECT_EQ(Game->Queue.InternalName(), "UNKNOWN");

    // 119 seconds old: it describes the game.
    SetGatherTimings(Short(200ms, [Now] { return Now + 119s; }));
    // A fresh TGame, since the first one keeps the state of its failed gathering.
    Game = std::make_shared<TGame>();
    Game->Server = "euw";
    Game->Ongoing = true;
    OnWorker([&] { GatherData(Game); });
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Bravo"}));
    EXPECT_EQ(Game->Id, KnownGame);
    EXPECT_FALSE(Game->IdPossiblyInvalid);
    EXPECT_EQ(Game->Map, 11);
    // The queue config 420 must map to the queue with Id 4.
    EXPECT_EQ(Game->Queue.Id(), 4);
    EXPECT_EQ(Game->SpectatorKey, "preparedKey");
    EXPECT_EQ(Game->Account.Name(), "Alpha") << "the first player when nobody was known";
    EXPECT_TRUE(Logged("GameId found (ING): 3141592653"));
    EXPECT_TRUE(Logged("Warning: No API is currently available for the euw Server"));
    EXPECT_FALSE(TReplayRecorder::IsRecording(KnownGame)) << "recording is switched off";
}

// The whole gathering: the web API knows the account's current game, the spectator service
// publishes it live, and the overlay gets every row and both averages.
TEST_F(GameGatheringTest, GathersALiveGameEndToEndAndStartsItsRecording)
{
    SpectatorFixture::TReplayFile Source;
    Source.GameId = 4100000777;
    Source.Chunks = SpectatorFixture::Range(1, 6);
    Source.KeyFrames = SpectatorFixture::Range(1, 2);
    const auto LrfFile = Dir / "source.lrf";
    SpectatorFixture::Write(LrfFile, Source);
    Fakes::TFakeLiveSpectator Live(LrfFile.string(), 200ms);
    Live.Start();
    SetDeploymentValue(std::string(DeploymentKey::SpectatorPrefix) + "EUW", Live.Endpoint());

    TFakeWebApi Web;
    Web.Start({"euw"});
    TLoLAPI::RegisterAPI(
        std::make_shared<TRiotAPI>(TRiotAPIOptions{.Attempts = 1, .RetryWaitMs = 10, .ReadTimeoutMs = 5000}));
    const std::vector<std::pair<std::string, int32_t>> Team1 = {
        {"I am TheKronnY", 412}, {"Bravo", 86}, {"Charlie", 64}, {"Delta", 222}, {"Echo", 1}};
    const std::vector<std::pair<std::string, int32_t>> Team2 = {
        {"Foxtrot", 122}, {"Golf", 99}, {"Hotel", 81}, {"India", 267}};
    Halix::TJson Participants = Halix::TJson::array();
    // Worked ids: team 1 takes 1001 to 1004 for the players after the recorded one, who keeps the
    // web API's own id. Team 2's first player therefore gets 1005, which Summoners[5] must find by
    // name, at level 20.
    int64_t Id = 1000;
    for (const auto& [Name, Champion] : Team1) {
        const bool Recorded = Name == TFakeWebApi::RecordedName;
        const int64_t SummonerId = Recorded ? TFakeWebApi::RecordedSummonerId : ++Id;
        if (!Recorded)
            Web.AddSummoner(Name, SummonerId, SummonerId + 5000, 30);
        // Charlie jungles with Smite; the others carry none.
        Participants.push_back(Participant(Name, SummonerId, 1, Champion, false, Name == "Charlie" ? 11 : 4));
    }
    for (const auto& [Name, Champion] : Team2) {
        ++Id;
        Web.AddSummoner(Name, Id, Id + 5000, 20);
        Participants.push_back(Participant(Name, 0, 2, Champion)); // ids found by name
    }
    // The bot is the tenth entry, so Summoners[9] must be the bot, with Index 10.
    Participants.push_back(Participant("Annie Bot", 0, 2, 1, true));
    Web.SetDocument("/spectator/v3/active-games/by-summoner/" +
                        std::to_string(TFakeWebApi::RecordedSummonerId),
                    {{"gameId", Source.GameId},
                     {"mapId", 11},
                     {"gameType", "MATCHED_GAME"},
                     {"gameQueueConfigId", 420},
                     {"observers", {{"encryptionKey", Live.Key()}}},
                     {"platformId", "EUW1"},
                     {"participants", Participants}});

    // Recording is switched on only here, after SetUp switched it off.
    Halix::WriteSetting(Qorva::Settings(), SettingKey::RecordReplays, true);
    Game->Account = TAccount(TFakeWebApi::RecordedName, "euw", 0);
    Game->Ongoing = true;
    OnWorker([&] { GatherData(Game); });

    EXPECT_FALSE(Game->Gathering);
    EXPECT_EQ(Game->Id, Source.GameId);
    EXPECT_FALSE(Game->IdPossiblyInvalid);
    EXPECT_EQ(Game->SpectatorKey, Live.Key());
    EXPECT_EQ(Game->Map, 11);
    EXPECT_EQ(Game->Queue.Id(), 4);
    EXPECT_TRUE(Game->Submitted);
    EXPECT_TRUE(Logged("GameId found (ING): 4100000777"));

    std::vector<std::shared_ptr<TSummoner>> Summoners;
    {
        std::lock_guard Lock(Game->DataLock);
        Summoners = Game->Summoners;
    }
    // Ten rows are expected: five per team, the bot included.
    ASSERT_EQ(Summoners.size(), 10U);
    std::vector<int32_t> Roles;
    for (const auto& S : Summoners)
        Roles.push_back(S->Role);
    EXPECT_EQ(Roles, (std::vector<int32_t>{5, 1, 3, 4, 2, 1, 2, 4, 5, 2}));
    EXPECT_EQ(Summoners[0]->Keystone, 8112) << "the first of the perks that is a keystone";
    EXPECT_EQ(Summoners[5]->Account.Id(), 1005) << "looked up by name";
    EXPECT_EQ(Summoners[5]->Level, 20);
    EXPECT_TRUE(Summoners[9]->Bot);
    EXPECT_EQ(Summoners[9]->Index, 10);

    // The overlay: a row per player, every step of progress, the queue and the averages.
    EXPECT_EQ(View.ProgressMaximum, 63);
    EXPECT_EQ(View.Progress, 63);
    EXPECT_EQ(View.Queue, TQueue::ById(420).ExternalName);
    EXPECT_EQ(View.Rows.size(), 10U);
    ASSERT_EQ(View.Averages.size(), 1U);
    EXPECT_EQ(View.AveragesSeason, CurrentSeason);
    const auto& [A1, A2] = View.Averages.front();
    EXPECT_EQ(A1.Summoners, 5);
    EXPECT_EQ(A2.Summoners, 4) << "the bot does not count";
    // Four players of level 20 make 80; the bot's level is not added.
    EXPECT_EQ(A2.LevelSum, 80);
    EXPECT_TRUE(Summoners[0]->SoloQueueRating.Valid) << "the recorded player's leagues";
    EXPECT_EQ(A1.SoloRatings, 1);
    EXPECT_EQ(A1.SoloRatingSum, Summoners[0]->SoloQueueRating.Rating());
    EXPECT_EQ(A1.FlexRatings, 1);
    EXPECT_EQ(A1.SeasonWins, Summoners[0]->Season(CurrentSeason).Wins);
    EXPECT_GT(A1.SeasonWins, 0);
    EXPECT_EQ(View.Reload, std::vector<bool>{true});

    // Another season: every row again, the missing tiers read on their threads, new averages.
    SwitchSeason(Game, 6);
    EXPECT_TRUE(TestSupport::HeadlessPump()([&] { return View.Averages.size() == 2; },
                                            20s * TestSupport::TimeScale()));
    EXPECT_EQ(View.AveragesSeason, 6);
    EXPECT_GE(View.Rows.size(), 20U);
    EXPECT_EQ(View.Reload, (std::vector<bool>{true, false, true}));

    // The recording runs for the game, with the players as the recorder stores them.
    EXPECT_TRUE(TReplayRecorder::IsRecording(Source.GameId));
    // Entry 2 is the third player of team 1. The recorder keeps only the keystone of his three
    // perk ids.
    const Halix::TJson Players = RecordingPlayerList(Summoners);
    EXPECT_EQ(Players[2], Halix::TJson::parse(R"({"summoner":"Charlie","champion":"Lee Sin","championId":64,
        "team":1,"perks":{"perkStyle":8100,"perkSubStyle":8000,"perkIds":[8112]}})"));
    // The recording is aborted, and the test waits for it to stop, so it does not outlive this
    // test and hold up the thread check in TearDown.
    TReplayRecorder::Abort(Source.GameId);
    EXPECT_TRUE(TestSupport::HeadlessPump()([&] { return !TReplayRecorder::IsRecording(Source.GameId); },
                                            20s * TestSupport::TimeScale()));
}

TEST_F(GameGatheringTest, MapFromTheNewestLoadTimingsFile)
{
    const auto Data = Dir / "DATA";
    std::filesystem::create_directories(Data);
    const auto Write = [&](const std::string& Name, std::filesystem::file_time_type Time) {
        std::ofstream(Data / Name) << "x";
        std::filesystem::last_write_time(Data / Name, Time);
    };
    EXPECT_EQ(MapFromLoadTimings(Data.string()), 0);
    const auto T = std::filesystem::file_time_type::clock::now();
    Write("loadtimings_Map11_default.txt", T - 1h);
    Write("loadtimings_Map12.txt", T);
    Write("notes.txt", T + 1h);
    EXPECT_EQ(MapFromLoadTimings(Data.string()), 12);
    Write("loadtimings_MapX.txt", T + 2h);
    EXPECT_EQ(MapFromLoadTimings(Data.string()), 0) << "not a number";
    EXPECT_EQ(MapFromLoadTimings((Dir / "missing").string()), 0);
}

} // namespace
