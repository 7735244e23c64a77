#pragma once
// Replay files for the spectator server's tests, written byte by byte in the LRF layout (not
// through the replay classes, so the server's tests also check the reader against the layout).
// Every chunk and key frame carries its own id and a pattern derived from it, so a client can
// tell from the bytes alone which blob it received and whether it arrived whole.
#include "TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace SpectatorFixture {

struct TReplayFile {
    int64_t GameId = 4100000001;
    std::string Region = "euw"; // platform "EUW1"
    std::string Key = "fixtureKey";
    std::string ClientVersion = "8.9.229.1234";
    std::string ObserverVersion = "1.82.0";
    int32_t EndStartupChunkId = 3;
    int32_t StartGameChunkId = 5;
    std::vector<int32_t> Chunks;
    std::vector<int32_t> KeyFrames;
    size_t ChunkSize = 1000;
    size_t KeyFrameSize = 300;
    bool SpectatorMode = true; // false: a recording without the spectator stream
};

// Bytes of blob Id: the kind ('C' chunk, 'K' key frame), the id, then a pattern of both.
inline std::string BlobBytes(char Kind, int32_t Id, size_t Size)
{
    std::string Bytes(std::max<size_t>(Size, 5), '\0');
    Bytes[0] = Kind;
    std::memcpy(&Bytes[1], &Id, 4);
    uint32_t X = static_cast<uint32_t>(Id) * 2654435761u + static_cast<uint8_t>(Kind);
    for (size_t I = 5; I < Bytes.size(); ++I) {
        X = X * 1103515245u + 12345u;
        Bytes[I] = static_cast<char>(X >> 24);
    }
    return Bytes;
}

// The id a blob's bytes claim, or -1 when they are not exactly BlobBytes of that id (torn,
// mixed or truncated).
inline int32_t BlobId(char Kind, const std::string& Bytes)
{
    if (Bytes.size() < 5 || Bytes[0] != Kind)
        return -1;
    int32_t Id = 0;
    std::memcpy(&Id, &Bytes[1], 4);
    return BlobBytes(Kind, Id, Bytes.size()) == Bytes ? Id : -1;
}

inline std::string Platform(const TReplayFile& R)
{
    return R.Region == "euw" ? "EUW1" : R.Region;
}

inline std::string Record(const std::string& Line, const std::string& Body)
{
    auto U32 = [](size_t V) {
        const uint32_t X = static_cast<uint32_t>(V);
        return std::string(reinterpret_cast<const char*>(&X), 4);
    };
    return std::string(4, '\0') + U32(Line.size()) + Line + "\n" + std::string(4, '\0') + U32(Body.size()) +
           Body + "\n";
}

inline void Write(const std::filesystem::path& File, const TReplayFile& R)
{
    const std::string Base = "GET /observer-mode/rest/consumer/";
    const std::string Game = Platform(R) + "/" + std::to_string(R.GameId) + "/";
    nlohmann::ordered_json Spectator = {{"gameKey", {{"gameId", R.GameId}, {"platformId", Platform(R)}}},
                                        {"chunkTimeInterval", 30000},
                                        {"keyFrameTimeInterval", 60000},
                                        {"endStartupChunkId", R.EndStartupChunkId},
                                        {"startGameChunkId", R.StartGameChunkId}};
    std::string Stream(9, '\0');
    Stream += Record(Base + "version", R.ObserverVersion);
    Stream += Record(Base + "getGameMetaData/" + Game + "0/token", Spectator.dump());
    for (int32_t Id : R.Chunks)
        Stream += Record(Base + "getGameDataChunk/" + Game + std::to_string(Id) + "/token",
                         BlobBytes('C', Id, R.ChunkSize));
    for (int32_t Id : R.KeyFrames)
        Stream += Record(Base + "getKeyFrame/" + Game + std::to_string(Id) + "/token",
                         BlobBytes('K', Id, R.KeyFrameSize));
    nlohmann::ordered_json Meta = {
        {"replayVersion", "2.0.0.6"},
        {"clientVersion", R.ClientVersion},
        {"region", R.Region},
        {"matchID", R.GameId},
        {"spectatorMode", R.SpectatorMode},
        {"encryptionKey", R.Key},
        {"endStartupChunkId", R.EndStartupChunkId},
        {"startGameChunkId", R.StartGameChunkId},
        {"screenshots", nlohmann::ordered_json::array()},
        {"players", nlohmann::ordered_json::array()},
        {"teams", nlohmann::ordered_json::array()},
        {"dataIndex", {{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", Stream.size()}}}}}}};
    const std::string Text = Meta.dump();
    const uint32_t Length = static_cast<uint32_t>(Text.size());
    std::string File8 = std::string("\x00\x0B\x01\x00", 4) +
                        std::string(reinterpret_cast<const char*>(&Length), 4) + Text + Stream;
    TestSupport::WriteAll(File, File8);
}

inline std::vector<int32_t> Range(int32_t From, int32_t To, std::vector<int32_t> Except = {})
{
    std::vector<int32_t> Ids;
    for (int32_t I = From; I <= To; ++I)
        if (std::find(Except.begin(), Except.end(), I) == Except.end())
            Ids.push_back(I);
    return Ids;
}

} // namespace SpectatorFixture
