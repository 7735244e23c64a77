// The match database on real SQLite files: games stored and read back, replaced, titled,
// repaired, and the start-up checks.
#include "BaseDatabaseCases.h"
#include "Halix/Utils/Files.h"
#include "MatchFixtures.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/DatabaseRows.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace Qorva;
using BaseDatabaseCases::TCapturedLog;
using Halix::TJson;
namespace fs = std::filesystem;

namespace {

// A row as text by column name; NULL is "NULL".
using TTextRow = std::map<std::string, std::string>;

// Runs a statement and turns each row into a map from column name to text, with NULL written as
// "NULL". Whole rows can then be compared with EXPECT_EQ against literal maps, and an empty string
// stays distinct from NULL.
std::vector<TTextRow> Rows(TBaseDatabase& Db, const TDbStatement& Sql)
{
    std::vector<TTextRow> Result;
    for (auto Q = Db.OpenQuery(Sql); !Q->Eof(); Q->Next()) {
        TTextRow Row;
        for (int32_t I = 0; I < Q->ColumnCount(); ++I) {
            const std::string Name = Q->ColumnName(I);
            Row[Name] = Q->IsNull(Name) ? "NULL" : Q->AsString(Name);
        }
        Result.push_back(std::move(Row));
    }
    return Result;
}

// Returns the first value of the first row. With COUNT(*) that is the count; with another query it
// is simply the first row's value. at(0) throws if the query returns no rows.
int64_t Count(TBaseDatabase& Db, const std::string& Sql)
{
    return BaseDatabaseCases::Column(Db, Sql).at(0);
}

// Renders a JSON value the way the database hands it back as text: booleans as "1" or "0", strings
// without quotes, and numbers through dump(). So "win": true compares equal to the stored "1".
std::string JsonText(const TJson& Value)
{
    if (Value.is_boolean())
        return Value.get<bool>() ? "1" : "0";
    return Value.is_string() ? Value.get<std::string>() : Value.dump();
}

// Reads a web API fixture from the shared data directory and parses it.
TJson ReadJson(const std::string& Name)
{
    return *Halix::JsonParse(TestSupport::ReadAll("/work/shared/data/webapi-v3/" + Name));
}

// A small complete game: 2 players, 2 frames each, 2 events.
TMatch SmallMatch(int64_t GameId, const std::string& Region = "euw")
{
    // Each game built here has 1 match row, 2 participants, 4 frames and 2 events, which is 9
    // rows. The index and deletion tests count against that figure. Participant 1 plays key 236
    // and participant 2 key 1. With UserIndex 1, the default titles in the later tests come out as
    // "Lucian (n)".
    TMatch M;
    M.GameId = GameId;
    M.Server = Region;
    M.Duration = 1500;
    M.Creation = Halix::FromUnixMs(1516057200000);
    M.Queue = TQueue::ById(420);
    M.UserIndex = 1;
    M.WinningTeam = 1;
    // A non-empty title keeps AddMatch from computing a default title unless a test clears it.
    M.Title = "Game " + std::to_string(GameId);
    for (int32_t Id : {1, 2}) {
        TParticipant P;
        P.ParticipantId = Id;
        P.TeamId = Id * 100;
        P.Champion = ChampionByKey(Id == 1 ? 236 : 1);
        P.Stats = {{"kills", Id}, {"winner", Id == 1}};
        P.ParticipantFrames = {{0, 0}, {1, 60000}};
        M.Participants.push_back(P);
    }
    M.Events = {{1, 0, {{"eventType", "WARD_PLACED"}}}, {1, 1, {{"eventType", "ITEM_PURCHASED"}}}};
    return M;
}

// Members are built in declaration order: the temporary directory first, then the settings file
// inside it, the log capture, and finally the database opened in that directory. They are
// destroyed in reverse, so the database closes before the directory goes away.
struct MatchDatabaseTest : ::testing::Test {
    TestSupport::TTempDir Dir;
    TScopedSettings Store{(Dir / "settings.ini").string()};
    TCapturedLog Log;
    std::unique_ptr<TDatabase> Db = OpenMatchDatabase(Dir.Path().string());

