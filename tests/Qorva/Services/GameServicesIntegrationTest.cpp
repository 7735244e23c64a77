// The game and client detection services against real processes (stand-ins under unique names),
// the stand-in League client and web API on loopback sockets, and a real match database file.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/ThreadManager.h"
#include "HeadlessPump.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/Game.h"
#include "Qorva/Classes/GameViews.h"
#include "Qorva/Classes/Notices.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUInfo.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/LoLAPI/MessageHook.h"
#include "Qorva/LoLAPI/RiotAPI.h"
#include "Qorva/Services/ClientServices.h"
#include "Qorva/Services/GameRunningService.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/LoLSettings.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"
#include "TestSupport.h"
#include "fakes/FakeLeagueClient.h"
#include "fakes/FakeWebApi.h"
#include "fakes/GameStandIns.h"
#include "fakes/GameTree.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace Qorva;
using namespace std::chrono_literals;
using Fakes::TRecordingOverlay;
using Fakes::TStandIn;
using Fakes::UniqueName;
namespace fs = std::filesystem;

namespace {

// Stands in for the notice view and records every call. Only one key counts as shown at a time,
// and Events keeps the show and hide order so a test can check that notices took turns.
class TRecordingNotices final : public INoticeView {
  public:
    // Overwrites the shown key, text and accept callback without checking whether another notice
    // is up. The test relies on the settings service to show one at a time.
    void ShowNotice(const std::string& Key, const std::string& Text, std::function<void()> OnAccept) override
    {
        Shown = Key;
        LastText = Text;
        Accept = std::move(OnAccept);
        Events.push_back("show " + Key);
    }
    // A hide for a key that is not shown is ignored and leaves no event. A hide for the shown key
    // drops its callback, so ASSERT_TRUE(Notices.Accept) fails after a hide.
    void HideNotice(const std::string& Key) override
    {
        if (Shown != Key)
            return;
        Shown.clear();
        Accept = nullptr;
        Events.push_back("hide " + Key);
    }
    // Returns an empty string while no notice is shown.
    std::string ShownNotice() const override { return Shown; }

