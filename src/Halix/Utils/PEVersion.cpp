#include "Halix/Utils/PEVersion.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

namespace Halix {

namespace {

// Reads Size bytes at Offset into Out; false when they are not all there.
using TReadAt = std::function<bool(uint64_t Offset, size_t Size, uint8_t* Out)>;

constexpr uint32_t ResourceTypeVersion = 16;
constexpr uint32_t FixedFileInfoSignature = 0xFEEF04BD;
// Resource trees are three levels deep (type, name, language); anything deeper is a loop or junk.
constexpr int MaxEntriesScanned = 4096;

class TPEReader {
  public:
    explicit TPEReader(TReadAt Read) : FRead(std::move(Read)) {}

    std::optional<TFileVersion> Version()
    {
        uint32_t PEOffset = 0;
        if (!Check(0, "MZ", 2) || !U32(0x3C, PEOffset) || !Check(PEOffset, "PE\0\0", 4))
            return std::nullopt;
        const uint64_t Coff = uint64_t(PEOffset) + 4;
        uint16_t Sections = 0, OptionalSize = 0, Magic = 0;
        if (!U16(Coff + 2, Sections) || !U16(Coff + 16, OptionalSize))
            return std::nullopt;
        const uint64_t Optional = Coff + 20;
        if (!U16(Optional, Magic))
            return std::nullopt;
        uint64_t DirectoryCountAt = 0;
        if (Magic == 0x10B)
            DirectoryCountAt = Optional + 92;
        else if (Magic == 0x20B)
            DirectoryCountAt = Optional + 108;
        else
            return std::nullopt;
        uint32_t DirectoryCount = 0, ResourceRva = 0, ResourceSize = 0;
        if (!U32(DirectoryCountAt, DirectoryCount) || DirectoryCount < 3)
            return std::nullopt;
        const uint64_t ResourceEntry = DirectoryCountAt + 4 + 2 * 8;
        if (ResourceEntry + 8 > Optional + OptionalSize || !U32(ResourceEntry, ResourceRva) ||
            !U32(ResourceEntry + 4, ResourceSize) || ResourceRva == 0)
            return std::nullopt;
        FSectionTable = Optional + OptionalSize;
        FSectionCount = Sections;
        const auto ResourceBase = RvaToOffset(ResourceRva);
        if (!ResourceBase)
            return std::nullopt;
        FResourceBase = *ResourceBase;

        // Type 16, then the first name and the first language.
        auto Entry = FindEntry(0, ResourceTypeVersion);
        for (int Level = 0; Entry && Level < 2; ++Level) {
            if (!(*Entry & 0x80000000u))
                return std::nullopt;
            Entry = FindEntry(*Entry & 0x7FFFFFFFu, std::nullopt);
        }
        if (!Entry || (*Entry & 0x80000000u))
            return std::nullopt;
        uint32_t DataRva = 0, DataSize = 0;
        if (!U32(FResourceBase + *Entry, DataRva) || !U32(FResourceBase + *Entry + 4, DataSize))
            return std::nullopt;
        const auto Data = RvaToOffset(DataRva);
        if (!Data)
            return std::nullopt;
        return FixedInfo(*Data, DataSize);
    }

  private:
    bool Bytes(uint64_t Offset, size_t Size, uint8_t* Out) { return FRead(Offset, Size, Out); }
    bool Check(uint64_t Offset, const char* Expected, size_t Size)
    {
        std::array<uint8_t, 4> B{};
        return Bytes(Offset, Size, B.data()) && std::memcmp(B.data(), Expected, Size) == 0;
    }
    bool U16(uint64_t Offset, uint16_t& V)
    {
        std::array<uint8_t, 2> B{};
        if (!Bytes(Offset, 2, B.data()))
            return false;
        V = static_cast<uint16_t>(B[0] | (B[1] << 8));
        return true;
    }
    bool U32(uint64_t Offset, uint32_t& V)
    {
        std::array<uint8_t, 4> B{};
        if (!Bytes(Offset, 4, B.data()))
            return false;
        V = uint32_t(B[0]) | (uint32_t(B[1]) << 8) | (uint32_t(B[2]) << 16) | (uint32_t(B[3]) << 24);
        return true;
    }

