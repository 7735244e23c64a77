// The game filter on a generated match database: each criterion against a plain count, the
// lists, the stored state, and the coalesced refills of the filter table.
#include "Halix/Classes/IniFile.h"
#include "HeadlessPump.h"
#include "MatchFixtures.h"
#include "Qorva/Classes/DatabaseRows.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/DatabaseManager.h"
#include "Qorva/Utils/LoLTables.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qorva;

namespace {

// The setup adds six special games to these, so the match table holds Games + 6 rows.
constexpr int32_t Games = 2000;
// One day in milliseconds: 86,400,000.
constexpr int64_t DayMs = 24LL * 3600 * 1000;

// The query must name its single result column "cnt", and only the first row is read.
int64_t Count(TBaseDatabase& Db, const TDbStatement& Sql)
{
    return Db.OpenQuery(Sql)->AsInt64("cnt");
}

// Rows the filter statement selects, divided by the 10 participant rows of each game.
int64_t FilteredGames(TBaseDatabase& Db, const TFilterCriteria& C)
{
    TDbStatement S = FilterStatement(C);
    // Wrapping the filter statement as a subquery counts its rows without changing its own WHERE
    // clause.
    S.Sql = "SELECT COUNT(*) AS cnt FROM (" + S.Sql + ")";
    return Count(Db, S) / 10;
}

// Games whose joined row (the user's own, or participant 1 of a spectated game) meets the game
// condition and, unless spectated, the personal one.
int64_t PlainGames(TBaseDatabase& Db, const std::string& Game, const std::string& Personal,
                   bool Spectator = true)
{
    // For spectated games (userIndex 0), participant 1 stands in for the user, so each game still
    // joins exactly one row and is counted once.
    const std::string Own =
        Spectator ? "(p.participantId = m.userIndex OR (m.userIndex = 0 AND p.participantId = 1))"
                  : "p.participantId = m.userIndex";
    // The personal condition is ORed with m.userIndex = 0, so it never removes spectated games.
    return Count(Db,
                 "SELECT COUNT(*) AS cnt FROM match AS m JOIN participant AS p ON p.gameId = m.gameId AND "
                 "p.region = m.region AND " +
                     Own + " WHERE (" + Game + ") AND (m.userIndex = 0 OR (" + Personal + "))");
}

TMatch SpecialMatch(int64_t GameId, int64_t CreationMs, const std::string& UserName)
{
    // Seeding with the game id gives each special match the same generated content on every run.
    std::mt19937 Rng{static_cast<uint32_t>(GameId)};
    TMatch M = MatchFixtures::GeneratedMatch(Rng, GameId, CreationMs, false);
    M.Server = "euw";
    // With UserIndex 3, Participants[2] is the row the summoner tests find by name, so they rely
    // on it being the user's own row.
    M.UserIndex = 3;
    M.Participants[2].Name = UserName;
    // Every participant gets 1 in each counted stat, for example kills 1 and creep score 2. This
    // keeps these games at known small values.
    for (auto& P : M.Participants)
        for (const char* Stat : {"kills", "deaths", "assists", "minionsKilled", "neutralMinionsKilled"})
            P.Stats[Stat] = 1;
    return M;
}

class GameFilterTest : public ::testing::Test {
  protected:
    // One generated database is shared by every GameFilterTest; the date, today and stored-state
    // tests open databases of their own where they need them.
    static void SetUpTestSuite()
    {
        FDir = new TestSupport::TTempDir();
        FDb = OpenMatchDatabase(FDir->Path().string()).release();
        ASSERT_NE(FDb, nullptr);
        // The UPDATE statements below reshape the generated rows. The grade expression takes two
        // characters at (gameId % 16) * 2 + 1 and trims them: remainder 1 reads "S " and gives
        // "S", remainder 2 gives "S-", and remainder 15 gives NULL.
        ASSERT_TRUE(MatchFixtures::GenerateMatchDatabase(*FDb, Games, 0));
        // Realistic statistics, grades (every 16th game ungraded), replays, remakes and games of
        // no length, so that every criterion cuts somewhere.
        ASSERT_TRUE(FDb->ExecQueries(
            {"UPDATE participant SET kills = kills % 25, deaths = deaths % 20, assists = assists % 40, "
             "minionsKilled = minionsKilled % 300, neutralMinionsKilled = neutralMinionsKilled % 100, "
             "goldEarned = goldEarned % 25000",
             "UPDATE match SET grade = CASE WHEN gameId % 16 = 15 THEN NULL ELSE "
             "RTRIM(SUBSTR('S+S S-A+A A-B+B B-C+C C-D+D D-', (gameId % 16) * 2 + 1, 2)) END",
             "UPDATE match SET replayName = 'game.lrf' WHERE gameId % 3 = 0",
             "UPDATE match SET duration = 200 WHERE gameId % 50 = 0",
             "UPDATE match SET duration = 0 WHERE gameId % 97 = 0"},
            true));
        // Names that differ only beyond ASCII in case, and queues stored by older versions under
        // texts of their own (translated, display name, none at all).
        const int64_t Creation = 1483228800000LL + 1000 * DayMs;
        // All six share one creation time. The first two names differ in case only in non-ASCII
        // letters; the four "Queue Tester" games receive the odd queue texts below.
        std::vector<TMatch> Extra = {
            SpecialMatch(900001, Creation, "ÉLISE Bär"),    SpecialMatch(900002, Creation, "élise bär"),
            SpecialMatch(900003, Creation, "Queue Tester"), SpecialMatch(900004, Creation, "Queue Tester"),
            SpecialMatch(900005, Creation, "Queue Tester"), SpecialMatch(900006, Creation, "Queue Tester")};
        TDbBatch Batch;
        for (size_t I = 0; I < Extra.size(); ++I)
            for (const auto& Row : MatchRows(Extra[I], 900001 + int64_t(I)))
                Batch.push_back(InsertStatement(Row));
        Batch.emplace_back("UPDATE match SET queueType = 'Unknown' WHERE gameId = 900003");
        Batch.emplace_back("UPDATE match SET queueType = 'Unbekannt' WHERE gameId = 900004");
        Batch.emplace_back("UPDATE match SET queueType = NULL WHERE gameId = 900005");
        Batch.emplace_back("UPDATE match SET queueType = 'Normal 5v5' WHERE gameId = 900006");
        // A season older versions left empty: listed and matched by the game's creation.
        Batch.emplace_back("UPDATE match SET season = NULL WHERE gameId = 900006");
        ASSERT_TRUE(FDb->ExecQueries(std::move(Batch), true));
        // The lists are read only after all inserts and updates, so they include the special
        // games' names, queues and empty season.
        FLists = new TFilterLists(ReadFilterLists(*FDb));
    }
    // Deleted in the reverse order of creation, so the database closes before its directory goes.
    static void TearDownTestSuite()
    {
        delete FLists;
        delete FDb;
        delete FDir;
    }

