/*
 * Tests replay bookkeeping through TTestReplay, whose LoadContent runs a test-supplied callback
 * instead of reading a file. That callback fills the chunk and key-frame maps, the metadata and an
 * in-memory byte stream. Each test can then call Load and check what the replay derives from that
 * state: which key frame a chunk needs, the first usable chunk, chunks per key frame, bounded blob
 * reads and load-failure handling. Static helpers for replay names, game info and default
 * spectator metadata are checked on their own.
 */
#include "Qorva/Replays/Replay.h"

#include "Qorva/Classes/Champion.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Qorva;
using Halix::TJson;

namespace {

// A replay whose "file" is whatever the test puts into it.
class TTestReplay : public TReplay {
  public:
    using TReplay::TReplay;
    // Run by LoadContent whenever a Load reaches it; left empty, a load adds nothing to the
    // replay.
    std::function<void(TTestReplay&)> Fill;
    // Registers blob Id as {Id, Offset, Length}, replacing any entry with that id; Offset and
    // Length index into the bytes given to SetBytes.
    void Hold(int32_t Id, bool KeyFrame, int32_t Length = 1, int64_t Offset = 0)
    {
        (KeyFrame ? FKeyFrames : FChunks)[Id] = {Id, Offset, Length};
    }
    void Drop(int32_t Id, bool KeyFrame) { (KeyFrame ? FKeyFrames : FChunks).erase(Id); }
    // Blob entries made by Hold read from these bytes, so call this before reading any blob.
    void SetBytes(std::string Bytes) { FStream = MemoryReplayStream(std::move(Bytes)); }

  protected:
    void LoadContent() override
    {
        if (Fill)
            Fill(*this);
    }
};

} // namespace

TEST(Replay, ChunkToKeyFrameWithTheDefaultIntervals)
{
    TTestReplay R("x.lrf");
    // No Fill is set, so the replay keeps its default intervals; the startup end is set only after
    // loading.
    R.Load(TReplayAccess::Read);
    R.EndStartupChunkId = 3;
    // The expected pairs fit two chunks per key frame after startup: chunks 4 and 5 need key frame
    // 1, 6 and 7 key frame 2, 8 key frame 3. The startup end 3 still needs key frame 1, and
    // earlier chunks need 0.
    const std::pair<int32_t, int32_t> Cases[] = {{4, 1}, {5, 1}, {6, 2}, {7, 2},
                                                 {8, 3}, {3, 1}, {2, 0}, {1, 0}};
    for (const auto& [Chunk, KeyFrame] : Cases)
        EXPECT_EQ(R.ChunkIdToKeyFrameId(Chunk), KeyFrame) << Chunk;
}

TEST(Replay, FirstAvailableChunkNeedsItsChunksAndItsKeyFrame)
{
    TTestReplay R("x.lrf");
    R.Fill = [](TTestReplay& T) {
        T.EndStartupChunkId = 3;
        for (int32_t Id = 4; Id <= 20; ++Id)
            T.Hold(Id, false);
        for (int32_t Id = 1; Id <= 8; ++Id)
            T.Hold(Id, true);
        T.EndGameChunkId = 20;
    };
    R.Load(TReplayAccess::Read);
    // Chunk 4 follows the startup end 3, and it and chunk 5 have key frame 1, so the replay is
    // whole from its start.
    EXPECT_EQ(R.FirstAvailableChunkId, 4);
    EXPECT_EQ(R.FirstAvailableKeyFrameId, 1);
    EXPECT_TRUE(R.CompleteFromStart());
    R.Drop(1, true);
    R.FirstAvailableChunkId = 0;
    R.UpdateFirstAvailable();
    // Without key frame 1 the earliest usable start is key frame 2 with its chunks 6 and 7.
    EXPECT_EQ(R.FirstAvailableChunkId, 6);
    EXPECT_EQ(R.FirstAvailableKeyFrameId, 2);
    EXPECT_FALSE(R.CompleteFromStart());
    R.Drop(7, false); // chunk 6's pair is broken too
    R.UpdateFirstAvailable();
    // Key frame 2 can no longer be used, so key frame 3 and its chunk 8 are next.
    EXPECT_EQ(R.FirstAvailableChunkId, 8);
    for (int32_t Id = 1; Id <= 8; ++Id)
        R.Drop(Id, true);
    R.UpdateFirstAvailable();
    EXPECT_EQ(R.FirstAvailableChunkId, 8) << "no candidate keeps the previous values";
}

