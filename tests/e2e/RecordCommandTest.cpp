// quillane2-cli record against a live spectator stand-in: the whole game, byte for byte, and
// the command's end soon after the game's, with nobody to hand over statistics.
#include "../Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Replays/LRFReplay.h"
#include "TestSupport.h"
#include "e2e/CliRun.h"
#include "fakes/FakeLiveSpectator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Joins Args onto the program path with single spaces, so an argument holding spaces has to be
// quoted by the caller, as the --out path is below; RunCommand gets true as its second argument.
TestSupport::TCliRun Cli(const std::string& Args)
{
    return TestSupport::RunCommand(TestSupport::CliProgram() + " " + Args, true);
}

TEST(RecordCommandTest, RecordsALiveGameToItsEndAndStopsWithoutStatistics)
{
    TestSupport::TTempDir Dir;
    SpectatorFixture::TReplayFile Source;
    // The same id is passed as --game and checked on the copy, so all three places must change
    // together.
    Source.GameId = 4100000301;
    Source.Chunks = SpectatorFixture::Range(1, 10);
    Source.KeyFrames = SpectatorFixture::Range(1, 4);
    SpectatorFixture::Write(Dir / "source.lrf", Source);
    // Ten chunks served 150 ms apart give the 1.5 s game that the timing check below depends on.
    Fakes::TFakeLiveSpectator Server((Dir / "source.lrf").string(), 150ms);
    // Even with FailChunk set for chunk 3, every chunk the server holds must still reach the copy,
    // as the loop after the load checks.
    Server.FailChunk(3, 1);
    Server.Start();
    const auto Out = Dir / "game.lrf";
    const auto Started = std::chrono::steady_clock::now();
    const TestSupport::TCliRun Run =
        Cli("record --region EUW1 --game 4100000301 --key " + Server.Key() + " --endpoint " +
            Server.Endpoint() + " --out '" + Out.string() + "'");
    // Only the command's run is timed, so the setup before Started does not count against the 30 s
    // bound.
    const auto Took = std::chrono::steady_clock::now() - Started;
    ASSERT_EQ(Run.Code, 0) << Run.Out;
    // Ten is the size of Source.Chunks; changing that range means changing this text.
    EXPECT_NE(Run.Out.find("Chunks: 10"), std::string::npos) << Run.Out;
    // The game lasts 1.5 s; the desktop program would wait 10 minutes for statistics here.
    EXPECT_LT(Took, 30s * TestSupport::TimeScale());

    // The copy is read back through the replay library, so only its content is compared and not
    // its layout on disk.
    Qorva::TLRFReplay Copy(Out.string());
    ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read)) << Copy.LoadError();
    EXPECT_EQ(Copy.GameId, 4100000301);
    EXPECT_EQ(Copy.SpectatorKey, Server.Key());
    for (const auto& [Id, Bytes] : Server.Chunks())
        EXPECT_EQ(Copy.GetChunk(Id), Bytes) << "chunk " << Id;
    for (const auto& [Id, Bytes] : Server.KeyFrames())
        EXPECT_EQ(Copy.GetKeyFrame(Id), Bytes) << "key frame " << Id;
    EXPECT_TRUE(Copy.CompleteFromStart());
}