    static TestSupport::TTempDir* FDir;
    static TDatabase* FDb;
    static TFilterLists* FLists;
};

TestSupport::TTempDir* GameFilterTest::FDir = nullptr;
TDatabase* GameFilterTest::FDb = nullptr;
TFilterLists* GameFilterTest::FLists = nullptr;

TEST_F(GameFilterTest, EveryStoredGameWithStatisticsPassesAtReset)
{
    const int64_t All = Count(*FDb, "SELECT COUNT(*) AS cnt FROM match");
    EXPECT_EQ(All, Games + 6);
    // Reset criteria must select every game, including the remakes, the ungraded games and those
    // with no length.
    EXPECT_EQ(FilteredGames(*FDb, ResetCriteria(*FLists)), All);
    // The stored texts of unknown queues each stand for one item, whatever the language.
    for (const char* Item : {"unknown", "Unbekannt", "Normal 5v5"})
        EXPECT_NE(std::find(FLists->Queues.begin(), FLists->Queues.end(), Item), FLists->Queues.end())
            << Item;
    // The stored 'Unknown' of game 900003 must appear as the item "unknown", never under its
    // stored spelling.
    EXPECT_EQ(std::count(FLists->Queues.begin(), FLists->Queues.end(), "Unknown"), 0);
}

TEST_F(GameFilterTest, EachCriterionAgainstAPlainCount)
{
    std::vector<int32_t> SomeChampions;
    std::string ChampionList;
    // Up to ten champions are taken from the list, with their ids joined as the SQL list for the
    // expected condition.
    for (size_t I = 0; I < 10 && I < FLists->Champions.size(); ++I) {
        SomeChampions.push_back(FLists->Champions[I].first);
        ChampionList += (I ? "," : "") + std::to_string(FLists->Champions[I].first);
    }
    // Assumes the generated database lists at least 25 summoners.
    const std::vector<std::string> SomeNames(FLists->Summoners.begin(), FLists->Summoners.begin() + 25);
    std::string NameList;
    for (const auto& Name : SomeNames)
        NameList += (NameList.empty() ? "'" : ", '") + Name + "'";
    struct TCase {
        const char* Name;
        std::function<void(TFilterCriteria&)> Change;
        std::string Game, Personal;
        bool Spectator = true;
    };
    // Game conditions apply to every game; personal ones apply only to the user's own games. Games
    // shorter than 300 s count as remakes whatever their outcome, so unchecking Victory keeps
    // them, and unchecking Remake drops them even from spectated games. "no queue" selects
    // nothing; "no champion" leaves only spectated games.
    const std::vector<TCase> Cases = {
        {"kills",
         [](auto& C) {
             C.Kills = {5, 10};
         },
         "1", "p.kills BETWEEN 5 AND 10"},
        {"deaths",
         [](auto& C) {
             // The lower bound 0 adds nothing here, so the expected condition is just the upper
             // bound; both bounds are inclusive.
             C.Deaths = {0, 3};
         },
         "1", "p.deaths <= 3"},
        {"assists",
         [](auto& C) {
             C.Assists = {10, 20};
         },
         "1", "p.assists >= 10 AND p.assists <= 20"},
        {"creep score",
         [](auto& C) {
             C.CS = {100, 200};
         },
         "1", "p.minionsKilled + p.neutralMinionsKilled BETWEEN 100 AND 200"},
        {"gold per minute",
         [](auto& C) {
             // Games of length 0 always pass. For example, 6000 gold over 1200 s gives 6000 * 60 /
             // 1200 = 300 per minute, which is inside the range.
             C.GPM = {300, 600};
         },
         "1", "m.duration = 0 OR p.goldEarned * 60 / m.duration BETWEEN 300 AND 600"},
        {"length",
         [](auto& C) {
             // The range is in minutes: 20 to 30 minutes compares duration against 1200 to 1800
             // seconds.
             C.Length = {20, 30};
         },
         "m.duration BETWEEN 1200 AND 1800", "1"},
        {"no victories", [](auto& C) { C.Victory = false; }, "1", "m.outcome = 2 OR m.duration < 300"},
        {"remakes only", [](auto& C) { C.Victory = C.Defeat = false; }, "1", "m.duration < 300"},
        {"no remakes", [](auto& C) { C.Remake = false; }, "m.duration >= 300", "m.outcome IN (1, 2)"},
        {"grade A and better", [](auto& C) { C.GradeIndex = 4, C.GradeIncludeUnknown = false; }, "1",
         "m.grade IN ('S+', 'S', 'S-', 'A+', 'A')"},
        {"graded only", [](auto& C) { C.GradeIncludeUnknown = false; }, "1", "m.grade IS NOT NULL"},
        {"no spectated games", [](auto& C) { C.Spectator = false; }, "1", "1", false},
        {"games with replays", [](auto& C) { C.StatsOnly = false; },
         "m.replayName <> 'no_replay' OR (m.creation >= 1476309600000 AND m.userIndex > 0)", "1"},
        {"queue deselected", [](auto& C) { std::erase(C.Queues, "Ranked Solo/Duo 5v5"); },
         "m.queueType IS NULL OR m.queueType <> 'RANKED_SOLO_5x5'", "1"},
        {"one season", [](auto& C) { C.Seasons = {"Season 7"}; }, "m.season = 'SEASON2017'", "1"},
        {"the season of a game stored without one",
         [](auto& C) { C.Seasons = {SeasonDisplayName(SeasonOf(1483228800000LL + 1000 * DayMs))}; },
         "IFNULL(m.season, 'none') = '" + SeasonOf(1483228800000LL + 1000 * DayMs) + "' OR m.gameId = 900006",
         "1"},
        {"ten champions", [&](auto& C) { C.Champions = SomeChampions; }, "1",
         "p.championId IN (" + ChampionList + ")"},
        {"25 summoners", [&](auto& C) { C.Summoners = SomeNames; }, "1",
         "p.name || ' (' || p.region || ')' IN (" + NameList + ")"},
        {"no queue", [](auto& C) { C.Queues.clear(); }, "0", "1"},
        {"no champion", [](auto& C) { C.Champions.clear(); }, "m.userIndex = 0", "0"},
    };
    // Every case except the spectator one must select fewer games than this baseline, which proves
    // that the criterion cuts something.
    const int64_t All = FilteredGames(*FDb, ResetCriteria(*FLists));
    for (const auto& Case : Cases) {
        // Each case starts from fresh reset criteria so that earlier changes do not carry over.
        TFilterCriteria C = ResetCriteria(*FLists);
        Case.Change(C);
        const int64_t Expected = PlainGames(*FDb, Case.Game, Case.Personal, Case.Spectator);
        EXPECT_EQ(FilteredGames(*FDb, C), Expected) << Case.Name;
        if (std::string(Case.Name) != "no spectated games") {
            EXPECT_LT(Expected, All) << Case.Name << " cuts nothing";
        }
    }
}

TEST_F(GameFilterTest, SpectatedGamesPassOnlyWithSpectatorRegardlessOfPersonalCriteria)
{
    // Every personal criterion below is made impossible (1000 kills, no champion, no summoner,
    // neither victory nor defeat, the top grade only). Spectated games must still all pass, and
    // then none once Spectator is off.
    const int64_t Spectated = Count(*FDb, "SELECT COUNT(*) AS cnt FROM match WHERE userIndex = 0");
    ASSERT_GT(Spectated, 0);
    TFilterCriteria C = ResetCriteria(*FLists);
    C.Kills = {1000, 1000};
    C.Champions.clear();
    C.Summoners.clear();
    C.Victory = C.Defeat = false; // (unchecking Remake would drop short games of any kind)
    C.GradeIncludeUnknown = false;
    C.GradeIndex = 0;
    EXPECT_EQ(FilteredGames(*FDb, C), Spectated);
    C.Spectator = false;
    EXPECT_EQ(FilteredGames(*FDb, C), 0);
}

TEST_F(GameFilterTest, SummonerKeysLowerCaseAsciiOnlyOnBothSides)
{
    // Only ASCII letters are lowered and spaces removed: "É" and "ä" stay, and the trailing
    // "(EUW)" becomes "_euw". Parentheses inside the name remain, as "a(b)c" shows.
    EXPECT_EQ(SummonerKey("ÉLISE Bär (EUW)"), "Élisebär_euw");
    EXPECT_EQ(SummonerKey("A (b) C (EUNE)"), "a(b)c_eune");
    TFilterCriteria C = ResetCriteria(*FLists);
    C.Spectator = false;
    C.Summoners = {"ÉLISE Bär (EUW)"};
    // The two Élise names give different keys, "Élisebär_euw" and "élisebär_euw", so each finds
    // only its own game; the NA region matches neither.
    EXPECT_EQ(FilteredGames(*FDb, C), 1); // not the game of "élise bär"
    C.Summoners = {"élise bär (EUW)"};
    EXPECT_EQ(FilteredGames(*FDb, C), 1);
    C.Summoners = {"ÉLISE Bär (NA)"};
    EXPECT_EQ(FilteredGames(*FDb, C), 0);
}

// Games 2, 3 and 4 fall in a range of one day: the range runs from the first day's midnight up to
// and including the following midnight.
TEST_F(GameFilterTest, DateRangeEndsInclusivelyOneDayAfterItsLastDay)
{
    TestSupport::TTempDir Dir;
    auto Db = OpenMatchDatabase(Dir.Path().string());
    const Halix::TDateTime Day = Halix::EncodeDate(2019, 6, 15); // local
    // Converts a local time to UTC Unix milliseconds, so the boundaries follow the local calendar.
    auto At = [&](Halix::TDateTime Local) { return Halix::ToUnixMs(Halix::LocalToUtc(Local)); };
    TDbBatch Batch;
    const std::vector<std::pair<int64_t, int64_t>> Games = {
        {1, At(Day) - 1},                                  // before the first day
        {2, At(Day)},                                      // its first moment
        {3, At(Day + std::chrono::minutes(23 * 60 + 59))}, // 23:59 on the last day
        {4, At(Day + std::chrono::hours(24))},             // midnight after it: inclusive
        {5, At(Day + std::chrono::hours(24)) + 1}};
    for (const auto& [Id, Creation] : Games)
        for (const auto& Row : MatchRows(SpecialMatch(Id, Creation, "Dates"), Id))
            Batch.push_back(InsertStatement(Row));
    ASSERT_TRUE(Db->ExecQueries(std::move(Batch), true));
    TFilterCriteria C = ResetCriteria(ReadFilterLists(*Db));
    // With no upper bound, all five games pass, including those after the day.
    EXPECT_FALSE(C.MaxDate.has_value()); // reset: no upper bound
    EXPECT_EQ(FilteredGames(*Db, C), 5);
    C.MinDate = Day;
    C.MaxDate = Day;
    EXPECT_EQ(FilteredGames(*Db, C), 3);
}

// Reset criteria must not end before the current moment, otherwise a game created just now would
// be excluded.
TEST_F(GameFilterTest, AGamePlayedTodayPassesAtReset)
{
    TestSupport::TTempDir Dir;
    auto Db = OpenMatchDatabase(Dir.Path().string());
    TDbBatch Batch;
    for (const auto& Row : MatchRows(SpecialMatch(1, Halix::ToUnixMs(Halix::NowUtc()), "Today"), 1))
        Batch.push_back(InsertStatement(Row));
    ASSERT_TRUE(Db->ExecQueries(std::move(Batch), true));
    EXPECT_EQ(FilteredGames(*Db, ResetCriteria(ReadFilterLists(*Db))), 1);
}

TEST_F(GameFilterTest, StoredStateRoundTripsAndOldResetRangesLoseTheirEnd)
{
    TestSupport::TTempDir Dir;
    TScopedSettings Scoped((Dir / "settings.ini").string());
    auto& S = Scoped.Store();
    TFilterCriteria C = ResetCriteria(*FLists);
    C.Kills = {3, 9};
    C.MaxDate = Halix::EncodeDate(2018, 2, 3);
    C.GradeIndex = 5;
    C.Victory = false;
    C.Queues.erase(C.Queues.begin());
    C.Champions.pop_back();
    // Queues and champions are stored as the ones left unselected, so removing the first queue and
    // the last champion stores just those two items.
    SaveCriteria(S, C, *FLists);
    EXPECT_EQ(LoadCriteria(S, *FLists), C);
    EXPECT_EQ(S.ReadString("GameFilter", "UnselectedQueues", ""), FLists->Queues.front());
    EXPECT_EQ(S.ReadString("GameFilter", "UnselectedChampions", ""),
              std::to_string(FLists->Champions.back().first));
    // Surrounding spaces are ignored, while trailing letters or empty text give 0.
    EXPECT_EQ(FilterNumber(" 12 "), 12);
    EXPECT_EQ(FilterNumber("12a"), 0);
    EXPECT_EQ(FilterNumber(""), 0);

    struct TCase {
        const char* Stored;
        bool Open;
    };
    // Stored ends of 2020-12-31 and 2017-12-31 are opened by migration, while 2019-05-05 is kept.
    // Migration reports a change the first time and nothing on a second run.
    for (const auto& [Stored, Open] :
         {TCase{"2020-12-31 00:00:00.000", true}, TCase{"2017-12-31 00:00:00.000", true},
          TCase{"2019-05-05 00:00:00.000", false}}) {
        TestSupport::TTempDir Old;
        Halix::TIniFile File((Old / "settings.ini").string());
        File.WriteString("GameFilter", "MaxDate", Stored);
        EXPECT_TRUE(MigrateFilterSettings(File)) << Stored;
        EXPECT_EQ(LoadCriteria(File, *FLists).MaxDate.has_value(), !Open) << Stored;
        EXPECT_FALSE(MigrateFilterSettings(File)) << "once only";
    }
    // A range the user closed on an old reset day after the migration stays closed.
    Halix::TIniFile File((Dir / "chosen.ini").string());
    // A file written by SaveCriteria needs no migration, so even a date that migration would open
    // is kept here.
    C.MaxDate = Halix::EncodeDate(2020, 12, 31);
    SaveCriteria(File, C, *FLists);
    EXPECT_FALSE(MigrateFilterSettings(File));
    EXPECT_EQ(LoadCriteria(File, *FLists).MaxDate, C.MaxDate);
}

// The first request starts a refill, and the 49 that follow while it runs merge into a single
// further refill. The criteria are read once per refill, and FilterChanged fires once for the
// pair.
TEST_F(GameFilterTest, BurstsOfRequestsCoalesceIntoOneFurtherRefill)
{
    auto Pump = TestSupport::HeadlessPump();
    TDatabaseManager Manager(*FDb);
    int32_t Reads = 0;
    TFilterCriteria Current = ResetCriteria(*FLists);
    Manager.SetCriteriaSource([&] {
        ++Reads;
        return Current;
    });
    int32_t Changed = 0;
    auto Connection = Manager.FilterChanged.Connect([&] { ++Changed; });
    Manager.UpdateFilter();
    for (int32_t I = 0; I < 49; ++I) {
        // The last loop value is 100 - 48 = 52; the table must reflect that value, not an earlier
        // one.
        Current.Kills.Max = 100 - I; // the last change must be the one the table shows
        Manager.UpdateFilter();
    }
    ASSERT_TRUE(Pump([&] { return Changed > 0 && !Manager.RefreshRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(Manager.RefillCount(), 2);
    EXPECT_EQ(Reads, 2);
    EXPECT_EQ(Changed, 1);
    const int64_t Rows = Count(*FDb, "SELECT COUNT(*) AS cnt FROM filter");
    // The filter table must hold ten rows per game that the latest criteria select.
    EXPECT_EQ(Rows / 10, FilteredGames(*FDb, Current));

    // A request while the views update gives one more refill too.
    Connection.Disconnect();
    // This handler asks for one more refill the first time it runs, so the request arrives while
    // the views update. It must lead to exactly one further refill and a second FilterChanged.
    bool Asked = false;
    Connection = Manager.FilterChanged.Connect([&] {
        ++Changed;
        if (!std::exchange(Asked, true))
            Manager.UpdateFilter();
    });
    Changed = 0;
    Manager.UpdateFilter();
    ASSERT_TRUE(Pump([&] { return Changed == 2 && !Manager.RefreshRunning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(Manager.RefillCount(), 4);
    // The game list alone is not refreshed while a refill runs.
    int32_t Lists = 0;
    auto ListConnection = Manager.GameListChanged.Connect([&] { ++Lists; });
    // While the refill just started is running, a game-list request emits nothing; after it
    // finishes, the same request emits once.
    Manager.UpdateFilter();
    Manager.UpdateGameList();
    EXPECT_EQ(Lists, 0);
    ASSERT_TRUE(Pump([&] { return !Manager.RefreshRunning(); }, std::chrono::seconds(60)));
    Manager.UpdateGameList();
    EXPECT_EQ(Lists, 1);
    Connection.Disconnect();
}

// The refill frees the old rows' pages without overwriting them at once: a game deleted since
// the last refill must still leave no trace in the file once a refill that selects nothing has
// freed every page of the table, also behind free pages the file had before; and refills of
// the same rows leave the file's size alone.
TEST(GameFilterRefillTest, ADeletedGameLeavesNoTraceInTheFile)
{
    TestSupport::TTempDir Dir;
    auto Db = OpenMatchDatabase(Dir.Path().string());
    ASSERT_NE(Db, nullptr);
    ASSERT_TRUE(MatchFixtures::GenerateMatchDatabase(*Db, 40, 0));
    // This name is searched for in the raw file bytes at the end, so it must not occur anywhere
    // else in the data.
    const std::string Marker = "Marker Qx7Zv9";
    TDbBatch Rows;
    for (const auto& Row : MatchRows(SpecialMatch(900001, 1483228800000LL, Marker), 41))
        Rows.push_back(InsertStatement(Row));
    // Free pages from before, overwritten when they were freed.
    Rows.emplace_back("CREATE TABLE pad AS SELECT zeroblob(3000) AS b FROM participant");
    Rows.emplace_back("DROP TABLE pad");
    ASSERT_TRUE(Db->ExecQueries(std::move(Rows), true));
    auto Pages = [&] { return Count(*Db, "SELECT page_count AS cnt FROM pragma_page_count"); };

    const TFilterCriteria All = ResetCriteria(ReadFilterLists(*Db));
    // Two refills let the file reach its steady size before it is measured.
    for (int32_t I = 0; I < 2; ++I)
        ASSERT_TRUE(Db->ExecQueries(FilterRefillBatch(All), true, true, true));
    const int64_t Steady = Pages();
    for (int32_t I = 0; I < 3; ++I)
        ASSERT_TRUE(Db->ExecQueries(FilterRefillBatch(All), true, true, true)); // over a full table
    // Three more refills over a full table may add at most four pages.
    EXPECT_LE(Pages(), Steady + 4);
    // 40 generated games plus the marker game, with ten rows each.
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) AS cnt FROM filter"), 41 * 10);
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) AS cnt FROM filter WHERE gameId = 900001"), 10);

    Db->DeleteGame(900001, "euw");
    ASSERT_TRUE(Db->ExecQueries({"SELECT 1"}, true)); // after the unwaited delete
    TFilterCriteria None = All;
    // With no queue selected the refill selects nothing, so the table ends up empty.
    None.Queues.clear();
    ASSERT_TRUE(Db->ExecQueries(FilterRefillBatch(None), true, true, true));
    EXPECT_EQ(Count(*Db, "SELECT COUNT(*) AS cnt FROM filter"), 0);
    // Closing the database before reading its file, so the bytes read are those the database left
    // on disk.
    Db.reset();

    const std::string Bytes = TestSupport::ReadAll(Dir.Path() / DatabaseFileName);
    ASSERT_GT(Bytes.size(), 0U);
    EXPECT_EQ(Bytes.find(Marker), std::string::npos);
}

} // namespace
