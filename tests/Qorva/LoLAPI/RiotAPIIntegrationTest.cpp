// The web API back-end against the stand-in web API on 127.0.0.1: every mapping on recorded
// documents, the request core's attempts and waits (shortened through the options, same logic),
// and the key, which must never reach the log.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/ThreadManager.h"
#include "MatchFixtures.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeWebApi.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Fakes::TFakeWebApi;
using Qorva::TLoLAPI;
using testing::HasSubstr;
using testing::Not;
using TJson = TFakeWebApi::TJson;
using namespace std::chrono_literals;

constexpr int32_t WaitMs = 300;
constexpr int32_t ReadTimeoutMs = 1000;

class RiotAPITest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Qorva::ClearDeploymentSettings();
        Halix::SetProgramLog(&FLog);
        FWeb.Start();
    }
    void TearDown() override
    {
        TLoLAPI::ClearRegisteredAPIs();
        FWeb.Stop();
        Halix::SetProgramLog(nullptr);
        Qorva::ClearDeploymentSettings();
    }
    Qorva::TSummoner Recorded(const char* Region = "eune") const
    {
        Qorva::TSummoner S(
            Qorva::TAccount(TFakeWebApi::RecordedName, Region, TFakeWebApi::RecordedSummonerId));
        S.Account.AccountId = TFakeWebApi::RecordedAccountId;
        return S;
    }
    // The log's messages without their time stamps.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> Result;
        for (const auto& Line : FLog.Lines())
            Result.push_back(Line.substr(Line.find(":   ") + 4));
        return Result;
    }
    std::string LastTarget() const { return FWeb.Requests().back().Target; }

    TestSupport::TTempDir FDir;
    Halix::TLogFile FLog{FDir.Path().string() + "/", "Test"};
    TFakeWebApi FWeb;
    Qorva::TRiotAPI FRiot{{.Attempts = 3, .RetryWaitMs = WaitMs, .ReadTimeoutMs = ReadTimeoutMs}};
};

// Each lookup is checked by the target it sends as well as by the fields it fills. The lookups
// cover a plain name, a non-ASCII name, an id, an unknown name and a bot.
TEST_F(RiotAPITest, SummonerByNameAndByIdFillTheAccountAndProfile)
{
    Qorva::TSummoner S(Qorva::TAccount(TFakeWebApi::RecordedName, "eune", 0));
    ASSERT_TRUE(FRiot.RetrieveSummonerInfoByName(S));
    EXPECT_EQ(S.Account.Id(), TFakeWebApi::RecordedSummonerId);
    EXPECT_EQ(S.Account.AccountId, TFakeWebApi::RecordedAccountId);
    EXPECT_EQ(S.ProfileIconId, 510);
    EXPECT_EQ(S.Level, 30);
    // The region "eune" goes out as the host prefix "eun1". The space in the name is
    // percent-encoded as %20, and the key rides as the last query parameter, api_key.
    EXPECT_EQ(LastTarget(),
              "/eun1/lol/summoner/v3/summoners/by-name/I%20am%20TheKronnY?api_key=" + FWeb.Key());

    // The expected target checks that every byte of the UTF-8 name is percent-encoded. It also
    // checks that "euw" becomes the "euw1" prefix.
    FWeb.AddSummoner("Ölçü Ωμέγα", 501, 601, 77);
    Qorva::TSummoner Other(Qorva::TAccount("Ölçü Ωμέγα", "euw", 0));
    ASSERT_TRUE(FRiot.RetrieveSummonerInfoByName(Other));
    EXPECT_EQ(Other.Account.Id(), 501);
    EXPECT_THAT(LastTarget(), HasSubstr("/euw1/lol/summoner/v3/summoners/by-name/"
                                        "%C3%96l%C3%A7%C3%BC%20%CE%A9%CE%BC%CE%AD%CE%B3%CE%B1?"));

    // A lookup by id starts with an empty name, and the reply fills both the name and the account
    // id.
    Qorva::TSummoner ById(Qorva::TAccount("", "eune", TFakeWebApi::RecordedSummonerId));
    ASSERT_TRUE(FRiot.RetrieveSummonerInfoById(ById));
    EXPECT_EQ(ById.Account.Name(), TFakeWebApi::RecordedName);
    EXPECT_EQ(ById.Account.AccountId, TFakeWebApi::RecordedAccountId);
    EXPECT_EQ(ById.Level, 30);

    // A failed lookup returns false and writes nothing, so the Level set to 12 beforehand
    // survives.
    Qorva::TSummoner Unknown(Qorva::TAccount("Nobody", "eune", 0));
    Unknown.Level = 12;
    EXPECT_FALSE(FRiot.RetrieveSummonerInfoByName(Unknown));
    EXPECT_EQ(Unknown.Level, 12);
    Qorva::TSummoner Bot(Qorva::TAccount("Bot", "eune", 0));
    Bot.Bot = true;
    // Bots are answered without traffic. Both calls return true, yet the request count taken here
    // must not move.
    const size_t Before = FWeb.Requests().size();
    EXPECT_TRUE(FRiot.RetrieveSummonerInfoByName(Bot));
    EXPECT_TRUE(FRiot.RetrieveLeagues(Bot));
    EXPECT_EQ(FWeb.Requests().size(), Before);
}

