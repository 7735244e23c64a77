// A replay given to `quillane2-cli play` is played to its end by the stand-in game client
// installed in a test game tree: the client's command line, every chunk and key frame byte for
// byte, and the server gone once the client has exited. The server's five ports are a block
// nothing else holds (the deployment setting SpectatorFirstPort), not the usual 8082-8086.
#include "Qorva/Replays/SpectatorFixture.h"
#include "Qorva/Utils/Deployment.h"
#include "TestSupport.h"
#include "fakes/FakeSpectatorServer.h"
#include "fakes/GameTree.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace SpectatorFixture;

namespace {

// A plain listener on a loopback port, standing for another program that holds it.
class TPortHolder {
  public:
    explicit TPortHolder(uint16_t Port) : FSocket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_port = htons(Port);
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connections of an earlier test may linger on the port (TIME_WAIT); only a listener
        // should keep us from holding it.
        const int One = 1;
        ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof(One));
        Bound = ::bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
                ::listen(FSocket, 4) == 0;
    }
    ~TPortHolder() { ::close(FSocket); }
    bool Bound = false;

  private:
    int FSocket;
};

using TestSupport::PortAnswers;

class PlayReplayTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Tree = std::make_unique<Fakes::TGameTree>(Dir.Path()); // game version 8.5.220.3190
        TestSupport::WriteAll(Data() / "settings.ini",
                              "[General]\nWineLauncher=" + Fakes::FakeWineProgram() + "\n");
    }

    fs::path Data() const { return Dir / "data"; }

    // Runs the play command to its end; its exit status, or -1 when it had to be killed.
    int Play(const fs::path& Replay)
    {
        std::vector<std::string> Args = {std::string(QUILLANE_BINARY_DIR) + "/src/quillane2-cli",
                                         "play",
                                         Replay.string(),
                                         "--data",
                                         Data().string(),
                                         "--root",
                                         Tree->Root()};
        std::vector<std::string> Env = TestSupport::CurrentEnvironment();
        Env.push_back("STANDIN_REPORT=" + (Dir / "report.json").string());
        Env.push_back("STANDIN_MAX_POLL_MS=20");
        Env.push_back("STANDIN_TIMEOUT_MS=20000");
        Env.push_back(Qorva::DeploymentEnvironmentName(Qorva::DeploymentKey::SpectatorFirstPort) + "=" +
                      std::to_string(FirstPort));
        const pid_t Pid = TestSupport::Spawn(Args, Env, Dir / "play.out");
        return Pid > 0 ? TestSupport::WaitExit(Pid, std::chrono::seconds(40)) : -1;
    }

    nlohmann::json ReadReport() const
    {
        return nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    }
    std::string Output() const { return TestSupport::ReadAll(Dir / "play.out"); }

    // Every blob of the replay from FirstChunk / FirstKeyFrame on arrived with its own bytes.
    static void ExpectReceivedWhole(const nlohmann::json& Report, const TReplayFile& R, int32_t FirstChunk,
                                    int32_t FirstKeyFrame)
    {
        for (int32_t Id : R.Chunks) {
            if (Id < FirstChunk)
                continue;
            const auto Got = Report["chunks"].value(std::to_string(Id), std::string());
            EXPECT_EQ(Got, Fakes::Sha256Hex(BlobBytes('C', Id, R.ChunkSize))) << "chunk " << Id;
        }
        for (int32_t Id : R.KeyFrames) {
            if (Id < FirstKeyFrame)
                continue;
            const auto Got = Report["keyFrames"].value(std::to_string(Id), std::string());
            EXPECT_EQ(Got, Fakes::Sha256Hex(BlobBytes('K', Id, R.KeyFrameSize))) << "key frame " << Id;
        }
    }

    static std::vector<std::string> GameParameters(const nlohmann::json& Report)
    {
        std::vector<std::string> Arguments = Report.value("arguments", std::vector<std::string>());
        if (!Arguments.empty())
            Arguments.erase(Arguments.begin()); // the program itself
        return Arguments;
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Fakes::TGameTree> Tree;
    const uint16_t FirstPort = TestSupport::FreePortBlock(5);
};

TEST_F(PlayReplayTest, CompleteReplayIsPlayedToTheEndOnTheFirstFreePort)
{
    TReplayFile R;
    R.ClientVersion = "8.5.219.1000"; // the installed game's patch: the installed client plays it
    R.Chunks = Range(1, 24);
    R.KeyFrames = Range(1, 11);
    R.ChunkSize = 200 * 1024;
    Write(Dir / "complete.lrf", R);

    TPortHolder First(FirstPort), Second(FirstPort + 1);
    ASSERT_TRUE(First.Bound && Second.Bound) << "the free ports were taken meanwhile";
    ASSERT_EQ(Play(Dir / "complete.lrf"), 0) << Output();

    const auto Report = ReadReport();
    ASSERT_TRUE(Report.is_object()) << Output();
    EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
    EXPECT_EQ(GameParameters(Report),
              (std::vector<std::string>{"8394", "LoLLauncher.exe", "",
                                        "replay 127.0.0.1:" + std::to_string(FirstPort + 2) + " fixtureKey " +
                                            std::to_string(R.GameId) + " EUW1",
                                        "-UseRads"}));
    EXPECT_EQ(Report["start"]["chunkId"], 4);
    ExpectReceivedWhole(Report, R, 1, 1);
    // The command returned because the game had exited, and took its server along.
    EXPECT_NE(Output().find("The game client has exited."), std::string::npos) << Output();
    EXPECT_FALSE(PortAnswers(FirstPort + 2));
}

TEST_F(PlayReplayTest, ReplayThatStartsLateIsJoinedAtItsFirstPlayableChunk)
{
    TReplayFile R;
    R.ClientVersion = "8.5.219.1000";
    R.Chunks = Range(8, 30); // recorded from the middle: first playable chunk 8, key frame 3
    R.KeyFrames = Range(3, 14);
    Write(Dir / "late.lrf", R);

    ASSERT_EQ(Play(Dir / "late.lrf"), 0) << Output();
    const auto Report = ReadReport();
    ASSERT_TRUE(Report.is_object()) << Output();
    EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
    EXPECT_EQ(Report["mode"]["verb"], "spectator");
    EXPECT_EQ(Report["mode"]["endpoint"], "127.0.0.1:" + std::to_string(FirstPort));
    // Told only of the first playable chunk until its game loop began, the client started there
    // and then, once the end was announced, fetched the rest.
    EXPECT_EQ(Report["start"]["chunkId"], 8);
    EXPECT_EQ(Report["start"]["keyFrameId"], 3);
    ExpectReceivedWhole(Report, R, 8, 3);
    EXPECT_FALSE(PortAnswers(FirstPort));
}

TEST_F(PlayReplayTest, UnreadableReplayStartsNothing)
{
    TestSupport::WriteAll(Dir / "broken.lrf", "not a replay");
    EXPECT_EQ(Play(Dir / "broken.lrf"), 1);
    EXPECT_FALSE(fs::exists(Dir / "report.json"));
    EXPECT_FALSE(PortAnswers(FirstPort));
}

} // namespace
