/*
 * Integration tests for the replay recorder, which polls a live spectator server for a game's
 * chunks and key frames and writes them into an LRF file. A fixture publishes a generated source
 * recording through a fake live spectator, builds a recording request with shortened timings aimed
 * at it, and routes the program log into a temporary folder so tests can search it. Each test
 * starts a recorder with TReplayRecorder::Create, waits until IsRecording turns false, then
 * reopens the file and compares every blob with what was published. The tests cover statistics
 * hand-over, blob retries, poll delays, outages, termination and cancellation, parallel games,
 * screenshots, and serving the file while it is written.
 */
#include "Halix/Classes/LogFile.h"
#include "MatchFixtures.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/LRFReplay.h"
#include "Qorva/Replays/ReplayRecorder.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "SpectatorFixture.h"
#include "TestSupport.h"
#include "fakes/FakeLiveSpectator.h"
#include "fakes/FakeSpectatorServer.h"
#include "fakes/GameTree.h"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A published game of 12 chunks and 5 key frames, a recorder with short clocks against it.
class ReplayRecorderTest : public ::testing::Test {
  protected:
    // The log must be installed before any recorder starts so that Logged sees its lines.
    void SetUp() override
    {
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
    }
    // The global pointer is cleared because Log is destroyed with the fixture.
    void TearDown() override { Halix::SetProgramLog(nullptr); }

    // Writes source_<GameId>.lrf with chunks 1 to Chunks and key frames 1 to 5, and hands it to a
    // fake server paced by Interval.
    std::unique_ptr<Fakes::TFakeLiveSpectator>
    Publish(int64_t GameId, std::chrono::milliseconds Interval = 30ms, int32_t Chunks = 12)
    {
        SpectatorFixture::TReplayFile Source;
        Source.GameId = GameId;
        Source.Chunks = SpectatorFixture::Range(1, Chunks);
        Source.KeyFrames = SpectatorFixture::Range(1, 5);
        const auto File = Dir / ("source_" + std::to_string(GameId) + ".lrf");
        SpectatorFixture::Write(File, Source);
        return std::make_unique<Fakes::TFakeLiveSpectator>(File.string(), Interval);
    }

    // The default end hook signals that no statistics will come, so a recording finishes without
    // them. The file goes to rec_<GameId>.lrf, so calling this twice for one server yields the
    // same path.
    Qorva::TRecordingRequest Request(const Fakes::TFakeLiveSpectator& Server)
    {
        Qorva::TRecordingRequest R;
        R.GameId = Server.GameId();
        R.Server = "euw";
        R.SpectatorKey = Server.Key();
        R.PlayerList = Halix::TJson::array({{{"summoner", "Alpha"}, {"championId", 1}, {"team", 1}}});
        R.Queue = 420;
        R.Map = 11;
        R.FileName = (Dir / ("rec_" + std::to_string(Server.GameId()) + ".lrf")).string();
        R.SpectatorBase = Server.ConsumerBase();
        R.Timings.Idle = 5ms;
        R.Timings.PollMargin = 5ms;
        R.Timings.EmptyPollDelay = 400ms;
        R.Timings.StatsWait = 300ms;
        R.Timings.StatsWaitSlice = 20ms;
        R.GameEnded = [](int64_t Id) { Qorva::TReplayRecorder::SignalNoStats(Id); };
        return R;
    }

