/*
 * Implements the back-end registry and the facade. The registry is a function-local vector behind
 * a mutex. Each facade operation takes a copy of it through RegisteredAPIs and passes a lambda to
 * DispatchRequest, which asks the back-ends that serve the region and request type, in
 * registration order. Some operations hand back-ends a copy of the account so they cannot notify
 * the caller's listeners. RetrieveMatch finishes the match with data from MatchData and a grade.
 * The ILoLAPI defaults all answer false.
 */
#include "Qorva/LoLAPI/LoLAPI.h"

#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/Utils/StartupSteps.h"

#include <mutex>

namespace Qorva {

namespace {

std::mutex GRegistrationLock;
std::vector<TLoLAPIPtr>& Registration()
{
    // The function-local static is built on first use, so registration works whatever the order of
    // static initialisation.
    static std::vector<TLoLAPIPtr> APIs;
    return APIs;
}

bool IsUnreserved(unsigned char C)
{
    // The unreserved URL characters, tested by plain ASCII ranges so the result does not depend on
    // the locale.
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' ||
           C == '_' || C == '.' || C == '~';
}

} // namespace

bool ILoLAPI::RetrieveSummonerInfoByName(TSummoner&) const
{
    return false;
}
bool ILoLAPI::RetrieveSummonerInfoById(TSummoner&) const
{
    return false;
}
bool ILoLAPI::RetrieveFreeChampions(const TServer&, Halix::TJson&) const
{
    return false;
}
bool ILoLAPI::RetrieveChampionMastery(TSummoner&) const
{
    return false;
}
bool ILoLAPI::RetrieveRecentResults(TSummoner&) const
{
    return false;
}
bool ILoLAPI::RetrieveRoleStats(TSummoner&) const
{
    return false;
}
bool ILoLAPI::RetrieveLeagues(TSummoner&) const
{
    return false;
}
bool ILoLAPI::RetrieveMatchList(const TAccount&, TMatchCollection&) const
{
    return false;
}
bool ILoLAPI::RetrievePastSeasonTier(TSummoner&, int32_t) const
{
    return false;
}
bool ILoLAPI::RetrieveSpectatorGameInfo(TAccount&, Halix::TJson&) const
{
    return false;
}
bool ILoLAPI::RetrieveMatch(TMatch&, const TMatchData&) const
{
    return false;
}
bool ILoLAPI::RetrieveGrade(TMatch&, const Halix::TJson&) const
{
    return false;
}

bool ILoLAPI::RetrieveSummonerInfoByName(const std::vector<TSummoner*>& Summoners) const
{
    // Null entries and bots are skipped, and an empty list answers true. Every call goes to this
    // one source, unlike the facade's list form.
    for (TSummoner* Summoner : Summoners)
        if (Summoner && !Summoner->Bot && !RetrieveSummonerInfoByName(*Summoner))
            return false;
    return true;
}

std::vector<TLoLAPIPtr> TLoLAPI::RegisteredAPIs()
{
    std::lock_guard Lock(GRegistrationLock);
    // Returns a copy, so callers iterate without holding the lock and a back-end may call back
    // into the registry. The shared pointers keep each back-end alive even if the registry is
    // cleared meanwhile.
    return Registration();
}

void TLoLAPI::RegisterAPI(TLoLAPIPtr API)
{
    // A null back-end is dropped here, so the dispatch loop never dereferences one.
    if (!API)
        return;
    std::lock_guard Lock(GRegistrationLock);
    Registration().push_back(std::move(API));
}

void TLoLAPI::ClearRegisteredAPIs()
{
    std::lock_guard Lock(GRegistrationLock);
    Registration().clear();
}

bool TLoLAPI::DispatchRequest(TRequestType Type, const TServer& Server,
                              const std::function<bool(const ILoLAPI&)>& Call)
{
    // Take two back-ends that serve the request. If the first answers false and the second true,
    // the result is true; if the first answers true, the second is never asked. For MatchList,
    // Result never changes, so the answer is false whatever the back-ends did.
    bool Result = false;
    for (const auto& API : RegisteredAPIs()) {
        if (!API->SupportsServer(Server) || !API->SupportsRequestType(Type))
            continue;
        // Every source adds its matches to the same list, so the list asks them all.
        if (Type == TRequestType::MatchList) {
            Call(*API);
            continue;
        }
        Result = Call(*API);
        if (Result)
            break;
    }
    return Result;
}

bool TLoLAPI::Supports(const TServer& Server, TRequestType Type)
{
    for (const auto& API : RegisteredAPIs())
        if (API->SupportsServer(Server) && API->SupportsRequestType(Type))
            return true;
    return false;
}

bool TLoLAPI::SupportsServer(const TServer& Server)
{
    for (const auto& API : RegisteredAPIs())
        if (API->SupportsServer(Server))
            return true;
    return false;
}

std::string TLoLAPI::Encode(std::string_view Str)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Out;
    // Three output bytes per input byte is the longest possible result, reached when every byte is
    // percent-encoded.
    Out.reserve(Str.size() * 3);
    for (const char Ch : Str) {
        const auto C = static_cast<unsigned char>(Ch);
        if (IsUnreserved(C))
            Out += Ch;
        else if (C == ' ')
            Out += "%20";
        else if (C == ',')
            Out += ',';
        else {
            // For example, "é" is the UTF-8 bytes 0xC3 0xA9 and is written "%C3%A9": the high
            // nibble (C >> 4) comes first, then the low one (C & 0x0F).
            Out += '%';
            Out += Hex[C >> 4];
            Out += Hex[C & 0x0F];
        }
    }
    return Out;
}

