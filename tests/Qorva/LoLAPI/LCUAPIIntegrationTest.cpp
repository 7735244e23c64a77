// The League client's REST API against the stand-in client: each mapping on its recorded
// document, the request core (authentication, certificate, log lines), the game-flow session as
// game info, the match with its timeline, and the facade answering through the client.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/WebSocket.h"
#include "MatchFixtures.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUAPI.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeLeagueClient.h"

#include <gtest/gtest.h>

namespace {

using Qorva::TLCUAPI;
using Qorva::TLoLAPI;

// The recorded match documents carry FixtureGameId, while the game-flow session carries
// SessionGameId, so a test can tell which document answered.
constexpr int64_t FixtureGameId = 3852001234;
constexpr int64_t SessionGameId = 3852009999;

class LCUAPITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The log is created in SetUp, once Dir exists, so TearDown can read everything every test
        // wrote.
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
        // The root certificate goes into the deployment settings before any request; the
        // certificate test shows that without it nothing is asked.
        Qorva::SetDeploymentValue(Qorva::DeploymentKey::LeagueClientRootCertificate,
                                  Fakes::TFakeLeagueClient::RootCertificate());
        StartClient({});
        // The found client folder and the default account are what SupportsServer and the facade
        // check before answering.
        Qorva::TServiceManager::SetCondition(Qorva::ConditionClientFolderFound, true);
        Qorva::SetDefaultAccount(Qorva::TAccount("Quill Tester", "EUW", 24536781));
    }
    void TearDown() override
    {
        // Whatever a test did, nothing secret reached the log.
        const std::string All = LogText(0);
        EXPECT_EQ(All.find(Client->Password()), std::string::npos) << All;
        EXPECT_EQ(All.find(Halix::BasicAuthorization("riot", Client->Password()).substr(6)),
                  std::string::npos);
        // Registered APIs, LCU info, the folder condition, the default account, deployment
        // settings and the program log are process-wide, so each is reset for the next test.
        Client.reset();
        TLoLAPI::ClearRegisteredAPIs();
        Qorva::SetLCUInfo({});
        Qorva::TServiceManager::SetCondition(Qorva::ConditionClientFolderFound, false);
        Qorva::SetDefaultAccount(Qorva::TAccount("", "na", 0));
        Qorva::ClearDeploymentSettings();
        Halix::SetProgramLog(nullptr);
    }
    // Replaces any running client; its port and password go into the shared LCU info, which is
    // what the requests in these tests are sent with.
    void StartClient(Fakes::TFakeLeagueClient::TOptions Options)
    {
        Client = std::make_unique<Fakes::TFakeLeagueClient>(std::move(Options));
        Client->Start();
        Qorva::TLCUInfo Info;
        Info.ClientRunning = true;
        Info.LoggedIn = true;
        Info.Port = Client->Port();
        Info.Pass = Client->Password();
        Qorva::SetLCUInfo(Info);
    }
    // From lets a test read only the lines written after a given point.
    std::string LogText(size_t From) const
    {
        const auto Lines = Log->Lines();
        std::string Text;
        for (size_t I = From; I < Lines.size(); ++I)
            Text += Lines[I] + "\n";
        return Text;
    }
    // Method and target of each recorded request in order, for comparing against exact request
    // sequences.
    std::vector<std::string> Targets() const
    {
        std::vector<std::string> T;
        for (const auto& R : Client->Requests())
            T.push_back(R.Method + " " + R.Target);
        return T;
    }
    // Name, id, account id and champion are all set, so operations needing the account id can skip
    // a name lookup.
    static Qorva::TSummoner Eve()
    {
        Qorva::TSummoner S(Qorva::TAccount("Eve Glide", "EUW1", 31337001));
        S.Account.AccountId = 205551234;
        S.Champion = Qorva::ChampionByKey(103);
        return S;
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Halix::TLogFile> Log;
    std::unique_ptr<Fakes::TFakeLeagueClient> Client;
    const TLCUAPI API;
};