    // Sleeps in 10 ms steps until the recorder is gone or the scaled deadline passes. The last
    // check decides the result, so a recorder that ends right at the deadline still counts as
    // finished.
    static bool WaitFinished(int64_t GameId, std::chrono::milliseconds Limit = 30s)
    {
        const auto Deadline = std::chrono::steady_clock::now() + Limit * TestSupport::TimeScale();
        while (Qorva::TReplayRecorder::IsRecording(GameId) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(10ms);
        return !Qorva::TReplayRecorder::IsRecording(GameId);
    }

    // Substring search over every line logged so far.
    bool Logged(const std::string& Text) const
    {
        for (const auto& Line : Log->Lines())
            if (Line.find(Text) != std::string::npos)
                return true;
        return false;
    }

    // Every published blob except Missing, byte for byte, and nothing else.
    static void ExpectSameBlobs(const std::string& FileName, const Fakes::TFakeLiveSpectator& Server,
                                const std::vector<int32_t>& MissingChunks = {})
    {
        // Expected follows the server's own chunk order, so ChunkIds must match it exactly: no
        // extra, missing or reordered chunks. Key frames are checked by count and then one by one.
        Qorva::TLRFReplay Copy(FileName);
        ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read)) << Copy.LoadError();
        std::vector<int32_t> Expected;
        for (const auto& [Id, Bytes] : Server.Chunks()) {
            if (std::find(MissingChunks.begin(), MissingChunks.end(), Id) != MissingChunks.end())
                continue;
            Expected.push_back(Id);
            EXPECT_EQ(Copy.GetChunk(Id), Bytes) << "chunk " << Id;
        }
        EXPECT_EQ(Copy.ChunkIds(), Expected);
        EXPECT_EQ(Copy.KeyFrameIds().size(), Server.KeyFrames().size());
        for (const auto& [Id, Bytes] : Server.KeyFrames())
            EXPECT_EQ(Copy.GetKeyFrame(Id), Bytes) << "key frame " << Id;
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Halix::TLogFile> Log;
};

TEST_F(ReplayRecorderTest, RecordsAPublishedGameCompletelyWithItsStatistics)
{
    auto Server = Publish(4100000101);
    Server->Start();
    auto Db = Qorva::OpenMatchDatabase(Dir.Path().string() + "/");
    ASSERT_TRUE(Db);
    Qorva::SetMatchDatabase(Db.get());
    auto R = Request(*Server);
    // At the end the game's statistics arrive in the database and are handed over.
    R.GameEnded = [&Db](int64_t Id) {
        std::mt19937 Rng(7);
        ASSERT_TRUE(Db->AddMatch(MatchFixtures::GeneratedMatch(Rng, Id, 1700000000000, false)));
        Qorva::TReplayRecorder::RetrieveGameStats(Id, "Evening game");
    };
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    EXPECT_TRUE(Qorva::TReplayRecorder::IsRecording(R.GameId));
    EXPECT_TRUE(Qorva::TReplayRecorder::RecordingsOngoing());
    // While a recorder for this id is running, a second Create for it is refused.
    EXPECT_FALSE(Qorva::TReplayRecorder::Create(R)) << "one recorder per game id";
    ASSERT_TRUE(WaitFinished(R.GameId));
    Qorva::SetMatchDatabase(nullptr);

    ExpectSameBlobs(R.FileName, *Server);
    Qorva::TLRFReplay Copy(R.FileName);
    ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read));
    EXPECT_EQ(Copy.GameId, R.GameId);
    EXPECT_EQ(Copy.SpectatorKey, Server->Key());
    EXPECT_EQ(Copy.ObserverVersion, Server->ObserverVersion());
    EXPECT_EQ(Copy.SpectatorMetaData.dump(), Halix::TJson::parse(Server->SpectatorMetaData()).dump());
    EXPECT_EQ(Copy.EndStartupChunkId, Server->EndStartupChunkId());
    EXPECT_EQ(Copy.StartGameChunkId, Server->StartGameChunkId());
    EXPECT_EQ(Copy.MetaData.value("name", ""), "Evening game");
    EXPECT_EQ(Copy.MetaData.value("queueId", 0), 420);
    // The single "Alpha" player of the request gives way to the 10 players of the generated match.
    EXPECT_EQ(Copy.MetaData["players"].size(), 10U) << "the statistics replace the players of the start";
    EXPECT_EQ(Copy.MetaData["players"][0].value("nodeNeutralizes", 0), -1);
    EXPECT_TRUE(Copy.CompleteFromStart());
    // Compacted: nothing follows the last record.
    EXPECT_EQ(std::filesystem::file_size(R.FileName), static_cast<uintmax_t>(Copy.ScreenshotOffset));
    EXPECT_TRUE(Logged("Replay recording started (4100000101, euw)"));
    EXPECT_TRUE(Logged("Replay recording finished (4100000101, euw)"));
    EXPECT_FALSE(Logged("Failed loading"));
    // The stub row was added as soon as the file existed, then replaced by the match.
    EXPECT_TRUE(Db->GameExists(R.GameId, "euw") || Db->GameExists(R.GameId, "eune"));
}