// The recorded document has a solo and a five-versus-five entry. The season's games are the sum
// over every entry: wins 22 + 31 = 53 and losses 18 + 26 = 44.
TEST_F(RiotAPITest, LeaguesMapEveryQueueAndSumTheSeasonsGames)
{
    auto S = Recorded();
    // Presetting Wins to 999 shows that the season totals are replaced, not added to.
    S.Season(Qorva::CurrentSeason).Wins = 999;
    ASSERT_TRUE(FRiot.RetrieveLeagues(S));
    const auto& Solo = S.SoloQueueRating;
    EXPECT_TRUE(Solo.Valid);
    EXPECT_EQ(Solo.Queue.Id(), 4);
    EXPECT_EQ(Solo.Tier, 4);
    EXPECT_EQ(Solo.Division, 1);
    EXPECT_EQ(Solo.LeaguePoints, 6);
    EXPECT_EQ(Solo.Rating(), 1906);
    EXPECT_EQ(S.FlexRating5v5.Queue.Id(), 440);
    EXPECT_EQ(S.FlexRating5v5.Tier, 5);
    EXPECT_EQ(S.FlexRating5v5.Division, 5);
    EXPECT_EQ(S.FlexRating5v5.LeaguePoints, 94);
    // No three-versus-three entry in the recording leaves that rating invalid.
    EXPECT_FALSE(S.FlexRating3v3.Valid);
    EXPECT_TRUE(S.Season(Qorva::CurrentSeason).StatsLoaded);
    EXPECT_EQ(S.Season(Qorva::CurrentSeason).Wins, 22 + 31);
    EXPECT_EQ(S.Season(Qorva::CurrentSeason).Losses, 18 + 26);

    // A promotion series, the three-versus-three queue, and a queue that only counts games.
    FWeb.SetDocument(
        "/league/v3/positions/by-summoner/5",
        TJson::array({{{"queueType", "RANKED_FLEX_TT"},
                       {"tier", "GOLD"},
                       {"rank", "I"},
                       {"leaguePoints", 100},
                       {"wins", 3},
                       {"losses", 1},
                       {"miniSeries", {{"wins", 1}, {"losses", 1}, {"target", 2}}}},
                      {{"queueType", "SOMETHING_NEW"}, {"tier", "SILVER"}, {"wins", 5}, {"losses", 6}}}));
    // This summoner has id 5, so its leagues come from the document set above. The unknown queue
    // type fills no rating but still adds its games: wins 3 + 5 = 8 and losses 1 + 6 = 7.
    Qorva::TSummoner Other(Qorva::TAccount("Other", "euw", 5));
    ASSERT_TRUE(FRiot.RetrieveLeagues(Other));
    const auto& Tt = Other.FlexRating3v3;
    EXPECT_EQ(Tt.Queue.Id(), 9);
    EXPECT_EQ(Tt.Tier, 3);
    EXPECT_EQ(Tt.SeriesWins, 1);
    EXPECT_EQ(Tt.SeriesLosses, 1);
    EXPECT_EQ(Tt.SeriesTarget, 2);
    // Only the listed queues are written, so the solo rating stays invalid.
    EXPECT_FALSE(Other.SoloQueueRating.Valid);
    EXPECT_EQ(Other.Season(Qorva::CurrentSeason).Wins, 8);
    EXPECT_EQ(Other.Season(Qorva::CurrentSeason).Losses, 7);

    // A failed request is no answer: what was known stays.
    Qorva::TSummoner Missing(Qorva::TAccount("Missing", "euw", 6));
    // No document exists for id 6, so the request fails. The preset 4 wins stay, and StatsLoaded
    // stays false.
    Missing.Season(Qorva::CurrentSeason).Wins = 4;
    EXPECT_FALSE(FRiot.RetrieveLeagues(Missing));
    EXPECT_EQ(Missing.Season(Qorva::CurrentSeason).Wins, 4);
    EXPECT_FALSE(Missing.Season(Qorva::CurrentSeason).StatsLoaded);
}

TEST_F(RiotAPITest, MasteryOfThePlayedChampion)
{
    auto S = Recorded();
    S.Champion = Qorva::ChampionByKey(157);
    // Mastery is asked by summoner id and champion key, as the target checked below shows.
    ASSERT_TRUE(FRiot.RetrieveChampionMastery(S));
    EXPECT_EQ(S.MasteryLevel, 7);
    EXPECT_EQ(S.MasteryScore, 427859);
    EXPECT_THAT(
        LastTarget(),
        HasSubstr("/lol/champion-mastery/v3/champion-masteries/by-summoner/30904166/by-champion/157?"));
    S.Champion = Qorva::ChampionByKey(145); // never played: the web API has no entry
    EXPECT_FALSE(FRiot.RetrieveChampionMastery(S));
    // The failed lookup for key 145 keeps the level from the earlier answer.
    EXPECT_EQ(S.MasteryLevel, 7);
}

TEST_F(RiotAPITest, RoleStatsCountLanesThenDuoRolesAndKeepTheFirstCurrentSeasonGame)
{
    // Builds one list entry where only the id, lane, role and season vary. The champion, queue and
    // platform are shared.
    const auto Entry = [](int64_t Id, const char* Lane, const char* Role, int Season) {
        return TJson{{"platformId", "EUW1"}, {"gameId", Id},   {"champion", 61}, {"queue", 420},
                     {"season", Season},     {"timestamp", 1}, {"role", Role},   {"lane", Lane}};
    };
    // Going by the expected counts, the lane decides first: top gets games 1 and 10, mid gets
    // games 2 and 3, and jungle gets game 4. The duo role only then picks bottom games: carry gets
    // 5, and support gets 6 and 8. Game 7 (BOTTOM with plain DUO) and game 9 (lowercase "mid")
    // count nowhere.
    FWeb.SetDocument(
        "/match/v3/matchlists/by-account/35545652",
        {{"matches", TJson::array({Entry(1, "TOP", "SOLO", 11), Entry(2, "MID", "SOLO", 12),
                                   Entry(3, "MIDDLE", "SOLO", 13), Entry(4, "JUNGLE", "NONE", 12),
                                   Entry(5, "BOTTOM", "DUO_CARRY", 9), Entry(6, "BOTTOM", "DUO_SUPPORT", 9),
                                   Entry(7, "BOTTOM", "DUO", 9), Entry(8, "NONE", "DUO_SUPPORT", 9),
                                   Entry(9, "mid", "SOLO", 9), Entry(10, "TOP", "DUO_CARRY", 9)})}});
    auto S = Recorded();
    // Every slot starts at 9 so the check below proves the counts are replaced, not added to.
    S.RoleGames = {9, 9, 9, 9, 9};
    ASSERT_TRUE(FRiot.RetrieveRoleStats(S));
    EXPECT_EQ(S.RoleGames, (std::array<int32_t, 5>{2, 2, 1, 1, 2}));
    // Game 2 is the first entry carrying the current season; game 4 comes later and is not taken.
    EXPECT_EQ(S.CurrentSeasonGame.GameId, 2);
    EXPECT_EQ(S.CurrentSeasonGame.Champion.Key, 61);
    EXPECT_EQ(S.CurrentSeasonGame.Server, "EUW1");
    // The role list asks only the five queue ids shown and caps the list at endIndex=50.
    EXPECT_THAT(LastTarget(), HasSubstr("/matchlists/by-account/35545652?queue=400&queue=410&queue=420&"
                                        "queue=430&queue=440&endIndex=50&api_key="));

    // A known game is kept; no account id means no request at all.
    S.CurrentSeasonGame.GameId = 77;
    // With a game id already set, the stats are counted again but the game is not replaced.
    ASSERT_TRUE(FRiot.RetrieveRoleStats(S));
    EXPECT_EQ(S.CurrentSeasonGame.GameId, 77);
    // Account id 0 is the precondition failure: false is returned before any request is sent.
    S.Account.AccountId = 0;
    const size_t Before = FWeb.Requests().size();
    EXPECT_FALSE(FRiot.RetrieveRoleStats(S));
    EXPECT_EQ(FWeb.Requests().size(), Before);
}

