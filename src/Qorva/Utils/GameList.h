#pragma once
// The game list: the games of the current filter (the `filter` table) as display rows, sorted by
// the match database's SortColumn/SortMode, narrowed by the quick filter; the selected game's
// scoreboard and replay availability; and the list's actions (play, rename, delete).
//
// Threads: TGameList and the actions run on their caller's thread (the list page's: the UI
// thread); Reload reads the database there, ReadGameList on any thread. The quick filter works on the rows
// read last, so a keystroke never touches the database.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/Server.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

class TReplay;
struct TPlaybackResult;

inline constexpr int32_t GameListColumnCount = 12;
enum TGameListColumn : int32_t {
    ColTitle,
    ColOutcome,
    ColQueue,
    ColChampion,
    ColKills,
    ColDeaths,
    ColAssists,
    ColCreepScore,
    ColGoldPerMinute,
    ColGrade,
    ColLength,
    ColDate
};
// Header caption and width in pixels of a column.
std::string GameListHeader(int32_t Column);
int32_t GameListColumnWidth(int32_t Column);

// Games started before this day (local time) cannot be fetched from the League client.
inline constexpr int32_t FetchableReplaysYear = 2016, FetchableReplaysMonth = 10, FetchableReplaysDay = 13;
inline constexpr const char* FetchableReplayReference = "rofl";

struct TGameListRow {
    int64_t GameId = 0;
    std::string Region; // as stored
    bool Uploaded = false;
    std::string ReplayRef; // stored replayName, or "rofl" (see ReplayReference)
    int32_t UserIndex = 0;
    int64_t CreationMs = 0;                             // UTC
    int32_t Duration = 0;                               // seconds
    bool Stub = false;                                  // a replay without statistics
    std::array<std::string, GameListColumnCount> Cells; // the date cell is made by Cell
    // A cell's text; the date is formatted on demand (a table shows a few rows at a time).
    std::string Cell(int32_t Column) const;

    bool Spectated() const { return UserIndex <= 0 && !Stub; }
    // The lower-cased texts the quick filter searches; the players by teamId, then participantId,
    // their champions' display names in the same order.
    std::string SearchTitle, SearchQueue;
    std::vector<std::string> SearchSummoners, SearchChampions;
};

// What the filter page tells the list besides the filter table.
struct TGameListOptions {
    bool IncludeStubs = false;     // "Replays w/o stats"
    std::optional<int64_t> FromMs; // the filter's date range (UTC ms, inclusive)
    std::optional<int64_t> ToMs;
};

// The sort value of a column as SQL over the filter table's columns (stubs: StubSortExpression).
std::string GameListSortExpression(int32_t Column, TSortMode Mode);
std::string StubSortExpression(int32_t Column, TSortMode Mode);
// The natural key of a title: "ahri (2)" < "ahri (10)" < "annie (1)". SQL over Column.
std::string TitleKeyExpression(const std::string& Column);

// The replay reference of a game: the stored name, or "rofl" when that is neither remote nor an
// existing file and the game started on or after the first day the League client keeps replays.
std::string ReplayReference(const std::string& StoredName, int64_t CreationMs);
// The first UTC time ReplayReference answers "rofl" for, in the current time zone.
int64_t FetchableReplaysSinceMs();
// True for a reference naming a local file that exists.
bool IsLocalReplayFile(const std::string& Reference);

// "mm:ss", each part at least two digits.
std::string MinutesSeconds(int64_t Seconds);

// True when Row passes the quick filter of Words (lower-cased, split at blanks).
bool PassesQuickFilter(const TGameListRow& Row, const std::vector<std::string>& Words);
std::vector<std::string> QuickFilterWords(std::string_view Text);

// The rows of one listing. Ok false: the read failed (logged) and Error says why.
struct TGameListRead {
    bool Ok = false;
    std::vector<TGameListRow> Rows;
    std::string Error;
};
// Reads the filter table (and the stubs Options asks for) in the given sort order. Any thread:
// the list page reads on a worker so that 20,000 games never hold up the window.
TGameListRead ReadGameList(TDatabase& Database, const TGameListOptions& Options, int32_t SortColumn,
                           TSortMode SortMode);

class TGameList {
  public:
    explicit TGameList(TDatabase& Database) : FDatabase(Database) {}

