// The game list on real SQLite files: the sort rules, the natural title order, the quick filter,
// availability of a replay with missing chunks, and deleting the listed games.
#include "Halix/Classes/SettingValue.h"
#include "MatchFixtures.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/GameList.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qorva;
using TestSupport::TTempDir;

namespace {

// 2018-01-01 00:00 UTC in milliseconds since the epoch. Game N is dated N minutes later, so a
// higher id is a newer game.
constexpr int64_t Jan2018 = 1514764800000;

// One game to add. The constructor's parameters follow the field order, so tests can
// brace-initialize only the leading ones.
struct TGameSpec {
    int64_t GameId;
    std::string Title;
    // The user's participant index, counted from 1; 0 matches no participant and gives a spectated
    // game.
    int32_t UserIndex = 1;
    int32_t Kills = 5;
    int32_t Duration = 1800;
    // Participants 1-5 are team 100, 6-10 team 200; the others are "FillerN" playing Annie.
    std::vector<std::pair<std::string, std::string>> Players; // summoner, champion
    std::string Region = "euw";

    TGameSpec(int64_t Id, std::string ATitle = {}, int32_t User = 1, int32_t AKills = 5,
              int32_t ADuration = 1800, std::vector<std::pair<std::string, std::string>> APlayers = {},
              std::string ARegion = "euw")
        : GameId(Id), Title(std::move(ATitle)), UserIndex(User), Kills(AKills), Duration(ADuration),
          Players(std::move(APlayers)), Region(std::move(ARegion))
    {
    }
};

// Seeds the generator with the game id so each game's generated data is the same on every run,
// then overwrites the fields the tests depend on.
TMatch Game(const TGameSpec& S)
{
    std::mt19937 Rng(static_cast<uint32_t>(S.GameId));
    TMatch M = MatchFixtures::GeneratedMatch(Rng, S.GameId, Jan2018 + S.GameId * 60000, false);
    M.Server = S.Region;
    M.Title = S.Title.empty() ? "Game " + std::to_string(S.GameId) : S.Title;
    M.UserIndex = S.UserIndex;
    M.Duration = S.Duration;
    for (size_t I = 0; I < M.Participants.size(); ++I) {
        auto& P = M.Participants[I];
        P.Name = "Filler" + std::to_string(I);
        P.Champion = ChampionByName("Annie");
        if (I < S.Players.size()) {
            P.Name = S.Players[I].first;
            P.Champion = ChampionByName(S.Players[I].second);
        }
        P.Stats["kills"] = static_cast<int32_t>(I) == S.UserIndex - 1 ? S.Kills : 0;
    }
    return M;
}

// Dir is declared before Db, so the database is destroyed and closed before its directory is
// removed.
class GameListTest : public ::testing::Test {
  protected:
    void SetUp() override { Db = OpenMatchDatabase(Dir.Path().string()); }

    void Add(const TGameSpec& S) { ASSERT_TRUE(Db->AddMatch(Game(S))); }
    // The filter as the filter page leaves it: every game passes.
    void FilterAll()
    {
        // Clears the filter and refills it from the match-participant join, one row per
        // participant of every game.
        ASSERT_TRUE(Db->ExecQueries({"DELETE FROM filter", "INSERT INTO filter SELECT * FROM match AS m JOIN "
                                                           "participant AS p ON (m.gameId = p.gameId) AND "
                                                           "(m.region = p.region)"},
                                    true));
    }
    std::vector<std::string> Column(TGameList& List, int32_t Col)
    {
        std::vector<std::string> Cells;
        for (size_t I = 0; I < List.Count(); ++I)
            Cells.push_back(List.Row(I).Cells[Col]);
        return Cells;
    }
    std::vector<int64_t> Ids(TGameList& List)
    {
        std::vector<int64_t> R;
        for (size_t I = 0; I < List.Count(); ++I)
            R.push_back(List.Row(I).GameId);
        return R;
    }

    TTempDir Dir;
    std::unique_ptr<TDatabase> Db;
};

} // namespace