// The full list and the recent list are merged into Collection.Matches, keyed by game id.
TEST_F(RiotAPITest, MatchListsAddEachNewGameOnceWithItsListFields)
{
    Qorva::TMatchCollection Collection;
    Qorva::TAccount Account(TFakeWebApi::RecordedName, "eune", TFakeWebApi::RecordedSummonerId);
    Account.AccountId = TFakeWebApi::RecordedAccountId;
    // The call is expected to return false even though games are added. The test therefore judges
    // it by the collection, not by the return value.
    EXPECT_FALSE(FRiot.RetrieveMatchList(Account, Collection));
    // 477 games come from the full recorded list and 20 from the recent list, with no game id in
    // both.
    EXPECT_EQ(Collection.Matches.size(), 477u + 20u);
    const auto& First = Collection.Matches.at(1764722355);
    EXPECT_EQ(First.ChampId, 61);
    EXPECT_EQ(First.Role, "SOLO");
    EXPECT_EQ(First.Lane, "MID");
    EXPECT_EQ(First.Account.Server, "EUN1");
    EXPECT_EQ(First.Account.Name(), TFakeWebApi::RecordedName);
    EXPECT_EQ(First.Date, Halix::FromUnixSeconds(1501491193));
    // The lane is shortened on the way in: JUNGLE becomes "JUN", BOTTOM becomes "BOT", and MID
    // stays "MID".
    EXPECT_EQ(Collection.Matches.at(1768350266).Lane, "JUN"); // from the recent list

    // Games in both lists, ignored games, a missing region and a time that rounds up.
    Qorva::TAccount Other("Other", "euw", 5);
    Other.AccountId = 6;
    // Game 10 is in both lists with different champions, and the first-read entry (champion 1) is
    // the one kept. Its timestamp of 1500000000500 ms becomes 1500000001 s. With no platformId it
    // takes the account's region "euw". Game 12 is ignored, leaving games 10, 11 and 13.
    FWeb.SetDocument("/match/v3/matchlists/by-account/6",
                     {{"matches", TJson::array({{{"gameId", 10},
                                                 {"champion", 1},
                                                 {"timestamp", 1500000000500},
                                                 {"lane", "BOTTOM"},
                                                 {"role", "DUO_CARRY"}},
                                                {{"gameId", 11}, {"platformId", "NA1"}},
                                                {{"gameId", 12}, {"platformId", "NA1"}}})}});
    FWeb.SetDocument("/match/v3/matchlists/by-account/6/recent",
                     {{"matches", TJson::array({{{"gameId", 10}, {"champion", 2}}, {{"gameId", 13}}})}});
    Qorva::TMatchCollection Mixed;
    Mixed.IgnoredMatches = {12};
    EXPECT_FALSE(FRiot.RetrieveMatchList(Other, Mixed));
    ASSERT_EQ(Mixed.Matches.size(), 3u);
    EXPECT_EQ(Mixed.Matches.at(10).ChampId, 1);
    EXPECT_EQ(Mixed.Matches.at(10).Lane, "BOT");
    EXPECT_EQ(Mixed.Matches.at(10).Account.Server, "euw");
    EXPECT_EQ(Mixed.Matches.at(10).Date, Halix::FromUnixSeconds(1500000001));
    EXPECT_EQ(Mixed.Matches.at(11).Account.Server, "NA1");
    // Ignored ids are never added, even when the list names them.
    EXPECT_FALSE(Mixed.Matches.contains(12));
}