    std::optional<uint64_t> RvaToOffset(uint32_t Rva)
    {
        for (uint32_t I = 0; I < FSectionCount && I < 96; ++I) {
            const uint64_t S = FSectionTable + uint64_t(I) * 40;
            uint32_t VirtualSize = 0, VirtualAddress = 0, RawSize = 0, RawPointer = 0;
            if (!U32(S + 8, VirtualSize) || !U32(S + 12, VirtualAddress) || !U32(S + 16, RawSize) ||
                !U32(S + 20, RawPointer))
                return std::nullopt;
            const uint64_t Size = std::max(VirtualSize, RawSize);
            if (Rva >= VirtualAddress && uint64_t(Rva) < uint64_t(VirtualAddress) + Size)
                return uint64_t(RawPointer) + (Rva - VirtualAddress);
        }
        return std::nullopt;
    }

    // The data field of the entry with the given id (any entry when Id is empty) in the
    // directory at Directory (relative to the resource section).
    std::optional<uint32_t> FindEntry(uint32_t Directory, std::optional<uint32_t> Id)
    {
        uint16_t Named = 0, Ids = 0;
        const uint64_t Base = FResourceBase + Directory;
        if (!U16(Base + 12, Named) || !U16(Base + 14, Ids))
            return std::nullopt;
        const int Count = std::min<int>(Named + Ids, MaxEntriesScanned);
        for (int I = 0; I < Count; ++I) {
            uint32_t Name = 0, Data = 0;
            if (!U32(Base + 16 + uint64_t(I) * 8, Name) || !U32(Base + 20 + uint64_t(I) * 8, Data))
                return std::nullopt;
            if (!Id || (!(Name & 0x80000000u) && Name == *Id))
                return Data;
        }
        return std::nullopt;
    }

    // VS_VERSIONINFO: three 16-bit fields, the key "VS_VERSION_INFO" in UTF-16 with its
    // terminator, padding to 32 bits, then VS_FIXEDFILEINFO.
    std::optional<TFileVersion> FixedInfo(uint64_t Offset, uint32_t Size)
    {
        constexpr std::u16string_view Key = u"VS_VERSION_INFO";
        uint16_t Length = 0, ValueLength = 0;
        if (!U16(Offset, Length) || !U16(Offset + 2, ValueLength) || ValueLength < 52 || Length > Size)
            return std::nullopt;
        for (size_t I = 0; I <= Key.size(); ++I) {
            uint16_t C = 0;
            if (!U16(Offset + 6 + I * 2, C) || C != (I < Key.size() ? Key[I] : 0))
                return std::nullopt;
        }
        const uint64_t Value = (Offset + 6 + (Key.size() + 1) * 2 + 3) & ~uint64_t(3);
        if (Value + 52 > Offset + Length)
            return std::nullopt;
        uint32_t Signature = 0, MS = 0, LS = 0;
        if (!U32(Value, Signature) || Signature != FixedFileInfoSignature || !U32(Value + 8, MS) ||
            !U32(Value + 12, LS))
            return std::nullopt;
        return TFileVersion{static_cast<uint16_t>(MS >> 16), static_cast<uint16_t>(MS & 0xFFFF),
                            static_cast<uint16_t>(LS >> 16), static_cast<uint16_t>(LS & 0xFFFF)};
    }

    TReadAt FRead;
    uint64_t FSectionTable = 0;
    uint32_t FSectionCount = 0;
    uint64_t FResourceBase = 0;
};

} // namespace

std::string TFileVersion::Text() const
{
    return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release) + "." +
           std::to_string(Build);
}

std::optional<TFileVersion> ReadPEFileVersion(std::string_view Image)
{
    return TPEReader([Image](uint64_t Offset, size_t Size, uint8_t* Out) {
               if (Offset > Image.size() || Size > Image.size() - Offset)
                   return false;
               std::memcpy(Out, Image.data() + Offset, Size);
               return true;
           })
        .Version();
}

std::optional<TFileVersion> ReadPEFileVersionOfFile(const std::filesystem::path& FileName)
{
    std::ifstream In(FileName, std::ios::binary);
    if (!In)
        return std::nullopt;
    return TPEReader([&In](uint64_t Offset, size_t Size, uint8_t* Out) {
               In.clear();
               In.seekg(static_cast<std::streamoff>(Offset));
               if (!In)
                   return false;
               In.read(reinterpret_cast<char*>(Out), static_cast<std::streamsize>(Size));
               return In.gcount() == static_cast<std::streamsize>(Size);
           })
        .Version();
}

std::string FileVersionText(const std::filesystem::path& FileName)
{
    const auto V = ReadPEFileVersionOfFile(FileName);
    return V ? V->Text() : std::string();
}

} // namespace Halix
