#pragma once
// Every question about players and matches goes through the facade TLoLAPI. It does not know
// where answers come from: it asks the registered back-ends (ILoLAPI) in registration order,
// skipping those that do not serve the region or the request type, and the first that succeeds
// answers. The publisher's web API is registered first, the League client second.
//
// Back-ends are stateless objects: the same one serves every thread at once. The registration
// is written at start-up (and by tests) and read by any thread; every facade operation runs
// synchronously on the caller's thread, which is always a worker thread.
#include "Halix/Utils/Json.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Match.h"
#include "Qorva/Classes/MatchCollection.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Classes/Summoner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

struct TStartupStep;

// The ordinal is what SupportsRequestType receives.
enum class TRequestType : int32_t {
    SummonerInfoByNameM,
    SummonerInfoByNameS,
    SummonerInfoById,
    FreeChampions,
    ChampionMastery,
    RecentResults,
    RoleStats,
    Leagues,
    MatchList,
    PastSeasonTier,
    SpectatorGameInfo,
    Match,
    Grade,
};

// One source of answers. Every operation returns true on success and leaves what it could not
// fill as it was; the defaults answer false (a source that cannot serve a request type also
// says so in SupportsRequestType, so the facade never calls them).
class ILoLAPI {
  public:
    virtual ~ILoLAPI() = default;

    virtual bool SupportsRequestType(TRequestType Type) const = 0;
    virtual bool SupportsServer(const TServer& Server) const = 0;

    // Fills Account.Id, Account.AccountId, ProfileIconId and Level from Account.Name().
    virtual bool RetrieveSummonerInfoByName(TSummoner& Summoner) const;
    // Fills the name, AccountId, ProfileIconId and Level from Account.Id().
    virtual bool RetrieveSummonerInfoById(TSummoner& Summoner) const;
    // The source's description of the free champion rotation, whole.
    virtual bool RetrieveFreeChampions(const TServer& Server, Halix::TJson& FreeChampions) const;
    // MasteryLevel and MasteryScore of Summoner.Champion.
    virtual bool RetrieveChampionMastery(TSummoner& Summoner) const;
    virtual bool RetrieveRecentResults(TSummoner& Summoner) const;
    // RoleGames, and CurrentSeasonGame while it is unknown.
    virtual bool RetrieveRoleStats(TSummoner& Summoner) const;
    // The three queue ratings and the current season's wins and losses.
    virtual bool RetrieveLeagues(TSummoner& Summoner) const;
    // Adds the account's games that Collection does not contain yet.
    virtual bool RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection) const;
    // Tier and TierLoaded of that season's entry.
    virtual bool RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season) const;
    // GameInfo receives the source's description of the account's running game.
    virtual bool RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo) const;
    // Fills Match (GameId and Server set by the caller) from the source; MatchData helps to find
    // the user among the participants.
    virtual bool RetrieveMatch(TMatch& Match, const TMatchData& MatchData) const;
    virtual bool RetrieveGrade(TMatch& Match, const Halix::TJson& GradeData) const;

    // The list form of RetrieveSummonerInfoByName on this source: in order, bots skipped, stops
    // at the first failure; true when every summoner asked succeeded.
    bool RetrieveSummonerInfoByName(const std::vector<TSummoner*>& Summoners) const;
};

using TLoLAPIPtr = std::shared_ptr<const ILoLAPI>;

// The facade: class-level operations only.
class TLoLAPI {
  public:
    TLoLAPI() = delete;

    // The back-ends in the order they are asked.
    static std::vector<TLoLAPIPtr> RegisteredAPIs();
    static void RegisterAPI(TLoLAPIPtr API);
    // Forgets every back-end (exit, tests).
    static void ClearRegisteredAPIs();

    // Asks the back-ends in order that serve Server and Type, calling Call on each; stops at the
    // first true unless Type is MatchList (every back-end adds to the same list). The result is
    // the last one taken, false when no back-end was asked.
    static bool DispatchRequest(TRequestType Type, const TServer& Server,
                                const std::function<bool(const ILoLAPI&)>& Call);

    static bool Supports(const TServer& Server, TRequestType Type);
    static bool SupportsServer(const TServer& Server);

    // UTF-8 URL encoding for a path segment: unreserved characters kept, blanks as "%20", commas
    // unencoded, every other byte as "%XX".
    static std::string Encode(std::string_view Str);

    static bool RetrieveSummonerInfoByName(TSummoner& Summoner);
    // Each summoner dispatched on its own, bots skipped, stopping at the first failure.
    static bool RetrieveSummonerInfoByName(const std::vector<TSummoner*>& Summoners);
    static bool RetrieveSummonerInfoById(TSummoner& Summoner);
    // Fills Account.Id and Account.AccountId from its name (through the facade).
    static bool RetrieveSummonerId(TAccount& Account);
    static bool RetrieveFreeChampions(const TServer& Server, Halix::TJson& FreeChampions);
    static bool RetrieveChampionMastery(TSummoner& Summoner);
    static bool RetrieveRecentResults(TSummoner& Summoner);
    static bool RetrieveRoleStats(TSummoner& Summoner);
    static bool RetrieveLeagues(TSummoner& Summoner);
    // Every back-end of the region adds to Collection; always false, callers look at Collection.
    static bool RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection);
    static bool RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season);
    static bool RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo);
    // Match.GameId and Match.Server select the game. On success the replay's title, name and
    // upload flag and the user's name are carried over from MatchData, and the grade is added
    // where a source knows it.
    static bool RetrieveMatch(TMatch& Match, const TMatchData& MatchData);
    // The simple form for the match database: a match of MatchData's game (GameId, region from
    // MatchData.Account.Server), empty when no source has it.
    static std::optional<TMatch> RetrieveMatch(int64_t GameId, const TMatchData& MatchData);
    static bool RetrieveGrade(TMatch& Match, const Halix::TJson& GradeData);
};

// The start-up step "web API back-ends": registers the back-ends in their order; its teardown
// forgets them.
TStartupStep LoLAPIStep();

} // namespace Qorva