TEST_F(GameListTest, TitlesSortNaturallyAndHeaderClicksToggleTheOrder)
{
    Add({1, "Annie (1)"});
    Add({2, "Ahri (10)"});
    Add({3, "Ahri (2)"});
    FilterAll();
    TGameList List(*Db);
    ASSERT_EQ(Db->SortColumn, ColDate);
    ASSERT_TRUE(List.Reload({}));
    // Ids are minutes after Jan2018, so the default newest-first order is 3, 2, 1.
    EXPECT_EQ(Ids(List), (std::vector<int64_t>{3, 2, 1})) << "newest first at the start";

    // Clicks: a new column below 4 ascends, a new one from 4 descends, the same one flips.
    const struct {
        int32_t Click;
        int32_t Column;
        TSortMode Mode;
    } Clicks[] = {{ColTitle, ColTitle, TSortMode::Ascending}, {ColTitle, ColTitle, TSortMode::Descending},
                  {ColTitle, ColTitle, TSortMode::Ascending}, {ColKills, ColKills, TSortMode::Descending},
                  {ColKills, ColKills, TSortMode::Ascending}, {ColKills, ColKills, TSortMode::Descending},
                  {ColQueue, ColQueue, TSortMode::Ascending}, {ColDate, ColDate, TSortMode::Descending},
                  {-1, ColDate, TSortMode::Descending},       {12, ColDate, TSortMode::Descending}};
    // Clicks -1 and 12 change nothing, so a column number outside the table is ignored.
    for (const auto& C : Clicks) {
        List.ToggleSort(C.Click);
        EXPECT_EQ(Db->SortColumn, C.Column) << C.Click;
        EXPECT_EQ(Db->SortMode, C.Mode) << C.Click;
    }

    Db->SortColumn = ColTitle;
    Db->SortMode = TSortMode::Ascending;
    ASSERT_TRUE(List.Reload({}));
    // Natural order reads the numbers as numbers, so "Ahri (2)" precedes "Ahri (10)". A plain
    // string compare would put "(10)" first, since '1' sorts before '2'.
    EXPECT_EQ(Column(List, ColTitle), (std::vector<std::string>{"Ahri (2)", "Ahri (10)", "Annie (1)"}));
    Db->SortMode = TSortMode::Descending;
    ASSERT_TRUE(List.Reload({}));
    EXPECT_EQ(Column(List, ColTitle), (std::vector<std::string>{"Annie (1)", "Ahri (10)", "Ahri (2)"}));
}

TEST_F(GameListTest, SpectatedGamesAndStubsSortLastByStatisticsEitherWay)
{
    // Games 1 and 2 have 3 and 12 kills. Game 3 is spectated, game 4 has 0 kills in 4:59, and game
    // 5 is a stub with no statistics.
    Add({1, "", 1, 3});
    Add({2, "", 1, 12});
    Add({3, "", 0});
    Add({4, "", 1, 0, 299});
    // The stub is dated exactly Jan2018, and the date-range check at the end relies on that.
    ASSERT_TRUE(Db->AddGameStub(5, "euw", Halix::FromUnixMs(Jan2018), NoReplayName, "Stub"));
    FilterAll();
    TGameList List(*Db);
    Db->SortColumn = ColKills;
    Db->SortMode = TSortMode::Ascending;
    TGameListOptions WithStubs;
    WithStubs.IncludeStubs = true;
    ASSERT_TRUE(List.Reload(WithStubs));
    // Ascending by kills gives 4 (0), 1 (3), 2 (12). The spectated game 3 and then the stub 5
    // follow.
    EXPECT_EQ(Ids(List), (std::vector<int64_t>{4, 1, 2, 3, 5}));
    Db->SortMode = TSortMode::Descending;
    ASSERT_TRUE(List.Reload(WithStubs));
    // Descending reverses only the games with statistics: 2, 1, 4, then still 3 and 5.
    EXPECT_EQ(Ids(List), (std::vector<int64_t>{2, 1, 4, 3, 5}));

    // The cells of each kind of row.
    const auto Find = [&](int64_t Id) { return List.Row(*List.IndexOf(Id, "EUW")); };
    // Games were added with "euw" yet are found under "EUW". Find dereferences IndexOf's result
    // unchecked, so every id it is given must be listed.
    EXPECT_EQ(Find(4).Cells[ColOutcome], "R") << "a game of 4:59 is a remake";
    EXPECT_EQ(Find(4).Cells[ColLength], "04:59");
    EXPECT_EQ(Find(3).Cells[ColChampion], "Spectator");
    EXPECT_EQ(Find(3).Cells[ColKills], "");
    EXPECT_EQ(Find(5).Cells[ColChampion], "Replay");
    EXPECT_EQ(Find(5).Cells[ColQueue], "");
    EXPECT_EQ(Find(2).Cells[ColKills], "12");

    // Stubs outside the filter's date range stay out.
    WithStubs.FromMs = Jan2018 + 1;
    ASSERT_TRUE(List.Reload(WithStubs));
    EXPECT_FALSE(List.IndexOf(5, "EUW"));
}

