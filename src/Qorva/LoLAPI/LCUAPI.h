#pragma once
// The League client's local REST API: the facade's second back-end (it serves only the region
// the client is logged in on) and the operations only the client offers (login, grades, icons,
// replays, highlights).
//
// Every request is made by its own HTTP client: https://127.0.0.1:<LCUInfo().Port>, basic
// authentication "riot" with the client's password, TLS 1.2 only, 20 s connect and read
// time-outs, and the certificate verified against the client's root certificate (the deployment
// setting LeagueClientRootCertificate). Requests never throw; a failure gives an empty answer and
// a false result. Each request logs one timing line; an error status other than 404 on the first
// login request is no exception, anything else that fails is logged as one. The password never
// reaches the log. Any worker thread; requests run in parallel.
#include "Halix/Utils/Json.h"
#include "Qorva/LoLAPI/LoLAPI.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Qorva {

struct TStartupStep;

class TLCUAPI : public ILoLAPI {
  public:
    // Everything but the spectator game info, which the web API answers.
    bool SupportsRequestType(TRequestType Type) const override;
    // The client's folder exists, the client is logged in, and Server is the user's own region.
    bool SupportsServer(const TServer& Server) const override;

    bool RetrieveSummonerInfoByName(TSummoner& Summoner) const override;
    bool RetrieveSummonerInfoById(TSummoner& Summoner) const override;
    // The free champions of the user's own inventory (Server is not used): {"champions": [...]}.
    bool RetrieveFreeChampions(const TServer& Server, Halix::TJson& FreeChampions) const override;
    bool RetrieveChampionMastery(TSummoner& Summoner) const override;
    bool RetrieveRecentResults(TSummoner& Summoner) const override;
    bool RetrieveRoleStats(TSummoner& Summoner) const override;
    bool RetrieveLeagues(TSummoner& Summoner) const override;
    bool RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection) const override;
    bool RetrievePastSeasonTier(TSummoner& Summoner, int32_t Season) const override;
    // The game-flow session as the web API's game info (the form the current game reads).
    bool RetrieveSpectatorGameInfo(TAccount& Account, Halix::TJson& GameInfo) const override;
    bool RetrieveMatch(TMatch& Match, const TMatchData& MatchData) const override;
    bool RetrieveGrade(TMatch& Match, const Halix::TJson& GradeData) const override;
    using ILoLAPI::RetrieveSummonerInfoByName;

    // ---- Only the client ----

    // The logged-in summoner into Account (name and id through its notifying setters, AccountId,
    // and the client's region); false while nobody is logged in.
    static bool RetrieveLoginSummonerData(TAccount& Account);
    // The client's end-of-game deltas ({"deltas": [...]}).
    static Halix::TJson GetAvailableGrades();
    // The game of the first delta at most 10 minutes old.
    static bool RetrieveRecentGameId(int64_t& GameId);
    static bool ReplaysAvailable();
    static std::string GetReplayDownloadURL(int64_t GameId);
    // The client's highlights folder with a trailing separator (a folder of this file system when
    // the client's Wine prefix holds it); empty when the client does not say.
    static std::string GetHighlightsPath();
    static int32_t GetSummonerIcon(); // -1 when unknown
    static bool SetSummonerIcon(int32_t IconId);
    static std::vector<int32_t> GetAvailableSummonerIcons(int64_t SummonerId);
    // The first named player of the client's running game when its id is Id; else empty.
    static std::string GetSummonerNameFromActiveGame(int64_t Id);

    // ---- The request core ----

    // Method "GET" or "PUT" on Path. The answer's body ("success" for a PUT that raised no error),
    // empty on any failure. Status receives the HTTP status (0 when none came). A 404 is not
    // logged when LogAlways is false.
    static std::string Request(const std::string& Method, const std::string& Path,
                               const std::string& Body = {}, bool LogAlways = true,
                               int32_t* Status = nullptr);
    // GET Path as JSON; an empty or unparsable answer is an empty object.
    static Halix::TJson RequestJson(const std::string& Path, bool LogAlways = true);
};

// The start-up step "League client": the League client as the facade's second back-end (after the
// web API's step) and the current game's credentials event; at exit the event socket is closed.
TStartupStep LeagueClientStep();

} // namespace Qorva