TEST(Replay, BrokenIntervalsFallBackToTheDefaults)
{
    struct TCase {
        TJson Meta;
        int32_t Per;
    };
    // Positive intervals with the chunk one no longer than the key frame one give key frame over
    // chunk: 60000 / 10000 = 6, 30000 / 30000 = 1. Zero, negative or a chunk interval longer than
    // the key frame one gives the default 2.
    const TCase Cases[] = {
        {{{"chunkTimeInterval", 0}, {"keyFrameTimeInterval", 60000}}, 2},
        {{{"chunkTimeInterval", 60000}, {"keyFrameTimeInterval", 30000}}, 2},
        {{{"chunkTimeInterval", -5}, {"keyFrameTimeInterval", -10}}, 2},
        {{{"chunkTimeInterval", 10000}, {"keyFrameTimeInterval", 60000}}, 6},
        {{{"chunkTimeInterval", 30000}, {"keyFrameTimeInterval", 30000}}, 1},
    };
    for (const auto& C : Cases) {
        TTestReplay R("x.lrf");
        R.Fill = [&](TTestReplay& T) {
            T.SpectatorMetaData = C.Meta;
            T.SpectatorMetaData["gameKey"] = {{"gameId", 1}};
            // The ids span almost the whole int32 range while only chunk 5 is held, so stepping
            // over every id between them would take billions of steps.
            T.EndStartupChunkId = -2147483647;
            T.EndGameChunkId = 2147483647;
            T.Hold(5, false);
        };
        R.Load(TReplayAccess::Read); // a forged id range must not make this loop for ages
        EXPECT_EQ(R.ChunksPerKeyFrame, C.Per) << C.Meta.dump();
    }
}

TEST(Replay, BlobLengthsAreBounded)
{
    std::string Bytes;
    // 1048576 bytes is the largest length accepted; the string is resized to it.
    EXPECT_NO_THROW(TReplay::SetByteLength(Bytes, 1048576));
    EXPECT_EQ(Bytes.size(), 1048576u);
    for (int64_t Bad : {int64_t(1048577), int64_t(-1)}) {
        try {
            TReplay::SetByteLength(Bytes, Bad);
            FAIL() << Bad;
        } catch (const EReplayException& E) {
            // Both a length one past the bound and a negative length fail with the same message,
            // which carries the rejected value.
            EXPECT_EQ(std::string(E.what()), "Array size too large (" + std::to_string(Bad) + ")");
        }
    }
    TTestReplay R("x.lrf");
    R.Fill = [](TTestReplay& T) {
        T.SetBytes("0123456789");
        // Offset 2 and length 3 in "0123456789" select "234", as checked below.
        T.Hold(4, false, 3, 2);
        T.Hold(5, false, 1048577, 0);
        T.Hold(6, false, 20, 0); // past the end of the data
    };
    R.Load(TReplayAccess::Read);
    EXPECT_EQ(R.GetChunk(4), "234");
    // An id with no entry reads as an empty string rather than failing.
    EXPECT_EQ(R.GetChunk(99), "");
    EXPECT_THROW(R.GetChunk(5), EReplayException);
    EXPECT_THROW(R.GetChunk(6), EReplayException);
}

