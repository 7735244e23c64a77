#include "Qorva/Replays/RAFFile.h"

#include "TestSupport.h"
#include "fakes/ReleaseWriters.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

using namespace Qorva;
using Fakes::TRAFCompression;
using Fakes::TRAFItem;
using TestSupport::ReadAll;
using TestSupport::WriteAll;
namespace fs = std::filesystem;

namespace {

// Content that compresses, different for every seed.
std::string Filler(uint32_t Seed, size_t Size)
{
    std::string Out(Size, '\0');
    for (auto& C : Out) {
        Seed = Seed * 1103515245u + 12345u;
        C = char('a' + (Seed >> 16) % 16);
    }
    return Out;
}

fs::path DataOf(const fs::path& Index)
{
    fs::path Data = Index;
    Data += ".dat";
    return Data;
}

} // namespace

TEST(RAFFileTest, RealArchivePairs)
{
    struct TExpected {
        const char* Path;
        size_t Size;
        std::string Start;
    };
    const std::pair<const char*, std::vector<TExpected>> Archives[] = {
        {"raf/0.0.0.0/Archive_2.raf",
         {{"DATA/Characters/Ashe/Skins/Base/Particles/Flare-Rainbow_seafoam_01.dds", 16512, "DDS |"},
          {"DATA/Characters/Ashe/Skins/Base/Particles/Ashe_Base_E_mis.troybin", 6192, "\x02"},
          {"DATA/Characters/Ashe/Skins/Base/Particles/Ashe_Base_E_tar_linger.troybin", 3615, "\x02"},
          {"DATA/Characters/Ashe/Skins/Base/Particles/Ashe_Base_E_tar_explode.troybin", 2973, "\x02"}}},
        {"raf/0.0.0.1/Archive_1.raf",
         {{"DATA/Characters/Kalista/Spells/KalistaExpungeQueueCast.luaobj", 378, "\x1bLuaQ"},
          {"DATA/Characters/Kalista/Spells/KalistaExpungeQueueCast.preload", 91, "PreLoadBuildingBlocks = "},
          {"DATA/Characters/Orianna/orianna_ragdoll.skn", 391004, "3\"\x11"},
          {"DATA/Characters/SRUAP_Turret_Order4/CharScriptSRUAP_Turret_Order4.preload", 2302,
           "PreLoadBuildingBlocks = "}}},
    };
    for (const auto& [Name, Expected] : Archives) {
        TRAFFile Raf;
        Raf.LoadFromFile(TestSupport::FixturePath(Name));
        EXPECT_EQ(Raf.GameVersion(), fs::path(Name).parent_path().filename().string());
        EXPECT_EQ(Raf.Version(), 1u);
        EXPECT_EQ(Raf.PathList().size(), Raf.FileList().size());
        for (const auto& E : Expected) {
            const auto Content = Raf.GetFile(E.Path, 1 << 20);
            ASSERT_TRUE(Content) << E.Path;
            EXPECT_EQ(Content->size(), E.Size) << E.Path;
            EXPECT_EQ(Content->substr(0, E.Start.size()), E.Start) << E.Path;
        }
        // Paths are case-sensitive; a missing one never reaches the sink.
        bool Called = false;
        EXPECT_FALSE(Raf.GetFile("data/characters/kalista/spells/kalistaexpungequeuecast.preload",
                                 [&](std::string_view) { Called = true; }));
        EXPECT_FALSE(Called);
    }
}

