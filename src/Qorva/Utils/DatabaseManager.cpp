/*
 * Builds the game filter: it reads the choice lists from the stored games, loads and saves the
 * criteria as "unselected" settings, and turns the criteria into one parameterised statement that
 * refills the filter table. TDatabaseManager runs that refill as a batch on a spawned thread and,
 * when it ends, emits FilterChanged or GameListChanged. The shared TState records whether a refill
 * is running or the views are updating. A request that arrives meanwhile only sets RefreshAgain or
 * ListAgain, so a burst of requests costs one extra refill or list pass. The destructor marks the
 * state as stopping and waits, so a refill that ends late finds Alive false and leaves the manager
 * alone.
 */
#include "Qorva/Utils/DatabaseManager.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/MainThread.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Global.h"
#include "Qorva/Utils/LoLTables.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <set>

namespace Qorva {

namespace {

// Games created before this (ms) with a user could not have statistics without a replay.
constexpr int64_t StatsWithoutReplaySinceMs = 1476309600000LL;
// The stored text of a queue with no text at all.
constexpr const char* NullQueueText = "(null)";

// Compares without regard to case and breaks ties by bytes, so the order is total: "ABC" sorts
// before "abc", and both sort before "abd".
bool LessText(const std::string& A, const std::string& B)
{
    const std::string LA = Halix::LowerCase(A);
    const std::string LB = Halix::LowerCase(B);
    return LA != LB ? LA < LB : A < B;
}

// Returns the index of the season whose display name is Display. A name that is no known season
// gets LastSeasonIndex + 1, so it sorts after every known season.
int32_t SeasonPosition(const std::string& Display)
{
    for (int32_t I = FirstSeasonIndex; I <= LastSeasonIndex; ++I)
        if (SeasonDisplayName(SeasonName(I)) == Display)
            return I;
    return LastSeasonIndex + 1;
}

// An empty stored queue is looked up under the same "(null)" text that the statement's
// IFNULL(NULLIF(...)) produces, so the list and the filter agree.
std::string QueueDisplay(const std::string& Stored)
{
    return TQueue::ByInternalName(Stored.empty() ? NullQueueText : Stored).ExternalName;
}

// "?, ?, ?" for Count values; "NULL" for none, so that "x IN (NULL)" never holds.
std::string Placeholders(size_t Count)
{
    if (Count == 0)
        return "NULL";
    std::string R;
    for (size_t I = 0; I < Count; ++I)
        R += I == 0 ? "?" : ", ?";
    return R;
}

// Collects conditions joined by AND, together with the values for their '?' marks; the values must
// be bound in the order their marks appear in the final text. Clear drops only the conditions, so
// FilterStatement can build its game part and then its personal part while the values of both stay
// in one list, game values first, which matches where the two parts sit in the query.
class TStatementBuilder {
  public:
    void Add(const std::string& Condition) { FConditions.push_back(Condition); }
    void AddIn(const std::string& Expression, std::vector<TDbValue> Values)
    {
        FConditions.push_back(Expression + " IN (" + Placeholders(Values.size()) + ")");
        for (auto& V : Values)
            FValues.push_back(std::move(V));
    }
    // Scale converts the criterion's unit to the column's: for duration it is 60, so Length {0,
    // 120} binds 0 and 7200 seconds. Each product is computed in 64 bits.
    void AddRange(const std::string& Expression, const TFilterRange& Range, int64_t Scale = 1)
    {
        FConditions.push_back(Expression + " BETWEEN ? AND ?");
        FValues.emplace_back(int64_t(Range.Min) * Scale);
        FValues.emplace_back(int64_t(Range.Max) * Scale);
    }
    void Bind(TDbValue Value) { FValues.push_back(std::move(Value)); }
    std::string Conditions() const { return Halix::Join(FConditions, " AND "); }
    std::vector<TDbValue> TakeValues() { return std::move(FValues); }
    void Clear() { FConditions.clear(); }

