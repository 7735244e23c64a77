/*
 * Plays the spectator server for one TFakeGame: version, game metadata, chunk information and the
 * chunk and key-frame blobs under the consumer base path. Availability grows with the
 * chunk-information requests rather than with time: each "getLastChunkInfo" answer moves the last
 * available chunk one further, and the data routes serve only ids up to that chunk, or up to its
 * key frame. The blobs are generated from the game id and blob id, so tests can check what a
 * client stored with ChunkBytes, KeyFrameBytes and Sha256Hex.
 */
#include "fakes/FakeSpectatorServer.h"

#include "Halix/Utils/Json.h"

#include <algorithm>
#include <cstdio>
#include <openssl/evp.h>

namespace Fakes {

namespace {
const std::string Base = "/observer-mode/rest/consumer/";

// Deterministic filler of a few kilobytes, different for every kind and id.
std::string Filler(const std::string& Tag, int32_t Id)
{
    // The text header names kind and id, and an xorshift generator seeded from id and tag length
    // fills the rest with arbitrary bytes. The size depends on the id: id 7 gives 1500 plus 2
    // times 700, so 2900 bytes.
    std::string Bytes = Tag + " " + std::to_string(Id) + "\n";
    uint32_t X = 2166136261u ^ static_cast<uint32_t>(Id * 7919 + static_cast<int32_t>(Tag.size()));
    const size_t Size = 1500 + static_cast<size_t>(Id % 5) * 700;
    while (Bytes.size() < Size) {
        X ^= X << 13;
        X ^= X >> 17;
        X ^= X << 5;
        Bytes += static_cast<char>(X & 0xFF);
    }
    return Bytes;
}

int32_t IdOf(const std::string& Path)
{
    // ".../<id>/token"
    const size_t End = Path.rfind("/token");
    // The search for the slash before the id starts one character before "/token", so it finds the
    // slash that opens the id segment.
    const size_t Start = Path.rfind('/', End == std::string::npos ? std::string::npos : End - 1);
    if (End == std::string::npos || Start == std::string::npos)
        return -1;
    try {
        // A segment that does not parse as a number gives -1, which the data routes answer with
        // 404.
        return std::stoi(Path.substr(Start + 1, End - Start - 1));
    } catch (...) {
        return -1;
    }
}
} // namespace

int32_t TFakeGame::KeyFrameOfChunk(int32_t Chunk) const
{
    // Chunks before the game's start belong to key frame 0. From there on, for example with start
    // chunk 3 and two chunks per key frame, chunk 6 gives (6 - 3) / 2 + 1 = 2. The max guards
    // against dividing by zero.
    if (Chunk < StartGameChunkId())
        return 0;
    return (Chunk - StartGameChunkId()) / std::max(ChunksPerKeyFrame, 1) + 1;
}

std::string TFakeGame::ChunkBytes(int32_t Id) const
{
    return Filler("chunk of " + std::to_string(GameId), Id);
}

std::string TFakeGame::KeyFrameBytes(int32_t Id) const
{
    return Filler("key frame of " + std::to_string(GameId), Id);
}

std::string Sha256Hex(std::string_view Bytes)
{
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Length, EVP_sha256(), nullptr);
    std::string Hex;
    char Buffer[3];
    // Each digest byte becomes two lowercase hex digits; the three-byte buffer holds them and the
    // terminator.
    for (unsigned int I = 0; I < Length; ++I) {
        std::snprintf(Buffer, sizeof Buffer, "%02x", Digest[I]);
        Hex += Buffer;
    }
    return Hex;
}