// The recording process is killed at random moments and started again on the same file: every
// file left behind loads, keeps every chunk it held before, and the last run completes the game.
TEST(RecordCommandTest, AKilledRecordingLeavesALoadableFileThatTheNextRunCompletes)
{
    TestSupport::TTempDir Dir;
    SpectatorFixture::TReplayFile Source;
    Source.GameId = 4100000302;
    Source.Chunks = SpectatorFixture::Range(1, 60);
    Source.KeyFrames = SpectatorFixture::Range(1, 25);
    Source.ChunkSize = 40000;
    SpectatorFixture::Write(Dir / "source.lrf", Source);
    // Sixty chunks 100 ms apart keep the game running for about 6 s, long enough for six kills of
    // at most 450 ms each.
    Fakes::TFakeLiveSpectator Server((Dir / "source.lrf").string(), 100ms);
    Server.Start();
    const auto Out = (Dir / "game.lrf").string();
    // An argument vector needs no shell quoting, unlike the string passed to Cli.
    const std::vector<std::string> Argv = {std::string(QUILLANE_BINARY_DIR) + "/src/quillane2-cli",
                                           "record",
                                           "--region",
                                           "EUW1",
                                           "--game",
                                           "4100000302",
                                           "--key",
                                           Server.Key(),
                                           "--endpoint",
                                           Server.Endpoint(),
                                           "--out",
                                           Out};
    // A fixed seed gives the same kill moments on every run, so a failing round can be repeated.
    std::mt19937 Random(4242);
    size_t Held = 0;
    for (int Round = 0; Round < 6; ++Round) {
        const pid_t Pid = TestSupport::Spawn(Argv, TestSupport::CurrentEnvironment(), Dir / "out.txt");
        ASSERT_GT(Pid, 0);
        // Each run lives 150 to 450 ms before SIGKILL, which gives the process no chance to finish
        // a write.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 450)(Random)));
        ::kill(Pid, SIGKILL);
        // Reaping the process makes sure nothing writes to the file while it is checked.
        TestSupport::WaitExit(Pid, 10s);
        if (!std::filesystem::exists(Out))
            continue; // killed before its first save
        Qorva::TLRFReplay Copy(Out);
        // Every file left behind by a killed run has to load, whatever moment the kill came.
        ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read)) << "round " << Round << ": " << Copy.LoadError();
        const auto Ids = Copy.ChunkIds();
        // Held only grows: a later run that resumes the file may add chunks but must never drop
        // one that an earlier run saved.
        ASSERT_GE(Ids.size(), Held) << "round " << Round << ": a saved chunk was lost";
        Held = Ids.size();
        // Every chunk present must match the server's bytes, so a chunk that was half written
        // cannot pass as saved.
        for (int32_t Id : Ids)
            ASSERT_EQ(Copy.GetChunk(Id), Server.Chunks().at(Id)) << "round " << Round << " chunk " << Id;
    }
    EXPECT_GT(Held, 0U) << "no run got as far as a save";
    // The last run is not killed and must finish the game on the same file, within 60 s scaled by
    // TimeScale.
    const pid_t Pid = TestSupport::Spawn(Argv, TestSupport::CurrentEnvironment(), Dir / "out.txt");
    ASSERT_EQ(TestSupport::WaitExit(Pid, 60s * TestSupport::TimeScale()), 0)
        << TestSupport::ReadAll(Dir / "out.txt");
    Qorva::TLRFReplay Copy(Out);
    ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read)) << Copy.LoadError();
    // Equal counts, together with the byte checks below, mean no chunk is missing and none was
    // added.
    EXPECT_EQ(Copy.ChunkIds().size(), Server.Chunks().size());
    for (const auto& [Id, Bytes] : Server.Chunks())
        ASSERT_EQ(Copy.GetChunk(Id), Bytes) << "chunk " << Id;
    for (const auto& [Id, Bytes] : Server.KeyFrames())
        ASSERT_EQ(Copy.GetKeyFrame(Id), Bytes) << "key frame " << Id;
}

// Each line has one fault: a non-numeric game id, a region that is not one, an --out not ending in
// .lrf, or no --game at all; each must end with usage code 2.
TEST(RecordCommandTest, RefusesBadArguments)
{
    for (const char* Args :
         {"record --region EUW1 --game abc --key k", "record --region nowhere --game 1 --key k",
          "record --region EUW1 --game 1 --key k --out x.txt", "record --region EUW1 --key k"})
        EXPECT_EQ(Cli(Args).Code, 2) << Args;
}

} // namespace
