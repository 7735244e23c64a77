/*
 * Serves JSON documents keyed by their path below "/lol", which the constructor fills from fixture
 * files and a generated champion rotation and which tests can then change under FLock. Every
 * request reaches Answer through the single route the constructor registers. Answer checks the
 * key, cuts the path down to the part after "/lol", and uses a queued scripted answer whose path
 * part matches before it falls back to Lookup. Lookup handles name lookups, single-champion
 * masteries, match-list filtering and the free-to-play filter, and otherwise needs an exact path.
 * Start points the deployment settings of each region at the server, and Stop (also run by the
 * destructor) clears them.
 */
#include "fakes/FakeWebApi.h"

#include "Halix/Utils/Strings.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"

#include <algorithm>
#include <stdexcept>

namespace Fakes {

namespace {

using TJson = TFakeWebApi::TJson;

// An empty text counts as a missing fixture and throws, so a broken test setup fails at
// construction rather than serving an empty document; malformed JSON throws from parse.
TJson LoadFixture(const std::string& Name)
{
    const std::string Text = TestSupport::ReadAll(TestSupport::FixturePath("webapi/" + Name));
    if (Text.empty())
        throw std::runtime_error("fake web API: missing fixture " + Name);
    return TJson::parse(Text);
}

// For example, ErrorBody(404, "Data not found") dumps as {"status":{"message":"Data not
// found","status_code":404}}; ordered_json keeps this key order.
TJson ErrorBody(int Status, const std::string& Message)
{
    return {{"status", {{"message", Message}, {"status_code", Status}}}};
}

// The constructor, AddSummoner and the by-name branch of Lookup all build the key here, so the
// three agree on its form.
std::string SummonerPath(int64_t Id)
{
    return "/summoner/v3/summoners/" + std::to_string(Id);
}

// Collects every value of a repeated query parameter, so "?queue=420&queue=440" gives {420, 440}.
// Text that is not a number becomes -1.
std::vector<int64_t> IntParams(const httplib::Params& Params, const std::string& Name)
{
    std::vector<int64_t> Values;
    auto [Begin, End] = Params.equal_range(Name);
    for (auto It = Begin; It != End; ++It)
        Values.push_back(Halix::StrToInt64Def(It->second, -1));
    return Values;
}

// The filters of the match list endpoint: queues, seasons, a start time and an index window.
TJson FilterMatchList(const TJson& List, const httplib::Params& Params)
{
    // A filter applies only when its parameter is present. Queue and season match any of the
    // listed values, while only the first beginTime is used.
    const auto Queues = IntParams(Params, "queue");
    const auto Seasons = IntParams(Params, "season");
    const auto BeginTimes = IntParams(Params, "beginTime");
    TJson Kept = TJson::array();
    for (const auto& M : List.value("matches", TJson::array())) {
        if (!Queues.empty() && std::find(Queues.begin(), Queues.end(), M.value("queue", -1)) == Queues.end())
            continue;
        if (!Seasons.empty() &&
            std::find(Seasons.begin(), Seasons.end(), M.value("season", -1)) == Seasons.end())
            continue;
        // A match without "timestamp" counts as 0, so it is dropped whenever the given beginTime
        // is positive.
        if (!BeginTimes.empty() && M.value("timestamp", int64_t{0}) < BeginTimes.front())
            continue;
        Kept.push_back(M);
    }
    const auto Begins = IntParams(Params, "beginIndex");
    const auto Ends = IntParams(Params, "endIndex");
    // Begin is clamped to [0, size] and End to [Begin, size], so out-of-range or inverted indexes
    // give a short or empty window instead of failing. With 5 kept matches, beginIndex=3 and
    // endIndex=100 give Begin 3 and End 5 (two matches); endIndex=1 gives End 3 (none).
    const int64_t Begin = std::clamp<int64_t>(Begins.empty() ? 0 : Begins.front(), 0, Kept.size());
    const int64_t End = std::clamp<int64_t>(Ends.empty() ? Kept.size() : Ends.front(), Begin, Kept.size());
    TJson Window = TJson::array();
    for (int64_t I = Begin; I < End; ++I)
        Window.push_back(Kept[static_cast<size_t>(I)]);
    // totalGames counts every match that passed the filters, not only those inside the window.
    return {{"matches", Window}, {"startIndex", Begin}, {"endIndex", End}, {"totalGames", Kept.size()}};
}

} // namespace

// Each fixture name is built from the recorded ids, and any missing file makes the constructor
// throw. The route is registered last; nothing is served until Start.
TFakeWebApi::TFakeWebApi(std::string Key) : FKey(std::move(Key))
{
    const std::string Id = std::to_string(RecordedSummonerId);
    const std::string AccountId = std::to_string(RecordedAccountId);
    const std::string GameId = std::to_string(RecordedGameId);
    FDocuments[SummonerPath(RecordedSummonerId)] = LoadFixture("summoner-v3_summoners_" + Id + ".json");
    FDocuments["/summoner/v3/summoners/by-account/" + AccountId] =
        LoadFixture("summoner-v3_summoners_by-account_" + AccountId + ".json");
    // The name map stores the folded form from InternalName, which the by-name lookup also
    // applies, so case and blanks in a requested name do not matter.
    FNames[Qorva::TAccount::InternalName(RecordedName)] = RecordedSummonerId;
    FDocuments["/league/v3/positions/by-summoner/" + Id] =
        LoadFixture("league-v3_positions_by-summoner_" + Id + ".json");
    FDocuments["/champion-mastery/v3/champion-masteries/by-summoner/" + Id] =
        LoadFixture("champion-mastery-v3_champion-masteries_by-summoner_" + Id + ".json");
    FDocuments["/champion-mastery/v3/scores/by-summoner/" + Id] =
        LoadFixture("champion-mastery-v3_scores_by-summoner_" + Id + ".json");
    // The match and timeline come from the same helpers AddGame uses, so derived games start from
    // identical documents.
    FDocuments["/match/v3/matches/" + GameId] = RecordedMatch();
    FDocuments["/match/v3/timelines/by-match/" + GameId] = RecordedTimeline();
    FDocuments["/match/v3/matchlists/by-account/" + AccountId] =
        LoadFixture("match-v3_matchlists_by-account_" + AccountId + ".json");
    FDocuments["/match/v3/matchlists/by-account/" + AccountId + "/recent"] =
        LoadFixture("match-v3_matchlists_by-account_" + AccountId + "_recent.json");
    FDocuments["/spectator/v3/active-games/by-summoner/" + Id] =
        LoadFixture("spectator-v3_active-games_by-summoner_" + Id + ".json");
    FDocuments["/spectator/v3/featured-games"] = LoadFixture("spectator-v3_featured-games.json");
    FDocuments["/static-data/v3/versions"] = LoadFixture("static-data/versions.json");
    FDocuments["/static-data/v3/maps"] = LoadFixture("static-data/maps_en_US.json");
    FDocuments["/static-data/v3/realms"] = LoadFixture("static-data/realms_euw.json");
    FDocuments["/static-data/v3/summoner-spells"] = LoadFixture("static-data/summoner_spells_en_US.json");
    // The rotation: the first fourteen champions of the program's table are free this week.
    TJson Champions = TJson::array();
    int32_t Index = 0;
    // Every champion is active and ranked-enabled; only freeToPlay differs, and Lookup's
    // freeToPlay filter reads exactly that flag.
    for (const auto& Champion : Qorva::ChampionTable().Champions())
        Champions.push_back({{"id", Champion.Key},
                             {"active", true},
                             {"botEnabled", false},
                             {"freeToPlay", Index++ < 14},
                             {"botMmEnabled", false},
                             {"rankedPlayEnabled", true}});
    FDocuments["/platform/v3/champions"] = {{"champions", Champions}};

    // The pattern accepts any lower-case letter-and-digit platform segment followed by "/lol/",
    // which is why BaseUrl lower-cases the platform name. The handler captures this.
    FServer.Get(R"(/[a-z0-9]+/lol/.*)", [this](const TRecordedRequest& Request, httplib::Response& Response) {
        Answer(Request, Response);
    });
}

TFakeWebApi::~TFakeWebApi()
{
    // Stop clears the deployment settings as well as stopping the server.
    Stop();
}

TJson TFakeWebApi::RecordedMatch()
{
    return LoadFixture("match-v3_matches_" + std::to_string(RecordedGameId) + ".json");
}

TJson TFakeWebApi::RecordedTimeline()
{
    return LoadFixture("match-v3_timelines_by-match_" + std::to_string(RecordedGameId) + ".json");
}

void TFakeWebApi::Start(const std::vector<std::string>& Regions)
{
    FServer.Start();
    // The regions are kept so Stop can clear the same setting keys later.
    FRegions = Regions;
    for (const auto& Region : Regions)
        Qorva::SetDeploymentValue(Qorva::DeploymentKey::RiotApiPrefix +
                                      Halix::UpperCase(Qorva::RiotNameOf(Region)),
                                  BaseUrl(Region));
    Qorva::SetDeploymentValue(Qorva::DeploymentKey::RiotApiKey, FKey);
}

void TFakeWebApi::Stop()
{
    for (const auto& Region : FRegions)
        Qorva::SetDeploymentValue(
            Qorva::DeploymentKey::RiotApiPrefix + Halix::UpperCase(Qorva::RiotNameOf(Region)), "");
    if (!FRegions.empty())
        Qorva::SetDeploymentValue(Qorva::DeploymentKey::RiotApiKey, "");
    // Clearing FRegions means a second Stop, such as an explicit Stop followed by the destructor,
    // writes no settings again.
    FRegions.clear();
    FServer.Stop();
}

std::string TFakeWebApi::BaseUrl(const Qorva::TServer& Server) const
{
    // A platform named "EUW1" gives the server URL with "/euw1" appended, matching the lower-case
    // segment the route expects.
    return FServer.Url("/" + Halix::LowerCase(Qorva::ServerNameOf(Server)));
}

void TFakeWebApi::SetDocument(const std::string& Path, TJson Doc)
{
    // FLock guards FDocuments, FNames and FScripts, which the handler reads through Lookup and
    // TakeScripted.
    std::lock_guard Lock(FLock);
    FDocuments[Path] = std::move(Doc);
}

TJson TFakeWebApi::Document(const std::string& Path) const
{
    std::lock_guard Lock(FLock);
    const auto It = FDocuments.find(Path);
    // Returns a copy, or a null JSON value when the path has no document.
    return It == FDocuments.end() ? TJson() : It->second;
}

void TFakeWebApi::AddSummoner(const std::string& Name, int64_t Id, int64_t AccountId, int32_t Level)
{
    // The icon is derived from the id, so id 123 gets icon 523. The same document is stored under
    // the id path and the account path, and it replaces any earlier summoner with that id.
    TJson Doc = {{"id", Id},
                 {"accountId", AccountId},
                 {"name", Name},
                 {"profileIconId", 500 + Id % 100},
                 {"revisionDate", 1501921027000},
                 {"summonerLevel", Level}};
    std::lock_guard Lock(FLock);
    FDocuments[SummonerPath(Id)] = Doc;
    FDocuments["/summoner/v3/summoners/by-account/" + std::to_string(AccountId)] = Doc;
    FNames[Qorva::TAccount::InternalName(Name)] = Id;
}

void TFakeWebApi::AddGame(int64_t GameId, const std::function<void(TJson& Match)>& Change)
{
    // Change runs before FLock is taken, so it may call Document or SetDocument without
    // deadlocking. Only the match gets the new gameId; the timeline is stored as recorded.
    TJson Match = RecordedMatch();
    Match["gameId"] = GameId;
    if (Change)
        Change(Match);
    std::lock_guard Lock(FLock);
    FDocuments["/match/v3/matches/" + std::to_string(GameId)] = std::move(Match);
    FDocuments["/match/v3/timelines/by-match/" + std::to_string(GameId)] = RecordedTimeline();
}

void TFakeWebApi::Script(const std::string& PathPart, std::vector<TAnswer> Answers)
{
    std::lock_guard Lock(FLock);
    auto& Queue = FScripts[PathPart];
    // New answers go after any still queued, so repeated Script calls on one part chain up.
    Queue.insert(Queue.end(), Answers.begin(), Answers.end());
}

size_t TFakeWebApi::RequestCount(std::string_view Part) const
{
    size_t Count = 0;
    // Matches against the full recorded path "/<platform>/lol/...", so Part may include the
    // platform segment.
    for (const auto& R : FServer.Requests())
        Count += R.Path.find(Part) != std::string::npos ? 1 : 0;
    return Count;
}

bool TFakeWebApi::TakeScripted(const std::string& Path, TAnswer& Answer)
{
    std::lock_guard Lock(FLock);
    // std::map iterates parts in lexicographic order and the first non-empty matching queue wins.
    // For "/match/v3/matches/1", a queue under "/match" is used before one under
    // "/match/v3/matches". Emptied queues stay in the map but are skipped.
    for (auto& [Part, Queue] : FScripts)
        if (!Queue.empty() && Path.find(Part) != std::string::npos) {
            Answer = Queue.front();
            Queue.pop_front();
            return true;
        }
    return false;
}

TJson TFakeWebApi::Lookup(const std::string& Path, const httplib::Params& Params, bool& Found) const
{
    std::lock_guard Lock(FLock);
    Found = true;
    static const std::string ByName = "/summoner/v3/summoners/by-name/";
    // The rest of the path is folded the same way the names were stored. Found is false when the
    // name is unknown or its summoner document is gone.
    if (Path.rfind(ByName, 0) == 0) {
        const auto It = FNames.find(Qorva::TAccount::InternalName(Path.substr(ByName.size())));
        if (It != FNames.end())
            if (const auto Doc = FDocuments.find(SummonerPath(It->second)); Doc != FDocuments.end())
                return Doc->second;
        Found = false;
        return {};
    }
    static const std::string Masteries = "/champion-mastery/v3/champion-masteries/by-summoner/";
    if (const size_t ByChampion = Path.find("/by-champion/");
        Path.rfind(Masteries, 0) == 0 && ByChampion != std::string::npos) {
        // "/by-champion/" is 13 characters long, so the remainder is the champion id. The text
        // before it is the path of the summoner's full mastery list, which is searched for the
        // entry with that championId.
        const int64_t Champion = Halix::StrToInt64Def(Path.substr(ByChampion + 13), -1);
        if (const auto Doc = FDocuments.find(Path.substr(0, ByChampion)); Doc != FDocuments.end())
            for (const auto& Entry : Doc->second)
                if (Entry.value("championId", int64_t{-1}) == Champion)
                    return Entry;
        Found = false;
        return {};
    }
    const auto Doc = FDocuments.find(Path);
    if (Doc == FDocuments.end()) {
        Found = false;
        return {};
    }
    // Both the full match list and the "/recent" list go through the filter, so with no parameters
    // they come back wrapped with startIndex, endIndex and totalGames.
    if (Path.rfind("/match/v3/matchlists/", 0) == 0)
        return FilterMatchList(Doc->second, Params);
    // Only a freeToPlay value of exactly "true" (the first one, if repeated) filters the list; any
    // other value returns every champion.
    if (Path == "/platform/v3/champions" && Params.count("freeToPlay") &&
        Params.find("freeToPlay")->second == "true") {
        TJson Free = TJson::array();
        for (const auto& C : Doc->second["champions"])
            if (C.value("freeToPlay", false))
                Free.push_back(C);
        return {{"champions", Free}};
    }
    return Doc->second;
}

void TFakeWebApi::Answer(const TRecordedRequest& Request, httplib::Response& Response)
{
    const auto Json = [&](int Status, const TJson& Body) {
        Response.status = Status;
        Response.set_content(Body.dump(), "application/json;charset=utf-8");
    };
    const auto Key = Request.Params.find("api_key");
    // The key is accepted either as the api_key query parameter or the X-Riot-Token header.
    // Because this check comes first, a request with a wrong key neither consumes nor receives a
    // scripted answer.
    const bool KeyOk =
        (Key != Request.Params.end() && Key->second == FKey) || Request.Header("X-Riot-Token") == FKey;
    if (!KeyOk) {
        Json(403, ErrorBody(403, "Forbidden"));
        return;
    }
    const size_t Lol = Request.Path.find("/lol/");
    // The route guarantees "/lol/" is present. Lol + 4 keeps the slash after "lol", so
    // "/euw1/lol/summoner/v3/summoners/1" becomes "/summoner/v3/summoners/1".
    const std::string Path = Request.Path.substr(Lol + 4);
    TAnswer Scripted;
    if (TakeScripted(Path, Scripted)) {
        // When Sleep reports false, the handler returns without setting Response.
        if (Scripted.Delay.count() > 0 && !FServer.Sleep(Scripted.Delay))
            return;
        // A body takes precedence over a status-only error. A script with Status 0 and no body
        // falls through to the normal lookup after its delay.
        if (!Scripted.Body.empty()) {
            Response.status = Scripted.Status == 0 ? 200 : Scripted.Status;
            Response.set_content(Scripted.Body, "application/json;charset=utf-8");
            return;
        }
        if (Scripted.Status != 0) {
            // Only 429 gets its own message; every other scripted status shares one text.
            Json(Scripted.Status, ErrorBody(Scripted.Status, Scripted.Status == 429 ? "Rate limit exceeded"
                                                                                    : "Scripted failure"));
            return;
        }
    }
    bool Found = false;
    const TJson Doc = Lookup(Path, Request.Params, Found);
    if (!Found) {
        Json(404, ErrorBody(404, "Data not found"));
        return;
    }
    Json(200, Doc);
}

} // namespace Fakes