TEST(Replay, LoadRunsOnlyForAHigherLevelAndReportsFailures)
{
    int Loads = 0;
    TTestReplay R("broken.lrf");
    R.Fill = [&](TTestReplay&) {
        ++Loads;
        throw EReplayException("bad");
    };
    // The exception from Fill is caught by Load, which returns false and keeps its text for
    // LoadError.
    EXPECT_FALSE(R.Load(TReplayAccess::Read));
    EXPECT_TRUE(R.LoadFailed);
    EXPECT_EQ(R.LoadError(), "bad");
    // After a failure, a load at the same or a lower access level reruns nothing and still reports
    // failure, as the count of 1 shows.
    EXPECT_FALSE(R.Load(TReplayAccess::MetaData));
    EXPECT_FALSE(R.Load(TReplayAccess::Read));
    EXPECT_EQ(Loads, 1);
    // Even the failed load leaves spectator metadata with a gameKey.
    EXPECT_TRUE(R.SpectatorMetaData.contains("gameKey"));
    R.Fill = [&](TTestReplay&) { ++Loads; };
    // Write is a higher level than the failed Read, so content loads again, and a success clears
    // LoadFailed.
    EXPECT_TRUE(R.Load(TReplayAccess::Write));
    EXPECT_FALSE(R.LoadFailed);
    EXPECT_EQ(Loads, 2);
}

TEST(Replay, ReplayNames)
{
    // Suffixes match case-sensitively and only at the end; the remote prefix needs both slashes.
    const std::pair<const char*, bool> Cases[] = {
        {"a.lrf", true},  {"b.rofl", true},     {"c.replay", true},   {"remote://x", true},
        {"A.LRF", false}, {"d.lrf.txt", false}, {"remote:/x", false}, {"", false},
    };
    for (const auto& [Name, Expected] : Cases)
        EXPECT_EQ(TReplay::IsReplayName(Name), Expected) << Name;
    EXPECT_TRUE(TReplay::IsRemoteReplay("remote://abc"));
    EXPECT_FALSE(TReplay::IsRemoteReplay("Remote://abc"));
}

namespace {
// Builds one participant entry in which team 1 wins; Extra's keys are merged over these defaults.
TJson Player(const char* Name, int Team, TJson Extra = TJson::object())
{
    TJson P = {{"summoner", Name}, {"team", Team}, {"kills", 3}, {"gold", 9000}, {"won", Team == 1}};
    P.update(Extra);
    return P;
}
} // namespace

TEST(Replay, GameInfoForTheCurrentGame)
{
    TTestReplay R("r.lrf");
    R.GameId = 5;
    R.SpectatorKey = "key";
    R.MetaData["queueId"] = 420;
    R.MetaData["players"] = {
        Player("A", 1, {{"championId", 1}, {"accountId", 99}, {"perks", {{"perkStyle", 8000}}}}),
        {{"summoner", "B"}}};
    const TJson Info = R.GetGameInfo();
    EXPECT_EQ(Info["gameId"], 5);
    EXPECT_EQ(Info["observers"]["encryptionKey"], "key");
    EXPECT_EQ(Info["gameQueueConfigId"], 420);
    // The player's accountId becomes the participant's summonerId.
    EXPECT_EQ(Info["participants"][0]["summonerId"], 99);
    EXPECT_EQ(Info["participants"][0]["perks"]["perkStyle"], 8000);
    // A player with only a name gets team 100, champion 999 and no perks.
    EXPECT_EQ(Info["participants"][1]["teamId"], 100);
    EXPECT_EQ(Info["participants"][1]["championId"], 999);
    EXPECT_FALSE(Info["participants"][1].contains("perks"));
}

TEST(Replay, DefaultSpectatorMetadataNamesTheGame)
{
    TTestReplay R("r.lrf");
    R.GameId = 123;
    R.Server = "eu";
    const TJson M = R.DefaultSpectatorMetaData();
    // Server "eu" is written as platform "EUW1" in the game key.
    EXPECT_EQ(M["gameKey"], TJson({{"gameId", 123}, {"platformId", "EUW1"}}));
    EXPECT_EQ(M["endGameChunkId"], -1);
    EXPECT_EQ(M["chunkTimeInterval"], 30000);
    EXPECT_EQ(M["startTime"], "Jan 1, 1970 12:00:00 AM");
}