TEST_F(RiotAPITest, TheRecordedMatchMapsFieldByField)
{
    // Game times are UTC whatever the machine's zone.
    const MatchFixtures::TScopedTimeZone Zone("CET-1");
    Qorva::TMatch Match;
    Match.GameId = TFakeWebApi::RecordedGameId;
    Match.Server = "eune";
    // Empty match data gives the lookup nothing to find the user by, so UserIndex stays 0.
    ASSERT_TRUE(FRiot.RetrieveMatch(Match, {}));
    EXPECT_EQ(Match.WinningTeam, 2);
    // Bans are joined as champion keys, each followed by a comma, the last one included.
    EXPECT_EQ(Match.Team1Bans, "201,61,154,114,421,");
    EXPECT_EQ(Match.Team2Bans, "69,117,114,34,154,");
    EXPECT_EQ(Match.Queue.Id(), 400);
    EXPECT_EQ(Match.Version, "7.12.190.9002");
    EXPECT_EQ(Match.Creation, Halix::FromUnixSeconds(1497556237));
    EXPECT_EQ(Match.Duration, 2196);
    EXPECT_EQ(Match.MapId, 11);
    EXPECT_EQ(Match.Season, "SEASON2017");
    EXPECT_EQ(Match.UserIndex, 0);
    // Participants keep the document's order, so index 0 is participant id 1.
    ASSERT_EQ(Match.Participants.size(), 10u);
    const auto& P = Match.Participants[0];
    EXPECT_EQ(P.ParticipantId, 1);
    EXPECT_EQ(P.TeamId, 100);
    EXPECT_EQ(P.Spell1Id, 7);
    EXPECT_EQ(P.Spell2Id, 4);
    EXPECT_EQ(P.Champion.Key, 236);
    EXPECT_EQ(P.Role, "DUO_CARRY");
    EXPECT_EQ(P.Lane, "BOT");
    EXPECT_EQ(P.Name, ""); // this recording carries no player names
    EXPECT_EQ(Match.Participants[1].Lane, "MID");
    EXPECT_EQ(P.Stats["totalDamageDealt"], 242113);
    EXPECT_EQ(P.Stats["winner"], false);
    EXPECT_EQ(Match.Participants[5].Stats["winner"], true);
    EXPECT_EQ(P.Stats["minionsKilled"], 271);
    EXPECT_EQ(P.Stats["magicDamageTaken"], 13408);
    EXPECT_EQ(Match.Participants[7].Stats["towerKills"], 3);

    // Every participant gets one entry per timeline frame, 38 in this recording.
    ASSERT_EQ(P.ParticipantFrames.size(), 38u);
    const auto& F = Match.Participants[2].ParticipantFrames[2];
    EXPECT_EQ(F.FrameId, 2);
    EXPECT_EQ(F.X, 11105);
    EXPECT_EQ(F.Y, 2029);
    EXPECT_EQ(F.CurrentGold, 1);
    EXPECT_EQ(F.TotalGold, 501);
    EXPECT_EQ(F.XP, 60);
    EXPECT_EQ(Match.Participants[1].ParticipantFrames[1].Timestamp, 60189);
    const auto& Last = P.ParticipantFrames.back(); // the final frame has no positions
    // A frame without a position stores -1 for both coordinates, so 0 stays a real map position.
    EXPECT_EQ(Last.X, -1);
    EXPECT_EQ(Last.Y, -1);
    EXPECT_EQ(Last.Level, 18);
    EXPECT_EQ(Last.MinionsKilled, 271);
    EXPECT_EQ(Last.JungleMinionsKilled, 13);
    // Events from every frame are flattened in frame order. Each keeps its frame id and its index
    // within that frame, which is why the last event has FrameId 37 and EventId 13.
    ASSERT_EQ(Match.Events.size(), 1110u);
    EXPECT_EQ(Match.Events[0].FrameId, 1);
    EXPECT_EQ(Match.Events[0].EventId, 0);
    EXPECT_EQ(Match.Events[0].Data["itemId"], 1041);
    EXPECT_EQ(Match.Events.back().FrameId, 37);
    EXPECT_EQ(Match.Events.back().EventId, 13);
}

// Game 5001 carries a preseason label. Game 5002 lacks the season, the queue and team 0's win
// flag, and is read into the same Match object.
TEST_F(RiotAPITest, APreseasonLabelGivesWayToTheSeasonOfTheCreationTime)
{
    FWeb.AddGame(5001, [](TJson& M) { M["seasonId"] = 8; }); // PRESEASON2017
    FWeb.AddGame(5002, [](TJson& M) {
        M.erase("seasonId");
        M.erase("queueId");
        M["teams"][0].erase("win");
    });
    Qorva::TMatch Match;
    Match.GameId = 5001;
    Match.Server = "eune";
    ASSERT_TRUE(FRiot.RetrieveMatch(Match, {}));
    // 1497556237247 is the recorded creation time in milliseconds, the same instant as the
    // 1497556237 s checked for Creation in the test above.
    EXPECT_EQ(Match.Season, Qorva::SeasonOf(1497556237247));
    EXPECT_NE(Match.Season, "PRESEASON2017");
    Match.GameId = 5002;
    ASSERT_TRUE(FRiot.RetrieveMatch(Match, {}));
    // Without a seasonId the season name is taken from SeasonName(-5). The missing queue gives id
    // -1.
    EXPECT_EQ(Match.Season, Qorva::SeasonName(-5));
    EXPECT_EQ(Match.Queue.Id(), -1);
    EXPECT_EQ(Match.WinningTeam, 1);
    // Reading a second game into a Match that already holds one replaces the participants rather
    // than appending to them.
    EXPECT_EQ(Match.Participants.size(), 10u); // refilled, not doubled
}