TEST_F(LCUAPITest, LoginReadsTheSummonerAndTheRegionWithTheClientsPassword)
{
    Qorva::TAccount Account("", "na", 0);
    int Updates = 0;
    // Counts every call of OnUpdate made while the login data is filled in.
    Account.OnUpdate = [&] { ++Updates; };
    ASSERT_TRUE(TLCUAPI::RetrieveLoginSummonerData(Account));
    EXPECT_EQ(Account.Name(), "Quill Tester");
    EXPECT_EQ(Account.Id(), 24536781);
    EXPECT_EQ(Account.AccountId, 201234567);
    EXPECT_EQ(Account.Server, "EUW");
    EXPECT_EQ(Updates, 2); // name and id through the notifying setters
    // The summoner is read before the region, one request each.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /lol-summoner/v1/current-summoner",
                                                   "GET /riotclient/get_region_locale"}));
    for (const auto& R : Client->Requests())
        EXPECT_EQ(R.Authorization, Halix::BasicAuthorization("riot", Client->Password()));
    // Timing lines hold the path without the host and port.
    EXPECT_NE(LogText(0).find("ms (200):  /riotclient/get_region_locale"), std::string::npos);
}

TEST_F(LCUAPITest, NotLoggedInFailsQuietlyOnlyForTheFirstLoginRequest)
{
    // Logged out, the current-summoner request answers 404; the login read fails quietly, writes
    // no "LCU API" line and never asks for the region.
    Client->SetLoggedIn(false);
    Qorva::TAccount Account("", "na", 0);
    EXPECT_FALSE(TLCUAPI::RetrieveLoginSummonerData(Account));
    EXPECT_EQ(Account.Name(), "");
    EXPECT_EQ(Client->Requests().size(), 1u); // no region request
    EXPECT_EQ(LogText(0).find("LCU API"), std::string::npos) << LogText(0);

    // Any other 404 is logged with its status, as a timing line and not as an exception.
    EXPECT_EQ(TLCUAPI::GetSummonerIcon(), -1);
    Qorva::TSummoner S = Eve();
    EXPECT_FALSE(API.RetrieveLeagues(S));
    const std::string Text = LogText(0);
    EXPECT_NE(Text.find("ms (404):  /lol-summoner/v1/current-summoner"), std::string::npos) << Text;
    EXPECT_NE(Text.find("ms (404):  /lol-leagues/v1/summoner-leagues/31337001"), std::string::npos) << Text;
    EXPECT_EQ(Text.find("exception"), std::string::npos) << Text;
    // Valid stays false when the leagues request fails.
    EXPECT_FALSE(S.SoloQueueRating.Valid);
}

TEST_F(LCUAPITest, SummonerOperationsMapTheirDocuments)
{
    // Id 0 means the summoner is looked up by name; the other record is looked up by id with an
    // empty name.
    Qorva::TSummoner ByName(Qorva::TAccount("Eve Glide", "EUW1", 0));
    ASSERT_TRUE(API.RetrieveSummonerInfoByName(ByName));
    EXPECT_EQ(ByName.Account.Id(), 31337001);
    EXPECT_EQ(ByName.Account.AccountId, 205551234);
    EXPECT_EQ(ByName.ProfileIconId, 4658);
    EXPECT_EQ(ByName.Level, 187);

    Qorva::TSummoner ById(Qorva::TAccount("", "EUW1", 31337001));
    ASSERT_TRUE(API.RetrieveSummonerInfoById(ById));
    EXPECT_EQ(ById.Account.Name(), "Eve Glide");
    EXPECT_EQ(ById.Level, 187);

    Qorva::TSummoner S = Eve();
    ASSERT_TRUE(API.RetrieveChampionMastery(S));
    EXPECT_EQ(S.MasteryLevel, 7);
    EXPECT_EQ(S.MasteryScore, 254321);

    Halix::TJson Free;
    ASSERT_TRUE(API.RetrieveFreeChampions("whatever", Free));
    ASSERT_EQ(Halix::JsonArray(Free, "champions").size(), 2u);
    EXPECT_EQ(Halix::JsonStr(Free, "champions[0].name"), "Annie");
    EXPECT_EQ(Halix::JsonStr(Free, "champions[1].name"), "Orianna");

    // Names are percent-encoded in the query and ids go in a bracketed list; free champions come
    // from the default account's own inventory, and the string argument does not appear in the
    // path.
    EXPECT_EQ(Targets(), (std::vector<std::string>{
                             "GET /lol-summoner/v2/summoners?name=Eve%20Glide",
                             "GET /lol-summoner/v2/summoners/?ids=[31337001]",
                             "GET /lol-collections/v1/inventories/31337001/champion-mastery",
                             "GET /lol-collections/v1/inventories/24536781/champions", // the user's own
                         }));

    // Bots are never looked up.
    Qorva::TSummoner Bot;
    // Bots give true without any request, so callers can treat them as done.
    Bot.Bot = true;
    const size_t Before = Client->Requests().size();
    EXPECT_TRUE(API.RetrieveSummonerInfoByName(Bot));
    EXPECT_TRUE(API.RetrieveLeagues(Bot));
    EXPECT_TRUE(API.RetrieveRecentResults(Bot));
    EXPECT_EQ(Client->Requests().size(), Before);
}

