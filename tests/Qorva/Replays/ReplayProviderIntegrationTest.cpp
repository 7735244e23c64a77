/*
 * Integration tests for the replay provider. They check which replay class a file extension
 * selects, and that one loaded object is shared per file name and counted per acquire. They also
 * check that the object is freed at the last release, that a requested move is carried out at that
 * release, and that concurrent leases work. Every acquire, including a failed one, must be matched
 * by a release before IsReplayOpen turns false.
 */
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/QorvaReplay.h"
#include "Qorva/Replays/ReplayProvider.h"
#include "Qorva/Replays/RiotReplay.h"
#include "TestSupport.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace Qorva;
using TestSupport::TTempDir;
using TestSupport::WriteAll;

namespace {
// Writes a small recording: game id 9, key "k", metadata for version "8.1" and one chunk, id 4,
// holding "chunk". Callers read the file only after R has been destroyed at the closing brace.
void MakeLrf(const std::string& File)
{
    TLRFReplay R(File);
    R.Load(TReplayAccess::Write);
    R.GameId = 9;
    R.SpectatorKey = "k";
    R.InitializeMetaData("8.1", "");
    R.AddChunk(4, "chunk");
}
} // namespace

TEST(ReplayProvider, ClassByExtension)
{
    EXPECT_NE(dynamic_cast<TLRFReplay*>(CreateReplayForFile("a.lrf").get()), nullptr);
    EXPECT_NE(dynamic_cast<TRiotReplay*>(CreateReplayForFile("a.rofl").get()), nullptr);
    EXPECT_NE(dynamic_cast<TQorvaReplay*>(CreateReplayForFile("a.replay").get()), nullptr);
    // An uppercase ".ROFL" is expected to give the LRF class, not the Riot one.
    EXPECT_NE(dynamic_cast<TLRFReplay*>(CreateReplayForFile("a.ROFL").get()), nullptr);
}

TEST(ReplayProvider, OneSharedObjectPerFileFreedAtTheLastRelease)
{
    TTempDir Dir;
    const auto File = (Dir / "a.lrf").string();
    MakeLrf(File);
    TReplay* First = AcquireReplay(File, TReplayAccess::MetaData);
    ASSERT_NE(First, nullptr);
    // Held at MetaData level, chunk 4 is not reported; the second acquire at Read returns the same
    // object and raises its level.
    EXPECT_FALSE(First->ContainsChunk(4));
    TReplay* Second = AcquireReplay(File, TReplayAccess::Read);
    EXPECT_EQ(First, Second);
    EXPECT_TRUE(First->ContainsChunk(4)); // raised on demand
    ReleaseReplay(File);
    EXPECT_TRUE(IsReplayOpen(File));
    ReleaseReplay(File);
    EXPECT_FALSE(IsReplayOpen(File));
    ReleaseReplay(File); // an unknown name is ignored
}

TEST(ReplayProvider, FailedEntriesNeedAReleaseAndLoadAgainForAHigherLevel)
{
    TTempDir Dir;
    const auto Rofl = (Dir / "missing.rofl").string();
    // A failed load still creates an entry that counts as a hold. Passing true returns the failed
    // object, with LoadFailed set, instead of null.
    EXPECT_EQ(AcquireReplay(Rofl, TReplayAccess::Read), nullptr);
    EXPECT_TRUE(IsReplayOpen(Rofl));
    TReplay* Forced = AcquireReplay(Rofl, TReplayAccess::Read, true);
    ASSERT_NE(Forced, nullptr);
    EXPECT_TRUE(Forced->LoadFailed);
    ReleaseReplay(Rofl);
    ReleaseReplay(Rofl);
    EXPECT_FALSE(IsReplayOpen(Rofl));

    // A recording that does not exist yet fails at level 2 and loads at level 3.
    const auto Lrf = (Dir / "new.lrf").string();
    // Read fails on the absent file, but Write on the same entry succeeds; both acquires are
    // released.
    EXPECT_EQ(AcquireReplay(Lrf, TReplayAccess::Read), nullptr);
    TReplay* Writable = AcquireReplay(Lrf, TReplayAccess::Write);
    ASSERT_NE(Writable, nullptr);
    EXPECT_EQ(Writable->CurrentAccess(), TReplayAccess::Write);
    ReleaseReplay(Lrf);
    ReleaseReplay(Lrf);
}

TEST(ReplayProvider, MovesHappenAtTheLastReleaseUnlessTheTargetExists)
{
    TTempDir Dir;
    const auto File = (Dir / "a.lrf").string();
    const auto Target = (Dir / "b.lrf").string();
    MakeLrf(File);
    ASSERT_NE(AcquireReplay(File, TReplayAccess::Read), nullptr);
    AcquireReplay(File, TReplayAccess::Read);
    // The move waits for the last of the two holds.
    RequestReplayMove(File, Target);
    ReleaseReplay(File);
    EXPECT_TRUE(std::filesystem::exists(File));
    ReleaseReplay(File);
    EXPECT_FALSE(std::filesystem::exists(File));
    EXPECT_TRUE(std::filesystem::exists(Target));

    const auto Occupied = (Dir / "c.lrf").string();
    WriteAll(Occupied, "other");
    AcquireReplay(Target, TReplayAccess::MetaData);
    // A file already sits at the target, so the move is skipped and the occupant keeps its bytes.
    RequestReplayMove(Target, Occupied);
    ReleaseReplay(Target);
    EXPECT_TRUE(std::filesystem::exists(Target));
    EXPECT_EQ(TestSupport::ReadAll(Occupied), "other");
}

TEST(ReplayProvider, ManyThreadsShareOneReplay)
{
    TTempDir Dir;
    const auto File = (Dir / "a.lrf").string();
    MakeLrf(File);
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Threads;
    for (int T = 0; T < 8; ++T)
        Threads.emplace_back([&, T] {
            for (int I = 0; I < 50; ++I) {
                TReplayLease Lease(File, T % 2 ? TReplayAccess::Read : TReplayAccess::MetaData);
                if (!Lease || (T % 2 && Lease->GetChunk(4) != "chunk"))
                    ++Wrong;
            }
        });
    for (auto& T : Threads)
        T.join();
    EXPECT_EQ(Wrong, 0);
    EXPECT_FALSE(IsReplayOpen(File));
    EXPECT_TRUE(ShutdownReplayProvider(2, std::chrono::milliseconds(1)));
}