TEST(RAFFileTest, WrittenPairsRoundTrip)
{
    TestSupport::TTempDir Dir;
    const std::vector<TRAFItem> Items = {
        {"DATA/zlib.bin", Filler(1, 5000), TRAFCompression::Zlib},
        {"DATA/gzip.bin", Filler(2, 5000), TRAFCompression::Gzip},
        {"DATA/raw.txt", "stored as it is", TRAFCompression::Raw},
        {"DATA/empty", "", TRAFCompression::Raw},
        {"DATA/empty.z", "", TRAFCompression::Zlib},
        // Many read and inflate pieces, in and out.
        {"DATA/big.bin", Filler(3, 3'000'000), TRAFCompression::Zlib},
        {"DATA/big.raw", Filler(4, 700'000), TRAFCompression::Raw},
        // The first entry with a path wins: the writer stores entries last item first.
        {"dup", "older", TRAFCompression::Zlib},
        {"dup", "newer", TRAFCompression::Zlib},
    };
    Fakes::WriteRAFPair(Dir / "0.0.0.25/Archive_7.raf", Items);
    TRAFFile Raf;
    Raf.LoadFromFile(Dir / "0.0.0.25/Archive_7.raf");
    EXPECT_EQ(Raf.GameVersion(), "0.0.0.25");
    for (const auto& Item : Items) {
        if (Item.Path == "dup")
            continue;
        size_t Largest = 0;
        std::string Content;
        ASSERT_TRUE(Raf.GetFile(Item.Path, [&](std::string_view Block) {
            Largest = std::max(Largest, Block.size());
            Content.append(Block);
        }));
        EXPECT_TRUE(Content == Item.Content) << Item.Path;
        EXPECT_LE(Largest, size_t(1) << 20) << Item.Path << ": memory must not grow with the entry";
    }
    EXPECT_EQ(Raf.GetFile("dup", 100), "newer");
    EXPECT_TRUE(Raf.Contains("DATA/raw.txt"));
    EXPECT_FALSE(Raf.Contains("DATA/raw.tx"));
}

TEST(RAFFileTest, LargeEntriesStreamWithinTheirBound)
{
    TestSupport::TTempDir Dir;
    // 60 MB of zeros deflate to a few dozen kilobytes: a small file, a large entry.
    Fakes::WriteRAFPair(Dir / "a.raf", {{"big", std::string(60'000'000, '\0')}});
    TRAFFile Raf;
    Raf.LoadFromFile(Dir / "a.raf");
    uint64_t Total = 0;
    ASSERT_TRUE(Raf.GetFile("big", [&](std::string_view Block) { Total += Block.size(); }));
    EXPECT_EQ(Total, 60'000'000u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 2)
        << "no temporary file is left beside the archive";

    // A bound below the content stops inflating early (a small entry that would inflate hugely).
    Total = 0;
    EXPECT_THROW(Raf.GetFile(
                     "big", [&](std::string_view Block) { Total += Block.size(); }, 1'000'000),
                 ERAFError);
    EXPECT_LE(Total, 1'000'000u);
    EXPECT_THROW((void)Raf.GetFile("big", 59'999'999), ERAFError);
}

TEST(RAFFileTest, DamagedEntriesAreErrorsNotRawBytes)
{
    TestSupport::TTempDir Dir;
    const fs::path Index = Dir / "a.raf";
    Fakes::WriteRAFPair(Index, {{"a", Filler(5, 20000)}, {"b", Filler(6, 20000)}});
    TRAFFile Probe;
    Probe.LoadFromFile(Index);
    // FileList holds "b" first (the writer reverses), then "a".
    const TRAFEntry A = Probe.FileList()[1];
    ASSERT_EQ(Probe.EntryPath(A), "a");

    std::string Data = ReadAll(DataOf(Index));
    Data[A.Offset + A.Size / 2] = char(Data[A.Offset + A.Size / 2] ^ 0x55);
    WriteAll(DataOf(Index), Data);
    TRAFFile Damaged;
    Damaged.LoadFromFile(Index);
    EXPECT_THROW((void)Damaged.GetFile("a", 1 << 20), ERAFError);
    EXPECT_EQ(Damaged.GetFile("b", 1 << 20), Filler(6, 20000)) << "other entries stay readable";

    // The index claims half of the stream: truncated, not raw.
    std::string Bytes = ReadAll(Index);
    const size_t EntryA = Probe.FileOffset() + 4 + 16 * 1;
    Fakes::PutU32(Bytes, EntryA + 8, A.Size / 2);
    WriteAll(Index, Bytes);
    TRAFFile Truncated;
    Truncated.LoadFromFile(Index);
    EXPECT_THROW((void)Truncated.GetFile("a", 1 << 20), ERAFError);

    // A range past the end of the data file, also one whose end wraps around 32 bits.
    for (const auto& [Offset, Size] :
         {std::pair<uint32_t, uint32_t>(A.Offset, 0x7FFFFFFF), {0xFFFFFFF0u, 0x20u}}) {
        Fakes::PutU32(Bytes, EntryA + 4, Offset);
        Fakes::PutU32(Bytes, EntryA + 8, Size);
        WriteAll(Index, Bytes);
        TRAFFile Outside;
        Outside.LoadFromFile(Index);
        EXPECT_THROW((void)Outside.GetFile("a", UINT64_MAX), ERAFError) << Offset;
    }
}

TEST(RAFFileTest, MalformedIndexes)
{
    TestSupport::TTempDir Dir;
    const fs::path Index = Dir / "a.raf";
    Fakes::WriteRAFPair(Index, {{"DATA/one", "1"}, {"DATA/two", "2"}});
    const std::string Whole = ReadAll(Index);

    // The wrong magic is an error of its own.
    std::string Bytes = Whole;
    Bytes[0] = 0;
    WriteAll(Index, Bytes);
    EXPECT_THROW(TRAFFile().LoadFromFile(Index), ERAFMagicError);

    // Every truncation fails (the strings end the file).
    for (size_t Length = 0; Length < Whole.size(); ++Length) {
        WriteAll(Index, Whole.substr(0, Length));
        EXPECT_THROW(TRAFFile().LoadFromFile(Index), ERAFError) << Length;
    }

    // Header fields: FileOffset 12, PathOffset 16; the file list at 20: count, then entries of
    // hash, offset, size, path index; the path list at 24 + 2 × 16: size, count, then pairs.
    const uint32_t PathList = 24 + 2 * 16;
    const std::pair<size_t, uint32_t> Cases[] = {
        {12, uint32_t(Whole.size())},     // file list past the end
        {12, 0xFFFFFFFE},                 // file list offset wrapping around 32 bits
        {16, uint32_t(Whole.size()) - 8}, // path pairs past the end
        {16, 0xFFFFFFFC},
        {20, 0xFFFFFFFF},           // entry count
        {20, 3},                    // one entry more than there are
        {24 + 12, 2},               // path index of the first entry
        {24 + 12, 0xFFFFFFFF},      //
        {PathList + 8, 0xFFFFFFF0}, // first path's offset
        {PathList + 12, 0},         // first path's length: not even the zero byte
        {PathList + 12, 4096},      // first path's length past the end
    };
    for (const auto& [At, Value] : Cases) {
        Bytes = Whole;
        Fakes::PutU32(Bytes, At, Value);
        WriteAll(Index, Bytes);
        TRAFFile Raf;
        try {
            Raf.LoadFromFile(Index);
            ADD_FAILURE() << "accepted " << Value << " at " << At;
        } catch (const ERAFMagicError&) {
            ADD_FAILURE() << "not a magic error: " << Value << " at " << At;
        } catch (const ERAFError&) {
        }
    }
}

TEST(RAFFileTest, MissingFilesNameThemselves)
{
    TestSupport::TTempDir Dir;
    const fs::path Index = Dir / "a.raf";
    try {
        TRAFFile().LoadFromFile(Index);
        ADD_FAILURE() << "no index";
    } catch (const ERAFAccessError& E) {
        EXPECT_EQ(E.FileName(), Index);
    }
    Fakes::WriteRAFPair(Index, {{"x", "y"}});
    fs::remove(DataOf(Index));
    try {
        TRAFFile().LoadFromFile(Index);
        ADD_FAILURE() << "no data file";
    } catch (const ERAFAccessError& E) {
        EXPECT_EQ(E.FileName(), DataOf(Index));
    }
}

TEST(RAFFileThreadsTest, ReadersShareOneArchive)
{
    TestSupport::TTempDir Dir;
    std::vector<TRAFItem> Items;
    for (uint32_t I = 0; I < 8; ++I)
        Items.push_back({"f" + std::to_string(I), Filler(I, 300'000 + I)});
    Fakes::WriteRAFPair(Dir / "a.raf", Items);
    TRAFFile Raf;
    Raf.LoadFromFile(Dir / "a.raf");
    std::vector<int> Wrong(4, 0);
    std::vector<std::thread> Threads;
    for (size_t T = 0; T < Wrong.size(); ++T)
        Threads.emplace_back([&, T] {
            for (int Round = 0; Round < 3; ++Round)
                for (const auto& Item : Items)
                    Wrong[T] += Raf.GetFile(Item.Path, 1 << 20) == Item.Content ? 0 : 1;
        });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Wrong, std::vector<int>(4, 0));
}
