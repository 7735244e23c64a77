/*
 * Reads an archive index whole, checks every offset and count against its size, and builds the
 * entry list, the path list and a path-to-first-entry map. The data file is opened only after
 * that. GetFile looks a path up in the map and hands the entry to Stream. Stream reads the entry's
 * range in fixed pieces and either copies it raw or inflates it, depending on its first bytes.
 * Output goes to the sink, with MaxSize enforced on the bytes produced.
 */
#include "Qorva/Replays/RAFFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>
#include <zlib.h>

namespace Qorva {

namespace fs = std::filesystem;

namespace {

// Magic plus four u32 header fields: 5 × 4 bytes.
constexpr size_t HeaderSize = 20;
// Hash, offset, size and path index: 4 × 4 bytes.
constexpr size_t EntrySize = 16;
// Both the path list's own header (size, count) and each offset/length pair are 8 bytes.
constexpr size_t PathEntrySize = 8;
// Read and inflate in pieces of this size: memory stays flat whatever the entry's size.
constexpr size_t Piece = size_t(256) << 10;

// No bounds check here: each caller verifies Offset + 4 against the data size first.
uint32_t U32At(const std::string& Data, uint64_t Offset)
{
    const auto* P = reinterpret_cast<const unsigned char*>(Data.data() + Offset);
    return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

[[noreturn]] void Malformed(const fs::path& FileName, const std::string& What)
{
    throw ERAFError("Invalid RAF file " + FileName.string() + ": " + What);
}

// A zlib header (deflate, window up to 32 KiB, check bits right) or a gzip header.
bool HasStreamHeader(const unsigned char* P, size_t Size)
{
    // gzip: bytes 1F 8B followed by method 8 (deflate).
    if (Size >= 3 && P[0] == 0x1F && P[1] == 0x8B && P[2] == 8)
        return true;
    // zlib: the method nibble must be 8, the window nibble at most 7, and the big-endian 16-bit
    // header a multiple of 31. For example, 78 9C is 30876 = 31 × 996.
    return Size >= 2 && (P[0] & 0x0F) == 8 && (P[0] >> 4) <= 7 && (unsigned(P[0]) * 256 + P[1]) % 31 == 0;
}

std::string ReadIndex(const fs::path& FileName)
{
    std::error_code Error;
    const auto Size = fs::file_size(FileName, Error);
    if (Error)
        throw ERAFAccessError("Cannot open " + FileName.string() + ": " + Error.message(), FileName);
    // The size is checked before the buffer is allocated, so an oversized file is refused without
    // reserving its size in memory.
    if (Size > uint64_t(TRAFFile::MaxIndexSize))
        Malformed(FileName, "index of " + std::to_string(Size) + " bytes");
    std::ifstream In(FileName, std::ios::binary);
    std::string Data(size_t(Size), '\0');
    if (!In || !In.read(Data.data(), std::streamsize(Data.size())))
        throw ERAFAccessError("Cannot read " + FileName.string(), FileName);
    return Data;
}

} // namespace

TRAFFile::TRAFFile() = default;
TRAFFile::~TRAFFile() = default;

// Earlier lists are cleared and the data file closed, so one object can be loaded again.
void TRAFFile::LoadFromFile(const fs::path& FileName)
{
    FFileList.clear();
    FPathList.clear();
    FFirstEntry.clear();
    FData.Close();
    FGameVersion = FileName.parent_path().filename().string();
    FDataFileName = FileName;
    FDataFileName += ".dat";

    const std::string Index = ReadIndex(FileName);
    // The magic is tested on just 4 bytes, so a non-archive file raises ERAFMagicError rather than
    // a truncation error.
    if (Index.size() < 4 || U32At(Index, 0) != Magic)
        throw ERAFMagicError("Invalid RAF file " + FileName.string() + ": wrong magic number");
    if (Index.size() < HeaderSize)
        Malformed(FileName, "truncated header");
    FVersion = U32At(Index, 4);
    FManagerIndex = U32At(Index, 8);
    FFileOffset = U32At(Index, 12);
    FPathOffset = U32At(Index, 16);

    // All sums in 64 bits: no u32 from the file can overflow them.
    const uint64_t Size = Index.size();
    if (uint64_t(FFileOffset) + 4 > Size)
        Malformed(FileName, "file list outside the index");
    const uint32_t Count = U32At(Index, FFileOffset);
    // With FileOffset 20 and Count 3, the index must hold at least 20 + 4 + 48 = 72 bytes.
    if (uint64_t(FFileOffset) + 4 + uint64_t(Count) * EntrySize > Size)
        Malformed(FileName, "file list of " + std::to_string(Count) + " entries exceeds the index");
    if (uint64_t(FPathOffset) + PathEntrySize + uint64_t(Count) * PathEntrySize > Size)
        Malformed(FileName, "path list outside the index");

    FFileList.resize(Count);
    for (uint32_t I = 0; I < Count; ++I) {
        const uint64_t At = uint64_t(FFileOffset) + 4 + uint64_t(I) * EntrySize + 4; // hash skipped
        FFileList[I] = {U32At(Index, At), U32At(Index, At + 4), U32At(Index, At + 8)};
        // Validated here, so EntryPath and every FPathList lookup stay in range afterwards.
        if (FFileList[I].Index >= Count)
            Malformed(FileName, "entry " + std::to_string(I) + " names path " +
                                    std::to_string(FFileList[I].Index) + " of " + std::to_string(Count));
    }

    FPathList.reserve(Count);
    for (uint32_t I = 0; I < Count; ++I) {
        const uint64_t At = uint64_t(FPathOffset) + PathEntrySize + uint64_t(I) * PathEntrySize;
        const uint32_t Offset = U32At(Index, At);
        const uint32_t Length = U32At(Index, At + 4);
        const uint64_t Start = uint64_t(FPathOffset) + Offset;
        // Length counts the closing zero byte, so 0 is refused and Length 10 keeps 9 characters.
        if (Length == 0 || Start + Length > Size)
            Malformed(FileName, "path " + std::to_string(I) + " outside the index");
        FPathList.emplace_back(Index, size_t(Start), size_t(Length - 1));
    }

    for (size_t I = 0; I < FFileList.size(); ++I)
        FFirstEntry.emplace(FPathList[FFileList[I].Index], I); // keeps the first

    // Opened last, so a malformed index fails before the data file is touched.
    if (!FData.Open(FDataFileName, Halix::TRandomAccessFile::TMode::Read))
        throw ERAFAccessError("Cannot open " + FDataFileName.string() + ": " + FData.LastError(),
                              FDataFileName);
}

bool TRAFFile::Contains(std::string_view FileName) const
{
    return FFirstEntry.count(std::string(FileName)) > 0;
}

bool TRAFFile::GetFile(std::string_view FileName, const TSink& Sink, uint64_t MaxSize) const
{
    const auto It = FFirstEntry.find(std::string(FileName));
    if (It == FFirstEntry.end())
        return false;
    Stream(FFileList[It->second], Sink, MaxSize);
    return true;
}

std::optional<std::string> TRAFFile::GetFile(std::string_view FileName, uint64_t MaxSize) const
{
    std::string Content;
    // Every block is appended. MaxSize is what bounds the memory used here.
    if (!GetFile(
            FileName, [&Content](std::string_view Block) { Content.append(Block); }, MaxSize))
        return std::nullopt;
    return Content;
}

void TRAFFile::Stream(const TRAFEntry& Entry, const TSink& Sink, uint64_t MaxSize) const
{
    const std::string& Path = FPathList[Entry.Index];
    const int64_t DataSize = FData.Size();
    if (DataSize < 0)
        throw ERAFAccessError("Cannot read " + FDataFileName.string() + ": " + FData.LastError(),
                              FDataFileName);
    // The sum is taken in 64 bits so Offset + Size cannot wrap.
    if (uint64_t(Entry.Offset) + Entry.Size > uint64_t(DataSize))
        Malformed(FDataFileName, "the data of " + Path + " lies outside the data file");

    // The buffer holds at most one Piece. A zero-size entry gets an empty buffer, and NextPiece
    // then returns 0.
    std::string In(std::min<size_t>(Piece, Entry.Size), '\0');
    uint64_t Read = 0;
    // The next piece of the entry's bytes into In; its length.
    auto NextPiece = [&]() -> size_t {
        // A 600 KiB entry is read as 256, 256 and 88 KiB, then 0.
        const size_t Length = size_t(std::min<uint64_t>(In.size(), Entry.Size - Read));
        if (Length > 0 && !FData.ReadAt(int64_t(Entry.Offset + Read), In.data(), Length))
            throw ERAFAccessError("Cannot read " + FDataFileName.string() + ": " + FData.LastError(),
                                  FDataFileName);
        Read += Length;
        return Length;
    };
    uint64_t Written = 0;
    auto Emit = [&](const char* Data, size_t Length) {
        Written += Length;
        // MaxSize counts output bytes, so it is the inflated size that is limited. The check runs
        // before Sink sees the block.
        if (Written > MaxSize)
            Malformed(FDataFileName, Path + " is larger than " + std::to_string(MaxSize) + " bytes");
        if (Length > 0)
            Sink(std::string_view(Data, Length));
    };

    size_t Length = NextPiece();
    // The first piece alone decides between a raw copy and inflation.
    if (!HasStreamHeader(reinterpret_cast<const unsigned char*>(In.data()), Length)) {
        while (Length > 0) {
            Emit(In.data(), Length);
            Length = NextPiece();
        }
        return;
    }

    z_stream Z{};
    // 15 + 32: the largest window, zlib or gzip header detected from the data.
    if (inflateInit2(&Z, 15 + 32) != Z_OK)
        throw std::bad_alloc();
    // inflateEnd runs on every exit, including throws from Emit or Sink.
    std::unique_ptr<z_stream, decltype(&inflateEnd)> Guard(&Z, &inflateEnd);
    std::string Out(Piece, '\0');
    Z.next_in = reinterpret_cast<Bytef*>(In.data());
    Z.avail_in = uInt(Length);
    for (;;) {
        Z.next_out = reinterpret_cast<Bytef*>(Out.data());
        Z.avail_out = uInt(Out.size());
        const int Result = inflate(&Z, Z_NO_FLUSH);
        // Output produced by this call is emitted before its result is judged.
        Emit(Out.data(), Out.size() - Z.avail_out);
        if (Result == Z_STREAM_END)
            return; // bytes after the stream's end are not part of the file
        // No progress is possible without more input, so the next piece is fetched. Running out of
        // pieces means the stream was cut short.
        if (Result == Z_BUF_ERROR && Z.avail_in == 0) {
            Length = NextPiece();
            if (Length == 0)
                Malformed(FDataFileName, "the compressed data of " + Path + " is truncated");
            Z.next_in = reinterpret_cast<Bytef*>(In.data());
            Z.avail_in = uInt(Length);
            continue;
        }
        if (Result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (Result != Z_OK)
            Malformed(FDataFileName, "the compressed data of " + Path + " is damaged");
        // When the output filled up, the loop calls inflate again with the input it still holds,
        // to drain the remainder.
        if (Z.avail_in == 0 && Z.avail_out != 0) {
            // All input consumed without filling the output: fetch more before the next call.
            Length = NextPiece();
            if (Length == 0)
                Malformed(FDataFileName, "the compressed data of " + Path + " is truncated");
            Z.next_in = reinterpret_cast<Bytef*>(In.data());
            Z.avail_in = uInt(Length);
        }
    }
}

} // namespace Qorva
