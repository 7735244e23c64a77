/*
 * Reads and writes replay files laid out as a four-byte header, a little-endian u32 metadata
 * length, the JSON metadata, nine reserved bytes, a stream area of records (request line plus
 * body) and a screenshot area. The metadata's "dataIndex" gives each area's offset and size
 * relative to the end of the metadata. Loading runs LoadContent, ReadHeaderAndMetadata,
 * ReadDataIndex, ReadStreamArea and ReadRecord, which fills the chunk and key-frame indexes with
 * body offsets. Each Add call buffers a record in FPending under WriteSection, then UpdateMetaData
 * saves it in one of three ways: append without publishing, append and overwrite the fixed-width
 * stream size, or rewrite the file through a temporary. Where both locks are taken, WriteSection
 * comes before ScreenshotCS.
 */
#include "Qorva/Replays/LRFReplay.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

namespace Qorva {

using Halix::TJson;
namespace fs = std::filesystem;

namespace {

// Written as the first four bytes of every rewritten file. Loading checks only its second byte.
constexpr char Header[4] = {0x00, 0x0B, 0x01, 0x00};
// Zero bytes between the metadata and the first record. The stream entry's offset 0 points at
// them, so records begin ReservedBytes later.
constexpr int64_t ReservedBytes = 9;
// A marker the metadata serialiser cannot produce for anything but the stream size we put there.
constexpr int64_t SizeMarker = 9007199254740991;
constexpr int32_t Sector = 512;
// Saved records are copied into a rewritten file in pieces of this size (1 MiB).
constexpr size_t CopyPiece = size_t(1) << 20;
// Offsets and sizes in "dataIndex" beyond this (1 TiB) cannot describe any replay.
constexpr int64_t MaxIndexedOffset = int64_t(1) << 40;

// Little-endian, as the loader reads it. For example, 258 becomes the bytes 02 01 00 00.
std::string U32(uint32_t V)
{
    std::string S(4, '\0');
    for (int I = 0; I < 4; ++I)
        S[static_cast<size_t>(I)] = static_cast<char>((V >> (8 * I)) & 0xFF);
    return S;
}

// Indexing reads a dozen small fields around each record's header: the separator after the
// previous body, the lengths, the request line and the first bytes of the body. Serving them
// from one window read at a time makes that one read per record instead of six.
class TReadAheadStream final : public TReplayStream {
  public:
    // Holds a reference to Inner, so it must not outlive it. The size is read once at
    // construction.
    explicit TReadAheadStream(const TReplayStream& Inner) : FInner(Inner), FSize(Inner.Size()) {}
    int64_t Size() const override { return FSize; }
    bool ReadAt(int64_t Offset, void* Buffer, size_t Length) const override
    {
        // Reads larger than the window, or at a negative offset, go straight to the inner stream.
        if (Offset < 0 || Length > Window)
            return FInner.ReadAt(Offset, Buffer, Length);
        const auto Within = [&] {
            return Offset >= FStart && Offset + int64_t(Length) <= FStart + int64_t(FBytes.size());
        };
        if (!Within()) {
            // Refills the window starting at Offset. For example, with FSize 10000 and Offset
            // 9000, the window holds bytes 9000 to 9999. The read fails when fewer than Length
            // bytes remain.
            const int64_t Count = std::min<int64_t>(Window, FSize - Offset);
            if (Count < int64_t(Length))
                return false;
            FBytes.resize(size_t(Count));
            if (!FInner.ReadAt(Offset, FBytes.data(), FBytes.size())) {
                // A failed refill empties the window, so no stale bytes are served afterwards.
                FBytes.clear();
                return false;
            }
            FStart = Offset;
        }
        std::memcpy(Buffer, FBytes.data() + (Offset - FStart), Length);
        return true;
    }

