#include "Qorva/Replays/ReplayServer.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Utils/Deployment.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

namespace Qorva {

namespace {

constexpr std::string_view ConsumerPath = "/consumer/";
constexpr uint16_t FirstPort = 8082;
constexpr int PortCount = 5;

// A whole game of chunks and key frames usually fits; the game itself reads each blob once.
constexpr size_t BlobCacheBytes = 96u << 20;

} // namespace

// ---- Request paths ----

int32_t SpectatorRequestId(std::string_view Rest)
{
    const std::string Stripped = Halix::ReplaceAll(Rest, "/token", "");
    const size_t Slash = Stripped.rfind('/');
    const std::string_view Last = Slash == std::string::npos ? std::string_view(Stripped)
                                                             : std::string_view(Stripped).substr(Slash + 1);
    const auto Value = Halix::ParseInt32(Last);
    // Ids are never negative: a negative one is as malformed as a word.
    return Value && *Value >= 0 ? *Value : 0;
}

namespace {

// The blob a request for Id is served: Id when held; otherwise the nearest held id below it
// down to First; otherwise the nearest held id above up to End. Held is ascending. This is the
// step-by-step search of the protocol done on the sorted ids, so that a crafted file or request
// with far-apart ids costs a binary search instead of a walk over the id range.
std::optional<int32_t> FindServedId(const std::vector<int32_t>& Held, int32_t Id, int32_t First, int32_t End)
{
    auto IsHeld = [&](int32_t Value) { return std::binary_search(Held.begin(), Held.end(), Value); };
    if (IsHeld(Id))
        return Id;
    if (Id > First) {
        // The largest held id in [First, Id].
        auto It = std::upper_bound(Held.begin(), Held.end(), Id);
        if (It != Held.begin() && *std::prev(It) >= First)
            return *std::prev(It);
        Id = First;
    }
    // The smallest held id in (Id, End].
    auto It = std::upper_bound(Held.begin(), Held.end(), Id);
    if (It != Held.end() && *It <= End)
        return *It;
    return std::nullopt;
}

} // namespace

// ---- The server ----

// The bytes of the blobs served lately, shared with the answers that are still being sent. A
// replay reads every blob under its one lock; from here, parallel requests for blobs already
// read share their bytes without touching the replay. A held blob never changes (an id that is
// held is never added again), so an entry stays valid while the recorder adds to the replay.
class TLocalReplayServer::TBlobCache {
  public:
    using TKey = std::pair<bool, int32_t>; // key frame?, id

    std::shared_ptr<const std::string> Find(const TKey& Key)
    {
        std::lock_guard Lock(FLock);
        auto It = FItems.find(Key);
        return It == FItems.end() ? nullptr : It->second;
    }
    void Add(const TKey& Key, std::shared_ptr<const std::string> Bytes)
    {
        std::lock_guard Lock(FLock);
        if (Bytes->size() > BlobCacheBytes || !FItems.emplace(Key, Bytes).second)
            return;
        FOrder.push_back(Key);
        FBytes += Bytes->size();
        while (FBytes > BlobCacheBytes && !FOrder.empty()) {
            auto Oldest = FItems.find(FOrder.front());
            FBytes -= Oldest->second->size();
            FItems.erase(Oldest);
            FOrder.pop_front();
        }
    }