    int64_t Games() { return Count(*Db, "SELECT COUNT(*) FROM match"); }
    // Adds up one game's rows across the four tables that carry a gameId, whatever the region.
    int64_t RowsOfGame(int64_t GameId)
    {
        int64_t N = 0;
        for (const char* Table : {"match", "participant", "participantFrame", "event"})
            N += Count(*Db, std::string("SELECT COUNT(*) FROM ") + Table +
                                " WHERE gameId = " + std::to_string(GameId));
        return N;
    }
};

} // namespace

TEST_F(MatchDatabaseTest, RealMatchAndTimelineAreStoredColumnByColumn)
{
    const TJson Match = ReadJson("match-v3_matches_1730730260.json");
    const TJson Timeline = ReadJson("match-v3_timelines_by-match_1730730260.json");
    TMatch M = MatchFixtures::WebApiMatch(Match, Timeline, 1);
    // With an empty title, the player's champion with a number is stored, here "Lucian (1)".
    M.Title.clear(); // gets the default title
    ASSERT_TRUE(Db->AddMatch(M));

    const auto Game = Rows(*Db, "SELECT * FROM match");
    ASSERT_EQ(Game.size(), 1u);
    const TTextRow Expected = {{"gameId", "1730730260"},
                               {"region", "EUNE"},
                               {"id", "1"},
                               {"creation", "1497556237247"},
                               {"duration", "2196"},
                               {"queueType", "TEAM_BUILDER_DRAFT_UNRANKED_5x5"},
                               {"mapId", "11"},
                               {"season", "SEASON2017"},
                               {"version", "7.12.190.9002"},
                               {"userIndex", "1"},
                               {"winningTeam", "2"},
                               {"outcome", "2"},
                               {"team1Bans", "201,61,154,114,421,"},
                               {"team2Bans", "69,117,114,34,154,"},
                               {"title", "Lucian (1)"},
                               {"uploaded", "0"},
                               {"replayName", "no_replay"},
                               {"partial", "NULL"},
                               {"grade", "NULL"}};
    // The whole row is compared, so an extra, missing or renamed column fails too. The region is
    // stored upper-case, the bans are joined with a trailing comma, and partial and grade stay
    // NULL.
    EXPECT_EQ(Game[0], Expected);

    // Every statistic of the list, for every player: the delivered value (true as 1), or NULL
    // where the data has no such key (the web API's v3 names some differently).
    const auto Players = Rows(*Db, "SELECT * FROM participant ORDER BY participantId");
    ASSERT_EQ(Players.size(), 10u);
    int32_t NullColumns = 0;
    for (size_t I = 0; I < Players.size(); ++I) {
        const TJson& P = Match["participants"][I];
        const TJson& Stats = P["stats"];
        EXPECT_EQ(Players[I].at("region"), "EUNE");
        EXPECT_EQ(Players[I].at("participantId"), std::to_string(I + 1));
        EXPECT_EQ(Players[I].at("teamId"), JsonText(P["teamId"]));
        EXPECT_EQ(Players[I].at("championId"), JsonText(P["championId"]));
        EXPECT_EQ(Players[I].at("spell2Id"), JsonText(P["spell2Id"]));
        EXPECT_EQ(Players[I].at("championName"), ChampionByKey(P["championId"].get<int32_t>()).Name);
        EXPECT_EQ(Players[I].at("winner"), JsonText(Stats["win"]));
        for (const auto& Column : ParticipantStatColumns()) {
            if (Column == "winner")
                continue;
            const std::string Want = Stats.contains(Column) ? JsonText(Stats[Column]) : "NULL";
            EXPECT_EQ(Players[I].at(Column), Want) << "participant " << I + 1 << " " << Column;
            // The bool adds 1 for each expected NULL. The totals are checked below, so a key that
            // silently maps to a column shows up as a change in the count.
            NullColumns += Want == "NULL";
        }
    }
    EXPECT_EQ(Players[3].at("firstBloodKill"), "1");
    EXPECT_EQ(Players[4].at("firstBloodKill"), "0");
    EXPECT_EQ(NullColumns, 10 * 3); // minionsKilled, magicDamageTaken, towerKills

    // One row per participant per timeline frame.
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM participantFrame"), 38 * 10);
    const auto Frame = Rows(*Db, "SELECT * FROM participantFrame WHERE participantId = 3 AND frameId = 10");
    ASSERT_EQ(Frame.size(), 1u);
    EXPECT_EQ(Frame[0], (TTextRow{{"gameId", "1730730260"},
                                  {"region", "EUNE"},
                                  {"participantId", "3"},
                                  {"frameId", "10"},
                                  {"timestamp", "600389"},
                                  {"x", "11746"},
                                  {"y", "5283"},
                                  {"currentGold", "376"},
                                  {"totalGold", "2551"},
                                  {"level", "6"},
                                  {"xp", "2602"},
                                  {"minionsKilled", "0"},
                                  {"jungleMinionsKilled", "0"}}));

    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM event"), 1110);
    // Fetches one event through a parameterised statement. It keeps only the filled columns and
    // drops gameId and region, so each expectation lists just what the event set.
    auto Event = [&](int32_t FrameId, int32_t EventId) {
        auto R = Rows(*Db, {"SELECT * FROM event WHERE frameId = ? AND eventId = ?",
                            {int64_t(FrameId), int64_t(EventId)}});
        EXPECT_EQ(R.size(), 1u);
        TTextRow Set; // the columns that hold a value
        for (const auto& [Column, Value] : R.at(0))
            if (Value != "NULL" && Column != "gameId" && Column != "region")
                Set[Column] = Value;
        return Set;
    };
    // "timestamp" lands in timeStamp (keys without regard to case), the assists joined by ",",
    // the position in x and y, keys without a column (monsterSubType) dropped.
    EXPECT_EQ(Event(10, 34), (TTextRow{{"frameId", "10"},
                                       {"eventId", "34"},
                                       {"eventType", "CHAMPION_KILL"},
                                       {"timeStamp", "598312"},
                                       {"x", "11610"},
                                       {"y", "5902"},
                                       {"killerId", "1"},
                                       {"victimId", "10"},
                                       {"assistingParticipants", "5,3"}}));
    EXPECT_EQ(Event(11, 15), (TTextRow{{"frameId", "11"},
                                       {"eventId", "15"},
                                       {"eventType", "ELITE_MONSTER_KILL"},
                                       {"timeStamp", "645599"},
                                       {"x", "9866"},
                                       {"y", "4414"},
                                       {"killerId", "5"},
                                       {"monsterType", "DRAGON"}}));
    EXPECT_EQ(Event(1, 35), (TTextRow{{"frameId", "1"},
                                      {"eventId", "35"},
                                      {"eventType", "ITEM_UNDO"},
                                      {"timeStamp", "25999"},
                                      {"participantId", "10"},
                                      {"itemAfter", "0"},
                                      {"itemBefore", "2003"}}));
    // An empty assist list is stored as an empty string, not NULL. Otherwise the helper above
    // would have dropped the column and at() would throw.
    EXPECT_EQ(Event(3, 15).at("assistingParticipants"), "");

    // The same game again: nothing changes, the refused insert is logged.
    EXPECT_FALSE(Db->AddMatch(M));
    EXPECT_EQ(Games(), 1);
    // The refused duplicate shows up as exactly one failed-query line.
    EXPECT_EQ(Log.Matching("Failed db query: ").size(), 1u);
}

