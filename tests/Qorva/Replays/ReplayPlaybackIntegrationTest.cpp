// Starting a playback: which client plays a replay (installed game, replay client, patch first),
// what the user is told when nothing can start, the folder chooser when no game is installed,
// the reuse of a running server, and the watch that announces a late replay once its own game
// loop began. The game is the stand-in game client, installed in a test game tree and started
// through the fake Wine.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Processes.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/LoL.h"
#include "SpectatorFixture.h"
#include "TestSupport.h"
#include "fakes/GameTree.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <thread>

using namespace Qorva;
using namespace SpectatorFixture;
namespace fs = std::filesystem;

namespace {

// Stands in for the user interface: messages are recorded instead of shown, and the folder chooser
// answers from a queue, one answer per call. Every call increments Asked; an empty queue answers
// like a cancelled dialog, with nullopt.
class TRecordingView final : public IPlaybackView {
  public:
    void ShowErrorMessage(const std::string& Text) override { Errors.push_back(Text); }
    void ShowInfoMessage(const std::string& Text) override { Infos.push_back(Text); }
    std::optional<std::string> ChooseGameFolder() override
    {
        ++Asked;
        if (Folders.empty())
            return std::nullopt;
        auto Folder = Folders.front();
        Folders.pop_front();
        return Folder;
    }
    std::vector<std::string> Errors, Infos;
    std::deque<std::optional<std::string>> Folders; // the chooser's answers, in turn
    int Asked = 0;
};

bool Contains(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}

// Each test gets its own temporary directory, settings, game tree and replay client, and the
// global hooks the playback code reads are set here and reset in TearDown, so cases do not see
// each other's state.
class ReplayPlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Settings = std::make_unique<TScopedSettings>((Dir / "settings.ini").string());
        Settings->Store().WriteString("General", "WineLauncher", Fakes::FakeWineProgram());
        Tree = std::make_unique<Fakes::TGameTree>(Dir.Path()); // installed game 8.5.220.3190
        SetRootDirectory(Tree->Root());
        ClientFolder = Dir / "replay client";
        fs::create_directories(ClientFolder);
        TestSupport::WriteAll(ClientFolder / "League of Legends.exe",
                              Fakes::MakeVersionedExecutable({8, 4, 1, 1}));
        SetReplayClientDirectory(ClientFolder.string() + "/");
        // Tests address servers by game id; NoFreePortStartsNoClient replaces this list with a
        // single busy port.
        SetReplayServerPorts({0});
        ::setenv("STANDIN_REPORT", (Dir / "report.json").c_str(), 1);
        ::setenv("STANDIN_MAX_POLL_MS", "20", 1);
        ::setenv("STANDIN_TIMEOUT_MS", "15000", 1); // a client left waiting fails in time
        Log = std::make_unique<Halix::TLogFile>(Dir.Path().string() + "/", "Test");
        Halix::SetProgramLog(Log.get());
        // The view is installed last and cleared in TearDown, so nothing from playback reaches a
        // view that has been destroyed.
        SetPlaybackView(&View);
    }
    void TearDown() override
    {
        // Servers are stopped first so none outlives the test; the remaining resets return the
        // hooks, ports, view, log, service state and game paths to their defaults before the next
        // test.
        StopAllReplayServers();
        SetReplayPatcherStart(nullptr);
        SetReplayDatabaseHooks({});
        SetReplayServerPorts({});
        SetPlaybackView(nullptr);
        Halix::SetProgramLog(nullptr);
        TServiceManager::ResetForTests();
        ResetGamePaths();
        ::unsetenv("STANDIN_REPORT");
        ::unsetenv("STANDIN_MAX_POLL_MS");
        ::unsetenv("STANDIN_TIMEOUT_MS");
    }

    // A replay starting at the beginning: chunks 1 to 12 and key frames 1 to 5. The written
    // replays carry game id 4100000001, which the tests use to look up their server.
    std::string WriteReplay(const std::string& ClientVersion, const std::string& Name = "game.lrf")
    {
        TReplayFile R;
        R.ClientVersion = ClientVersion;
        R.Chunks = Range(1, 12);
        R.KeyFrames = Range(1, 5);
        Write(Dir / Name, R);
        return (Dir / Name).string();
    }
    // A replay recorded from the middle of the game: first playable chunk 8, key frame 3.
    std::string WriteLateReplay(const std::string& ClientVersion, int64_t GameId, const std::string& Name)
    {
        TReplayFile R;
        R.GameId = GameId;
        R.ClientVersion = ClientVersion;
        R.Chunks = Range(8, 20);
        R.KeyFrames = Range(3, 9);
        Write(Dir / Name, R);
        return (Dir / Name).string();
    }
    // Waits for the started stand-in and returns its report.
    nlohmann::json Played(const TPlaybackResult& Playback)
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Halix::ProcessExists(Playback.Process) && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    }
    // The same, with the playback watched as the programs watch it (until its client exits).
    nlohmann::json PlayedWatched(const TPlaybackResult& Playback, std::string* Problem = nullptr)
    {
        // Check is called until it returns false, meaning the watch has finished with this
        // playback, or until 30 seconds pass; the problem text is read only afterwards.
        TPlaybackWatch Watch(Playback);
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Watch.Check() && std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (Problem)
            *Problem = Watch.Problem();
        return nlohmann::json::parse(TestSupport::ReadAll(Dir / "report.json"), nullptr, false);
    }
    void UseReplayClientAt(const std::string& Version)
    {
        // Writing patch.txt makes the replay client count as being at Version.
        TestSupport::WriteAll(ClientFolder / "patch.txt", Version);
    }

    // Dir is declared first and so destroyed last, after the log file and the other members that
    // live inside it.
    TestSupport::TTempDir Dir;
    std::unique_ptr<TScopedSettings> Settings;
    std::unique_ptr<Fakes::TGameTree> Tree;
    fs::path ClientFolder;
    std::unique_ptr<Halix::TLogFile> Log;
    TRecordingView View;
};

