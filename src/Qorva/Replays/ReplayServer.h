#pragma once
// The local spectator server: the game client can only play a game back as a spectator, so a
// stored replay is served to it over the publisher's spectator REST protocol from 127.0.0.1,
// and the client is started in spectator mode against that address.
//
// Protocol (GET, base path "/observer-mode/rest/consumer/"; P platform id, G game id, N id):
//   "version"                                  text/plain: the observer version
//   "getGameMetaData/" P "/" G "/" x "/token"  JSON: the spectator metadata
//   "getLastChunkInfo/" P "/" G "/" x "/token" JSON: which chunks exist (see CommandGet)
//   "getGameDataChunk/" P "/" G "/" N "/token" bytes of chunk N
//   "getKeyFrame/" P "/" G "/" N "/token"      bytes of key frame N
//
// Threads: a server answers on its own connection threads (CommandGet runs there, concurrently,
// and only reads the replay). The registry may be used from any thread. Playback (choosing the
// client, starting the server and the game) is in Playback.h.
#include "Halix/Utils/HttpServer.h"
#include "Qorva/Classes/Server.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Qorva {

class TReplay;

inline constexpr const char* ReplayVerb = "replay"; // a complete replay: the end is announced at once
inline constexpr const char* SpectatorVerb =
    "spectator"; // starts late: the first playable chunk until the game loop begins

// One answer of CommandGet. Status 0 means nothing was set: the HTTP server's empty default
// answer (used for paths outside the protocol).
using TSpectatorResponse = Halix::THttpAnswer;

class TLocalReplayServer {
  public:
    // The ports tried in turn when none are given: five from the deployment setting
    // SpectatorFirstPort (default 8082).
    static std::vector<uint16_t> DefaultPorts();

    // Acquires FileName from the replay provider at level 2 for the server's lifetime and starts
    // listening on 127.0.0.1, on the first port of Ports that can be opened (0 lets the system
    // choose; tests use it). Each port that fails is logged. Without a replay or a port the
    // server stays inactive.
    TLocalReplayServer(std::string FileName, std::string LoLVerb,
                       const std::vector<uint16_t>& Ports = DefaultPorts());
    // Stops listening, shuts every connection down, waits for the connection threads and
    // releases the replay.
    ~TLocalReplayServer();
    TLocalReplayServer(const TLocalReplayServer&) = delete;
    TLocalReplayServer& operator=(const TLocalReplayServer&) = delete;

    TReplay* Replay() const { return FReplay; }
    const std::string& LoLVerb() const { return FLoLVerb; }
    const std::string& FileName() const { return FFileName; }
    bool Active() const { return FPort != 0; }
    // The port listened on; 0 when inactive.
    uint16_t Port() const { return FPort; }

    // This playback's game client has begun its game loop: from now on a "spectator" playback
    // is announced whole. Each server starts without it, so every playback waits for its own
    // game. Any thread (the playback watch sets it, connection threads read it).
    void SetGameLoopStarted() { FGameLoopStarted.store(true); }
    bool GameLoopStarted() const { return FGameLoopStarted.load(); }

    // The request handler for a request path (query already removed). Connection threads.
    TSpectatorResponse CommandGet(std::string_view Uri) const;

  private:
    class TBlobCache;
    // A blob's bytes, shared; nullptr when it cannot be read.
    std::shared_ptr<const std::string> ReadBlob(bool KeyFrame, int32_t Id) const;
    std::string FFileName;
    std::string FLoLVerb;
    TReplay* FReplay = nullptr;
    uint16_t FPort = 0;
    std::atomic<bool> FGameLoopStarted{false};
    std::unique_ptr<TBlobCache> FCache;
    std::unique_ptr<Halix::TLocalHttpServer> FHttp;
};

// ---- Request paths ----

// The id a request path asks for: the text after the last "/" once every "/token" is removed,
// as a number; 0 when it is not a number in 0 ... 2^31-1 (negative and huge ids are malformed).
int32_t SpectatorRequestId(std::string_view Rest);

// ---- The registry of running servers, by game id ----

// Registers Server for GameId unless one is registered already; returns the registered one's
// port (0 when inactive). The registry owns its servers.
uint16_t RegisterReplayServer(int64_t GameId, std::unique_ptr<TLocalReplayServer> Server);
bool HasReplayServer(int64_t GameId);
// The port of GameId's server; 0 when there is none or it is inactive.
uint16_t ReplayServerPort(int64_t GameId);
// Tells GameId's server that its game client has begun the game loop (nothing without one).
void SetReplayGameLoopStarted(int64_t GameId);
// Removes the game's server, which stops it and releases its replay. Called when the game ends.
void StopReplayServer(int64_t GameId);
// Stops every server (shutdown).
void StopAllReplayServers();

} // namespace Qorva