    // Reads the filter table (and the stubs) in the current sort order, then applies the quick
    // filter. False (logged, with the reason in LastError) when the read failed; rows stay.
    bool Reload(const TGameListOptions& Options);
    // Takes the rows of a listing read elsewhere (ReadGameList) and applies the quick filter; a
    // failed read keeps the rows and sets LastError. False when Read failed.
    bool Show(TGameListRead Read);
    // Re-lists when Text differs from the last quick filter; true when it did.
    bool SetQuickFilter(std::string_view Text);
    const std::string& QuickFilter() const { return FQuickFilter; }

    size_t Count() const { return FVisible.size(); }
    const TGameListRow& Row(size_t Index) const { return FRows[FVisible[Index]]; }
    // The visible row of a game, if listed.
    std::optional<size_t> IndexOf(int64_t GameId, const std::string& Region) const;
    // Every listed row (after the quick filter).
    std::vector<TGameListRow> ListedRows() const;
    // Writes a new title into the row (the list shows renames at once).
    void SetTitle(size_t Index, const std::string& Title);
    // Marks the game's rows as shared (after an upload).
    void SetUploaded(int64_t GameId, const std::string& Region);

    // A click on a header: ascending when the column is the current one in descending order, or
    // a new column below 4; descending otherwise. Stored in the database's SortColumn/SortMode.
    void ToggleSort(int32_t Column);

    const std::string& LastError() const { return FLastError; }

  private:
    void ApplyQuickFilter();

    TDatabase& FDatabase;
    std::vector<TGameListRow> FRows;
    std::vector<size_t> FVisible;
    std::string FQuickFilter;
    std::string FLastError;
};

// ---- The selected game ----

struct TScoreboardItem {
    int32_t Slot = 0; // 1 ... 10: 1-5 the first team, 6-10 the second
    std::string Name;
    int32_t ChampionId = 0;
    std::string Champion;
    bool Highlighted = false;
    bool Complete = false; // the fields below are known
    int32_t Spell1 = 0, Spell2 = 0;
    int32_t Kills = 0, Deaths = 0, Assists = 0;
    std::array<int32_t, 7> Items{};
    int32_t CreepScore = 0;
    int32_t Gold = 0;

    std::string KdaText() const;  // "k / d / a"
    std::string CsText() const;   // "n CS"
    std::string GoldText() const; // thousands with one decimal + "k"
    int32_t X() const { return ((Slot - 1) % 5) * 70 + 3; }
};

// The participants of a stored game, the user's own highlighted. Empty when unknown.
std::vector<TScoreboardItem> DatabaseScoreboard(TDatabase& Database, int64_t GameId,
                                                const std::string& Region);
// The players of a replay's metadata; the one whose "summoner" is Account is highlighted.
std::vector<TScoreboardItem> ReplayScoreboard(const Halix::TJson& MetaData, const std::string& Account);

struct TReplayAvailability {
    int32_t Total = 0;     // seconds
    int32_t Available = 0; // seconds
    bool Incomplete() const { return Available != Total; }
    std::string AvailableText() const; // "mm:ss available"
    std::string MissingText() const;   // "mm:ss missing"
};
// How much of the game a loaded replay holds. TotalSeconds: the listed length (0 when unknown).
TReplayAvailability ReplayAvailability(const TReplay& Replay, int32_t TotalSeconds);
// The same for a file, acquired at read level; nullopt when it cannot be loaded.
std::optional<TReplayAvailability> ReplayFileAvailability(const std::string& FileName, int32_t TotalSeconds);

// ---- Actions ----

using TPlayReplay =
    std::function<TPlaybackResult(const std::string& FileName, const TServer& Server, int64_t GameId)>;
// PlayReplay, with the started client watched until it exits (WatchPlayback: its server stops
// then). Main thread. Tests may install a recorder instead.
TPlayReplay DefaultPlayReplay();

// Starts the row's replay with Play; false without a local replay file.
bool PlayListedGame(const TGameListRow& Row, const TPlayReplay& Play);
// The title in the replay file (when it exists) and in the database.
void RenameGame(TDatabase& Database, const TGameListRow& Row, const std::string& Title);
// Deletes the game's replay file (errors ignored) and its rows (waited).
void DeleteListedGame(TDatabase& Database, const TGameListRow& Row);
// Deletes the replay files and the rows of every listed game, each by its game id and region,
// in one waited batch; the ids are remembered as deleted. False when the batch failed.
bool DeleteListedGames(TDatabase& Database, const std::vector<TGameListRow>& Rows);

} // namespace Qorva