TEST_F(ReplayPlaybackTest, ChoosesTheClientThatCanPlayTheReplay)
{
    struct TCase {
        const char* ReplayVersion;
        const char* PatchTxt;   // nullptr: no file
        const char* VersionTxt; // nullptr: no file
        enum { Installed, ReplayClient, Patch } Expected;
    };
    // The installed game is 8.5.220.3190. A replay of the same major.minor or newer plays on it;
    // older replays need the replay client at their major.minor, otherwise a patch is started. A
    // version.txt marked unfinished sends even a matching client to patching.
    const TCase Cases[] = {
        {"8.5.219.1000", nullptr, nullptr, TCase::Installed},       // same patch as the installed game
        {"8.6.1.1", nullptr, nullptr, TCase::Installed},            // newer than the installed game
        {"8.4.1.1", "8.4.1.1\n", nullptr, TCase::ReplayClient},     // the replay client is at its patch
        {"8.4.1.1", "8.4.300.5", "8.4.300.5", TCase::ReplayClient}, // same patch, build numbers ignored
        {"8.4.1.1", "8.3.1.1", nullptr, TCase::Patch},              // the replay client is elsewhere
        {"8.4.1.1", nullptr, nullptr, TCase::Patch},                // no replay client yet
        {"8.4.1.1", "8.4.1.1", "8.4.1.1,unfinished", TCase::Patch}, // an interrupted patch
    };
    // Each case starts from no patch.txt, version.txt or report, a fresh recording patcher hook
    // and the playing condition cleared, so one case's outcome cannot carry into the next.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.ReplayVersion) + " / " + (Case.PatchTxt ? Case.PatchTxt : "-"));
        fs::remove(ClientFolder / "patch.txt");
        fs::remove(ClientFolder / "version.txt");
        fs::remove(Dir / "report.json");
        if (Case.PatchTxt)
            TestSupport::WriteAll(ClientFolder / "patch.txt", Case.PatchTxt);
        if (Case.VersionTxt)
            TestSupport::WriteAll(ClientFolder / "version.txt", Case.VersionTxt);
        std::vector<std::pair<std::string, std::string>> Patches;
        SetReplayPatcherStart([&](const std::string& Version, const std::string& Name) {
            Patches.emplace_back(Version, Name);
        });
        TServiceManager::SetCondition(ConditionReplayPlaying, false);

        const std::string File = WriteReplay(Case.ReplayVersion);
        const TPlaybackResult Process = PlayReplay(File, "euw", 4100000001);
        EXPECT_EQ(Process.Failure, TPlaybackFailure::None) << Process.Message;
        // When a patch is needed no process starts and no server is kept; the patcher is called
        // exactly once with the replay's version and file.
        if (Case.Expected == TCase::Patch) {
            EXPECT_EQ(Process.Process, 0);
            ASSERT_EQ(Patches.size(), 1u);
            EXPECT_EQ(Patches[0], std::make_pair(std::string(Case.ReplayVersion), File));
            EXPECT_FALSE(HasReplayServer(4100000001));
            continue;
        }
        ASSERT_NE(Process.Process, 0);
        EXPECT_EQ(Process.ReplayClient, Case.Expected == TCase::ReplayClient);
        EXPECT_TRUE(Patches.empty());
        const auto Report = Played(Process);
        ASSERT_TRUE(Report.is_object());
        EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
        const fs::path Folder = Case.Expected == TCase::Installed ? Tree->GameFolder() : ClientFolder;
        // The report's working directory shows which client ran; both sides are canonicalised so
        // symbolic links in the temporary path do not matter.
        EXPECT_EQ(fs::path(Report.value("workingDirectory", "")), fs::canonical(Folder));
        // The replay-playing condition is set only when the replay client is used, not for the
        // installed game.
        EXPECT_EQ(TServiceManager::IsActive(ConditionReplayPlaying), Case.Expected == TCase::ReplayClient);
        // The server for this game id is stopped so the next case starts a new one.
        StopReplayServer(4100000001);
    }
    EXPECT_TRUE(View.Errors.empty());
}

