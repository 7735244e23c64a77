#pragma once
// A spectator server for a made-up game, on 127.0.0.1: "version", "getGameMetaData",
// "getLastChunkInfo", "getGameDataChunk" and "getKeyFrame" under "/observer-mode/rest/consumer/",
// as the publisher's servers answer them. Chunks and key frames are deterministic bytes, so a
// test can check what a client fetched by digest.
//
// A complete game announces its end in the first chunk-information answer. A live game starts
// with LiveChunksAtStart chunks and announces one more with every chunk-information answer.
#include "fakes/FakeHttpServer.h"

#include <cstdint>
#include <string>

namespace Fakes {

struct TFakeGame {
    std::string Platform = "EUW1";
    int64_t GameId = 3141592653;
    std::string Key = "k3yZ+/=";
    std::string ObserverVersion = "1.82.89";
    int32_t EndStartupChunkId = 2;
    int32_t EndGameChunkId = 9;
    int32_t ChunksPerKeyFrame = 2;
    int32_t LiveChunksAtStart = 0; // 0: complete; otherwise the newest chunk at the first answer
    int32_t NextAvailableChunkMs = 10;

    int32_t StartGameChunkId() const { return EndStartupChunkId + 1; }
    // Key frame K is taken at chunk StartGameChunkId + (K - 1) * ChunksPerKeyFrame.
    int32_t KeyFrameOfChunk(int32_t Chunk) const;
    int32_t EndGameKeyFrameId() const { return KeyFrameOfChunk(EndGameChunkId); }
    std::string ChunkBytes(int32_t Id) const;
    std::string KeyFrameBytes(int32_t Id) const;
};

std::string Sha256Hex(std::string_view Bytes);

class TFakeSpectatorServer {
  public:
    explicit TFakeSpectatorServer(TFakeGame Game = {});
    void Start() { FHttp.Start(); }
    int Port() const { return FHttp.Port(); }
    const TFakeGame& Game() const { return FGame; }
    TFakeHttpServer& Http() { return FHttp; }
    // Request paths after the consumer base, in arrival order.
    std::vector<std::string> RequestedPaths() const;

  private:
    int32_t AvailableChunk();          // one more chunk-information answer
    int32_t AvailableChunkNoAdvance(); // what the answers so far announced

    TFakeGame FGame;
    TFakeHttpServer FHttp;
    std::mutex FLock;
    int32_t FInfoAnswers = 0;
};

} // namespace Fakes
