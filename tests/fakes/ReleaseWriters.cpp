#include "fakes/ReleaseWriters.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <openssl/evp.h>
#include <stdexcept>
#include <zlib.h>

namespace Fakes {

namespace fs = std::filesystem;

namespace {

void Append32(std::string& Out, uint32_t Value)
{
    PutU32(Out, Out.size(), Value);
}

std::array<uint8_t, 16> Md5(std::string_view Content)
{
    std::array<uint8_t, 16> Digest{};
    unsigned Length = 0;
    if (!EVP_Digest(Content.data(), Content.size(), Digest.data(), &Length, EVP_md5(), nullptr))
        throw std::runtime_error("MD5 failed");
    return Digest;
}

std::string Deflate(std::string_view Content, int WindowBits)
{
    z_stream Z{};
    if (deflateInit2(&Z, Z_BEST_COMPRESSION, Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string Out(deflateBound(&Z, uLong(Content.size())) + 32, '\0');
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Content.data()));
    Z.avail_in = uInt(Content.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = uInt(Out.size());
    const int Result = deflate(&Z, Z_FINISH);
    Out.resize(Z.total_out);
    deflateEnd(&Z);
    if (Result != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return Out;
}

// The folder tree of the files' paths. Folders and files keep the order of first appearance.
struct TFolder {
    std::string Name;
    std::vector<std::string> SubNames;
    std::map<std::string, size_t> Subs; // name -> index in the folder list
    std::vector<size_t> Files;          // indices into the release's files
};

std::vector<TFolder> BuildTree(const std::vector<TReleaseFile>& Files)
{
    std::vector<TFolder> Folders(1);
    for (size_t I = 0; I < Files.size(); ++I) {
        size_t Current = 0;
        std::string_view Rest = Files[I].Path;
        for (size_t Slash = Rest.find('/'); Slash != std::string_view::npos; Slash = Rest.find('/')) {
            const std::string Part(Rest.substr(0, Slash));
            Rest.remove_prefix(Slash + 1);
            auto It = Folders[Current].Subs.find(Part);
            if (It == Folders[Current].Subs.end()) {
                Folders.push_back({Part, {}, {}, {}});
                It = Folders[Current].Subs.emplace(Part, Folders.size() - 1).first;
                Folders[Current].SubNames.push_back(Part);
            }
            Current = It->second;
        }
        Folders[Current].Files.push_back(I);
    }
    return Folders;
}

} // namespace

void PutU32(std::string& Bytes, size_t Offset, uint32_t Value)
{
    if (Bytes.size() < Offset + 4)
        Bytes.resize(Offset + 4, '\0');
    for (int I = 0; I < 4; ++I)
        Bytes[Offset + size_t(I)] = char((Value >> (8 * I)) & 0xFF);
}

std::string Md5Hex(std::string_view Content)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Result;
    for (const uint8_t B : Md5(Content)) {
        Result += Hex[B >> 4];
        Result += Hex[B & 15];
    }
    return Result;
}

std::string WriteRawReleaseManifest(const std::vector<Qorva::TDirectoryEntry>& Directories,
                                    const std::vector<Qorva::TFileEntry>& Files,
                                    const std::vector<std::string>& Strings)
{
    std::string Out = "RLSM";
    Out.resize(16, '\0');
    Append32(Out, uint32_t(Directories.size()));
    for (const auto& D : Directories) {
        Append32(Out, D.NameIndex);
        Append32(Out, D.SubDirectoriesStartIndex);
        Append32(Out, D.SubDirectoriesCount);
        Append32(Out, D.FilesStartIndex);
        Append32(Out, D.FilesCount);
    }
    Append32(Out, uint32_t(Files.size()));
    for (const auto& F : Files) {
        Append32(Out, F.NameIndex);
        Append32(Out, F.Version);
        Out.append(reinterpret_cast<const char*>(F.Digest.data()), F.Digest.size());
        Append32(Out, 0);
        Append32(Out, F.Size);
        Out.append(12, '\0');
    }
    Append32(Out, uint32_t(Strings.size()));
    Append32(Out, 0);
    for (const auto& S : Strings) {
        Out += S;
        Out += '\0';
    }
    return Out;
}

std::string WriteReleaseManifest(const std::vector<TReleaseFile>& Files, bool WithDigests)
{
    const std::vector<TFolder> Tree = BuildTree(Files);
    std::vector<std::string> Strings;
    std::map<std::string, uint32_t> StringIndex;
    auto Name = [&](const std::string& S) {
        auto [It, Added] = StringIndex.emplace(S, uint32_t(Strings.size()));
        if (Added)
            Strings.push_back(S);
        return It->second;
    };

    // Folders breadth-first, so that every folder's sub-folders are consecutive entries; files
    // grouped by folder in the same order.
    std::vector<Qorva::TDirectoryEntry> Directories;
    std::vector<Qorva::TFileEntry> Entries;
    std::vector<size_t> Order = {0};
    for (size_t I = 0; I < Order.size(); ++I) {
        const TFolder& F = Tree[Order[I]];
        Qorva::TDirectoryEntry D;
        D.NameIndex = Name(F.Name);
        D.SubDirectoriesStartIndex = uint32_t(Order.size());
        D.SubDirectoriesCount = uint32_t(F.SubNames.size());
        D.FilesStartIndex = uint32_t(Entries.size());
        D.FilesCount = uint32_t(F.Files.size());
        for (const auto& Sub : F.SubNames)
            Order.push_back(F.Subs.at(Sub));
        for (const size_t FileIndex : F.Files) {
            const TReleaseFile& File = Files[FileIndex];
            Qorva::TFileEntry E;
            E.NameIndex = Name(File.Path.substr(File.Path.rfind('/') + 1));
            E.Version = File.Version;
            E.Size = uint32_t(File.Content.size());
            if (WithDigests)
                E.Digest = Md5(File.Content);
            Entries.push_back(E);
        }
        Directories.push_back(D);
    }
    return WriteRawReleaseManifest(Directories, Entries, Strings);
}

std::vector<std::string> PackageLines(std::string_view Identifier, const std::vector<TReleaseFile>& Files)
{
    const std::vector<TFolder> Tree = BuildTree(Files);
    std::vector<std::string> Lines;
    // Depth-first: a folder's files, then its sub-folders, each completely.
    auto Visit = [&](auto&& Self, size_t Folder) -> void {
        for (const size_t I : Tree[Folder].Files) {
            const TReleaseFile& F = Files[I];
            const uint32_t V = F.Version;
            Lines.push_back("/projects/" + std::string(Identifier) + "/releases/" + std::to_string(V >> 24) +
                            "." + std::to_string((V >> 16) & 255) + "." + std::to_string((V >> 8) & 255) +
                            "." + std::to_string(V & 255) + "/files/" + F.Path + ".compressed,BIN_0x,0," +
                            std::to_string(F.Content.size()) + ",0");
        }
        for (const auto& Sub : Tree[Folder].SubNames)
            Self(Self, Tree[Folder].Subs.at(Sub));
    };
    Visit(Visit, 0);
    return Lines;
}

std::string CompressedFile(std::string_view Content)
{
    return Deflate(Content, 15);
}

void WriteRAFPair(const fs::path& IndexFile, const std::vector<TRAFItem>& Items)
{
    if (IndexFile.has_parent_path())
        fs::create_directories(IndexFile.parent_path());
    const auto Count = uint32_t(Items.size());

    std::string Data;
    std::vector<std::pair<uint32_t, uint32_t>> Ranges; // per item: offset, size
    for (const auto& Item : Items) {
        std::string Stored = Item.Compression == TRAFCompression::Zlib   ? Deflate(Item.Content, 15)
                             : Item.Compression == TRAFCompression::Gzip ? Deflate(Item.Content, 15 + 16)
                                                                         : Item.Content;
        Ranges.emplace_back(uint32_t(Data.size()), uint32_t(Stored.size()));
        Data += Stored;
    }

    const uint32_t FileOffset = 20;
    const uint32_t PathOffset = FileOffset + 4 + Count * 16;
    std::string Index;
    Append32(Index, 0x18BE0EF0);
    Append32(Index, 1);
    Append32(Index, 0);
    Append32(Index, FileOffset);
    Append32(Index, PathOffset);
    Append32(Index, Count);
    for (uint32_t E = 0; E < Count; ++E) {
        const uint32_t Item = Count - 1 - E;       // reverse order: the path only through the index
        Append32(Index, 0x9E3779B9u * (Item + 1)); // a stand-in for the path hash
        Append32(Index, Ranges[Item].first);
        Append32(Index, Ranges[Item].second);
        Append32(Index, Item);
    }
    std::string Strings;
    std::string Table;
    uint32_t StringsStart = 8 + Count * 8;
    for (const auto& Item : Items) {
        Append32(Table, StringsStart + uint32_t(Strings.size()));
        Append32(Table, uint32_t(Item.Path.size() + 1));
        Strings += Item.Path;
        Strings += '\0';
    }
    Append32(Index, uint32_t(8 + Table.size() + Strings.size()));
    Append32(Index, Count);
    Index += Table;
    Index += Strings;

    fs::path DataFile = IndexFile;
    DataFile += ".dat";
    for (const auto& [Name, Bytes] : {std::pair(IndexFile, &Index), std::pair(DataFile, &Data)}) {
        std::ofstream Out(Name, std::ios::binary | std::ios::trunc);
        Out << *Bytes;
        if (!Out.flush())
            throw std::runtime_error("cannot write " + Name.string());
    }
}

} // namespace Fakes
