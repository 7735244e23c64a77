/*
 * Turns replay metadata into match rows and keeps the game database in step with the replay
 * folder, the settings and the item catalogue. Each read goes through ReadRows, which frees its
 * query before returning, so a method can read, build a batch from the rows and then wait for that
 * batch without waiting on its own lock. Rows are keyed by gameId and region through GameCondition
 * and GameKey. Hooks are copied under FHooksLock before they are called, and GamesChanged is
 * emitted after each change so listeners can reload. The maintenance passes check
 * CurrentThreadTerminated while reading and write nothing once it is set.
 */
#include "Qorva/Classes/Database.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/FileStamp.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/DatabaseRows.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

namespace Qorva {

using Halix::TJson;

namespace {

// The stored region is upper-cased before the comparison, so a row whose region was stored in
// another case still matches an upper-case bound value. GameKey binds gameId first and region
// second, in the same order as the two placeholders.
constexpr const char* GameCondition = "(gameId = ?) AND (UPPER(region) = ?)";

std::vector<TDbValue> GameKey(int64_t GameId, const TServer& Server)
{
    return {GameId, StoredRegion(Server)};
}

// Every row of a game, as DeleteGame removes it.
TDbBatch DeleteGameBatch(int64_t GameId, const TServer& Server)
{
    // All four tables go in one batch and therefore in one transaction, so a game is never left
    // half deleted by a failure between the tables.
    TDbBatch Batch;
    for (const char* Table : {"match", "participant", "participantFrame", "event"})
        Batch.push_back(
            {std::string("DELETE FROM ") + Table + " WHERE " + GameCondition, GameKey(GameId, Server)});
    return Batch;
}

// Runs Statement and calls Row for each row; false (logged) when the read failed. The query is
// freed before this returns, so the caller may wait for a batch afterwards.
template <typename TProc> bool ReadRows(TBaseDatabase& Db, const TDbStatement& Statement, TProc Row)
{
    // Row returns false to stop early. An exception from opening or from a reader is logged with
    // the statement's text and values, and the result is false. The query is a local unique_ptr,
    // so the lock it holds is released on every path out of the try.
    try {
        auto Query = Db.OpenQuery(Statement);
        for (; !Query->Eof(); Query->Next())
            if (!Row(*Query))
                break;
        return true;
    } catch (const std::exception& Error) {
        Halix::Log(std::string("Failed db read: ") + Error.what() + "   (" + Statement.Describe() + ")");
        return false;
    }
}

// The creation time of a replay file on the local wall clock. The file's modification time
// stands in for it: Linux file systems do not all keep a birth time.
// A stand-in id for a replay that does not know its game: 1 ... 999999.
int64_t RandomGameId()
{
    // The generator is shared by all callers, so the mutex serialises its use. The distribution is
    // inclusive at both ends.
    static std::mutex Lock;
    static std::mt19937 Generator{std::random_device{}()};
    std::lock_guard Guard(Lock);
    return std::uniform_int_distribution<int64_t>(1, 999999)(Generator);
}

Halix::TDateTime FileTimeLocal(const std::string& FileName)
{
    const Halix::TFileStamp Stamp = Halix::FileStampOf(FileName);
    // The nanosecond stamp is cut to milliseconds, so 5,000,000,000 ns becomes 5000 ms. A file
    // that does not exist takes the current time.
    const int64_t Ms = Stamp.Exists ? Stamp.ModifiedNs / 1000000 : Halix::ToUnixMs(Halix::NowUtc());
    return Halix::UtcToLocal(Halix::FromUnixMs(Ms));
}

} // namespace

// ---- Replay -> match ----

TMatch GetMatch(const TReplay& Replay, const TAccount& User)
{
    const TJson& Meta = Replay.MetaData;
    TMatch M;
    M.Duration = Halix::JsonInt(Meta, "matchLength");
    // A non-positive length returns a match with only Duration set. AddFromReplay then stores a
    // stub instead.
    if (M.Duration <= 0)
        return M;
    // The metadata's timestamp is the recording machine's local wall clock counted as if it were
    // UTC; the database keeps the instant in UTC.
    M.Creation = Halix::LocalToUtc(Halix::FromUnixSeconds(Halix::JsonInt64(Meta, "timestamp")));
    M.GameId = Replay.GameId;
    M.Server = Replay.Server;
    M.Queue = TQueue::ByInternalName(Halix::JsonStr(Meta, "queueType", "UNKNOWN"));
    M.MapId = Halix::JsonInt(Meta, "map");
    M.Season = SeasonOf(Halix::ToUnixMs(M.Creation));
    M.Version = Halix::JsonStr(Meta, "clientVersion");
    M.WinningTeam = Halix::JsonInt(Meta, "winningTeam");
    M.Title = Halix::JsonStr(Meta, "name");
    M.ReplayName = Replay.FileName;
    const TJson Players = Halix::JsonArray(Meta, "players");
    // The position in the metadata is 0-based, and a -1 from MetaDataPlayerPosition gives a
    // UserIndex of 0. AddMatch and UpdateDefaultNames treat 0 as a spectator.
    M.UserIndex = MetaDataPlayerPosition(Players, User) + 1;
    int32_t Number = 0;
    for (const auto& P : Players) {
        TParticipant Part;
        // Participants are numbered from 1 in metadata order, the same numbering UserIndex uses.
        Part.ParticipantId = ++Number;
        // The metadata's team 1 or 2 becomes 100 or 200.
        Part.TeamId = Halix::JsonInt(P, "team") * 100;
        Part.Spell1Id = Halix::JsonInt(P, "spell1");
        Part.Spell2Id = Halix::JsonInt(P, "spell2");
        Part.Champion = MetaDataPlayerChampion(P);
        Part.Name = Halix::JsonStr(P, "summoner");
        TJson& S = Part.Stats;
        S["winner"] = Halix::JsonBool(P, "won");
        S["champLevel"] = Halix::JsonInt(P, "level");
        for (int N = 1; N <= 7; ++N)
            S["item" + std::to_string(N)] = Halix::JsonInt(P, "item" + std::to_string(N));
        // Each pair gives the stats key first and the metadata key it is read from second. Every
        // value is read as 64 bits.
        static const std::pair<const char*, const char*> Map[] = {
            {"kills", "kills"},
            {"goldEarned", "gold"},
            {"deaths", "deaths"},
            {"totalHeal", "healed"},
            {"largestMultiKill", "largestMultiKill"},
            {"magicDamageTaken", "magicDamageTaken"},
            {"killingSprees", "killingSpree"},
            {"magicDamageDealt", "magicDamageDealt"},
            {"totalDamageTaken", "damageTaken"},
            {"assists", "assists"},
            {"neutralMinionsKilled", "neutralMinionsKilled"},
            {"minionsKilled", "minions"},
            {"totalDamageDealt", "damageDealt"},
            {"physicalDamageDealt", "physicalDamageDealt"},
            {"physicalDamageTaken", "physicalDamageTaken"},
        };
        for (const auto& [Key, From] : Map)
            S[Key] = Halix::JsonInt64(P, From);
        M.Participants.push_back(std::move(Part));
    }
    return M;
}

TMatchData GetMatchData(const TReplay& Replay, const TAccount& User)
{
    const TJson& Meta = Replay.MetaData;
    TMatchData D;
    D.Title = Halix::JsonStr(Meta, "name");
    D.ReplayName = Replay.FileName;
    D.Date = Halix::LocalToUtc(Halix::FromUnixSeconds(Halix::JsonInt64(Meta, "timestamp")));
    // The game counts as spectated unless the user is found among the players. Only then are the
    // account, user id, champion and team filled in.
    D.Spectator = true;
    const TJson Players = Halix::JsonArray(Meta, "players");
    const int32_t Position = MetaDataPlayerPosition(Players, User);
    if (Position >= 0) {
        const TJson& P = Players[static_cast<size_t>(Position)];
        D.Account = User;
        D.UserId = Position + 1;
        D.ChampId = MetaDataPlayerChampion(P).Key;
        D.TeamId = Halix::JsonInt(P, "team") * 100;
        D.Spectator = false;
    }
    return D;
}

TMatch GetMatch(const TReplay& Replay)
{
    return GetMatch(Replay, TReplay::ReplayUserAccount());
}

TMatchData GetMatchData(const TReplay& Replay)
{
    return GetMatchData(Replay, TReplay::ReplayUserAccount());
}

// ---- TDatabase ----

TDatabase::TDatabase(std::string FileName, TDbOptions Options)
    : TBaseDatabase(std::move(FileName), "TDatabase", Options)
{
}

TDatabase::~TDatabase() = default;

void TDatabase::SetHooks(TDatabaseHooks Hooks)
{
    std::lock_guard Guard(FHooksLock);
    FHooks = std::move(Hooks);
}

TDatabaseHooks TDatabase::Hooks() const
{
    std::lock_guard Guard(FHooksLock);
    return FHooks;
}

std::string TDatabase::TranslatedDefault(const char* Key, const char* English) const
{
    return Halix::Translate(Key, English);
}

void TDatabase::WriteTitleToReplay(const std::string& ReplayName, const std::string& Title,
                                   bool EvenIfOnlyOpen)
{
    // Remote replays and games without a file are never written to.
    if (ReplayName.empty() || ReplayName == NoReplayName || TReplay::IsRemoteReplay(ReplayName))
        return;
    std::error_code Error;
    // A path that is not a regular file is skipped unless the caller allows replays the program
    // currently has open.
    if (!std::filesystem::is_regular_file(ReplayName, Error) && !(EvenIfOnlyOpen && IsReplayOpen(ReplayName)))
        return;
    // If the write lease cannot be obtained, the title is silently not written.
    TReplayLease Replay(ReplayName, TReplayAccess::Write);
    if (Replay)
        Replay->UpdateName(Title);
}

bool TDatabase::AddMatch(TMatch M)
{
    // Games without a positive id are rejected. Stubs and random ids always carry one.
    if (M.GameId <= 0)
        return false;
    bool DefaultTitle = false;
    if (M.Title.empty()) {
        std::string Basic;
        // The default title uses the user's champion. If the user is a spectator or their
        // participant is absent, it falls back to the translated "Spectator". The number after the
        // name is one more than the highest already in use, so existing titles "Ahri (1)" and
        // "Ahri (3)" give "Ahri (4)".
        if (M.UserIndex != 0)
            for (const auto& P : M.Participants)
                if (P.ParticipantId == M.UserIndex) {
                    Basic = DisplayName(P.Champion);
                    break;
                }
        if (Basic.empty())
            Basic = TranslatedDefault("Analysis.GameList.Spectator", "Spectator");
        M.Title = Basic + " (" + std::to_string(GetNumberForDefaultName(Basic)) + ")";
        DefaultTitle = true;
    }
    if (M.ReplayName.empty())
        M.ReplayName = NoReplayName;

    // A stub or a partial row gives way to the full game. Every row of the old game goes: its
    // frames and events would otherwise collide with the new ones.
    bool Replace = false;
    // Only the first matching row is read. The query is freed before the delete batch below is
    // waited for.
    ReadRows(*this,
             {std::string("SELECT partial, queueType FROM match WHERE ") + GameCondition,
              GameKey(M.GameId, M.Server)},
             [&](const TDbQuery& Q) {
                 Replace = Q.AsInt64("partial") == 1 || Q.AsString("queueType") == StubQueueType;
                 return false;
             });
    // The delete is waited for so that the insert batch cannot run against the old rows.
    if (Replace)
        ExecQueries(DeleteGameBatch(M.GameId, M.Server), true);

    TDbBatch Batch;
    for (const auto& Row : MatchRows(M, HighestGameIndex() + 1))
        Batch.push_back(InsertStatement(Row));
    // The insert is waited for and stops at the first failure. The new id is the current highest
    // plus one.
    const bool Added = ExecQueries(std::move(Batch), true, true, true);
    // The file gets the title only when the game got it: a game already stored keeps its own.
    if (Added && DefaultTitle)
        WriteTitleToReplay(M.ReplayName, M.Title, false);
    if (Added)
        GamesChanged.Emit(TGamesChange::Added);
    return Added;
}

bool TDatabase::AddFromReplay(TReplay& Replay, const std::optional<TJson>& GradeData)
{
    TMatch M;
    M.GameId = Replay.GameId;
    M.Server = Replay.Server;
    TMatchData Data = GetMatchData(Replay);
    Data.GradeData = GradeData ? *GradeData : TJson();
    const TDatabaseHooks H = Hooks();
    // The RetrieveMatch hook may fill the whole match. Without the hook, or when it returns false,
    // the metadata is used instead.
    if (!H.RetrieveMatch || !H.RetrieveMatch(M, Data))
        M = GetMatch(Replay);
    // A replay without a game length is stored as a stub dated by its file time.
    if (M.Duration < 1)
        return AddGameStub(Replay.GameId, Replay.Server, FileTimeLocal(Replay.FileName), Replay.FileName,
                           Halix::JsonStr(Replay.MetaData, "name"));
    return AddMatch(std::move(M));
}

bool TDatabase::AddGameStub(int64_t GameId, const TServer& Server, Halix::TDateTime LocalTime,
                            const std::string& ReplayName, std::string Title)
{
    const bool DefaultTitle = Title.empty();
    if (DefaultTitle) {
        const std::string Basic = TranslatedDefault("Analysis.GameList.Replay", "Replay");
        Title = Basic + " (" + std::to_string(GetNumberForDefaultName(Basic)) + ")";
    }
    // The stub's creation is converted from the local time to UTC milliseconds. userIndex 0 makes
    // it count as spectated.
    const TRow Row{"match",
                   {{"gameId", GameId},
                    {"region", StoredRegion(Server)},
                    {"id", HighestGameIndex() + 1},
                    {"queueType", std::string(StubQueueType)},
                    {"userIndex", int64_t(0)},
                    {"creation", Halix::ToUnixMs(Halix::LocalToUtc(LocalTime))},
                    {"replayName", ReplayName},
                    {"title", Title}}};
    const bool Added = ExecQueries({InsertStatement(Row)}, true, true, true);
    // The title may also be written to a replay that is currently open, because a stub is often
    // registered for a file still in use.
    if (Added && DefaultTitle)
        WriteTitleToReplay(ReplayName, Title, true);
    if (Added)
        GamesChanged.Emit(TGamesChange::Added);
    return Added;
}

void TDatabase::DeleteGame(int64_t GameId, const TServer& Server)
{
    // The delete is queued without waiting. The deleted id is remembered and listeners are told at
    // once, even if the batch fails later.
    ExecQueries(DeleteGameBatch(GameId, Server));
    RememberDeleted({{GameId, Server}});
    GamesChanged.Emit(TGamesChange::Deleted);
}

bool TDatabase::DeleteGames(const std::vector<std::pair<int64_t, TServer>>& Games)
{
    if (Games.empty())
        return true;
    // The list reads the filter table: its rows of the games go too, so the list is right
    // before the filter runs again.
    const bool HasFilter = TableExists("filter");
    TDbBatch Batch;
    for (const auto& [GameId, Server] : Games) {
        for (auto& Statement : DeleteGameBatch(GameId, Server))
            Batch.push_back(std::move(Statement));
        if (HasFilter)
            Batch.push_back(
                {std::string("DELETE FROM filter WHERE ") + GameCondition, GameKey(GameId, Server)});
    }
    // The ids are remembered even when the batch fails.
    const bool Deleted = ExecQueries(std::move(Batch), true);
    RememberDeleted(Games);
    GamesChanged.Emit(TGamesChange::ListChanged);
    return Deleted;
}

void TDatabase::RememberDeleted(const std::vector<std::pair<int64_t, TServer>>& Games)
{
    if (!HasSettings())
        return;
    // Only game ids are appended, not servers. For example, "12,34" plus game 56 becomes
    // "12,34,56".
    std::string Deleted = Halix::ReadSetting(Settings(), SettingKey::DeletedGames);
    for (const auto& Game : Games)
        Deleted += (Deleted.empty() ? "" : ",") + std::to_string(Game.first);
    Halix::WriteSetting(Settings(), SettingKey::DeletedGames, Deleted);
}

void TDatabase::UpdateReplayName(int64_t GameId, const TServer& Server, const std::string& NewName)
{
    // One value list serves both statements: the new text for "title = ?", then gameId and region
    // for GameCondition. Neither statement is waited for.
    std::vector<TDbValue> Values{NewName, GameId, StoredRegion(Server)};
    ExecQueries({{std::string("UPDATE match SET title = ? WHERE ") + GameCondition, Values},
                 {std::string("UPDATE filter SET title = ? WHERE ") + GameCondition, Values}});
    GamesChanged.Emit(TGamesChange::Renamed);
}

bool TDatabase::SetReplayFile(int64_t GameId, const TServer& Server, const std::string& FileName)
{
    // The update is waited for, and its success is returned. An update that matches no row still
    // counts as success.
    return ExecQueries({{std::string("UPDATE match SET replayName = ? WHERE ") + GameCondition,
                         {FileName, GameId, StoredRegion(Server)}}},
                       true);
}

std::string TDatabase::GetGameVersion(int64_t GameId, const TServer& Server)
{
    bool Found = false;
    std::string Version;
    int64_t Creation = 0;
    // A failed read or a missing game gives an empty string. A stored version wins over the list.
    if (!ReadRows(*this,
                  {std::string("SELECT version, creation FROM match WHERE ") + GameCondition,
                   GameKey(GameId, Server)},
                  [&](const TDbQuery& Q) {
                      Found = true;
                      Version = Q.AsString("version");
                      Creation = Q.AsInt64("creation");
                      return false;
                  }) ||
        !Found)
        return {};
    if (!Version.empty())
        return Version;
    // The list: a header line, then one line per version, newest first, the version in the
    // first field and its start in Unix seconds in the last. The game's version is that of the
    // newest line that started at or before the game.
    const int64_t Seconds = Creation / 1000;
    const std::vector<std::string> Lines = ClientVersionList();
    size_t Position = 1;
    for (; Position < Lines.size(); ++Position) {
        const std::string Line = Halix::Trim(Lines[Position]);
        if (Line.empty())
            continue;
        const std::vector<std::string> Fields = Halix::Split(Line, ',');
        const auto Start = Halix::ParseInt64(Halix::Trim(Fields.back()));
        // A line whose last field is not a number, or which has only one field, stops the search.
        // Only that case is logged. A game older than every line returns an empty string without a
        // log.
        if (!Start || Fields.size() < 2)
            break;
        if (*Start <= Seconds)
            return Halix::Trim(Fields.front());
    }
    if (Position < Lines.size())
        Halix::Log("Error retrieving game version (" + std::to_string(Position) + ", " +
                   std::to_string(Lines.size()) + ", " + std::to_string(Seconds) + ")");
    return {};
}

bool TDatabase::GameExists(int64_t GameId, const TServer& Server)
{
    bool Found = false;
    // A failed read gives false, the same as a missing game.
    ReadRows(*this, {std::string("SELECT gameId FROM match WHERE ") + GameCondition, GameKey(GameId, Server)},
             [&](const TDbQuery&) {
                 Found = true;
                 return false;
             });
    return Found;
}

int64_t TDatabase::HighestGameIndex()
{
    int64_t Highest = 0;
    // MAX over an empty table is NULL, which reads as 0, so the first game gets id 1.
    ReadRows(*this, {"SELECT MAX(id) AS highest FROM match"}, [&](const TDbQuery& Q) {
        Highest = Q.AsInt64("highest");
        return false;
    });
    return Highest;
}

int64_t TDatabase::GetNumberForDefaultName(const std::string& BasicName)
{
    // LIKE's wildcards in the name itself are taken literally.
    std::string Pattern;
    // The escape character is itself escaped, so a name like "100%_x" becomes "100\%\_x" before "
    // (%)" is appended.
    for (const char C : BasicName) {
        if (C == '%' || C == '_' || C == '\\')
            Pattern += '\\';
        Pattern += C;
    }
    Pattern += " (%)";
    int64_t Highest = 0;
    // Every matching title is read, and DefaultTitleNumber gives its number. When none match, the
    // result is 1.
    ReadRows(*this, {"SELECT title FROM match WHERE title LIKE ? ESCAPE '\\'", {Pattern}},
             [&](const TDbQuery& Q) {
                 Highest = std::max(Highest, DefaultTitleNumber(Q.AsString("title"), BasicName));
                 return true;
             });
    return Highest + 1;
}

void TDatabase::RegisterReplay(TReplay& Replay, const std::string& FileName)
{
    if (Replay.GameId <= 0)
        return;
    // A known game only gets its replay file updated. The list is told only when that update
    // succeeds.
    if (GameExists(Replay.GameId, Replay.Server)) {
        if (SetReplayFile(Replay.GameId, Replay.Server, FileName))
            GamesChanged.Emit(TGamesChange::ListChanged);
        return;
    }
    // The grades default to an empty object. They are replaced only when the AvailableGrades hook
    // exists and offers a value.
    std::optional<TJson> Grades = TJson::object();
    if (const auto H = Hooks(); H.AvailableGrades)
        if (auto Offered = H.AvailableGrades())
            Grades = std::move(*Offered);
    AddFromReplay(Replay, Grades);
}

std::optional<Halix::TDateTime> TDatabase::ItemSetsLastUpdate() const
{
    // FHooksLock also guards this timestamp, which UpdateItems writes.
    std::lock_guard Guard(FHooksLock);
    return FItemSetsLastUpdate;
}

// ---- Maintenance passes ----

bool TDatabase::SanitizeSchema()
{
    // These columns are added to older files that lack them. FilterShape selects no rows, so a
    // filter table made from it takes exactly the join's column names and types.
    static const std::vector<TDbColumn> Columns = {
        {"match", "title", "VARCHAR(255)"},      {"match", "uploaded", "BOOLEAN"},
        {"match", "replayName", "VARCHAR(255)"}, {"item", "buildsFrom", "VARCHAR(255)"},
        {"match", "partial", "BOOLEAN"},         {"match", "grade", "VARCHAR(255)"},
    };
    static const std::string FilterShape = "AS SELECT * FROM match AS m JOIN participant AS p ON (m.gameId = "
                                           "p.gameId) AND (m.region = p.region) "
                                           "LIMIT 0";
    TDbBatch Batch;
    bool FilterCurrent = false;
    try {
        // The check uses a connection of its own. Its temporary table is visible only to that
        // connection and is dropped with it. If any step throws, nothing is changed and the result
        // is false.
        auto Connection = GetConnection();
        Connection->Open();
        AddQueriesForMissingColumns(Batch, *Connection, Columns);
        // The filter table is rebuilt when its columns are not those of the join (a column was
        // added since, or an older version made it). Dropping a filled one costs seconds with tens
        // of thousands of games, and the first refill replaces its rows anyway.
        if (Batch.empty()) {
            Connection->Execute("DROP TABLE IF EXISTS temp.filter_shape");
            Connection->Execute("CREATE TEMP TABLE filter_shape " + FilterShape);
            auto Shape = [&](const std::string& Pragma) {
                std::vector<std::string> Described;
                for (auto Q = OpenQuery(Pragma, Connection.get()); !Q->Eof(); Q->Next())
                    Described.push_back(Q->AsString("name") + " " + Q->AsString("type"));
                return Described;
            };
            const auto Wanted = Shape("PRAGMA temp.table_info(filter_shape)");
            // The two name-and-type lists must match in order. A missing filter table gives an
            // empty list and so is rebuilt.
            FilterCurrent = Shape("PRAGMA main.table_info(filter)") == Wanted;
            Connection->Execute("DROP TABLE temp.filter_shape");
        }
    } catch (const std::exception& Error) {
        Halix::Log(std::string("Schema check failed: ") + Error.what());
        return false;
    }
    for (const auto& Statement : Batch)
        Halix::Log("Schema check: " + Statement.Sql);
    if (!FilterCurrent) {
        Batch.push_back("DROP TABLE IF EXISTS filter");
        Batch.push_back("CREATE TABLE filter " + FilterShape);
    }
    // With no column missing and a current filter, nothing runs and the result is true.
    return Batch.empty() || ExecQueries(std::move(Batch), true);
}

void TDatabase::AddStubsForReplays()
{
    namespace fs = std::filesystem;
    const std::string Folder = ReplayDirectory();
    std::error_code Ec;
    if (Folder.empty() || !fs::is_directory(Folder, Ec))
        return;
    std::set<std::string> Files;
    for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
        std::error_code TypeError;
        // The path is built by appending the file name to Folder.
        const std::string Path = Folder + It->path().filename().string();
        // Replays currently open are left out, so they are neither added nor unlinked by this
        // pass.
        if (It->is_regular_file(TypeError) && TReplay::IsReplayName(It->path().filename().string()) &&
            !IsReplayOpen(Path))
            Files.insert(Path);
    }

