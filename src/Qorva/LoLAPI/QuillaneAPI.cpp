/*
 * Talks to the maker's web service over HTTP and builds the replay bucket. QueryService is the
 * single GET path used by RetrieveMatchList, GetItems and GetVersions. It returns an empty JSON
 * object on any failure and logs the elapsed time and status of each request. RetrieveMatchList
 * turns the search answer into TMatchData entries and replay regions in a TMatchCollection,
 * checking timestamps with SharedReplayDate. CreateSharedReplay posts a form to the same base
 * address, and ReplayBucket caches one S3 bucket behind a function-local mutex.
 */
#include "Qorva/LoLAPI/QuillaneAPI.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Http.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/MakerServices.h"

#include <chrono>
#include <mutex>

namespace Qorva {

namespace {

Halix::THttpClient NewServiceClient()
{
    // Each call gets its own client with a 5000 ms read timeout, tied to the calling thread's stop
    // token.
    auto Client = Halix::NewHttpClient();
    Client.ReadTimeout = 5000;
    Client.SetStopToken(Halix::CurrentStopToken());
    return Client;
}

} // namespace

Halix::TJson TQuillaneAPI::QueryService(const std::string& Path)
{
    Halix::TJson Result = Halix::TJson::object();
    const std::string Base = MakerServiceURL();
    // An unset base address returns the empty object without any network request; the missing
    // setting is logged through LogUnconfiguredOnce.
    if (Base.empty()) {
        LogUnconfiguredOnce("Replay service", DeploymentKey::MakerServiceURL);
        return Result;
    }
    auto Client = NewServiceClient();
    const auto Start = std::chrono::steady_clock::now();
    const auto Response = Client.Get(Base + Path);
    if (Response.Ok()) {
        // A successful response whose body is not JSON still yields the empty object, which
        // callers cannot tell apart from a failure.
        if (auto Parsed = Halix::JsonParse(Response.Body))
            Result = std::move(*Parsed);
    } else if (Response.Status >= 400) {
        // A 404 is not logged, but other error statuses are. Any other failed response, including
        // one with no HTTP status, is logged as a network error.
        if (Response.Status != 404)
            Halix::Log("Unknown replay API HTTP exception (HTTP " + std::to_string(Response.Status) +
                       "): " + Response.Error);
    } else {
        Halix::Log("General replay API exception (network): " + Response.Error);
    }
    const auto Elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start)
            .count();
    // The timing line is written for every request that was sent, whether it succeeded or not.
    Halix::Log("Quillane API: " + std::to_string(Elapsed) + "ms (" + std::to_string(Response.Status) +
               "):  " + Path);
    return Result;
}

Halix::TDateTime TQuillaneAPI::SharedReplayDate(int64_t Timestamp)
{
    // Replays are shared now, so the upper bound follows the clock (a day of slack for zones).
    const int64_t Latest = Halix::ToUnixSeconds(Halix::NowUtc()) + 86400;
    // Example: with the clock at T, T + 86400 is accepted and T + 86401 gives an empty date.
    // Values below the fixed lower bound, including 0 and negatives, are empty too.
    if (Timestamp < 1200000000 || Timestamp > Latest)
        return {};
    return Halix::FromUnixSeconds(Timestamp);
}