    std::string Shown;
    std::string LastText;
    std::function<void()> Accept;
    std::vector<std::string> Events;
};

// Stands in for the application host. Messages and errors go into the same list, and every other
// call does nothing.
class TRecordingHost final : public IApplicationHost {
  public:
    void Terminate() override {}
    void HideWindows() override {}
    void OpenArgument(const std::string&) override {}
    void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
    void ShowError(const std::string& Text) override { Messages.push_back(Text); }
    void OfferCrashReport(const std::string&, std::function<void(bool)>) override {}
    std::vector<std::string> Messages;
};

// Each test starts from reset services, threads, account and current game. The log goes to a file
// in the test's temporary folder, so Logged can search what the code under test wrote.
class GameServicesTest : public ::testing::Test {
  protected:
    // The program log is pointed at this fixture's Log before any service runs, so every line the
    // tests look for lands in it.
    void SetUp() override
    {
        Pump = TestSupport::HeadlessPump();
        TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        Halix::SetProgramLog(&Log);
        ResetUserAccountState();
        SetCurrentGame(nullptr);
    }
    // Threads are terminated first, so threads started by the services stop before the globals
    // they use are reset below. The program log is unset before the Log member it points at is
    // destroyed.
    void TearDown() override
    {
        Halix::TThreadManager::TerminateThreads(nullptr);
        Halix::TThreadManager::ResetForTests();
        TLoLMessageHook::Shutdown();
        TLoLAPI::ClearRegisteredAPIs();
        SetGameServiceHooks({});
        SetCurrentGame(nullptr);
        SetLCUInfo({});
        SetDefaultAccount(TAccount("", "na", 0));
        ResetSpectatedAccount();
        ResetUserAccountState();
        // The global match database is cleared before the object it points at is freed.
        SetMatchDatabase(nullptr);
        Database.reset();
        ResetGamePaths();
        TServiceManager::ResetForTests();
        ClearDeploymentSettings();
        Halix::SetProgramLog(nullptr);
    }
    // Matches a substring on any line, so a test can check a prefix such as "Game started" without
    // the rest of the line.
    bool Logged(const std::string& Text) const
    {
        for (const auto& Line : Log.Lines())
            if (Line.find(Text) != std::string::npos)
                return true;
        return false;
    }
    // Waits up to Max, ten seconds by default, for the condition while events are pumped. Callers
    // assert on the result, so a condition that never holds fails the test instead of hanging it.
    bool PumpUntil(const std::function<bool()>& Until, std::chrono::milliseconds Max = 10s)
    {
        return Pump(Until, Max);
    }
    // The folder is passed with a trailing slash. ASSERT_NE returns from this void method on
    // failure, so the global is never set to a null database.
    void OpenDatabase()
    {
        fs::create_directories(Dir / "data");
        Database = OpenMatchDatabase((Dir / "data").string() + "/");
        ASSERT_NE(Database, nullptr);
        SetMatchDatabase(Database.get());
    }
    // The stand-in League client, logged in, as the client service would have found it.
    std::unique_ptr<Fakes::TFakeLeagueClient> StartClient(const std::string& Password = "fAke-Pa55word_0x7")
    {
        SetDeploymentValue(DeploymentKey::LeagueClientRootCertificate,
                           Fakes::TFakeLeagueClient::RootCertificate());
        auto Client =
            std::make_unique<Fakes::TFakeLeagueClient>(Fakes::TFakeLeagueClient::TOptions{Password});
        Client->Start();
        TLCUInfo Info;
        Info.ClientRunning = true;
        Info.Port = Client->Port();
        Info.Pass = Client->Password();
        // Replacing the whole LCU info with this client's port and password is what a second call
        // uses to look like a new client session.
        SetLCUInfo(Info);
        TServiceManager::SetCondition(ConditionClientFolderFound, true);
        return Client;
    }
    // Counts only requests for the current summoner; each match adds one because the bool converts
    // to 0 or 1.
    static size_t LoginRequests(const Fakes::TFakeLeagueClient& Client)
    {
        size_t Count = 0;
        for (const auto& R : Client.Requests())
            Count += R.Target == "/lol-summoner/v1/current-summoner";
        return Count;
    }

    // Dir is declared before Store and Log, so it exists before they build their paths from it.
    TestSupport::TPump Pump;
    TestSupport::TTempDir Dir;
    TScopedSettings Store{(Dir / "settings.ini").string()};
    Halix::TLogFile Log{Dir.Path().string() + "/", "Test"};
    std::unique_ptr<TDatabase> Database;
};

} // namespace

// ---- The League client ----

TEST_F(GameServicesTest, ClientServiceReadsPortAndTokenAndClearsTheLoginWhenTheClientGoes)
{
    // A unique process name keeps the service from finding any other running client.
    const std::string Name = UniqueName("LeagueClientUx");
    TLCUClientRunningService Service(Name);
    // With no process yet, the service is expected to mark the client both checked and not
    // running.
    Service.PerformTask();
    EXPECT_TRUE(TServiceManager::IsActive(ConditionClientNotRunning));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionClientChecked));
    EXPECT_FALSE(LCUInfo().ClientRunning);

    // The arguments include a foreign auth token, a flag without a value and a value containing
    // '='. Only the app port and the remoting token are expected to be picked out.
    auto Client = std::make_unique<TStandIn>(
        "C:\\Riot Games\\League of Legends\\" + Name + ".exe",
        std::vector<std::string>{"--riotclient-auth-token=other", "--app-port=52134",
                                 "--remoting-auth-token=q7-T0ken_x", "--no-value", "--a=b=c"});
    Service.PerformTask();
    EXPECT_TRUE(TServiceManager::IsActive(ConditionClientRunning));
    EXPECT_FALSE(TServiceManager::IsActive(ConditionClientNotRunning));
    TLCUInfo Info = LCUInfo();
    EXPECT_TRUE(Info.ClientRunning);
    EXPECT_EQ(Info.Port, 52134);
    EXPECT_EQ(Info.Pass, "q7-T0ken_x");
    // Stored as the process runs (the test may run as the superuser).
    EXPECT_EQ(Store.Store().ReadBool("Elevation", "LCU Client", false),
              Halix::IsProcessElevated(Client->Pid()));

    // Login state is set by hand here, so the exit below can be checked to clear it along with the
    // condition.
    UpdateLCUInfo([](TLCUInfo& I) {
        I.LoggedIn = true;
        I.ReplaysAvailable = true;
    });
    TServiceManager::SetCondition(ConditionClientLoggedIn, true);
    Client->End();
    Service.PerformTask();
    Info = LCUInfo();
    EXPECT_FALSE(Info.ClientRunning);
    EXPECT_FALSE(Info.LoggedIn);
    EXPECT_FALSE(Info.ReplaysAvailable);
    EXPECT_FALSE(TServiceManager::IsActive(ConditionClientLoggedIn));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionClientNotRunning));
}