TEST_F(ReplayPlaybackTest, WithoutAPatcherNothingStartsAndTheUserIsTold)
{
    const std::string File = WriteReplay("8.4.1.1");
    const TPlaybackResult Result = PlayReplay(File, "euw", 4100000001);
    EXPECT_EQ(Result.Process, 0);
    EXPECT_EQ(Result.Failure, TPlaybackFailure::NeedsPatch);
    EXPECT_FALSE(HasReplayServer(4100000001));
    ASSERT_EQ(View.Infos.size(), 1u);
    EXPECT_NE(View.Infos[0].find("8.4.1.1"), std::string::npos) << View.Infos[0];
    EXPECT_FALSE(fs::exists(Dir / "report.json"));
}

TEST_F(ReplayPlaybackTest, FilesThatCannotBePlayedAreReportedWithTheirReason)
{
    TestSupport::WriteAll(Dir / "broken.lrf", "no replay");
    TReplayFile NoStream;
    NoStream.SpectatorMode = false;
    Write(Dir / "nostream.lrf", NoStream);
    int Registered = 0;
    // The first hook counts registrations; none of these files may be registered, since none can
    // be played.
    SetReplayDatabaseHooks({[&](TReplay&, const std::string&) { ++Registered; }, nullptr});

    struct TCase {
        std::string File;
        std::function<TPlaybackResult(const std::string&)> Play;
        TPlaybackFailure Failure;
        std::string Says;
    };
    const auto Open = [](const std::string& F) { return OpenReplayFile(F); };
    const TCase Cases[] = {
        {(Dir / "broken.lrf").string(), Open, TPlaybackFailure::Unreadable, "Failed to load replay file."},
        {(Dir / "missing.lrf").string(), Open, TPlaybackFailure::Unreadable, "Failed to load replay file."},
        {(Dir / "nostream.lrf").string(), Open, TPlaybackFailure::Unsupported, "no spectator stream"},
        {(Dir / "broken.lrf").string(), [](const std::string& F) { return PlayReplay(F, "euw", 1); },
         TPlaybackFailure::Unreadable, "Failed to load replay file."},
        {(Dir / "broken.lrf").string(), [](const std::string& F) { return StartReplay(F, false); },
         TPlaybackFailure::Unreadable, "Failed to load replay file."},
    };
    // Each way of starting must fail the same way for the same file, telling the user exactly once
    // with a message that names the file and the reason.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.File);
        View.Errors.clear();
        const TPlaybackResult Result = Case.Play(Case.File);
        EXPECT_EQ(Result.Process, 0);
        EXPECT_EQ(Result.Failure, Case.Failure);
        // The user is told, with the file and what to do, once.
        ASSERT_EQ(View.Errors, std::vector<std::string>{Result.Message});
        EXPECT_TRUE(Contains(Result.Message, Case.Says)) << Result.Message;
        EXPECT_TRUE(Contains(Result.Message, Case.File)) << Result.Message;
    }
    EXPECT_EQ(Registered, 0);
    EXPECT_FALSE(fs::exists(Dir / "report.json"));
}

