// The players read from a game log that the game is still writing: a real file grows line by
// line (one of them half-written for a while) while the service runs on its own timer.
#include "Halix/Classes/LogFile.h"
#include "HeadlessPump.h"
#include "Qorva/Services/LogFileSummonerCheck.h"
#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace Qorva;
using namespace std::chrono_literals;

// Builds one complete spawn line, newline included; Team is written times 100, so Spawn(..., 2,
// ...) writes "on team 200", which the parser reports back as Team 2.
std::string Spawn(const std::string& Champion, int32_t Team, const std::string& ClientId,
                  const std::string& Name)
{
    return "001234.567|    0.0000kb|      0.0000kb added| Spawning champion (" + Champion +
           ") with skinID 0 on team " + std::to_string(Team * 100) + " for clientID " + ClientId +
           " and summonername (" + Name + ") (is HUMAN PLAYER)\n";
}

TEST(SpawnLine, FieldsOfTheLinesTheGameWrites)
{
    // The name has non-ASCII letters and the champion name has a space, so both fields must be
    // taken whole from between their parentheses.
    const auto Human = ParseSpawnLine(Spawn("Miss Fortune", 2, "7", "Ölçü Ωμέγα"));
    ASSERT_TRUE(Human);
    EXPECT_EQ(Human->Champion, "Miss Fortune");
    EXPECT_EQ(Human->Name, "Ölçü Ωμέγα");
    EXPECT_EQ(Human->Team, 2);
    EXPECT_EQ(Human->ClientId, 7);
    EXPECT_EQ(ParseSpawnLine(Spawn("Annie", 1, "-1", "Annie Bot"))->ClientId, -1);
    // A client ID that is not a number gives 0 instead of rejecting the line.
    EXPECT_EQ(ParseSpawnLine(Spawn("Annie", 1, "x9", "A"))->ClientId, 0) << "not a number";
    EXPECT_FALSE(ParseSpawnLine("000.1| GAMESTATE_GAMELOOP Begin"));
    // A line that is not a spawn line gives an empty result, but one that starts like a spawn line
    // and stops before its fields throws.
    EXPECT_THROW(ParseSpawnLine("Spawning champion (Annie) with skinID 0 on team "), std::invalid_argument);
}

class LogFileSummonerCheckTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The pump is made first so that this thread counts as the main thread before the manager
        // and the service are set up.
        TestSupport::HeadlessPump(); // this thread is the main thread, with its timers
        TServiceManager::ResetForTests();
        Halix::SetProgramLog(&Log);
        Game->Server = "euw";
        // The game fields are set before the service is built, and the log file already holds one
        // whole line, so the service starts on a file that exists.
        Game->LogName = LogFile.string();
        std::ofstream(LogFile, std::ios::binary) << "000.001| Logging started\n";
        // Built but not started; the 20 is the interval that PumpRuns counts as 20 ms per run.
        Service = new TLogFileSummonerCheckService(Game, 20);
    }
    void TearDown() override
    {
        TServiceManager::FreeService(Service);
        Halix::SetProgramLog(nullptr);
        TServiceManager::ResetForTests();
    }
    void Append(const std::string& Text)
    {
        // Each call reopens the file in append mode and flushes, so the bytes are on disk before
        // the service's next run; Written keeps the running total that the BytesRead check
        // compares with.
        std::ofstream(LogFile, std::ios::binary | std::ios::app) << Text << std::flush;
        Written += Text.size();
    }
    size_t Players() const
    {
        std::lock_guard Lock(Game->DataLock);
        return Game->Summoners.size();
    }
    bool PumpUntil(const std::function<bool()>& Done)
    {
        // Serves the main loop until Done holds or 10 s times the machine's time scale have
        // passed, and returns false on timeout.
        return TestSupport::HeadlessPump()(Done, 10s * TestSupport::TimeScale());
    }
    // Lets the service run a few more times.
    void PumpRuns(int Runs)
    {
        // PumpRuns(5) waits about 100 ms, roughly five runs at the 20 ms interval; it only waits
        // and never fails.
        const auto Until = std::chrono::steady_clock::now() + Runs * 20ms;
        PumpUntil([&] { return std::chrono::steady_clock::now() >= Until; });
    }

    TestSupport::TTempDir Dir;
    Halix::TLogFile Log{Dir.Path().string() + "/", "Test"};
    std::filesystem::path LogFile = Dir / "r3dlog.txt";
    // Starts at the length of the header line SetUp writes, so it matches the file size from the
    // first Append on.
    size_t Written = std::string("000.001| Logging started\n").size();
    std::shared_ptr<TGame> Game = std::make_shared<TGame>();
    TLogFileSummonerCheckService* Service = nullptr;
};

