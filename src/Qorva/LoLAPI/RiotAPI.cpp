/*
 * Implements the Riot back-end. Each Retrieve method builds a versioned path, sends it through
 * Request, and either reads a few fields itself or passes the reply to TRiotReplies. Request
 * resolves the base address and key from deployment settings, retries according to FOptions, caps
 * the reply size and logs one summary line per call without the key. SupportsServer refuses
 * regions whose address or key is not configured, so callers can move to the next back-end at
 * once. Bot summoners succeed at once without a request.
 */
#include "Qorva/LoLAPI/RiotAPI.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/LoLAPI/RiotReplies.h"
#include "Qorva/Utils/Deployment.h"

#include <chrono>

namespace Qorva {

namespace {

// The largest answer we keep; a full match timeline is a few hundred kilobytes.
constexpr size_t MaxReplyBytes = 8 * 1024 * 1024;

// A failure text must not carry the key, whatever the transport put into it.
std::string WithoutKey(const std::string& Text, const std::string& Key)
{
    // An empty key is passed through unchanged rather than used as a replacement pattern.
    return Key.empty() ? Text : Halix::ReplaceAll(Text, Key, "<key>");
}

std::string ErrorClass(const std::string& Error)
{
    // Only the failure text decides the class: any text containing "timed out" is a timeout and
    // everything else a general failure.
    return Halix::ContainsText(Error, "timed out") ? "EHttpTimeout" : "EHttpFailure";
}

std::string MatchListPath(const TAccount& Account)
{
    // Match lists are keyed by AccountId, not by the summoner id returned by Id().
    return "/match/v3/matchlists/by-account/" + std::to_string(Account.AccountId);
}

} // namespace

std::string TRiotAPI::BaseAddress(const TServer& Server)
{
    // A per-region setting, named RiotApiPrefix followed by the upper-cased Riot name of the
    // server, takes precedence over the shared host suffix.
    std::string Base =
        DeploymentValue(std::string(DeploymentKey::RiotApiPrefix) + Halix::UpperCase(RiotNameOf(Server)));
    if (Base.empty()) {
        const std::string Suffix = DeploymentValue(DeploymentKey::RiotApiHostSuffix);
        if (Suffix.empty())
            return {};
        // The fallback host is the lower-cased server name joined to the suffix with nothing in
        // between.
        Base = "https://" + Halix::LowerCase(ServerNameOf(Server)) + Suffix;
    }
    while (!Base.empty() && Base.back() == '/')
        Base.pop_back();
    return Base;
}

bool TRiotAPI::SupportsRequestType(TRequestType Type) const
{
    // Every request type except RecentResults and Grade is supported.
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
    // Status reads 0 until a response arrives, so an unconfigured call, or one stopped before its
    // first attempt, reports 0.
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
    // Example: Path "/x" with Params "a=1" shows "/lol/x?a=1" and requests Base +
    // "/lol/x?a=1&api_key=" + Key. With no Params, the key follows "?".
    const std::string Url = Base + Shown + (Params.empty() ? "?" : "&") + "api_key=" + Key;

    auto Client = Halix::NewHttpClient();
    Client.ReadTimeout = FOptions.ReadTimeoutMs;
    Client.SetStopToken(Halix::CurrentStopToken());
    int32_t LastStatus = 0;
    // With FOptions.Attempts at 0 or less the loop never runs, and the empty object is returned
    // with status 0.
    for (int32_t Attempt = 1; Attempt <= FOptions.Attempts; ++Attempt) {
        if (Halix::ApplicationTerminating() || Halix::CurrentThreadTerminated())
            break;
        std::string Body;
        bool TooLarge = false;
        // The sink stops the transfer once the body would exceed MaxReplyBytes. Body starts empty
        // on every attempt, so a retry never appends to an earlier body.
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
            // A successful answer ends the loop even when its body is not JSON; that case returns
            // the empty object and is not retried.
            break;
        }
        if (TooLarge) {
            Halix::Log("Riot API exception (EResponseTooLarge): the answer is larger than " +
                       std::to_string(MaxReplyBytes) + " bytes");
            break;
        }
        const bool Last = Attempt == FOptions.Attempts;
        // Example: with Attempts 3 and every answer 500, there are three requests and two waits of
        // RetryWaitMs, and the summary shows 500. A 404 with StopOn404 ends after the first
        // request.
        if (Response.Status >= 400) {
            // An error status is an answer, not an exception: nothing to log but the summary.
            if ((Response.Status == 404 && StopOn404) || Last)
                break;
        } else {
            // Failures without an error status are logged on every attempt with the key scrubbed,
            // then retried like error statuses.
            Halix::Log("Riot API exception (" + ErrorClass(Response.Error) +
                       "): " + WithoutKey(Response.Error, Key));
            if (Last)
                break;
        }
        // A sleep cut short ends the retries and keeps the last status.
        if (!Halix::InterruptibleSleep(FOptions.RetryWaitMs))
            break;
    }
    const auto Elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
            .count();
    // The summary uses Shown, never Url, so the key stays out of the log.
    Halix::Log("Riot API: " + std::to_string(Elapsed) + "ms (" + std::to_string(LastStatus) + "):  " + Shown);
    if (Status)
        *Status = LastStatus;
    return Reply;
}