TEST_F(GameListTest, QuickFilterAsVsAndWords)
{
    // Game 1: BlueFox plays Ahri against Zed. Game 2: BlueFox plays Zed beside Ahri.
    // Game 3: spectated, Ahri and Zed on the same team.
    Add({1,
         "",
         1,
         5,
         1800,
         {{"BlueFox", "Ahri"},
          {"", "Annie"},
          {"", "Annie"},
          {"", "Annie"},
          {"", "Annie"},
          {"RedCat", "Zed"}}});
    // In game 1, four empty-named Annies pad the list so RedCat is participant 6, on team 200
    // against BlueFox. Here BlueFox and Other are participants 1 and 2 on one team, so "zed vs
    // other" finds nothing.
    Add({2, "Night owls", 1, 5, 1800, {{"BlueFox", "Zed"}, {"Other", "Ahri"}}});
    Add({3, "", 0, 5, 1800, {{"Watcher", "Ahri"}, {"Another", "Zed"}}});
    FilterAll();
    TGameList List(*Db);
    ASSERT_TRUE(List.Reload({}));
    ASSERT_EQ(List.Count(), 3u);
    const struct {
        const char* Text;
        std::vector<int64_t> Ids; // newest first
    } Cases[] = {
        {"blue as ahri", {1}},
        {"BLUE as zed", {2}},
        {"red as ahri", {}},
        {"ahri vs zed", {1}},
        {"bluefox vs redcat", {1}},
        {"zed vs other", {}},
        {"ahri", {3, 2, 1}},
        {"night", {2}},
        {"  NIGHT   owls ", {2}},
        {"night zzz", {}},
        {"spectat", {3}},
        {"as", {}},
        {"", {3, 2, 1}},
    };
    // "as" ties a player to a champion and "vs" needs the two on opposite teams. Every other word
    // must match, case and extra spaces are ignored, and a lone "as" lists nothing.
    for (const auto& C : Cases) {
        // Ids is read with no Reload, so the list must already reflect the new text.
        List.SetQuickFilter(C.Text);
        EXPECT_EQ(Ids(List), C.Ids) << "\"" << C.Text << "\"";
    }
    // The last case already set "", so this call reports no change.
    EXPECT_FALSE(List.SetQuickFilter("")) << "the same text does not re-list";
}