TEST_F(LCUAPITest, LeaguesGiveTierDivisionPointsAndSeries)
{
    Qorva::TSummoner S = Eve();
    ASSERT_TRUE(API.RetrieveLeagues(S));
    struct TCase {
        const char* Name;
        const Qorva::TQueueRating& Rating;
        int32_t Queue, Tier, Division, Points, Wins, Losses, Target;
    };
    // Each queue in the leagues document fills its own rating; the 3v3 entry has no series, so its
    // wins, losses and target stay 0.
    for (const TCase& C : {TCase{"solo", S.SoloQueueRating, 4, 4, 2, 100, 1, 1, 3},
                           TCase{"flex 5v5", S.FlexRating5v5, 440, 3, 4, 100, 2, 0, 2},
                           TCase{"flex 3v3", S.FlexRating3v3, 9, 2, 1, 55, 0, 0, 0}}) {
        SCOPED_TRACE(C.Name);
        EXPECT_TRUE(C.Rating.Valid);
        EXPECT_EQ(C.Rating.Queue.Id(), C.Queue);
        EXPECT_EQ(C.Rating.Tier, C.Tier);
        EXPECT_EQ(C.Rating.Division, C.Division);
        EXPECT_EQ(C.Rating.LeaguePoints, C.Points);
        EXPECT_EQ(C.Rating.SeriesWins, C.Wins);
        EXPECT_EQ(C.Rating.SeriesLosses, C.Losses);
        EXPECT_EQ(C.Rating.SeriesTarget, C.Target);
    }
}