TEST_F(ReplayRecorderTest, RetriesFailedBlobsAndGivesUpTheLowestAfterItsThirdFailure)
{
    auto Server = Publish(4100000102);
    // Chunk 4 fails twice and is served on its third request. Key frame 2 fails once. Chunk 7
    // always fails.
    Server->FailChunk(4, 2); // fails twice, then served
    Server->FailKeyFrame(2, 1);
    Server->FailChunk(7, -1); // never available
    Server->Start();
    auto R = Request(*Server);
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    ASSERT_TRUE(WaitFinished(R.GameId));

    // Chunk 7 is the only blob allowed to be absent.
    ExpectSameBlobs(R.FileName, *Server, {7});
    EXPECT_FALSE(Logged("Failed loading chunk 4"));
    EXPECT_FALSE(Logged("Failed loading keyframe"));
    EXPECT_TRUE(Logged("Failed loading chunk 7"));
    // Given up at the third poll that found it missing, and never asked for again.
    EXPECT_EQ(Server->RequestCount("getGameDataChunk/EUW1/4100000102/7/token"), 3U);
    // Chunk 4 takes three requests: two failures, then the success.
    EXPECT_EQ(Server->RequestCount("getGameDataChunk/EUW1/4100000102/4/token"), 3U);
}

TEST_F(ReplayRecorderTest, AnAnswerWithoutChunkOrAnErrorDelaysTheNextPoll)
{
    // The server produces one chunk every 100 ms for 30 chunks, and its first info answer is
    // empty.
    auto Server = Publish(4100000103, 100ms, 30);
    Server->EmptyInfoAnswers(1);
    Server->Start();
    auto R = Request(*Server);
    R.Timings.EmptyPollDelay = 1500ms;
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    ASSERT_TRUE(WaitFinished(R.GameId));
    const auto Polls = Server->RequestTimes("getLastChunkInfo/");
    // At least three polls are needed to measure a gap after the delayed one.
    ASSERT_GE(Polls.size(), 3U);
    EXPECT_GE(Polls[1] - Polls[0], 1500ms) << "\"{}\" (chunk id 0): the long delay";
    // Then the server's own hint (a chunk every 100 ms): the quickest later gap, so that a loaded
    // machine cannot fail it.
    auto Quickest = Polls[2] - Polls[1];
    for (size_t I = 3; I < Polls.size(); ++I)
        Quickest = std::min(Quickest, Polls[I] - Polls[I - 1]);
    // 750 ms is half the 1500 ms delay, so only the long delay can exceed it.
    EXPECT_LT(Quickest, 750ms) << "then the server's own hint";
    ExpectSameBlobs(R.FileName, *Server);
}

TEST_F(ReplayRecorderTest, AServerThatGoesAwayForAWhileLosesNothing)
{
    // The server goes away for 400 ms with a 20 ms empty-poll delay, so about 20 polls find
    // nothing. This is far beyond the three failures after which a blob is dropped, yet no blob
    // may be missing.
    auto Server = Publish(4100000104, 40ms);
    Server->Start();
    auto R = Request(*Server);
    // Many polls while it is away: none may count against what it announced before.
    R.Timings.EmptyPollDelay = 20ms;
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    std::this_thread::sleep_for(60ms);
    Server->GoAway(400ms);
    ASSERT_TRUE(WaitFinished(R.GameId));
    ExpectSameBlobs(R.FileName, *Server);
}

