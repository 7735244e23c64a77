/*
 * Builds the analysis game list and acts on its rows. ReadGameList runs one SQL query built by
 * ListQuery: the user's own row of each game, plus optional stub rows from the match table, joined
 * with the game's concatenated player names, champions and teams. It then turns each result into
 * display cells and lowercase search fields. TGameList keeps every row read in FRows and, in
 * FVisible, the FRows positions that pass the quick filter; Show and SetQuickFilter rebuild
 * FVisible, and the index-taking methods count in FVisible. The sort column and mode live in
 * FDatabase. Scoreboards, replay availability and the play, rename and delete actions work on
 * single rows.
 */
#include "Qorva/Utils/GameList.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/LoLTables.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

namespace Qorva {

namespace {

// One column's caption and width, read only through GameListHeader and GameListColumnWidth.
struct TColumnInfo {
    const char* Key;     // localisation key, or the caption itself when Default is empty
    const char* Default; // English caption
    int32_t Width;
};

// Entries are indexed by column number. Entries whose Default is empty (K, D, A, CS, GPM, Grade)
// are shown untranslated, with Key as the caption.
constexpr TColumnInfo ColumnInfos[GameListColumnCount] = {
    {"General.Name", "Name", 116},
    {"Analysis.GameList.OutcomeColumn", "O", 26},
    {"General.Queue", "Queue", 135},
    {"General.Champion", "Champion", 90},
    {"K", "", 26},
    {"D", "", 26},
    {"A", "", 26},
    {"CS", "", 38},
    {"GPM", "", 38},
    {"Grade", "", 44},
    {"Analysis.GameList.LengthColumn", "Length", 50},
    {"Analysis.GameList.DateColumn", "Date", 88},
};

// Best grade first; the position plus one is the rank GradeRank gives, so S+ is 1 and D- is 15.
constexpr const char* Grades[] = {"S+", "S",  "S-", "A+", "A",  "A-", "B+", "B",
                                  "B-", "C+", "C",  "C-", "D+", "D",  "D-"};

bool Ascending(TSortMode Mode)
{
    return Mode == TSortMode::Ascending;
}

// Builds an SQL CASE that maps each grade text to its rank. Any other grade, such as the '?' put
// in when the grade is NULL, gets 17 when ascending and -1 when descending, so it sorts after all
// real grades in both directions.
std::string GradeRank(bool Asc)
{
    std::string Sql = "(CASE grade";
    int32_t Rank = 1;
    for (const char* Grade : Grades)
        Sql += std::string(" WHEN '") + Grade + "' THEN " + std::to_string(Rank++);
    return Sql + " ELSE " + (Asc ? "17" : "-1") + " END)";
}

// The user's own statistics sort first; other rows (spectated games) get Other.
std::string OwnRowOnly(const std::string& Expression, const std::string& Other)
{
    // Other is a constant that the caller picks beyond the real values for the sort direction, so
    // rows without the user's statistics end up last either way.
    return "CASE WHEN (participantId = userIndex) THEN " + Expression + " ELSE " + Other + " END";
}

// Converts the creation time to local time and formats it as a three-letter month, a two-digit day
// and a four-digit year. The month is clamped to 1..12 so that a bad decoded month cannot index
// outside Months.
std::string DateText(int64_t CreationMs)
{
    static const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const Halix::TDateParts P = Halix::DecodeDateTime(Halix::UtcToLocal(Halix::FromUnixMs(CreationMs)));
    char Text[32];
    std::snprintf(Text, sizeof Text, "%s %02d, %04d", Months[std::clamp(P.Month, 1, 12) - 1], P.Day, P.Year);
    return Text;
}

// Plain case-sensitive substring test; callers pass lowercased text and words, which makes the
// match case-insensitive in effect.
bool ContainsWord(const std::string& Text, const std::string& Word)
{
    return Text.find(Word) != std::string::npos;
}

// Positions in List whose text contains Word.
std::vector<size_t> Matches(const std::vector<std::string>& List, const std::string& Word)
{
    std::vector<size_t> Found;
    for (size_t I = 0; I < List.size(); ++I)
        if (ContainsWord(List[I], Word))
            Found.push_back(I);
    return Found;
}

bool AnyContains(const std::vector<std::string>& List, const std::string& Word)
{
    return std::any_of(List.begin(), List.end(), [&](const std::string& S) { return ContainsWord(S, Word); });
}

// The translated and lowercased word is computed on the first call and kept for the rest of the
// process.
const std::string& SpectatorText()
{
    static const std::string Text =
        Halix::LowerCase(Halix::Translate("Analysis.GameList.Spectator", "Spectator"));
    return Text;
}

} // namespace

// Returns an empty string for an out-of-range column. Otherwise it returns the translated caption,
// or the key itself when the entry has no English default.
std::string GameListHeader(int32_t Column)
{
    if (Column < 0 || Column >= GameListColumnCount)
        return {};
    const TColumnInfo& C = ColumnInfos[Column];
    return *C.Default ? Halix::Translate(C.Key, C.Default) : C.Key;
}

// 0 for a column outside 0..GameListColumnCount-1.
int32_t GameListColumnWidth(int32_t Column)
{
    return Column < 0 || Column >= GameListColumnCount ? 0 : ColumnInfos[Column].Width;
}

// Sort key that orders numbered titles by number. T is the lowercased title, with NULL read as ''.
// RTRIM drops trailing digits and ')' to leave the text part. LTRIM drops leading letters,
// apostrophes, periods, spaces and '(' to leave the number part, which is padded with '0000' and
// cut to its last five characters. Example: "game 12" gives "game " plus "00012", and "game 9"
// gives "game " plus "00009", so game 9 sorts before game 12.
std::string TitleKeyExpression(const std::string& Column)
{
    const std::string T = "LOWER(IFNULL(" + Column + ", ''))";
    return "(RTRIM(" + T + ", '0123456789)') || SUBSTR('0000' || LTRIM(" + T +
           ", 'abcdefghijklmnopqrstuvwxyz''. ('), -5, 5))";
}

// The expression put in the query's sortValue column for normal rows. Number (10000 ascending, -1
// descending) and the 'ZZZY'/'AAAB' strings are what spectated rows get, placing them after the
// user's own games. The date column and any unmatched column sort by creation.
std::string GameListSortExpression(int32_t Column, TSortMode Mode)
{
    const bool Asc = Ascending(Mode);
    const std::string Number = Asc ? "10000" : "-1";
    switch (Column) {
    case ColTitle:
        return TitleKeyExpression("title");
    case ColOutcome:
        return "outcome";
    case ColQueue:
        return "queueType";
    case ColChampion:
        return OwnRowOnly("UPPER(championName)", Asc ? "'ZZZY'" : "'AAAB'");
    case ColKills:
        return OwnRowOnly("kills", Number);
    case ColDeaths:
        return OwnRowOnly("deaths", Number);
    case ColAssists:
        return OwnRowOnly("assists", Number);
    case ColCreepScore:
        return OwnRowOnly("(minionsKilled + neutralMinionsKilled)", Number);
    case ColGoldPerMinute:
        return OwnRowOnly("(goldEarned * 60 / duration)", Number);
    case ColGrade:
        return OwnRowOnly(GradeRank(Asc), Asc ? "18" : "-2");
    case ColLength:
        return "duration";
    default:
        return "creation";
    }
}

// sortValue for stub rows, which have no statistics. The numeric fallbacks 10001/-2 and the
// 'ZZZZ'/'AAAA' strings lie one step beyond the values that spectated rows get, so stubs sort
// after them. Title and date still sort by their real values.
std::string StubSortExpression(int32_t Column, TSortMode Mode)
{
    const bool Asc = Ascending(Mode);
    switch (Column) {
    case ColTitle:
        return TitleKeyExpression("title");
    case ColOutcome:
        return "4";
    case ColQueue:
    case ColChampion:
        return Asc ? "'ZZZZ'" : "'AAAA'";
    case ColDate:
        return "creation";
    default:
        return Asc ? "10001" : "-2";
    }
}

// The cutoff as Unix milliseconds: local midnight of the FetchableReplays date constants,
// converted to UTC.
int64_t FetchableReplaysSinceMs()
{
    return Halix::ToUnixMs(Halix::LocalToUtc(
        Halix::EncodeDate(FetchableReplaysYear, FetchableReplaysMonth, FetchableReplaysDay)));
}

namespace {

// A stored remote reference, or an existing local file, is kept as it is. Any other name becomes
// FetchableReplayReference when the game was created at or after SinceMs; older games keep their
// stored name, such as NoReplayName.
std::string ReferenceSince(const std::string& StoredName, int64_t CreationMs, int64_t SinceMs)
{
    if (TReplay::IsRemoteReplay(StoredName) || IsLocalReplayFile(StoredName))
        return StoredName;
    return CreationMs >= SinceMs ? FetchableReplayReference : StoredName;
}

} // namespace

// Computes the cutoff on every call; ReadGameList instead computes it once per listing and calls
// ReferenceSince directly.
std::string ReplayReference(const std::string& StoredName, int64_t CreationMs)
{
    return ReferenceSince(StoredName, CreationMs, FetchableReplaysSinceMs());
}

// The date cell is formatted from CreationMs on every call and is not read from Cells.
std::string TGameListRow::Cell(int32_t Column) const
{
    if (Column < 0 || Column >= GameListColumnCount)
        return {};
    return Column == ColDate ? DateText(CreationMs) : Cells[static_cast<size_t>(Column)];
}

// The marker values and remote references are ruled out before the file system is asked, so only a
// real path can be passed to FileExists.
bool IsLocalReplayFile(const std::string& Reference)
{
    return !Reference.empty() && Reference != NoReplayName && Reference != FetchableReplayReference &&
           !TReplay::IsRemoteReplay(Reference) && Halix::FileExists(Reference);
}

// Negative input shows as 00:00. Minutes are not capped at 59, so 125 gives "02:05" and 3725 gives
// "62:05".
std::string MinutesSeconds(int64_t Seconds)
{
    Seconds = std::max<int64_t>(Seconds, 0);
    char Text[32];
    std::snprintf(Text, sizeof Text, "%02lld:%02lld", static_cast<long long>(Seconds / 60),
                  static_cast<long long>(Seconds % 60));
    return Text;
}

// Lowercases the text and splits it on single spaces, dropping the empty pieces that repeated
// spaces leave. For example, "Ahri  vs Zed" gives ahri, vs, zed.
std::vector<std::string> QuickFilterWords(std::string_view Text)
{
    std::vector<std::string> Words;
    for (auto& Word : Halix::Split(Halix::LowerCase(Text), ' '))
        if (!Word.empty())
            Words.push_back(std::move(Word));
    return Words;
}

// Has three modes, tried in order. If "as" has a word on both sides, only the words next to the
// first "as" count. Otherwise the same holds for the first "vs". Otherwise every word must match
// somewhere. An "as" or "vs" at the start or end does not select its mode and is then matched as
// an ordinary word.
bool PassesQuickFilter(const TGameListRow& Row, const std::vector<std::string>& Words)
{
    // "a as b": summoner a played champion b.
    const auto As = std::find(Words.begin(), Words.end(), "as");
    if (As != Words.end() && As != Words.begin() && As + 1 != Words.end()) {
        const std::string& Summoner = *(As - 1);
        const std::string& Champion = *(As + 1);
        // The summoner and the champion must match at the same position, which relies on
        // ReadGameList building both lists in the same player order.
        for (size_t I : Matches(Row.SearchSummoners, Summoner))
            if (I < Row.SearchChampions.size() && ContainsWord(Row.SearchChampions[I], Champion))
                return true;
        return false;
    }
    // "a vs b": a and b (summoners or champions) on opposite teams.
    const auto Vs = std::find(Words.begin(), Words.end(), "vs");
    if (Vs != Words.end() && Vs != Words.begin() && Vs + 1 != Words.end()) {
        // Positions below Half count as the first team. This relies on ReadGameList sorting
        // players by team; with ten players, positions 0-4 face 5-9. Summoner and champion
        // positions share one numbering, so they are pooled together.
        const size_t Half = std::max(Row.SearchSummoners.size(), Row.SearchChampions.size()) / 2;
        auto Positions = [&Row](const std::string& Word) {
            std::vector<size_t> P = Matches(Row.SearchSummoners, Word);
            for (size_t I : Matches(Row.SearchChampions, Word))
                P.push_back(I);
            return P;
        };
        const std::vector<size_t> First = Positions(*(Vs - 1));
        const std::vector<size_t> Second = Positions(*(Vs + 1));
        for (size_t A : First)
            for (size_t B : Second)
                if ((A < Half) != (B < Half))
                    return true;
        return false;
    }
    // Plain mode: every word must occur in the title, the queue or any player's name or champion.
    // Rows for which Spectated() holds also accept words contained in the translated "spectator".
    for (const auto& Word : Words) {
        if (ContainsWord(Row.SearchTitle, Word) || ContainsWord(Row.SearchQueue, Word) ||
            AnyContains(Row.SearchSummoners, Word) || AnyContains(Row.SearchChampions, Word))
            continue;
        if (Row.Spectated() && ContainsWord(SpectatorText(), Word))
            continue;
        return false;
    }
    return true;
}

// ---- TGameList ----

namespace {

// Only its first character is used when splitting, through *Separator.
constexpr const char* Separator = "\x1f"; // joins the names of a game: no name holds it

// Values receives the bound parameters in the order of the '?' placeholders. The first SELECT
// yields one row per game: the user's participant row, or participant 1 for games with userIndex
// <= 0. The stub SELECT is combined with UNION ALL, so it must list the same 20 columns in the
// same order, with NULL or constants where stubs have no data.
std::string ListQuery(int32_t Column, TSortMode Mode, const TGameListOptions& Options,
                      std::vector<TDbValue>& Values)
{
    std::string Sql = "SELECT l.*, n.names AS names, n.champions AS champions, n.teams AS teams FROM ("
                      "SELECT gameId, IFNULL(title, '') AS title, IFNULL(replayName, '" +
                      std::string(NoReplayName) +
                      "') AS replayName, id, creation, duration, queueType, outcome, IFNULL(uploaded, 0) AS "
                      "uploaded, region, "
                      "userIndex, championId, (minionsKilled + neutralMinionsKilled) AS cs, (goldEarned * 60 "
                      "/ duration) AS gpm, "
                      "IFNULL(grade, '?') AS grade, kills, deaths, assists, 0 AS stub, " +
                      GameListSortExpression(Column, Mode) +
                      " AS sortValue FROM filter WHERE (participantId = userIndex) OR ((userIndex <= 0) AND "
                      "(participantId = 1))";
    // The optional date bounds apply only to the stub rows taken from the match table.
    if (Options.IncludeStubs) {
        Sql +=
            " UNION ALL SELECT gameId, IFNULL(title, ''), IFNULL(replayName, '" + std::string(NoReplayName) +
            "'), id, creation, 0, queueType, NULL, IFNULL(uploaded, 0), region, userIndex, -1, NULL, NULL, "
            "'?', NULL, NULL, NULL, 1, " +
            StubSortExpression(Column, Mode) + " FROM match WHERE (queueType = '" + StubQueueType + "')";
        if (Options.FromMs) {
            Sql += " AND (creation >= ?)";
            Values.emplace_back(*Options.FromMs);
        }
        if (Options.ToMs) {
            Sql += " AND (creation <= ?)";
            Values.emplace_back(*Options.ToMs);
        }
    }
    // The players of each game in the participant table's key order (a scan of its index, no
    // sort); Reload puts them in team order.
    Sql +=
        std::string(") AS l LEFT JOIN (SELECT gameId, region, GROUP_CONCAT(IFNULL(name, ''), '") + Separator +
        "') AS names, GROUP_CONCAT(IFNULL(championId, 0), '" + Separator +
        "') AS champions, GROUP_CONCAT(IFNULL(teamId, 0), '" + Separator +
        "') AS teams FROM participant GROUP BY gameId, region) AS n ON (n.gameId = l.gameId) AND (n.region = "
        "l.region) ORDER BY l.sortValue " +
        (Mode == TSortMode::Descending ? "DESC" : "ASC") + ", l.id " +
        (Mode == TSortMode::Descending ? "DESC" : "ASC");
    return Sql;
}

// The translated texts of the cells, looked up once per listing.
struct TCellTexts {
    // The texts are translated when a TCellTexts is constructed, once per ReadGameList call.
    std::string Replay = Halix::Translate("Analysis.GameList.Replay", "Replay");
    std::string Spectator = Halix::Translate("Analysis.GameList.Spectator", "Spectator");
    std::string Victory = Halix::Translate("Analysis.GameList.VictoryShort", "W");
    std::string Defeat = Halix::Translate("Analysis.GameList.DefeatShort", "L");
};

// Stub rows get only the title and "Replay" in the champion column. Spectated rows (UserIndex <=
// 0) also get the queue, the length and "Spectator". Only the user's own games fill the outcome
// and statistics cells. Cells not set here are left untouched.
void FillCells(TGameListRow& Row, const TDbQuery& Q, const std::string& QueueName, const TCellTexts& Texts,
               const std::string& Champion)
{
    auto& C = Row.Cells;
    C[ColTitle] = Q.AsString("title");
    if (Row.Stub) {
        C[ColChampion] = Texts.Replay;
        return;
    }
    C[ColQueue] = QueueName;
    C[ColLength] = MinutesSeconds(Row.Duration);
    if (Row.UserIndex <= 0) {
        C[ColChampion] = Texts.Spectator;
        return;
    }
    const int64_t Outcome = Q.AsInt64("outcome");
    // Games shorter than 300 seconds show "R" whatever their outcome. Outcome values other than 1
    // and 2 leave the cell untouched.
    if (Row.Duration < 300)
        C[ColOutcome] = "R";
    else if (Outcome == 1)
        C[ColOutcome] = Texts.Victory;
    else if (Outcome == 2)
        C[ColOutcome] = Texts.Defeat;
    C[ColChampion] = Champion;
    C[ColKills] = Q.AsString("kills");
    C[ColDeaths] = Q.AsString("deaths");
    C[ColAssists] = Q.AsString("assists");
    C[ColCreepScore] = Q.AsString("cs");
    C[ColGoldPerMinute] = Q.AsString("gpm");
    C[ColGrade] = Q.AsString("grade");
}

} // namespace

// Clamps the sort column, so -3 sorts by title and 99 by the last column. While reading, it caches
// queue names, champion display names and lowercase champion names by their text key. Any
// exception discards all rows, logs the error and returns Ok false; Ok is set only after the last
// row is read.
TGameListRead ReadGameList(TDatabase& Database, const TGameListOptions& Options, int32_t SortColumn,
                           TSortMode SortMode)
{
    TGameListRead Read;
    std::vector<TDbValue> Values;
    const int32_t Column = std::clamp(SortColumn, 0, GameListColumnCount - 1);
    const std::string Sql = ListQuery(Column, SortMode, Options, Values);
    const int64_t Since = FetchableReplaysSinceMs();
    const TCellTexts Texts;
    std::map<std::string, std::string> QueueNames;
    std::map<std::string, std::string> ChampionNames;
    // Ids that are not numeric are read as champion 0. The returned reference stays valid because
    // std::map elements do not move when others are inserted.
    auto ChampionName = [&ChampionNames](const std::string& Id) -> const std::string& {
        auto It = ChampionNames.find(Id);
        if (It == ChampionNames.end())
            It = ChampionNames.emplace(Id, DisplayName(ChampionByKey(Halix::StrToIntDef(Id, 0)))).first;
        return It->second;
    };
    std::map<std::string, std::string> SearchChampions;
    auto SearchChampion = [&](const std::string& Id) -> const std::string& {
        auto It = SearchChampions.find(Id);
        if (It == SearchChampions.end())
            It = SearchChampions.emplace(Id, Halix::LowerCase(ChampionName(Id))).first;
        return It->second;
    };
    try {
        for (auto Q = Database.OpenQuery({Sql, Values}); !Q->Eof(); Q->Next()) {
            // Throwing sends the stop to the catch below, so a partly read list is never returned
            // as Ok.
            if (Halix::CurrentThreadTerminated()) // a worker's read at exit
                throw std::runtime_error("stopped");
            TGameListRow Row;
            Row.GameId = Q->AsInt64("gameId");
            Row.Region = Q->AsString("region");
            Row.Uploaded = Q->AsInt64("uploaded") != 0;
            Row.CreationMs = Q->AsInt64("creation");
            Row.ReplayRef = ReferenceSince(Q->AsString("replayName"), Row.CreationMs, Since);
            Row.UserIndex = static_cast<int32_t>(Q->AsInt64("userIndex"));
            Row.Duration = static_cast<int32_t>(Q->AsInt64("duration"));
            Row.Stub = Q->AsInt64("stub") != 0;
            const std::string QueueType = Q->AsString("queueType");
            auto Queue = QueueNames.find(QueueType);
            if (Queue == QueueNames.end())
                Queue = QueueNames.emplace(QueueType, TQueue::ByInternalName(QueueType).ExternalName).first;
            // names is NULL when the LEFT JOIN found no participant rows for the game.
            if (!Q->IsNull("names")) {
                std::vector<std::string> Names = Halix::Split(Q->AsString("names"), *Separator);
                const std::vector<std::string> Ids = Halix::Split(Q->AsString("champions"), *Separator);
                const std::vector<std::string> Teams = Halix::Split(Q->AsString("teams"), *Separator);
                // Uses the shortest of the three lists so that an uneven split cannot index past
                // any of them. The stable sort by team number keeps key order within each team;
                // teams 200, 100, 100 give the order 1, 2, 0.
                std::vector<size_t> Order(std::min({Names.size(), Ids.size(), Teams.size()}));
                for (size_t I = 0; I < Order.size(); ++I)
                    Order[I] = I;
                std::stable_sort(Order.begin(), Order.end(), [&Teams](size_t A, size_t B) {
                    return Halix::StrToIntDef(Teams[A], 0) < Halix::StrToIntDef(Teams[B], 0);
                });
                Row.SearchSummoners.reserve(Order.size());
                Row.SearchChampions.reserve(Order.size());
                for (size_t I : Order) {
                    Row.SearchSummoners.push_back(Halix::LowerCase(Names[I]));
                    Row.SearchChampions.push_back(SearchChampion(Ids[I]));
                }
            }
            // A champion name is looked up only for the user's own played games; FillCells ignores
            // it for all other rows.
            FillCells(Row, *Q, Queue->second, Texts,
                      Row.UserIndex > 0 && !Row.Stub ? ChampionName(Q->AsString("championId"))
                                                     : std::string());
            // Built after FillCells, so stub rows end up with an empty queue search text.
            Row.SearchTitle = Halix::LowerCase(Row.Cells[ColTitle]);
            Row.SearchQueue = Halix::LowerCase(Row.Cells[ColQueue]);
            Read.Rows.push_back(std::move(Row));
        }
    } catch (const std::exception& Error) {
        Read.Rows.clear();
        Read.Error = Error.what();
        Halix::Log("Game list read failed: " + Read.Error);
        return Read;
    }
    Read.Ok = true;
    return Read;
}

// Uses the sort column and mode stored in FDatabase; a failed read keeps the rows shown before.
bool TGameList::Reload(const TGameListOptions& Options)
{
    return Show(ReadGameList(FDatabase, Options, FDatabase.SortColumn, FDatabase.SortMode));
}

// A failed read records its error and leaves FRows and FVisible unchanged. A successful one clears
// the error, replaces all rows and refilters them with the current quick filter.
bool TGameList::Show(TGameListRead Read)
{
    if (!Read.Ok) {
        FLastError = std::move(Read.Error);
        return false;
    }
    FLastError.clear();
    FRows = std::move(Read.Rows);
    ApplyQuickFilter();
    return true;
}

// Returns whether the filter text changed; the rows are refiltered only when it did.
bool TGameList::SetQuickFilter(std::string_view Text)
{
    if (Text == FQuickFilter)
        return false;
    FQuickFilter = Text;
    ApplyQuickFilter();
    return true;
}

// Rebuilds FVisible from scratch as FRows positions in list order; an empty filter lets every row
// through.
void TGameList::ApplyQuickFilter()
{
    const std::vector<std::string> Words = QuickFilterWords(FQuickFilter);
    FVisible.clear();
    FVisible.reserve(FRows.size());
    for (size_t I = 0; I < FRows.size(); ++I)
        if (Words.empty() || PassesQuickFilter(FRows[I], Words))
            FVisible.push_back(I);
}

// Returns a position in the visible list, not in FRows. Region is compared exactly here, unlike
// the case-insensitive compare in SetUploaded.
std::optional<size_t> TGameList::IndexOf(int64_t GameId, const std::string& Region) const
{
    for (size_t I = 0; I < FVisible.size(); ++I)
        if (const auto& R = FRows[FVisible[I]]; R.GameId == GameId && R.Region == Region)
            return I;
    return std::nullopt;
}

// Copies the visible rows in display order.
std::vector<TGameListRow> TGameList::ListedRows() const
{
    std::vector<TGameListRow> Rows;
    Rows.reserve(FVisible.size());
    for (size_t I : FVisible)
        Rows.push_back(FRows[I]);
    return Rows;
}

// Index is a visible position. Only the in-memory row changes, and the filter is not reapplied, so
// the row stays visible until the next ApplyQuickFilter even if it no longer matches.
void TGameList::SetTitle(size_t Index, const std::string& Title)
{
    if (Index >= FVisible.size())
        return;
    auto& Row = FRows[FVisible[Index]];
    Row.Cells[ColTitle] = Title;
    Row.SearchTitle = Halix::LowerCase(Title);
}

// Marks every matching row in FRows, hidden ones included, comparing regions without regard to
// case.
void TGameList::SetUploaded(int64_t GameId, const std::string& Region)
{
    const std::string Key = Halix::UpperCase(Region);
    for (auto& Row : FRows)
        if (Row.GameId == GameId && Halix::UpperCase(Row.Region) == Key)
            Row.Uploaded = true;
}

// Clicking the current column flips its direction. A newly chosen column starts ascending when it
// is one of the first four and descending otherwise. Only the settings change; a Reload is needed
// to re-sort the rows.
void TGameList::ToggleSort(int32_t Column)
{
    if (Column < 0 || Column >= GameListColumnCount)
        return;
    const bool Same = Column == FDatabase.SortColumn;
    FDatabase.SortMode = (Same && FDatabase.SortMode == TSortMode::Descending) || (!Same && Column < 4)
                             ? TSortMode::Ascending
                             : TSortMode::Descending;
    FDatabase.SortColumn = Column;
}

// ---- Scoreboard ----

std::string TScoreboardItem::KdaText() const
{
    return std::to_string(Kills) + " / " + std::to_string(Deaths) + " / " + std::to_string(Assists);
}

// For example, 3, 1 and 7 give "3 / 1 / 7".
std::string TScoreboardItem::CsText() const
{
    return std::to_string(CreepScore) + " CS";
}

// Thousands with one decimal: 12345 gold shows "12.3k".
std::string TScoreboardItem::GoldText() const
{
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1fk", Gold / 1000.0);
    return Text;
}

// Reads rows in participantId order and fills at most ten slots. At the first team-200 row the
// counter jumps to at least 5, so that team starts at slot 6: three blue players then red give
// slots 1, 2, 3, 6. The user's row is highlighted through the match's userIndex. Any error is
// logged and gives an empty list.
std::vector<TScoreboardItem> DatabaseScoreboard(TDatabase& Database, int64_t GameId,
                                                const std::string& Region)
{
    std::vector<TScoreboardItem> Items;
    try {
        auto Q = Database.OpenQuery(
            {"SELECT p.*, m.userIndex AS userIndex FROM match AS m JOIN participant AS p ON (p.gameId = "
             "m.gameId) "
             "AND (p.region = m.region) WHERE (m.gameId = ?) AND (m.region = ?) ORDER BY p.participantId",
             {GameId, Region}});
        int32_t Slot = 0;
        bool SecondTeam = false;
        for (; !Q->Eof() && Slot < 10; Q->Next()) {
            if (!SecondTeam && Q->AsInt64("teamId") == 200) {
                SecondTeam = true;
                Slot = std::max(Slot, 5);
            }
            TScoreboardItem I;
            I.Slot = ++Slot;
            I.Name = Q->AsString("name");
            I.ChampionId = static_cast<int32_t>(Q->AsInt64("championId"));
            I.Champion = DisplayName(ChampionByKey(I.ChampionId));
            I.Highlighted = Q->AsInt64("participantId") == Q->AsInt64("userIndex");
            I.Complete = true;
            I.Spell1 = static_cast<int32_t>(Q->AsInt64("spell1Id"));
            I.Spell2 = static_cast<int32_t>(Q->AsInt64("spell2Id"));
            I.Kills = static_cast<int32_t>(Q->AsInt64("kills"));
            I.Deaths = static_cast<int32_t>(Q->AsInt64("deaths"));
            I.Assists = static_cast<int32_t>(Q->AsInt64("assists"));
            for (size_t N = 0; N < I.Items.size(); ++N)
                I.Items[N] = static_cast<int32_t>(Q->AsInt64("item" + std::to_string(N)));
            I.CreepScore =
                static_cast<int32_t>(Q->AsInt64("minionsKilled") + Q->AsInt64("neutralMinionsKilled"));
            I.Gold = static_cast<int32_t>(Q->AsInt64("goldEarned"));
            Items.push_back(std::move(I));
        }
    } catch (const std::exception& Error) {
        Halix::Log(std::string("Scoreboard read failed: ") + Error.what());
        Items.clear();
    }
    return Items;
}

// Team 1 fills slots 1-5 and team 2 slots 6-10. Players of any other team, or beyond five on a
// team, are skipped. The champion comes from championId when present, else from the champion's
// name. Statistics are read only when "gold" is present, and the result is sorted by slot. An
// empty Account highlights nobody.
std::vector<TScoreboardItem> ReplayScoreboard(const Halix::TJson& MetaData, const std::string& Account)
{
    std::vector<TScoreboardItem> Items;
    int32_t Next[2] = {1, 6};
    for (const auto& P : Halix::JsonArray(MetaData, "players")) {
        const int32_t Team = Halix::JsonInt(P, "team");
        if ((Team != 1 && Team != 2) || Next[Team - 1] > Team * 5)
            continue;
        TScoreboardItem I;
        I.Slot = Next[Team - 1]++;
        I.Name = Halix::JsonStr(P, "summoner");
        I.ChampionId = Halix::JsonFind(P, "championId")
                           ? Halix::JsonInt(P, "championId")
                           : ChampionByAnyName(Halix::JsonStr(P, "champion")).Key;
        I.Champion = DisplayName(ChampionByKey(I.ChampionId));
        I.Highlighted = !Account.empty() && I.Name == Account;
        I.Complete = Halix::JsonFind(P, "gold") != nullptr;
        if (I.Complete) {
            I.Spell1 = Halix::JsonInt(P, "spell1");
            I.Spell2 = Halix::JsonInt(P, "spell2");
            I.Kills = Halix::JsonInt(P, "kills");
            I.Deaths = Halix::JsonInt(P, "deaths");
            I.Assists = Halix::JsonInt(P, "assists");
            for (size_t N = 0; N < I.Items.size(); ++N)
                I.Items[N] = Halix::JsonInt(P, "item" + std::to_string(N));
            I.CreepScore = Halix::JsonInt(P, "minions") + Halix::JsonInt(P, "neutralMinionsKilled");
            I.Gold = Halix::JsonInt(P, "gold");
        }
        Items.push_back(std::move(I));
    }
    std::sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) { return A.Slot < B.Slot; });
    return Items;
}