TEST_F(RiotAPITest, TheUserIsFoundByNameThenDamageThenTeamAndChampionElseByAnUnambiguousLane)
{
    // Participant 7 (identity index 6) is named Ann, and participant 3 is named Someone. The
    // Expected values below are therefore participant ids counted from 1, with 0 meaning no user.
    FWeb.AddGame(6000, [](TJson& M) {
        M["participantIdentities"][6]["player"] = {{"summonerName", "Ann"}};
        M["participantIdentities"][2]["player"] = {{"summonerName", "Someone"}};
    });
    // Participant 2 shares champion, role and lane with participant 8 (Talon, mid).
    FWeb.AddGame(6001, [](TJson& M) { M["participants"][1]["championId"] = 90; });
    // One lookup per row. Damage, Team and Champion of 0 and empty Role and Lane mean that clue is
    // not given.
    struct TCase {
        const char* What;
        int64_t Game;
        const char* Name;
        int32_t Damage, Team, Champion;
        const char* Role;
        const char* Lane;
        bool Spectator;
        int32_t UserId, Expected;
    };
    // The order is name, then damage dealt, then team with champion. Otherwise the lane counts
    // only when exactly one participant fits, a spectator is never matched, and a non-zero UserId
    // is taken as given.
    const TCase Cases[] = {
        {"name", 6000, "Ann", 0, 0, 0, "", "", false, 0, 7},
        {"damage", 6000, "Zed", 193641, 0, 0, "", "", false, 0, 5},
        {"team and champion", 6000, "Zed", 1, 200, 64, "", "", false, 0, 9},
        // Damage of participant 3 comes before the name of participant 7.
        {"earliest participant", 6000, "Ann", 57640, 0, 0, "", "", false, 0, 3},
        {"lane, one candidate", 6000, "Zed", 0, 0, 157, "SOLO", "MID", false, 0, 2},
        {"lane, two candidates", 6001, "Zed", 0, 0, 90, "SOLO", "MID", false, 0, 0},
        {"champion on the other team", 6000, "Zed", 0, 100, 90, "", "", false, 0, 0},
        {"spectator", 6000, "Ann", 193641, 200, 64, "", "", true, 0, 0},
        {"given", 6000, "Ann", 0, 0, 0, "", "", false, 4, 4},
    };
    for (const auto& C : Cases) {
        Qorva::TMatchData Data;
        Data.Account = Qorva::TAccount(C.Name, "eune", 1);
        Data.DamageDealt = C.Damage;
        Data.TeamId = C.Team;
        Data.ChampId = C.Champion;
        Data.Role = C.Role;
        Data.Lane = C.Lane;
        Data.Spectator = C.Spectator;
        Data.UserId = C.UserId;
        Qorva::TMatch Match;
        Match.GameId = C.Game;
        Match.Server = "eune";
        // The fetch must succeed in every case, so a wrong index can only come from the user
        // search.
        ASSERT_TRUE(FRiot.RetrieveMatch(Match, Data)) << C.What;
        EXPECT_EQ(Match.UserIndex, C.Expected) << C.What;
    }
}

// Game 55 answers with a document for another game id, and game 56 has no document at all. Both
// count as no answer.
TEST_F(RiotAPITest, AReplyForAnotherGameOrNoneLeavesTheMatchUntouched)
{
    FWeb.SetDocument("/match/v3/matches/55", TFakeWebApi::RecordedMatch()); // carries another id
    for (const int64_t Id : {int64_t{55}, int64_t{56}}) {
        Qorva::TMatch Match;
        Match.GameId = Id;
        Match.Server = "eune";
        // Version is set beforehand to show that nothing is written when the reply is rejected.
        Match.Version = "kept";
        EXPECT_FALSE(FRiot.RetrieveMatch(Match, {}));
        EXPECT_EQ(Match.Version, "kept");
        EXPECT_TRUE(Match.Participants.empty());
    }
    // No timeline is asked for either game, so the game document is checked before the timeline
    // request.
    EXPECT_EQ(FWeb.RequestCount("/timelines/"), 0u);
}

TEST_F(RiotAPITest, PastSeasonTierReadsTheHighestTierOfTheSeasonsFirstRankedGame)
{
    // The first ranked game since the start of season 6 is 1764722355 (Ahri, key 61) on EUN1.
    FWeb.AddGame(1764722355, [](TJson& M) {
        // Participant 4 gets the champion of the listed game and the tier GOLD, which maps to tier
        // 3 as in the leagues test.
        M["participants"][3]["championId"] = 61;
        M["participants"][3]["highestAchievedSeasonTier"] = "GOLD";
    });
    auto S = Recorded("euw"); // the game's own region is asked for the game
    // For season 6 two requests are made: a one-game list from the account's region, bounded by
    // beginTime, then the game itself from the list's platform, eun1.
    ASSERT_TRUE(FRiot.RetrievePastSeasonTier(S, 6));
    EXPECT_EQ(S.Season(6).Tier, 3);
    EXPECT_TRUE(S.Season(6).TierLoaded);
    // The game that was found is also stored as CurrentSeasonGame, and season 7 reuses it below.
    EXPECT_EQ(S.CurrentSeasonGame.GameId, 1764722355);
    const auto Requests = FWeb.Requests();
    ASSERT_EQ(Requests.size(), 2u);
    EXPECT_EQ(Requests[0].Target, "/euw1/lol/match/v3/matchlists/by-account/35545652?beginIndex=0&endIndex=1&"
                                  "queue=4&queue=410&queue=420&queue=440&beginTime=1478559600000&api_key=" +
                                      FWeb.Key());
    EXPECT_EQ(Requests[1].Path, "/eun1/lol/match/v3/matches/1764722355");

    // Season 7 (the one before the current) uses the known game without a list request.
    ASSERT_TRUE(FRiot.RetrievePastSeasonTier(S, 7));
    // The matchlist count is still 1, so season 7 sent no list request.
    EXPECT_EQ(FWeb.RequestCount("/matchlists/"), 1u);
    EXPECT_EQ(S.Season(7).Tier, 3);

    // Other seasons ask by season numbers; no game with the champion gives false, yet the tier
    // counts as looked up.
    auto Fresh = Recorded("eune");
    // The preset tier 2 must survive: a search with no fitting game still marks the tier as loaded
    // and returns false.
    Fresh.Season(5).Tier = 2;
    EXPECT_FALSE(FRiot.RetrievePastSeasonTier(Fresh, 5));
    // end()[-2] is the second-to-last request, the list that precedes the game fetch. For season 5
    // the list is bounded by season numbers instead of beginTime.
    EXPECT_THAT(FWeb.Requests().end()[-2].Target,
                HasSubstr("/matchlists/by-account/35545652?beginIndex=0&endIndex="
                          "1&queue=4&queue=410&queue=420&queue=440&season=6&"
                          "season=7&api_key="));
    // rfind with position 0 is a prefix test: the last request fetched a game on eun1.
    EXPECT_EQ(FWeb.Requests().back().Path.rfind("/eun1/lol/match/v3/matches/", 0), 0u);
    EXPECT_TRUE(Fresh.Season(5).TierLoaded);
    EXPECT_EQ(Fresh.Season(5).Tier, 2);
    // A season this early has no game to read its tier from, so the call returns false.
    EXPECT_FALSE(FRiot.RetrievePastSeasonTier(Fresh, 3));
}