TEST_F(LCUAPITest, MatchListGivesResultsRolesAndEntries)
{
    // Without an account id the name is looked up first.
    Qorva::TSummoner S(Qorva::TAccount("Eve Glide", "EUW1", 31337001));
    // The account id is 0 here, so the name lookup runs first and fills AccountId before the
    // friend match list is requested with it.
    ASSERT_TRUE(API.RetrieveRecentResults(S));
    EXPECT_EQ(S.Account.AccountId, 205551234);
    EXPECT_EQ(S.RecentWins, 2);
    EXPECT_EQ(S.RecentLosses, 1);
    EXPECT_EQ(S.CurrentSeasonGame.GameId, FixtureGameId); // the first game of season 2018 on map 11
    EXPECT_EQ(S.CurrentSeasonGame.Champion.Key, 103);
    EXPECT_EQ(S.CurrentSeasonGame.Server, "EUW1");
    EXPECT_EQ(Client->Requests().back().Target, "/lol-match-history/v1/friend-matchlists/205551234");

    ASSERT_TRUE(API.RetrieveRoleStats(S));
    // One count per role position, taken from the games of the match list.
    EXPECT_EQ(S.RoleGames, (std::array<int32_t, 5>{0, 1, 1, 1, 0}));

    Qorva::TMatchCollection Collection;
    Collection.IgnoredMatches.push_back(3851997777);
    Qorva::TAccount Account = Eve().Account;
    // Returns false although entries were added; ignored game 3851997777 is left out, so two of
    // the listed games remain.
    EXPECT_FALSE(API.RetrieveMatchList(Account, Collection)); // callers look at the collection
    ASSERT_EQ(Collection.Matches.size(), 2u);
    // Each entry keeps the champion, team, damage, server and date that the list gives for that
    // game.
    const Qorva::TMatchData& First = Collection.Matches.at(FixtureGameId);
    EXPECT_EQ(First.ChampId, 103);
    EXPECT_EQ(First.TeamId, 100);
    EXPECT_EQ(First.DamageDealt, 150000);
    EXPECT_EQ(First.Account.Server, "EUW1");
    EXPECT_EQ(First.Date, Halix::FromUnixMs(1544100000000));
    EXPECT_TRUE(Collection.Matches.count(3851990000));

    Qorva::TSummoner Past = Eve();
    EXPECT_FALSE(API.RetrievePastSeasonTier(Past, 6)); // the client only knows last season
    ASSERT_TRUE(API.RetrievePastSeasonTier(Past, 7));
    EXPECT_EQ(Past.Season(7).Tier, 4);
    EXPECT_TRUE(Past.Season(7).TierLoaded);
}

TEST_F(LCUAPITest, MatchWithTimeline)
{
    // Game times are UTC whatever the machine's zone.
    const MatchFixtures::TScopedTimeZone Zone("CET-1");
    Qorva::TMatch Match;
    Match.GameId = FixtureGameId;
    Qorva::TMatchData Data;
    Data.Account = Qorva::TAccount("Quill Tester", "EUW", 0);
    ASSERT_TRUE(API.RetrieveMatch(Match, Data));
    EXPECT_EQ(Match.UserIndex, 2); // by name
    EXPECT_EQ(Match.WinningTeam, 1);
    // Bans are joined with a trailing comma after each, team by team, keeping -1 as it comes.
    EXPECT_EQ(Match.Team1Bans, "157,238,");
    EXPECT_EQ(Match.Team2Bans, "555,-1,");
    EXPECT_EQ(Match.Queue.Id(), 4); // queue 420 is the solo queue's record
    EXPECT_EQ(Match.Version, "8.24.255.8524");
    EXPECT_EQ(Match.Duration, 1834);
    EXPECT_EQ(Match.MapId, 11);
    EXPECT_EQ(Match.Season, "SEASON2018");
    EXPECT_EQ(Match.Creation, Halix::FromUnixMs(1544100000000));
    ASSERT_EQ(Match.Participants.size(), 10u);
    const Qorva::TParticipant& P = Match.Participants[1];
    EXPECT_EQ(P.ParticipantId, 2);
    EXPECT_EQ(P.Name, "Quill Tester");
    EXPECT_EQ(P.TeamId, 100);
    EXPECT_EQ(P.Champion.Key, 61);
    EXPECT_EQ(P.Spell2Id, 3);
    EXPECT_EQ(P.Lane, "BOT");
    EXPECT_EQ(Halix::JsonInt(P.Stats, "minionsKilled"), 151);
    EXPECT_EQ(Halix::JsonInt(P.Stats, "magicDamageTaken"), 9001);
    EXPECT_EQ(Halix::JsonInt(P.Stats, "towerKills"), 1);
    EXPECT_EQ(Halix::JsonBool(P.Stats, "winner"), true);
    EXPECT_EQ(Halix::JsonBool(Match.Participants[7].Stats, "winner", true), false);
    // Both the mapped statistic names and the document's own names are present in Stats.
    EXPECT_EQ(Halix::JsonInt(P.Stats, "totalMinionsKilled"), 151); // the delivered names stay

    for (const auto& Participant : Match.Participants)
        ASSERT_EQ(Participant.ParticipantFrames.size(), 3u);
    const auto& Frame = Match.Participants[9].ParticipantFrames[1];
    EXPECT_EQ(Frame.FrameId, 1);
    EXPECT_EQ(Frame.Timestamp, 60021);
    EXPECT_EQ(Frame.X, -1); // no position in the document
    EXPECT_EQ(Frame.Y, -1);
    EXPECT_EQ(Match.Participants[0].ParticipantFrames[1].X, 554 + 100 + 60);
    EXPECT_EQ(Match.Participants[0].ParticipantFrames[2].Level, 3);
    // Events are flattened across frames, each keeping its frame id and its index within that
    // frame, so the first event of frame 2 has EventId 0.
    ASSERT_EQ(Match.Events.size(), 3u);
    EXPECT_EQ(Match.Events[1].FrameId, 1);
    EXPECT_EQ(Match.Events[1].EventId, 1);
    EXPECT_EQ(Halix::JsonInt(Match.Events[1].Data, "itemId"), 2003);
    EXPECT_EQ(Match.Events[2].FrameId, 2);
    EXPECT_EQ(Match.Events[2].EventId, 0);

    // Another game's document: false, and the match is not touched.
    Qorva::TMatch Other;
    Other.GameId = 1;
    // The recorded document's game id is not 1, so nothing is written to Other.
    EXPECT_FALSE(API.RetrieveMatch(Other, Data));
    EXPECT_TRUE(Other.Participants.empty());
    EXPECT_EQ(Other.WinningTeam, 0);
}

