#include "Qorva/LoLAPI/RiotAPI.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/LoLTables.h"

#include <chrono>
#include <map>

namespace Qorva {

namespace {

// The largest answer we keep; a full match timeline is a few hundred kilobytes.
constexpr size_t MaxReplyBytes = 32 * 1024 * 1024;

std::string FirstThree(const std::string& Text)
{
    return Text.substr(0, 3);
}

// A failure text must not carry the key, whatever the transport put into it.
std::string WithoutKey(std::string Text, const std::string& Key)
{
    return Key.empty() ? Text : Halix::ReplaceAll(Text, Key, "<key>");
}

std::string ErrorClass(const std::string& Error)
{
    return Halix::ContainsText(Error, "timed out") ? "EHttpTimeout" : "EHttpFailure";
}

TCurrentSeasonGame SeasonGameOf(const Halix::TJson& Entry, const TServer& Default)
{
    TCurrentSeasonGame Game;
    Game.GameId = Halix::JsonInt64(Entry, "gameId");
    Game.Champion = ChampionByKey(Halix::JsonInt(Entry, "champion"));
    Game.Server = Halix::JsonStr(Entry, "platformId", Default);
    return Game;
}

// Unix milliseconds to the local wall clock, rounded to whole seconds.
Halix::TDateTime LocalTimeOfMs(int64_t Ms)
{
    const int64_t Seconds = Ms >= 0 ? (Ms + 500) / 1000 : -((-Ms + 500) / 1000);
    return Halix::UtcToLocal(Halix::FromUnixSeconds(Seconds));
}

std::string MatchListPath(const TAccount& Account)
{
    return "/match/v3/matchlists/by-account/" + std::to_string(Account.AccountId);
}

} // namespace

std::string TRiotAPI::BaseAddress(const TServer& Server)
{
    std::string Base =
        DeploymentValue(std::string(DeploymentKey::RiotApiPrefix) + Halix::UpperCase(RiotNameOf(Server)));
    if (Base.empty()) {
        const std::string Suffix = DeploymentValue(DeploymentKey::RiotApiHostSuffix);
        if (Suffix.empty())
            return {};
        Base = "https://" + Halix::LowerCase(ServerNameOf(Server)) + Suffix;
    }
    while (!Base.empty() && Base.back() == '/')
        Base.pop_back();
    return Base;
}

bool TRiotAPI::SupportsRequestType(TRequestType Type) const
{
    return Type != TRequestType::RecentResults && Type != TRequestType::Grade;
}

bool TRiotAPI::SupportsServer(const TServer& Server) const
{
    if (!IsRiotRegion(Server))
        return false;
    // Without an address or a key every request would fail after its retries: let the next
    // back-end answer at once instead.
    if (BaseAddress(Server).empty()) {
        LogUnconfiguredOnce("Riot API", DeploymentKey::RiotApiHostSuffix);
        return false;
    }
    if (DeploymentValue(DeploymentKey::RiotApiKey).empty()) {
        LogUnconfiguredOnce("Riot API", DeploymentKey::RiotApiKey);
        return false;
    }
    return true;
}

Halix::TJson TRiotAPI::Request(const std::string& Path, const TServer& Server, bool StopOn404,
                               const std::string& Params, int32_t* Status) const
{
    Halix::TJson Reply = Halix::TJson::object();
    const auto Start = std::chrono::steady_clock::now();
    if (Status)
        *Status = 0;
    const std::string Base = BaseAddress(Server);
    const std::string Key = DeploymentValue(DeploymentKey::RiotApiKey);
    if (Base.empty() || Key.empty()) {
        LogUnconfiguredOnce("Riot API",
                            Base.empty() ? DeploymentKey::RiotApiHostSuffix : DeploymentKey::RiotApiKey);
        return Reply;
    }
    // What the log shows ends before the key parameter; the key is only ever in Url.
    const std::string Shown = "/lol" + Path + (Params.empty() ? "" : "?" + Params);
    const std::string Url = Base + Shown + (Params.empty() ? "?" : "&") + "api_key=" + Key;

    auto Client = Halix::NewHttpClient();
    Client.ReadTimeout = FOptions.ReadTimeoutMs;
    Client.SetStopToken(Halix::CurrentStopToken());
    int32_t LastStatus = 0;
    for (int32_t Attempt = 1; Attempt <= FOptions.Attempts; ++Attempt) {
        if (Halix::ApplicationTerminating() || Halix::CurrentThreadTerminated())
            break;
        std::string Body;
        bool TooLarge = false;
        const Halix::THttpClient::TSink Sink = [&](std::string_view Bytes) {
            if (Body.size() + Bytes.size() > MaxReplyBytes) {
                TooLarge = true;
                return false;
            }
            Body.append(Bytes);
            return true;
        };
        const Halix::THttpResponse Response = Client.Get(Url, Sink);
        LastStatus = Response.Status;
        if (Response.Ok()) {
            std::string Error;
            if (auto Parsed = Halix::JsonParse(Body, &Error))
                Reply = std::move(*Parsed);
            else
                Halix::Log("Riot API exception (EJsonParse): " + WithoutKey(Error, Key));
            break;
        }
        if (TooLarge) {
            Halix::Log("Riot API exception (EResponseTooLarge): the answer is larger than " +
                       std::to_string(MaxReplyBytes) + " bytes");
            break;
        }
        const bool Last = Attempt == FOptions.Attempts;
        if (Response.Status >= 400) {
            // An error status is an answer, not an exception: nothing to log but the summary.
            if ((Response.Status == 404 && StopOn404) || Last)
                break;
        } else {
            Halix::Log("Riot API exception (" + ErrorClass(Response.Error) +
                       "): " + WithoutKey(Response.Error, Key));
            if (Last)
                break;
        }
        if (!Halix::InterruptibleSleep(FOptions.RetryWaitMs))
            break;
    }
    const auto Elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
            .count();
    Halix::Log("Riot API: " + std::to_string(Elapsed) + "ms (" + std::to_string(LastStatus) + "):  " + Shown);
    if (Status)
        *Status = LastStatus;
    return Reply;
}

bool TRiotAPI::RetrieveSummonerInfoByName(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply = Request("/summoner/v3/summoners/by-name/" + TLoLAPI::Encode(Summoner.Account.Name()),
                               Summoner.Account.Server);
    if (!Halix::JsonExists(Reply, "id"))
        return false;
    Summoner.Account.SetId(Halix::JsonInt64(Reply, "id"));
    Summoner.Account.AccountId = Halix::JsonInt64(Reply, "accountId");
    Summoner.ProfileIconId = Halix::JsonInt(Reply, "profileIconId");
    Summoner.Level = Halix::JsonInt(Reply, "summonerLevel");
    return true;
}

bool TRiotAPI::RetrieveSummonerInfoById(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply =
        Request("/summoner/v3/summoners/" + std::to_string(Summoner.Account.Id()), Summoner.Account.Server);
    // A failed request leaves the summoner as it was (and lets the next back-end try).
    if (!Halix::JsonExists(Reply, "name"))
        return false;
    Summoner.Account.SetName(Halix::JsonStr(Reply, "name"));
    Summoner.Account.AccountId = Halix::JsonInt64(Reply, "accountId");
    Summoner.ProfileIconId = Halix::JsonInt(Reply, "profileIconId");
    Summoner.Level = Halix::JsonInt(Reply, "summonerLevel");
    return !Summoner.Account.Name().empty();
}

bool TRiotAPI::RetrieveFreeChampions(const TServer& Server, Halix::TJson& FreeChampions) const
{
    FreeChampions = Request("/platform/v3/champions", Server, true, "freeToPlay=true");
    return Halix::JsonExists(FreeChampions, "champions");
}

bool TRiotAPI::RetrieveChampionMastery(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply = Request("/champion-mastery/v3/champion-masteries/by-summoner/" +
                                   std::to_string(Summoner.Account.Id()) + "/by-champion/" +
                                   std::to_string(Summoner.Champion.Key),
                               Summoner.Account.Server);
    if (!Halix::JsonExists(Reply, "championLevel"))
        return false;
    Summoner.MasteryLevel = Halix::JsonInt(Reply, "championLevel");
    Summoner.MasteryScore = Halix::JsonInt(Reply, "championPoints");
    return true;
}

bool TRiotAPI::RetrieveLeagues(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    const auto Reply = Request("/league/v3/positions/by-summoner/" + std::to_string(Summoner.Account.Id()),
                               Summoner.Account.Server);
    if (!Reply.is_array())
        return false;
    TSeasonInfo& Season = Summoner.Season(CurrentSeason);
    Season.StatsLoaded = true;
    Season.Wins = 0;
    Season.Losses = 0;
    for (const auto& Position : Reply) {
        TQueueRating Rating;
        Rating.Queue = TQueue::ByInternalName(Halix::JsonStr(Position, "queueType", "UNKNOWN"));
        Rating.Tier = TierFromText(Halix::JsonStr(Position, "tier"));
        Rating.Division = DivisionFromText(Halix::JsonStr(Position, "rank"));
        Rating.LeaguePoints = Halix::JsonInt(Position, "leaguePoints");
        Rating.SeriesWins = Halix::JsonInt(Position, "miniSeries.wins");
        Rating.SeriesLosses = Halix::JsonInt(Position, "miniSeries.losses");
        Rating.SeriesTarget = Halix::JsonInt(Position, "miniSeries.target");
        Rating.Valid = true;
        Season.Wins += Halix::JsonInt(Position, "wins");
        Season.Losses += Halix::JsonInt(Position, "losses");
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

bool TRiotAPI::RetrieveRoleStats(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    if (Summoner.Account.AccountId == 0)
        return false;
    const auto Reply = Request(MatchListPath(Summoner.Account), Summoner.Account.Server, true,
                               "queue=400&queue=410&queue=420&queue=430&queue=440&endIndex=50");
    if (!Halix::JsonExists(Reply, "matches"))
        return false;
    Summoner.RoleGames.fill(0);
    for (const auto& Match : Halix::JsonArray(Reply, "matches")) {
        const std::string Lane = FirstThree(Halix::JsonStr(Match, "lane"));
        const std::string Role = Halix::JsonStr(Match, "role");
        if (Lane == "TOP")
            ++Summoner.RoleGames[0];
        else if (Lane == "MID")
            ++Summoner.RoleGames[1];
        else if (Lane == "JUN")
            ++Summoner.RoleGames[2];
        else if (Role == "DUO_CARRY")
            ++Summoner.RoleGames[3];
        else if (Role == "DUO_SUPPORT")
            ++Summoner.RoleGames[4];
        const int32_t Season = Halix::JsonInt(Match, "season");
        if (Summoner.CurrentSeasonGame.GameId == 0 &&
            (Season == 2 * CurrentSeason - 3 || Season == 2 * CurrentSeason - 4))
            Summoner.CurrentSeasonGame = SeasonGameOf(Match, Summoner.Account.Server);
    }
    return true;
}

bool TRiotAPI::RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season) const
{
    if (Summoner.Bot)
        return true;
    if (Summoner.Account.AccountId == 0 || Season < FirstRankedSeason || Season > CurrentSeason)
        return false;
    TCurrentSeasonGame& Game = Summoner.CurrentSeasonGame;
    if (!(Season + 1 == CurrentSeason && Game.GameId != 0)) {
        const std::string SeasonPart = Season == 6 ? std::string("beginTime=1478559600000")
                                                   : "season=" + std::to_string(2 * Season - 4) +
                                                         "&season=" + std::to_string(2 * Season - 3);
        const auto Reply =
            Request(MatchListPath(Summoner.Account), Summoner.Account.Server, true,
                    "beginIndex=0&endIndex=1&queue=4&queue=410&queue=420&queue=440&" + SeasonPart);
        if (const auto* First = Halix::JsonFind(Reply, "matches[0]"))
            Game = SeasonGameOf(*First, Summoner.Account.Server);
    }
    bool Result = false;
    if (Game.GameId != 0) {
        const auto Reply = Request("/match/v3/matches/" + std::to_string(Game.GameId), Game.Server);
        for (const auto& Participant : Halix::JsonArray(Reply, "participants"))
            if (Halix::JsonInt(Participant, "championId") == Game.Champion.Key) {
                Summoner.Season(Season).Tier =
                    TierFromText(Halix::JsonStr(Participant, "highestAchievedSeasonTier"));
                Result = true;
                break;
            }
    }
    Summoner.Season(Season).TierLoaded = true;
    return Result;
}

bool TRiotAPI::RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo) const
{
    if (Account.Id() == 0) {
        if (Account.Name().empty())
            return false;
        TLoLAPI::RetrieveSummonerId(Account);
        if (Account.Id() == 0)
            return false;
    }
    GameInfo =
        Request("/spectator/v3/active-games/by-summoner/" + std::to_string(Account.Id()), Account.Server);
    return Halix::JsonExists(GameInfo, "gameId");
}

bool TRiotAPI::RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection) const
{
    if (Account.AccountId == 0)
        return false;
    for (const std::string& Path : {MatchListPath(Account), MatchListPath(Account) + "/recent"}) {
        const auto Reply = Request(Path, Account.Server);
        for (const auto& Entry : Halix::JsonArray(Reply, "matches")) {
            const int64_t GameId = Halix::JsonInt64(Entry, "gameId");
            if (GameId == 0 || Collection.Contains(GameId))
                continue;
            TMatchData Data;
            Data.ChampId = Halix::JsonInt(Entry, "champion");
            Data.Date = LocalTimeOfMs(Halix::JsonInt64(Entry, "timestamp"));
            Data.Role = Halix::JsonStr(Entry, "role");
            Data.Lane = FirstThree(Halix::JsonStr(Entry, "lane"));
            Data.Account = Account;
            Data.Account.OnUpdate = nullptr;
            Data.Account.Server = Halix::JsonStr(Entry, "platformId", Account.Server);
            Collection.Matches.emplace(GameId, std::move(Data));
        }
    }
    return false;
}