  private:
    std::vector<std::string> FConditions;
    std::vector<TDbValue> FValues;
};

// Keeps the order of All and drops the unselected items; texts in Unselected that are not in All
// are ignored.
template <typename T> std::vector<T> SelectedOf(const std::vector<T>& All, const std::set<T>& Unselected)
{
    std::vector<T> R;
    for (const auto& Item : All)
        if (!Unselected.count(Item))
            R.push_back(Item);
    return R;
}

// An empty setting gives an empty set rather than a set holding one empty item.
std::set<std::string> SplitSet(const std::string& Text)
{
    std::set<std::string> R;
    if (!Text.empty())
        for (auto& Item : Halix::Split(Text, ','))
            R.insert(std::move(Item));
    return R;
}

// Champion keys as decimal text, the form the UnselectedChampions setting stores.
std::vector<std::string> ChampionKeys(const TFilterLists& Lists)
{
    std::vector<std::string> R;
    for (const auto& [Key, Name] : Lists.Champions)
        R.push_back(std::to_string(Key));
    return R;
}

} // namespace

Halix::TDateTime FilterResetMinDate()
{
    return Halix::EncodeDate(2011, 1, 1);
}

// Trims, then requires the whole text to parse: " 12 " gives 12, while "12a", "" and values beyond
// int32_t give 0. from_chars accepts a leading '-' but not '+'.
int32_t FilterNumber(std::string_view Text)
{
    const std::string Trimmed = Halix::Trim(Text);
    int32_t Value = 0;
    const auto [End, Error] = std::from_chars(Trimmed.data(), Trimmed.data() + Trimmed.size(), Value);
    return Error == std::errc() && End == Trimmed.data() + Trimmed.size() ? Value : 0;
}

TFilterLists ReadFilterLists(TBaseDatabase& Database)
{
    TFilterLists Lists;
    std::set<std::string> Summoners, Queues, Seasons;
    std::map<int32_t, std::string> Champions;
    const char* OwnRows = "SELECT DISTINCT p.name AS name, p.region AS region, p.championId AS championId "
                          "FROM match AS m JOIN participant AS p ON (m.gameId = p.gameId) AND "
                          "(m.region = p.region) AND (p.participantId = m.userIndex)";
    // Own rows are those of the participant at the match's userIndex. A summoner is listed only
    // when both name and region are set; the map keyed by champion keeps the first display name
    // seen for each key.
    for (auto Q = Database.OpenQuery(OwnRows); !Q->Eof(); Q->Next()) {
        const std::string Name = Q->AsString("name");
        const std::string Region = Q->AsString("region");
        if (!Name.empty() && !Region.empty())
            Summoners.insert(Name + " (" + Halix::UpperCase(RiotNameOf(Region)) + ")");
        const auto Key = static_cast<int32_t>(Q->AsInt64("championId"));
        Champions.emplace(Key, DisplayName(ChampionByKey(Key)));
    }
    // Games without participant rows (replay stubs) never reach the filter table.
    const char* GameRows = "SELECT DISTINCT queueType, season, CASE WHEN season IS NULL THEN creation END AS "
                           "creation FROM match AS m WHERE EXISTS (SELECT 1 FROM participant AS p WHERE "
                           "(m.gameId = p.gameId) AND (m.region = p.region))";
    // creation is selected only for games without a season, so seasoned games are not split into
    // one row per creation time; games without a season are listed under the SeasonOf their
    // creation.
    for (auto Q = Database.OpenQuery(GameRows); !Q->Eof(); Q->Next()) {
        Queues.insert(QueueDisplay(Q->AsString("queueType")));
        Seasons.insert(SeasonDisplayName(Q->IsNull("season") ? SeasonOf(Q->AsInt64("creation"))
                                                             : Q->AsString("season")));
    }
    // The sets have already removed duplicates; the sorts give display order. Seasons and
    // champions use stable_sort, so entries with equal positions (unknown seasons) or equal names
    // keep the set's byte or key order.
    Lists.Summoners.assign(Summoners.begin(), Summoners.end());
    std::sort(Lists.Summoners.begin(), Lists.Summoners.end(), LessText);
    Lists.Queues.assign(Queues.begin(), Queues.end());
    std::sort(Lists.Queues.begin(), Lists.Queues.end(), LessText);
    Lists.Seasons.assign(Seasons.begin(), Seasons.end());
    std::stable_sort(Lists.Seasons.begin(), Lists.Seasons.end(),
                     [](const auto& A, const auto& B) { return SeasonPosition(A) < SeasonPosition(B); });
    Lists.Champions.assign(Champions.begin(), Champions.end());
    std::stable_sort(Lists.Champions.begin(), Lists.Champions.end(),
                     [](const auto& A, const auto& B) { return LessText(A.second, B.second); });
    return Lists;
}

TFilterCriteria ResetCriteria(const TFilterLists& Lists)
{
    // C starts from the struct's defaults, which equal the settings' reset values; MaxDate stays
    // empty, so there is no upper bound.
    TFilterCriteria C;
    C.MinDate = FilterResetMinDate();
    C.Summoners = Lists.Summoners;
    C.Queues = Lists.Queues;
    C.Seasons = Lists.Seasons;
    for (const auto& [Key, Name] : Lists.Champions)
        C.Champions.push_back(Key);
    return C;
}

TFilterCriteria LoadCriteria(const Halix::TIniFile& S, const TFilterLists& Lists)
{
    // Starting from the reset state means any item absent from the stored unselected lists, such
    // as one added since the last save, comes out selected.
    TFilterCriteria C = ResetCriteria(Lists);
    auto Range = [&S](TFilterRange& R, const auto& MinKey, const auto& MaxKey) {
        R.Min = Halix::ReadSetting(S, MinKey);
        R.Max = Halix::ReadSetting(S, MaxKey);
    };
    using namespace SettingKey;
    Range(C.Kills, FilterMinKills, FilterMaxKills);
    Range(C.Deaths, FilterMinDeaths, FilterMaxDeaths);
    Range(C.Assists, FilterMinAssists, FilterMaxAssists);
    Range(C.CS, FilterMinCS, FilterMaxCS);
    Range(C.GPM, FilterMinGPM, FilterMaxGPM);
    Range(C.Length, FilterMinLength, FilterMaxLength);
    // The stored minimum defaults to the reset date, and the time of day is dropped.
    C.MinDate = Halix::DateOf(Halix::ReadSetting(S, FilterMinDate, C.MinDate));
    // When the open flag is set, MaxDate stays empty; otherwise it defaults to today.
    if (!Halix::ReadSetting(S, FilterMaxDateOpen))
        C.MaxDate = Halix::DateOf(Halix::ReadSetting(S, FilterMaxDate, Halix::DateOf(Halix::Now())));
    // An out-of-range stored index is clamped: 20 becomes 14, and -3 becomes 0.
    C.GradeIndex = std::clamp(Halix::ReadSetting(S, FilterGradeIndex), 0, int32_t(FilterGrades.size()) - 1);
    C.GradeIncludeUnknown = Halix::ReadSetting(S, FilterGradeIncludeUnknown);
    C.Victory = Halix::ReadSetting(S, FilterVictory);
    C.Defeat = Halix::ReadSetting(S, FilterDefeat);
    C.Remake = Halix::ReadSetting(S, FilterRemake);
    C.Spectator = Halix::ReadSetting(S, FilterSpectator);
    C.ReplayOnly = Halix::ReadSetting(S, FilterReplayOnly);
    C.StatsOnly = Halix::ReadSetting(S, FilterStatsOnly);
    C.Summoners = SelectedOf(Lists.Summoners, SplitSet(Halix::ReadSetting(S, FilterUnselectedNames)));
    C.Queues = SelectedOf(Lists.Queues, SplitSet(Halix::ReadSetting(S, FilterUnselectedQueues)));
    C.Seasons = SelectedOf(Lists.Seasons, SplitSet(Halix::ReadSetting(S, FilterUnselectedSeasons)));
    const auto UnselectedChampions = SplitSet(Halix::ReadSetting(S, FilterUnselectedChampions));
    // Champions are compared as the decimal text of their key, the same form SaveCriteria writes.
    C.Champions.clear();
    for (const auto& [Key, Name] : Lists.Champions)
        if (!UnselectedChampions.count(std::to_string(Key)))
            C.Champions.push_back(Key);
    return C;
}

// Keeps the order of All, so the joined text stays the same from save to save when nothing
// changes.
std::string UnselectedString(const std::vector<std::string>& All, const std::vector<std::string>& Selected)
{
    const std::set<std::string> Chosen(Selected.begin(), Selected.end());
    std::vector<std::string> R;
    for (const auto& Item : All)
        if (!Chosen.count(Item))
            R.push_back(Item);
    return Halix::Join(R, ",");
}

// Writes every key that LoadCriteria reads, with the lists stored as their unselected items.
void SaveCriteria(Halix::TIniFile& S, const TFilterCriteria& C, const TFilterLists& Lists)
{
    using namespace SettingKey;
    auto Range = [&S](const TFilterRange& R, const auto& MinKey, const auto& MaxKey) {
        Halix::WriteSetting(S, MinKey, R.Min);
        Halix::WriteSetting(S, MaxKey, R.Max);
    };
    Range(C.Kills, FilterMinKills, FilterMaxKills);
    Range(C.Deaths, FilterMinDeaths, FilterMaxDeaths);
    Range(C.Assists, FilterMinAssists, FilterMaxAssists);
    Range(C.CS, FilterMinCS, FilterMaxCS);
    Range(C.GPM, FilterMinGPM, FilterMaxGPM);
    Range(C.Length, FilterMinLength, FilterMaxLength);
    Halix::WriteSetting(S, FilterMinDate, C.MinDate);
    // The flag is always written, but MaxDate is written only when it is set, so an open range
    // leaves the previously stored date in place.
    Halix::WriteSetting(S, FilterMaxDateOpen, !C.MaxDate.has_value());
    if (C.MaxDate)
        Halix::WriteSetting(S, FilterMaxDate, *C.MaxDate);
    Halix::WriteSetting(S, FilterGradeIndex, C.GradeIndex);
    Halix::WriteSetting(S, FilterGradeIncludeUnknown, C.GradeIncludeUnknown);
    Halix::WriteSetting(S, FilterVictory, C.Victory);
    Halix::WriteSetting(S, FilterDefeat, C.Defeat);
    Halix::WriteSetting(S, FilterRemake, C.Remake);
    Halix::WriteSetting(S, FilterSpectator, C.Spectator);
    Halix::WriteSetting(S, FilterReplayOnly, C.ReplayOnly);
    Halix::WriteSetting(S, FilterStatsOnly, C.StatsOnly);
    Halix::WriteSetting(S, FilterUnselectedNames, UnselectedString(Lists.Summoners, C.Summoners));
    Halix::WriteSetting(S, FilterUnselectedQueues, UnselectedString(Lists.Queues, C.Queues));
    Halix::WriteSetting(S, FilterUnselectedSeasons, UnselectedString(Lists.Seasons, C.Seasons));
    std::vector<std::string> Selected;
    for (const int32_t Key : C.Champions)
        Selected.push_back(std::to_string(Key));
    Halix::WriteSetting(S, FilterUnselectedChampions, UnselectedString(ChampionKeys(Lists), Selected));
}

bool MigrateFilterSettings(Halix::TIniFile& S)
{
    using namespace SettingKey;
    bool Changed = false;
    // A stored minimum equal to a former reset value becomes the current FilterResetMinDate; any
    // other stored date stays.
    if (Halix::SettingExists(S, FilterMinDate) &&
        Halix::DateOf(Halix::ReadSetting(S, FilterMinDate, {})) == Halix::EncodeDate(2013, 1, 1)) {
        Halix::WriteSetting(S, FilterMinDate, FilterResetMinDate());
        Changed = true;
    }
    // Only files written before the range could be open lack the flag.
    if (!Halix::SettingExists(S, FilterMaxDateOpen) && Halix::SettingExists(S, FilterMaxDate)) {
        const Halix::TDateTime End = Halix::DateOf(Halix::ReadSetting(S, FilterMaxDate, {}));
        // An end at one of the former reset values opens the range (flag true). Any other end
        // keeps the range closed (flag false).
        const bool OldReset =
            End == Halix::EncodeDate(2017, 12, 31) || End == Halix::EncodeDate(2020, 12, 31);
        Halix::WriteSetting(S, FilterMaxDateOpen, OldReset);
        Changed = true;
    }
    return Changed;
}

// For "Foo Bar (EUW)", Open finds the last " (", Name becomes "Foo Bar" and Region "EUW" (taken
// from Open + 2, without the ")"), giving "foobar_" + RiotNameOf("EUW"). An item with no trailing
// " (...)" is taken whole as the name, with an empty region.
std::string SummonerKey(std::string_view Item)
{
    std::string_view Name = Item;
    std::string_view Region;
    if (const auto Open = Item.rfind(" ("); Open != std::string_view::npos && Item.ends_with(')')) {
        Name = Item.substr(0, Open);
        Region = Item.substr(Open + 2, Item.size() - Open - 3);
    }
    // Only blanks are removed and letters are lowered, mirroring the statement's
    // REPLACE(LOWER(p.name), ' ', '').
    std::string Key = TBaseDatabase::LowerCaseAscii(Name);
    Key.erase(std::remove(Key.begin(), Key.end(), ' '), Key.end());
    return Key + "_" + RiotNameOf(Region);
}

// The local days are converted to UTC milliseconds. ToMs adds one day (86,400,000 ms) so every
// game on the MaxDate day passes; ToMs stays empty for an open range.
TGameListOptions GameListOptionsOf(const TFilterCriteria& C)
{
    TGameListOptions Options;
    Options.IncludeStubs = C.ReplayOnly;
    Options.FromMs = Halix::ToUnixMs(Halix::LocalToUtc(C.MinDate));
    if (C.MaxDate)
        Options.ToMs = Halix::ToUnixMs(Halix::LocalToUtc(*C.MaxDate)) + 24LL * 3600 * 1000;
    return Options;
}

TDbStatement FilterStatement(const TFilterCriteria& C)
{
    TStatementBuilder B;
    // When StatsOnly is unchecked, a game passes only if its replay name is set and differs from
    // NoReplayName, or if it was created at or after StatsWithoutReplaySinceMs with a userIndex
    // above 0.
    if (!C.StatsOnly) {
        B.Add("(IFNULL(m.replayName, ?) <> ? OR (m.creation >= ? AND m.userIndex > 0))");
        B.Bind(std::string(NoReplayName));
        B.Bind(std::string(NoReplayName));
        B.Bind(StatsWithoutReplaySinceMs);
    }
    // With Remake unchecked, games shorter than RemakeSeconds are dropped here. With it checked,
    // they pass here and are admitted again by the outcome test below.
    if (!C.Remake) {
        B.Add("m.duration >= ?");
        B.Bind(int64_t(RemakeSeconds));
    }
    // A queue is matched by every name it is known by, without regard to case, so a game stored
    // by an older version under a translated or display name passes like any other.
    std::set<std::string> QueueNames;
    for (const auto& Item : C.Queues) {
        const TQueue Q = TQueue::ByInternalName(Item);
        QueueNames.insert(TBaseDatabase::LowerCaseAscii(Item));
        QueueNames.insert(TBaseDatabase::LowerCaseAscii(Q.ExternalName));
        for (const auto& Name : Q.InternalNames)
            QueueNames.insert(TBaseDatabase::LowerCaseAscii(Name));
    }
    // An empty or NULL queueType becomes '(null)' and is lower-cased to meet the lower-cased
    // names. With no queue selected, the test becomes "IN (NULL)" and no game passes.
    B.AddIn("LOWER(IFNULL(NULLIF(m.queueType, ''), '(null)'))", {QueueNames.begin(), QueueNames.end()});
    // A game stored without a season is listed under the season of its creation, and matched so.
    std::string Spans = "0";
    for (const auto& Item : C.Seasons)
        B.Bind(SeasonInternalName(Item));
    for (const auto& Item : C.Seasons)
        if (const auto Span = SeasonSpanMs(SeasonInternalName(Item))) {
            Spans += " OR m.creation BETWEEN ? AND ?";
            B.Bind(Span->first);
            B.Bind(Span->second);
        }
    B.Add("(m.season IN (" + Placeholders(C.Seasons.size()) + ") OR (m.season IS NULL AND (" + Spans + ")))");
    // The date bounds reuse GameListOptionsOf, so the table and the game list's stubs share one
    // range; FromMs is always set there.
    const TGameListOptions Range = GameListOptionsOf(C);
    B.Add("m.creation >= ?");
    B.Bind(*Range.FromMs);
    if (Range.ToMs) {
        B.Add("m.creation <= ?");
        B.Bind(*Range.ToMs);
    }
    B.AddRange("m.duration", C.Length, 60);
    // The game conditions' values are already in B; Clear keeps them and starts the personal
    // conditions.
    const std::string GameConditions = B.Conditions();
    B.Clear();

    std::vector<TDbValue> Summoners;
    for (const auto& Item : C.Summoners)
        Summoners.emplace_back(SummonerKey(Item));
    B.AddIn("REPLACE(LOWER(p.name), ' ', '') || '_' || LOWER(p.region)", std::move(Summoners));
    B.AddIn("p.championId", {C.Champions.begin(), C.Champions.end()});
    B.AddRange("p.kills", C.Kills);
    B.AddRange("p.deaths", C.Deaths);
    B.AddRange("p.assists", C.Assists);
    B.AddRange("(p.minionsKilled + p.neutralMinionsKilled)", C.CS);
    // Gold per minute: for example, 12000 gold over 1500 s gives 480. A game with zero duration
    // passes without the division.
    B.Add("(m.duration = 0 OR p.goldEarned * 60 / m.duration BETWEEN ? AND ?)");
    B.Bind(int64_t(C.GPM.Min));
    B.Bind(int64_t(C.GPM.Max));
    // With no outcome box checked, "(0)" excludes every game that has a user. Remake adds short
    // games whatever their outcome.
    std::string Outcomes = "0";
    if (C.Victory)
        Outcomes += " OR m.outcome = 1";
    if (C.Defeat)
        Outcomes += " OR m.outcome = 2";
    if (C.Remake)
        Outcomes += " OR m.duration < " + std::to_string(RemakeSeconds);
    B.Add("(" + Outcomes + ")");
    // GradeIndex 2 gives "S+", "S" and "S-", plus "?" when unknown grades are included; "?" is
    // what a NULL grade becomes.
    std::vector<TDbValue> Grades;
    if (C.GradeIncludeUnknown)
        Grades.emplace_back(std::string("?"));
    const int32_t Last = std::clamp(C.GradeIndex, 0, int32_t(FilterGrades.size()) - 1);
    for (int32_t I = 0; I <= Last; ++I)
        Grades.emplace_back(std::string(FilterGrades[size_t(I)]));
    B.AddIn("IFNULL(m.grade, '?')", std::move(Grades));
    const std::string Personal = B.Conditions();

    // One joined row per game, found by its key (an OR here would make the engine scan every
    // participant row); the chosen games are then joined with all their rows, match first.
    const std::string OwnRow =
        C.Spectator ? "CASE WHEN m.userIndex = 0 THEN 1 ELSE m.userIndex END" : "m.userIndex";
    // The inner select finds the key of each passing game; games with userIndex 0 skip the
    // personal conditions. The outer joins bring back the match together with every one of its
    // participant rows, match columns first.
    std::string Sql =
        "SELECT m.*, p.* FROM (SELECT m.gameId AS gameId, m.region AS region FROM match AS m CROSS "
        "JOIN participant AS p ON (m.gameId = p.gameId) AND (m.region = p.region) AND "
        "(p.participantId = " +
        OwnRow + ") WHERE " + GameConditions + " AND (m.userIndex = 0 OR (" + Personal +
        "))) AS g CROSS JOIN match AS m ON (m.gameId = g.gameId) AND (m.region = g.region) CROSS "
        "JOIN participant AS p ON (m.gameId = p.gameId) AND (m.region = p.region)";
    // The values follow the text order: the game conditions' values, then the personal ones.
    return {std::move(Sql), B.TakeValues()};
}

// A worked wipe count: with a page size of 4096, t.n of 10 and 5000 free pages after the insert, k
// = MIN(5000, 4990 + 1024) = 5000, and one row of zeroblob(5001 * 4092) is inserted. With k =
// 20000 the recursion yields i = 0 and 16384, giving rows of 16385 and 3617 pages. When k is 0, no
// row is inserted.
TDbBatch FilterRefillBatch(const TFilterCriteria& Criteria)
{
    TDbStatement Insert = FilterStatement(Criteria);
    Insert.Sql = "INSERT INTO filter " + Insert.Sql;
    // The table is derived data. Overwriting its pages as they are freed (the secure delete the
    // connection does elsewhere) would write and journal the whole table once more; instead the
    // emptied table is committed on its own, so the insert takes its pages without journalling
    // their old content. The pages the new rows did not take are then overwritten with zeros by
    // a throw-away table of zero blobs, a page of blob for each (rows of at most 16,384 pages,
    // each one page longer: its head lies in the leaf). The engine hands out free pages last
    // freed first, so those are the pages freed since the count taken before the delete, give or
    // take one trunk page's list (a quarter page of page numbers, the margin). When the free
    // pages are fewer than that, the file grows by a page or two until they are not.
    return {
        "PRAGMA secure_delete = FAST",
        "CREATE TEMP TABLE filter_free AS SELECT freelist_count AS n FROM pragma_freelist_count",
        "DELETE FROM filter",
        TDbStatement(std::string(DbCommitPoint)),
        std::move(Insert),
        "CREATE TABLE filter_wipe (b BLOB)",
        "WITH RECURSIVE w(i, k) AS (SELECT 0, (SELECT MIN(f.freelist_count, MAX(f.freelist_count - t.n, 0) "
        "+ p.page_size / 4) FROM pragma_freelist_count AS f, pragma_page_size AS p, temp.filter_free AS t) "
        "UNION ALL SELECT i + 16384, k FROM w WHERE i + 16384 < k) "
        "INSERT INTO filter_wipe SELECT zeroblob((MIN(16384, k - i) + 1) * "
        "((SELECT page_size FROM pragma_page_size) - 4)) FROM w WHERE k > 0",
        "DROP TABLE filter_wipe",
        "DROP TABLE temp.filter_free",
        "PRAGMA secure_delete = ON"};
}

// ---- TDatabaseManager ----

// Shared with the refill thread, which may end after the manager asked it to.
struct TDatabaseManager::TState {
    std::mutex Lock;
    bool Running = false; // written on the main thread, read by the destructor's wait
    // True while FilterChanged or GameListChanged is being emitted; a refill asked for meanwhile
    // waits in RefreshAgain.
    bool ViewsUpdating = false;
    // Set by a refill request that could not start at once. Whoever finishes next consumes it and
    // calls UpdateFilter once, whatever the number of requests.
    bool RefreshAgain = false;
    // Set by a game-list request made during an emit; UpdateGameList emits once more for it.
    bool ListAgain = false;
    bool Alive = true;     // false once the manager is gone: the end of a refill touches nothing
    bool Stopping = false; // the manager is being destroyed: a refill that ends starts nothing
    // Incremented under the lock for each refill that UpdateFilter starts.
    int64_t Refills = 0;
};

// FState is shared so that the end callable can still lock it after the manager is gone.
TDatabaseManager::TDatabaseManager(TDatabase& Database)
    : FDatabase(Database), FState(std::make_shared<TState>())
{
}

// Stopping is set first so that an ending refill starts nothing new. The wait lasts until Running
// clears (RefillEnded clears it even while stopping), bounded by the 60000 passed. Alive is
// cleared last, so any end callable still pending returns without touching this.
TDatabaseManager::~TDatabaseManager()
{
    {
        std::lock_guard Guard(FState->Lock);
        FState->Stopping = true;
    }
    Halix::WaitServingMainThread(
        [this] {
            std::lock_guard Guard(FState->Lock);
            return !FState->Running;
        },
        60000);
    std::lock_guard Guard(FState->Lock);
    FState->Alive = false;
}

void TDatabaseManager::SetCriteriaSource(std::function<TFilterCriteria()> Source)
{
    FSource = std::move(Source);
}

void TDatabaseManager::SetCriteria(TFilterCriteria Criteria)
{
    FCriteria = std::move(Criteria);
}

TFilterCriteria TDatabaseManager::Criteria() const
{
    return FCriteria;
}

// Settings are neither read nor written, and FCriteria is unchanged.
std::pair<TFilterLists, TFilterCriteria> TDatabaseManager::ResetFilter()
{
    TFilterLists Lists = ReadFilterLists(FDatabase);
    TFilterCriteria Criteria = ResetCriteria(Lists);
    return {std::move(Lists), std::move(Criteria)};
}

std::pair<TFilterLists, TFilterCriteria> TDatabaseManager::InitializeFilter(const TShowFilter& Show)
{
    TFilterLists Lists = ReadFilterLists(FDatabase);
    TFilterCriteria Criteria = ResetCriteria(Lists);
    // Settings are migrated before loading, so LoadCriteria sees the corrected dates. Show fills
    // the page before UpdateFilter, whose criteria source may read those controls.
    if (HasSettings()) {
        MigrateFilterSettings(Settings());
        Criteria = LoadCriteria(Settings(), Lists);
    }
    FCriteria = Criteria;
    if (Show)
        Show(Lists, Criteria);
    UpdateFilter();
    return {std::move(Lists), std::move(Criteria)};
}

void TDatabaseManager::UpdateFilter()
{
    Halix::AssertMainThread();
    {
        std::lock_guard Guard(FState->Lock);
        // If a refill is running or the views are updating, only RefreshAgain is set; whoever
        // finishes starts the next refill.
        if (FState->Running || FState->ViewsUpdating) {
            FState->RefreshAgain = true;
            return;
        }
        FState->Running = true;
        ++FState->Refills;
    }
    StartRefill();
}

void TDatabaseManager::StartRefill()
{
    // The criteria are read here, before the spawn, and built into the batch; the worker receives
    // only the batch and a pointer to the database. State is copied into the end callable so its
    // lock stays valid after the manager is destroyed.
    if (FSource)
        FCriteria = FSource();
    TDbBatch Batch = FilterRefillBatch(FCriteria);
    TDatabase* Database = &FDatabase;
    auto State = FState;
    (void)Halix::TManagedThread::Spawn(
        // A failed batch is logged by the database; the views refresh anyway with what it left.
        [Database, Batch = std::move(Batch)]() mutable {
            Database->ExecQueries(std::move(Batch), true, true, true);
        },
        [this, State] {
            {
                // Alive is checked under the lock, so once the destructor has finished, this
                // callable returns without using this.
                std::lock_guard Guard(State->Lock);
                if (!State->Alive)
                    return;
            }
            RefillEnded();
        });
}

void TDatabaseManager::RefillEnded()
{
    bool Again = false;
    {
        std::lock_guard Guard(FState->Lock);
        // Running is cleared before the Stopping check so that the destructor's wait ends. A held
        // request then gives another refill, which updates the views when it ends; otherwise the
        // views are told now. Nothing follows once the application is terminating.
        FState->Running = false;
        Again = std::exchange(FState->RefreshAgain, false);
        if (FState->Stopping)
            return;
    }
    if (Halix::ApplicationTerminating())
        return;
    if (Again)
        UpdateFilter();
    else
        UpdateVisuals();
}

void TDatabaseManager::UpdateVisuals()
{
    {
        std::lock_guard Guard(FState->Lock);
        // A running refill ends in UpdateVisuals itself, so nothing is emitted now.
        if (FState->Running)
            return;
        FState->ViewsUpdating = true;
    }
    FilterChanged.Emit();
    bool Again = false;
    {
        std::lock_guard Guard(FState->Lock);
        FState->ViewsUpdating = false;
        FState->ListAgain = false; // the list has just read the table
        // A refill requested by a slot during the emit was held in RefreshAgain and starts now.
        Again = std::exchange(FState->RefreshAgain, false);
    }
    if (Again)
        UpdateFilter();
}

void TDatabaseManager::UpdateGameList()
{
    {
        std::lock_guard Guard(FState->Lock);
        if (FState->Running)
            return;
        // During another emit the list is only marked; the emitter already running repeats
        // GameListChanged for it.
        if (FState->ViewsUpdating) {
            FState->ListAgain = true;
            return;
        }
        FState->ViewsUpdating = true;
    }
    // Repeats the emit as long as slots asked for the list again during it; one such request gives
    // two emits.
    for (bool Again = true; Again;) {
        GameListChanged.Emit();
        std::lock_guard Guard(FState->Lock);
        Again = std::exchange(FState->ListAgain, false);
    }
    // A refill requested during the emits starts only after ViewsUpdating is cleared; before that,
    // UpdateFilter would only set RefreshAgain again.
    bool Refresh = false;
    {
        std::lock_guard Guard(FState->Lock);
        FState->ViewsUpdating = false;
        Refresh = std::exchange(FState->RefreshAgain, false);
    }
    if (Refresh)
        UpdateFilter();
}

bool TDatabaseManager::RefreshRunning() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Running;
}

int64_t TDatabaseManager::RefillCount() const
{
    std::lock_guard Guard(FState->Lock);
    return FState->Refills;
}

} // namespace Qorva