TEST_F(GameServicesTest, LoginIsEvaluatedOncePerClientSession)
{
    auto Client = StartClient();
    UpdateUserAccount();
    const TAccount User = DefaultAccount();
    EXPECT_EQ(User.Name(), "Quill Tester");
    EXPECT_EQ(User.Id(), 24536781);
    EXPECT_TRUE(LCUInfo().LoggedIn);
    EXPECT_TRUE(TServiceManager::IsActive(ConditionAccountKnown));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionClientLoggedIn));
    EXPECT_TRUE(Logged("User Account (login): Quill Tester ("));
    EXPECT_EQ(Store.Store().ReadString("General", "SummonerName", ""), "Quill Tester");
    EXPECT_EQ(LoginRequests(*Client), 1u);

    // The same client session (same password): not asked again.
    UpdateUserAccount();
    EXPECT_EQ(LoginRequests(*Client), 1u);

    // A new session of the client (a new password) is evaluated anew.
    auto Second = StartClient("n3w-Sess10n-pass");
    UpdateUserAccount();
    EXPECT_EQ(LoginRequests(*Second), 1u);
    EXPECT_EQ(DefaultAccount().Name(), "Quill Tester");
    // Nothing secret reached the log.
    for (const auto& Line : Log.Lines()) {
        EXPECT_EQ(Line.find(Client->Password()), std::string::npos) << Line;
        EXPECT_EQ(Line.find(Second->Password()), std::string::npos) << Line;
    }
}

TEST_F(GameServicesTest, NobodyLoggedInFallsBackToTheStoredNameAndRetriesTheLoginLater)
{
    auto Client = StartClient();
    Client->SetLoggedIn(false);
    Store.Store().WriteString("General", "SummonerName", "Stored Name");
    UpdateLCUInfo([](TLCUInfo& I) { I.ReplaysAvailable = true; });
    UpdateUserAccount();
    EXPECT_FALSE(LCUInfo().LoggedIn);
    EXPECT_FALSE(LCUInfo().ReplaysAvailable);
    EXPECT_FALSE(TServiceManager::IsActive(ConditionClientLoggedIn));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionAccountKnown));
    EXPECT_EQ(DefaultAccount().Name(), "Stored Name");
    EXPECT_TRUE(Logged("User Account (persisted): Stored Name (euw)"));

    // Not logged in is no evaluated session: the next run asks again and finds the user.
    Client->SetLoggedIn(true);
    UpdateUserAccount();
    // Two requests in all: the logged-out one and the retry.
    EXPECT_EQ(LoginRequests(*Client), 2u);
    EXPECT_EQ(DefaultAccount().Name(), "Quill Tester");
    EXPECT_TRUE(TServiceManager::IsActive(ConditionClientLoggedIn));
}

// ---- Settings housekeeping ----