// The facade asks for the active game by summoner id, so it first fills the account's id from its
// name.
TEST_F(RiotAPITest, SpectatorGameLooksTheIdUpByNameFirst)
{
    // The spectator lookup runs through the facade, so a TRiotAPI must be registered for it.
    TLoLAPI::RegisterAPI(std::make_shared<Qorva::TRiotAPI>(
        Qorva::TRiotAPIOptions{.Attempts = 3, .RetryWaitMs = WaitMs, .ReadTimeoutMs = ReadTimeoutMs}));
    Qorva::TAccount Account(TFakeWebApi::RecordedName, "eune", 0);
    TJson GameInfo;
    ASSERT_TRUE(TLoLAPI::RetrieveSpectatorGameInfo(Account, GameInfo));
    EXPECT_EQ(Account.Id(), TFakeWebApi::RecordedSummonerId);
    EXPECT_EQ(GameInfo["gameId"], 1730946799);
    EXPECT_EQ(GameInfo["participants"].size(), 10u);

    Qorva::TAccount Unknown("Nobody", "eune", 0);
    // Two lookups send no active-game request. The unknown name fails at the name lookup, and the
    // empty name is never looked up. That leaves the count at the first call's 1.
    EXPECT_FALSE(TLoLAPI::RetrieveSpectatorGameInfo(Unknown, GameInfo));
    Qorva::TAccount Nameless("", "eune", 0);
    EXPECT_FALSE(TLoLAPI::RetrieveSpectatorGameInfo(Nameless, GameInfo));
    EXPECT_EQ(FWeb.RequestCount("/active-games/"), 1u);
}

TEST_F(RiotAPITest, FreeChampionsAndStaticDataAreHandedBackWhole)
{
    TJson Free;
    // The free champions reply is handed back whole. Its target shows the freeToPlay filter and
    // the euw1 host.
    ASSERT_TRUE(FRiot.RetrieveFreeChampions("euw", Free));
    EXPECT_EQ(Free["champions"].size(), 14u);
    EXPECT_EQ(LastTarget(), "/euw1/lol/platform/v3/champions?freeToPlay=true&api_key=" + FWeb.Key());

    // Versions and static data are always asked from the na1 host, whatever region is in use.
    const auto Versions = FRiot.GetVersions();
    ASSERT_TRUE(Versions.is_array());
    EXPECT_EQ(Versions[0], "8.9.1");
    EXPECT_EQ(FWeb.Requests().back().Path, "/na1/lol/static-data/v3/versions");
    EXPECT_EQ(FRiot.GetStaticData("maps", "locale=en_US", "8.9.1")["data"]["11"]["mapName"],
              "Summoner's Rift");
    // The version is appended after the given query and before the key.
    EXPECT_EQ(LastTarget(), "/na1/lol/static-data/v3/maps?locale=en_US&version=8.9.1&api_key=" + FWeb.Key());
    // An unknown static-data kind gets an empty JSON object, not an error value.
    EXPECT_EQ(FRiot.GetStaticData("no-such-thing"), TJson::object());
}