TEST_F(ReplayPlaybackTest, OpenReplayFileRegistersThenPlaysAndASecondStartReusesTheServer)
{
    const std::string File = WriteReplay("8.5.219.1000");
    std::vector<std::string> Registered;
    SetReplayDatabaseHooks({[&](TReplay& Replay, const std::string& Name) {
                                EXPECT_EQ(Replay.GameId, 4100000001);
                                Registered.push_back(Name);
                            },
                            nullptr});
    const auto First = Played(OpenReplayFile(File));
    EXPECT_EQ(Registered, std::vector<std::string>{File});
    EXPECT_EQ(First["exitCode"], 0) << First.dump(2);
    // The server is kept after the first playback; the second start must reuse the same port.
    const uint16_t Port = ReplayServerPort(4100000001);
    ASSERT_NE(Port, 0);
    EXPECT_EQ(First["mode"]["endpoint"], "127.0.0.1:" + std::to_string(Port));

    const auto Second = Played(StartReplay(File, false));
    EXPECT_EQ(Second["mode"]["endpoint"], "127.0.0.1:" + std::to_string(Port));
    EXPECT_EQ(ReplayServerPort(4100000001), Port);
}

TEST_F(ReplayPlaybackTest, NoFreePortStartsNoClient)
{
    // Holder occupies a free loopback port and that port becomes the only one playback may use, so
    // starting a server must fail and name the port it tried.
    httplib::Server Holder; // keeps one port busy
    const int Busy = Holder.bind_to_any_port("127.0.0.1");
    SetReplayServerPorts({static_cast<uint16_t>(Busy)});
    const TPlaybackResult Result = StartReplay(WriteReplay("8.5.219.1000"), false);
    EXPECT_EQ(Result.Process, 0);
    EXPECT_EQ(Result.Failure, TPlaybackFailure::NoFreePort);
    EXPECT_FALSE(HasReplayServer(4100000001));
    ASSERT_EQ(View.Errors, std::vector<std::string>{Result.Message});
    EXPECT_TRUE(Contains(Result.Message, "tried " + std::to_string(Busy) + ")")) << Result.Message;
    EXPECT_FALSE(fs::exists(Dir / "report.json"));
}

