// `quillane2-cli play` and `serve` as a user meets them: the replay client in the data folder
// plays a replay older than the game, a wrong --root is refused and not stored, every replay that
// is not started says why, and the command serve prints starts a game that plays the replay.
// Ports are chosen by the system (--port 0) or held by the test.
#include "Qorva/Replays/SpectatorFixture.h"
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
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace SpectatorFixture;
using namespace std::chrono_literals;

namespace {

// A loopback port held by a listener, standing for another program that uses it.
class THeldPort {
  public:
    THeldPort() : FSocket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0 &&
            ::listen(FSocket, 4) == 0 &&
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0)
            Port = ntohs(Address.sin_port);
    }
    // The port stays held for the object's lifetime.
    ~THeldPort() { ::close(FSocket); }
    uint16_t Port = 0;

  private:
    int FSocket;
};

class PlayCommandTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Tree = std::make_unique<Fakes::TGameTree>(Dir / "games"); // game version 8.5.220.3190
        fs::create_directories(Home());
        WriteSettings("[General]\nWineLauncher=" + Fakes::FakeWineProgram() + "\n");
    }

    fs::path Home() const { return Dir / "home"; } // holds no game: nothing is found by itself
    fs::path Data() const { return Dir / "data"; }
    void WriteSettings(const std::string& Text) const
    {
        TestSupport::WriteAll(Data() / "settings.ini", Text);
    }
    // Reads Key's value from settings.ini; the key must follow a newline, which holds after
    // "[General]". For "[General]\nRootDirectory=/g\n", At is 9, the value starts 2 + 13
    // characters later at 24 and runs to the next newline: "/g". Absent keys give "".
    std::string Setting(const std::string& Key) const
    {
        const std::string Text = TestSupport::ReadAll(Data() / "settings.ini");
        const size_t At = Text.find("\n" + Key + "=");
        return At == std::string::npos
                   ? ""
                   : Text.substr(At + Key.size() + 2, Text.find('\n', At + 1) - At - Key.size() - 2);
    }

    std::vector<std::string> Environment() const
    {
        std::vector<std::string> Env;
        for (const auto& Item : TestSupport::CurrentEnvironment())
            if (!Item.starts_with("HOME=") && !Item.starts_with("WINEPREFIX="))
                Env.push_back(Item);
        Env.push_back("HOME=" + Home().string());
        Env.push_back("STANDIN_REPORT=" + (Dir / "report.json").string());
        Env.push_back("STANDIN_MAX_POLL_MS=20");
        Env.push_back("STANDIN_TIMEOUT_MS=20000");
        return Env;
    }
    // Starts the CLI without waiting, for commands such as serve that the test must act on while
    // they run.
    pid_t Start(std::vector<std::string> Args, const std::string& OutputName) const
    {
        Args.insert(Args.begin(), std::string(QUILLANE_BINARY_DIR) + "/src/quillane2-cli");
        return TestSupport::Spawn(Args, Environment(), Dir / OutputName);
    }
    // Runs a command to its end; its exit status, or -1 when it had to be killed.
    int Run(const std::vector<std::string>& Args, const std::string& OutputName = "cli.out") const
    {
        const pid_t Pid = Start(Args, OutputName);
        return Pid > 0 ? TestSupport::WaitExit(Pid, 40s) : -1;
    }
    std::string Output(const std::string& Name = "cli.out") const { return TestSupport::ReadAll(Dir / Name); }
    nlohmann::json Report() const
    {
        // Parsing does not throw: a missing or incomplete report gives a value that is not an
        // object.
        return nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    }

    // A replay recorded from the middle of the game: first playable chunk 8, key frame 3.
    fs::path WriteLateReplay(const std::string& ClientVersion)
    {
        // Late keeps the version and the chunk and key-frame lists so ExpectLateReplayPlayed can
        // recompute every expected hash; each call rewrites late.lrf.
        Late.ClientVersion = ClientVersion;
        Late.Chunks = Range(8, 20);
        Late.KeyFrames = Range(3, 9);
        Write(Dir / "late.lrf", Late);
        return Dir / "late.lrf";
    }
    // It was joined at its first playable chunk and received the rest once its game loop began.
    void ExpectLateReplayPlayed(const nlohmann::json& R) const
    {
        ASSERT_TRUE(R.is_object()) << "the stand-in game client reported nothing";
        EXPECT_EQ(R["exitCode"], 0) << R.dump(2);
        EXPECT_EQ(R["mode"]["verb"], "spectator");
        EXPECT_EQ(R["start"]["chunkId"], 8);
        EXPECT_EQ(R["start"]["keyFrameId"], 3);
        // A chunk the client never received reads as an empty string and fails the SHA-256
        // comparison.
        for (int32_t Id : Late.Chunks)
            EXPECT_EQ(R["chunks"].value(std::to_string(Id), std::string()),
                      Fakes::Sha256Hex(BlobBytes('C', Id, Late.ChunkSize)))
                << "chunk " << Id;
    }

    TestSupport::TTempDir Dir;
    std::unique_ptr<Fakes::TGameTree> Tree;
    TReplayFile Late;
};

