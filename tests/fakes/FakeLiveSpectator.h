#pragma once
// A live spectator server on 127.0.0.1 that publishes a recorded game (any LRF file) as if it
// were being played: its chunks become available one by one, one every ChunkInterval from
// Start() on (the first at once), each key frame with its share of the chunks;
// "getLastChunkInfo" announces them with "nextAvailableChunk", and "endGameChunkId" appears once
// the last chunk is out. Scriptable failures: a chunk or key frame failing N times before it is
// served (or never), "{}" answers to the chunk information, and a server that goes away (every
// request refused with 503) for a while.
#include "fakes/FakeHttpServer.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Fakes {

class TFakeLiveSpectator {
  public:
    // Reads every blob of LrfFile (throws std::runtime_error when it cannot be read).
    TFakeLiveSpectator(const std::string& LrfFile, std::chrono::milliseconds ChunkInterval);

    // Scripts; set before Start. Times < 0: never served.
    void FailChunk(int32_t Id, int32_t Times);
    void FailKeyFrame(int32_t Id, int32_t Times);
    // The first Count chunk-information answers are "{}".
    void EmptyInfoAnswers(int32_t Count);
    // From now on, every request is answered with 503 for Duration (any time, also running).
    void GoAway(std::chrono::milliseconds Duration);

    void Start();
    void Stop() { FHttp.Stop(); }
    int Port() const { return FHttp.Port(); }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(FHttp.Port()); }
    std::string ConsumerBase() const { return FHttp.BaseUrl() + "/observer-mode/rest/consumer/"; }

    int64_t GameId() const { return FGameId; }
    const std::string& Platform() const { return FPlatform; }
    const std::string& Key() const { return FKey; }
    const std::string& ObserverVersion() const { return FVersion; }
    const std::string& SpectatorMetaData() const { return FMetaText; }
    // The published blobs by id.
    const std::map<int32_t, std::string>& Chunks() const { return FChunks; }
    const std::map<int32_t, std::string>& KeyFrames() const { return FKeyFrames; }
    int32_t EndStartupChunkId() const { return FEndStartup; }
    int32_t StartGameChunkId() const { return FStartGame; }

    // Requests of one kind ("getLastChunkInfo", "getGameDataChunk/…/7/") by path substring,
    // with the steady-clock time each arrived.
    std::vector<std::chrono::steady_clock::time_point> RequestTimes(const std::string& PathPart) const;
    size_t RequestCount(const std::string& PathPart) const { return RequestTimes(PathPart).size(); }

  private:
    void Handle(const TRecordedRequest& Request, httplib::Response& Response);
    // Chunks out by now (count of the ids in order).
    size_t AvailableChunks() const;
    size_t AvailableKeyFrames(size_t Chunks) const;
    bool ServeBlob(std::map<int32_t, int32_t>& Failures, int32_t Id);

    TFakeHttpServer FHttp;
    std::chrono::milliseconds FInterval;
    int64_t FGameId = 0;
    std::string FPlatform;
    std::string FKey;
    std::string FVersion;
    std::string FMetaText;
    int32_t FEndStartup = 0;
    int32_t FStartGame = 0;
    std::map<int32_t, std::string> FChunks;
    std::map<int32_t, std::string> FKeyFrames;
    std::vector<int32_t> FChunkOrder;
    std::vector<int32_t> FKeyFrameOrder;

    mutable std::mutex FLock;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FAwayUntil;
    std::map<int32_t, int32_t> FChunkFailures;
    std::map<int32_t, int32_t> FKeyFrameFailures;
    int32_t FEmptyInfo = 0;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> FLog;
};

} // namespace Fakes