TEST_F(ReplayRecorderTest, ACancelledTerminationKeepsOneRecorderAndOneFile)
{
    auto Server = Publish(4100000105, 60ms);
    Server->Start();
    auto R = Request(*Server);
    std::vector<std::string> Chosen;
    std::mutex ChosenLock;
    Qorva::TRecorderHooks Hooks;
    // The mutex guards Chosen because the hook is called from the recorder's side.
    Hooks.ReplayFileChosen = [&](int64_t, const std::string& Name) {
        std::lock_guard Lock(ChosenLock);
        Chosen.push_back(Name);
    };
    Qorva::SetRecorderHooks(Hooks);
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    Qorva::SetRecorderHooks({});
    // Schedules a termination with 180 and cancels it 50 ms later, before it ends the recording.
    Qorva::TReplayRecorder::Terminate(R.GameId, 180);
    std::this_thread::sleep_for(50ms);
    Qorva::TReplayRecorder::CancelTermination(R.GameId);
    EXPECT_TRUE(Qorva::TReplayRecorder::IsRecording(R.GameId));
    ASSERT_TRUE(WaitFinished(R.GameId));
    ExpectSameBlobs(R.FileName, *Server);
    std::lock_guard Lock(ChosenLock);
    // The file name is reported twice, both times the same, and the directory count below confirms
    // that no second file was created.
    EXPECT_EQ(Chosen, (std::vector<std::string>{R.FileName, R.FileName}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 3)
        << "source, recording, logs folder: no second file";
}

TEST_F(ReplayRecorderTest, AScheduledEndStopsTheRecordingAndStatsForUnknownGamesDoNothing)
{
    // A 1000 ms pace leaves time to stop the recording after its first chunk.
    auto Server = Publish(4100000106, 1000ms);
    Server->Start();
    auto R = Request(*Server);
    // No recorder exists for this id yet, so both calls must be no-ops and must not affect the
    // recorder created below.
    Qorva::TReplayRecorder::RetrieveGameStats(R.GameId, "x"); // no recorder: nothing
    Qorva::TReplayRecorder::SignalNoStats(R.GameId);
    std::atomic<int32_t> Stored{0};
    R.Progress = [&Stored](int32_t Chunk, int32_t) { Stored = Chunk; };
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    // Waits up to 2000 × 5 ms = 10 s for Progress to report a stored chunk.
    for (int I = 0; I < 2000 && Stored == 0; ++I)
        std::this_thread::sleep_for(5ms);
    // Terminate with 0 stops at once, so only chunk 1 is in the file, and no statistics arrived.
    Qorva::TReplayRecorder::Terminate(R.GameId, 0);
    ASSERT_TRUE(WaitFinished(R.GameId, 10s));
    Qorva::TLRFReplay Copy(R.FileName);
    ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read));
    EXPECT_EQ(Copy.ChunkIds(), std::vector<int32_t>{1});
    EXPECT_EQ(Copy.MetaData["players"][0].value("summoner", ""), "Alpha") << "players of the start kept";
}

TEST_F(ReplayRecorderTest, SeveralGamesAtOnceEachIntoItsOwnFile)
{
    std::vector<std::unique_ptr<Fakes::TFakeLiveSpectator>> Servers;
    // Three servers at a 25 ms pace are recorded concurrently, each into its own rec_<id>.lrf.
    for (int64_t Id : {4100000201, 4100000202, 4100000203}) {
        Servers.push_back(Publish(Id, 25ms));
        Servers.back()->Start();
    }
    for (const auto& S : Servers)
        ASSERT_TRUE(Qorva::TReplayRecorder::Create(Request(*S)));
    for (const auto& S : Servers) {
        ASSERT_TRUE(WaitFinished(S->GameId()));
        ExpectSameBlobs(Request(*S).FileName, *S);
    }
    EXPECT_FALSE(Qorva::TReplayRecorder::RecordingsOngoing());
}

// Counts every capture request. A positive quality yields a small blob numbered by that count;
// otherwise it yields an empty string. The counter is atomic because the recorder calls it while
// the test reads it.
class TCountingScreenshots : public Qorva::IScreenshotSource {
  public:
    std::string CaptureWindowJpeg(const Halix::TProcessInfo&, int32_t Quality) override
    {
        ++Captures;
        return Quality > 0 ? "\xFF\xD8 shot " + std::to_string(Captures.load()) : std::string();
    }
    std::atomic<int> Captures{0};
};

