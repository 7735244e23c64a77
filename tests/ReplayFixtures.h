#pragma once
// Builders of small, well-formed replay files of the three formats, for tests, fuzz seeds and
// benchmarks. Each returns the file's bytes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>
#include <zlib.h>

namespace ReplayFixtures {

inline void PutLE(std::string& S, uint64_t V, int Bytes)
{
    for (int I = 0; I < Bytes; ++I)
        S += static_cast<char>((V >> (8 * I)) & 0xFF);
}

struct TRoflEntry {
    uint32_t Id;
    uint8_t Type; // 1 chunk, 2 key frame
    std::string Data;
};

// A .rofl file with the given publisher metadata JSON text and entries (payload in entry order).
inline std::string BuildRofl(const std::string& MetaJson, int64_t GameId, const std::string& Key,
                             const std::vector<TRoflEntry>& Entries, uint32_t EndStartup = 3,
                             uint32_t StartGame = 5)
{
    std::string F = "RIOT";
    F.resize(272, '\0');
    const uint32_t PH = 288 + static_cast<uint32_t>(MetaJson.size());
    PutLE(F, MetaJson.size(), 4);
    PutLE(F, PH, 4);
    PutLE(F, 0, 8);
    F += MetaJson;
    uint32_t KC = 0, CC = 0;
    for (const auto& E : Entries)
        (E.Type == 2 ? KC : CC)++;
    PutLE(F, static_cast<uint64_t>(GameId), 8);
    PutLE(F, 0, 4);
    PutLE(F, KC, 4);
    PutLE(F, CC, 4);
    PutLE(F, EndStartup, 4);
    PutLE(F, StartGame, 4);
    PutLE(F, 60000, 4);
    PutLE(F, Key.size(), 2);
    F += Key;
    uint32_t Offset = 0;
    for (const auto& E : Entries) {
        PutLE(F, E.Id, 4);
        F += static_cast<char>(E.Type);
        PutLE(F, E.Data.size(), 4);
        PutLE(F, 0, 4);
        PutLE(F, Offset, 4);
        Offset += static_cast<uint32_t>(E.Data.size());
    }
    for (const auto& E : Entries)
        F += E.Data;
    return F;
}

inline void PutText(std::string& S, const std::string& Text, uint32_t StoredLength)
{
    PutLE(S, StoredLength, 4);
    S += Text;
}
inline void PutText(std::string& S, const std::string& Text)
{
    PutText(S, Text, static_cast<uint32_t>(Text.size() * 2));
}

// The inflated content of a .replay file.
inline std::string BuildQorvaContent(int64_t GameId, const std::string& Region, const std::string& GameData,
                                     const std::string& Key, const std::string& SpectatorMeta,
                                     const std::vector<std::pair<uint32_t, std::string>>& ChunkList,
                                     const std::vector<std::pair<uint32_t, std::string>>& KeyFrameList)
{
    std::string C;
    PutLE(C, 0, 4);
    PutText(C, std::to_string(GameId));
    PutText(C, Region);
    PutText(C, GameData);
    PutText(C, Key);
    C += '\0';
    PutText(C, "1.82.89");
    PutText(C, SpectatorMeta);
    PutLE(C, 3, 4);
    PutLE(C, 5, 4);
    PutLE(C, 0, 4);
    PutLE(C, static_cast<uint32_t>(static_cast<int32_t>(ChunkList.size()) - 1), 4);
    for (const auto& [Id, Data] : ChunkList) {
        PutLE(C, Id, 4);
        PutLE(C, 0, 4);
        PutText(C, Data);
    }
    PutLE(C, static_cast<uint32_t>(static_cast<int32_t>(KeyFrameList.size()) - 1), 4);
    for (const auto& [Id, Data] : KeyFrameList) {
        PutLE(C, Id, 4);
        PutText(C, Data);
    }
    return C;
}

// zlib (Gzip false) or gzip wrapping of Data.
inline std::string Compress(const std::string& Data, bool Gzip)
{
    z_stream Z{};
    deflateInit2(&Z, Z_BEST_SPEED, Z_DEFLATED, Gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    std::string Out(deflateBound(&Z, static_cast<uLong>(Data.size())) + 32, '\0');
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    Z.avail_in = static_cast<uInt>(Data.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    deflate(&Z, Z_FINISH);
    Out.resize(Z.total_out);
    deflateEnd(&Z);
    return Out;
}

// One record of an LRF stream: the request line and the answer's bytes, each with its length.
inline std::string LrfRecord(const std::string& Query, const std::string& Body)
{
    std::string R(4, '\0');
    PutLE(R, Query.size(), 4);
    R += Query + '\n' + std::string(4, '\0');
    PutLE(R, Body.size(), 4);
    return R + Body + '\n';
}

// An LRF file with the given metadata text and stream records.
inline std::string BuildLrf(const std::string& Meta, const std::string& Records)
{
    std::string F("\x00\x0B\x01\x00", 4);
    PutLE(F, Meta.size(), 4);
    return F + Meta + std::string(9, '\0') + Records;
}

} // namespace ReplayFixtures