TEST_F(GameServicesTest, PendingDeletionsDropWhatWentAndKeepWhatCouldNotBeDeleted)
{
    // The list mixes a plain file, a file whose folder becomes empty, a folder that still holds
    // content, and a path that never existed. Only the undeletable entry is expected to stay on
    // the list.
    const fs::path Plain = Dir / "old.exe";
    const fs::path InFolder = Dir / "gone" / "helper.dll";
    const fs::path Busy = Dir / "busy"; // a folder with content cannot be deleted as a file
    TestSupport::WriteAll(Plain, "x");
    TestSupport::WriteAll(InFolder, "x");
    TestSupport::WriteAll(Busy / "keep.txt", "x");
    const fs::path Missing = Dir / "never-there.txt";
    Store.Store().WriteDelimited("General", "DeleteFiles",
                                 {Plain.string(), Busy.string(), InFolder.string(), Missing.string()}, '|');
    TLoLSettingsService::ProcessPendingDeletions();
    EXPECT_FALSE(fs::exists(Plain));
    EXPECT_FALSE(fs::exists(InFolder.parent_path())); // emptied folders go too
    EXPECT_TRUE(fs::exists(Busy / "keep.txt"));
    // The missing path is dropped rather than kept for a retry.
    EXPECT_EQ(Store.Store().ReadDelimited("General", "DeleteFiles", '|'),
              std::vector<std::string>{Busy.string()});
}

TEST_F(GameServicesTest, WindowModeAndClientUnloadNoticesTakeTurnsAndTheirAcceptWritesTheFix)
{
    // The game tree gives the config reads and writes a real game folder.
    Fakes::TGameTree Tree(Dir / "game");
    SetRootDirectory(Tree.Root());
    // Window mode 0 and client unloading turned on each call for a notice.
    WriteGameConfig("General", "WindowMode", "0");
    SetLCUPreference("lol-user-experience.data.unloadUxInGameEnabled", "true");
    TRecordingNotices Notices;
    SetNoticeView(&Notices);

    TLoLSettingsService::CheckNotices();
    // One notice at a time: the client's waits for the window mode's.
    EXPECT_EQ(Notices.Shown, "WindowMode");
    ASSERT_TRUE(Notices.Accept);
    // Accepting writes window mode 2 and marks the resolution as user-set.
    Notices.Accept();
    EXPECT_EQ(ReadGameConfig("General", "WindowMode", ""), "2");
    EXPECT_EQ(ReadGameConfig("General", "UserSetResolution", ""), "1");

    // The second notice appears only on a later check, once the first has been answered.
    TLoLSettingsService::CheckNotices();
    EXPECT_EQ(Notices.Shown, "UnloadUx");
    EXPECT_EQ(
        Notices.LastText,
        "The LoL client is set to automatically close when the game starts, which can increase performance, "
        "but might negatively impact the ability to retrieve stats && record replays. Change the setting?");
    Notices.Accept();
    EXPECT_EQ(GetLCUPreference("lol-user-experience.data.unloadUxInGameEnabled", ""), "false");
    // With both settings fixed, a third check shows nothing and adds no event.
    TLoLSettingsService::CheckNotices();
    EXPECT_EQ(Notices.Shown, "");
    const std::vector<std::string> Expected = {"show WindowMode", "hide WindowMode", "show UnloadUx",
                                               "hide UnloadUx"};
    EXPECT_EQ(Notices.Events, Expected);
    // The view is detached before Notices goes out of scope.
    SetNoticeView(nullptr);
}

// ---- The game ----