  private:
    static constexpr size_t Window = 4096;
    const TReplayStream& FInner;
    int64_t FSize;
    mutable int64_t FStart = 0;
    mutable std::string FBytes;
};

// "GET /observer-mode/.../getGameDataChunk/EUW1/123/4/token HTTP/1.1" -> ".../EUW1/123/4"
std::string TrimRequestLine(std::string_view Line)
{
    // Drops the method before the first space and the protocol after the next one. A line without
    // spaces is kept whole, and every "/token" is removed.
    if (const auto Space = Line.find(' '); Space != std::string_view::npos)
        Line.remove_prefix(Space + 1);
    if (const auto Space = Line.find(' '); Space != std::string_view::npos)
        Line = Line.substr(0, Space);
    return Halix::ReplaceAll(Line, "/token", "");
}

std::string PadDigits(int64_t Value)
{
    std::string S = std::to_string(Value);
    // Right-pads with blanks to SizeFieldWidth, so the field keeps one length across saves. JSON
    // allows the blanks as whitespace after the number.
    S.resize(TLRFReplay::SizeFieldWidth, ' ');
    return S;
}

// "s<n>" -> n (as written, sign included); nothing for any other key.
std::optional<int32_t> ScreenshotIdOf(std::string_view Key)
{
    // "s" alone or another first letter gives nothing. "s-3" yields -3, which ReadDataIndex
    // rejects.
    if (Key.size() < 2 || Key[0] != 's')
        return std::nullopt;
    return Halix::ParseInt32(Key.substr(1));
}

// A record body is the blob, unless the recorder stored the whole HTTP answer: then the blob
// is what follows its head.
TReplayData BlobOfBody(const TReplayStream& Source, int32_t Id, int64_t Body, uint32_t BodyLength)
{
    // By default the blob is the whole body. A body of 4 bytes or fewer, or one not starting with
    // "HTTP", is used as it is.
    TReplayData Data{Id, Body, static_cast<int32_t>(BodyLength)};
    char Mark[4];
    if (BodyLength <= 4 || !Source.ReadAt(Body, Mark, 4) || std::memcmp(Mark, "HTTP", 4) != 0)
        return Data;
    const std::string Whole = ReadStreamBytes(Source, Body, BodyLength);
    // Example: a 100-byte body whose head ends with the blank line at byte 40 gives a blob at Body
    // + 44 that is 56 bytes long. Without a blank line the whole body stays the blob.
    if (const auto HeadEnd = Whole.find("\r\n\r\n"); HeadEnd != std::string::npos) {
        Data.Offset = Body + int64_t(HeadEnd) + 4;
        Data.Length = static_cast<int32_t>(BodyLength - (HeadEnd + 4));
    }
    return Data;
}

// Temporary files are named "<file>.tmp<token>-<n>", the token drawn once per process: a file
// with our token may belong to a live writer of this process, one with another token was left
// behind by a process that died.
uint64_t ProcessTempToken()
{
    // Drawn once, on the first call; a function-local static is initialised only once even with
    // concurrent callers.
    static const uint64_t Token = std::random_device{}();
    return Token;
}

// The tokens of Name when it is Base followed by one or more ".tmp<digits>-<digits>" (a
// temporary of a temporary is what a conversion leaves); nothing when it is not of that form.
std::optional<std::vector<std::string>> TemporaryTokens(std::string_view Name, std::string_view Base)
{
    // Example: Base "a.lrf" and Name "a.lrf.tmp42-3.tmp42-7" give ["42", "42"]. Name equal to
    // Base, or "a.lrf.tmp42" without "-n", gives nothing.
    if (!Name.starts_with(Base) || Name.size() == Base.size())
        return std::nullopt;
    Name.remove_prefix(Base.size());
    std::vector<std::string> Tokens;
    const auto Digits = [&](std::string_view& S) {
        size_t N = 0;
        while (N < S.size() && S[N] >= '0' && S[N] <= '9')
            ++N;
        std::string_view D = S.substr(0, N);
        S.remove_prefix(N);
        return D;
    };
    while (!Name.empty()) {
        if (!Name.starts_with(".tmp"))
            return std::nullopt;
        Name.remove_prefix(4);
        const std::string_view Token = Digits(Name);
        if (Token.empty() || !Name.starts_with("-"))
            return std::nullopt;
        Name.remove_prefix(1);
        if (Digits(Name).empty())
            return std::nullopt;
        Tokens.emplace_back(Token);
    }
    return Tokens;
}

} // namespace

std::string LRFTemporaryName(const std::string& FileName)
{
    // Atomic, so concurrent saves in one process still get distinct names.
    static std::atomic<uint64_t> Counter{0};
    return FileName + ".tmp" + std::to_string(ProcessTempToken()) + "-" + std::to_string(Counter++);
}

// Removes temporaries of FileName from other processes and returns how many were deleted. A name
// holding this process's token anywhere in its chain is skipped. Only regular files are removed,
// and a directory iteration error ends the scan quietly.
int32_t RemoveStaleLRFTemporaries(const std::string& FileName)
{
    const fs::path Path(FileName);
    const std::string Base = Path.filename().string();
    const std::string Own = std::to_string(ProcessTempToken());
    fs::path Folder = Path.parent_path();
    if (Folder.empty())
        Folder = ".";
    int32_t Removed = 0;
    std::error_code Ec;
    for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
        const std::string Name = It->path().filename().string();
        const auto Tokens = TemporaryTokens(Name, Base);
        if (!Tokens || std::find(Tokens->begin(), Tokens->end(), Own) != Tokens->end())
            continue;
        std::error_code RemoveEc;
        if (It->is_regular_file(RemoveEc) && fs::remove(It->path(), RemoveEc))
            ++Removed;
        else if (RemoveEc)
            Halix::Log("Cannot remove the stale temporary file " + It->path().string() + " (" +
                       RemoveEc.message() + ")");
    }
    if (Removed > 0)
        Halix::Log("Removed " + std::to_string(Removed) + " stale temporary files of " + FileName);
    return Removed;
}

TLRFReplay::TLRFReplay(std::string FileName) : TReplay(std::move(FileName)) {}

TLRFReplay::~TLRFReplay()
{
    // Taking the lock makes closing wait for a save in progress.
    std::lock_guard Lock(WriteSection);
    FFile.Close();
}