TFakeSpectatorServer::TFakeSpectatorServer(TFakeGame Game) : FGame(std::move(Game))
{
    const std::string GamePart = FGame.Platform + "/" + std::to_string(FGame.GameId) + "/";
    FHttp.Get(Base + "version", [this](const TRecordedRequest&, httplib::Response& Res) {
        Res.set_content(FGame.ObserverVersion, "text/plain");
    });
    FHttp.Get(Base + "getGameMetaData/" + GamePart + "[0-9]+/token", [this](const TRecordedRequest&,
                                                                            httplib::Response& Res) {
        // The game counts as ended only when no chunks are live at the start; the key-frame
        // interval scales with ChunksPerKeyFrame at 30000 per chunk.
        Halix::TJson Meta = {{"gameKey", {{"gameId", FGame.GameId}, {"platformId", FGame.Platform}}},
                             {"gameServerAddress", ""},
                             {"port", 0},
                             {"encryptionKey", ""},
                             {"chunkTimeInterval", 30000},
                             {"startTime", "Jan 1, 2018 12:00:00 PM"},
                             {"gameEnded", FGame.LiveChunksAtStart == 0},
                             {"lastChunkId", FGame.EndGameChunkId},
                             {"lastKeyFrameId", FGame.EndGameKeyFrameId()},
                             {"endStartupChunkId", FGame.EndStartupChunkId},
                             {"delayTime", 150000},
                             {"keyFrameTimeInterval", 30000 * FGame.ChunksPerKeyFrame},
                             {"startGameChunkId", FGame.StartGameChunkId()},
                             {"clientAddedLag", 30000}};
        Res.set_content(Meta.dump(), "application/json");
    });
    FHttp.Get(Base + "getLastChunkInfo/" + GamePart + "[0-9]+/token",
              [this](const TRecordedRequest&, httplib::Response& Res) {
                  const int32_t Chunk = AvailableChunk();
                  // nextAvailableChunk drops to 0 and endGameChunkId appears only once the last
                  // chunk is available; before that endGameChunkId is 0.
                  const bool Ended = Chunk >= FGame.EndGameChunkId;
                  Halix::TJson Info = {{"chunkId", Chunk},
                                       {"availableSince", 30000},
                                       {"nextAvailableChunk", Ended ? 0 : FGame.NextAvailableChunkMs},
                                       {"keyFrameId", FGame.KeyFrameOfChunk(Chunk)},
                                       {"nextChunkId", Chunk},
                                       {"endStartupChunkId", FGame.EndStartupChunkId},
                                       {"startGameChunkId", FGame.StartGameChunkId()},
                                       {"endGameChunkId", Ended ? FGame.EndGameChunkId : 0},
                                       {"duration", 30000}};
                  Res.set_content(Info.dump(), "application/json");
              });
    const auto Data = [this](bool KeyFrame) {
        return [this, KeyFrame](const TRecordedRequest& Req, httplib::Response& Res) {
            const int32_t Id = IdOf(Req.Path);
            const int32_t Last =
                KeyFrame ? FGame.KeyFrameOfChunk(AvailableChunkNoAdvance()) : AvailableChunkNoAdvance();
            // Ids below 1 or beyond what is available answer 404, as do paths IdOf cannot read.
            if (Id < 1 || Id > Last) {
                Res.status = 404;
                return;
            }
            Res.set_content(KeyFrame ? FGame.KeyFrameBytes(Id) : FGame.ChunkBytes(Id),
                            "application/octet-stream");
        };
    };
    FHttp.Get(Base + "getGameDataChunk/" + GamePart + "[0-9]+/token", Data(false));
    FHttp.Get(Base + "getKeyFrame/" + GamePart + "[0-9]+/token", Data(true));
}

int32_t TFakeSpectatorServer::AvailableChunk()
{
    std::lock_guard Lock(FLock);
    // Each information answer makes one more chunk available: with four live chunks at the start
    // and ten in all, the answers give 4, 5, 6 and so on up to 10, then 10 every time after.
    ++FInfoAnswers;
    // Zero live chunks stands for a game that has ended: every chunk is available from the first
    // request.
    if (FGame.LiveChunksAtStart == 0)
        return FGame.EndGameChunkId;
    return std::min(FGame.EndGameChunkId, FGame.LiveChunksAtStart + FInfoAnswers - 1);
}

int32_t TFakeSpectatorServer::AvailableChunkNoAdvance()
{
    std::lock_guard Lock(FLock);
    if (FGame.LiveChunksAtStart == 0)
        return FGame.EndGameChunkId;
    // Before any information answer the count is treated as one answered request, so the chunks
    // live at the start are already served.
    return std::min(FGame.EndGameChunkId, FGame.LiveChunksAtStart + std::max(FInfoAnswers, 1) - 1);
}

std::vector<std::string> TFakeSpectatorServer::RequestedPaths() const
{
    std::vector<std::string> Paths;
    // Only requests under the consumer base are kept, with that prefix stripped, so the paths read
    // as "getLastChunkInfo/...".
    for (const auto& R : FHttp.Requests())
        if (R.Path.starts_with(Base))
            Paths.push_back(R.Path.substr(Base.size()));
    return Paths;
}

} // namespace Fakes