TEST_F(LCUAPITest, UserRecognisedByDamageOrTeamAndChampionWhenTheNameIsUnknown)
{
    struct TCase {
        const char* Name;
        int32_t Damage, Team, Champion;
        bool Spectator;
        int32_t User;
    };
    // Damage 150000 + 3*1111 = 153333 picks position 4; with no damage, team 200 and champion 86
    // pick position 6; a spectator gets 0 even when the damage matches.
    for (const TCase& C : {TCase{"damage", 150000 + 3 * 1111, 0, 0, false, 4},
                           TCase{"team and champion", 0, 200, 86, false, 6},
                           TCase{"spectator", 150000 + 3 * 1111, 0, 0, true, 0}}) {
        SCOPED_TRACE(C.Name);
        Qorva::TMatch Match;
        Match.GameId = FixtureGameId;
        Qorva::TMatchData Data;
        Data.DamageDealt = C.Damage;
        Data.TeamId = C.Team;
        Data.ChampId = C.Champion;
        Data.Spectator = C.Spectator;
        ASSERT_TRUE(API.RetrieveMatch(Match, Data));
        EXPECT_EQ(Match.UserIndex, C.User);
    }
}

TEST_F(LCUAPITest, GradesAndTheRecentGame)
{
    Qorva::TMatch Match;
    Match.GameId = 3851997777;
    // An empty object means no grade data was handed in, so the grades are requested and the one
    // for this game id is taken.
    ASSERT_TRUE(API.RetrieveGrade(Match, Halix::TJson::object()));
    EXPECT_EQ(Match.Grade, "B+");
    // Grade data handed in is used instead of a request.
    const size_t Before = Client->Requests().size();
    Qorva::TMatch Other;
    Other.GameId = 7;
    // A delta list naming the game's id answers without any request.
    EXPECT_TRUE(
        API.RetrieveGrade(Other, {{"deltas", {{{"gameId", 7}, {"champMastery", {{"grade", "A"}}}}}}}));
    EXPECT_EQ(Other.Grade, "A");
    EXPECT_EQ(Client->Requests().size(), Before);
    EXPECT_EQ(Halix::JsonArray(TLCUAPI::GetAvailableGrades(), "deltas").size(), 2u);

    const int64_t NowMs = Halix::ToUnixMs(Halix::NowUtc());
    struct TCase {
        const char* Name;
        int64_t FirstAgoMs, SecondAgoMs;
        bool Found;
        int64_t GameId;
    };
    // Only deltas less than ten minutes old count, and the first recent one in list order wins:
    // game 11 at 11 minutes is skipped for game 22 at 4, while game 11 at 9m58s is taken before
    // game 22 is looked at.
    for (const TCase& C : {TCase{"only old deltas", 11 * 60000, 60 * 60000, false, 0},
                           TCase{"the first recent one", 11 * 60000, 4 * 60000, true, 22},
                           TCase{"just inside ten minutes", 10 * 60000 - 2000, 0, true, 11}}) {
        SCOPED_TRACE(C.Name);
        const Halix::TJson Deltas = {
            {"deltas",
             {{{"gameId", 11}, {"platformDelta", {{"timestamp", NowMs - C.FirstAgoMs}}}},
              {{"gameId", 22}, {"platformDelta", {{"timestamp", NowMs - C.SecondAgoMs}}}}}}};
        // Each case replaces the delta document the client serves.
        Client->SetAnswer("/lol-match-history/v1/delta", 200, Deltas.dump());
        int64_t GameId = 0;
        EXPECT_EQ(TLCUAPI::RetrieveRecentGameId(GameId), C.Found);
        EXPECT_EQ(GameId, C.GameId);
    }
}

