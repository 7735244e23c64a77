/*
 * Answers the replay service's requests from fixed item and version lists, a map of search answers
 * per summoner name, and a switch that makes "/api/create" fail. SharedReplay and SearchAnswer
 * build answer texts in the service's shape for tests to register with SetSearchAnswer before or
 * while the server runs. The handlers read FSearch and FCreateFailing on the HTTP server's
 * threads.
 */
#include "fakes/FakeReplayService.h"

#include "Halix/Utils/Json.h"

namespace Fakes {

namespace {

// The first items of the list, in the service's layout (item id -> name and price).
constexpr const char* Items =
    R"({"type":"item","version":"8.9.1","data":{)"
    R"("1001":{"name":"Boots of Speed","gold":{"base":300,"total":300,"sell":210}},)"
    R"("3082":{"name":"Warden's Mail","gold":{"base":400,"total":1000,"sell":700}}}})";
constexpr const char* Versions = R"(["8.9.1","8.8.2","8.8.1","8.7.1","8.6.1","8.5.2"])";

} // namespace

TFakeReplayService::TFakeReplayService()
{
    FServer.Get("/api/search", [this](const TRecordedRequest& R, httplib::Response& Res) {
        // A request without a query parameter is looked up as an empty name; names without a
        // registered answer get a successful answer with an empty list.
        const auto It = R.Params.find("query");
        const std::string Name = It == R.Params.end() ? std::string() : It->second;
        const auto Found = FSearch.find(Name);
        Res.set_content(Found == FSearch.end() ? SearchAnswer({}) : Found->second, "application/json");
    });
    FServer.Get("/assets/api/items.txt", [](const TRecordedRequest&, httplib::Response& Res) {
        Res.set_content(Items, "text/plain");
    });
    FServer.Get("/assets/api/versions.txt", [](const TRecordedRequest&, httplib::Response& Res) {
        Res.set_content(Versions, "text/plain");
    });
    FServer.Post("/api/create", [this](const TRecordedRequest&, httplib::Response& Res) {
        // The failure switch is atomic, so a test can flip it while a request is being answered.
        if (FCreateFailing) {
            Res.status = 500;
            Res.set_content("database error", "text/plain");
            return;
        }
        Res.set_content("ok", "text/plain");
    });
}

std::string TFakeReplayService::SharedReplay(int64_t GameId, const std::string& Region,
                                             const std::string& Title, int64_t Timestamp,
                                             const std::vector<TPlayer>& Players)
{
    // The service's own id is the last five digits of the game id, for example 1234567890 gives
    // 67890. The file name joins game id and region: "replays/replay_1234567890_NA1.lrf".
    Halix::TJson Replay = {{"id", GameId % 100000},
                           {"name", Title},
                           {"timestamp", Timestamp},
                           {"views", 12},
                           {"replay",
                            {{"riot_id", GameId},
                             {"region", Region},
                             {"file", "replays/replay_" + std::to_string(GameId) + "_" + Region + ".lrf"}}},
                           {"summoners", Halix::TJson::array()}};
    // Players keep the order given; every name is "x".
    for (const auto& P : Players)
        Replay["summoners"].push_back(
            {{"summoner_id", P.SummonerId}, {"champion_id", P.ChampionId}, {"team", P.Team}, {"name", "x"}});
    return Replay.dump();
}

std::string TFakeReplayService::SearchAnswer(const std::vector<std::string>& Replays)
{
    std::string Data;
    // Entries are joined with commas, so no entries gives {"status":"success","data":[]}.
    for (const auto& R : Replays)
        Data += (Data.empty() ? "" : ",") + R;
    return R"({"status":"success","data":[)" + Data + "]}";
}

} // namespace Fakes
