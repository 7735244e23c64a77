#pragma once
// The match database ("games_new.db" in the data folder): every game the program recorded,
// imported or downloaded, with per-player statistics, per-minute frames, timeline events and the
// item catalogue. The schema is the built-in script "database" (resources/database.sql); the
// start-up checks (OpenMatchDatabase) create, set aside and repair the file.
//
// Threads: every operation runs on its caller's thread and may be called from any thread; the
// writes go through the engine's queue (BaseDatabase.h), so a caller must not hold an open query
// of this database while it calls them. AddStubsForReplays, UpdateItems, SanitizeSeasonInfo and
// UpdateDefaultNames are long: run them on a managed thread (they stop early when it is asked
// to). GamesChanged is emitted on the thread that made the change.
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Signal.h"
#include "Qorva/Classes/BaseDatabase.h"
#include "Qorva/Classes/Match.h"
#include "Qorva/Classes/Server.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Qorva {

class TReplay;

namespace SettingKey {
// The item catalogue's game version and the last run of its update.
inline const Halix::TSettingKey<std::string> ItemSetsVersion{"ItemSets", "Version", "0.0.0"};
inline const Halix::TSettingKey<Halix::TDateTime> ItemSetsLastUpdate{"ItemSets", "LastUpdate", {}};
// Comma-separated ids of the games the user deleted (the database loader skips them).
inline const Halix::TSettingKey<std::string> DeletedGames{"Replays", "Deleted", ""};
// The once-per-installation passes have run.
inline const Halix::TSettingKey<bool> SanitizedSeasons{"General", "SanitizedSeasonsS7", false};
inline const Halix::TSettingKey<bool> SanitizedDefaultNames{"General", "SanitizedDefaultNames", false};
} // namespace SettingKey

inline constexpr const char* DatabaseFileName = "games_new.db";
inline constexpr const char* CorruptDatabaseFileName = "games_new_corr.db";
inline constexpr const char* LoginScreensFileName = "screens.db";
// replayName of a game without a replay file, queueType of a replay stub.
inline constexpr const char* NoReplayName = "no_replay";
inline constexpr const char* StubQueueType = "REPLAY";
// The replay folder's sub-folder for replay files of a format that cannot be played.
inline constexpr const char* OldFormatFolder = "old format";

// What the database asks of services that live elsewhere. An empty hook is "no answer".
struct TDatabaseHooks {
    // Fills Match (GameId and Server are set) from the web API for the replay's match data;
    // false when it could not.
    std::function<bool(TMatch& Match, const TMatchData& Data)> RetrieveMatch;
    // The grades the League client offers, when it runs with a logged-in summoner.
    std::function<std::optional<Halix::TJson>()> AvailableGrades;
    // The maker's list of game versions (a JSON array, newest first) and its item data.
    std::function<Halix::TJson()> GetVersions;
    std::function<Halix::TJson()> GetItems;
};

// What a change of the stored games means for the game list.
enum class TGamesChange {
    Added,        // one game was added or replaced
    Deleted,      // one game was deleted
    Renamed,      // one game's title changed (written to match and filter alike)
    Refilter,     // many games changed: the filter runs again
    Reinitialize, // games came from the replay folder: the filter page starts over
    ListChanged,  // rows changed or were deleted: the list is read again
};

enum class TSortMode { Descending, Ascending };

// The replay -> match mapping. User is the program's user (the replay's user account by
// default). The creation time is UTC: the metadata's "timestamp" is the local wall clock of the
// recording machine counted in seconds as if it were UTC, and is converted here.
TMatch GetMatch(const TReplay& Replay, const TAccount& User);
TMatchData GetMatchData(const TReplay& Replay, const TAccount& User);
TMatch GetMatch(const TReplay& Replay);
TMatchData GetMatchData(const TReplay& Replay);

class TDatabase : public TBaseDatabase {
  public:
    explicit TDatabase(std::string FileName, TDbOptions Options = {});
    ~TDatabase() override;