// Each case scripts answers for one path. Once the script runs out, the recorded document answers,
// so "429 then an answer" needs only one scripted entry.
TEST_F(RiotAPITest, ErrorsAreRetriedAfterTheWaitButANotFoundStopsAtOnce)
{
    // The slack added to the upper time bound is multiplied by Scale so that slow machines can
    // stretch it.
    const auto Scale = TestSupport::TimeScale();
    struct TCase {
        const char* What;
        std::vector<TFakeWebApi::TAnswer> Script;
        size_t Attempts;
        int Waits;
        bool Found;
        const char* Status;
        bool Exception;
    };
    // Attempts counts the requests sent and Waits counts the retry waits. A 500 repeated three
    // times uses all three attempts and two waits, at least 600 ms. A 404 stops after one attempt,
    // in under WaitMs. A reply stalled for three read timeouts logs one EHttpTimeout, and the
    // retry then succeeds.
    const TCase Cases[] = {
        {"500 three times", {{500}, {500}, {500}}, 3, 2, false, "500", false},
        {"429 then an answer", {{429}}, 2, 1, true, "200", false},
        {"404", {{404}}, 1, 0, false, "404", false}, // a retry would find the summoner
        {"a stalled answer", {{0, std::chrono::milliseconds(ReadTimeoutMs * 3)}}, 2, 1, true, "200", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        FWeb.Script("/summoner/v3/summoners/30904166", C.Script);
        // Counts and log lines are taken as differences because the cases share one fixture.
        const size_t Before = FWeb.RequestCount("/summoners/30904166");
        const size_t LinesBefore = FLog.Lines().size();
        Qorva::TSummoner S(Qorva::TAccount("", "eune", TFakeWebApi::RecordedSummonerId));
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_EQ(FRiot.RetrieveSummonerInfoById(S), C.Found);
        const auto Elapsed = std::chrono::steady_clock::now() - Start;
        EXPECT_EQ(FWeb.RequestCount("/summoners/30904166") - Before, C.Attempts);
        EXPECT_GE(Elapsed, std::chrono::milliseconds(C.Waits * WaitMs));
        if (C.Waits == 0) {
            EXPECT_LT(Elapsed, std::chrono::milliseconds(WaitMs));
        }
        // The upper bound allows three attempts, each stalling up to 3 × ReadTimeoutMs, plus the
        // waits and scaled slack.
        EXPECT_LT(Elapsed,
                  std::chrono::milliseconds(C.Waits * WaitMs + 3 * ReadTimeoutMs * 3 + 2000 * Scale));
        const auto All = Messages();
        // The cast makes the iterator offset signed, and only the lines written by this case are
        // kept.
        const std::vector<std::string> Logged(All.begin() + static_cast<long>(LinesBefore), All.end());
        ASSERT_FALSE(Logged.empty());
        // The final line is a summary: elapsed milliseconds, the last status in parentheses, and
        // the path without the region host or the key.
        EXPECT_THAT(Logged.back(), testing::StartsWith("Riot API: "));
        EXPECT_THAT(Logged.back(), testing::EndsWith("ms (" + std::string(C.Status) +
                                                     "):  /lol/summoner/v3/summoners/30904166"));
        size_t Exceptions = 0;
        for (const auto& Line : Logged)
            Exceptions += Line.rfind("Riot API exception (EHttpTimeout): ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(Exceptions, C.Exception ? 1u : 0u);
    }
}

// The first call gets an HTML body. The second gets a 9 MiB body of otherwise valid JSON. Each
// fails, is logged under its own exception kind and is not retried, which leaves exactly two
// requests in all.
TEST_F(RiotAPITest, BodiesThatAreNotJsonOrTooLargeAreNoAnswerAndNotRetried)
{
    FWeb.Script("/summoner/v3/summoners/30904166",
                {{0, {}, "<html>busy</html>"},
                 {0, {}, "{\"name\": " + std::string(9 * 1024 * 1024, ' ') + "\"x\"}"}});
    for (const char* Logged :
         {"Riot API exception (EJsonParse): ", "Riot API exception (EResponseTooLarge): "}) {
        Qorva::TSummoner S(Qorva::TAccount("", "eune", TFakeWebApi::RecordedSummonerId));
        EXPECT_FALSE(FRiot.RetrieveSummonerInfoById(S));
        // The name stays empty because a body that cannot be used writes no field.
        EXPECT_EQ(S.Account.Name(), "");
        EXPECT_THAT(Messages(), testing::Contains(testing::StartsWith(Logged)));
    }
    EXPECT_EQ(FWeb.RequestCount("/summoners/30904166"), 2u);
}

TEST_F(RiotAPITest, NoAttemptIsMadeOnceTheProgramIsShuttingDown)
{
    // With the terminating flag set, Request returns an empty object before sending anything. The
    // flag is cleared at once so later requests in this test run.
    Halix::SetApplicationTerminating(true);
    const auto Reply = FRiot.Request("/summoner/v3/summoners/30904166", "eune");
    Halix::SetApplicationTerminating(false);
    EXPECT_EQ(Reply, TJson::object());
    EXPECT_TRUE(FWeb.Requests().empty());
    // A stop during the wait ends the attempts there.
    FWeb.Script("/summoner/v3/summoners/30904166", {{500}, {500}, {500}});
    // The 60 s retry wait makes the time bound below pass only if the stop ends the wait early.
    const Qorva::TRiotAPI Slow({.Attempts = 3, .RetryWaitMs = 60000, .ReadTimeoutMs = ReadTimeoutMs});
    std::jthread Worker([&](std::stop_token Token) {
        // The request runs inside Scope so that request_stop on Worker can reach the retry wait.
        // The elapsed-time and request-count checks show that it does.
        const Halix::TScopedStopToken Scope(Token);
        Slow.Request("/summoner/v3/summoners/30904166", "eune");
    });
    // Polling until the first 500 has been answered makes the stop arrive during the wait, not
    // before the first attempt.
    while (FWeb.Requests().empty())
        std::this_thread::sleep_for(10ms);
    const auto Start = std::chrono::steady_clock::now();
    Worker.request_stop();
    Worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s);
    // Only the first attempt was sent: the stop ended the wait, and no further request followed.
    EXPECT_EQ(FWeb.Requests().size(), 1u);
}

TEST_F(RiotAPITest, UnservedOrUnconfiguredRegionsFallThroughWithoutTraffic)
{
    // A region is supported only when the web API serves it and it is configured. An empty host
    // suffix logs "not configured" once the check runs.
    EXPECT_TRUE(FRiot.SupportsServer("EUW1"));
    EXPECT_FALSE(FRiot.SupportsServer("kr")); // served by the web API, but not configured here
    EXPECT_FALSE(FRiot.SupportsServer("sg")); // never served by the web API
    EXPECT_THAT(Messages(), testing::Contains("Riot API: not configured (RiotApiHostSuffix is empty)"));
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::RiotApiHostSuffix, ".api.example");
    EXPECT_EQ(Qorva::TRiotAPI::BaseAddress("kr"), "https://kr.api.example");
    EXPECT_EQ(Qorva::TRiotAPI::BaseAddress("lan"), "https://la1.api.example");
    EXPECT_EQ(Qorva::TRiotAPI::BaseAddress("euw"), FWeb.BaseUrl("euw")); // the override wins
    EXPECT_TRUE(FRiot.SupportsServer("kr"));
    EXPECT_FALSE(FRiot.SupportsServer("sg"));
    // An empty key withdraws support even for a region with an address.
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::RiotApiKey, "");
    EXPECT_FALSE(FRiot.SupportsServer("euw"));

    // The facade then asks the next back-end at once.
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::RiotApiKey, FWeb.Key());
    // This uses default options. Since "sg" is unsupported, the facade skips this back-end for it
    // without sending anything.
    TLoLAPI::RegisterAPI(std::make_shared<Qorva::TRiotAPI>());
    EXPECT_FALSE(TLoLAPI::Supports("sg", Qorva::TRequestType::Leagues));
    auto S = Recorded("sg");
    EXPECT_FALSE(TLoLAPI::RetrieveLeagues(S));
    EXPECT_TRUE(FWeb.Requests().empty());
}

// A client-like back-end that answers whatever the web API could not.
class TFallbackAPI : public Qorva::ILoLAPI {
  public:
    mutable int Calls = 0;
    bool SupportsRequestType(Qorva::TRequestType) const override { return true; }
    bool SupportsServer(const Qorva::TServer& Server) const override
    {
        return Qorva::RiotNameOf(Server) == "eune";
    }
    bool RetrieveChampionMastery(Qorva::TSummoner& S) const override
    {
        ++Calls;
        S.MasteryLevel = 1;
        return true;
    }
};

