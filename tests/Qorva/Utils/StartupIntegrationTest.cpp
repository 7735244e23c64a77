// The start-up sequence the desktop program runs (TStartup), in this process, with a host that
// stands in for the windows: crash reports the user agrees to send reach the maker's web
// service, services start once the main window has shown, and the shutdown hides the windows
// before it stops anything.
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/HeadlessMainLoop.h"
#include "Halix/Utils/ThreadManager.h"
#include "Qorva/Global.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/Startup.h"
#include "TestSupport.h"
#include "fakes/FakeHttpServer.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records what the start-up asks of the windows, in order; any thread.
class TRecordingHost final : public Qorva::IApplicationHost {
  public:
    // Every host call only records an event, so a test can check which calls the start-up made and
    // in what order.
    void Terminate() override { Record("terminate"); }
    void HideWindows() override { Record("hide windows"); }
    void OpenArgument(const std::string& Argument) override { Record("open " + Argument); }
    void ShowMessage(const std::string& Text) override { Record("message " + Text); }
    void ShowError(const std::string& Text) override { Record("error " + Text); }
    // The offer is accepted at once, on the calling thread, so the start-up goes on to send the
    // report without any window.
    void OfferCrashReport(const std::string&, std::function<void(bool)> Done) override
    {
        Record("crash report offered");
        Done(true);
    }
    // A lock guards the events because services and managed threads can report from other threads.
    void Record(const std::string& Event)
    {
        std::lock_guard Lock(FLock);
        FEvents.push_back(Event);
    }
    // Events returns a copy taken under the lock, so the caller can read it while other threads
    // keep recording.
    std::vector<std::string> Events() const
    {
        std::lock_guard Lock(FLock);
        return FEvents;
    }

  private:
    mutable std::mutex FLock;
    std::vector<std::string> FEvents;
};

// A service the start must run; it reports its stop to the host.
class TMustRunService final : public Qorva::TService {
  public:
    // The service records its own stop into the shared host, so its place among the window events
    // can be checked.
    explicit TMustRunService(TRecordingHost& Host) : FHost(Host) { SetThreaded(false); }
    void PerformTask() override { ++Runs; }
    // A service that never started records nothing, so only a real stop shows up in the events.
    void Stop() override
    {
        if (Started())
            FHost.Record("service stopped");
        TService::Stop();
    }
    std::atomic<int> Runs{0};

  private:
    TRecordingHost& FHost;
};

class StartupTest : public ::testing::Test {
  protected:
    // Service manager, thread manager, the terminating flag and the deployment settings are
    // process-wide, so each is reset here so no earlier test leaks into this one.
    void SetUp() override
    {
        Qorva::TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        Halix::SetApplicationTerminating(false);
        Qorva::ClearDeploymentSettings();
        for (const auto& Folder : {FDir / "app", FDir / "config", FDir / "Documents", FDir / "run"})
            fs::create_directories(Folder);
        ::chmod((FDir / "run").c_str(), 0700);
        FOptions.Args = {(FDir / "app" / "quillane2").string()};
        FOptions.AppDirectory = (FDir / "app").string();
        // The runtime folder is given with a trailing slash.
        FOptions.RuntimeFolder = (FDir / "run").string() + "/";
        FOptions.UserStoreFolder = (FDir / "config").string();
        FOptions.DocumentsFolder = (FDir / "Documents").string();
        FOptions.HandOverAttempts = 1;
        // The host is process-wide and points at this fixture's member, so it must be cleared in
        // TearDown before the fixture is destroyed.
        Qorva::SetApplicationHost(&FHost);
    }
    void TearDown() override
    {
        // Shutdown runs before the host is cleared, because shutting down still calls the host to
        // hide the windows.
        FStartup.Shutdown();
        Qorva::SetApplicationHost(nullptr);
        Qorva::TServiceManager::ResetForTests();
        Halix::TThreadManager::ResetForTests();
        Halix::SetApplicationTerminating(false);
        Qorva::ClearDeploymentSettings();
    }
    fs::path DataFolder() const { return FDir / "Documents" / "Quillane2"; }
    // Pump runs the headless main loop until the predicate holds or Max passes, and returns
    // whether the predicate held; queued work such as the crash upload only runs inside this loop.
    bool Pump(const std::function<bool()>& Until, std::chrono::milliseconds Max = 5s)
    {
        return FLoop.Loop().ProcessUntil(Until, Max);
    }

    TestSupport::TTempDir FDir;
    Halix::TScopedHeadlessMainLoop FLoop;
    TRecordingHost FHost;
    Qorva::TStartupOptions FOptions;
    // Declared last, so it is destroyed first, before the host, loop and folder it uses.
    Qorva::TStartup FStartup;
};

