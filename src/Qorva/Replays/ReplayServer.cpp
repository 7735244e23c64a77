#include "Qorva/Replays/ReplayServer.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayProvider.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace Qorva {

namespace {

constexpr std::string_view ConsumerPath = "/consumer/";

// One worker per keep-alive connection: the game holds one, but a pool smaller than the number
// of open connections makes the extra ones wait for a whole keep-alive period, which is what
// starves many parallel clients. A few spare workers cover connections that are being closed.
constexpr size_t ConnectionThreads = 36;
// An idle keep-alive connection holds its worker (and a stopping server) this long.
constexpr time_t KeepAliveSeconds = 2;
// The game keeps one connection for the whole playback; never close it for having served many.
constexpr size_t KeepAliveRequests = 1000000;
constexpr int ListenBacklog = 128;
// A whole game of chunks and key frames usually fits; the game itself reads each blob once.
constexpr size_t BlobCacheBytes = 96u << 20;

std::string ErrorText(int Error) { return std::system_category().message(Error); }

} // namespace

// ---- Request paths ----

int32_t SpectatorRequestId(std::string_view Rest)
{
    const std::string Stripped = Halix::ReplaceAll(Rest, "/token", "");
    const size_t Slash = Stripped.rfind('/');
    const std::string_view Last = Slash == std::string::npos
                                      ? std::string_view(Stripped)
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

// The library listens with a backlog of 5: a client that opens more connections at once (a
// benchmark, a browser) sees its surplus connection attempts dropped and retried a second
// later. Listening again on the bound socket only raises the backlog.
class TListeningServer : public httplib::Server {
public:
    void RaiseBacklog() { ::listen(svr_sock_, ListenBacklog); }
};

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

struct TLocalReplayServer::THttp {
    TListeningServer Server;
    std::thread Listener;
};

const std::vector<uint16_t>& TLocalReplayServer::DefaultPorts()
{
    static const std::vector<uint16_t> Ports{8082, 8083, 8084, 8085, 8086};
    return Ports;
}

TLocalReplayServer::TLocalReplayServer(std::string FileName, std::string LoLVerb, std::vector<uint16_t> Ports)
    : FFileName(std::move(FileName)), FLoLVerb(std::move(LoLVerb))
{
    FCache = std::make_unique<TBlobCache>();
    FReplay = AcquireReplay(FFileName, TReplayAccess::Read, false);
    if (!FReplay)
        return;

    FHttp = std::make_unique<THttp>();
    TListeningServer& Server = FHttp->Server;
    Server.new_task_queue = [] { return new httplib::ThreadPool(ConnectionThreads); };
    Server.set_keep_alive_max_count(KeepAliveRequests);
    Server.set_keep_alive_timeout(KeepAliveSeconds);
    Server.set_tcp_nodelay(true);
    // The library's default asks for SO_REUSEPORT, which lets a second server bind a port that
    // is already listening and then share its connections: two playbacks would answer each
    // other's game. Plain SO_REUSEADDR only skips the TIME_WAIT of a previous run.
    Server.set_socket_options([](socket_t Socket) {
        int Yes = 1;
        setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&Yes), sizeof(Yes));
        // Room for a whole chunk (at most 1 MiB) and then some: an answer goes to the kernel in
        // one call instead of in pieces as the client drains the buffer.
        int Buffer = 4 << 20;
        setsockopt(Socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&Buffer), sizeof(Buffer));
    });
    Server.Get(".*", [this](const httplib::Request& Request, httplib::Response& Response) {
        const TSpectatorResponse Answer = CommandGet(Request.path);
        if (Answer.Status == 0)
            return;
        Response.status = Answer.Status;
        if (!Answer.Body)
            return;
        // The body is handed to the socket from the shared buffer itself, not copied into the
        // response first.
        std::shared_ptr<const std::string> Body = Answer.Body;
        Response.set_content_provider(Body->size(), Answer.ContentType,
                                      [Body](size_t Offset, size_t Length, httplib::DataSink& Sink) {
                                          return Sink.write(Body->data() + Offset, Length);
                                      });
    });

    for (const uint16_t Port : Ports) {
        errno = 0;
        int Bound = 0;
        if (Port == 0)
            Bound = Server.bind_to_any_port("127.0.0.1");
        else
            Bound = Server.bind_to_port("127.0.0.1", Port) ? Port : 0;
        if (Bound > 0) {
            FPort = static_cast<uint16_t>(Bound);
            break;
        }
        Halix::Log("Failed to start the spectator server on port " + std::to_string(Port) + " (" +
                   ErrorText(errno ? errno : EADDRINUSE) + ")");
    }
    if (FPort == 0) {
        FHttp.reset();
        return;
    }
    FHttp->Server.RaiseBacklog();
    FHttp->Listener = std::thread([Http = FHttp.get()] { Http->Server.listen_after_bind(); });
    // stop() only reaches a server that is already running; wait for it so that a server
    // destroyed at once still stops.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Server.is_running() && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TLocalReplayServer::~TLocalReplayServer()
{
    if (FHttp) {
        FHttp->Server.stop();
        if (FHttp->Listener.joinable())
            FHttp->Listener.join();
        FHttp.reset();
    }
    // Every acquisition is paired with a release, also one that returned nothing.
    ReleaseReplay(FFileName);
}

std::shared_ptr<const std::string> TLocalReplayServer::ReadBlob(bool KeyFrame, int32_t Id) const
{
    const TBlobCache::TKey Key{KeyFrame, Id};
    if (auto Cached = FCache->Find(Key))
        return Cached;
    try {
        auto Bytes = std::make_shared<const std::string>(KeyFrame ? FReplay->GetKeyFrame(Id) : FReplay->GetChunk(Id));
        FCache->Add(Key, Bytes);
        return Bytes;
    } catch (const std::exception& E) {
        // A file shorter than its own index: the blob is as good as missing.
        Halix::Log("Failed to read " + std::string(KeyFrame ? "key frame " : "chunk ") + std::to_string(Id) + " (" +
                   E.what() + ")");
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