// Back-ends are asked in registration order, so the fallback is consulted only when TRiotAPI
// returns false.
TEST_F(RiotAPITest, TheWebAPIIsAskedFirstAndTheNextBackEndOnlyWhenItFails)
{
    TLoLAPI::RegisterAPI(std::make_shared<Qorva::TRiotAPI>(
        Qorva::TRiotAPIOptions{.Attempts = 3, .RetryWaitMs = WaitMs, .ReadTimeoutMs = ReadTimeoutMs}));
    auto Fallback = std::make_shared<TFallbackAPI>();
    TLoLAPI::RegisterAPI(Fallback);
    auto S = Recorded();
    S.Champion = Qorva::ChampionByKey(157);
    ASSERT_TRUE(TLoLAPI::RetrieveChampionMastery(S));
    EXPECT_EQ(S.MasteryLevel, 7);
    // The web API answered champion 157 itself, so the fallback was never called.
    EXPECT_EQ(Fallback->Calls, 0);
    S.Champion = Qorva::ChampionByKey(145);
    // Champion 145 has no mastery entry, so the failed lookup passes to the fallback, which sets
    // level 1.
    ASSERT_TRUE(TLoLAPI::RetrieveChampionMastery(S));
    EXPECT_EQ(S.MasteryLevel, 1);
    EXPECT_EQ(Fallback->Calls, 1);
}

TEST_F(RiotAPITest, WorkerThreadsAskTheFacadeAtTheSameTime)
{
    TLoLAPI::RegisterAPI(std::make_shared<Qorva::TRiotAPI>(
        Qorva::TRiotAPIOptions{.Attempts = 3, .RetryWaitMs = WaitMs, .ReadTimeoutMs = ReadTimeoutMs}));
    // Two 500s are scripted for the league path. Across the ten players, two requests fail and are
    // retried, giving 10 + 2 = 12 league requests.
    FWeb.Script("/league/", {{500}, {500}}); // two of the players wait for a retry
    // Each thread writes only its own Player. The vector is never resized, so the references the
    // threads capture stay valid.
    std::vector<Qorva::TSummoner> Players(10, Recorded());
    std::vector<std::thread> Threads;
    for (auto& Player : Players)
        Threads.emplace_back([&Player] {
            TLoLAPI::RetrieveLeagues(Player);
            TLoLAPI::RetrieveSummonerInfoById(Player);
        });
    for (auto& T : Threads)
        T.join();
    // Every player ends with the same values, whether or not its request had to be retried.
    for (const auto& Player : Players) {
        EXPECT_EQ(Player.SoloQueueRating.LeaguePoints, 6);
        EXPECT_EQ(Player.Season(Qorva::CurrentSeason).Wins, 53);
        EXPECT_EQ(Player.Level, 30);
    }
    EXPECT_EQ(FWeb.RequestCount("/league/"), 12u);
}

TEST_F(RiotAPITest, AFullRunLeavesNoKeyInTheLog)
{
    // A region whose address refuses connections, so that transport errors are logged too.
    int ClosedPort = 0;
    {
        Fakes::TFakeHttpServer Gone;
        Gone.Start();
        ClosedPort = Gone.Port();
    }
    // The "tr" region is pointed at the closed port, so every request there fails at the transport
    // level.
    Qorva::SetDeploymentValue("RiotApi.TR", "http://127.0.0.1:" + std::to_string(ClosedPort) + "/tr1");
    TLoLAPI::RegisterAPI(std::make_shared<Qorva::TRiotAPI>(
        Qorva::TRiotAPIOptions{.Attempts = 2, .RetryWaitMs = 50, .ReadTimeoutMs = ReadTimeoutMs}));
    // League requests get one 500 and then one stalled reply, so both the timeout path and the
    // status-0 summary reach the log.
    FWeb.Script("/league/", {{500}, {0, std::chrono::milliseconds(ReadTimeoutMs * 3)}});
    FWeb.AddGame(1764722355);

    for (const char* Region : {"eune", "tr"}) {
        auto S = Recorded(Region);
        S.Champion = Qorva::ChampionByKey(157);
        TLoLAPI::RetrieveSummonerInfoByName(S);
        TLoLAPI::RetrieveSummonerInfoById(S);
        TLoLAPI::RetrieveChampionMastery(S);
        TLoLAPI::RetrieveLeagues(S);
        TLoLAPI::RetrieveRoleStats(S);
        TLoLAPI::RetrievePastSeasonTier(S, 6);
        TJson Json;
        TLoLAPI::RetrieveFreeChampions(Region, Json);
        TLoLAPI::RetrieveSpectatorGameInfo(S.Account, Json);
        Qorva::TMatchCollection Collection;
        TLoLAPI::RetrieveMatchList(S.Account, Collection);
        Qorva::TMatchData Data;
        Data.Account = S.Account;
        const auto Match = TLoLAPI::RetrieveMatch(TFakeWebApi::RecordedGameId, Data);
        // Only "eune" can return the game; "tr" never reaches a server.
        EXPECT_EQ(Match.has_value(), std::string(Region) == "eune");
        // The saved collection is checked too, since it stores fields taken from replies.
        const std::string Saved = Collection.ToJson().dump();
        EXPECT_THAT(Saved, Not(HasSubstr(FWeb.Key())));
    }
    const std::string Text = TestSupport::ReadAll(FLog.FileName());
    EXPECT_THAT(Text, HasSubstr("Riot API exception (EHttpTimeout)"));
    EXPECT_THAT(Text, HasSubstr("Riot API exception (EHttpFailure)"));
    // Status 0 in the summary marks an attempt that got no HTTP answer.
    EXPECT_THAT(Text, HasSubstr("ms (0):  /lol/league/v3/positions/by-summoner/30904166"));
    EXPECT_THAT(Text, HasSubstr("ms (0):  /lol/summoner/v3/summoners/by-name/"));
    // This line ends in a newline right after the beginTime value, so the logged query stops
    // before where the key would go.
    EXPECT_THAT(Text, HasSubstr("?beginIndex=0&endIndex=1&queue=4&queue=410&queue=420&queue=440&beginTime="
                                "1478559600000\n"));
    EXPECT_THAT(Text, Not(HasSubstr(FWeb.Key())));
    EXPECT_THAT(Text, Not(HasSubstr(FWeb.Key().substr(6)))); // nor its secret part
    EXPECT_THAT(Text, Not(HasSubstr("api_key")));
}

} // namespace
