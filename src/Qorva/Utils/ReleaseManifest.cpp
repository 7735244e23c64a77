/*
 * Parses a release manifest into its folder, file and string tables, then walks the folder tree
 * from folder 0 to build the flat list of file paths that ToPackageManifest turns into package
 * lines. TReader is the only cursor over the data: each fixed-size read checks the bytes left
 * first, and each record count is checked against record size times bytes left before a vector is
 * resized, so a forged count cannot make a large allocation. Names are looked up through NameOf,
 * which checks both the index and the name. VersionStr and ReleaseNumber convert between a release
 * number and its dotted form.
 */
#include "Qorva/Utils/ReleaseManifest.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace Qorva {

namespace {

// Skipped unread by the constructor; data shorter than this throws "truncated in the header".
constexpr size_t HeaderSize = 16;
constexpr size_t DirectorySize = 5 * 4;
// 4 NameIndex + 4 Version + 16 digest + 4 skipped + 4 Size + 12 skipped, exactly what the
// constructor's file loop consumes.
constexpr size_t FileSize = 44;

// Reads the manifest front to back; every read is checked against what is left.
class TReader {
  public:
    explicit TReader(std::string_view Data) : FData(Data) {}

    // FPos never passes the end: every advance follows Need, and ZeroTerminated stops one past a
    // zero byte that lies inside the data.
    size_t Left() const { return FData.size() - FPos; }
    void Skip(size_t Count, const char* What)
    {
        Need(Count, What);
        FPos += Count;
    }
    uint32_t U32(const char* What)
    {
        Need(4, What);
        const auto* P = reinterpret_cast<const unsigned char*>(FData.data() + FPos);
        FPos += 4;
        // Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
        return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
    }
    // A count of records of RecordSize bytes each that must all fit in what is left.
    uint32_t Count(size_t RecordSize, const char* What)
    {
        const uint32_t Result = U32(What);
        // Widened to 64 bits so the product cannot wrap: 0xFFFFFFFF files × 44 bytes is still
        // compared correctly, while 3 files need 132 bytes left.
        if (uint64_t(Result) * RecordSize > Left())
            throw EReleaseManifestError(std::string("Release manifest: ") + What + " count " +
                                        std::to_string(Result) + " exceeds the data");
        return Result;
    }
    std::string ZeroTerminated()
    {
        // At the very end of the data find returns npos, so a missing last string throws rather
        // than reading past it.
        const size_t End = FData.find('\0', FPos);
        if (End == std::string_view::npos)
            throw EReleaseManifestError("Release manifest: a string has no terminating zero byte");
        std::string Result(FData.substr(FPos, End - FPos));
        FPos = End + 1;
        return Result;
    }
    void Bytes(void* Target, size_t Count, const char* What)
    {
        Need(Count, What);
        std::memcpy(Target, FData.data() + FPos, Count);
        FPos += Count;
    }

  private:
    void Need(size_t Count, const char* What) const
    {
        if (Count > Left())
            throw EReleaseManifestError(std::string("Release manifest: truncated in ") + What);
    }

    std::string_view FData;
    size_t FPos = 0;
};

// A name must be one part of a path: the package lines are split at "/" and ",".
bool ValidName(const std::string& Name)
{
    if (Name.empty() || Name == "." || Name == "..")
        return false;
    return std::none_of(Name.begin(), Name.end(), [](char C) {
        // The unsigned cast lets UTF-8 bytes of 0x80 and above pass where a signed char would make
        // them negative and refuse them.
        return static_cast<unsigned char>(C) < 0x20 || C == 0x7F || C == '/' || C == '\\' || C == ',';
    });
}

const std::string& NameOf(const std::vector<std::string>& Strings, uint32_t Index, bool MayBeEmpty)
{
    if (Index >= Strings.size())
        throw EReleaseManifestError("Release manifest: name index " + std::to_string(Index) +
                                    " outside the string list");
    const std::string& Name = Strings[Index];
    // Only the root may be unnamed; a non-empty root name is still checked like any other.
    if (!(MayBeEmpty && Name.empty()) && !ValidName(Name))
        throw EReleaseManifestError("Release manifest: invalid name \"" + Name + "\"");
    return Name;
}

void CheckRange(uint64_t Start, uint64_t Count, size_t Size, const char* What)
{
    // Both operands come in as 32-bit values widened to 64 bits, so 0xFFFFFFFF + 2 cannot wrap
    // round to 1 and pass.
    if (Start + Count > Size)
        throw EReleaseManifestError(std::string("Release manifest: ") + What + " range " +
                                    std::to_string(Start) + "+" + std::to_string(Count) +
                                    " outside the list of " + std::to_string(Size));
}

} // namespace