TEST_F(LCUAPITest, SessionBecomesGameInfo)
{
    Qorva::TAccount User("Quill Tester", "EUW", 24536781);
    // For the user's own account the session is returned whatever Info holds.
    Halix::TJson Info = Halix::TJson::object();
    ASSERT_TRUE(API.RetrieveSpectatorGameInfo(User, Info));
    EXPECT_EQ(Halix::JsonInt64(Info, "gameId"), SessionGameId);
    // The default "x" is not returned, so the field is present with an empty value.
    EXPECT_EQ(Halix::JsonStr(Info, "observers.encryptionKey", "x"), "");
    EXPECT_EQ(Halix::JsonInt(Info, "gameQueueConfigId"), 33); // by the queue's internal name
    EXPECT_EQ(Halix::JsonStr(Info, "gameType"), "MATCHED_GAME");
    EXPECT_EQ(Halix::JsonInt(Info, "mapId"), 11);
    const Halix::TJson Players = Halix::JsonArray(Info, "participants");
    ASSERT_EQ(Players.size(), 4u);
    struct TCase {
        const char* Name;
        int32_t Team, Champion, Spell1, Spell2, Icon;
        bool Bot;
    };
    // Bots carry no summoner spells and an icon of -1.
    const TCase Expected[] = {{"Quill Tester", 100, 103, 4, 14, 3478, false},
                              {"Eve Glide", 100, 61, 4, 12, 4658, false},
                              {"Annie Bot", 200, 1, 0, 0, -1, true},
                              {"Wukong Bot", 200, 62, 0, 0, -1, true}};
    for (size_t I = 0; I < 4; ++I) {
        SCOPED_TRACE(Expected[I].Name);
        EXPECT_EQ(Halix::JsonStr(Players[I], "summonerName"), Expected[I].Name);
        EXPECT_EQ(Halix::JsonInt(Players[I], "teamId"), Expected[I].Team);
        EXPECT_EQ(Halix::JsonInt(Players[I], "championId"), Expected[I].Champion);
        EXPECT_EQ(Halix::JsonInt(Players[I], "spell1Id"), Expected[I].Spell1);
        EXPECT_EQ(Halix::JsonInt(Players[I], "spell2Id"), Expected[I].Spell2);
        EXPECT_EQ(Halix::JsonInt(Players[I], "profileIconId"), Expected[I].Icon);
        EXPECT_EQ(Halix::JsonBool(Players[I], "bot"), Expected[I].Bot);
    }

    // Someone else's game only when the session is the game asked about.
    Qorva::TAccount Other("Eve Glide", "EUW", 31337001);
    Halix::TJson Asked = {{"tmpId", 5}};
    EXPECT_FALSE(API.RetrieveSpectatorGameInfo(Other, Asked));
    // Refused, Info is left as it was.
    EXPECT_EQ(Halix::JsonInt(Asked, "tmpId"), 5);
    Asked = {{"tmpId", SessionGameId}};
    EXPECT_TRUE(API.RetrieveSpectatorGameInfo(Other, Asked));
    EXPECT_EQ(Halix::JsonInt64(Asked, "gameId"), SessionGameId);

    // Gives the user's name only when the session's game is the one asked about, and empty text
    // otherwise.
    EXPECT_EQ(TLCUAPI::GetSummonerNameFromActiveGame(SessionGameId), "Quill Tester");
    EXPECT_EQ(TLCUAPI::GetSummonerNameFromActiveGame(1), "");
}