TEST_F(MatchDatabaseTest, PartialGameAndStubAreReplacedWithEveryRow)
{
    // An older version's partial row with frames and events of its own: every one of them would
    // collide with the full game's rows.
    TMatch Partial = SmallMatch(42);
    ASSERT_TRUE(Db->AddMatch(Partial));
    // Marks the row as partial, as an older version would have left it.
    ASSERT_TRUE(Db->ExecQueries({"UPDATE match SET partial = 1"}, true));
    // The stub takes the next index, 2, which the next line reads as the first id of game 7.
    ASSERT_TRUE(Db->AddGameStub(7, "EUW", Halix::FromUnixMs(1000), "/x/stub.lrf", "A stub"));
    ASSERT_EQ(Count(*Db, "SELECT id FROM match WHERE gameId = 7"), 2);

    TMatch Full = SmallMatch(42);
    Full.Title = "Full";
    // A third frame for participant 1 makes 5 frames.
    Full.Participants[0].ParticipantFrames.push_back({2, 120000});
    ASSERT_TRUE(Db->AddMatch(Full));
    // 1 match + 2 participants + 5 frames + 2 events = 10 rows, so the partial game's rows were
    // removed rather than merged or left to collide.
    EXPECT_EQ(RowsOfGame(42), 1 + 2 + 5 + 2);
    // The replacement writes the full game's title, and partial goes back to NULL.
    EXPECT_EQ(Rows(*Db, "SELECT title, partial FROM match WHERE gameId = 42")[0],
              (TTextRow{{"title", "Full"}, {"partial", "NULL"}}));
    EXPECT_TRUE(Log.Matching("Failed db query").empty());

    // A stub gives way too, and the game gets a new index.
    ASSERT_TRUE(Db->AddMatch(SmallMatch(7, "euw")));
    // Index 4 is past every index handed out so far, so the stub's index 2 is not reused. Queue
    // 420 is stored under its queue type name.
    EXPECT_EQ(Rows(*Db, "SELECT id, queueType FROM match WHERE gameId = 7")[0],
              (TTextRow{{"id", "4"}, {"queueType", "RANKED_SOLO_5x5"}}));
    EXPECT_EQ(Games(), 2);
}