TEST_F(GameServicesTest, GameEndsOnlyOnceGatheringEndsAndItsEndOfGameWorkReleasesIt)
{
    Store.Store().WriteBool("Replays", "StatsEnabled", false);
    SetDefaultAccount(TAccount("Quill Tester", "EUW", 0));
    SetSpectatedAccount(TAccount("Someone", "kr", 4));
    // The hook blocks the gathering until Release is set. It also returns when its thread is
    // terminated, so TearDown can stop it even if the test fails early.
    std::atomic<bool> Release{false};
    std::atomic<int> Gathered{0};
    // PerformTask is expected to return while this hook still blocks, which is why Gathering is
    // still true after it. Gathered checks that repeated runs call the hook only once.
    SetGameServiceHooks({[&](std::shared_ptr<TGame> Game) {
        ++Gathered;
        while (!Release && !Halix::CurrentThreadTerminated())
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(Game->Gathering);
    }});
    TRecordingOverlay Overlay;
    SetStatisticsView(&Overlay);
    const std::string Name = UniqueName("LoLGame");
    TGameRunningService Service(Name + ".exe", {1ms, 1ms});

    // The last argument carries the account id 24536781 as its final field, which the game's
    // account is expected to take.
    auto Process =
        std::make_unique<TStandIn>("C:\\Riot Games\\League of Legends\\Game\\" + Name + ".exe",
                                   std::vector<std::string>{"8394", "LoLLauncher.exe", "",
                                                            "185.40.64.69 5137 Kq7vT0Ea4l2zH0nQ 24536781"});
    Service.PerformTask();
    const auto Game = CurrentGame();
    EXPECT_TRUE(Game->Ongoing);
    EXPECT_TRUE(Game->Gathering);
    EXPECT_TRUE(TServiceManager::IsActive(ConditionGameRunning));
    EXPECT_TRUE(TServiceManager::IsActive(ConditionGameChecked));
    EXPECT_TRUE(Logged("Game started"));
    EXPECT_TRUE(Logged("Command line: "));
    {
        // The game's account and process info are read under its data lock.
        const std::lock_guard Guard(Game->DataLock);
        EXPECT_EQ(Game->Account.Name(), "Quill Tester");
        EXPECT_EQ(Game->Account.Id(), 24536781);
        EXPECT_EQ(Game->ProcessInfo.ProcessId, Process->Pid());
    }
    EXPECT_EQ(Overlay.Initialized, 1);
    // Another run while it goes on starts nothing new.
    Service.PerformTask();
    EXPECT_EQ(CurrentGame(), Game);

    // The process is gone but the gathering still blocks. The condition already says not running,
    // yet the game stays ongoing and unfinished.
    Process->End();
    Service.PerformTask();
    EXPECT_TRUE(Game->Ongoing) << "ended while its data was still being gathered";
    EXPECT_TRUE(TServiceManager::IsActive(ConditionGameNotRunning));
    EXPECT_FALSE(Logged("Game finished"));

    // Once gathering ends, another run is needed to finish the game.
    Release = true;
    ASSERT_TRUE(PumpUntil([&] { return !Game->Gathering; }));
    Service.PerformTask();
    EXPECT_FALSE(Game->Ongoing);
    EXPECT_TRUE(Logged("Game finished"));
    EXPECT_EQ(Overlay.Ended, 1);
    EXPECT_FALSE(SpectatedAccount().IsValid());
    // The end-of-game thread lets go of the game, which stays current until the next one.
    EXPECT_TRUE(PumpUntil([&] { return !Game->DeferCleanup; }));
    EXPECT_EQ(Gathered, 1);
    SetStatisticsView(nullptr);
}

TEST_F(GameServicesTest, CrashUploaderEndsTheReplayWatchWithAMessage)
{
    TRecordingHost Host;
    SetApplicationHost(&Host);
    const std::string Name = UniqueName("BsSndRpt");
    TBugsplatRunningService Service(Name);
    // Replay playback is marked by hand. A first run with no uploader process leaves it set.
    TServiceManager::SetCondition(ConditionReplayPlaying, true);
    Service.PerformTask();
    EXPECT_TRUE(TServiceManager::IsActive(ConditionReplayPlaying));

    TStandIn Uploader("C:\\Riot Games\\League of Legends\\Game\\" + Name + ".exe", {});
    Service.PerformTask();
    EXPECT_FALSE(TServiceManager::IsActive(ConditionReplayPlaying));
    // The message arrives after the condition is cleared, so the test pumps until it is shown.
    ASSERT_TRUE(PumpUntil([&] { return !Host.Messages.empty(); }));
    EXPECT_EQ(Host.Messages, std::vector<std::string>{Halix::Translate("Replays.ReplayBugsplat1") + "\n" +
                                                      Halix::Translate("Replays.ReplayBugsplat2")});
    SetApplicationHost(nullptr);
}

// ---- The end of a game ----