namespace {

// The participant's statistics with the names older readers of the database use.
Halix::TJson StatsWithAliases(const Halix::TJson& Participant)
{
    Halix::TJson Stats = Halix::JsonObject(Participant, "stats");
    Stats["winner"] = Halix::JsonBool(Participant, "stats.win");
    Stats["minionsKilled"] = Halix::JsonInt64(Participant, "stats.totalMinionsKilled");
    Stats["magicDamageTaken"] = Halix::JsonInt64(Participant, "stats.magicalDamageTaken");
    Stats["towerKills"] = Halix::JsonInt64(Participant, "stats.turretKills");
    return Stats;
}

std::string NameOf(const Halix::TJson& Reply, int32_t ParticipantId)
{
    for (const auto& Identity : Halix::JsonArray(Reply, "participantIdentities"))
        if (Halix::JsonInt(Identity, "participantId") == ParticipantId)
            return Halix::JsonStr(Identity, "player.summonerName");
    return {};
}

std::string BansOf(const Halix::TJson& Reply, const std::string& Team)
{
    std::string Bans;
    for (const auto& Ban : Halix::JsonArray(Reply, Team + ".bans"))
        Bans += Halix::JsonStr(Ban, "championId", "0") + ",";
    return Bans;
}

// Who the user is: by name, then by damage dealt, then by team and champion.
bool IsUser(const TParticipant& Participant, int32_t ChampionId, const TMatchData& MatchData)
{
    if (!Participant.Name.empty() && Participant.Name == MatchData.Account.Name())
        return true;
    if (MatchData.DamageDealt != 0 &&
        MatchData.DamageDealt == Halix::JsonInt(Participant.Stats, "totalDamageDealt"))
        return true;
    return MatchData.TeamId == Participant.TeamId && MatchData.ChampId == ChampionId;
}

void AddTimeline(TMatch& Match, const Halix::TJson& Timeline, const std::map<int32_t, size_t>& PositionOf)
{
    int32_t FrameId = 0;
    for (const auto& Frame : Halix::JsonArray(Timeline, "frames")) {
        const int32_t Timestamp = Halix::JsonInt(Frame, "timestamp");
        const Halix::TJson Frames = Halix::JsonObject(Frame, "participantFrames");
        for (const auto& Value : Frames) {
            const auto It = PositionOf.find(Halix::JsonInt(Value, "participantId"));
            if (It == PositionOf.end())
                continue;
            TParticipantFrame F;
            F.FrameId = FrameId;
            F.Timestamp = Timestamp;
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

} // namespace

bool TRiotAPI::RetrieveMatch(TMatch& Match, const TMatchData& MatchData) const
{
    const std::string Id = std::to_string(Match.GameId);
    const auto Reply = Request("/match/v3/matches/" + Id, Match.Server);
    if (!Halix::JsonExists(Reply, "gameId") || Halix::JsonInt64(Reply, "gameId") != Match.GameId)
        return false;
    Match.WinningTeam = Halix::JsonStr(Reply, "teams[0].win", "Win") == "Win" ? 1 : 2;
    Match.Team1Bans = BansOf(Reply, "teams[0]");
    Match.Team2Bans = BansOf(Reply, "teams[1]");
    Match.Queue = TQueue::ById(Halix::JsonInt(Reply, "queueId", -1));
    Match.Version = Halix::JsonStr(Reply, "gameVersion");
    const int64_t CreationMs = Halix::JsonInt64(Reply, "gameCreation");
    Match.Creation = Halix::UtcToLocal(Halix::FromUnixSeconds(CreationMs / 1000));
    Match.Duration = Halix::JsonInt(Reply, "gameDuration");
    Match.MapId = Halix::JsonInt(Reply, "mapId");
    Match.Season = SeasonName(Halix::JsonInt(Reply, "seasonId", -5));
    // The web API labels some games of 2017 as preseason; their date knows better.
    if (Match.Season == "PRESEASON2017")
        Match.Season = SeasonOf(CreationMs);
    if (MatchData.UserId != 0)
        Match.UserIndex = MatchData.UserId;

    // A match is filled once; a second fill replaces the participants instead of doubling them.
    Match.Participants.clear();
    Match.Events.clear();
    std::map<int32_t, size_t> PositionOf;
    std::vector<int32_t> ChampionIds;
    for (const auto& Element : Halix::JsonArray(Reply, "participants")) {
        TParticipant P;
        P.ParticipantId = Halix::JsonInt(Element, "participantId");
        P.Name = NameOf(Reply, P.ParticipantId);
        P.TeamId = Halix::JsonInt(Element, "teamId");
        P.Spell1Id = Halix::JsonInt(Element, "spell1Id");
        P.Spell2Id = Halix::JsonInt(Element, "spell2Id");
        const int32_t ChampionId = Halix::JsonInt(Element, "championId");
        P.Champion = ChampionByKey(ChampionId);
        P.Role = Halix::JsonStr(Element, "timeline.role");
        P.Lane = FirstThree(Halix::JsonStr(Element, "timeline.lane"));
        P.Stats = StatsWithAliases(Element);
        Match.Participants.push_back(std::move(P));
        ChampionIds.push_back(ChampionId);
        const TParticipant& Added = Match.Participants.back();
        PositionOf.emplace(Added.ParticipantId, Match.Participants.size() - 1);
        if (!MatchData.Spectator && Match.UserIndex == 0 && IsUser(Added, ChampionId, MatchData))
            Match.UserIndex = Added.ParticipantId;
    }
    // Last resort: champion, role and lane, but only when exactly one participant fits.
    if (!MatchData.Spectator && Match.UserIndex == 0)
        for (size_t I = 0; I < Match.Participants.size(); ++I) {
            const TParticipant& P = Match.Participants[I];
            if (ChampionIds[I] != MatchData.ChampId || P.Role != MatchData.Role || P.Lane != MatchData.Lane)
                continue;
            if (Match.UserIndex != 0) {
                Match.UserIndex = 0;
                break;
            }
            Match.UserIndex = P.ParticipantId;
        }

    AddTimeline(Match, Request("/match/v3/timelines/by-match/" + Id, Match.Server), PositionOf);
    return true;
}

Halix::TJson TRiotAPI::GetStaticData(const std::string& Path, const std::string& Params,
                                     const std::string& Version) const
{
    std::string Query = Params;
    if (!Version.empty())
        Query += (Query.empty() ? "" : "&") + std::string("version=") + Version;
    return Request("/static-data/v3/" + Path, "na", true, Query);
}

Halix::TJson TRiotAPI::GetVersions() const
{
    return Request("/static-data/v3/versions", "na");
}

} // namespace Qorva