TEST_F(MatchDatabaseTest, IndexesRegionsAndDeletion)
{
    EXPECT_EQ(Db->HighestGameIndex(), 0);
    ASSERT_TRUE(Db->AddMatch(SmallMatch(1, "euw")));
    // The region is normalised on the way in: "euw" is stored as "EUW" and "NA1" as "NA", so one
    // game id can exist once per region.
    ASSERT_TRUE(Db->AddMatch(SmallMatch(1, "NA1"))); // same id, other region
    EXPECT_EQ(Db->HighestGameIndex(), 2);
    EXPECT_EQ(Rows(*Db, "SELECT region, id FROM match ORDER BY id"),
              (std::vector<TTextRow>{{{"region", "EUW"}, {"id", "1"}}, {{"region", "NA"}, {"id", "2"}}}));
    // Rows written in another case are found all the same.
    ASSERT_TRUE(
        Db->ExecQueries({"UPDATE match SET region = 'euw', version = '' WHERE region = 'EUW'"}, true));
    // After the region was rewritten in lower case, "EUW1" still finds the game, so the comparison
    // normalises both sides.
    EXPECT_TRUE(Db->GameExists(1, "EUW1"));
    Db->UpdateReplayName(1, "euw", "Renamed");
    Db->DeleteGame(1, "na");
    Db->DeleteGame(5, "na");
    ASSERT_TRUE(Db->ExecQueries({"SELECT 1"}, true)); // after the unwaited batches
    EXPECT_EQ(Rows(*Db, "SELECT title FROM match")[0].at("title"), "Renamed");
    // The NA game's rows are gone, and the 9 rows of the EUW game remain.
    EXPECT_EQ(RowsOfGame(1), 1 + 2 + 4 + 2);
    // Both deleted ids are recorded in order, including 5, which had no game.
    EXPECT_EQ(Halix::ReadSetting(Settings(), SettingKey::DeletedGames), "1,5");
    // A game id of 0 is refused.
    EXPECT_FALSE(Db->AddMatch(SmallMatch(0)));
}