namespace {

class FinalizeRecordingTest : public GameServicesTest {
  protected:
    void SetUp() override
    {
        // The web API is started before the Riot API is registered and the database is opened. One
        // attempt per API call means each request counted later comes from a separate try by
        // FinalizeRecording.
        GameServicesTest::SetUp();
        Web.Start();
        TLoLAPI::RegisterAPI(std::make_shared<TRiotAPI>(TRiotAPIOptions{.Attempts = 1, .RetryWaitMs = 1}));
        OpenDatabase();
    }
    void TearDown() override
    {
        // Base TearDown terminates threads before the web API stops, so no thread is left asking a
        // stopped server.
        GameServicesTest::TearDown();
        Web.Stop();
    }
    // Builds a game as the running service would leave it after it ended, with DeferCleanup still
    // set. The server and account, guarded by DataLock, name the fake web API's recorded summoner.
    std::shared_ptr<TGame> EndedGame(int64_t Id, bool Observer)
    {
        auto Game = std::make_shared<TGame>();
        Game->Id = Id;
        Game->Observer = Observer;
        Game->DeferCleanup = true;
        const std::lock_guard Guard(Game->DataLock);
        Game->Server = "eune";
        Game->Account =
            TAccount(Fakes::TFakeWebApi::RecordedName, "eune", Fakes::TFakeWebApi::RecordedSummonerId);
        return Game;
    }
    // Counts requests whose path contains the match id.
    size_t MatchRequests(int64_t Id) const { return Web.RequestCount("matches/" + std::to_string(Id)); }

    Fakes::TFakeWebApi Web;
    // One millisecond for both timings.
    static constexpr TFinalizeTimings Quick{1ms, 1ms};
};

} // namespace

TEST_F(FinalizeRecordingTest, RetrievedMatchGoesIntoTheDatabase)
{
    const auto Game = EndedGame(Fakes::TFakeWebApi::RecordedGameId, false);
    // Being current lets FinalizeRecording clear DeferCleanup. The failure test below leaves the
    // game not current and expects the flag to stay.
    SetCurrentGame(Game);
    FinalizeRecording(Game, Quick);
    EXPECT_TRUE(Database->GameExists(Fakes::TFakeWebApi::RecordedGameId, "eune"));
    EXPECT_TRUE(Logged("Retrieving end of game data (1730730260, "));
    EXPECT_FALSE(Logged("Failed to retrieve match data."));
    EXPECT_FALSE(Game->DeferCleanup);
}

TEST_F(FinalizeRecordingTest, FiveFailedAttemptsThenTheEndOfGameServiceThenFailure)
{
    const int64_t Id = Fakes::TFakeWebApi::RecordedGameId;
    // Six 503 answers, one more than the five expected attempts, so every attempt fails and the
    // last answer is never asked for.
    Web.Script("matches/" + std::to_string(Id), std::vector<Fakes::TFakeWebApi::TAnswer>(6, {503}));
    const auto Game = EndedGame(Id, false);
    FinalizeRecording(Game, Quick);
    EXPECT_EQ(MatchRequests(Id), 5u);
    EXPECT_TRUE(Logged("Failed to retrieve match data."));
    EXPECT_FALSE(Database->GameExists(Id, "eune"));
    // Not current any more: nothing clears its flag, the last holder frees it.
    EXPECT_TRUE(Game->DeferCleanup);
}

TEST_F(FinalizeRecordingTest, ReplaysAndDisabledStatisticsRetrieveNothing)
{
    // The first call is a replay. The second is a spectated game with spectator recording turned
    // off. Neither may request the match.
    const auto Replay = EndedGame(Fakes::TFakeWebApi::RecordedGameId, true);
    Replay->Replay = true;
    FinalizeRecording(Replay, Quick);
    Store.Store().WriteBool("Replays", "RecordSpectator", false);
    FinalizeRecording(EndedGame(Fakes::TFakeWebApi::RecordedGameId, true), Quick);
    EXPECT_EQ(MatchRequests(Fakes::TFakeWebApi::RecordedGameId), 0u);
    EXPECT_FALSE(Logged("Retrieving end of game data"));
}