std::string TFileEntry::DigestHex() const
{
    if (std::all_of(Digest.begin(), Digest.end(), [](uint8_t B) { return B == 0; }))
        return {};
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Result;
    for (const uint8_t B : Digest) {
        // High nibble first: byte 0xAB gives "ab".
        Result += Hex[B >> 4];
        Result += Hex[B & 15];
    }
    return Result;
}

TReleaseManifest::TReleaseManifest(std::string_view Data)
{
    TReader Reader(Data);
    Reader.Skip(HeaderSize, "the header");

    // Count has already checked that this many 20-byte records fit, so resize cannot exceed the
    // data's size.
    FDirectoryEntries.resize(Reader.Count(DirectorySize, "folder"));
    for (auto& D : FDirectoryEntries) {
        D.NameIndex = Reader.U32("folders");
        D.SubDirectoriesStartIndex = Reader.U32("folders");
        D.SubDirectoriesCount = Reader.U32("folders");
        D.FilesStartIndex = Reader.U32("folders");
        D.FilesCount = Reader.U32("folders");
    }

    FFileEntries.resize(Reader.Count(FileSize, "file"));
    for (auto& F : FFileEntries) {
        F.NameIndex = Reader.U32("files");
        F.Version = Reader.U32("files");
        Reader.Bytes(F.Digest.data(), F.Digest.size(), "files");
        Reader.Skip(4, "files");
        F.Size = Reader.U32("files");
        Reader.Skip(12, "files");
    }

    // Each string takes at least its zero byte.
    const uint32_t StringCount = Reader.U32("the string count");
    // The four bytes after the string count are not read.
    Reader.Skip(4, "the string count");
    // Every string takes at least one byte, so a count above the bytes left cannot be met;
    // refusing it here keeps reserve from allocating for a forged count.
    if (StringCount > Reader.Left())
        throw EReleaseManifestError("Release manifest: string count " + std::to_string(StringCount) +
                                    " exceeds the data");
    FStrings.reserve(StringCount);
    for (uint32_t I = 0; I < StringCount; ++I)
        FStrings.push_back(Reader.ZeroTerminated());

    // With no folders the strings are still parsed and Files() stays empty.
    if (FDirectoryEntries.empty())
        return;

    // Depth-first from the root with an explicit stack (a deep tree must not exhaust the call
    // stack). A folder reached a second time is refused: a cycle would never end, and a folder
    // shared by several parents multiplies the list with every level.
    // Files likewise: a file listed by many folders would multiply the list just as well.
    std::vector<bool> Reached(FDirectoryEntries.size(), false);
    std::vector<bool> FileReached(FFileEntries.size(), false);
    std::vector<std::pair<uint32_t, std::string>> Pending; // folder, its path with a trailing "/"
    Reached[0] = true;
    // An unnamed root gives file paths without a leading folder, a named one prefixes "root/".
    const std::string& RootName = NameOf(FStrings, FDirectoryEntries[0].NameIndex, true);
    Pending.emplace_back(0, RootName.empty() ? std::string() : RootName + "/");
    while (!Pending.empty()) {
        // The pair is moved out before pop_back destroys the vector's copy.
        auto [Index, Path] = std::move(Pending.back());
        Pending.pop_back();
        const TDirectoryEntry& D = FDirectoryEntries[Index];

        CheckRange(D.FilesStartIndex, D.FilesCount, FFileEntries.size(), "file");
        for (uint32_t I = 0; I < D.FilesCount; ++I) {
            const size_t FileIndex = size_t(D.FilesStartIndex) + I;
            if (FileReached[FileIndex])
                throw EReleaseManifestError("Release manifest: file " + std::to_string(FileIndex) +
                                            " is listed by two folders");
            FileReached[FileIndex] = true;
            const TFileEntry& F = FFileEntries[FileIndex];
            // A folder path "DATA/" and name "a.bin" give "DATA/a.bin".
            std::string FilePath = Path + NameOf(FStrings, F.NameIndex, false);
            if (FilePath.size() > MaxPathLength)
                throw EReleaseManifestError("Release manifest: path longer than " +
                                            std::to_string(MaxPathLength) + " bytes");
            FFiles.push_back({std::move(FilePath), F});
        }

        CheckRange(D.SubDirectoriesStartIndex, D.SubDirectoriesCount, FDirectoryEntries.size(), "folder");
        // Pushed last to first, so that the first sub-folder is handled next.
        for (uint32_t I = D.SubDirectoriesCount; I-- > 0;) {
            const uint32_t Sub = D.SubDirectoriesStartIndex + I;
            // Reached[0] is set before the walk, so a sub-folder pointing back at the root is
            // caught here too.
            if (Reached[Sub])
                throw EReleaseManifestError("Release manifest: folder " + std::to_string(Sub) +
                                            " is reached twice (a cycle in the folder tree)");
            Reached[Sub] = true;
            std::string SubPath = Path + NameOf(FStrings, FDirectoryEntries[Sub].NameIndex, false) + "/";
            if (SubPath.size() > MaxPathLength)
                throw EReleaseManifestError("Release manifest: path longer than " +
                                            std::to_string(MaxPathLength) + " bytes");
            Pending.emplace_back(Sub, std::move(SubPath));
        }
    }
}