TEST_F(MatchDatabaseTest, DefaultTitlesAreNumberedNaturally)
{
    for (const char* Title : {"Spectator (1)", "Spectator (3)", "Spectator (x)", "spectator (7)", "Spectator",
                              "Lucian (9)", "Lucian (10)", "100% (2)", "100x (5)"}) {
        // The index grows with each add, so offsetting the game id from it keeps the ids distinct.
        TMatch M = SmallMatch(Db->HighestGameIndex() + 100);
        M.Title = Title;
        ASSERT_TRUE(Db->AddMatch(M));
    }
    // Only titles of the exact form "Spectator (n)" with a numeric n count, and the result is one
    // past the largest. Here that is 3 + 1, because "(x)", the lower-case "spectator (7)" and the
    // bare "Spectator" are ignored.
    EXPECT_EQ(Db->GetNumberForDefaultName("Spectator"), 4);
    // The numbers are compared as numbers: 10 beats 9, giving 11, where text order would have
    // picked 9.
    EXPECT_EQ(Db->GetNumberForDefaultName("Lucian"), 11);
    // If "%" were a LIKE wildcard, "100x (5)" would match and give 6.
    EXPECT_EQ(Db->GetNumberForDefaultName("100%"), 3); // "%" is no wildcard
    EXPECT_EQ(Db->GetNumberForDefaultName("Nobody"), 1);

    TMatch Spectated = SmallMatch(1);
    Spectated.UserIndex = 0;
    Spectated.Title.clear();
    // UserIndex 0 marks a spectated game, so its default title uses "Spectator" rather than a
    // champion's name.
    ASSERT_TRUE(Db->AddMatch(Spectated));
    TMatch Played = SmallMatch(2);
    Played.Title.clear();
    ASSERT_TRUE(Db->AddMatch(Played));
    EXPECT_EQ(Rows(*Db, "SELECT title FROM match WHERE gameId IN (1, 2) ORDER BY gameId"),
              (std::vector<TTextRow>{{{"title", "Spectator (4)"}}, {{"title", "Lucian (11)"}}}));
}

TEST_F(MatchDatabaseTest, UntitledGamesGetCountedDefaultNames)
{
    for (int64_t Id = 1; Id <= 5; ++Id)
        ASSERT_TRUE(Db->AddMatch(SmallMatch(Id)));
    ASSERT_TRUE(Db->AddGameStub(6, "euw", Halix::FromUnixMs(0), "no_replay", "Kept"));
    ASSERT_TRUE(Db->AddGameStub(7, "euw", Halix::FromUnixMs(0), "no_replay", "Untitled"));
    ASSERT_TRUE(Db->ExecQueries(
        {"UPDATE match SET title = NULL WHERE gameId <> 6", "UPDATE match SET userIndex = 0 WHERE gameId = 2",
         "UPDATE match SET userIndex = 2 WHERE gameId = 4", "DELETE FROM participant WHERE gameId = 5"},
        true));
    // Six titles are set: games 1 to 5 and stub 7. Stub 6 keeps its title.
    EXPECT_EQ(Db->UpdateDefaultNames(), 6);
    // UserIndex 0 gives "Spectator"; userIndex 2 takes participant 2's champion (key 1); game 5
    // has no participants left and becomes "Unknown"; the stub becomes "Replay". Each name is
    // numbered on its own.
    EXPECT_EQ(Rows(*Db, "SELECT title FROM match ORDER BY id"),
              (std::vector<TTextRow>{{{"title", "Lucian (1)"}},
                                     {{"title", "Spectator (1)"}},
                                     {{"title", "Lucian (2)"}},
                                     {{"title", ChampionByKey(1).Name + " (1)"}},
                                     {{"title", "Unknown (1)"}},
                                     {{"title", "Kept"}},
                                     {{"title", "Replay (1)"}}}));
}