// Screenshots only once the game reports the start of play, then at the interval; none from a
// source that captures nothing (no display).
TEST_F(ReplayRecorderTest, ScreenshotsFollowTheStartOfPlayAndTheInterval)
{
    auto Server = Publish(4100000501, 100ms, 20);
    Server->Start();
    TCountingScreenshots Shots;
    Qorva::SetScreenshotSource(&Shots);
    std::atomic<bool> Ready{false};
    Qorva::TRecorderHooks Hooks;
    // GameOngoing always holds. ScreenshotReady follows Ready, which the test flips later to mark
    // the start of play.
    Hooks.GameOngoing = [] { return true; };
    Hooks.ScreenshotReady = [&Ready] { return Ready.load(); };
    Qorva::SetRecorderHooks(Hooks);
    auto R = Request(*Server);
    R.Timings.FirstScreenshot = 0ms;
    R.Timings.ScreenshotRetry = 20ms;
    R.Timings.ScreenshotInterval = 500ms;
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    Qorva::SetRecorderHooks({});
    // 400 ms with ScreenshotReady false must yield no capture.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(Shots.Captures, 0) << "not before the game's play started";
    Ready = true;
    const auto PlayStarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFinished(R.GameId));
    const auto Played = std::chrono::steady_clock::now() - PlayStarted;
    Qorva::SetScreenshotSource(nullptr);
    Qorva::TLRFReplay Copy(R.FileName);
    ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read));
    // About 1.6 s of play left at one per 500 ms (at once, then at the interval; the schedule
    // adds to the last due time, so a slow turn of the loop may bring one more at once).
    EXPECT_GE(Copy.ScreenshotCount(), 2);
    // Bound example: if Played is 1.6 s, 1.6 s / 500 ms = 3, plus 2 allows at most 5.
    EXPECT_LE(Copy.ScreenshotCount(), static_cast<int32_t>(Played / 500ms) + 2);
    // Every capture is stored, and the first stored screenshot is capture number 1, so none was
    // dropped.
    EXPECT_EQ(Copy.ScreenshotCount(), Shots.Captures.load());
    EXPECT_EQ(Copy.GetScreenshot(0), "\xFF\xD8 shot 1");
    ExpectSameBlobs(R.FileName, *Server);
}

// The installed game's game.cfg decides: full screen ("WindowMode" 0) cannot be captured, so a
// registered source is never asked; a windowed game is.
TEST_F(ReplayRecorderTest, AFullScreenGameGetsNoScreenshots)
{
    // Scoped settings and a fake game tree make WriteGameConfig edit this test's own game.cfg.
    Qorva::TScopedSettings Store((Dir / "settings.ini").string());
    Fakes::TGameTree Tree(Dir.Path());
    Qorva::SetRootDirectory(Tree.Root());
    TCountingScreenshots Shots;
    Qorva::SetScreenshotSource(&Shots);
    struct TCase {
        const char* WindowMode;
        bool Captured;
    };
    int64_t GameId = 4100000511;
    // Case "0" must see no capture at all; case "1" must see at least one.
    for (const TCase& C : {TCase{"0", false}, TCase{"1", true}}) {
        SCOPED_TRACE(C.WindowMode);
        Qorva::WriteGameConfig("General", "WindowMode", C.WindowMode);
        Shots.Captures = 0;
        // ++GameId gives 4100000512 and then 4100000513, so each case has its own recorder and
        // file.
        auto Server = Publish(++GameId, 60ms, 10);
        Server->Start();
        Qorva::TRecorderHooks Hooks;
        Hooks.GameOngoing = [] { return true; };
        Hooks.ScreenshotReady = [] { return true; };
        Qorva::SetRecorderHooks(Hooks);
        auto R = Request(*Server);
        R.Timings.FirstScreenshot = 0ms;
        R.Timings.ScreenshotInterval = 100ms;
        ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
        Qorva::SetRecorderHooks({});
        ASSERT_TRUE(WaitFinished(R.GameId));
        Qorva::TLRFReplay Copy(R.FileName);
        ASSERT_TRUE(Copy.Load(Qorva::TReplayAccess::Read));
        EXPECT_EQ(Shots.Captures > 0, C.Captured);
        EXPECT_EQ(Copy.ScreenshotCount(), Shots.Captures.load());
        ExpectSameBlobs(R.FileName, *Server);
    }
    // The source is unregistered and the paths reset before Shots and Tree are destroyed.
    Qorva::SetScreenshotSource(nullptr);
    Qorva::ResetGamePaths();
}