TEST_F(FinalizeRecordingTest, ExitEndsTheWaitAtOnce)
{
    const auto Game = EndedGame(Fakes::TFakeWebApi::RecordedGameId, false);
    // Runs on a managed thread so TerminateThreads can reach it. The 60 second waits would outlast
    // the five-second bound unless termination cuts the wait short.
    Halix::TManagedThread::Spawn([Game] { FinalizeRecording(Game, {60s, 60s}); }, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Logged("Retrieving end of game data"); }));
    const auto Started = std::chrono::steady_clock::now();
    Halix::TThreadManager::TerminateThreads(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - Started, 5s);
    EXPECT_EQ(MatchRequests(Fakes::TFakeWebApi::RecordedGameId), 0u);
    EXPECT_FALSE(Logged("Failed to retrieve match data."));
}

TEST_F(FinalizeRecordingTest, RecentGameOfTheClientCorrectsThePlayedGamesIdOnly)
{
    const int64_t Actual = Fakes::TFakeWebApi::RecordedGameId;
    // A guess 5 above the real id should log a difference of 5 and store it as LocalGameIdDif.
    const int64_t Guessed = Actual + 5;
    auto Client = StartClient();
    UpdateLCUInfo([](TLCUInfo& I) { I.LoggedIn = true; });
    // The current time makes the client's match-history delta look recent.
    const int64_t NowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    Client->SetAnswer(
        "/lol-match-history/v1/delta", 200,
        nlohmann::json{{"deltas", {{{"gameId", Actual}, {"platformDelta", {{"timestamp", NowMs}}}}}}}.dump());

    // Someone else's game: the user's recent game says nothing about it.
    const auto Observed = EndedGame(Guessed, true);
    Observed->IdPossiblyInvalid = true;
    FinalizeRecording(Observed, Quick);
    EXPECT_FALSE(Logged("Actual GameId retrieved"));
    EXPECT_FALSE(Database->GameExists(Actual, "eune"));

    const auto Played = EndedGame(Guessed, false);
    Played->IdPossiblyInvalid = true;
    FinalizeRecording(Played, Quick);
    EXPECT_TRUE(Logged("GameId possibly invalid."));
    EXPECT_TRUE(Logged("GameId diff: 5"));
    EXPECT_TRUE(Logged("Actual GameId retrieved: 1730730260"));
    EXPECT_EQ(Store.Store().ReadInt64("General", "LocalGameIdDif", 0), 5);
    EXPECT_TRUE(Database->GameExists(Actual, "eune"));
}

TEST_F(FinalizeRecordingTest, PlayedGameThroughTheServiceEndsUpInTheDatabase)
{
    SetDefaultAccount(
        TAccount(Fakes::TFakeWebApi::RecordedName, "eune", Fakes::TFakeWebApi::RecordedSummonerId));
    // The gathering learns the game's id (here at once, as the spectator service would tell it).
    SetGameServiceHooks({[](std::shared_ptr<TGame> Game) { Game->Id = Fakes::TFakeWebApi::RecordedGameId; }});
    const std::string Name = UniqueName("LoLGame");
    TGameRunningService Service(Name + ".exe", Quick);
    auto Process =
        std::make_unique<TStandIn>("C:\\Riot Games\\League of Legends\\Game\\" + Name + ".exe",
                                   std::vector<std::string>{"8394", "LoLLauncher.exe", "",
                                                            "185.40.64.69 5137 Kq7vT0Ea4l2zH0nQ 30904166"});
    Service.PerformTask();
    const auto Game = CurrentGame();
    ASSERT_TRUE(Game->Ongoing);
    // Gathering must be done before the process ends, or the next run keeps the game ongoing.
    ASSERT_TRUE(PumpUntil([&] { return !Game->Gathering; }));
    Process->End();
    Service.PerformTask();
    EXPECT_FALSE(Game->Ongoing);
    // DeferCleanup is cleared after the end-of-game work, so by then the match is expected in the
    // database.
    ASSERT_TRUE(PumpUntil([&] { return !Game->DeferCleanup; }));
    EXPECT_TRUE(Database->GameExists(Fakes::TFakeWebApi::RecordedGameId, "eune"));
    EXPECT_TRUE(Logged("Retrieving end of game data (1730730260, "));
}
