/*
 * Reads one replay file of the older format into the shared replay fields: unless a stream is
 * already set, the whole file is inflated into memory, capped at MaxContent. TReader then walks
 * the content field by field. Any read past the end throws EReplayException. The catch at the end
 * keeps every field read so far and records damage instead of failing the load. With metadata-only
 * access, reading stops after the three chunk ids, so the chunk and key-frame tables are neither
 * read nor checked.
 */
#include "Qorva/Replays/QorvaReplay.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Strings.h"
#include "Qorva/Utils/GameData.h"

namespace Qorva {

using Halix::TJson;

namespace {

class TReader {
  public:
    explicit TReader(const TReplayStream& S) : FStream(S) {}
    int64_t Pos = 0;

    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513. Pos advances only after a successful
    // read, so the error message names where the field started.
    uint32_t U32()
    {
        unsigned char B[4];
        if (!FStream.ReadAt(Pos, B, 4))
            throw EReplayException("Unexpected end of replay content at " + std::to_string(Pos));
        Pos += 4;
        return uint32_t(B[0]) | uint32_t(B[1]) << 8 | uint32_t(B[2]) << 16 | uint32_t(B[3]) << 24;
    }
    // A negative N is refused too, so a damaged length can never move Pos backwards.
    void Skip(int64_t N)
    {
        if (N < 0 || Pos + N > FStream.Size())
            throw EReplayException("Unexpected end of replay content at " + std::to_string(Pos));
        Pos += N;
    }
    // The stored length is doubled, so N = 10 reads 5 bytes.
    std::string Text()
    {
        const uint32_t N = U32();
        // Checked against the bytes left before anything is allocated, so a huge N from a damaged
        // file fails here rather than reserving memory.
        if (N / 2 > Remaining())
            throw EReplayException("Unexpected end of replay content at " + std::to_string(Pos));
        std::string Bytes;
        TReplay::SetByteLength(Bytes, N / 2);
        if (!Bytes.empty() && !FStream.ReadAt(Pos, Bytes.data(), Bytes.size()))
            throw EReplayException("Unexpected end of replay content at " + std::to_string(Pos));
        Pos += static_cast<int64_t>(Bytes.size());
        // The predecessor wrote texts in the system's ANSI code page.
        return Halix::DecodeTextBytes(Bytes);
    }
    int64_t Remaining() const { return FStream.Size() - Pos; }

  private:
    const TReplayStream& FStream;
};

} // namespace

TJson TQorvaReplay::ReadJsonField(const std::string& Text, const char* What)
{
    std::string Error;
    auto Doc = Halix::JsonParse(Text, &Error);
    // Only a JSON object is accepted. An array or a number counts as unreadable, like a parse
    // error.
    if (Doc && Doc->is_object())
        return std::move(*Doc);
    // Some files hold no document here; one that is there but unreadable is damage.
    if (!Text.empty())
        NoteDamage(std::string("the ") + What + " cannot be read (" + (Doc ? "not an object" : Error) + ")");
    return TJson::object();
}

void TQorvaReplay::LoadContent()
{
    if (!FStream) {
        const auto Bytes = Halix::ReadFileBytes(FileName);
        if (!Bytes)
            throw EReplayException("Cannot read replay file");
        auto Content = Halix::DecompressStream(*Bytes, MaxContent);
        if (!Content)
            throw EReplayException("Replay file is not a compressed replay");
        FStream = MemoryReplayStream(std::move(*Content));
    }
    TReader R(*FStream);
    try {
        // The leading u32 is read only to step past it.
        R.U32();
        GameId = Halix::StrToInt64Def(R.Text(), 0);
        Server = R.Text();
        Account = TAccount("", Server, 0);
        const TJson GameData = ReadJsonField(R.Text(), "game data");
        MetaData["players"] = ConvertGamePlayers(GameData);
        SpectatorKey = R.Text();
        // A non-empty key in the game data's observers section takes precedence over the stored
        // spectator key.
        if (const std::string Key = Halix::JsonStr(GameData, "observers.encryptionKey"); !Key.empty())
            SpectatorKey = Key;
        ClientVersion = Halix::JsonStr(GameData, "matchVersion");
        // One unused byte between the game data and the observer version.
        R.Skip(1);
        ObserverVersion = R.Text();
        SpectatorMetaData = ReadJsonField(R.Text(), "spectator metadata");
        // Metadata without "gameKey" is replaced whole by the defaults, including metadata that
        // failed to parse.
        if (!SpectatorMetaData.contains("gameKey"))
            SpectatorMetaData = DefaultSpectatorMetaData();
        EndStartupChunkId = static_cast<int32_t>(R.U32());
        StartGameChunkId = static_cast<int32_t>(R.U32());
        EndGameChunkId = static_cast<int32_t>(R.U32());
        // Set once all identity fields are read. A fault after this point still leaves the format
        // marked supported.
        FormatSupported = true;
        MarkIdentityRead();
        if (FAccess == TReplayAccess::MetaData)
            return;
        const auto ChunkHigh = static_cast<int32_t>(R.U32());
        // The header stores the highest index, so H + 1 records follow. The int64 counter keeps H
        // = INT32_MAX from overflowing, and a negative H yields no records.
        for (int64_t I = 0; I <= int64_t(ChunkHigh); ++I) {
            const auto Id = static_cast<int32_t>(R.U32());
            R.U32();
            const uint32_t N = R.U32();
            const int64_t Length = N / 2;
            R.Skip(Length);
            // Skip has already moved Pos past the bytes, so Pos - Length is where they start.
            // EndGameChunkId grows to the highest id actually present.
            FChunks.emplace(Id, TReplayData{Id, R.Pos - Length, static_cast<int32_t>(Length)});
            EndGameChunkId = std::max(EndGameChunkId, Id);
        }
        const auto KeyFrameHigh = static_cast<int32_t>(R.U32());
        for (int64_t I = 0; I <= int64_t(KeyFrameHigh); ++I) {
            const auto Id = static_cast<int32_t>(R.U32());
            const uint32_t N = R.U32();
            const int64_t Length = N / 2;
            R.Skip(Length);
            // Same layout as a chunk record but without the unused u32 after the id.
            FKeyFrames.emplace(Id, TReplayData{Id, R.Pos - Length, static_cast<int32_t>(Length)});
            EndGameKeyFrameId = std::max(EndGameKeyFrameId, Id);
        }
    } catch (const std::exception& E) {
        // Whatever was read before the fault stays usable, but the file is not whole.
        Halix::Log(std::string("Error reading Qorva replay file (") + E.what() + ")");
        NoteDamage(std::string("the content is cut off or damaged (") + E.what() +
                   "), so what follows it is missing");
    }
}

} // namespace Qorva