// The local spectator server plays the file while it is being recorded, to the stand-in game
// client: every blob it receives is whole and the one published.
TEST_F(ReplayRecorderTest, TheFileIsServedWhileItIsRecorded)
{
    // 30 chunks at 50 ms each give the client a recording that is still growing while it plays.
    auto Published = Publish(4100000401, 50ms, 30);
    Published->Start();
    auto R = Request(*Published);
    std::atomic<int32_t> Stored{0};
    R.Progress = [&Stored](int32_t Chunk, int32_t) { Stored = Chunk; };
    ASSERT_TRUE(Qorva::TReplayRecorder::Create(R));
    // Waits up to 4000 × 5 ms = 20 s until chunk 8 is stored, so the local server has data to
    // serve.
    for (int I = 0; I < 4000 && Stored < 8; ++I)
        std::this_thread::sleep_for(5ms);
    {
        Qorva::TLocalReplayServer Local(R.FileName, Qorva::ReplayVerb, {0});
        ASSERT_TRUE(Local.Active());
        // Mode is the client argument: the verb, the local address with the server's port, the
        // spectator key, the game id and "EUW1".
        const std::string Mode = std::string(Qorva::ReplayVerb) +
                                 " 127.0.0.1:" + std::to_string(Local.Port()) + " " + R.SpectatorKey + " " +
                                 std::to_string(R.GameId) + " EUW1";
        auto Env = TestSupport::CurrentEnvironment();
        Env.push_back("STANDIN_REPORT=" + (Dir / "report.json").string());
        Env.push_back("STANDIN_LOG_FILE=" + (Dir / "game.log").string());
        Env.push_back("STANDIN_MAX_POLL_MS=20");
        Env.push_back("STANDIN_TIMEOUT_MS=20000");
        const pid_t Client = TestSupport::Spawn(
            {std::string(QUILLANE_FAKES_BIN_DIR) + "/StandInGameClient", "8394", "LoLLauncher.exe", "", Mode},
            Env, Dir / "client.txt");
        ASSERT_GT(Client, 0);
        // The client must exit with 0 within the scaled 30 s; otherwise its captured output is
        // printed.
        EXPECT_EQ(TestSupport::WaitExit(Client, 30s * TestSupport::TimeScale()), 0)
            << TestSupport::ReadAll(Dir / "client.txt");
    }
    ASSERT_TRUE(WaitFinished(R.GameId));
    // Parsing without exceptions turns an absent or broken report into a non-object, which the
    // assertion below reports.
    const auto Report = nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    ASSERT_TRUE(Report.is_object());
    ASSERT_GE(Report["chunks"].size(), 3U) << Report.dump(2);
    // Report keys are chunk ids as strings. at() throws if the client reports an id that was never
    // published.
    for (const auto& [Id, Digest] : Report["chunks"].items())
        EXPECT_EQ(Digest, Fakes::Sha256Hex(Published->Chunks().at(std::stoi(Id)))) << "chunk " << Id;
    for (const auto& [Id, Digest] : Report["keyFrames"].items())
        EXPECT_EQ(Digest, Fakes::Sha256Hex(Published->KeyFrames().at(std::stoi(Id)))) << "key frame " << Id;
    ExpectSameBlobs(R.FileName, *Published);
}

} // namespace
