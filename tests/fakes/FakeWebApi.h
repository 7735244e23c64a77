#pragma once
// A stand-in for the publisher's web API (v3 endpoints) on a loopback port. Each region gets its
// own base address, "http://127.0.0.1:<port>/<platform id>", so a test sees which region a
// request went to. It answers with the recorded documents of tests/fixtures/webapi (a summoner,
// his league positions and masteries, a full match with its timeline, match lists, an active
// game, featured games, static data) and with documents a test adds or derives. A request
// without the right key gets 403; an unknown path 404. A test can script the next answers of a
// path: an error status, a delay, or the normal answer after a delay.
#include "Qorva/Classes/Server.h"
#include "fakes/FakeHttpServer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace Fakes {

class TFakeWebApi {
  public:
    using TJson = nlohmann::ordered_json;

    // The recorded player: "I am TheKronnY", summoner 30904166, account 35545652 (EUN1).
    static constexpr int64_t RecordedSummonerId = 30904166;
    static constexpr int64_t RecordedAccountId = 35545652;
    static constexpr int64_t RecordedGameId = 1730730260;
    static constexpr const char* RecordedName = "I am TheKronnY";

    // A key in the publisher's format (vendor prefix, hyphen, UUID).
    explicit TFakeWebApi(std::string Key = "RGAPI-7b1c4f2e-93d5-4a8e-b0c6-5f2d8e1a9c34");
    ~TFakeWebApi();

    // Serves on a free loopback port and points the deployment settings of Regions (short codes)
    // at it, with the key; other regions stay unconfigured. Stop() or the destructor removes the
    // settings again.
    void Start(const std::vector<std::string>& Regions = {"euw", "eune", "na"});
    void Stop();
    const std::string& Key() const { return FKey; }
    std::string BaseUrl(const Qorva::TServer& Server) const;

    // A document at a path below "/lol" ("/match/v3/matches/1"), replacing what was there.
    void SetDocument(const std::string& Path, TJson Doc);
    TJson Document(const std::string& Path) const;
    // A summoner findable by name (case and blanks ignored), id and account id.
    void AddSummoner(const std::string& Name, int64_t Id, int64_t AccountId, int32_t Level = 30);
    // A further game derived from the recorded one: same players and timeline, another id;
    // Change edits the match document before it is stored.
    void AddGame(int64_t GameId, const std::function<void(TJson& Match)>& Change = {});
    static TJson RecordedMatch();
    static TJson RecordedTimeline();

    // The next requests whose path (below "/lol") contains PathPart get these answers in order:
    // Status 0 is the normal answer, anything else that status; Delay comes first either way.
    // A Body replaces the answer's body as it is (with status 200 when Status is 0).
    struct TAnswer {
        TAnswer(int StatusValue = 0, std::chrono::milliseconds DelayValue = {}, std::string BodyValue = {})
            : Status(StatusValue), Delay(DelayValue), Body(std::move(BodyValue))
        {
        }
        int Status;
        std::chrono::milliseconds Delay;
        std::string Body;
    };
    void Script(const std::string& PathPart, std::vector<TAnswer> Answers);

    // What was asked; Path is "/<platform>/lol/...".
    std::vector<TRecordedRequest> Requests() const { return FServer.Requests(); }
    // Requests whose path contains Part.
    size_t RequestCount(std::string_view Part) const;

  private:
    void Answer(const TRecordedRequest& Request, httplib::Response& Response);
    bool TakeScripted(const std::string& Path, TAnswer& Answer);
    TJson Lookup(const std::string& Path, const httplib::Params& Params, bool& Found) const;

    std::string FKey;
    TFakeHttpServer FServer;
    std::vector<std::string> FRegions;
    mutable std::mutex FLock;
    std::map<std::string, TJson> FDocuments; // path below "/lol" -> document
    std::map<std::string, int64_t> FNames;   // folded name -> summoner id
    std::map<std::string, std::deque<TAnswer>> FScripts;
};

} // namespace Fakes