TEST_F(MatchDatabaseTest, SeasonsAndIdsAreRepaired)
{
    // 15 January 2018, 23:00 UTC starts the season; a millisecond earlier is the preseason.
    const int64_t Start = 1516057200000;
    for (const auto& [Id, Creation] :
         std::vector<std::pair<int64_t, int64_t>>{{1, Start}, {2, Start - 1}, {3, Start - 1}}) {
        TMatch M = SmallMatch(Id);
        M.Creation = Halix::FromUnixMs(Creation);
        M.Season = "PRESEASON1";
        ASSERT_TRUE(Db->AddMatch(M));
    }
    // The return value is the number of rows changed. All three carried the wrong season, and the
    // two before the start become the preseason.
    EXPECT_EQ(Db->SanitizeSeasonInfo(), 3);
    EXPECT_EQ(Rows(*Db, "SELECT season FROM match ORDER BY gameId"),
              (std::vector<TTextRow>{
                  {{"season", "SEASON2018"}}, {{"season", "PRESEASON2018"}}, {{"season", "PRESEASON2018"}}}));
    // A second run finds nothing left to repair.
    EXPECT_EQ(Db->SanitizeSeasonInfo(), 0);

    // Indexes are renumbered from 1 in order of creation: the two earlier games come first (2
    // before 3), then game 1.
    ASSERT_TRUE(Db->RearangeIds());
    EXPECT_EQ(BaseDatabaseCases::Column(*Db, "SELECT gameId FROM match ORDER BY id"),
              (std::vector<int64_t>{2, 3, 1}));
    EXPECT_EQ(BaseDatabaseCases::Column(*Db, "SELECT id FROM match ORDER BY id"),
              (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(MatchDatabaseTest, GameVersionFromTheRowOrTheClientVersionList)
{
    TMatch Stored = SmallMatch(1);
    Stored.Version = "8.1.2";
    ASSERT_TRUE(Db->AddMatch(Stored));
    TMatch Unknown = SmallMatch(2); // 15 January 2018, 23:00 UTC
    ASSERT_TRUE(Db->AddMatch(Unknown));
    const auto Saved = ClientVersionList();
    // The current list is saved here and restored at the end, so later tests see the same client
    // versions.
    const int32_t Revision = ClientVersionsRevision();
    const int64_t At = 1516057200;
    // Each line after the header holds a version and a start time in Unix seconds. The lines are
    // listed newest first, and the newest has no start time.
    SetClientVersionList({"Version,proj,timestamp", "8.3,,", "8.2,," + std::to_string(At + 1),
                          "8.1,," + std::to_string(At), "8.0,," + std::to_string(At - 100)},
                         Revision);
    // A version stored in the row is returned as it stands, and the list is not used.
    EXPECT_EQ(Db->GetGameVersion(1, "euw"), "8.1.2");
    EXPECT_EQ(Db->GetGameVersion(9, "euw"), "");
    // The first line has no start time: the lookup fails, is logged and gives nothing.
    EXPECT_EQ(Db->GetGameVersion(2, "euw"), "");
    EXPECT_EQ(Log.Matching("Error retrieving game version").size(), 1u);
    SetClientVersionList({"Version,proj,timestamp", "8.2,," + std::to_string(At + 1),
                          "8.1,," + std::to_string(At), "8.0,," + std::to_string(At - 100)},
                         Revision);
    // Game 2 was created at exactly At: 8.2 starts one second later, while 8.1 starts at At. So
    // the answer is the newest version that started at or before creation, and the region's case
    // does not matter.
    EXPECT_EQ(Db->GetGameVersion(2, "EUW"), "8.1");
    SetClientVersionList(Saved, Revision);
}

TEST_F(MatchDatabaseTest, ItemCatalogueVersionIsRecordedOnlyAfterItsItemsAre)
{
    const TJson Items = *Halix::JsonParse(R"({"version": "8.2.1", "data": {
        "1001": {"name": "Boots", "into": ["3006"], "gold": {"total": 300}},
        "1042": {"name": "Dagger", "into": ["3006"], "gold": {"total": 300}},
        "3006": {"name": "Greaves", "from": ["1001", "1042"], "gold": {"total": 1100}},
        "3999": {"from": ["3006", "3006"], "consumed": true},
        "4000": {"name": "Loop", "from": ["4001"]}, "4001": {"name": "Back", "from": ["4000"]}}})");
    TDatabaseHooks Hooks;
    // The first version in the list is taken as the newest; the catalogue is recorded under it.
    Hooks.GetVersions = [] { return TJson::array({"8.2.1", "8.1.1"}); };
    Hooks.GetItems = [&] { return Items; };
    Db->SetHooks(Hooks);

    // A catalogue that refuses new rows: the version must stay, so the next run tries again.
    ASSERT_TRUE(Db->ExecQueries(
        {"CREATE TRIGGER refuse BEFORE INSERT ON item BEGIN SELECT RAISE(ABORT, 'full'); END"}, true));
    // The trigger aborts every insert into item. The version stays at "0.0.0" while the update
    // time is still written, so the next run still sees an older version and retries.
    Db->UpdateItems();
    EXPECT_EQ(Halix::ReadSetting(Settings(), SettingKey::ItemSetsVersion), "0.0.0");
    EXPECT_TRUE(Halix::SettingExists(Settings(), SettingKey::ItemSetsLastUpdate));
    EXPECT_TRUE(Db->ItemSetsLastUpdate().has_value());

    ASSERT_TRUE(
        Db->ExecQueries({"DROP TRIGGER refuse", "INSERT INTO item (id, name) VALUES (1001, 'Old')"}, true));
    Db->UpdateItems();
    EXPECT_EQ(Halix::ReadSetting(Settings(), SettingKey::ItemSetsVersion), "8.2.1");
    // An item is final when nothing builds from it ("into" is absent). A missing gold total costs
    // 0 and a missing name reads "<no name>". buildsFrom expands recursively without repeats:
    // 3999's two copies of 3006 give "3006,1001,1042". The 4000 and 4001 cycle stops after each id
    // appears once.
    EXPECT_EQ(Rows(*Db, "SELECT id, name, final, consumable, cost, buildsFrom FROM item ORDER BY id"),
              (std::vector<TTextRow>{{{"id", "1001"},
                                      {"name", "Boots"},
                                      {"final", "0"},
                                      {"consumable", "0"},
                                      {"cost", "300"},
                                      {"buildsFrom", ""}},
                                     {{"id", "1042"},
                                      {"name", "Dagger"},
                                      {"final", "0"},
                                      {"consumable", "0"},
                                      {"cost", "300"},
                                      {"buildsFrom", ""}},
                                     {{"id", "3006"},
                                      {"name", "Greaves"},
                                      {"final", "1"},
                                      {"consumable", "0"},
                                      {"cost", "1100"},
                                      {"buildsFrom", "1001,1042"}},
                                     {{"id", "3999"},
                                      {"name", "<no name>"},
                                      {"final", "1"},
                                      {"consumable", "1"},
                                      {"cost", "0"},
                                      {"buildsFrom", "3006,1001,1042"}},
                                     {{"id", "4000"},
                                      {"name", "Loop"},
                                      {"final", "1"},
                                      {"consumable", "0"},
                                      {"cost", "0"},
                                      {"buildsFrom", "4001,4000"}},
                                     {{"id", "4001"},
                                      {"name", "Back"},
                                      {"final", "1"},
                                      {"consumable", "0"},
                                      {"cost", "0"},
                                      {"buildsFrom", "4000,4001"}}}));

    // Nothing newer: nothing asked, nothing written.
    bool Asked = false;
    Hooks.GetItems = [&] {
        Asked = true;
        return Items;
    };
    Db->SetHooks(Hooks);
    // The recorded version already equals the newest offered, so the items hook is never called.
    Db->UpdateItems();
    EXPECT_FALSE(Asked);
}

TEST(MatchDatabaseStartup, TemplateOnFirstRunAndAFileWithoutGamesSetAside)
{
    TestSupport::TTempDir Dir;
    TScopedSettings Store((Dir / "settings.ini").string());
    TCapturedLog Log;
    Settings().WriteString("ItemSets", "LastUpdate", "2018-01-01 00:00:00.000");
    // The global flag is reset so it shows whether this open created the file.
    SetDatabaseCreated(false);
    TDatabaseOpenReport Report;
    auto Db = OpenMatchDatabase(Dir.Path().string(), &Report);
    ASSERT_TRUE(Db);
    EXPECT_TRUE(Report.Created);
    EXPECT_TRUE(Report.SchemaOk);
    EXPECT_TRUE(DatabaseCreated());
    EXPECT_FALSE(Halix::SettingExists(Settings(), SettingKey::ItemSetsLastUpdate));
    for (const char* Table : {"match", "participant", "participantFrame", "event", "item", "filter"})
        EXPECT_TRUE(Db->TableExists(Table)) << Table;
    // The schema check added grade; the filter has the columns of both tables.
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM pragma_table_info('match') WHERE name = 'grade'"), 1);
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM pragma_table_info('filter')"), 19 + 67);
    ASSERT_TRUE(Db->AddMatch(SmallMatch(3)));
    Db.reset();
    SetDatabaseCreated(false);

    // A second start keeps the games, and the filter table's rows until the first refill (a
    // table of the join's columns); one of other columns (an older version's) is made anew.
    {
        // A raw connection fills the filter table with joined rows. The scope closes it before the
        // next open.
        TBaseDatabase Raw((Dir / "games_new.db").string());
        ASSERT_TRUE(Raw.ExecQueries({"INSERT INTO filter SELECT * FROM match AS m JOIN participant AS p ON "
                                     "(m.gameId = p.gameId) AND (m.region = p.region)"},
                                    true));
    }
    Db = OpenMatchDatabase(Dir.Path().string(), &Report);
    EXPECT_FALSE(Report.Created);
    EXPECT_TRUE(Report.SchemaOk);
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM match"), 1);
    const int64_t Filtered = Count(*Db, "SELECT COUNT(*) FROM filter");
    EXPECT_GT(Filtered, 0);
    // Gives the filter table only the match columns. The next open must rebuild it empty, with the
    // joined columns.
    ASSERT_TRUE(Db->ExecQueries({"DROP TABLE filter", "CREATE TABLE filter AS SELECT * FROM match LIMIT 0",
                                 "INSERT INTO filter SELECT * FROM match"},
                                true));
    Db.reset();
    Db = OpenMatchDatabase(Dir.Path().string(), &Report);
    EXPECT_TRUE(Report.SchemaOk);
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM filter"), 0);
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM pragma_table_info('filter')"), 19 + 67);
    Db.reset();

    // An SQLite file without the games table is set aside and replaced.
    fs::remove(Dir / "games_new.db");
    {
        TBaseDatabase Other((Dir / "games_new.db").string());
        ASSERT_TRUE(Other.ExecQueries({"CREATE TABLE unrelated (x INT)"}, true));
    }
    Db = OpenMatchDatabase(Dir.Path().string(), &Report);
    ASSERT_TRUE(Db);
    EXPECT_TRUE(Report.SetAside);
    EXPECT_TRUE(Db->TableExists("match"));
    TBaseDatabase SetAside((Dir / "games_new_corr.db").string());
    EXPECT_TRUE(SetAside.TableExists("unrelated"));
    Db.reset();

    // A file that is no database at all is kept: the lookup fails rather than finding nothing.
    TestSupport::WriteAll(Dir / "games_new.db", std::string(4096, 'x'));
    Db = OpenMatchDatabase(Dir.Path().string(), &Report);
    EXPECT_FALSE(Report.SetAside);
    EXPECT_FALSE(Report.SchemaOk);
    EXPECT_FALSE(Report.Problem.empty());
    EXPECT_EQ(TestSupport::ReadAll(Dir / "games_new.db"), std::string(4096, 'x'));
}

TEST(MatchDatabaseStartup, LoginScreenCatalogue)
{
    TestSupport::TTempDir Dir;
    auto Db = OpenLoginScreenDatabase(Dir.Path().string());
    ASSERT_TRUE(Db);
    // A parameterised insert of six values, showing that the screens table is created with these
    // columns.
    ASSERT_TRUE(Db->ExecQueries(
        {{"INSERT INTO screens (URI, Name, Type, ReleaseDate, random, URL) VALUES (?, ?, ?, ?, ?, ?)",
          {std::string("a"), std::string("A"), int64_t(1), int64_t(1500000000), int64_t(1),
           std::string("http://x/a")}}},
        true));
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) FROM screens"), 1);
}