bool TLoLAPI::RetrieveSummonerInfoByName(TSummoner& Summoner)
{
    return DispatchRequest(TRequestType::SummonerInfoByNameS, Summoner.Account.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveSummonerInfoByName(Summoner); });
}

bool TLoLAPI::RetrieveSummonerInfoByName(const std::vector<TSummoner*>& Summoners)
{
    // Each summoner goes through DispatchRequest separately, so different summoners may be
    // answered by different back-ends.
    for (TSummoner* Summoner : Summoners)
        if (Summoner && !Summoner->Bot && !RetrieveSummonerInfoByName(*Summoner))
            return false;
    return true;
}

bool TLoLAPI::RetrieveSummonerInfoById(TSummoner& Summoner)
{
    return DispatchRequest(TRequestType::SummonerInfoById, Summoner.Account.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveSummonerInfoById(Summoner); });
}

bool TLoLAPI::RetrieveSummonerId(TAccount& Account)
{
    TSummoner Summoner(Account);
    // The lookup works on a copy: the caller's listeners hear of the result once, below.
    Summoner.Account.OnUpdate = nullptr;
    if (!RetrieveSummonerInfoByName(Summoner))
        return false;
    Account.Assign(Summoner.Account);
    Account.AccountId = Summoner.Account.AccountId;
    return true;
}

bool TLoLAPI::RetrieveFreeChampions(const TServer& Server, Halix::TJson& FreeChampions)
{
    // The answer starts as an empty object, so a failed dispatch leaves no earlier rotation
    // behind, unless a back-end wrote into it before failing.
    FreeChampions = Halix::TJson::object();
    return DispatchRequest(TRequestType::FreeChampions, Server, [&](const ILoLAPI& API) {
        return API.RetrieveFreeChampions(Server, FreeChampions);
    });
}

bool TLoLAPI::RetrieveChampionMastery(TSummoner& Summoner)
{
    return DispatchRequest(TRequestType::ChampionMastery, Summoner.Account.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveChampionMastery(Summoner); });
}

bool TLoLAPI::RetrieveRecentResults(TSummoner& Summoner)
{
    return DispatchRequest(TRequestType::RecentResults, Summoner.Account.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveRecentResults(Summoner); });
}