TEST_F(LogFileSummonerCheckTest, PlayersArriveLineByLineUntilTheGameLoopBegins)
{
    TServiceManager::StartService(Service);
    Append(Spawn("Annie", 1, "0", "Alpha"));
    ASSERT_TRUE(PumpUntil([&] { return Players() == 1; }));

    // The game is in the middle of writing a line: nothing of it is taken yet.
    // Cut in the middle of the name: read as it stands, the player would be lost.
    const std::string Line = Spawn("Ahri", 1, "1", "Bravo");
    const size_t Cut = Line.find("avo)");
    Append(Line.substr(0, Cut));
    PumpRuns(5);
    EXPECT_EQ(Players(), 1U);
    // The partial append added Cut bytes to Written, so Written - Cut is the header plus the first
    // spawn line: the unfinished line does not count until its newline arrives.
    EXPECT_EQ(Service->BytesRead(), Written - Cut) << "only complete lines count";
    Append(Line.substr(Cut));
    ASSERT_TRUE(PumpUntil([&] { return Players() == 2; }));

    Append(Spawn("Annie", 2, "-1", "Annie Bot"));        // a bot of team 2
    Append("000.2| Spawning champion (Garen) broken\n"); // logged, skipped
    // Three lines in one write, so a single run must split them.
    Append(Spawn("Garen", 1, "2", "Charlie") + Spawn("Lux", 1, "3", "Delta") + Spawn("Sona", 1, "4", "Echo"));
    Append(Spawn("Teemo", 1, "5", "Foxtrot")); // a sixth of team 1
    Append(Spawn("Annie", 1, "0", "Alpha"));   // listed already
    // The six are Alpha, Bravo, the bot, Charlie, Delta and Echo; Foxtrot and the repeated Alpha
    // must not be added.
    ASSERT_TRUE(PumpUntil([&] { return Players() == 6; }));
    // More runs after the count is reached show that the skipped lines are not taken later.
    PumpRuns(3);
    EXPECT_EQ(Players(), 6U);
    EXPECT_TRUE(Service->Started());

    Append("000.3| GAMESTATE_GAMELOOP Begin\n");
    // The game-loop line ends the service by itself: TerminatedEvent is set and Started turns
    // false.
    ASSERT_TRUE(PumpUntil([&] { return Service->TerminatedEvent().IsSet(); }));
    EXPECT_FALSE(Service->Started());

    std::lock_guard Lock(Game->DataLock);
    const auto& S = Game->Summoners;
    std::vector<std::string> Names;
    for (const auto& P : S)
        Names.push_back(P->Account.Name() + "/" + std::to_string(P->TeamId) + "/" + std::to_string(P->Index));
    // The list keeps arrival order, but the expected indexes give team 1 the numbers 1 to 5 in
    // arrival order and the team-2 bot 6, even though the bot is third in the list.
    EXPECT_EQ(Names, (std::vector<std::string>{"Alpha/1/1", "Bravo/1/2", "Annie Bot/2/6", "Charlie/1/3",
                                               "Delta/1/4", "Echo/1/5"}));
    EXPECT_TRUE(S[2]->Bot);
    EXPECT_FALSE(S[0]->Bot);
    EXPECT_EQ(S[1]->Champion.Name, "Ahri");
    // The server comes from Game->Server, set in SetUp, not from the log.
    EXPECT_EQ(S[0]->Account.Server, "euw");
    bool Logged = false;
    for (const auto& Line : Log.Lines())
        Logged = Logged || Line.find("Error parsing spawn line: 000.2| Spawning champion (Garen) broken") !=
                               std::string::npos;
    EXPECT_TRUE(Logged);
}

TEST_F(LogFileSummonerCheckTest, ARunReadsABoundedPieceAndALongLogTakesSeveralRuns)
{
    TServiceManager::FreeService(Service);
    // The third argument limits each run to reading 256 bytes.
    Service = new TLogFileSummonerCheckService(Game, 20, 256);
    std::string Lines;
    for (const char* Name : {"A1", "A2", "A3", "A4", "A5"})
        Lines += Spawn("Annie", 1, "1", Name);
    // Five lines totalling over 512 bytes need at least three 256-byte pieces, so all five players
    // only arrive if reading continues across runs.
    ASSERT_GT(Lines.size(), 512U);
    // Everything, the game-loop line included, is written before the start, so the first run
    // already sees the whole log.
    Append(Lines + "000.3| GAMESTATE_GAMELOOP Begin\n");
    TServiceManager::StartService(Service);
    ASSERT_TRUE(PumpUntil([&] { return Service->TerminatedEvent().IsSet(); }));
    EXPECT_EQ(Players(), 5U);
}

} // namespace