// Restores the layout of an empty replay: data starts at byte 4, and both the stream end and the
// screenshot area start at 13 (4 plus ReservedBytes).
void TLRFReplay::ResetContent()
{
    {
        std::lock_guard Shots(ScreenshotCS);
        FScreenshots.clear();
    }
    FStream.reset();
    FFile.Close();
    FChunks.clear();
    FKeyFrames.clear();
    FUnsavedShots.clear();
    FPending.clear();
    FHasFile = false;
    FStreamTruncated = false;
    FSizePatchPos = -1;
    FShotAreaStart = -1;
    DataOffset = 4;
    ScreenshotOffset = 13;
    FStreamEnd = FDiskStreamEnd = 13;
}

void TLRFReplay::LoadContent()
{
    ResetContent();
    const bool Write = FAccess == TReplayAccess::Write;
    std::unique_ptr<TReplayStream> Source;
    if (Write) {
        // Saves write beside the file and rename; a writer killed in between left its temporary.
        RemoveStaleLRFTemporaries(FileName);
        std::error_code Ec;
        // A writer on a file that does not exist keeps FHasFile false, so its first save rewrites
        // a complete file.
        if (!fs::exists(FileName, Ec))
            return; // a new, empty replay
        if (!FFile.Open(FileName, Halix::TRandomAccessFile::TMode::ReadWrite))
            throw EReplayException("Cannot open replay file (" + FFile.LastError() + ")");
        FHasFile = true;
        Source = FileReplayStream(FFile);
    } else {
        std::string Error;
        Source = OpenReplayFileStream(FileName, &Error);
        if (!Source)
            throw EReplayException("Cannot open replay file (" + Error + ")");
    }
    const int64_t FileSize = Source->Size();

    const int64_t DataStart = ReadHeaderAndMetadata(*Source);
    // Metadata-only access stops before the index. It keeps the source open and reads no records.
    if (FAccess == TReplayAccess::MetaData) {
        FStream = std::move(Source);
        return;
    }
    ReadDataIndex(*Source, DataStart, FileSize);
    if (Write)
        EmptyLostScreenshots(FileSize);
    if (!SpectatorMetaData.is_object() || !SpectatorMetaData.contains("gameKey"))
        SpectatorMetaData = DefaultSpectatorMetaData();
    // A writer reads through FFile (ReadBlob); the view made for loading goes.
    if (!Write)
        FStream = std::move(Source);
}

int64_t TLRFReplay::ReadHeaderAndMetadata(const TReplayStream& Source)
{
    unsigned char Head[4];
    // Only the second header byte is checked.
    if (!Source.ReadAt(0, Head, 4) || Head[1] != 0x0B)
        throw EReplayException("Assertion failed: not a replay file");
    const uint32_t MetaLength = ReadStreamLE<uint32_t>(Source, 4);
    std::string ParseError;
    auto Parsed = Halix::JsonParse(ReadStreamBytes(Source, 8, MetaLength), &ParseError);
    if (!Parsed)
        throw EReplayException("Replay metadata is not readable JSON (" + ParseError + ")");
    if (!Parsed->is_object())
        throw EReplayException("Replay metadata is not a JSON object");
    MetaData = std::move(*Parsed);
    // Missing or non-array lists become empty arrays, so later loops can iterate them without
    // further checks.
    for (const char* Key : {"screenshots", "players", "teams", "dataIndex"})
        if (!MetaData.contains(Key) || !MetaData[Key].is_array())
            MetaData[Key] = TJson::array();

    GameId = Halix::JsonInt64(MetaData, "matchID");
    SpectatorKey = Halix::JsonStr(MetaData, "encryptionKey");
    EndStartupChunkId = Halix::JsonInt(MetaData, "endStartupChunkId", 3);
    StartGameChunkId = Halix::JsonInt(MetaData, "startGameChunkId", 5);
    ClientVersion = Halix::JsonStr(MetaData, "clientVersion");
    Server = Halix::JsonStr(MetaData, "region", "euw");
    Account = TAccount(Halix::JsonStr(MetaData, "summonerName"), Server, 0);
    SpectatorMetaData = TJson::object();
    FormatSupported = Halix::JsonBool(MetaData, "spectatorMode", true);
    MarkIdentityRead();

    // Example: 1000 bytes of metadata put the data at 1008, and the stream end at 1017 before any
    // record is read.
    const int64_t DataStart = 8 + int64_t(MetaLength);
    DataOffset = static_cast<int32_t>(DataStart);
    ScreenshotOffset = 0;
    FStreamEnd = FDiskStreamEnd = DataStart + ReservedBytes;
    return DataStart;
}