bool TQuillaneAPI::RetrieveMatchList(const TAccount& Account, TMatchCollection& Collection)
{
    // Accounts without a positive id are refused before any request, since the search results are
    // matched against Account.Id().
    if (Account.Id() <= 0)
        return false;
    const Halix::TJson Answer = QueryService("/api/search?query=" + Halix::UrlEncode(Account.Name()));
    // A missing "status" reads as "error", so the empty object from a failed query returns false.
    if (Halix::JsonStr(Answer, "status", "error") != "success")
        return false;
    for (const auto& Replay : Halix::JsonArray(Answer, "data")) {
        const int64_t GameId = Halix::JsonInt64(Replay, "replay.riot_id");
        const std::string Region = Halix::JsonStr(Replay, "replay.region");
        // Games already in the collection are left untouched, so data they got elsewhere is kept.
        if (!Collection.Matches.contains(GameId)) {
            int32_t Position = 0;
            for (const auto& Summoner : Halix::JsonArray(Replay, "summoners")) {
                // Position counts summoners from 1 in listed order, so an account that is the
                // third entry gets UserId 3.
                ++Position;
                if (Halix::JsonInt64(Summoner, "summoner_id") != Account.Id())
                    continue;
                TMatchData Data;
                Data.ChampId = Halix::JsonInt(Summoner, "champion_id");
                // The service's team number is scaled by 100: team 1 gives TeamId 100 and team 2
                // gives 200.
                Data.TeamId = Halix::JsonInt(Summoner, "team") * 100;
                Data.UserId = Position;
                Data.Date = SharedReplayDate(Halix::JsonInt64(Replay, "timestamp"));
                Data.Account = TAccount::Create(Account.Name(), Region, Account.Id());
                Data.Title = Halix::JsonStr(Replay, "name");
                Data.Uploaded = true;
                Collection.Matches[GameId] = std::move(Data);
                // Only the first summoner entry with the account's id is used.
                break;
            }
        }
        // The region is recorded for every listed game, even when the account was not among its
        // summoners or the match was already known. An existing region is never replaced.
        if (!Collection.Replays.contains(GameId))
            Collection.Replays[GameId] = Region;
    }
    return true;
}

Halix::TJson TQuillaneAPI::GetItems()
{
    return QueryService("/assets/api/items.txt");
}

Halix::TJson TQuillaneAPI::GetVersions()
{
    return QueryService("/assets/api/versions.txt");
}

bool TQuillaneAPI::CreateSharedReplay(const std::string& MetadataJson, const std::string& ScreenshotBase64,
                                      std::string* Error)
{
    const std::string Base = MakerServiceURL();
    if (Base.empty()) {
        LogUnconfiguredOnce("Replay service", DeploymentKey::MakerServiceURL);
        if (Error)
            *Error = std::string(DeploymentKey::MakerServiceURL) + " is not configured";
        return false;
    }
    // Both fields are URL-encoded into one form body; the screenshot field is left out when no
    // Base64 text is given.
    std::string Form = "data=" + Halix::UrlEncode(MetadataJson);
    if (!ScreenshotBase64.empty())
        Form += "&screenshot=" + Halix::UrlEncode(ScreenshotBase64);
    auto Client = NewServiceClient();
    const auto Response = Client.Post(Base + "/api/create", Form, "application/x-www-form-urlencoded");
    // Error is written only on failure, and only when a pointer was passed.
    if (!Response.Ok() && Error)
        *Error = Response.Error;
    return Response.Ok();
}

std::shared_ptr<Halix::TS3Bucket> ReplayBucket()
{
    static std::mutex Lock;
    static std::shared_ptr<Halix::TS3Bucket> Bucket;
    // The mutex makes the first-use check and the construction run once, even with concurrent
    // callers.
    std::lock_guard Guard(Lock);
    // Only a built bucket is cached. While a setting is empty, each call checks the settings
    // again; once built, the bucket is reused even if the settings change later.
    if (Bucket)
        return Bucket;
    for (const char* Key : {DeploymentKey::S3Endpoint, DeploymentKey::S3AccessKeyId,
                            DeploymentKey::S3SecretKey, DeploymentKey::S3BucketName})
        if (DeploymentValue(Key).empty()) {
            LogUnconfiguredOnce("Replay bucket", Key);
            return nullptr;
        }
    Bucket = std::make_shared<Halix::TS3Bucket>(
        DeploymentValue(DeploymentKey::S3Endpoint), DeploymentValue(DeploymentKey::S3AccessKeyId),
        DeploymentValue(DeploymentKey::S3SecretKey), DeploymentValue(DeploymentKey::S3BucketName));
    return Bucket;
}

} // namespace Qorva