TEST_F(PlayCommandTest, ReplayOlderThanTheGameIsPlayedByTheReplayClientOfTheDataFolder)
{
    const fs::path Client = Data() / "replay client";
    fs::create_directories(Client);
    TestSupport::WriteAll(Client / "League of Legends.exe", Fakes::MakeVersionedExecutable({8, 4, 1, 1}));
    TestSupport::WriteAll(Client / "patch.txt", "8.4.1.1");
    const fs::path Replay = WriteLateReplay("8.4.1.1");

    ASSERT_EQ(
        Run({"play", Replay.string(), "--data", Data().string(), "--root", Tree->Root(), "--port", "0"}), 0)
        << Output();
    const auto R = Report();
    ExpectLateReplayPlayed(R);
    // Started in the replay client's folder, whose log told the server that its game loop began.
    EXPECT_EQ(fs::path(R.value("workingDirectory", "")), fs::canonical(Client));
    EXPECT_NE(Output().find("The game client has exited."), std::string::npos) << Output();
}

TEST_F(PlayCommandTest, WrongRootIsRefusedWithTheReasonAndNotStored)
{
    // A valid root is stored first, so the test can show that the refused --root does not replace
    // it.
    WriteSettings("[General]\nWineLauncher=" + Fakes::FakeWineProgram() + "\nRootDirectory=" + Tree->Root() +
                  "\n");
    fs::create_directories(Dir / "not the game");
    EXPECT_EQ(Run({"play", WriteLateReplay("8.5.219.1000").string(), "--data", Data().string(), "--root",
                   (Dir / "not the game").string(), "--port", "0"}),
              1);
    EXPECT_NE(
        Output().find("--root was refused: " + (Dir / "not the game").string() + " is not the game's folder"),
        std::string::npos)
        << Output();
    EXPECT_EQ(Setting("RootDirectory"), Tree->Root());
    EXPECT_FALSE(fs::exists(Dir / "report.json"));

    // The stored folder still plays.
    ASSERT_EQ(Run({"play", (Dir / "late.lrf").string(), "--data", Data().string(), "--port", "0"}), 0)
        << Output();
    ExpectLateReplayPlayed(Report());
}