void TLRFReplay::ReadDataIndex(const TReplayStream& Source, int64_t DataStart, int64_t FileSize)
{
    // Record headers are read through the read-ahead window. Screenshots are only indexed here,
    // not read.
    const TReadAheadStream Headers(Source);
    int64_t FirstShot = -1;
    for (const auto& Entry : MetaData["dataIndex"]) {
        const std::string Key = Halix::JsonStr(Entry, "Key");
        const bool IsStream = Key == "stream";
        int32_t ShotId = -1;
        if (!IsStream) {
            const auto Number = ScreenshotIdOf(Key);
            if (!Number)
                continue; // not ours: other keys are ignored, whatever they hold
            ShotId = *Number;
        }
        const int64_t Offset = Halix::JsonInt64(Entry, "Value.offset");
        const int64_t Size = Halix::JsonInt64(Entry, "Value.size");
        // Past the end of the file is damage (a cut-off file), beyond any file is nonsense.
        if (Offset < 0 || Size < 0 || Offset > MaxIndexedOffset || Size > MaxIndexedOffset)
            throw EReplayException("Invalid data index entry " + Key);
        // Index offsets are relative to the data start. The stream's records start after its
        // reserved bytes and end at Pos + Size.
        const int64_t Pos = DataStart + Offset;
        if (IsStream) {
            ReadStreamArea(Headers, Pos + ReservedBytes, Pos + Size, FileSize);
            continue;
        }
        // A few hundred screenshots is a long game; the bound keeps a forged number from
        // sizing the index beyond reason.
        if (ShotId < 0 || ShotId > 65535 || Size > MaxScreenshotLength)
            throw EReplayException("Invalid screenshot entry " + Key);
        {
            std::lock_guard Shots(ScreenshotCS);
            const auto Index = static_cast<size_t>(ShotId);
            // Ids index the vector directly. Missing ids leave default entries in between, and a
            // repeated id overwrites the earlier entry.
            if (FScreenshots.size() <= Index)
                FScreenshots.resize(Index + 1);
            FScreenshots[Index] = {ShotId, Pos, static_cast<int32_t>(Size)};
        }
        if (FirstShot < 0 || Pos < FirstShot)
            FirstShot = Pos;
    }
    // Without screenshots, the screenshot area starts at the file end and FShotAreaStart stays -1.
    ScreenshotOffset = FirstShot >= 0 ? FirstShot : FileSize;
    FShotAreaStart = FirstShot;
}

void TLRFReplay::EmptyLostScreenshots(int64_t FileSize)
{
    // A writer copies every screenshot into each new file: one whose bytes are gone would
    // make every save fail, so it is kept as an empty entry (numbers stay as they are).
    std::lock_guard Shots(ScreenshotCS);
    for (auto& Shot : FScreenshots)
        if (Shot.Length > FileSize - std::min(Shot.Offset, FileSize)) {
            NoteDamage("screenshot " + std::to_string(Shot.Id) + " lies past the end of the file");
            Shot.Length = 0;
        }
}

void TLRFReplay::ReadStreamArea(const TReplayStream& Source, int64_t Pos, int64_t End, int64_t FileSize)
{
    // Checks Count against the room left instead of adding to From, so a forged length cannot
    // overflow.
    const auto FileEndsBefore = [&](int64_t From, int64_t Count) {
        return From > FileSize || Count > FileSize - From;
    };
    while (Pos < End) {
        // Record: 4 zero bytes, u32 line length, the request line, 0x0A, 4 zero bytes,
        // u32 body length, the body, 0x0A.
        if (FileEndsBefore(Pos, 8))
            break;
        // Example: LineLength 60 puts the separator at Pos + 68, the body length at Pos + 73 and
        // the body at Pos + 77.
        const uint32_t LineLength = ReadStreamLE<uint32_t>(Source, Pos + 4);
        // Lengths are checked before anything is read or allocated.
        if (LineLength > MaxBlobLength)
            throw EReplayException("Array size too large (" + std::to_string(LineLength) + ")");
        if (FileEndsBefore(Pos, 8 + int64_t(LineLength) + 9))
            break;
        const std::string Line = TrimRequestLine(ReadStreamBytes(Source, Pos + 8, LineLength));
        const int64_t Separator = Pos + 8 + int64_t(LineLength);
        if (ReadStreamLE<uint8_t>(Source, Separator) != 0x0A)
            throw EReplayException("Assertion failed: record separator missing");
        const uint32_t BodyLength = ReadStreamLE<uint32_t>(Source, Separator + 5);
        const int64_t Body = Separator + 9;
        if (BodyLength > MaxBlobLength)
            throw EReplayException("Array size too large (" + std::to_string(BodyLength) + ")");
        // The check includes the body's trailing separator byte.
        if (FileEndsBefore(Body, int64_t(BodyLength) + 1))
            break;
        ReadRecord(Source, Line, Body, BodyLength);
        Pos = Body + int64_t(BodyLength);
        if (ReadStreamLE<uint8_t>(Source, Pos) != 0x0A)
            throw EReplayException("Assertion failed: record separator missing");
        ++Pos;
        // The end moves only past whole records. A writer therefore appends over a cut-off last
        // record, and a truncated load still ends at valid data.
        FStreamEnd = FDiskStreamEnd = Pos;
    }
    if (Pos < End) {
        // The file ends inside the area its index names: the records written last are gone.
        // What comes before them is whole and stays playable.
        FStreamTruncated = true;
        NoteDamage("the file is cut off: its data ends at byte " + std::to_string(std::min(Pos, FileSize)) +
                   " of the " + std::to_string(End) +
                   " its index names, so the chunks recorded last are missing");
    }
}