    TDbBatch Batch;
    int32_t Deleted = 0, Unlinked = 0;
    const bool Read =
        ReadRows(*this, {"SELECT gameId, region, queueType, replayName FROM match"}, [&](const TDbQuery& Q) {
            if (Halix::CurrentThreadTerminated())
                return false;
            const std::string Name =
                Q.IsNull("replayName") ? std::string(NoReplayName) : Q.AsString("replayName");
            // Erasing each row's file from Files leaves only the files no row refers to. A remote
            // replay is never checked on disk.
            if (TReplay::IsRemoteReplay(Name) || Files.erase(Name) > 0)
                return true;
            // These statements compare the region exactly, because the value comes from the row
            // itself.
            const std::vector<TDbValue> Row{Q.AsInt64("gameId"), Q.AsString("region")};
            const bool Stub = Q.AsString("queueType") == StubQueueType;
            std::error_code Missing;
            if (Name == NoReplayName) {
                if (Stub) {
                    Batch.push_back({"DELETE FROM match WHERE gameId = ? AND region = ?", Row});
                    ++Deleted;
                }
            } else if (!fs::exists(Name, Missing) && !Missing) { // unknown is not gone
                if (Stub) {
                    Batch.push_back({"DELETE FROM match WHERE gameId = ? AND region = ?", Row});
                    ++Deleted;
                } else {
                    Batch.push_back({"UPDATE match SET replayName = ? WHERE gameId = ? AND region = ?",
                                     {std::string(NoReplayName), Row[0], Row[1]}});
                    ++Unlinked;
                }
            }
            return true;
        });
    // The batch is built during the read and run only after the query is freed. Running it inside
    // the callback would wait on the lock the query holds.
    if (!Read || Halix::CurrentThreadTerminated())
        return;
    const bool Changed = !Batch.empty();
    if (Changed)
        ExecQueries(std::move(Batch), true);