bool TRiotAPI::RetrieveSummonerInfoByName(TSummoner& Summoner) const
{
    // Bots have no account to look up, so they count as done.
    if (Summoner.Bot)
        return true;
    const auto Reply = Request("/summoner/v3/summoners/by-name/" + TLoLAPI::Encode(Summoner.Account.Name()),
                               Summoner.Account.Server);
    // Without "id", the summoner is left unchanged, and false lets the caller try another
    // back-end.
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
    // Returns false when the reply's name is empty, even though the other fields were already
    // written.
    return !Summoner.Account.Name().empty();
}

bool TRiotAPI::RetrieveFreeChampions(const TServer& Server, Halix::TJson& FreeChampions) const
{
    // FreeChampions is overwritten on every call, so a failure leaves it as the empty object.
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
    return TRiotReplies::Leagues(
        Summoner, Request("/league/v3/positions/by-summoner/" + std::to_string(Summoner.Account.Id()),
                          Summoner.Account.Server));
}

bool TRiotAPI::RetrieveRoleStats(TSummoner& Summoner) const
{
    if (Summoner.Bot)
        return true;
    // A summoner whose AccountId is 0 has no match-list path, so the call fails without a request.
    if (Summoner.Account.AccountId == 0)
        return false;
    // Asks for the first 50 games of the listed queues; TRiotReplies::RoleStats reads the reply.
    return TRiotReplies::RoleStats(Summoner,
                                   Request(MatchListPath(Summoner.Account), Summoner.Account.Server, true,
                                           "queue=400&queue=410&queue=420&queue=430&queue=440&endIndex=50"));
}

bool TRiotAPI::RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season) const
{
    if (Summoner.Bot)
        return true;
    // Seasons outside FirstRankedSeason..CurrentSeason are refused before any request.
    if (Summoner.Account.AccountId == 0 || Season < FirstRankedSeason || Season > CurrentSeason)
        return false;
    TCurrentSeasonGame& Game = Summoner.CurrentSeasonGame;
    // For the season just before CurrentSeason, a game already held in CurrentSeasonGame is reused
    // and the match-list request is skipped.
    if (!(Season + 1 == CurrentSeason && Game.GameId != 0)) {
        // Season 6 is selected by a fixed begin time and any other season by two season numbers;
        // for example, Season 8 gives season=12&season=13.
        const std::string SeasonPart = Season == 6 ? std::string("beginTime=1478559600000")
                                                   : "season=" + std::to_string(2 * Season - 4) +
                                                         "&season=" + std::to_string(2 * Season - 3);
        const auto Reply =
            Request(MatchListPath(Summoner.Account), Summoner.Account.Server, true,
                    "beginIndex=0&endIndex=1&queue=4&queue=410&queue=420&queue=440&" + SeasonPart);
        // Only one match is asked for (endIndex=1). When one is listed, it replaces
        // CurrentSeasonGame, whichever season was requested.
        if (const auto* First = Halix::JsonFind(Reply, "matches[0]"))
            Game = TRiotReplies::SeasonGame(*First, Summoner.Account.Server);
    }
    bool Result = false;
    if (Game.GameId != 0) {
        const auto Reply = Request("/match/v3/matches/" + std::to_string(Game.GameId), Game.Server);
        // The user is taken as the first participant whose champion equals the game's champion,
        // and that participant's highest achieved tier becomes the season's tier.
        for (const auto& Participant : Halix::JsonArray(Reply, "participants"))
            if (Halix::JsonInt(Participant, "championId") == Game.Champion.Key) {
                Summoner.Season(Season).Tier =
                    TierFromText(Halix::JsonStr(Participant, "highestAchievedSeasonTier"));
                Result = true;
                break;
            }
    }
    // TierLoaded is set whatever the outcome, including when no game or participant was found.
    Summoner.Season(Season).TierLoaded = true;
    return Result;
}

bool TRiotAPI::RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo) const
{
    // A missing summoner id is looked up by name first, which writes the id into Account. Without
    // a name, or when the lookup yields no id, no request is sent.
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
    // Both the full list and the recent list are requested and fed into the same collection, in
    // that order.
    for (const std::string& Path : {MatchListPath(Account), MatchListPath(Account) + "/recent"})
        TRiotReplies::MatchList(Account, Collection, Request(Path, Account.Server));
    return false;
}

bool TRiotAPI::RetrieveMatch(TMatch& Match, const TMatchData& MatchData) const
{
    const std::string Id = std::to_string(Match.GameId);
    // The timeline is requested only after the match itself was read, and its outcome does not
    // change the true returned here.
    if (!TRiotReplies::Match(Match, MatchData, Request("/match/v3/matches/" + Id, Match.Server)))
        return false;
    TRiotReplies::Timeline(Match, Request("/match/v3/timelines/by-match/" + Id, Match.Server));
    return true;
}

Halix::TJson TRiotAPI::GetStaticData(const std::string& Path, const std::string& Params,
                                     const std::string& Version) const
{
    std::string Query = Params;
    // Example: Params "tags=all" and Version V give "tags=all&version=V"; with empty Params, only
    // "version=V".
    if (!Version.empty())
        Query += (Query.empty() ? "" : "&") + std::string("version=") + Version;
    // Static data always comes from the "na" server, with StopOn404 set.
    return Request("/static-data/v3/" + Path, "na", true, Query);
}

Halix::TJson TRiotAPI::GetVersions() const
{
    // Uses the same fixed "na" server as GetStaticData.
    return Request("/static-data/v3/versions", "na");
}

} // namespace Qorva