// ---- Availability ----

std::string TReplayAvailability::AvailableText() const
{
    return MinutesSeconds(Available) + " " + Halix::Translate("Analysis.GameList.AvailablePart", "available");
}

std::string TReplayAvailability::MissingText() const
{
    return MinutesSeconds(Total - Available) + " " +
           Halix::Translate("Analysis.GameList.MissingPart", "missing");
}

// A ".rofl" file counts as fully available. Otherwise each chunk in the game range
// (EndStartupChunkId, EndGameChunkId] is worth ChunkInterval/1000 seconds, and a zero total is
// derived from that range. Example: an interval of 30000 and a range 2..42 give a total of 1200
// seconds; 30 chunks present give 900 seconds. The result is capped at the total.
TReplayAvailability ReplayAvailability(const TReplay& Replay, int32_t TotalSeconds)
{
    TReplayAvailability A;
    A.Total = std::max(TotalSeconds, 0);
    if (Halix::EndsText(".rofl", Replay.FileName)) {
        A.Available = A.Total;
        return A;
    }
    const int64_t Interval = std::max(Replay.ChunkInterval, 0) / 1000;
    if (A.Total == 0)
        A.Total = static_cast<int32_t>(std::clamp<int64_t>(
            Interval * (int64_t(Replay.EndGameChunkId) - Replay.EndStartupChunkId), 0, INT32_MAX));
    int64_t Available = 0;
    for (int32_t Id : Replay.ChunkIds())
        if (Id > Replay.EndStartupChunkId && Id <= Replay.EndGameChunkId)
            Available += Interval;
    A.Available = static_cast<int32_t>(std::min<int64_t>(Available, A.Total));
    return A;
}