// A crash report left from an earlier run, with the log it names, is sent to the configured
// service once the start finishes, because the recording host accepts the offer.
TEST_F(StartupTest, ACrashReportTheUserAgreesToSendArrivesWithItsFiles)
{
    Fakes::TFakeHttpServer Server;
    Server.Post("/assets/scripts/mail.php", [](const Fakes::TRecordedRequest&, httplib::Response& Res) {
        Res.set_content("ok", "text/plain");
    });
    Server.Start();
    fs::create_directories(DataFolder() / "crash reports");
    fs::create_directories(DataFolder() / "logs");
    // The configuration file points the service address at the local fake server.
    TestSupport::WriteAll(DataFolder() / "quillane2.conf", "MakerServiceURL=" + Server.BaseUrl() + "\n");
    const fs::path CrashedLog = DataFolder() / "logs" / "Quillane2-Log crashed.txt";
    TestSupport::WriteAll(CrashedLog, "the crashed run's lines\n");
    // The report's "Log file:" line is what links it to the crashed run's log, which must be
    // attached.
    TestSupport::WriteAll(DataFolder() / "crash reports" / "crash-100-7.txt",
                          "What: fatal signal\nLog file: " + CrashedLog.string() + "\n");

    ASSERT_TRUE(FStartup.Start(FOptions));
    FStartup.FinishStart();
    // Sending happens on the main loop after FinishStart, so the test pumps until the post
    // arrives.
    ASSERT_TRUE(Pump([&] { return Server.RequestCount("/assets/scripts/mail.php") > 0; }));
    const std::string Body = Server.Requests().at(0).Body;
    EXPECT_NE(Body.find("name=\"Category\"\r\n\r\nCrash\r\n"), std::string::npos);
    // The report is uploaded under its name with ".offered" added, not under its name on disk.
    EXPECT_NE(Body.find("name=\"bugreport\"; filename=\"crash-100-7.txt.offered\""), std::string::npos);
    EXPECT_NE(Body.find("name=\"logfile\"; filename=\"Quillane2-Log crashed.txt\""), std::string::npos);
    EXPECT_NE(Body.find("the crashed run's lines"), std::string::npos);
    EXPECT_NE(Body.find("name=\"settings\"; filename=\"settings.ini\""), std::string::npos);
    EXPECT_NE(Body.find("ClientVersions=48"), std::string::npos) << "the settings file's contents";
    // No attachment beyond the report, the log and the settings is sent.
    EXPECT_EQ(Body.find("name=\"file0\""), std::string::npos);
    // The log file only records the result after the upload's answer comes back, so this needs
    // more pumping.
    EXPECT_TRUE(Pump([&] {
        return TestSupport::ReadAll(FStartup.LogFile()->FileName()).find("Crash report sent") !=
               std::string::npos;
    }));
}

// A link given on the command line reaches the host as an open request once the start finishes.
TEST_F(StartupTest, TheLinkOnTheCommandLineGoesToTheFrontEndLikeOneHandedOver)
{
    FOptions.Args.push_back("quillane2:4711_euw/");
    ASSERT_TRUE(FStartup.Start(FOptions));
    FStartup.FinishStart();
    const auto Events = FHost.Events();
    EXPECT_NE(std::find(Events.begin(), Events.end(), "open quillane2:4711_euw/"), Events.end());
}

// Services must not run before FinishStart. On Terminate, the windows are hidden first, then
// services stop, then managed threads end.
TEST_F(StartupTest, ServicesStartWhenTheMainWindowHasFirstShownAndStopAfterItIsHidden)
{
    ASSERT_TRUE(FStartup.Start(FOptions));
    // Services are created during the start and must not run before the window shows.
    auto* Service = new TMustRunService(FHost);
    // This is recorded before the spawn, so the thread's own events cannot come before it.
    FHost.Record("managed thread started");
    Halix::TManagedThread::Spawn(
        [] {
            // The thread sleeps in interruptible steps until it is marked terminated, so it ends
            // only when the shutdown ends it.
            while (!Halix::CurrentThreadTerminated())
                Halix::InterruptibleSleep(10000);
        },
        [this] { FHost.Record("managed thread ended"); });
    // The predicate never holds, so this just runs the loop for 50 ms to show that nothing starts
    // the service early.
    Pump([] { return false; }, 50ms);
    EXPECT_EQ(Service->Runs, 0);

    FStartup.FinishStart();
    // FinishStart is the point after which the service runs, so pumping now must see at least one
    // run.
    EXPECT_TRUE(Pump([&] { return Service->Runs > 0; }));
    EXPECT_TRUE(Service->Started());

    FStartup.Terminate();
    const auto Events = FHost.Events();
    const std::vector<std::string> Expected = {"managed thread started", "hide windows", "service stopped",
                                               "managed thread ended"};
    // The exact match also shows that no other host calls were made during the shutdown.
    EXPECT_EQ(Events, Expected);
}

} // namespace

// The start runs its steps in order and logs each step once the log exists. Shutdown tears them
// down before the log records the application's end.
TEST_F(StartupTest, TheStepsAfterTheLogAreLoggedInOrderAndTornDownBeforeItCloses)
{
    ASSERT_TRUE(FStartup.Start(FOptions));
    // The update and ping services and the four game services (client, settings, game, crash
    // uploader).
    EXPECT_EQ(Qorva::TServiceManager::ServiceCount(), 6u);
    const std::string LogFile = FStartup.LogFile()->FileName();
    // Shutdown runs before the log is read, so its closing lines are already in the file.
    FStartup.Shutdown();
    const std::string Text = TestSupport::ReadAll(LogFile);
    const auto Champions = Text.find("Start-up step: champion table");
    const auto Root = Text.find("Start-up step: game root");
    const auto Update = Text.find("Start-up step: update service");
    ASSERT_NE(Champions, std::string::npos);
    ASSERT_NE(Root, std::string::npos);
    ASSERT_NE(Update, std::string::npos);
    EXPECT_LT(Text.find("Cmd line: "), Champions);
    EXPECT_LT(Champions, Root);
    EXPECT_LT(Root, Update);
    EXPECT_LT(Update, Text.find("Application terminated"));
    // The environment step runs before the program log is set, so its name never reaches the log.
    EXPECT_EQ(Text.find("Start-up step: environment"), std::string::npos); // before the log existed
}