void TLRFReplay::ReadRecord(const TReplayStream& Source, const std::string& Line, int64_t Body,
                            uint32_t BodyLength)
{
    // "/version" is tested first, then "/getGameMetaData", then chunks and key frames. Other lines
    // are skipped.
    const bool IsChunk = Line.find("/getGameDataChunk") != std::string::npos;
    const bool IsKeyFrame = !IsChunk && Line.find("/getKeyFrame") != std::string::npos;
    if (Line.find("/version") != std::string::npos) {
        ObserverVersion = ReadStreamBytes(Source, Body, BodyLength);
    } else if (Line.find("/getGameMetaData") != std::string::npos) {
        std::string Error;
        auto Doc = Halix::JsonParse(ReadStreamBytes(Source, Body, BodyLength), &Error);
        if (!Doc)
            throw EReplayException("Spectator metadata is not readable JSON (" + Error + ")");
        SpectatorMetaData = std::move(*Doc);
    } else if (IsChunk || IsKeyFrame) {
        // The id is the last path part, e.g. ".../EUW1/123/4" gives 4.
        const auto Id = Halix::ParseInt32(Line.substr(Line.rfind('/') + 1));
        if (!Id)
            throw EReplayException("Invalid blob id in \"" + Line + "\"");
        auto& Index = IsChunk ? FChunks : FKeyFrames;
        int32_t& Highest = IsChunk ? EndGameChunkId : EndGameKeyFrameId;
        // Tracks the highest id seen, whatever order the records come in.
        Highest = std::max(Highest, *Id);
        Index.emplace(*Id, BlobOfBody(Source, *Id, Body, BodyLength));
    }
}

std::string TLRFReplay::ReadBlob(const TReplayData& Data)
{
    // A negative offset marks a screenshot not yet written. Its bytes come from memory, and an
    // unknown id gives an empty string.
    if (Data.Offset < 0) {
        const auto It = FUnsavedShots.find(Data.Id);
        return It == FUnsavedShots.end() ? std::string() : It->second;
    }
    if (FAccess == TReplayAccess::Write) {
        // Offsets between the saved end and the buffered end lie in FPending. Example: saved end
        // 5000 and blob offset 5077 read FPending from position 77.
        if (Data.Offset >= FDiskStreamEnd && Data.Offset < FStreamEnd) {
            const auto From = static_cast<size_t>(Data.Offset - FDiskStreamEnd);
            if (From + static_cast<size_t>(Data.Length) > FPending.size())
                throw EReplayException("Blob " + std::to_string(Data.Id) +
                                       " lies past the end of the replay");
            return FPending.substr(From, static_cast<size_t>(Data.Length));
        }
        // Written as a subtraction, so a large length cannot overflow the bound check.
        if (Data.Length < 0 || Data.Length > FFile.Size() - Data.Offset)
            throw EReplayException("Blob " + std::to_string(Data.Id) + " lies past the end of the replay");
        std::string Bytes(static_cast<size_t>(Data.Length), '\0');
        if (!FFile.ReadAt(Data.Offset, Bytes.data(), Bytes.size()))
            throw EReplayException("Blob " + std::to_string(Data.Id) + " lies past the end of the replay");
        return Bytes;
    }
    return TReplay::ReadBlob(Data);
}

void TLRFReplay::RequireWrite() const
{
    if (FAccess != TReplayAccess::Write)
        throw EReplayException("Invalid access rights to save replay");
}

std::string TLRFReplay::RequestLine(const char* Kind, int32_t Id) const
{
    // The inverse of TrimRequestLine, so a loader finds the id as the last part once "/token" is
    // removed.
    return std::string("GET /observer-mode/rest/consumer/") + Kind + "/" + ServerNameOf(Server) + "/" +
           std::to_string(GameId) + "/" + std::to_string(Id) + "/token";
}

int64_t TLRFReplay::AppendRecord(std::string_view Query, std::string_view Data)
{
    // Limits both lengths so each fits its u32 field and the loader's limit.
    if (static_cast<int64_t>(Data.size()) > MaxBlobLength ||
        static_cast<int64_t>(Query.size()) > MaxBlobLength)
        throw EReplayException("Array size too large (" + std::to_string(Data.size()) + ")");
    std::string R;
    // The record's framing takes 18 bytes: two runs of 4 zero bytes, two u32 lengths and two
    // newlines.
    R.reserve(Query.size() + Data.size() + 18);
    R.append(4, '\0');
    R += U32(static_cast<uint32_t>(Query.size()));
    R += Query;
    R += '\n';
    R.append(4, '\0');
    R += U32(static_cast<uint32_t>(Data.size()));
    R += Data;
    R += '\n';
    // The record is only buffered; the file is not touched until a save.
    FPending += R;
    FStreamEnd += static_cast<int64_t>(R.size());
    // Returns the body's offset. Example: stream end 13, query 20 bytes, data 100 bytes give a
    // 138-byte record, a new end of 151 and a body at 151 − 100 − 1 = 50.
    return FStreamEnd - static_cast<int64_t>(Data.size()) - 1;
}

void TLRFReplay::AddData(std::string_view Query, std::string_view Data)
{
    {
        std::lock_guard Lock(WriteSection);
        RequireWrite();
        // The record is kept in the file but not indexed as a chunk or key frame.
        AppendRecord(Query, Data);
    }
    UpdateMetaData();
}