    std::optional<TJson> Grades = TJson::object();
    if (const auto H = Hooks(); H.AvailableGrades)
        if (auto Offered = H.AvailableGrades())
            Grades = std::move(*Offered);
    int32_t Added = 0, Moved = 0, Unreadable = 0;
    for (const auto& File : Files) {
        if (Halix::CurrentThreadTerminated())
            break;
        TReplayLease Replay(File, TReplayAccess::MetaData);
        if (!Replay) {
            ++Unreadable;
            continue; // the provider has logged why
        }
        // Files in an unsupported format are moved to a subfolder and not added. The move is
        // requested, not waited for.
        if (!Replay->FormatSupported) {
            const std::string Target = Folder + OldFormatFolder + "/";
            Halix::ForceDirectories(Target);
            RequestReplayMove(File, Target + fs::path(File).filename().string());
            ++Moved;
            continue;
        }
        // A replay without a game id gets a random one from 1 to 999999, so it can still be keyed.
        if (Replay->GameId == 0)
            Replay->GameId = RandomGameId();
        if (!GameExists(Replay->GameId, Replay->Server)) {
            if (AddFromReplay(*Replay.Get(), Grades))
                ++Added;
        } else {
            SetReplayFile(Replay->GameId, Replay->Server, File);
        }
    }
    Halix::Log("Replay folder checked: " + std::to_string(Files.size()) + " new files (" +
               std::to_string(Added) + " games added, " + std::to_string(Moved) + " moved to \"" +
               OldFormatFolder + "\", " + std::to_string(Unreadable) + " unreadable), " +
               std::to_string(Deleted) + " stubs deleted, " + std::to_string(Unlinked) +
               " games without their replay");
    // New files make listeners reinitialise. Otherwise, changed rows only make them reload the
    // list.
    if (!Files.empty())
        GamesChanged.Emit(TGamesChange::Reinitialize);
    else if (Changed)
        GamesChanged.Emit(TGamesChange::ListChanged);
}