std::vector<std::string> TReleaseManifest::ToPackageManifest(std::string_view Identifier) const
{
    std::vector<std::string> Lines;
    Lines.reserve(FFiles.size());
    for (const auto& F : FFiles) {
        std::string Line = "/projects/";
        Line += Identifier;
        Line += "/releases/";
        Line += VersionStr(F.Entry.Version);
        Line += "/files/";
        Line += F.Path;
        Line += ".compressed,BIN_0x,0,";
        Line += std::to_string(F.Entry.Size);
        Line += ",0";
        Lines.push_back(std::move(Line));
    }
    return Lines;
}

std::string TReleaseManifest::VersionStr(int64_t Release)
{
    if (Release < 0)
        return "[REPAIR]";
    const auto Value = uint32_t(Release);
    return std::to_string(Value >> 24) + "." + std::to_string((Value >> 16) & 255) + "." +
           std::to_string((Value >> 8) & 255) + "." + std::to_string(Value & 255);
}

std::optional<int64_t> TReleaseManifest::ReleaseNumber(std::string_view Version)
{
    if (Version == "[REPAIR]")
        return -1;
    int64_t Result = 0;
    int32_t Parts = 0;
    for (;;) {
        const size_t Dot = Version.find('.');
        const std::string_view Part = Version.substr(0, Dot);
        unsigned Digit = 0;
        // from_chars accepts no sign or spaces, so "+1" or " 1" fail here.
        const auto [End, Error] = std::from_chars(Part.data(), Part.data() + Part.size(), Digit);
        // Refuses an empty part ("1..2"), four or more digits, trailing characters, a value over
        // 255 and a fifth part; Parts is counted only once the part itself is valid.
        if (Part.empty() || Part.size() > 3 || Error != std::errc() || End != Part.data() + Part.size() ||
            Digit > 255 || ++Parts > 4)
            return std::nullopt;
        // "1.142": 0 × 256 + 1 = 1, then 1 × 256 + 142 = 398.
        Result = Result * 256 + Digit;
        if (Dot == std::string_view::npos)
            return Result;
        Version.remove_prefix(Dot + 1);
    }
}

} // namespace Qorva