void TLRFReplay::AddChunk(int32_t Id, std::string_view Data)
{
    AddBlob(true, Id, Data);
}

void TLRFReplay::AddKeyFrame(int32_t Id, std::string_view Data)
{
    AddBlob(false, Id, Data);
}

void TLRFReplay::AddBlob(bool IsChunk, int32_t Id, std::string_view Data)
{
    {
        std::lock_guard Lock(WriteSection);
        RequireWrite();
        auto& Index = IsChunk ? FChunks : FKeyFrames;
        // A repeated id is ignored, and the first blob is kept.
        if (Index.count(Id))
            return;
        const int64_t Body =
            AppendRecord(RequestLine(IsChunk ? "getGameDataChunk" : "getKeyFrame", Id), Data);
        // Indexed at its buffered offset, so ReadBlob can serve it from FPending before any save.
        Index[Id] = {Id, Body, static_cast<int32_t>(Data.size())};
        int32_t& Highest = IsChunk ? EndGameChunkId : EndGameKeyFrameId;
        Highest = std::max(Highest, Id);
        UpdateFirstAvailable();
    }
    UpdateMetaData();
}

void TLRFReplay::AddSpectatorMetaData(const TJson& Data)
{
    {
        std::lock_guard Lock(WriteSection);
        RequireWrite();
        SpectatorMetaData = Data;
        ApplyIntervals();
        // Written with id 0 and the getGameMetaData path, so a later load stores it as the
        // spectator metadata.
        AppendRecord("GET /observer-mode/rest/consumer/getGameMetaData/" + ServerNameOf(Server) + "/" +
                         std::to_string(GameId) + "/0/token",
                     Data.dump());
    }
    UpdateMetaData();
}

void TLRFReplay::AddObserverVersion(const std::string& Version)
{
    {
        std::lock_guard Lock(WriteSection);
        RequireWrite();
        ObserverVersion = Version;
        AppendRecord("GET /observer-mode/rest/consumer/version", Version);
    }
    UpdateMetaData();
}

void TLRFReplay::AddScreenshot(std::string_view Jpeg)
{
    if (Jpeg.empty())
        return;
    // The size is checked before taking any lock.
    if (static_cast<int64_t>(Jpeg.size()) > MaxScreenshotLength)
        throw EReplayException("Screenshot too large (" + std::to_string(Jpeg.size()) + ")");
    {
        std::lock_guard Lock(WriteSection);
        RequireWrite();
        std::lock_guard Shots(ScreenshotCS);
        // The id is the current count, so ids are consecutive from 0. Offset -1 marks the shot as
        // unsaved until RewriteFile writes it.
        const auto Id = static_cast<int32_t>(FScreenshots.size());
        FScreenshots.push_back({Id, -1, static_cast<int32_t>(Jpeg.size())});
        FUnsavedShots[Id] = std::string(Jpeg);
    }
    UpdateMetaData();
}

void TLRFReplay::UpdateName(const std::string& NewName)
{
    {
        std::lock_guard Lock(WriteSection);
        RequireWrite();
        MetaData["name"] = NewName;
    }
    UpdateMetaData();
}

void TLRFReplay::UpdateMetaData()
{
    std::lock_guard Lock(WriteSection);
    RequireWrite();
    // Nothing is saved before the game id and the key are known. Earlier edits stay in memory and
    // are written by the first save after that.
    if (GameId == 0 || SpectatorKey.empty())
        return;
    SaveLocked();
}

bool TLRFReplay::Compact()
{
    std::lock_guard Lock(WriteSection);
    RequireWrite();
    if (GameId == 0 || SpectatorKey.empty())
        return false;
    MetaData["endStartupChunkId"] = EndStartupChunkId;
    MetaData["startGameChunkId"] = StartGameChunkId;
    MetaData["encryptionKey"] = SpectatorKey;
    // Gap 0 leaves no room between the stream and the screenshots.
    if (!RewriteFile(0)) {
        FSizePatchPos = -1;
        return false;
    }
    FLastSaveError.clear();
    return true;
}

