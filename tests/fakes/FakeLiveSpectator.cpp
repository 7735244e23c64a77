/*
 * Serves a game's spectator feed from a replay file as if the game were live: the constructor
 * loads every chunk and key frame into memory and registers one handler on a TFakeHttpServer. From
 * Start, AvailableChunks publishes one more chunk per interval and AvailableKeyFrames publishes
 * key frames in proportion. Tests can make chunks or key frames fail, answer chunk info with "{}"
 * or answer 503 for a while. Every request is logged with its time, and all of this state is
 * guarded by FLock because handlers run on server threads.
 */
#include "fakes/FakeLiveSpectator.h"

#include "Qorva/Classes/Server.h"
#include "Qorva/Replays/LRFReplay.h"

#include <algorithm>
#include <stdexcept>

namespace Fakes {

namespace {
const std::string Consumer = "/observer-mode/rest/consumer/";

// Returns the number just before "/token": for "getKeyFrame/P/1/7/token" it finds "/token", then
// the slash before "7", and gives 7; a missing "/token" or a non-number gives -1.
int32_t IdBeforeToken(const std::string& Path)
{
    const size_t End = Path.rfind("/token");
    const size_t Start = End == std::string::npos || End == 0 ? std::string::npos : Path.rfind('/', End - 1);
    if (Start == std::string::npos)
        return -1;
    try {
        return std::stoi(Path.substr(Start + 1, End - Start - 1));
    } catch (...) {
        return -1;
    }
}
} // namespace

// Throws when the file cannot be read or holds no chunk.
TFakeLiveSpectator::TFakeLiveSpectator(const std::string& LrfFile, std::chrono::milliseconds ChunkInterval)
    : FInterval(ChunkInterval)
{
    Qorva::TLRFReplay Replay(LrfFile);
    if (!Replay.Load(Qorva::TReplayAccess::Read))
        throw std::runtime_error("cannot read " + LrfFile + ": " + Replay.LoadError());
    FGameId = Replay.GameId;
    FPlatform = Qorva::ServerNameOf(Replay.Server);
    FKey = Replay.SpectatorKey;
    // A fixed version string is served when the replay stores none.
    FVersion = Replay.ObserverVersion.empty() ? "1.82.0" : Replay.ObserverVersion;
    Halix::TJson Meta = Replay.SpectatorMetaData;
    // Metadata holding a "default" key is replaced by the replay's default metadata before
    // serving.
    if (Meta.contains("default"))
        Meta = Replay.DefaultSpectatorMetaData();
    FMetaText = Meta.dump();
    FEndStartup = Replay.EndStartupChunkId;
    FStartGame = Replay.StartGameChunkId;
    // The replay's own order is the publication order used by AvailableChunks and
    // AvailableKeyFrames.
    for (int32_t Id : Replay.ChunkIds()) {
        FChunks[Id] = Replay.GetChunk(Id);
        FChunkOrder.push_back(Id);
    }
    for (int32_t Id : Replay.KeyFrameIds()) {
        FKeyFrames[Id] = Replay.GetKeyFrame(Id);
        FKeyFrameOrder.push_back(Id);
    }
    if (FChunkOrder.empty())
        throw std::runtime_error(LrfFile + " holds no chunk");
    FHttp.Get(Consumer + ".*", [this](const TRecordedRequest& Request, httplib::Response& Response) {
        Handle(Request, Response);
    });
}

// Times above 0 fail that many requests, 0 fails none, and a negative count fails every request,
// since ServeBlob only counts positive values down.
void TFakeLiveSpectator::FailChunk(int32_t Id, int32_t Times)
{
    std::lock_guard Lock(FLock);
    FChunkFailures[Id] = Times;
}

void TFakeLiveSpectator::FailKeyFrame(int32_t Id, int32_t Times)
{
    std::lock_guard Lock(FLock);
    FKeyFrameFailures[Id] = Times;
}

// The next Count chunk-info requests answer "{}".
void TFakeLiveSpectator::EmptyInfoAnswers(int32_t Count)
{
    std::lock_guard Lock(FLock);
    FEmptyInfo = Count;
}

// Until the deadline every request is logged and answered 503.
void TFakeLiveSpectator::GoAway(std::chrono::milliseconds Duration)
{
    std::lock_guard Lock(FLock);
    FAwayUntil = std::chrono::steady_clock::now() + Duration;
}

void TFakeLiveSpectator::Start()
{
    {
        std::lock_guard Lock(FLock);
        // The publication schedule counts from this moment.
        FStart = std::chrono::steady_clock::now();
    }
    FHttp.Start();
}

std::vector<std::chrono::steady_clock::time_point>
TFakeLiveSpectator::RequestTimes(const std::string& PathPart) const
{
    std::lock_guard Lock(FLock);
    std::vector<std::chrono::steady_clock::time_point> Times;
    for (const auto& [Path, Time] : FLog)
        if (Path.find(PathPart) != std::string::npos)
            Times.push_back(Time);
    return Times;
}

size_t TFakeLiveSpectator::AvailableChunks() const
{
    const auto Elapsed = std::chrono::steady_clock::now() - FStart;
    // Interval is clamped to at least 1 ms, and one chunk is out from the start: with 1000 ms and
    // 2500 ms elapsed, 2 steps give 3 chunks, capped at the total.
    const auto Steps = static_cast<size_t>(Elapsed / std::max(FInterval, std::chrono::milliseconds(1)));
    return std::min(FChunkOrder.size(), Steps + 1);
}

size_t TFakeLiveSpectator::AvailableKeyFrames(size_t Chunks) const
{
    if (Chunks >= FChunkOrder.size())
        return FKeyFrameOrder.size();
    // Key frames follow chunks in proportion, rounded down: 10 key frames, 40 chunks and 12
    // published give 10*12/40 = 3.
    return FKeyFrameOrder.size() * Chunks / FChunkOrder.size();
}

bool TFakeLiveSpectator::ServeBlob(std::map<int32_t, int32_t>& Failures, int32_t Id)
{
    const auto It = Failures.find(Id);
    if (It == Failures.end() || It->second == 0)
        return true;
    if (It->second > 0)
        --It->second;
    return false;
}

void TFakeLiveSpectator::Handle(const TRecordedRequest& Request, httplib::Response& Response)
{
    const std::string Path = Request.Path.substr(Consumer.size());
    const std::string Game = FPlatform + "/" + std::to_string(FGameId) + "/";
    std::lock_guard Lock(FLock);
    const auto Now = std::chrono::steady_clock::now();
    // Logged before the away check, so 503 requests also show in RequestTimes.
    FLog.emplace_back(Path, Now);
    if (Now < FAwayUntil) {
        Response.status = 503;
        return;
    }
    const size_t Chunks = AvailableChunks();
    const size_t KeyFrames = AvailableKeyFrames(Chunks);
    auto Text = [&Response](const std::string& Body, const char* Type) {
        Response.status = 200;
        Response.set_content(Body, Type);
    };
    if (Path == "version") {
        Text(FVersion, "text/plain");
    } else if (Path.rfind("getGameMetaData/" + Game, 0) == 0) {
        Text(FMetaText, "application/json");
    } else if (Path.rfind("getLastChunkInfo/" + Game, 0) == 0) {
        if (FEmptyInfo > 0) {
            --FEmptyInfo;
            Text("{}", "application/json");
            return;
        }
        // Once every chunk is out, the wait is 0 and endGameChunkId names the last chunk; before
        // that the wait runs to the next step: 3 chunks at 1000 ms and 2500 ms elapsed give 500.
        const bool Ended = Chunks == FChunkOrder.size();
        const auto Next = FStart + FInterval * static_cast<int64_t>(Chunks);
        const auto Wait =
            Ended ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(Next - Now).count();
        // Chunks is at least 1 because the constructor rejects an empty replay, so Chunks - 1 is a
        // valid index.
        Halix::TJson Info = {{"chunkId", FChunkOrder[Chunks - 1]},
                             {"availableSince", 0},
                             {"nextAvailableChunk", std::max<int64_t>(Wait, 0)},
                             {"keyFrameId", KeyFrames == 0 ? 0 : FKeyFrameOrder[KeyFrames - 1]},
                             {"nextChunkId", FChunkOrder[Chunks - 1] + 1},
                             {"endStartupChunkId", FEndStartup},
                             {"startGameChunkId", FStartGame},
                             {"endGameChunkId", Ended ? FChunkOrder.back() : 0},
                             {"duration", FInterval.count()}};
        Text(Info.dump(), "application/json");
    } else if (Path.rfind("getGameDataChunk/" + Game, 0) == 0 || Path.rfind("getKeyFrame/" + Game, 0) == 0) {
        // The fourth character tells the two apart: 'G' in "getGameDataChunk", 'K' in
        // "getKeyFrame".
        const bool IsChunk = Path[3] == 'G';
        const int32_t Id = IdBeforeToken(Path);
        const auto& Order = IsChunk ? FChunkOrder : FKeyFrameOrder;
        const size_t Out = IsChunk ? Chunks : KeyFrames;
        // Only the first Out ids of the order count as published; an unknown or not-yet-published
        // id gets 404 without using up a failure count.
        const bool Published = std::find(Order.begin(), Order.begin() + static_cast<std::ptrdiff_t>(Out),
                                         Id) != Order.begin() + static_cast<std::ptrdiff_t>(Out);
        if (!Published || !ServeBlob(IsChunk ? FChunkFailures : FKeyFrameFailures, Id)) {
            Response.status = 404;
            return;
        }
        Text((IsChunk ? FChunks : FKeyFrames).at(Id), "application/octet-stream");
    } else {
        Response.status = 404;
    }
}

} // namespace Fakes
