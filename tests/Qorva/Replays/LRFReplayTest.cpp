/*
 * Tests TLRFReplay against LRF files: a 4-byte mark, a 4-byte little-endian metadata length, the
 * JSON metadata whose dataIndex locates the stream and the screenshots, then the stream of request
 * records. Helpers build records and whole files byte by byte, so tests can check the exact layout
 * a writer produces and feed malformed or cut-off input to a reader. Writers come from
 * NewRecording, which sets the identity fields so that each addition is saved at once. Open loads
 * at a chosen access level, and a fresh reader then checks what a writer saved.
 */
#include "Qorva/Replays/LRFReplay.h"

#include "Halix/Utils/FileStamp.h"
#include "ReplayFixtures.h"
#include "TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace Qorva;
using Halix::TJson;
using TestSupport::ReadAll;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {

// Reads a little-endian 32-bit value at Pos; bytes 10 00 00 00 give 16. Pos + 4 must lie within S,
// since operator[] does not check bounds.
uint32_t U32At(const std::string& S, size_t Pos)
{
    uint32_t V = 0;
    for (size_t I = 0; I < 4; ++I)
        V |= uint32_t(static_cast<unsigned char>(S[Pos + I])) << (8 * I);
    return V;
}

// Builds one stream record: four zero bytes, the query length in 4 little-endian bytes, the query
// and a newline, four zero bytes, the body length in 4 little-endian bytes, then the body and a
// newline. Query "GET" with body "ab" gives 4+4+3+1+4+4+2+1 = 23 bytes.
std::string Record(const std::string& Query, const std::string& Body)
{
    std::string R(4, '\0');
    // A loop over one value writes the query length low byte first, in the same way as the body
    // length below.
    for (uint32_t V : {static_cast<uint32_t>(Query.size())})
        for (int I = 0; I < 4; ++I)
            R += static_cast<char>((V >> (8 * I)) & 0xFF);
    R += Query + '\n' + std::string(4, '\0');
    // Only the low 32 bits of the body size are written.
    for (int I = 0; I < 4; ++I)
        R += static_cast<char>((Body.size() >> (8 * I)) & 0xFF);
    return R + Body + '\n';
}

// A writable replay for a new file with an identity, so that every addition is saved.
std::unique_ptr<TLRFReplay> NewRecording(const std::string& File)
{
    auto R = std::make_unique<TLRFReplay>(File);
    // Write access on a file that does not exist yet starts an empty recording.
    R->Load(TReplayAccess::Write);
    // GameId and SpectatorKey are the identity that must both be set before anything reaches disk,
    // as the second test shows.
    R->GameId = 4242;
    R->Server = "euw";
    R->SpectatorKey = "key+/=";
    // Ends up as endStartupChunkId in the saved metadata, which the first test checks.
    R->EndStartupChunkId = 3;
    R->InitializeMetaData("8.1.223.4", "");
    return R;
}

std::unique_ptr<TLRFReplay> Open(const std::string& File, TReplayAccess Access)
{
    // Load's result is dropped; callers check LoadFailed or LoadError themselves.
    auto R = std::make_unique<TLRFReplay>(File);
    R->Load(Access);
    return R;
}

std::string Blob(int32_t Id, size_t Size)
{
    // Size copies of a letter picked by Id, followed by the decimal Id, so blobs differ even when
    // Id % 26 repeats; Blob(4, 3) is "eee4", four bytes long.
    return std::string(Size, static_cast<char>('a' + Id % 26)) + std::to_string(Id);
}

// A hand-made file: header, metadata (with the stream size), 9 zero bytes, the records, Tail.
std::string HandMade(const std::string& Records, const std::string& Tail = {}, std::string Meta = {})
{
    // Without a given Meta, builds a minimal one with a match id, an encryption key and a stream
    // entry of size 9 plus the records. The 9 counts the zero bytes before the records, so 20
    // bytes of records give size 29. Tail is not counted, so its bytes lie past the stream, where
    // screenshots go.
    if (Meta.empty())
        Meta = TJson({{"matchID", 7},
                      {"encryptionKey", "k"},
                      {"dataIndex",
                       {{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", 9 + Records.size()}}}}}}})
                   .dump();
    return ReplayFixtures::BuildLrf(Meta, Records + Tail);
}

// Chunk requests go on with "<id>/token"; the reader takes the chunk id from that segment, as the
// non-numeric id case below shows.
const std::string ChunkLine = "GET /observer-mode/rest/consumer/getGameDataChunk/EUW1/7/";

} // namespace

TEST(LRFReplay, NewFileWithOneVersionRecordHasTheDocumentedBytes)
{
    TTempDir Dir;
    const auto File = (Dir / "a.lrf").string();
    auto R = NewRecording(File);
    R->AddObserverVersion("2.0.0");
    const std::string F = ReadAll(File);
    // At least the 4-byte mark and the 4-byte metadata length M.
    ASSERT_GE(F.size(), 8u);
    EXPECT_EQ(F.substr(0, 4), std::string("\x00\x0B\x01\x00", 4));
    // The metadata runs from byte 8 for M bytes, and the stream follows right after it.
    const uint32_t M = U32At(F, 4);
    const TJson Meta = TJson::parse(F.substr(8, M));
    const std::string Rec = Record("GET /observer-mode/rest/consumer/version", "2.0.0");
    // The stream entry has offset 0, counted from the end of the metadata, and its size is the 9
    // zero bytes plus the one record.
    EXPECT_EQ(Meta["dataIndex"], TJson::parse(R"([{"Key":"stream","Value":{"offset":0,"size":)" +
                                              std::to_string(9 + Rec.size()) + "}}]"));
    // With no screenshots, the file ends with the stream.
    EXPECT_EQ(F.substr(8 + M), std::string(9, '\0') + Rec);
    // SpectatorKey is stored as encryptionKey.
    EXPECT_EQ(Meta["encryptionKey"], "key+/=");
    EXPECT_EQ(Meta["endStartupChunkId"], 3);
}

TEST(LRFReplay, NothingIsSavedWithoutGameIdOrKeyAndEverythingOnceTheyAreSet)
{
    TTempDir Dir;
    const auto File = (Dir / "b.lrf").string();
    TLRFReplay R(File);
    R.Load(TReplayAccess::Write);
    // Without a GameId and a SpectatorKey, an addition is kept only in memory.
    R.AddChunk(4, "early");
    EXPECT_FALSE(std::filesystem::exists(File));
    EXPECT_EQ(R.GetChunk(4), "early"); // still served from memory
    R.GameId = 1;
    // A GameId alone still does not create the file.
    R.UpdateMetaData();
    EXPECT_FALSE(std::filesystem::exists(File));
    R.SpectatorKey = "k";
    // Once both are set, this save also writes the chunk that was held in memory.
    R.UpdateMetaData();
    auto Back = Open(File, TReplayAccess::Read);
    EXPECT_EQ(Back->GetChunk(4), "early");
}

TEST(LRFReplay, RoundTripOfChunksKeyFramesScreenshotsAndMetadata)
{
    TTempDir Dir;
    const auto File = (Dir / "c.lrf").string();
    {
        // The writer is destroyed at the closing brace, before the file is opened again for
        // reading.
        auto R = NewRecording(File);
        R->AddSpectatorMetaData(
            {{"gameKey", {{"gameId", 4242}, {"platformId", "EUW1"}}}, {"chunkTimeInterval", 30000}});
        for (int32_t Id = 1; Id <= 3; ++Id)
            R->AddKeyFrame(Id, Blob(Id, 300));
        for (int32_t Id = 4; Id <= 7; ++Id)
            R->AddChunk(Id, Blob(Id, 1000));
        R->AddScreenshot("JPEG-0");
        R->AddChunk(8, Blob(8, 1000));
        R->UpdateName("My game");
        EXPECT_EQ(R->GetScreenshot(0), "JPEG-0");
        EXPECT_EQ(R->GetChunk(8), Blob(8, 1000));
    }
    auto R = Open(File, TReplayAccess::Read);
    ASSERT_FALSE(R->LoadFailed) << R->LoadError();
    // Chunks and key frames are indexed as separate id sets.
    EXPECT_EQ(R->ChunkIds(), (std::vector<int32_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(R->KeyFrameIds(), (std::vector<int32_t>{1, 2, 3}));
    for (int32_t Id = 4; Id <= 8; ++Id)
        EXPECT_EQ(R->GetChunk(Id), Blob(Id, 1000));
    EXPECT_EQ(R->GetKeyFrame(2), Blob(2, 300));
    EXPECT_EQ(R->ScreenshotCount(), 1);
    EXPECT_EQ(R->GetScreenshot(0), "JPEG-0");
    // An index past the last screenshot gives an empty string, not an exception.
    EXPECT_EQ(R->GetScreenshot(1), "");
    EXPECT_EQ(R->GameId, 4242);
    EXPECT_EQ(R->SpectatorKey, "key+/=");
    EXPECT_EQ(Halix::JsonStr(R->MetaData, "name"), "My game");
    EXPECT_EQ(Halix::JsonInt(R->SpectatorMetaData, "gameKey.gameId"), 4242);
    // Here these are 8 and 4, the last and first chunk ids added.
    EXPECT_EQ(R->EndGameChunkId, 8);
    EXPECT_EQ(R->FirstAvailableChunkId, 4);
    // The later chunk's record lies before the screenshot, which comes after the stream.
    const TJson Index = R->MetaData["dataIndex"];
    const int64_t StreamSize = Index[0]["Value"]["size"];
    EXPECT_GE(Halix::JsonInt64(Index, "[1].Value.offset"), StreamSize);
    // Index entry 1 is screenshot 0, keyed s0.
    EXPECT_EQ(Halix::JsonStr(Index, "[1].Key"), "s0");
}

TEST(LRFReplay, CompactedFileHasItsScreenshotsRightBehindTheStream)
{
    TTempDir Dir;
    const auto File = (Dir / "d.lrf").string();
    auto R = NewRecording(File);
    R->AddChunk(4, Blob(4, 500));
    R->AddScreenshot("S0");
    R->AddChunk(5, Blob(5, 500));
    R->AddScreenshot("S1");
    // Compact rewrites the file with no gap between the stream and the screenshots.
    ASSERT_TRUE(R->Compact());
    const std::string F = ReadAll(File);
    const TJson Meta = TJson::parse(F.substr(8, U32At(F, 4)));
    const int64_t S = Meta["dataIndex"][0]["Value"]["size"];
    // S0 starts right at the stream's end and S1 two bytes later, because S0 is 2 bytes long; the
    // file then ends with both.
    EXPECT_EQ(Meta["dataIndex"][1]["Value"]["offset"], S);
    EXPECT_EQ(Meta["dataIndex"][2]["Value"]["offset"], S + 2);
    EXPECT_EQ(F.substr(F.size() - 4), "S0S1");
    // A chunk added after compaction still lands in the stream, before the screenshots.
    R->AddChunk(6, Blob(6, 500));
    // A fresh reader sees both the grown stream and the screenshots intact.
    auto Back = Open(File, TReplayAccess::Read);
    EXPECT_EQ(Back->GetChunk(6), Blob(6, 500));
    EXPECT_EQ(Back->GetScreenshot(1), "S1");
}

TEST(LRFReplay, AdditionsAfterTheFirstSaveAppendInPlaceAndKeepEveryIndexRight)
{
    TTempDir Dir;
    const auto File = (Dir / "e.lrf").string();
    auto R = NewRecording(File);
    R->AddChunk(4, Blob(4, 2000));
    R->AddChunk(5, Blob(5, 2000)); // the first save after a full write has its patch position
    // The inode identifies the file on disk. A whole-file rewrite produces a file with a new
    // inode, while an in-place append keeps the old one.
    const auto Before = Halix::FileStampOf(File);
    R->AddChunk(6, Blob(6, 2000));
    R->AddKeyFrame(1, Blob(1, 700));
    // With screenshots behind the stream, chunks go into the room kept before them.
    R->AddScreenshot("shot");
    R->AddChunk(7, Blob(7, 2000));
    const auto WithShot = Halix::FileStampOf(File);
    R->AddChunk(8, Blob(8, 2000));
    // Adding key frame 1 again is a held id, so nothing is written.
    R->AddKeyFrame(1, Blob(1, 700));
    const auto After = Halix::FileStampOf(File);
    EXPECT_NE(Before.Inode, 0u);
    EXPECT_EQ(WithShot.Inode, After.Inode) << "an addition rewrote the whole file";
    EXPECT_EQ(R->GetScreenshot(0), "shot");
    // Growing the metadata rewrites the file and moves the data; every entry follows.
    R->UpdateName(std::string(777, 'n'));
    EXPECT_NE(Halix::FileStampOf(File).Inode, After.Inode);
    // The writer's own index must follow the moved data, and not only the index of a fresh reader.
    for (int32_t Id : {4, 5, 6, 7, 8})
        EXPECT_EQ(R->GetChunk(Id), Blob(Id, 2000));
    auto Back = Open(File, TReplayAccess::Read);
    EXPECT_EQ(Back->GetScreenshot(0), "shot");
    for (int32_t Id : {4, 5, 6, 7, 8})
        EXPECT_EQ(Back->GetChunk(Id), Blob(Id, 2000));
    EXPECT_EQ(Back->GetKeyFrame(1), Blob(1, 700));
}

TEST(LRFReplay, AddingAHeldIdChangesNothing)
{
    TTempDir Dir;
    const auto File = (Dir / "f.lrf").string();
    auto R = NewRecording(File);
    R->AddChunk(4, "first");
    R->AddKeyFrame(1, "kf");
    // The file's bytes after the first additions; adding ids 4 and 1 again must leave these bytes
    // and the held contents unchanged.
    const std::string Bytes = ReadAll(File);
    R->AddChunk(4, "second");
    R->AddKeyFrame(1, "other");
    EXPECT_EQ(ReadAll(File), Bytes);
    EXPECT_EQ(R->GetChunk(4), "first");
    EXPECT_EQ(R->GetKeyFrame(1), "kf");
}

TEST(LRFReplay, WritingNeedsWriteAccess)
{
    TTempDir Dir;
    const auto File = (Dir / "g.lrf").string();
    // The temporary writer saves chunk 4 and is destroyed at the end of the statement, so the file
    // exists for the reader.
    NewRecording(File)->AddChunk(4, "x");
    auto R = Open(File, TReplayAccess::Read);
    try {
        // A replay loaded with Read access refuses additions with EReplayException and this exact
        // message.
        R->AddChunk(5, "y");
        FAIL();
    } catch (const EReplayException& E) {
        EXPECT_STREQ(E.what(), "Invalid access rights to save replay");
    }
    // UpdateMetaData is refused in the same way.
    EXPECT_THROW(R->UpdateMetaData(), EReplayException);
}

TEST(LRFReplay, BodiesAreIndexedAfterAnHttpHeaderOnlyWhenThereIsOne)
{
    struct TCase {
        std::string Body;
        std::string Expected;
    };
    // The body is cut after the first blank line only when it starts with a complete HTTP header.
    // The first case drops everything up to \r\n\r\n and keeps "payload"; the 204 case keeps
    // nothing.
    const TCase Cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\npayload", "payload"},
        {"HTTP", "HTTP"},                               // exactly four bytes: kept whole
        {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\n"}, // no blank line: kept whole
        {"HTTP/1.1 204\r\n\r\n", ""},
        {"plain", "plain"},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        // The same file is rewritten for each case.
        const auto File = (Dir / "h.lrf").string();
        // The query here ends in " HTTP/1.1", and id 4 is still found.
        WriteAll(File, HandMade(Record(ChunkLine + "4/token HTTP/1.1", C.Body)));
        auto R = Open(File, TReplayAccess::Read);
        ASSERT_FALSE(R->LoadFailed) << R->LoadError();
        EXPECT_TRUE(R->ContainsChunk(4));
        EXPECT_EQ(R->GetChunk(4), C.Expected) << C.Body;
    }
}

TEST(LRFReplay, TheFirstOfTwoRecordsWithOneIdIsIndexed)
{
    TTempDir Dir;
    const auto File = (Dir / "i.lrf").string();
    // Two records for chunk 4: the reader keeps the first and ignores the later one. The version
    // record sets ObserverVersion.
    WriteAll(File, HandMade(Record(ChunkLine + "4/token", "one") + Record(ChunkLine + "4/token", "two") +
                            Record("GET /observer-mode/rest/consumer/version", "1.2.3")));
    auto R = Open(File, TReplayAccess::Read);
    EXPECT_EQ(R->GetChunk(4), "one");
    EXPECT_EQ(R->ObserverVersion, "1.2.3");
}

TEST(LRFReplay, LevelOneReadsIdentityOnlyAndLevelTwoAddsTheIndex)
{
    TTempDir Dir;
    const auto File = (Dir / "j.lrf").string();
    NewRecording(File)->AddChunk(4, "c4");
    TLRFReplay R(File);
    // MetaData access reads the identity but builds no index, so chunk 4 is unknown.
    ASSERT_TRUE(R.Load(TReplayAccess::MetaData));
    EXPECT_EQ(R.GameId, 4242);
    EXPECT_FALSE(R.ContainsChunk(4));
    // Loading the same object again with Read access adds the index.
    ASSERT_TRUE(R.Load(TReplayAccess::Read));
    EXPECT_EQ(R.GetChunk(4), "c4");
}

TEST(LRFReplay, MalformedFilesFailTheLoadWithoutCrashing)
{
    const std::string Good = Record(ChunkLine + "4/token", "body");
    // 170000 nested arrays, far past the 512 levels named in the expected error.
    const std::string Deep = std::string(170000, '[') + std::string(170000, ']');
    std::string BadSeparator = Good;
    // Byte 8 + ChunkLine.size() + 7 is the newline after the query: 8 bytes of zeros and length,
    // then ChunkLine, then the 7 bytes "4/token". Replacing it with X leaves the record without
    // its separator.
    BadSeparator[8 + ChunkLine.size() + 7] = 'X';
    std::string Huge = Record(ChunkLine + "4/token", "");
    Huge[Huge.size() - 5 + 4 - 4] = 0; // keeps the structure; the length is set below
    std::string Oversized = HandMade(Good);
    {
        // body length 1048577
        const size_t LenPos = Oversized.size() - 1 - 4 - 4;
        const uint32_t L = 1048577;
        // LenPos counts back from the end past the trailing newline and the 4 body bytes "body",
        // to where the 4-byte body length starts; that length is overwritten with 1048577, low
        // byte first.
        for (int I = 0; I < 4; ++I)
            Oversized[LenPos + static_cast<size_t>(I)] = static_cast<char>((L >> (8 * I)) & 0xFF);
    }
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Message;
    };
    // Each case gives the file bytes and a fragment the load error must contain. They cover a
    // changed mark, an empty file, metadata that is not JSON, a metadata length of 0xFFFF with
    // only 2 bytes present, a missing separator, a non-numeric id, an oversized body, a negative
    // stream size, screenshot keys or sizes out of range, and nesting too deep in either metadata.
    const TCase Cases[] = {
        {"wrong mark", std::string("\x00\x0C\x01\x00", 4) + HandMade(Good).substr(4), "Assertion failed"},
        {"empty file", "", "Assertion failed"},
        {"metadata not JSON", HandMade(Good, {}, "{not json"), "JSON"},
        {"metadata length past the end", std::string("\x00\x0B\x01\x00\xff\xff\x00\x00{}", 10),
         "end of replay"},
        {"record separator missing", HandMade(BadSeparator), "separator"},
        {"non-numeric id", HandMade(Record(ChunkLine + "four/token", "b")), "Invalid blob id"},
        {"oversized body", Oversized, "Array size too large (1048577)"},
        {"negative size",
         HandMade(Good, {}, R"({"dataIndex":[{"Key":"stream","Value":{"offset":0,"size":-5}}]})"),
         "Invalid data index"},
        {"screenshot number absurd",
         HandMade(Good, {}, R"({"dataIndex":[{"Key":"s99999999","Value":{"offset":0,"size":1}}]})"),
         "Invalid screenshot"},
        {"screenshot size absurd",
         HandMade(Good, {}, R"({"dataIndex":[{"Key":"s0","Value":{"offset":0,"size":2147483647}}]})"),
         "Invalid screenshot"},
        // 170,000 levels: copying or printing such a document overflowed the stack.
        {"metadata nested too deep", HandMade(Good, {}, R"({"matchID":7,"x":)" + Deep + "}"),
         "deeper than 512"},
        {"spectator metadata nested too deep",
         HandMade(Record("GET /observer-mode/rest/consumer/getGameMetaData/EUW1/7/0/token", Deep) + Good),
         "deeper than 512"},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        const auto File = (Dir / "bad.lrf").string();
        WriteAll(File, C.Bytes);
        TLRFReplay R(File);
        // Load returns false, sets LoadFailed, and gives a message containing the case's fragment.
        EXPECT_FALSE(R.Load(TReplayAccess::Read)) << C.Name;
        EXPECT_TRUE(R.LoadFailed) << C.Name;
        EXPECT_NE(R.LoadError().find(C.Message), std::string::npos) << C.Name << ": " << R.LoadError();
        // Even after a failed load, SpectatorMetaData holds a gameKey entry.
        EXPECT_TRUE(R.SpectatorMetaData.contains("gameKey")) << C.Name;
    }
    // A missing file also fails to load with Read access.
    TLRFReplay Missing((Dir / "missing.lrf").string());
    EXPECT_FALSE(Missing.Load(TReplayAccess::Read));
}

TEST(LRFReplay, ACutOffFileKeepsItsWholeRecordsAndReportsTheCut)
{
    // Wherever the file ends inside its stream area, the records before the cut stay playable
    // and the damage is reported instead of a clean load.
    const std::string First = Record(ChunkLine + "4/token", "body");
    const std::string Second = Record(ChunkLine + "5/token", "second body");
    const std::string Whole = HandMade(First + Second);
    TTempDir Dir;
    const auto File = (Dir / "k.lrf").string();
    // Cut is how many bytes of Second stay. 0 ends the file right after First, 3 ends inside
    // Second's leading zeros, and 10 ends two bytes into its query. Second.size() - 20 ends right
    // after its query line, and Second.size() - 1 drops only its final newline.
    for (size_t Cut : {size_t(0), size_t(3), size_t(10), Second.size() - 20, Second.size() - 1}) {
        // The metadata's stream size still counts all of Second, so the file ends short of the
        // stream.
        WriteAll(File, Whole.substr(0, Whole.size() - Second.size() + Cut));
        auto R = Open(File, TReplayAccess::Read);
        ASSERT_FALSE(R->LoadFailed) << Cut << ": " << R->LoadError();
        EXPECT_TRUE(R->StreamTruncated()) << Cut;
        ASSERT_EQ(R->Damage().size(), 1u) << Cut;
        EXPECT_NE(R->Damage()[0].find("cut off"), std::string::npos) << R->Damage()[0];
        EXPECT_EQ(R->GetChunk(4), "body");
        EXPECT_FALSE(R->ContainsChunk(5)) << Cut;
    }
    WriteAll(File, Whole);
    auto R = Open(File, TReplayAccess::Read);
    // The uncut file loads with no damage and with both chunks.
    EXPECT_TRUE(R->Damage().empty());
    EXPECT_EQ(R->GetChunk(5), "second body");
}

TEST(LRFReplay, UnknownIndexKeysAreIgnoredWhateverTheyHold)
{
    const std::string Rec = Record(ChunkLine + "4/token", "body");
    // Entries other than stream and s followed by a number are ignored: a bad size, an offset past
    // the end, the key sx and a non-string key neither fail the load nor add a screenshot.
    const std::string Meta =
        TJson({{"matchID", 7},
               {"dataIndex",
                {{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", 9 + Rec.size()}}}},
                 {{"Key", "thumbnail"}, {"Value", {{"offset", 99999999}, {"size", -4}}}},
                 {{"Key", "sx"}, {"Value", {{"offset", 99999999}, {"size", 5}}}},
                 {{"Key", 12}, {"Value", "nonsense"}}}}})
            .dump();
    TTempDir Dir;
    const auto File = (Dir / "u.lrf").string();
    WriteAll(File, HandMade(Rec, {}, Meta));
    auto R = Open(File, TReplayAccess::Read);
    ASSERT_FALSE(R->LoadFailed) << R->LoadError();
    EXPECT_EQ(R->GetChunk(4), "body");
    EXPECT_EQ(R->ScreenshotCount(), 0);
}

TEST(LRFReplay, AScreenshotPastTheEndOfTheFileCannotBeRead)
{
    const std::string Rec = Record(ChunkLine + "4/token", "body");
    // 60 MB claimed by a file of a few hundred bytes: the old reader allocated it before reading.
    const std::string Meta =
        TJson({{"matchID", 7},
               {"encryptionKey", "k"},
               {"dataIndex",
                {{{"Key", "stream"}, {"Value", {{"offset", 0}, {"size", 9 + Rec.size()}}}},
                 {{"Key", "s0"}, {"Value", {{"offset", 9 + Rec.size()}, {"size", 60000000}}}},
                 {{"Key", "s1"}, {"Value", {{"offset", 9 + Rec.size() + 60000000}, {"size", 4}}}}}}})
            .dump();
    TTempDir Dir;
    const auto File = (Dir / "s.lrf").string();
    // The Tail "JPEG" puts only 4 bytes after the stream, far fewer than s0 claims.
    WriteAll(File, HandMade(Rec, "JPEG", Meta));
    auto R = Open(File, TReplayAccess::Read);
    ASSERT_FALSE(R->LoadFailed) << R->LoadError();
    EXPECT_EQ(R->GetChunk(4), "body");
    // Both entries are counted, but reading either one throws.
    EXPECT_EQ(R->ScreenshotCount(), 2);
    EXPECT_THROW(R->GetScreenshot(0), EReplayException);
    EXPECT_THROW(R->GetScreenshot(1), EReplayException);

    // A writer keeps them as empty entries, or every save would fail copying them.
    auto W = Open(File, TReplayAccess::Write);
    ASSERT_FALSE(W->LoadFailed) << W->LoadError();
    // The writer records one damage entry for each unreadable screenshot, 2 here.
    EXPECT_EQ(W->Damage().size(), 2u);
    W->AddChunk(5, "c5");
    // An empty LastSaveError shows that the save after adding chunk 5 succeeded.
    EXPECT_EQ(W->LastSaveError(), "");
    auto Again = Open(File, TReplayAccess::Read);
    EXPECT_EQ(Again->GetChunk(5), "c5");
    EXPECT_EQ(Again->ScreenshotCount(), 2);
    // The rewritten file keeps the two entries, now holding empty screenshots.
    EXPECT_EQ(Again->GetScreenshot(1), "");
}

TEST(LRFReplay, OpeningForWritingRemovesTheTemporariesOfKilledWriters)
{
    TTempDir Dir;
    const auto File = (Dir / "r.lrf").string();
    NewRecording(File)->AddChunk(4, "c4");
    const std::string Live = LRFTemporaryName(File); // this process's: a live writer may hold it
    // Each stale name is the file name, then .tmp, digits, a dash and digits, as in .tmp123-0; the
    // third one carries a second such suffix and is still removed.
    const std::vector<std::string> Stale = {File + ".tmp123-0", File + ".tmp4294967295-17",
                                            File + ".tmp123-0.tmp99-2"};
    // All of these are kept: this process's live name and anything built on it, names with a
    // missing or non-numeric part, a further extension, a longer base name, or another file's base
    // name.
    const std::vector<std::string> Others = {Live,
                                             File + ".tmp",
                                             File + ".tmp123",
                                             File + ".tmp123-",
                                             File + ".tmpx-1",
                                             File + ".tmp1-2.bak",
                                             File + "x.tmp1-2",
                                             (Dir / "other.lrf.tmp1-2").string(),
                                             Live + ".tmp5-6"};
    for (const auto& Name : Stale)
        WriteAll(Name, "left behind");
    for (const auto& Name : Others)
        WriteAll(Name, "not ours to remove");
    auto R = Open(File, TReplayAccess::Write);
    ASSERT_FALSE(R->LoadFailed) << R->LoadError();
    for (const auto& Name : Stale)
        EXPECT_FALSE(std::filesystem::exists(Name)) << Name;
    for (const auto& Name : Others)
        EXPECT_TRUE(std::filesystem::exists(Name)) << Name;
    // Writing still works after the clean-up.
    R->AddChunk(5, "c5");
    EXPECT_EQ(Open(File, TReplayAccess::Read)->GetChunk(5), "c5");
}

TEST(LRFReplay, ARecordingCanBeReadWhileItIsWritten)
{
    TTempDir Dir;
    const auto File = (Dir / "l.lrf").string();
    auto R = NewRecording(File);
    R->AddChunk(4, Blob(4, 4000));
    std::atomic<bool> Done{false};
    std::atomic<int> Bad{0};
    std::vector<std::thread> Readers;
    for (int T = 0; T < 3; ++T)
        Readers.emplace_back([&] {
            while (!Done) {
                for (int32_t Id : R->ChunkIds())
                    if (R->GetChunk(Id) != Blob(Id, 4000))
                        ++Bad;
                // Another reader of the file itself always sees a complete replay.
                auto Other = Open(File, TReplayAccess::Read);
                if (Other->LoadFailed)
                    ++Bad;
            }
        });
    // Ids 5 to 39 each add a chunk, with a screenshot after ids 10, 20 and 30, so the readers also
    // run during screenshot saves.
    for (int32_t Id = 5; Id < 40; ++Id) {
        R->AddChunk(Id, Blob(Id, 4000));
        if (Id % 10 == 0)
            R->AddScreenshot("shot" + std::to_string(Id));
    }
    Done = true;
    for (auto& T : Readers)
        T.join();
    EXPECT_EQ(Bad, 0);
}