    // The game list's sort order (read and set by the list).
    TSortMode SortMode = TSortMode::Descending;
    int32_t SortColumn = 11;

    Halix::TSignal<TGamesChange> GamesChanged;

    void SetHooks(TDatabaseHooks Hooks);
    TDatabaseHooks Hooks() const;

    // Adds a complete game. An empty title gets the default one (written into the replay file
    // too), an empty replay name becomes "no_replay", a stub or partial row of the game is
    // replaced (every row of the game is deleted first). A game already complete stays as it is
    // (the failed insert is logged). True when the game was added.
    bool AddMatch(TMatch Match);
    // Adds the game of a replay file: from the web API when it answers, else from the replay's
    // own match; a stub when neither has statistics. GradeData: the League client's grades, an
    // empty object, or none.
    bool AddFromReplay(TReplay& Replay, const std::optional<Halix::TJson>& GradeData);
    // Inserts a replay stub. LocalTime: the game's start on the local wall clock (stored as UTC).
    // An empty title gets the default "Replay (n)", written into the replay file too.
    bool AddGameStub(int64_t GameId, const TServer& Server, Halix::TDateTime LocalTime,
                     const std::string& ReplayName, std::string Title);
    // Deletes every row of the game (not waited) and remembers its id in [Replays] Deleted.
    void DeleteGame(int64_t GameId, const TServer& Server);
    // Deletes every row of each game, each by its game id and region, in one waited batch, and
    // remembers the ids in [Replays] Deleted. False when the batch failed.
    bool DeleteGames(const std::vector<std::pair<int64_t, TServer>>& Games);
    // The title of a game in match and filter (not waited).
    void UpdateReplayName(int64_t GameId, const TServer& Server, const std::string& NewName);
    // Points the game's row at a replay file (waited).
    bool SetReplayFile(int64_t GameId, const TServer& Server, const std::string& FileName);
    // The game's stored version, else the version in effect at its creation by the client
    // version list; empty when the game is unknown or the lookup failed (logged).
    std::string GetGameVersion(int64_t GameId, const TServer& Server);
    bool GameExists(int64_t GameId, const TServer& Server);
    // MAX(id) of match; 0 for an empty table.
    int64_t HighestGameIndex();
    // The next free number of a default title BasicName + " (n)".
    int64_t GetNumberForDefaultName(const std::string& BasicName);
    // A replay handed to the program: its game is added, or its row pointed at FileName.
    void RegisterReplay(TReplay& Replay, const std::string& FileName);

    // ---- Maintenance passes ----
    // Every start: the columns older files lack, and a filter table with the columns of the join
    // (rebuilt empty only when they differ; the first refill replaces what it holds).
    bool SanitizeSchema();
    // The replay folder against the stored games: rows of vanished files, stubs and games of
    // new files, files of an old format moved to "old format". Background thread.
    void AddStubsForReplays();
    // Stores SeasonOf(creation) where the stored season differs. Returns the number changed.
    int32_t SanitizeSeasonInfo();
    // Gives every untitled game its default title. Returns the number named.
    int32_t UpdateDefaultNames();
    // Renumbers id from 1 by creation (ties: by game id, then region).
    bool RearangeIds();
    // The item catalogue from the maker's item data. Background thread.
    void UpdateItems();
    // When UpdateItems last ran in this process (default: none).
    std::optional<Halix::TDateTime> ItemSetsLastUpdate() const;

  private:
    // Appends the games' ids to [Replays] Deleted (the database loader skips them).
    void RememberDeleted(const std::vector<std::pair<int64_t, TServer>>& Games);
    // Writes Title into the replay file when it exists or is open.
    void WriteTitleToReplay(const std::string& ReplayName, const std::string& Title, bool EvenIfOnlyOpen);
    std::string TranslatedDefault(const char* Key, const char* English) const;

    mutable std::mutex FHooksLock; // guards FHooks and FItemSetsLastUpdate
    TDatabaseHooks FHooks;
    std::optional<Halix::TDateTime> FItemSetsLastUpdate;
};

} // namespace Qorva
