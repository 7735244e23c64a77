/*
 * Builds the small LRF replay file that the spectator server's fuzz targets load. The file holds
 * one recorded stream of request-line and body records, preceded by a JSON metadata block whose
 * data index covers that stream. SpectatorFuzzChunk produces the same chunk bodies the file holds,
 * so a target can compare a served chunk with the expected bytes.
 */
#pragma once
// The replay the spectator server's fuzz targets serve: chunks 1-9 but 5 (64 bytes each) and
// key frames 1-4 (32 bytes each), written once per fuzzing process.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// The largest body the server can answer for this replay (the metadata, the chunk information).
constexpr size_t SpectatorFuzzLargestBody = 1024;

inline std::string SpectatorFuzzChunk(int Id)
{
    // Chunk N is 64 copies of the letter N places after 'a', so chunk 7 is 64 'h's and each
    // chunk's bytes differ from every other's.
    return std::string(64, char('a' + Id));
}

inline std::string WriteSpectatorFuzzReplay()
{
    auto Record = [](const std::string& Line, const std::string& Body) {
        // A length is written as the 4 raw bytes of a uint32_t, in the host's byte order.
        auto U32 = [](size_t V) {
            const uint32_t X = static_cast<uint32_t>(V);
            return std::string(reinterpret_cast<const char*>(&X), 4);
        };
        // Each record is four zero bytes, the request line's length, the line and a newline, then
        // four zero bytes, the body's length, the body and a newline.
        return std::string(4, '\0') + U32(Line.size()) + Line + "\n" + std::string(4, '\0') +
               U32(Body.size()) + Body + "\n";
    };
    const std::string Base = "GET /observer-mode/rest/consumer/";
    std::string Stream(9, '\0');
    Stream += Record(Base + "version", "1.82.0");
    for (int Id = 1; Id <= 9; ++Id)
        if (Id != 5)
            Stream += Record(Base + "getGameDataChunk/EUW1/7/" + std::to_string(Id) + "/token",
                             SpectatorFuzzChunk(Id));
    for (int Id = 1; Id <= 4; ++Id)
        Stream += Record(Base + "getKeyFrame/EUW1/7/" + std::to_string(Id) + "/token",
                         std::string(32, char('A' + Id)));
    const std::string Meta =
        R"({"matchID":7,"encryptionKey":"k","region":"euw","endStartupChunkId":3,)"
        R"("startGameChunkId":5,"dataIndex":[{"Key":"stream","Value":{"offset":0,"size":)" +
        std::to_string(Stream.size()) + "}}]}";
    const uint32_t Length = static_cast<uint32_t>(Meta.size());
    const auto File =
        std::filesystem::temp_directory_path() / ("spectator-fuzz-" + std::to_string(getpid()) + ".lrf");
    // The layout is four header bytes, the metadata's length as 4 bytes, the metadata, then the
    // stream.
    std::ofstream(File, std::ios::binary)
        << std::string("\x00\x0B\x01\x00", 4) << std::string(reinterpret_cast<const char*>(&Length), 4)
        << Meta << Stream;
    return File.string();
}
