#pragma once
// The publisher's public web API (v3 endpoints) as a back-end of the facade. The address of each
// region and the API key are deployment settings (Qorva/Utils/Deployment.h):
//   RiotApiHostSuffix  host suffix after the lower-case platform id ("https://euw1" + suffix)
//   RiotApi.<CODE>     a region's whole base address instead (CODE = short code in upper case)
//   RiotApiKey         the key (secret: never logged, never in a message, never saved)
// A request makes up to Attempts tries, RetryWaitMs apart; a 404 ends them at once. Each request
// logs one line with its time, its last status and its URL up to the key.
#include "Halix/Utils/Json.h"
#include "Qorva/LoLAPI/LoLAPI.h"

#include <cstdint>
#include <string>

namespace Qorva {

namespace DeploymentKey {
inline constexpr const char* RiotApiHostSuffix = "RiotApiHostSuffix";
inline constexpr const char* RiotApiPrefix = "RiotApi.";
} // namespace DeploymentKey

struct TRiotAPIOptions {
    int32_t Attempts = 3;
    int32_t RetryWaitMs = 5000; // between attempts
    int32_t ReadTimeoutMs = 5000;
};

class TRiotAPI : public ILoLAPI {
  public:
    TRiotAPI() = default;
    // Tests shorten the waits; the logic stays the same.
    explicit TRiotAPI(TRiotAPIOptions Options) : FOptions(Options) {}

    bool SupportsRequestType(TRequestType Type) const override;
    // The regions the web API serves (euw, eune, na, br, lan, las, tr, ru, oce, kr, jp), once
    // its address and key are configured.
    bool SupportsServer(const TServer& Server) const override;

    bool RetrieveSummonerInfoByName(TSummoner& Summoner) const override;
    bool RetrieveSummonerInfoById(TSummoner& Summoner) const override;
    bool RetrieveFreeChampions(const TServer& Server, Halix::TJson& FreeChampions) const override;
    bool RetrieveChampionMastery(TSummoner& Summoner) const override;
    bool RetrieveRoleStats(TSummoner& Summoner) const override;
    bool RetrieveLeagues(TSummoner& Summoner) const override;
    bool RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection) const override;
    bool RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season) const override;
    bool RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo) const override;
    bool RetrieveMatch(TMatch& Match, const TMatchData& MatchData) const override;
    using ILoLAPI::RetrieveSummonerInfoByName;

    // Static data of the "na" region: "/static-data/v3/" + Path with Params and the version.
    Halix::TJson GetStaticData(const std::string& Path, const std::string& Params = {},
                               const std::string& Version = {}) const;
    Halix::TJson GetVersions() const;

    // GET "/lol" + Path on Server's address; the reply, or an empty object after the attempts.
    // Status receives the last HTTP status (0 when none came).
    Halix::TJson Request(const std::string& Path, const TServer& Server, bool StopOn404 = true,
                         const std::string& Params = {}, int32_t* Status = nullptr) const;
    // The base address of a region ("https://euw1.example" or its override), empty when the web
    // API is not configured for it.
    static std::string BaseAddress(const TServer& Server);

  private:
    TRiotAPIOptions FOptions;
};

} // namespace Qorva