bool TLoLAPI::RetrieveRoleStats(TSummoner& Summoner)
{
    return DispatchRequest(TRequestType::RoleStats, Summoner.Account.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveRoleStats(Summoner); });
}

bool TLoLAPI::RetrieveLeagues(TSummoner& Summoner)
{
    return DispatchRequest(TRequestType::Leagues, Summoner.Account.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveLeagues(Summoner); });
}

bool TLoLAPI::RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection)
{
    // Back-ends receive a copy with OnUpdate cleared, so nothing they write into the account
    // notifies the caller's listeners.
    TAccount Copy = Account;
    Copy.OnUpdate = nullptr;
    return DispatchRequest(TRequestType::MatchList, Copy.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveMatchList(Copy, Collection); });
}

bool TLoLAPI::RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season)
{
    return DispatchRequest(TRequestType::PastSeasonTier, Summoner.Account.Server,
                           [&](const ILoLAPI& API) { return API.RetrievePastSeasonTier(Summoner, Season); });
}

bool TLoLAPI::RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo)
{
    // Only a null value becomes an empty object; any existing content goes to the back-ends as it
    // is.
    if (GameInfo.is_null())
        GameInfo = Halix::TJson::object();
    return DispatchRequest(TRequestType::SpectatorGameInfo, Account.Server, [&](const ILoLAPI& API) {
        return API.RetrieveSpectatorGameInfo(Account, GameInfo);
    });
}

bool TLoLAPI::RetrieveMatch(TMatch& Match, const TMatchData& MatchData)
{
    const TMatchData Copy = MatchData;
    if (!DispatchRequest(TRequestType::Match, Match.Server,
                         [&](const ILoLAPI& API) { return API.RetrieveMatch(Match, Copy); }))
        return false;
    // These fields are taken from MatchData only after a back-end has succeeded; on failure Match
    // keeps whatever the back-ends left in it.
    Match.Title = MatchData.Title;
    Match.ReplayName = MatchData.ReplayName;
    Match.Uploaded = MatchData.Uploaded;
    // With UserIndex 0 no participant is touched. Otherwise the participant with that
    // ParticipantId gets MatchData's account name, but only if the back-end gave it none.
    if (Match.UserIndex != 0)
        for (auto& Participant : Match.Participants)
            if (Participant.ParticipantId == Match.UserIndex) {
                if (Participant.Name.empty())
                    Participant.Name = MatchData.Account.Name();
                break;
            }
    // A match without a grade is still a match.
    RetrieveGrade(Match, MatchData.GradeData);
    return true;
}

std::optional<TMatch> TLoLAPI::RetrieveMatch(int64_t GameId, const TMatchData& MatchData)
{
    TMatch Match;
    // Apart from these two fields the match starts default-constructed, and RetrieveMatch selects
    // the game by them.
    Match.GameId = GameId;
    Match.Server = MatchData.Account.Server;
    if (!RetrieveMatch(Match, MatchData))
        return std::nullopt;
    return Match;
}

bool TLoLAPI::RetrieveGrade(TMatch& Match, const Halix::TJson& GradeData)
{
    return DispatchRequest(TRequestType::Grade, Match.Server,
                           [&](const ILoLAPI& API) { return API.RetrieveGrade(Match, GradeData); });
}

TStartupStep LoLAPIStep()
{
    return {"web API back-ends",
            [] {
                // Clearing first lets the step run again without registering the web API twice;
                // the teardown lambda clears the registry as well.
                TLoLAPI::ClearRegisteredAPIs();
                // Asked in this order: the web API first, the League client as its fallback.
                TLoLAPI::RegisterAPI(std::make_shared<TRiotAPI>());
                return std::string();
            },
            [] { TLoLAPI::ClearRegisteredAPIs(); }};
}

} // namespace Qorva
