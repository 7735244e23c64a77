#pragma once
// The maker's replay web service on 127.0.0.1, with answers in the shape the service gives:
// "/api/search?query=<name>" (a list of shared replays), "/assets/api/items.txt",
// "/assets/api/versions.txt" and "/api/create" (recorded, answered "ok", or 500 when made to fail). Searches
// for names it does not know answer {"status":"success","data":[]}.
#include "fakes/FakeHttpServer.h"

#include <atomic>
#include <map>
#include <string>

namespace Fakes {

class TFakeReplayService {
  public:
    TFakeReplayService();

    // The search answer (a JSON text) for a summoner name, as the service decoded the query.
    void SetSearchAnswer(const std::string& Name, std::string Json) { FSearch[Name] = std::move(Json); }
    void Start() { FServer.Start(); }
    // "/api/create" answers 500 while set.
    void SetCreateFailing(bool Value) { FCreateFailing = Value; }
    TFakeHttpServer& Server() { return FServer; }
    std::string BaseUrl() const { return FServer.BaseUrl(); }

    // A search answer with one shared replay of game GameId in Region, titled Title, shared at
    // Timestamp, with the players (summoner id, champion key, team 1 or 2) in that order.
    struct TPlayer {
        int64_t SummonerId;
        int32_t ChampionId;
        int32_t Team;
    };
    static std::string SharedReplay(int64_t GameId, const std::string& Region, const std::string& Title,
                                    int64_t Timestamp, const std::vector<TPlayer>& Players);
    // SharedReplay entries (as returned above) joined into one successful answer.
    static std::string SearchAnswer(const std::vector<std::string>& Replays);

  private:
    TFakeHttpServer FServer;
    std::map<std::string, std::string> FSearch;
    std::atomic<bool> FCreateFailing{false};
};

} // namespace Fakes