  private:
    std::mutex FLock;
    std::map<TKey, std::shared_ptr<const std::string>> FItems;
    std::deque<TKey> FOrder; // oldest first
    size_t FBytes = 0;
};

std::vector<uint16_t> TLocalReplayServer::DefaultPorts()
{
    // Another program may hold the usual ports (tests pick a free block this way).
    const auto First = Halix::ParseInt32(DeploymentValue(DeploymentKey::SpectatorFirstPort));
    const bool Valid = First && *First > 0 && *First <= 65536 - PortCount;
    std::vector<uint16_t> Ports;
    for (int I = 0; I < PortCount; ++I)
        Ports.push_back(static_cast<uint16_t>((Valid ? *First : FirstPort) + I));
    return Ports;
}

TLocalReplayServer::TLocalReplayServer(std::string FileName, std::string LoLVerb,
                                       const std::vector<uint16_t>& Ports)
    : FFileName(std::move(FileName)), FLoLVerb(std::move(LoLVerb))
{
    FCache = std::make_unique<TBlobCache>();
    FReplay = AcquireReplay(FFileName, TReplayAccess::Read, false);
    if (!FReplay)
        return;

    FHttp = std::make_unique<Halix::TLocalHttpServer>(
        [this](const std::string& Path) { return CommandGet(Path); });
    for (const uint16_t Port : Ports) {
        std::string Error;
        FPort = FHttp->Listen(Port, Error);
        if (FPort != 0)
            break;
        Halix::Log("Failed to start the spectator server on port " + std::to_string(Port) + " (" + Error +
                   ")");
    }
    if (FPort == 0)
        FHttp.reset();
}

TLocalReplayServer::~TLocalReplayServer()
{
    // The connections end before the replay they read from is released.
    FHttp.reset();
    // Every acquisition is paired with a release, also one that returned nothing.
    ReleaseReplay(FFileName);
}

std::shared_ptr<const std::string> TLocalReplayServer::ReadBlob(bool KeyFrame, int32_t Id) const
{
    const TBlobCache::TKey Key{KeyFrame, Id};
    if (auto Cached = FCache->Find(Key))
        return Cached;
    try {
        auto Bytes =
            std::make_shared<const std::string>(KeyFrame ? FReplay->GetKeyFrame(Id) : FReplay->GetChunk(Id));
        FCache->Add(Key, Bytes);
        return Bytes;
    } catch (const std::exception& E) {
        // A file shorter than its own index: the blob is as good as missing.
        Halix::Log("Failed to read " + std::string(KeyFrame ? "key frame " : "chunk ") + std::to_string(Id) +
                   " (" + E.what() + ")");
        return nullptr;
    }
}

TSpectatorResponse TLocalReplayServer::CommandGet(std::string_view Uri) const
{
    Halix::Log("Spectator request:   " + std::string(Uri));
    TSpectatorResponse Answer;
    const size_t Consumer = Uri.find(ConsumerPath);
    if (!FReplay || Consumer == std::string_view::npos)
        return Answer;
    const std::string_view Rest = Uri.substr(Consumer + ConsumerPath.size());
    const int32_t Id = SpectatorRequestId(Rest);
    auto Starts = [&](std::string_view Prefix) { return Rest.substr(0, Prefix.size()) == Prefix; };

    // The recorder may be adding to this replay right now: its fields and index change under
    // WriteSection, so every read of them here is made under it too.
    std::unique_lock Lock(FReplay->WriteSection);
    if (Starts("version")) {
        Answer.Status = 200;
        Answer.ContentType = "text/plain";
        Answer.Body = std::make_shared<const std::string>(FReplay->ObserverVersion);
    } else if (Starts("getGameMetaData")) {
        Answer.Status = 200;
        Answer.ContentType = "application/json";
        Answer.Body = std::make_shared<const std::string>(FReplay->SpectatorMetaData.dump());
    } else if (Starts("getGameDataChunk") || Starts("getKeyFrame")) {
        const bool KeyFrame = Starts("getKeyFrame");
        std::optional<int32_t> Served =
            KeyFrame ? FindServedId(FReplay->KeyFrameIds(), Id, FReplay->FirstAvailableKeyFrameId,
                                    FReplay->EndGameKeyFrameId)
                     : FindServedId(FReplay->ChunkIds(), Id, FReplay->FirstAvailableChunkId,
                                    FReplay->EndGameChunkId);
        // Reading happens outside the replay's lock: the blob cache has its own, and the replay
        // takes its lock itself for a read it has to make.
        Lock.unlock();
        std::shared_ptr<const std::string> Bytes = Served ? ReadBlob(KeyFrame, *Served) : nullptr;
        if (Bytes) {
            Answer.Status = 200;
            Answer.ContentType = "application/octet-stream";
            Answer.Body = std::move(Bytes);
        } else {
            Answer.Status = 404;
        }
    } else if (Starts("getLastChunkInfo")) {
        const TReplay& R = *FReplay;
        Halix::TJson Info = Halix::TJson::object();
        if (FLoLVerb != SpectatorVerb || GameLoopStarted()) {
            Info["chunkId"] = R.EndGameChunkId;
            Info["nextChunkId"] = R.EndGameChunkId;
            Info["keyFrameId"] = R.EndGameKeyFrameId;
        } else {
            // Until the game loop begins only the first playable chunk exists, so that a replay
            // that starts late is joined there instead of at its end.
            Info["chunkId"] = R.FirstAvailableChunkId + 1;
            Info["nextChunkId"] = R.FirstAvailableChunkId;
            Info["keyFrameId"] = R.FirstAvailableKeyFrameId;
        }
        Info["endGameChunkId"] = R.EndGameChunkId;
        Info["availableSince"] = 30000;
        Info["nextAvailableChunk"] = 0;
        Info["endStartupChunkId"] = R.EndStartupChunkId;
        Info["startGameChunkId"] = R.StartGameChunkId;
        Info["duration"] = 30000;
        Answer.Status = 200;
        Answer.ContentType = "application/json";
        Answer.Body = std::make_shared<const std::string>(Info.dump());
    }
    return Answer;
}

} // namespace Qorva

namespace Qorva {

// ---- The registry ----

namespace {

// Guards the map only: servers are created and destroyed outside it, because destroying one
// waits for its connection threads.
std::mutex GRegistryLock;
std::map<int64_t, std::unique_ptr<TLocalReplayServer>> GServers;

} // namespace

uint16_t RegisterReplayServer(int64_t GameId, std::unique_ptr<TLocalReplayServer> Server)
{
    std::unique_ptr<TLocalReplayServer> Unused;
    uint16_t Port = 0;
    {
        std::lock_guard Lock(GRegistryLock);
        auto& Slot = GServers[GameId];
        if (Slot)
            Unused = std::move(Server); // the running server for this game stays
        else
            Slot = std::move(Server);
        Port = Slot ? Slot->Port() : 0;
    }
    return Port;
}

bool HasReplayServer(int64_t GameId)
{
    std::lock_guard Lock(GRegistryLock);
    return GServers.count(GameId) != 0;
}

uint16_t ReplayServerPort(int64_t GameId)
{
    std::lock_guard Lock(GRegistryLock);
    auto It = GServers.find(GameId);
    return It != GServers.end() && It->second ? It->second->Port() : 0;
}

void SetReplayGameLoopStarted(int64_t GameId)
{
    std::lock_guard Lock(GRegistryLock);
    auto It = GServers.find(GameId);
    if (It != GServers.end() && It->second)
        It->second->SetGameLoopStarted();
}

void StopReplayServer(int64_t GameId)
{
    std::unique_ptr<TLocalReplayServer> Server;
    {
        std::lock_guard Lock(GRegistryLock);
        auto It = GServers.find(GameId);
        if (It == GServers.end())
            return;
        Server = std::move(It->second);
        GServers.erase(It);
    }
}

void StopAllReplayServers()
{
    std::map<int64_t, std::unique_ptr<TLocalReplayServer>> Servers;
    {
        std::lock_guard Lock(GRegistryLock);
        Servers.swap(GServers);
    }
}

} // namespace Qorva
