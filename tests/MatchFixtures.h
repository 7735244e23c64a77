#pragma once
// Match records for tests and benchmarks: the web API's match and timeline documents turned into
// the record the database takes (as the web API facade hands it over), and a generator of
// realistic games and whole databases.
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/DatabaseRows.h"
#include "Qorva/Classes/Match.h"
#include "Qorva/Utils/LoLTables.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

namespace MatchFixtures {

using Halix::TJson;

// Runs the scope in the time zone Tz (a POSIX TZ text), then restores the one before.
class TScopedTimeZone {
  public:
    explicit TScopedTimeZone(const char* Tz)
    {
        if (const char* Old = std::getenv("TZ"))
            FOld = Old;
        ::setenv("TZ", Tz, 1);
        ::tzset();
    }
    ~TScopedTimeZone()
    {
        if (FOld)
            ::setenv("TZ", FOld->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

  private:
    std::optional<std::string> FOld;
};

// The match and its timeline from the web API (version 3 documents); UserIndex is the
// participant the program's user played.
inline Qorva::TMatch WebApiMatch(const TJson& Match, const TJson& Timeline, int32_t UserIndex)
{
    Qorva::TMatch M;
    M.GameId = Halix::JsonInt64(Match, "gameId");
    M.Server = Halix::JsonStr(Match, "platformId");
    M.Duration = Halix::JsonInt(Match, "gameDuration");
    M.MapId = Halix::JsonInt(Match, "mapId");
    M.Creation = Halix::FromUnixMs(Halix::JsonInt64(Match, "gameCreation"));
    M.Queue = Qorva::TQueue::ById(Halix::JsonInt(Match, "queueId"));
    M.Season = Qorva::SeasonOf(Halix::JsonInt64(Match, "gameCreation"));
    M.Version = Halix::JsonStr(Match, "gameVersion");
    M.UserIndex = UserIndex;
    for (const auto& Team : Halix::JsonArray(Match, "teams")) {
        std::string Bans;
        for (const auto& Ban : Halix::JsonArray(Team, "bans"))
            Bans += std::to_string(Halix::JsonInt(Ban, "championId")) + ",";
        const int32_t Id = Halix::JsonInt(Team, "teamId");
        (Id == 100 ? M.Team1Bans : M.Team2Bans) = Bans;
        if (Halix::JsonStr(Team, "win") == "Win")
            M.WinningTeam = Id / 100;
    }
    for (const auto& P : Halix::JsonArray(Match, "participants")) {
        Qorva::TParticipant Part;
        Part.ParticipantId = Halix::JsonInt(P, "participantId");
        Part.TeamId = Halix::JsonInt(P, "teamId");
        Part.Spell1Id = Halix::JsonInt(P, "spell1Id");
        Part.Spell2Id = Halix::JsonInt(P, "spell2Id");
        Part.Champion = Qorva::ChampionByKey(Halix::JsonInt(P, "championId"));
        Part.Name = "Player " + std::to_string(Part.ParticipantId);
        Part.Stats = Halix::JsonObject(P, "stats");
        Part.Stats["winner"] = Halix::JsonBool(P, "stats.win");
        const TJson Frames = Halix::JsonArray(Timeline, "frames");
        for (size_t F = 0; F < Frames.size(); ++F) {
            const TJson Frame =
                Halix::JsonObject(Frames[F], "participantFrames." + std::to_string(Part.ParticipantId));
            Qorva::TParticipantFrame PF;
            PF.FrameId = static_cast<int32_t>(F);
            PF.Timestamp = Halix::JsonInt(Frames[F], "timestamp");
            PF.X = Halix::JsonInt(Frame, "position.x");
            PF.Y = Halix::JsonInt(Frame, "position.y");
            PF.CurrentGold = Halix::JsonInt(Frame, "currentGold");
            PF.TotalGold = Halix::JsonInt(Frame, "totalGold");
            PF.Level = Halix::JsonInt(Frame, "level");
            PF.XP = Halix::JsonInt(Frame, "xp");
            PF.MinionsKilled = Halix::JsonInt(Frame, "minionsKilled");
            PF.JungleMinionsKilled = Halix::JsonInt(Frame, "jungleMinionsKilled");
            Part.ParticipantFrames.push_back(PF);
        }
        M.Participants.push_back(std::move(Part));
    }
    // The facade's names for the event keys the timeline spells differently; the rest (in
    // whatever case) as delivered.
    const TJson Frames = Halix::JsonArray(Timeline, "frames");
    for (size_t F = 0; F < Frames.size(); ++F) {
        const TJson Events = Halix::JsonArray(Frames[F], "events");
        for (size_t E = 0; E < Events.size(); ++E) {
            Qorva::TEvent Event;
            Event.FrameId = static_cast<int32_t>(F);
            Event.EventId = static_cast<int32_t>(E);
            for (const auto& [Key, Value] : Events[E].items()) {
                const std::string Name = Key == "type"       ? "eventType"
                                         : Key == "afterId"  ? "itemAfter"
                                         : Key == "beforeId" ? "itemBefore"
                                                             : Key;
                Event.Data[Name] = Value;
            }
            M.Events.push_back(std::move(Event));
        }
    }
    return M;
}

// A game of 10 players with every statistic; with a timeline, 30-40 frames per player and about
// 30 events per minute (the share of kills, items, wards and skills of real games).
inline Qorva::TMatch GeneratedMatch(std::mt19937& Rng, int64_t GameId, int64_t CreationMs, bool WithTimeline)
{
    auto Pick = [&Rng](int32_t Low, int32_t High) {
        return std::uniform_int_distribution<int32_t>(Low, High)(Rng);
    };
    static const char* Regions[] = {"euw", "eune", "na", "kr"};
    static const int32_t QueueIds[] = {420, 440, 400, 450, 430};
    Qorva::TMatch M;
    M.GameId = GameId;
    M.Server = Regions[GameId % 4];
    M.Duration = Pick(900, 2700);
    M.MapId = 11;
    M.Creation = Halix::FromUnixMs(CreationMs);
    M.Queue = Qorva::TQueue::ById(QueueIds[Pick(0, 4)]);
    M.Season = Qorva::SeasonOf(CreationMs);
    M.Version = "8." + std::to_string(Pick(1, 12)) + ".1";
    M.UserIndex = Pick(0, 10);
    M.WinningTeam = Pick(1, 2);
    M.Team1Bans = "1,2,3,4,5,";
    M.Team2Bans = "6,7,8,9,10,";
    M.Uploaded = Pick(0, 9) == 0;
    M.Title = "Game " + std::to_string(GameId);
    M.ReplayName = Qorva::NoReplayName;
    const int32_t Frames = WithTimeline ? M.Duration / 60 + 1 : 0;
    for (int32_t Id = 1; Id <= 10; ++Id) {
        Qorva::TParticipant P;
        P.ParticipantId = Id;
        P.TeamId = Id <= 5 ? 100 : 200;
        P.Spell1Id = 4;
        P.Spell2Id = Pick(1, 14);
        P.Champion = Qorva::ChampionByKey(Pick(1, 150));
        P.Name = "Summoner" + std::to_string(Pick(1, 100000));
        for (const auto& Column : Qorva::ParticipantStatColumns())
            P.Stats[Column] = Column.starts_with("first") ? TJson(Pick(0, 9) == 0) : TJson(Pick(0, 30000));
        // What the filter and the list read, within what real games give (so the reset filter
        // passes every game, as it does for a real player's games).
        P.Stats["kills"] = Pick(0, 20);
        P.Stats["deaths"] = Pick(0, 15);
        P.Stats["assists"] = Pick(0, 25);
        P.Stats["minionsKilled"] = Pick(0, 300);
        P.Stats["neutralMinionsKilled"] = Pick(0, 100);
        P.Stats["goldEarned"] = Pick(5000, 20000);
        P.Stats["winner"] = P.TeamId / 100 == M.WinningTeam;
        for (int32_t F = 0; F < Frames; ++F)
            P.ParticipantFrames.push_back({F, F * 60000, Pick(0, 14800), Pick(0, 14800), Pick(0, 3000),
                                           500 + F * 400, 1 + F / 2, F * 600, F * 7, F});
        M.Participants.push_back(std::move(P));
    }
    static const char* Types[] = {"WARD_PLACED", "ITEM_PURCHASED", "ITEM_DESTROYED", "SKILL_LEVEL_UP",
                                  "CHAMPION_KILL"};
    for (int32_t F = 0; F < Frames; ++F)
        for (int32_t E = 0, Count = Pick(20, 40); E < Count; ++E) {
            Qorva::TEvent Event{F, E, TJson::object()};
            const char* Type = Types[Pick(0, 4)];
            Event.Data["type"] = Type;
            Event.Data["timestamp"] = F * 60000 + E * 1000;
            Event.Data["participantId"] = Pick(1, 10);
            if (Type == std::string("CHAMPION_KILL")) {
                Event.Data["killerId"] = Pick(1, 10);
                Event.Data["victimId"] = Pick(1, 10);
                Event.Data["assistingParticipantIds"] = {Pick(1, 5), Pick(6, 10)};
                Event.Data["position"] = {{"x", Pick(0, 14800)}, {"y", Pick(0, 14800)}};
            } else if (Type == std::string("WARD_PLACED")) {
                Event.Data["wardType"] = "YELLOW_TRINKET";
                Event.Data["creatorId"] = Pick(1, 10);
            } else {
                Event.Data["itemId"] = Pick(1001, 3800);
            }
            M.Events.push_back(std::move(Event));
        }
    return M;
}

// Fills Db with Games generated games (ids 1 ... Games, one about every 2 hours from 2017 on),
// TimelinePercent of them with frames and events, 100 games per batch. The rows are those
// AddMatch writes. False when a batch failed.
inline bool GenerateMatchDatabase(Qorva::TDatabase& Db, int32_t Games, int32_t TimelinePercent,
                                  uint32_t Seed = 1)
{
    std::mt19937 Rng(Seed);
    Qorva::TDbBatch Batch;
    bool Ok = true;
    for (int32_t N = 1; N <= Games; ++N) {
        const bool Timeline = std::uniform_int_distribution<int32_t>(0, 99)(Rng) < TimelinePercent;
        const int64_t Creation = 1483228800000LL + int64_t(N) * 7200000LL;
        for (const auto& Row : Qorva::MatchRows(GeneratedMatch(Rng, N, Creation, Timeline), N))
            Batch.push_back(Qorva::InsertStatement(Row));
        if (N % 100 == 0 || N == Games) {
            Ok = Db.ExecQueries(std::move(Batch), true) && Ok;
            Batch.clear();
        }
    }
    return Ok;
}

} // namespace MatchFixtures