TEST(GameListAvailability, AReplayWithMissingChunksCountsThemMissing)
{
    using ReplayFixtures::LrfRecord;
    TTempDir Dir;
    // Chunks 4 ... 13 after a loading phase ending with chunk 3; 7 and 8 missing.
    std::string Records;
    // Eight chunks are stored: ids 4 to 13 without 7 and 8, each as a request for that chunk id
    // with its own body.
    for (int32_t Id = 4; Id <= 13; ++Id)
        if (Id != 7 && Id != 8)
            Records += LrfRecord("GET /observer-mode/rest/consumer/getGameDataChunk/EUW1/7/" +
                                     std::to_string(Id) + "/token",
                                 "chunk" + std::to_string(Id));
    const Halix::TJson Meta = {
        {"matchID", 7},
        {"encryptionKey", "k"},
        {"endStartupChunkId", 3},
        {"dataIndex", {{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", 9 + Records.size()}}}}}}};
    const std::string File = (Dir.Path() / "gap.lrf").string();
    TestSupport::WriteAll(File, ReplayFixtures::BuildLrf(Meta.dump(), Records));

    // Ten chunk ids make 300 s and eight present chunks make 240 s, so each chunk is 30 s. That
    // gives 04:00 available and 300 - 240 = 60 s, 01:00, missing. With 600 listed, 600 - 240 = 360
    // s, 06:00, is missing.
    const auto A = ReplayFileAvailability(File, 300);
    ASSERT_TRUE(A);
    EXPECT_EQ(A->AvailableText(), "04:00 available");
    EXPECT_EQ(A->MissingText(), "01:00 missing");
    EXPECT_TRUE(A->Incomplete());
    // Without a listed length, the length follows from the chunk ids.
    const auto Unknown = ReplayFileAvailability(File, 0);
    ASSERT_TRUE(Unknown);
    EXPECT_EQ(Unknown->Total, 300);
    EXPECT_EQ(Unknown->Available, 240);
    // A longer listed length than the chunks: the rest is missing.
    EXPECT_EQ(ReplayFileAvailability(File, 600)->MissingText(), "06:00 missing");
    // A missing file gives no result.
    EXPECT_FALSE(ReplayFileAvailability((Dir.Path() / "none.lrf").string(), 300));
}

TEST_F(GameListTest, DeleteAllListedDeletesByGameIdAndRegion)
{
    // Deleting records the deleted ids in settings, so a store must be installed for the check at
    // the end.
    TScopedSettings Store((Dir.Path() / "settings.ini").string());
    // Game 5 exists in two regions; only EUW's copy is listed and may be deleted.
    Add({5, "", 1, 5, 1800, {}, "euw"});
    Add({5, "", 1, 5, 1800, {}, "na"});
    Add({6, "", 1, 5, 1800, {}, "euw"});
    // The filter lists game 5 of EUW only.
    ASSERT_TRUE(Db->ExecQueries({"INSERT INTO filter SELECT * FROM match AS m JOIN participant AS p ON "
                                 "(m.gameId = p.gameId) AND (m.region = p.region) WHERE m.region = 'EUW' AND "
                                 "m.gameId = 5"},
                                true));
    const std::string Replay = (Dir.Path() / "listed.lrf").string();
    TestSupport::WriteAll(Replay, "x");
    ASSERT_TRUE(Db->SetReplayFile(5, "euw", Replay));
    // Gives the filter row the replay path, so the listed row carries the file the delete removes.
    ASSERT_TRUE(Db->ExecQueries({"UPDATE filter SET replayName = '" + Replay + "'"}, true));
    TGameList List(*Db);
    ASSERT_TRUE(List.Reload({}));
    ASSERT_EQ(List.Count(), 1u);

    ASSERT_TRUE(DeleteListedGames(*Db, List.ListedRows()));
    std::vector<std::string> Left;
    // gameId || region gives keys such as 5NA; ORDER BY fixes their order for the comparison.
    for (auto Q = Db->OpenQuery("SELECT gameId || region AS k FROM match ORDER BY k"); !Q->Eof(); Q->Next())
        Left.push_back(Q->AsString("k"));
    EXPECT_EQ(Left, (std::vector<std::string>{"5NA", "6EUW"}));
    for (const char* Table : {"participant", "filter"}) {
        auto Q = Db->OpenQuery(std::string("SELECT COUNT(*) AS n FROM ") + Table +
                               " WHERE gameId = 5 AND region = 'EUW'");
        EXPECT_EQ(Q->AsInt64("n"), 0) << Table;
    }
    EXPECT_FALSE(std::filesystem::exists(Replay));
    // The setting lists the deleted game id, here only 5.
    EXPECT_EQ(Halix::ReadSetting(Store.Store(), SettingKey::DeletedGames), "5");
    ASSERT_TRUE(List.Reload({}));
    EXPECT_EQ(List.Count(), 0u);
}