int32_t TDatabase::SanitizeSeasonInfo()
{
    TDbBatch Batch;
    ReadRows(*this, {"SELECT gameId, region, creation, season FROM match"}, [&](const TDbQuery& Q) {
        // Season is recomputed from the stored creation in milliseconds. Only rows whose stored
        // season differs are queued.
        const std::string Season = SeasonOf(Q.AsInt64("creation"));
        if (Season != Q.AsString("season"))
            Batch.push_back({"UPDATE match SET season = ? WHERE gameId = ? AND region = ?",
                             {Season, Q.AsInt64("gameId"), Q.AsString("region")}});
        return !Halix::CurrentThreadTerminated();
    });
    if (Halix::CurrentThreadTerminated())
        return 0;
    const auto Count = static_cast<int32_t>(Batch.size());
    Halix::Log("Season info sanitized: " + std::to_string(Count) + " games changed");
    if (Count > 0) {
        // StopOnFail is false, so one failing row does not keep the rest unchanged.
        ExecQueries(std::move(Batch), true, true, false);
        GamesChanged.Emit(TGamesChange::Refilter);
    }
    return Count;
}

int32_t TDatabase::UpdateDefaultNames()
{
    const std::string Replay = TranslatedDefault("Analysis.GameList.Replay", "Replay");
    const std::string Spectator = TranslatedDefault("Analysis.GameList.Spectator", "Spectator");
    const std::string Unknown = TranslatedDefault("General.Unknown", "Unknown");
    std::map<std::string, int64_t> Counters;
    TDbBatch Batch;
    ReadRows(
        *this,
        {"SELECT m.gameId AS gameId, m.region AS region, m.queueType AS queueType, m.userIndex AS userIndex, "
         "m.title AS title, p.championId AS championId FROM match AS m LEFT JOIN participant AS p ON "
         "(p.gameId = m.gameId) AND (p.region = m.region) AND (p.participantId = CASE WHEN m.userIndex = 0 "
         "THEN 1 ELSE m.userIndex END) ORDER BY m.id"},
        [&](const TDbQuery& Q) {
            if (!Q.IsNull("title"))
                return true;
            std::string Basic;
            if (Q.AsString("queueType") == StubQueueType)
                Basic = Replay;
            else if (Q.AsInt64("userIndex") == 0)
                Basic = Spectator;
            else if (Q.IsNull("championId"))
                Basic = Unknown;
            else
                Basic = DisplayName(ChampionByKey(static_cast<int32_t>(Q.AsInt64("championId"))));
            // Counters start at 1 for each name and do not look at titles already stored. For
            // example, two untitled Ahri games become "Ahri (1)" and "Ahri (2)".
            const int64_t Number = ++Counters[Basic];
            Batch.push_back(
                {"UPDATE match SET title = ? WHERE gameId = ? AND region = ?",
                 {Basic + " (" + std::to_string(Number) + ")", Q.AsInt64("gameId"), Q.AsString("region")}});
            return !Halix::CurrentThreadTerminated();
        });
    if (Halix::CurrentThreadTerminated())
        return 0;
    const auto Count = static_cast<int32_t>(Batch.size());
    Halix::Log("Default names given: " + std::to_string(Count) + " games");
    // An empty batch returns at once, yet Refilter is still emitted.
    ExecQueries(std::move(Batch), true);
    GamesChanged.Emit(TGamesChange::Refilter);
    return Count;
}