TEST_F(LCUAPITest, ClientOnlyOperations)
{
    // Replays are enabled in the client's default configuration; the download URL is fetched
    // through the rofl endpoint for the game.
    EXPECT_TRUE(TLCUAPI::ReplaysAvailable());
    EXPECT_EQ(TLCUAPI::GetReplayDownloadURL(FixtureGameId),
              "https://replays.example.invalid/EUW1/3852001234/EUW1-3852001234.rofl?token=5f2a");
    EXPECT_EQ(Client->Requests().back().Target, "/lol-replays/v1/rofls/3852001234/fetchRoflDownloadUrl");
    EXPECT_EQ(TLCUAPI::GetHighlightsPath(), "C:\\Users\\quill\\Documents\\League of Legends\\Highlights\\");
    EXPECT_EQ(TLCUAPI::GetSummonerIcon(), 3478);
    EXPECT_EQ(TLCUAPI::GetAvailableSummonerIcons(24536781), (std::vector<int32_t>{0, 7, 29, 3478, 4658}));

    EXPECT_TRUE(TLCUAPI::SetSummonerIcon(29));
    const auto Put = Client->Requests().back();
    EXPECT_EQ(Put.Method, "PUT");
    EXPECT_EQ(Put.Target, "/lol-summoner/v1/current-summoner/icon");
    // The icon change is a PUT with the icon id as a JSON body.
    EXPECT_EQ(Put.Body, R"({"profileIconId":29})");

    Client->SetAnswer("/lol-replays/v1/configuration", 200, R"({"isReplaysEnabled":false})");
    EXPECT_FALSE(TLCUAPI::ReplaysAvailable());
    // A body that is not JSON counts as replays unavailable instead of throwing.
    Client->SetAnswer("/lol-replays/v1/configuration", 200, "not json");
    EXPECT_FALSE(TLCUAPI::ReplaysAvailable());
    Client->SetLoggedIn(false);
    EXPECT_FALSE(TLCUAPI::SetSummonerIcon(29));
    // Once logged out, changing the icon fails and the highlights path is empty.
    EXPECT_EQ(TLCUAPI::GetHighlightsPath(), "");
}

TEST_F(LCUAPITest, AnUntrustedCertificateOrAnotherTlsVersionIsRefused)
{
    // The client's certificate is not signed by the configured root, so the handshake fails: no
    // request is recorded, and the log shows an exception line and a timing line with status 0.
    StartClient({.WrongCertificate = true});
    const size_t Before = Log->Lines().size();
    Qorva::TAccount Account("", "na", 0);
    EXPECT_FALSE(TLCUAPI::RetrieveLoginSummonerData(Account));
    EXPECT_EQ(TLCUAPI::GetSummonerIcon(), -1);
    EXPECT_TRUE(Client->Requests().empty()); // nothing got past the handshake
    const std::string Text = LogText(Before);
    EXPECT_NE(Text.find("LCU API exception ("), std::string::npos) << Text;
    EXPECT_NE(Text.find("ms (0):  /lol-summoner/v1/current-summoner"), std::string::npos) << Text;

    // TLS 1.2 or nothing.
    StartClient({.OnlyTls13 = true});
    EXPECT_EQ(TLCUAPI::GetSummonerIcon(), -1);
    // Refused at the handshake again, so no request is recorded.
    EXPECT_TRUE(Client->Requests().empty());

    // Without a configured root nothing is asked at all.
    StartClient({});
    // Clearing the deployment settings removes the root certificate, and the request core gives up
    // with ECertificate before connecting.
    Qorva::ClearDeploymentSettings();
    EXPECT_EQ(TLCUAPI::GetSummonerIcon(), -1);
    EXPECT_TRUE(Client->Requests().empty());
    EXPECT_NE(LogText(Before).find("LCU API exception (ECertificate)"), std::string::npos);
}