// nullopt when the file cannot be leased for reading.
std::optional<TReplayAvailability> ReplayFileAvailability(const std::string& FileName, int32_t TotalSeconds)
{
    TReplayLease Lease(FileName, TReplayAccess::Read);
    if (!Lease)
        return std::nullopt;
    return ReplayAvailability(*Lease.Get(), TotalSeconds);
}

// ---- Actions ----

TPlayReplay DefaultPlayReplay()
{
    return [](const std::string& FileName, const TServer& Server, int64_t GameId) {
        // Without a watch nothing would stop the server once the client exits (the game running
        // service may not run), nor tell the user of a client that ended before the replay began.
        TPlaybackResult Result = PlayReplay(FileName, Server, GameId);
        WatchPlayback(Result);
        return Result;
    };
}

// Plays only rows backed by an existing local file, and only when Play is set. Region is passed as
// the server, and the play result is dropped.
bool PlayListedGame(const TGameListRow& Row, const TPlayReplay& Play)
{
    if (!IsLocalReplayFile(Row.ReplayRef) || !Play)
        return false;
    Play(Row.ReplayRef, Row.Region, Row.GameId);
    return true;
}

// The title is written into the replay file under a write lease when the row has a local file. The
// database is updated in every case, even when the lease fails.
void RenameGame(TDatabase& Database, const TGameListRow& Row, const std::string& Title)
{
    if (IsLocalReplayFile(Row.ReplayRef)) {
        TReplayLease Lease(Row.ReplayRef, TReplayAccess::Write);
        if (Lease)
            Lease->UpdateName(Title);
    }
    Database.UpdateReplayName(Row.GameId, Row.Region, Title);
}

namespace {

// Remote references and markers are left alone, and a failed removal is ignored, so the database
// deletion still runs.
void RemoveReplayFile(const TGameListRow& Row)
{
    if (!IsLocalReplayFile(Row.ReplayRef))
        return;
    std::error_code Ignored;
    std::filesystem::remove(Row.ReplayRef, Ignored);
}

} // namespace

void DeleteListedGame(TDatabase& Database, const TGameListRow& Row)
{
    RemoveReplayFile(Row);
    Database.DeleteGames({{Row.GameId, Row.Region}});
}

// Removes all local files first, then deletes every game in one DeleteGames call and returns its
// result.
bool DeleteListedGames(TDatabase& Database, const std::vector<TGameListRow>& Rows)
{
    std::vector<std::pair<int64_t, TServer>> Games;
    Games.reserve(Rows.size());
    for (const auto& Row : Rows) {
        RemoveReplayFile(Row);
        Games.emplace_back(Row.GameId, Row.Region);
    }
    return Database.DeleteGames(Games);
}

} // namespace Qorva