TEST_F(PlayCommandTest, AReplayThatIsNotStartedSaysWhyAndWhatToDo)
{
    const std::string Replay = WriteLateReplay("8.5.219.1000").string();
    TestSupport::WriteAll(Dir / "broken.lrf", "not a replay");
    THeldPort Held;
    ASSERT_NE(Held.Port, 0);
    const std::string Root = Tree->Root();
    const std::string Wine = "WineLauncher=" + Fakes::FakeWineProgram() + "\n";
    // Each case gives the settings, the play arguments after --data, and texts that must all
    // appear after the "The replay was not started: " line.
    struct TCase {
        const char* Name;
        std::string Settings;
        std::vector<std::string> Args;
        std::vector<std::string> Says;
    };
    // The four cases: a launcher that does not exist, no --root with a home that holds no game,
    // the held port as --port, and a file that is not a replay.
    const TCase Cases[] = {
        {"Wine missing",
         "[General]\nWineLauncher=wine-that-is-not-installed\n",
         {Replay, "--root", Root, "--port", "0"},
         {"Wine (\"wine-that-is-not-installed\") was not found", "Install Wine", "[General] WineLauncher"}},
        {"no game",
         "[General]\n" + Wine,
         {Replay, "--port", "0"},
         {"No installation of the game was found", "Pass --root"}},
        {"no free port",
         "[General]\n" + Wine,
         {Replay, "--root", Root, "--port", std::to_string(Held.Port)},
         {"no port for the spectator server was free (tried " + std::to_string(Held.Port) + ")", "--port"}},
        {"unreadable file",
         "[General]\n" + Wine,
         {(Dir / "broken.lrf").string(), "--root", Root},
         {"Failed to load replay file.", (Dir / "broken.lrf").string()}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        WriteSettings(Case.Settings);
        std::vector<std::string> Args = {"play", "--data", Data().string()};
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        EXPECT_EQ(Run(Args), 1) << Output();
        const std::string Out = Output();
        const size_t Line = Out.find("The replay was not started: ");
        ASSERT_NE(Line, std::string::npos) << Out;
        // Each part is searched from that line on, so text printed earlier does not count.
        for (const auto& Part : Case.Says)
            EXPECT_NE(Out.find(Part, Line), std::string::npos) << Part << " in " << Out;
        EXPECT_FALSE(fs::exists(Dir / "report.json"));
    }
}

TEST_F(PlayCommandTest, AGameThatStopsAtOnceIsReported)
{
    // /bin/false as the launcher fails at once, standing for a game that stops right after
    // starting.
    WriteSettings("[General]\nWineLauncher=/bin/false\n");
    EXPECT_EQ(Run({"play", WriteLateReplay("8.5.219.1000").string(), "--data", Data().string(), "--root",
                   Tree->Root(), "--port", "0"}),
              1);
    EXPECT_NE(Output().find("The replay was not played: The game stopped"), std::string::npos) << Output();
}

TEST_F(PlayCommandTest, ServePrintsTheCommandThatStartsTheGameAgainstIt)
{
    const fs::path Replay = WriteLateReplay("8.5.219.1000");
    // serve keeps running, so it is started without waiting and serve.out is read while it runs.
    const pid_t Serve =
        Start({"serve", Replay.string(), "--data", Data().string(), "--root", Tree->Root(), "--port", "0"},
              "serve.out");
    ASSERT_GT(Serve, 0);
    std::string Command;
    const auto Deadline = std::chrono::steady_clock::now() + 20s;
    // Polls every 50 ms for up to 20 s; the line is taken only once its newline is written, so a
    // half-written command is not used. 14 is the length of "Game command: ".
    while (Command.empty() && std::chrono::steady_clock::now() < Deadline) {
        const std::string Out = Output("serve.out");
        if (const size_t At = Out.find("Game command: ");
            At != std::string::npos && Out.find('\n', At) != std::string::npos)
            Command = Out.substr(At + 14, Out.find('\n', At) - At - 14);
        else
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(Command.empty()) << Output("serve.out");
    const std::string Out = Output("serve.out");
    EXPECT_NE(Out.find("Game client: the installed game"), std::string::npos) << Out;
    EXPECT_NE(Out.find("Working folder: " + Tree->GameFolder().string()), std::string::npos) << Out;

    // Run as a user would paste it into a shell; the game plays the late replay to its end.
    const pid_t Game = TestSupport::Spawn({"/bin/sh", "-c", Command}, Environment(), Dir / "game.out");
    ASSERT_GT(Game, 0);
    EXPECT_EQ(TestSupport::WaitExit(Game, 40s), 0) << TestSupport::ReadAll(Dir / "game.out");
    const auto R = Report();
    ExpectLateReplayPlayed(R);
    EXPECT_EQ(R.value("arguments", std::vector<std::string>()).size(), 6u) << R.dump(2);

    ::kill(Serve, SIGTERM);
    // serve must end normally on SIGTERM: WaitExit gives 0 only when it exits by itself, not 128
    // plus the signal.
    EXPECT_EQ(TestSupport::WaitExit(Serve, 10s), 0) << Output("serve.out");
}

} // namespace