TEST_F(LCUAPITest, ServesOnlyTheUsersOwnRegionWhileLoggedIn)
{
    struct TCase {
        const char* Name;
        const char* Server;
        bool LoggedIn, Folder, Supported;
    };
    // Supported only while logged in, with the client folder found and the server in the default
    // account's region; the platform id "EUW1" and the short code "euw" both match "EUW".
    for (const TCase& C :
         {TCase{"own region by platform id", "EUW1", true, true, true},
          TCase{"own region by short code", "euw", true, true, true},
          TCase{"another region", "NA1", true, true, false}, TCase{"logged out", "EUW1", false, true, false},
          TCase{"no client folder", "EUW1", true, false, false}}) {
        SCOPED_TRACE(C.Name);
        // Only LoggedIn changes; the port and password of the running client stay.
        Qorva::UpdateLCUInfo([&](Qorva::TLCUInfo& I) { I.LoggedIn = C.LoggedIn; });
        Qorva::TServiceManager::SetCondition(Qorva::ConditionClientFolderFound, C.Folder);
        EXPECT_EQ(API.SupportsServer(C.Server), C.Supported);
    }
    EXPECT_TRUE(API.SupportsRequestType(Qorva::TRequestType::Grade));
    EXPECT_TRUE(API.SupportsRequestType(Qorva::TRequestType::RecentResults));
    // Spectator game info is not offered by request type here, so the facade will not route it to
    // this API.
    EXPECT_FALSE(API.SupportsRequestType(Qorva::TRequestType::SpectatorGameInfo));
}

TEST_F(LCUAPITest, TheFacadeAnswersThroughTheClientForTheUsersRegion)
{
    // A region the web API does not serve: only the client can answer, and only there.
    Qorva::SetDefaultAccount(Qorva::TAccount("Quill Tester", "vn", 24536781));
    TLoLAPI::RegisterAPI(std::make_shared<TLCUAPI>());
    EXPECT_TRUE(TLoLAPI::Supports("vn", Qorva::TRequestType::Leagues));
    EXPECT_FALSE(TLoLAPI::Supports("vn", Qorva::TRequestType::SpectatorGameInfo));
    EXPECT_FALSE(TLoLAPI::Supports("kr", Qorva::TRequestType::Leagues));

    Qorva::TSummoner S(Qorva::TAccount("Eve Glide", "vn", 0));
    ASSERT_TRUE(TLoLAPI::RetrieveSummonerInfoByName(S));
    EXPECT_EQ(S.Account.Id(), 31337001);
    ASSERT_TRUE(TLoLAPI::RetrieveLeagues(S));
    EXPECT_EQ(S.SoloQueueRating.Tier, 4);

    Qorva::TMatch Match;
    Match.GameId = FixtureGameId;
    Match.Server = "vn";
    Qorva::TMatchData Data;
    Data.Account = Qorva::TAccount("Quill Tester", "vn", 0);
    ASSERT_TRUE(TLoLAPI::RetrieveMatch(Match, Data));
    EXPECT_EQ(Match.UserIndex, 2);
    EXPECT_EQ(Match.Grade, "S-"); // the facade adds the client's grade

    Qorva::TSummoner Elsewhere(Qorva::TAccount("Eve Glide", "kr", 0));
    const size_t Before = Client->Requests().size();
    // "kr" is not the user's region, so the facade refuses it without a request reaching the
    // client.
    EXPECT_FALSE(TLoLAPI::RetrieveSummonerInfoByName(Elsewhere));
    EXPECT_EQ(Client->Requests().size(), Before);
}

} // namespace