bool TDatabase::RearangeIds()
{
    // Ids are renumbered 1 to n by creation, with ties broken by gameId and then region. For
    // example, games with creation and gameId of (5, 9), (3, 7) and (3, 8) get ids 3, 1 and 2.
    const bool Done =
        ExecQueries({"UPDATE match SET id = r.number FROM (SELECT gameId, region, ROW_NUMBER() "
                     "OVER (ORDER BY creation, gameId, region) AS number FROM match) AS r WHERE "
                     "(match.gameId = r.gameId) AND (match.region = r.region)"},
                    true);
    if (Done)
        GamesChanged.Emit(TGamesChange::ListChanged);
    return Done;
}

void TDatabase::UpdateItems()
{
    // The start time is published under the hooks lock before any network hook runs.
    const Halix::TDateTime Started = Halix::Now();
    {
        std::lock_guard Guard(FHooksLock);
        FItemSetsLastUpdate = Started;
    }
    const TDatabaseHooks H = Hooks();
    auto WriteLastRun = [&] {
        if (HasSettings())
            Halix::WriteSetting(Settings(), SettingKey::ItemSetsLastUpdate, Started);
    };
    std::string Current;
    if (const TJson Versions = H.GetVersions ? H.GetVersions() : TJson();
        Versions.is_array() && !Versions.empty()) {
        // The first listed version is taken as current. If it is not newer than the stored one,
        // the pass returns without writing the last-run setting.
        Current = Halix::JsonStr(Versions, "[0]");
        const std::string Stored = HasSettings() ? Halix::ReadSetting(Settings(), SettingKey::ItemSetsVersion)
                                                 : SettingKey::ItemSetsVersion.Default;
        if (Halix::CompareVersions(Current, Stored) <= 0) {
            Halix::Log("Item catalogue is up to date (" + Stored + ")");
            return;
        }
    }
    const TJson Items = H.GetItems ? H.GetItems() : TJson();
    const TJson* Data = Halix::JsonFind(Items, "data");
    // The item data must carry exactly the version chosen above. When no version list was
    // available, Current is empty and the data's own version must be empty too.
    if (Halix::JsonStr(Items, "version") != Current || !Data || !Data->is_object()) {
        Halix::Log("Item catalogue not updated: the item data is not that of version \"" + Current + "\"");
        WriteLastRun();
        return;
    }

    std::set<int64_t> Known;
    if (!ReadRows(*this, {"SELECT id FROM item"}, [&](const TDbQuery& Q) {
            Known.insert(Q.AsInt64("id"));
            return true;
        }))
        return;

    // Each item's components, then theirs, breadth first, every id once: the transitive closure
    // without repeated passes, so chains and cycles in an answer cost one visit per pair.
    struct TItem {
        int64_t Id = 0;
        const TJson* Entry = nullptr;
        std::vector<int64_t> Direct;
        std::vector<int64_t> From;
    };
    std::vector<TItem> List;
    std::map<int64_t, size_t> ById;
    for (const auto& [Key, Entry] : Data->items()) {
        // The entry's "id" field wins over its object key. A repeated id is skipped, so the first
        // entry keeps it.
        const auto Id = Halix::ParseInt64(Halix::JsonStr(Entry, "id", Key));
        if (!Id || ById.count(*Id))
            continue;
        TItem Item{*Id, &Entry, {}, {}};
        for (const auto& Component : Halix::JsonArray(Entry, "from"))
            if (const auto C = Halix::ParseInt64(Halix::JsonStr(Component, "")))
                Item.Direct.push_back(*C);
        ById[*Id] = List.size();
        List.push_back(std::move(Item));
    }
    for (auto& Item : List) {
        std::set<int64_t> Seen;
        for (const int64_t C : Item.Direct)
            if (Seen.insert(C).second)
                Item.From.push_back(C);
        // The loop uses an index because From grows while it is walked, and push_back may
        // reallocate. Seen keeps each component once. For example, with A from B, B from C and D,
        // and C from A, A's list becomes B, C, D, A.
        for (size_t I = 0; I < Item.From.size(); ++I)
            if (const auto It = ById.find(Item.From[I]); It != ById.end())
                for (const int64_t C : List[It->second].Direct)
                    if (Seen.insert(C).second)
                        Item.From.push_back(C);
    }

    TDbBatch Batch;
    for (const auto& Item : List) {
        std::vector<std::string> From;
        for (const int64_t C : Item.From)
            From.push_back(std::to_string(C));
        const TJson& E = *Item.Entry;
        const std::string Name = Halix::JsonStr(E, "name", "<no name>");
        // An item counts as final when it builds into nothing.
        const int64_t Final = Halix::JsonExists(E, "into") ? 0 : 1;
        const int64_t Consumable = Halix::JsonBool(E, "consumed") ? 1 : 0;
        const int64_t Cost = Halix::JsonInt64(E, "gold.total");
        const std::string BuildsFrom = Halix::Join(From, ",");
        // Known ids are updated and all others are inserted, so an item dropped from the catalogue
        // keeps its old row.
        if (Known.count(Item.Id))
            Batch.push_back(
                {"UPDATE item SET name = ?, final = ?, consumable = ?, buildsFrom = ?, cost = ? WHERE id = ?",
                 {Name, Final, Consumable, BuildsFrom, Cost, Item.Id}});
        else
            Batch.push_back(
                {"INSERT INTO item (id, name, final, consumable, cost, buildsFrom) VALUES (?, ?, ?, ?, ?, ?)",
                 {Item.Id, Name, Final, Consumable, Cost, BuildsFrom}});
    }
    const size_t Count = Batch.size();
    // The version is recorded only once its items are stored, so a failed run is tried again.
    if (ExecQueries(std::move(Batch), true)) {
        if (HasSettings())
            Halix::WriteSetting(Settings(), SettingKey::ItemSetsVersion, Current);
        Halix::Log("Item catalogue updated to version " + Current + " (" + std::to_string(Count) + " items)");
    } else {
        Halix::Log("Item catalogue update to version " + Current +
                   " failed; it is tried again at the next run");
    }
    // The last-run time is written after both a success and a failure of the batch.
    WriteLastRun();
}

} // namespace Qorva