TJson TLRFReplay::BuildDataIndex(int64_t StreamSize, int64_t FirstShotOffset) const
{
    TJson Index = TJson::array();
    // The stream entry is always first and starts at relative offset 0. PublishAppended and
    // RewriteFile rely on its position.
    Index.push_back({{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", StreamSize}}}});
    // Screenshots follow each other in vector order. Example: a start of 5000 and lengths 300, 0
    // and 200 give offsets 5000, 5300 and 5300.
    int64_t Offset = FirstShotOffset;
    for (const auto& Shot : FScreenshots) {
        Index.push_back(
            {{"Key", "s" + std::to_string(Shot.Id)}, {"Value", {{"offset", Offset}, {"size", Shot.Length}}}});
        Offset += Shot.Length;
    }
    return Index;
}

std::string TLRFReplay::MetaKey(TJson Doc)
{
    // Zeroing the stream size means two metadata documents that differ only in stream growth give
    // the same key.
    Doc["dataIndex"][0]["Value"]["size"] = 0;
    return Doc.dump();
}

// Runs with WriteSection held.
bool TLRFReplay::SaveLocked()
{
    MetaData["endStartupChunkId"] = EndStartupChunkId;
    MetaData["startGameChunkId"] = StartGameChunkId;
    MetaData["encryptionKey"] = SpectatorKey;
    bool Ok = false;
    try {
        // False once the stream has grown into the screenshot area, which forces a rewrite.
        const bool Fits = FShotAreaStart < 0 || FStreamEnd <= FShotAreaStart;
        if (FDeferred && FHasFile && FSizePatchPos >= 0 && Fits) {
            Ok = AppendUnpublished();
        } else {
            // Only the stream grew and the new records fit before the screenshots: append and
            // publish them with one small write. Anything else gets a complete new file.
            TJson Next = MetaData;
            {
                std::lock_guard Shots(ScreenshotCS);
                // The index is built as it would be published, so comparing it with FPublishedKey
                // shows whether anything but the stream size changed.
                Next["dataIndex"] =
                    BuildDataIndex(FStreamEnd - DataOffset, FShotAreaStart < 0 ? FStreamEnd - DataOffset
                                                                               : FShotAreaStart - DataOffset);
            }
            if (FHasFile && FSizePatchPos >= 0 && FUnsavedShots.empty() && Fits &&
                MetaKey(Next) == FPublishedKey) {
                Ok = PublishAppended();
            } else {
                int64_t Gap = 0;
                if (!FScreenshots.empty())
                    Gap = std::clamp<int64_t>((FStreamEnd - DataOffset) / 8, int64_t(1) << 20,
                                              int64_t(16) << 20);
                Ok = RewriteFile(Gap);
            }
        }
    } catch (const std::exception& E) {
        Halix::Log(std::string("Error saving replay file (") + E.what() + ")");
        FLastSaveError = E.what();
        Ok = false;
    }
    if (!Ok)
        FSizePatchPos = -1; // the next save writes the whole file
    else
        FLastSaveError.clear();
    return Ok;
}

bool TLRFReplay::AppendUnpublished()
{
    // Written without a sync and without touching the size digits. The file's metadata still names
    // the old size, so readers see only the published records.
    if (!FPending.empty() && !FFile.WriteAt(FDiskStreamEnd, FPending)) {
        Halix::Log("Error saving replay file (" + FFile.LastError() + ")");
        FLastSaveError = FFile.LastError();
        return false;
    }
    FDiskStreamEnd = FStreamEnd;
    FPending.clear();
    // Without screenshots, their area starts wherever the stream now ends.
    if (FShotAreaStart < 0)
        ScreenshotOffset = FStreamEnd;
    return true;
}

void TLRFReplay::SetDeferredSaves(bool Deferred)
{
    std::lock_guard Lock(WriteSection);
    // What was deferred is not published in the file: the next save writes it whole.
    if (FDeferred && !Deferred)
        FSizePatchPos = -1;
    FDeferred = Deferred;
}

bool TLRFReplay::PublishAppended()
{
    if (FPending.empty())
        return true;
    const int64_t StreamSize = FStreamEnd - DataOffset;
    // The records are written and synced before the size digits are overwritten and synced, so the
    // published size never names bytes that are not yet on disk.
    if (!FFile.WriteAt(FDiskStreamEnd, FPending) || !FFile.Sync() ||
        !FFile.WriteAt(FSizePatchPos, PadDigits(StreamSize)) || !FFile.Sync()) {
        Halix::Log("Error saving replay file (" + FFile.LastError() + ")");
        FLastSaveError = FFile.LastError();
        return false;
    }
    FDiskStreamEnd = FStreamEnd;
    FPending.clear();
    // Keeps the in-memory metadata in step with the digits just written.
    MetaData["dataIndex"][0]["Value"]["size"] = StreamSize;
    if (FShotAreaStart < 0)
        ScreenshotOffset = FStreamEnd;
    return true;
}

bool TLRFReplay::RewriteFile(int64_t Gap)
{
    // All offsets are computed before anything is written. Any failure before the swap removes the
    // temporary and leaves the current file and every in-memory offset as they were.
    const int64_t OldD = DataOffset;
    const int64_t StreamSize = FStreamEnd - OldD;
    TJson Next = MetaData;
    std::vector<TReplayData> Shots;
    {
        std::lock_guard ShotLock(ScreenshotCS);
        Shots = FScreenshots;
        Next["dataIndex"] = BuildDataIndex(StreamSize, StreamSize + Gap);
    }
    // The stream size is written at a fixed width at a place we remember, so that a later
    // addition can publish itself by overwriting just those digits.
    Next["dataIndex"][0]["Value"]["size"] = SizeMarker;
    std::string Text = Next.dump();
    const std::string Marker = "\"size\":" + std::to_string(SizeMarker);
    const size_t MarkerPos = Text.find(Marker);
    if (MarkerPos == std::string::npos)
        throw EReplayException("Metadata serialisation lost the stream size");
    // DigitsPos skips the 7 characters of "\"size\":" and points at the first digit.
    const size_t DigitsPos = MarkerPos + 7;
    Text.replace(DigitsPos, std::to_string(SizeMarker).size(), PadDigits(StreamSize));
    // Leading blanks keep the digits inside one disk sector, so their overwrite is atomic.
    size_t Lead = 0;
    // Example: if the field would start 4 bytes before a sector boundary and is wider than 4,
    // blanks are added until it starts at the boundary. Leading blanks are valid JSON whitespace.
    while ((8 + Lead + DigitsPos) % Sector + SizeFieldWidth > Sector)
        ++Lead;
    Text.insert(0, Lead, ' ');
    // The data now starts after the 8 bytes of header and length plus the padded text.
    const int64_t NewD = 8 + static_cast<int64_t>(Text.size());

    const std::string Temp = LRFTemporaryName(FileName);
    Halix::TRandomAccessFile Out;
    auto Fail = [&](const std::string& Why) {
        Halix::Log("Error saving replay file (" + Why + ")");
        FLastSaveError = Why;
        Out.Close();
        std::error_code Ec;
        fs::remove(Temp, Ec);
        return false;
    };
    if (!Out.Open(Temp, Halix::TRandomAccessFile::TMode::Create))
        return Fail(Out.LastError());
    std::string Head(Header, 4);
    Head += U32(static_cast<uint32_t>(Text.size()));
    Head += Text;
    Head.append(ReservedBytes, '\0');
    if (!Out.WriteAt(0, Head))
        return Fail(Out.LastError());
    int64_t Pos = NewD + ReservedBytes;
    // The saved records, then the unsaved ones.
    std::string Piece;
    // Copies the saved records, skipping the old reserved bytes that Head already replaced.
    // Nothing is copied when there is no file yet.
    for (int64_t From = OldD + ReservedBytes; From < FDiskStreamEnd && FHasFile;) {
        const auto N =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(CopyPiece), FDiskStreamEnd - From));
        Piece.resize(N);
        if (!FFile.ReadAt(From, Piece.data(), N) || !Out.WriteAt(Pos, Piece))
            return Fail(FFile.LastError().empty() ? Out.LastError() : FFile.LastError());
        From += static_cast<int64_t>(N);
        Pos += static_cast<int64_t>(N);
    }
    if (!FPending.empty() && !Out.WriteAt(Pos, FPending))
        return Fail(Out.LastError());
    Pos += static_cast<int64_t>(FPending.size());
    // The room for further records is a hole: it costs no writing and reads as zeros.
    Pos += Gap;
    std::vector<int64_t> NewShotOffsets;
    for (const auto& Shot : Shots) {
        NewShotOffsets.push_back(Pos);
        if (Shot.Length > 0) {
            std::string Bytes;
            if (Shot.Offset < 0) {
                Bytes = FUnsavedShots[Shot.Id];
            } else {
                Bytes.resize(static_cast<size_t>(Shot.Length));
                if (!FFile.ReadAt(Shot.Offset, Bytes.data(), Bytes.size()))
                    return Fail("screenshot " + std::to_string(Shot.Id) + ": " + FFile.LastError());
            }
            if (!Out.WriteAt(Pos, Bytes))
                return Fail(Out.LastError());
        }
        Pos += Shot.Length;
    }
    // Truncating to Pos extends the file over the gap and the end, and the sync makes the bytes
    // durable before the swap.
    if (!Out.Truncate(Pos) || !Out.Sync())
        return Fail(Out.LastError());
    Out.Close();
    std::string Error;
    if (!Halix::ReplaceFileAtomically(Temp, FileName, &Error))
        return Fail(Error);
    // From here on the new file is the replay.
    if (!FFile.Open(FileName, Halix::TRandomAccessFile::TMode::ReadWrite)) {
        Halix::Log("Error saving replay file (" + FFile.LastError() + ")");
        FLastSaveError = FFile.LastError();
        FHasFile = false;
        return false;
    }
    FHasFile = true;
    // Example: metadata that grew from 1000 to 1100 bytes moves every chunk and key frame 100
    // bytes later.
    const int64_t Delta = NewD - OldD;
    for (auto* Index : {&FChunks, &FKeyFrames})
        for (auto& [Id, Data] : *Index)
            Data.Offset += Delta;
    {
        std::lock_guard ShotLock(ScreenshotCS);
        for (size_t I = 0; I < FScreenshots.size() && I < NewShotOffsets.size(); ++I)
            FScreenshots[I].Offset = NewShotOffsets[I];
    }
    FUnsavedShots.clear();
    FPending.clear();
    DataOffset = static_cast<int32_t>(NewD);
    FStreamEnd = FDiskStreamEnd = NewD + StreamSize;
    // The screenshot area starts after the gap. Without screenshots, FShotAreaStart is -1 and
    // ScreenshotOffset is the file end.
    FShotAreaStart = Shots.empty() ? -1 : FStreamEnd + Gap;
    ScreenshotOffset = Shots.empty() ? Pos : FShotAreaStart;
    // The digits' absolute position, which PublishAppended overwrites in place.
    FSizePatchPos = 8 + static_cast<int64_t>(Lead + DigitsPos);
    Next["dataIndex"][0]["Value"]["size"] = StreamSize;
    MetaData = Next;
    // Lets the next save recognise that only the stream grew.
    FPublishedKey = MetaKey(Next);
    return true;
}

} // namespace Qorva
