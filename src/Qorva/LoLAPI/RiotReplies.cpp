/*
 * Turns parsed web API replies into records: league positions become queue ratings and season win
 * and loss totals, a ranked match list becomes role counts and a current-season game, a match list
 * becomes new collection entries, a match reply fills the match and finds the user's participant,
 * and a timeline adds frames and events. Leagues, RoleStats and Match check the reply's shape
 * first and return false without touching the record. Timeline attaches frames only to
 * participants already in Match.Participants, so it belongs after Match.
 */
#include "Qorva/LoLAPI/RiotReplies.h"

#include "Halix/Utils/DateTime.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/LoLAPI/MatchConversion.h"
#include "Qorva/Utils/LoLTables.h"

#include <map>
#include <string>
#include <vector>

namespace Qorva {

namespace {

// Unix milliseconds rounded to whole seconds (UTC, as every game time in the records).
Halix::TDateTime TimeOfMs(int64_t Ms)
{
    // Rounds half away from zero: 1499 gives 1 s, 1500 gives 2 s, -1500 gives -2 s. Negative
    // values are mirrored because the integer division truncates toward zero.
    const int64_t Seconds = Ms >= 0 ? (Ms + 500) / 1000 : -((-Ms + 500) / 1000);
    return Halix::FromUnixSeconds(Seconds);
}

} // namespace

// The champion goes through ChampionByKey, and an entry without "platformId" takes the Default
// server.
TCurrentSeasonGame TRiotReplies::SeasonGame(const Halix::TJson& Entry, const TServer& Default)
{
    TCurrentSeasonGame Game;
    Game.GameId = Halix::JsonInt64(Entry, "gameId");
    Game.Champion = ChampionByKey(Halix::JsonInt(Entry, "champion"));
    Game.Server = Halix::JsonStr(Entry, "platformId", Default);
    return Game;
}

bool TRiotReplies::Leagues(TSummoner& Summoner, const Halix::TJson& Reply)
{
    // Anything but an array returns false and leaves the summoner as it was.
    if (!Reply.is_array())
        return false;
    // The season is marked loaded and its totals zeroed before summing, so a repeated call does
    // not double the counts.
    TSeasonInfo& Season = Summoner.Season(CurrentSeason);
    Season.StatsLoaded = true;
    Season.Wins = 0;
    Season.Losses = 0;
    for (const auto& Position : Reply) {
        TQueueRating Rating;
        // The queue comes from its internal name, with "UNKNOWN" when the position has none.
        Rating.Queue = TQueue::ByInternalName(Halix::JsonStr(Position, "queueType", "UNKNOWN"));
        Rating.Tier = TierFromText(Halix::JsonStr(Position, "tier"));
        Rating.Division = DivisionFromText(Halix::JsonStr(Position, "rank"));
        Rating.LeaguePoints = Halix::JsonInt(Position, "leaguePoints");
        // Dotted paths read into the nested miniSeries object.
        Rating.SeriesWins = Halix::JsonInt(Position, "miniSeries.wins");
        Rating.SeriesLosses = Halix::JsonInt(Position, "miniSeries.losses");
        Rating.SeriesTarget = Halix::JsonInt(Position, "miniSeries.target");
        Rating.Valid = true;
        // Wins and losses of every position are summed, including queues the switch below does not
        // keep.
        Season.Wins += Halix::JsonInt(Position, "wins");
        Season.Losses += Halix::JsonInt(Position, "losses");
        // Example: a position with queue id 440 replaces FlexRating5v5. A second position of the
        // same queue overwrites the first.
        switch (Rating.Queue.Id()) {
        case 4:
            Summoner.SoloQueueRating = Rating;
            break;
        case 9:
            Summoner.FlexRating3v3 = Rating;
            break;
        case 440:
            Summoner.FlexRating5v5 = Rating;
            break;
        default:
            break; // counts for wins and losses only
        }
    }
    return true;
}

bool TRiotReplies::RoleStats(TSummoner& Summoner, const Halix::TJson& Reply)
{
    // A reply without "matches" returns false with the role counts untouched.
    if (!Halix::JsonExists(Reply, "matches"))
        return false;
    // The counts are reset only once the reply has passed the shape check.
    Summoner.RoleGames.fill(0);
    for (const auto& Match : Halix::JsonArray(Reply, "matches")) {
        // Roles are 1-based: role 1 counts in RoleGames[0]. Results of 0 or less are not counted.
        const int32_t Role = RoleOfLane(Halix::JsonStr(Match, "lane"), Halix::JsonStr(Match, "role"));
        if (Role > 0)
            ++Summoner.RoleGames[static_cast<size_t>(Role - 1)];
        const int32_t Season = Halix::JsonInt(Match, "season");
        // Example with CurrentSeason 8: matches of season 13 or 12 qualify. The GameId guard keeps
        // a game that is already known and otherwise the first qualifying match in list order.
        if (Summoner.CurrentSeasonGame.GameId == 0 &&
            (Season == 2 * CurrentSeason - 3 || Season == 2 * CurrentSeason - 4))
            Summoner.CurrentSeasonGame = SeasonGame(Match, Summoner.Account.Server);
    }
    return true;
}

void TRiotReplies::MatchList(const TAccount& Account, TMatchCollection& Collection, const Halix::TJson& Reply)
{
    // Entries without a game id, or whose id the collection already holds, are skipped.
    for (const auto& Entry : Halix::JsonArray(Reply, "matches")) {
        const int64_t GameId = Halix::JsonInt64(Entry, "gameId");
        if (GameId == 0 || Collection.Contains(GameId))
            continue;
        TMatchData Data;
        Data.ChampId = Halix::JsonInt(Entry, "champion");
        // The timestamp is in milliseconds and is rounded to whole seconds.
        Data.Date = TimeOfMs(Halix::JsonInt64(Entry, "timestamp"));
        Data.Role = Halix::JsonStr(Entry, "role");
        Data.Lane = LaneCode(Halix::JsonStr(Entry, "lane"));
        Data.Account = Account;
        // The callback is cleared so the stored copies of the account do not carry it.
        Data.Account.OnUpdate = nullptr;
        // Each entry may name its own platform; otherwise the account's server applies.
        Data.Account.Server = Halix::JsonStr(Entry, "platformId", Account.Server);
        Collection.Matches.emplace(GameId, std::move(Data));
    }
}

bool TRiotReplies::Match(TMatch& Match, const TMatchData& MatchData, const Halix::TJson& Reply)
{
    // A reply for a different game returns false and leaves Match unchanged.
    if (!Halix::JsonExists(Reply, "gameId") || Halix::JsonInt64(Reply, "gameId") != Match.GameId)
        return false;
    // Team 1 wins when its "win" is "Win" or missing. Any other value makes team 2 the winner.
    Match.WinningTeam = Halix::JsonStr(Reply, "teams[0].win", "Win") == "Win" ? 1 : 2;
    Match.Team1Bans = BansOf(Reply, "teams[0]");
    Match.Team2Bans = BansOf(Reply, "teams[1]");
    Match.Queue = TQueue::ById(Halix::JsonInt(Reply, "queueId", -1));
    Match.Version = Halix::JsonStr(Reply, "gameVersion");
    const int64_t CreationMs = Halix::JsonInt64(Reply, "gameCreation");
    // Truncates rather than rounds: 1999 ms becomes 1 s.
    Match.Creation = Halix::FromUnixSeconds(CreationMs / 1000);
    Match.Duration = Halix::JsonInt(Reply, "gameDuration");
    Match.MapId = Halix::JsonInt(Reply, "mapId");
    // A missing seasonId passes -5 to SeasonName.
    Match.Season = SeasonName(Halix::JsonInt(Reply, "seasonId", -5));
    // The web API labels some games of 2017 as preseason; their date knows better.
    if (Match.Season == "PRESEASON2017")
        Match.Season = SeasonOf(CreationMs);
    // An explicit user id from MatchData is kept. The fallback below runs only when UserIndex is
    // still 0 after ReadParticipants.
    if (MatchData.UserId != 0)
        Match.UserIndex = MatchData.UserId;

    const std::vector<int32_t> ChampionIds = ReadParticipants(Match, Reply, MatchData, false);
    // Last resort: champion, role and lane, but only when exactly one participant fits.
    if (!MatchData.Spectator && Match.UserIndex == 0)
        for (size_t I = 0; I < Match.Participants.size(); ++I) {
            const TParticipant& P = Match.Participants[I];
            // ChampionIds[I] is read as participant I's champion.
            if (ChampionIds[I] != MatchData.ChampId || P.Role != MatchData.Role || P.Lane != MatchData.Lane)
                continue;
            // A second fit makes the answer ambiguous. For example, two participants on the same
            // champion, role and lane leave UserIndex at 0.
            if (Match.UserIndex != 0) {
                Match.UserIndex = 0;
                break;
            }
            Match.UserIndex = P.ParticipantId;
        }
    return true;
}

void TRiotReplies::Timeline(TMatch& Match, const Halix::TJson& Reply)
{
    // Maps participant id to position in Participants, so each frame needs one lookup. Frames with
    // ids not in the match are dropped.
    std::map<int32_t, size_t> PositionOf;
    for (size_t I = 0; I < Match.Participants.size(); ++I)
        PositionOf.emplace(Match.Participants[I].ParticipantId, I);
    // FrameId counts frames from 0 in reply order. EventId restarts at 0 in each frame, so the
    // pair identifies an event.
    int32_t FrameId = 0;
    for (const auto& Frame : Halix::JsonArray(Reply, "frames")) {
        const int32_t Timestamp = Halix::JsonInt(Frame, "timestamp");
        const Halix::TJson Frames = Halix::JsonObject(Frame, "participantFrames");
        for (const auto& Value : Frames) {
            const auto It = PositionOf.find(Halix::JsonInt(Value, "participantId"));
            if (It == PositionOf.end())
                continue;
            TParticipantFrame F;
            F.FrameId = FrameId;
            F.Timestamp = Timestamp;
            // Coordinates are -1 when the frame has no position.
            F.X = Halix::JsonInt(Value, "position.x", -1);
            F.Y = Halix::JsonInt(Value, "position.y", -1);
            F.CurrentGold = Halix::JsonInt(Value, "currentGold");
            F.TotalGold = Halix::JsonInt(Value, "totalGold");
            F.Level = Halix::JsonInt(Value, "level");
            F.XP = Halix::JsonInt(Value, "xp");
            F.MinionsKilled = Halix::JsonInt(Value, "minionsKilled");
            F.JungleMinionsKilled = Halix::JsonInt(Value, "jungleMinionsKilled");
            Match.Participants[It->second].ParticipantFrames.push_back(F);
        }
        int32_t EventId = 0;
        for (const auto& Event : Halix::JsonArray(Frame, "events"))
            Match.Events.push_back({FrameId, EventId++, Event});
        ++FrameId;
    }
}

} // namespace Qorva