TEST_F(ReplayPlaybackTest, GameStartFailuresTellTheUserWhatToDo)
{
    const fs::path NotExecutable = Dir / "wine-without-rights";
    // Mode 0644 makes the launcher exist without execute permission, which must give NotStarted
    // with "Permission denied" rather than NoLauncher.
    TestSupport::WriteAll(NotExecutable, "#!/bin/sh\n");
    ::chmod(NotExecutable.c_str(), 0644);
    struct TCase {
        const char* Name;
        std::string Launcher;
        bool RemoveReplayClient;
        TPlaybackFailure Failure;
        std::vector<std::string> Says;
    };
    const TCase Cases[] = {
        {"no wine on the path",
         "wine-that-is-not-installed",
         false,
         TPlaybackFailure::NoLauncher,
         {"wine-that-is-not-installed", "Install Wine", "[General] WineLauncher", "settings.ini"}},
        {"a launcher path that does not exist",
         (Dir / "no" / "wine").string(),
         false,
         TPlaybackFailure::NoLauncher,
         {(Dir / "no" / "wine").string(), "[General] WineLauncher"}},
        {"a launcher that cannot run",
         NotExecutable.string(),
         false,
         TPlaybackFailure::NotStarted,
         {NotExecutable.string(), "Permission denied"}},
        {"an incomplete replay client",
         Fakes::FakeWineProgram(),
         true,
         TPlaybackFailure::NoExecutable,
         {(ClientFolder / "League of Legends.exe").string(), "Repair the replay client"}},
    };
    UseReplayClientAt("8.4.1.1");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        View.Errors.clear();
        Settings->Store().WriteString("General", "WineLauncher", Case.Launcher);
        if (Case.RemoveReplayClient)
            fs::remove(ClientFolder / "League of Legends.exe");
        // Every failed start must leave no server and no playing condition behind, since no
        // running game would ever end them.
        const TPlaybackResult Result = PlayReplay(WriteReplay("8.4.1.1"), "euw", 4100000001);
        EXPECT_EQ(Result.Process, 0);
        EXPECT_EQ(Result.Failure, Case.Failure);
        ASSERT_EQ(View.Errors, std::vector<std::string>{Result.Message});
        for (const auto& Part : Case.Says)
            EXPECT_TRUE(Contains(Result.Message, Part)) << Result.Message;
        // Nothing is left behind that only a running game would end.
        EXPECT_FALSE(HasReplayServer(4100000001));
        EXPECT_FALSE(TServiceManager::IsActive(ConditionReplayPlaying));
    }
    EXPECT_FALSE(fs::exists(Dir / "report.json"));
}

TEST_F(ReplayPlaybackTest, AGameThatStopsBeforeTheReplayBeginsIsReported)
{
    // Wine that fails at once (a broken prefix, a missing 32-bit part): the start itself worked.
    Settings->Store().WriteString("General", "WineLauncher", "/bin/false");
    // /bin/false starts and exits at once, so the start succeeds; only the watch can find that the
    // game ended before the replay began, and it must also stop the server.
    const TPlaybackResult Playback = StartReplay(WriteReplay("8.5.219.1000"), false);
    ASSERT_NE(Playback.Process, 0) << Playback.Message;
    std::string Problem;
    PlayedWatched(Playback, &Problem);
    EXPECT_TRUE(Contains(Problem, "before the replay began")) << Problem;
    EXPECT_TRUE(Contains(Problem, "Wine")) << Problem;
    EXPECT_FALSE(HasReplayServer(4100000001));
}

