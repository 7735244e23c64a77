/*
 * Reads a publisher replay file into the common replay fields. It checks the file signature,
 * parses the metadata JSON, and turns its player statistics into the "players" list and winning
 * team. It then reads the payload header: game id, counts, chunk ids, key-frame interval and
 * spectator key. Unless only metadata was asked for, it indexes every chunk and key frame by id,
 * with its absolute file offset and length.
 */
#include "Qorva/Replays/RiotReplay.h"

#include "Qorva/Classes/Champion.h"

#include <cstring>
#include <optional>

namespace Qorva {

using Halix::TJson;

// Builds one player object per statistics entry; input that is not an array gives an empty list.
TJson RiotStatsToPlayers(const TJson& Stats)
{
    // Pairs of output key and statistics key, each value read as a 64-bit integer.
    static const std::pair<const char*, const char*> Numbers[] = {
        {"gold", "GOLD_EARNED"},
        {"deaths", "NUM_DEATHS"},
        {"healed", "TOTAL_HEAL"},
        {"largestMultiKill", "LARGEST_MULTI_KILL"},
        {"magicDamageTaken", "MAGIC_DAMAGE_TAKEN"},
        {"killingSpree", "LARGEST_KILLING_SPREE"},
        {"magicDamageDealt", "MAGIC_DAMAGE_DEALT_PLAYER"},
        {"kills", "CHAMPIONS_KILLED"},
        {"damageTaken", "TOTAL_DAMAGE_TAKEN"},
        {"timeDead", "TOTAL_TIME_SPENT_DEAD"},
        {"assists", "ASSISTS"},
        {"neutralMinionsKilled", "NEUTRAL_MINIONS_KILLED"},
        {"minions", "MINIONS_KILLED"},
        {"level", "LEVEL"},
        {"damageDealt", "TOTAL_DAMAGE_DEALT"},
        {"physicalDamageDealt", "PHYSICAL_DAMAGE_DEALT_PLAYER"},
        {"physicalDamageTaken", "PHYSICAL_DAMAGE_TAKEN"},
    };
    TJson Players = TJson::array();
    if (!Stats.is_array())
        return Players;
    for (const auto& S : Stats) {
        TJson P = TJson::object();
        for (const auto& [Key, From] : Numbers)
            P[Key] = Halix::JsonInt64(S, From);
        P["summoner"] = Halix::JsonStr(S, "NAME");
        // The item slots are shifted by one: item1 ... item7 are taken from ITEM0 ... ITEM6.
        for (int N = 1; N <= 7; ++N)
            P["item" + std::to_string(N)] = Halix::JsonInt(S, "ITEM" + std::to_string(N - 1));
        P["won"] = Halix::JsonStr(S, "WIN") == "Win";
        P["spell1"] = 0;
        P["spell2"] = 0;
        const TChampion& Champion = ChampionByAnyName(Halix::JsonStr(S, "SKIN"));
        P["champion"] = InternalName(Champion);
        P["championId"] = Champion.Key;
        // The team value is divided by 100, so 100 gives team 1 and 200 gives team 2.
        P["team"] = Halix::JsonInt(S, "TEAM") / 100;
        P["nodeNeutralizes"] = -1;
        Players.push_back(std::move(P));
    }
    return Players;
}

// The winner is taken from the last player alone. For example, team 2 with "won" false gives 3 - 2
// = 1. An empty or non-array list gives 0.
int32_t WinningTeamOfPlayers(const TJson& Players)
{
    if (!Players.is_array() || Players.empty())
        return 0;
    const TJson& Last = Players.back();
    const int32_t Team = Halix::JsonInt(Last, "team");
    return Halix::JsonBool(Last, "won") ? Team : 3 - Team;
}

void TRiotReplay::LoadContent()
{
    // The stream is opened only when none is set yet; an open stream is reused.
    if (!FStream) {
        std::string Error;
        FStream = OpenReplayFileStream(FileName, &Error);
        if (!FStream)
            throw EReplayException("Cannot open replay file (" + Error + ")");
    }
    const TReplayStream& S = *FStream;
    // The signature at offset 0 must match before any of the offsets below are trusted.
    if (ReadStreamLE<uint32_t>(S, 0) != 0x544F4952)
        throw EReplayException("Assertion failed: not a publisher replay file");
    const uint32_t MetaLength = ReadStreamLE<uint32_t>(S, 272);
    // It is read as a u32 but held in 64 bits, so the offsets added to it below cannot overflow.
    const int64_t PayloadHeader = ReadStreamLE<uint32_t>(S, 276);
    std::string Error;
    auto Publisher = Halix::JsonParse(ReadStreamBytes(S, 288, MetaLength), &Error);
    if (!Publisher)
        throw EReplayException("Replay metadata is not readable JSON (" + Error + ")");
    if (!Publisher->is_object())
        throw EReplayException("Replay metadata is not a JSON object");
    // This stays empty when "statsJson" is absent or unreadable, which leaves "players" empty and
    // "winningTeam" 0. An unreadable list is only noted as damage; it is not thrown.
    TJson Stats = TJson::array();
    if (const TJson* Text = Halix::JsonFind(*Publisher, "statsJson")) {
        // An array encoded as a string; an array as such is taken as well.
        auto Parsed = Text->is_array() ? std::optional<TJson>(*Text)
                                       : Halix::JsonParse(Halix::JsonStr(*Text, ""), &Error);
        if (Parsed && Parsed->is_array())
            Stats = std::move(*Parsed);
        else
            NoteDamage("the player statistics cannot be read (" +
                       (Parsed ? std::string("not a list") : Error) + ")");
    }
    MetaData["name"] = "";
    MetaData["timestamp"] = LocalTimestampNow();
    // gameLength is divided by 1000, so 1805000 gives 1805.
    MetaData["matchLength"] = Halix::JsonInt64(*Publisher, "gameLength") / 1000;
    MetaData["map"] = 0;
    MetaData["queueType"] = "UNKNOWN";
    MetaData["ranked"] = false;
    ClientVersion = Halix::JsonStr(*Publisher, "gameVersion");
    MetaData["clientVersion"] = ClientVersion;
    MetaData["players"] = RiotStatsToPlayers(Stats);
    MetaData["winningTeam"] = WinningTeamOfPlayers(MetaData["players"]);

    const int64_t PH = PayloadHeader;
    // The header fields sit at fixed offsets from PH; the u32 at PH + 8 is not read.
    GameId = ReadStreamLE<int64_t>(S, PH);
    const uint32_t KeyFrameCount = ReadStreamLE<uint32_t>(S, PH + 12);
    const uint32_t ChunkCount = ReadStreamLE<uint32_t>(S, PH + 16);
    EndStartupChunkId = static_cast<int32_t>(ReadStreamLE<uint32_t>(S, PH + 20));
    StartGameChunkId = static_cast<int32_t>(ReadStreamLE<uint32_t>(S, PH + 24));
    KeyFrameInterval = static_cast<int32_t>(ReadStreamLE<uint32_t>(S, PH + 28));
    const uint16_t KeyLength = ReadStreamLE<uint16_t>(S, PH + 32);
    SpectatorKey = ReadStreamBytes(S, PH + 34, KeyLength);
    // The file names no region: it is taken to be the user's.
    Server = ReplayUserAccount().Server;
    if (Server.empty())
        Server = "euw";
    ObserverVersion = "1.82.0";
    SpectatorMetaData = DefaultSpectatorMetaData();
    MetaData["matchID"] = GameId;
    MetaData["region"] = RiotNameOf(Server);
    FormatSupported = true;
    MarkIdentityRead();
    // A metadata-only load ends here, before the entry table or payload is touched.
    if (FAccess == TReplayAccess::MetaData)
        return;

    const int64_t Entries = int64_t(KeyFrameCount) + ChunkCount;
    const int64_t TableStart = PH + 34 + KeyLength;
    // Each entry takes 17 bytes. With 3 key frames and 5 chunks the table is 136 bytes, and the
    // payload starts 136 bytes after TableStart. Entry offsets are relative to that start.
    const int64_t PayloadStart = TableStart + 17 * Entries;
    if (PayloadStart > S.Size())
        throw EReplayException("Entry table lies past the end of the file");
    std::string Table(static_cast<size_t>(17 * Entries), '\0');
    // With zero entries the table is empty and nothing is read.
    if (!Table.empty() && !S.ReadAt(TableStart, Table.data(), Table.size()))
        throw EReplayException("Unexpected end of replay file at " + std::to_string(TableStart));
    // Assembles a little-endian u32 from four table bytes, low byte first.
    auto U32At = [&](size_t Pos) {
        uint32_t V = 0;
        for (size_t I = 0; I < 4; ++I)
            V |= uint32_t(static_cast<unsigned char>(Table[Pos + I])) << (8 * I);
        return V;
    };
    // Entry layout: id at 0, type at 4, length at 5, offset at 13. The four bytes at 9 are
    // skipped.
    for (int64_t E = 0; E < Entries; ++E) {
        const auto Base = static_cast<size_t>(17 * E);
        const auto Id = static_cast<int32_t>(U32At(Base));
        const auto Type = static_cast<unsigned char>(Table[Base + 4]);
        const uint32_t Length = U32At(Base + 5);
        const uint32_t Offset = U32At(Base + 13);
        // Entries of any other type are ignored and do not affect the end ids.
        if (Type != 1 && Type != 2)
            continue;
        // Lengths are kept as int32 in TReplayData, so anything above 2^31-1 is rejected rather
        // than turned negative.
        if (Length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
            throw EReplayException("Array size too large (" + std::to_string(Length) + ")");
        TReplayData Data{Id, PayloadStart + Offset, static_cast<int32_t>(Length)};
        // Type 1 entries are stored as chunks and type 2 as key frames, both assigned by id. A
        // later entry with the same id replaces the earlier one. Each end id is raised to the
        // largest id seen.
        if (Type == 1) {
            FChunks[Id] = Data;
            EndGameChunkId = std::max(EndGameChunkId, Id);
        } else {
            FKeyFrames[Id] = Data;
            EndGameKeyFrameId = std::max(EndGameKeyFrameId, Id);
        }
    }
}

} // namespace Qorva