TEST_F(ReplayPlaybackTest, WithoutAGameTheUserIsAskedForItsFolder)
{
    const std::string Stored = Tree->Root(); // stored by SetUp
    // Forgetting the game paths makes OpenReplayFile find no game and ask for a folder, while the
    // settings still hold Stored, which refused answers must leave unchanged.
    ResetGamePaths();
    Fakes::TGameTree Other(Dir / "other");
    fs::create_directories(Dir / "empty");
    const std::string File = WriteReplay("8.5.219.1000");
    struct TCase {
        std::optional<std::string> Chosen;
        bool Plays;
        std::string Says;
    };
    const TCase Cases[] = {
        {std::nullopt, false, "No installation of the game was found"}, // cancelled
        {(Dir / "empty").string(), false, "is not the game's folder"},
        {(Dir / "nowhere").string(), false, "does not exist"},
        {Other.Root(), true, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Chosen.value_or("(cancelled)"));
        View.Errors.clear();
        View.Asked = 0;
        // One answer per case, so each case must ask exactly once; an accepted folder is stored as
        // RootDirectory and plays from its game folder.
        View.Folders = {Case.Chosen};
        const TPlaybackResult Result = OpenReplayFile(File);
        EXPECT_EQ(View.Asked, 1);
        if (!Case.Plays) {
            EXPECT_EQ(Result.Process, 0);
            EXPECT_EQ(Result.Failure, TPlaybackFailure::NoGame);
            ASSERT_EQ(View.Errors, std::vector<std::string>{Result.Message});
            EXPECT_TRUE(Contains(Result.Message, Case.Says)) << Result.Message;
            // A folder that was refused is not kept: the stored one stays.
            EXPECT_EQ(Settings->Store().ReadString("General", "RootDirectory", ""), Stored);
            continue;
        }
        const auto Report = Played(Result);
        EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
        EXPECT_EQ(fs::path(Report.value("workingDirectory", "")), fs::canonical(Other.GameFolder()));
        EXPECT_EQ(Settings->Store().ReadString("General", "RootDirectory", ""), Other.Root());
        EXPECT_TRUE(View.Errors.empty());
    }
    // With a game, nobody is asked.
    StopReplayServer(4100000001);
    // With the chosen game now known, a new start after the server was stopped plays without
    // asking.
    View.Asked = 0;
    Played(OpenReplayFile(File));
    EXPECT_EQ(View.Asked, 0);
}

TEST_F(ReplayPlaybackTest, EachLateReplayWaitsForItsOwnGameLoopInEitherClientAndLayout)
{
    // One program run plays one late replay after the other; each must be joined at its first
    // playable chunk, so each server waits for the game loop of its own client, found in the log
    // folder of the client that was started.
    Fakes::TGameTreeOptions GarenaOptions;
    GarenaOptions.Layout = Fakes::TLayout::Garena;
    // A second game tree in the Garena layout, so the watch must find the game loop in the log
    // folder of whichever layout and client actually started.
    Fakes::TGameTree Garena(Dir / "garena", GarenaOptions);
    UseReplayClientAt("8.4.1.1");
    struct TCase {
        const char* Name;
        std::string Root;
        const char* Version;
        bool ReplayClient;
    };
    const TCase Cases[] = {
        {"installed game", Tree->Root(), "8.5.219.1000", false},
        {"installed game again", Tree->Root(), "8.5.219.1000", false},
        {"replay client", Tree->Root(), "8.4.1.1", true},
        {"Garena installed game", Garena.Root(), "8.5.219.1000", false},
        {"replay client beside a Garena game", Garena.Root(), "8.4.1.1", true},
    };
    // A new game id per case gives each replay its own file and server, so a server cannot take
    // another playback's game loop as its own.
    int64_t GameId = 4200000000;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        fs::remove(Dir / "report.json");
        SetRootDirectory(Case.Root);
        ++GameId;
        const std::string File =
            WriteLateReplay(Case.Version, GameId, "late" + std::to_string(GameId) + ".lrf");
        const TPlaybackResult Playback = OpenReplayFile(File);
        ASSERT_NE(Playback.Process, 0) << Playback.Message;
        EXPECT_EQ(Playback.ReplayClient, Case.ReplayClient);
        std::string Problem;
        const auto Report = PlayedWatched(Playback, &Problem);
        EXPECT_EQ(Problem, "");
        ASSERT_TRUE(Report.is_object());
        EXPECT_EQ(Report["exitCode"], 0) << Report.dump(2);
        EXPECT_EQ(Report["mode"]["verb"], "spectator");
        // Late replays begin at chunk 8 and key frame 3, and every chunk from 8 to 20 must have
        // been announced to the client once its game loop began.
        EXPECT_EQ(Report["start"]["chunkId"], 8);
        EXPECT_EQ(Report["start"]["keyFrameId"], 3);
        for (int32_t Id = 8; Id <= 20; ++Id) // all announced once its game loop began
            EXPECT_TRUE(Report["chunks"].contains(std::to_string(Id))) << Id;
        // The watch saw the client end and stopped its server.
        EXPECT_FALSE(HasReplayServer(GameId));
    }
    EXPECT_TRUE(View.Errors.empty());
}

} // namespace
