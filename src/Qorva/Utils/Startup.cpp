#include "Qorva/Utils/Startup.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Classes/SettingValue.h"
#include "Halix/Utils/CrashHandler.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Elevation.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/SingleInstance.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Halix/Utils/UserFolders.h"
#include "Halix/Utils/UserStore.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Database.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Global.h"
#include "Qorva/LoLAPI/LCUAPI.h"
#include "Qorva/LoLAPI/LoLAPI.h"
#include "Qorva/Replays/LoLPatcher.h"
#include "Qorva/Replays/Playback.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Services/GameRunningService.h"
#include "Qorva/Services/PingService.h"
#include "Qorva/Services/UpdateService.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Utils/FirstShow.h"
#include "Qorva/Utils/General.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/MakerServices.h"
#include "Qorva/Utils/MatchDatabaseStartup.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace Qorva {

namespace {

bool IsReplayFileArgument(const std::string& Argument)
{
    return Argument.find(".lrf") != std::string::npos || Argument.find(".replay") != std::string::npos ||
           Argument.find(".rofl") != std::string::npos;
}

bool IsHandOverArgument(const std::string& Argument)
{
    return Argument.find("quillane2:") != std::string::npos || IsReplayFileArgument(Argument);
}

// Why a settings file cannot be used, or empty when it can (or does not exist yet).
std::string UnusableFileReason(const std::string& FileName)
{
    std::error_code Error;
    const auto Status = std::filesystem::status(FileName, Error);
    if (Error || !std::filesystem::exists(Status))
        return {};
    if (std::filesystem::is_directory(Status))
        return "a folder is in its place";
    if (!std::filesystem::is_regular_file(Status))
        return "it is not a regular file";
    if (!Halix::ReadFileBytes(FileName))
        return "it cannot be read";
    return {};
}

} // namespace

int32_t HandOverInterval(int32_t Default)
{
    if (const char* Value = std::getenv("QUILLANE2_HANDOVER_INTERVAL_MS"))
        if (const auto Parsed = Halix::ParseInt32(Value); Parsed && *Parsed >= 0)
            return *Parsed;
    return Default;
}

std::optional<std::string> CommandLineAnswer(const std::vector<std::string>& Args)
{
    const std::string Version =
        std::string(ApplicationName) + " " + DisplayVersion + " (" + ProgramVersion + ")\n";
    for (size_t I = 1; I < Args.size(); ++I) {
        if (Args[I] == "--version")
            return Version;
        if (Args[I] == "--help" || Args[I] == "-h")
            return Version +
                   "\n"
                   "Usage: quillane2 [REPLAY FILE | quillane2:LINK] [OPTIONS]\n"
                   "\n"
                   "Opens the program's window. A replay file (.lrf, .rofl, .replay) or a quillane2: link\n"
                   "is opened by the running instance: a second start hands it over and ends.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help   show this help and exit\n"
                   "  --version    show the version and exit\n"
                   "  --u          started by an update (shows what changed)\n"
                   "  --e          restarted with administrator rights by the program itself\n"
                   "\n"
                   "The command-line tool quillane2-cli inspects, converts, serves and plays replays\n"
                   "without a window.\n";
    }
    return std::nullopt;
}

TStartup::TStartup() = default;

TStartup::~TStartup()
{
    if (!FShutDown)
        Shutdown();
}

bool TStartup::Start(const TStartupOptions& Options)
{
    Halix::SetCommandLine(Options.Args);
    SetShouldRun(false);
    SetSkipInitialization(false);

    // A browser-engine sub-process shares our executable but is not the program: it must
    // leave no trace (no log, no settings, no folders, no lock).
    if (Halix::RawCommandLine().find("--type=") != std::string::npos) {
        SetSkipInitialization(true);
        return false;
    }

    // The region table and the badge lists come before everything that reads them. Each later
    // area adds its step (and the hooks it installs into the areas before it) to this list.
    FSteps.Add({"region table",
                [] {
                    LoadRegionTable();
                    return std::string();
                },
                {}});
    FSteps.Add({"badge lists",
                [] {
                    LoadBadges();
                    return std::string();
                },
                {}});
    FSteps.Add({"environment",
                [this, Options] {
                    EnvironmentStep(Options);
                    return std::string();
                },
                [this] { CloseEnvironment(); }});
    FSteps.Add(ChampionTableStep());
    FSteps.Add(GameRootStep());
    FSteps.Add(MatchDatabaseStep());
    FSteps.Add(LoLAPIStep());
    FSteps.Add(LeagueClientStep());
    FSteps.Add(UpdateServiceStep());
    FSteps.Add(PingServiceStep());
    FSteps.Add(GameServicesStep());
    FSteps.Add(ReplayPatcherStep());
    if (const std::string Failure = FSteps.Run(); !Failure.empty())
        Fail(Failure);
    return ShouldRun();
}

void TStartup::EnvironmentStep(const TStartupOptions& Options)
{
    SetAppDirectory(Options.AppDirectory.empty() ? Halix::ExecutableFolder()
                                                 : Halix::IncludeTrailingSeparator(Options.AppDirectory));
    const Halix::TUserStore Store(UserStoreKey, Options.UserStoreFolder);
    if (const std::string Why = UnusableFileReason(Store.FileName()); !Why.empty())
        Warn("The per-user store \"" + Store.FileName() + "\" cannot be used (" + Why + "). " +
             ApplicationName +
             " uses its default data folder and cannot remember a chosen one until you move that away.");
    const std::string Documents =
        Options.DocumentsFolder.empty() ? Halix::DocumentsFolder() : Options.DocumentsFolder;
    SetDataDirectory(ResolveDataDirectory(Store, Documents));
    const std::string Data = DataDirectory();

    if (!Halix::IsDirectoryWritable(Data)) {
        const std::string Problem = "The data folder \"" + Data + "\" cannot be written";
        if (Halix::IsElevated() || Halix::HasSwitch("--e")) {
            Fail(Problem +
                 ", not even with administrator rights. Make it writable, or choose another data folder.");
            return;
        }
        std::string Error;
        if (!Halix::AcquireElevation({}, &Error)) {
            Fail(Problem + " and " + ApplicationName + " could not restart with administrator rights: " +
                 Error + ". Make the folder writable for your user.");
            return;
        }
        // The elevated copy takes over; this process ends.
        SetShouldRun(false);
        SetSkipInitialization(true);
        return;
    }

    SetHelperExecutable(AppDirectory() + "quillane_helper.exe");
    if (!Halix::ForceDirectories(Data)) {
        Fail("The data folder \"" + Data + "\" cannot be created. Is a file in its place?");
        return;
    }
    SetShouldRun(SingleInstanceCheck(Options));
    if (!ShouldRun()) {
        // A second start that handed over its argument or gave up waiting, or a failed check.
        SetSkipInitialization(true);
        return;
    }

    for (const auto& File : Options.RequiredFiles) {
        std::error_code Error;
        if (!std::filesystem::exists(AppDirectory() + File, Error)) {
            ShowMessage(CorruptedInstallationText());
            SetSkipInitialization(true);
            SetShouldRun(false);
            return;
        }
    }

    MainProcessStep();
}

bool TStartup::SingleInstanceCheck(const TStartupOptions& Options)
{
    FLock = std::make_unique<Halix::TInstanceLock>(InstanceLockName, Options.RuntimeFolder);
    FDataLock = std::make_unique<Halix::TInstanceLock>(DataLockName, DataDirectory());
    const std::string Argument = Halix::FirstArgument();
    // An updated or elevated restart runs even while the old instance still holds the lock; the
    // data folder it waits for, like everyone else.
    const bool Restart = Halix::HasSwitch("--u") || Halix::HasSwitch("--e");
    const int32_t Interval = HandOverInterval(Options.HandOverIntervalMs);
    bool DataFolderTaken = false;
    for (int32_t Attempt = 0; Attempt < Options.HandOverAttempts; ++Attempt) {
        // The instance in the way may be on its way out (an update restarting us).
        if (Attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(Interval));
        const auto Result = FLock->Acquire();
        if (Result == Halix::TInstanceLockResult::Failed) {
            const std::string Where = FLock->LockName().empty()
                                          ? std::string("no private runtime folder exists "
                                                        "($XDG_RUNTIME_DIR or $TMPDIR)")
                                          : "\"" + FLock->LockName() + "\" cannot be created";
            Fail(std::string(ApplicationName) + " cannot tell whether it already runs: " + Where +
                 ". Check that folder's owner and rights.");
            return false;
        }
        if (Result == Halix::TInstanceLockResult::HeldElsewhere && !Restart) {
            if (!IsHandOverArgument(Argument))
                continue;
            // The running instance opens it; this one ends.
            if (!Halix::SendToRunningInstance(FLock->SocketName(), Argument))
                Fail(std::string(ApplicationName) + " is running but did not answer, so \"" + Argument +
                     "\" was not opened. Open it from the running window, or close that and try again.");
            return false;
        }
        const auto Data = FDataLock->Acquire();
        if (Data == Halix::TInstanceLockResult::Acquired) {
            // A restart that waited for its predecessor: that is gone now, its lock free.
            if (!FLock->Held())
                FLock->Acquire();
            return true;
        }
        if (Data == Halix::TInstanceLockResult::Failed) {
            Fail("The lock \"" + FDataLock->LockName() +
                 "\" in the data folder cannot be created. Check the folder's "
                 "owner and rights.");
            return false;
        }
        DataFolderTaken = true;
    }
    if (!DataFolderTaken)
        return false; // the running instance stays the only one; nothing went wrong
    const std::string Holder = FDataLock->Holder();
    // Said in a log of our own too: the data folder's logs are where the user looks.
    OpenLog();
    Fail("Another " + std::string(ApplicationName) + (Holder.empty() ? "" : " (" + Holder + ")") +
         " already uses the data folder \"" + DataDirectory() +
         "\", perhaps one started with administrator rights or "
         "by another user. Close it, then start " +
         ApplicationName + " again.");
    return false;
}

void TStartup::OpenLog()
{
    if (FLog)
        return;
    FLog = std::make_unique<Halix::TLogFile>(DataDirectory(), ApplicationName);
    Halix::SetProgramLog(FLog.get());
}

void TStartup::Fail(const std::string& Text)
{
    SetShouldRun(false);
    SetSkipInitialization(true);
    FExitCode = 1;
    if (FLog)
        Halix::Log(Text);
    if (IApplicationHost* Host = ApplicationHost())
        Host->ShowError(Text);
    else
        std::cerr << ApplicationName << ": " << Text << std::endl;
}

void TStartup::Warn(const std::string& Text)
{
    if (FLog)
        Halix::Log(Text);
    else
        FUnloggedWarnings.push_back(Text);
    if (IApplicationHost* Host = ApplicationHost())
        Host->ShowMessage(Text);
    else
        std::cerr << ApplicationName << ": " << Text << std::endl;
}

void TStartup::MainProcessStep()
{
    const std::string Data = DataDirectory();
    OpenLog();
    const std::string SettingsFile = Data + "settings.ini";
    FSettings = std::make_unique<Halix::TIniFile>(SettingsFile);
    SetSettings(FSettings.get());
    LoadDeploymentSettings(AppDirectory(), Data);
    InstallProgramUserAgent();

    Halix::Log(std::string(ApplicationName) + " version: " + DisplayVersion);
    Halix::Log("Platform: Linux");
    Halix::Log(std::string("Elevated: ") + (Halix::IsElevated() ? "yes" : "no"));
    Halix::Log("Cmd line: " + Halix::RawCommandLine());
    for (const auto& Warning : FUnloggedWarnings)
        Halix::Log(Warning);
    FUnloggedWarnings.clear();
    // Settings failures never stop the program: it runs on its defaults and says so.
    if (const std::string Why = UnusableFileReason(SettingsFile); !Why.empty())
        Warn("The settings file \"" + SettingsFile + "\" cannot be used (" + Why + "). " + ApplicationName +
             " runs with its default settings and cannot save changes until you move that away.");

    Halix::InstallCrashHandler(Data + "crash reports/", std::string(ApplicationName) +
                                                            " crash report\nVersion: " + DisplayVersion +
                                                            " (" + ProgramVersion + ")\n");
    Halix::SetCrashLogFile(FLog->FileName());

    std::string ElevationFailure;
    if (CheckPersistedElevation(*FSettings, &ElevationFailure)) {
        if (!ElevationFailure.empty())
            Fail(std::string(ApplicationName) +
                 " was asked to restart with administrator rights but could not: " + ElevationFailure +
                 ". The request has been cleared: the next start runs without those rights.");
        SetSkipInitialization(true);
        return;
    }

    // The hand-over of a second start reaches us from here on; the main window acts on it.
    if (FLock && FLock->Held())
        FServer = std::make_unique<Halix::TInstanceServer>(FLock->SocketName(), [](const std::string& Text) {
            Halix::Log("Argument received from another instance: " + Text);
            if (IApplicationHost* Host = ApplicationHost())
                Host->OpenArgument(Text);
        });

    // No embedded browser engine in this build.
    Halix::Log("CEF unvailable");

    std::string Replays = Halix::ReadSetting(*FSettings, SettingKey::ReplayPath, Data + "replays");
    Replays = Halix::IncludeTrailingSeparator(Replays);
    if (!Halix::ForceDirectories(Replays)) {
        Replays = Data + "replays/";
        Halix::ForceDirectories(Replays);
        Halix::WriteSetting(*FSettings, SettingKey::ReplayPath, Replays);
    }
    SetReplayDirectory(Replays);
    SetReplayClientDirectory(ReadReplayClientDirectory(*FSettings, Data));

    // The injection helper is a Windows .NET program.
    Halix::Log("No supported .NET version found.");

    SetShowWizard(!Halix::ReadSetting(*FSettings, SettingKey::WizardShown));
    if (Halix::SettingExists(*FSettings, SettingKey::LanguageFile))
        Halix::LoadLanguageFile(Halix::ReadSetting(*FSettings, SettingKey::LanguageFile));
    else
        Halix::LoadLanguage(Halix::ReadSetting(*FSettings, SettingKey::Language));

    // Replays read the user's account on worker threads: they keep a copy, renewed on each change.
    SetDefaultAccountOnUpdate([] { TReplay::SetReplayUserAccount(DefaultAccount()); });
    SetDefaultAccount(TAccount("", "na", 0));
    TReplay::SetReplayUserAccount(DefaultAccount());
    LoadClientVersions(*FSettings, Data);
}

void OpenHandedArgument(const std::string& Argument)
{
    // A failure has been shown to the user. The watch does not wait for the game running
    // service, which starts only after the account and the update check are known: the client
    // would give up waiting for its game loop. Both follow the game through a TGameCourse.
    if (IsReplayFileArgument(Argument))
        WatchPlayback(OpenReplayFile(Argument));
    else if (Argument.find("quillane2:") != std::string::npos)
        Halix::Log("A link needs the main window, which this front end does not have: " + Argument);
}

void TStartup::FinishStart()
{
    // The window's first show can be served while the program is already shutting down (a
    // termination request during start-up waits with the main loop running): nothing may start
    // then, or it would outlive what Terminate stopped.
    if (FTerminated)
        return;
    // The front end opens it as it opens one handed over by a second start.
    if (const std::string Argument = Halix::FirstArgument(); IsHandOverArgument(Argument)) {
        if (IApplicationHost* Host = ApplicationHost())
            Host->OpenArgument(Argument);
        else
            OpenHandedArgument(Argument);
    }

    const std::string Folder = DataDirectory() + "crash reports/";
    if (const auto Reports = Halix::PendingCrashReports(Folder); !Reports.empty()) {
        // One question for the newest; older ones are not worth asking about again.
        for (const auto& Report : Reports) {
            Halix::Log("Crash report found: " + std::filesystem::path(Report).filename().string());
            Halix::MarkCrashReportOffered(Report);
        }
        OfferCrashReport(Reports.back() + ".offered");
    }

    const TVersionChange Version = RecordProgramVersion(Settings(), ProgramVersion, Halix::HasSwitch("--u"));
    if (RecordSystemLanguage(Settings(), SystemLanguageCode()) &&
        Halix::ReadSetting(Settings(), SettingKey::WinLangId) == "ko")
        Halix::WriteSetting(Settings(), SettingKey::Language, 4); // Korean
    if (Version.Upgraded) {
        Halix::Log("Upgraded from " + Version.Previous);
        RunUpgradeSteps(Settings(), Version.Previous, DataDirectory() + "logs");
    }
    if (TDatabase* Database = MatchDatabase())
        FDatabaseUpkeep = StartDatabaseUpkeep(*Database);

    // The last step of the first showing: from here on services start and stop with their
    // conditions.
    TServiceManager::StartAll();
}

void TStartup::OfferCrashReport(const std::string& Report)
{
    std::string Text =
        Halix::ReplaceAll(Halix::Translate("Bugreports.CrashOccured"), "[AppName]", ApplicationName);
    if (const auto Body = Halix::ReadTextFile(Report))
        Text += "\n\n" + *Body;
    IApplicationHost* Host = ApplicationHost();
    if (!Host) {
        Halix::Log("Crash report not offered (no window)");
        return;
    }
    Halix::Log("Crash report offered");
    const std::string SettingsFile = FSettings ? FSettings->FileName() : std::string();
    Host->OfferCrashReport(Text, [Report, SettingsFile](bool Send) {
        if (!Send) {
            Halix::Log("Crash report declined");
            return;
        }
        if (!HasSettings() || !CrashReportSendAllowed(Settings(), Halix::Now())) {
            Halix::Log("Crash report not sent (sent one less than 300 s ago)");
            return;
        }
        const auto Files = CrashReportAttachments(Report, SettingsFile);
        Halix::Log("Sending crash report (" + std::to_string(Files.size()) + " files)");
        // The upload blocks; it must not hold up the window.
        Halix::TManagedThread::Spawn(
            [Files] {
                if (SendNamedFiles("Crash", Files)) {
                    Halix::Log("Crash report sent");
                    return;
                }
                if (!Halix::CurrentThreadTerminated())
                    Halix::QueueFromWorker([] {
                        ShowMessage(
                            "The crash report could not be sent. The log file says why; the report stays in "
                            "the folder \"crash reports\" of the data folder.");
                    });
            },
            nullptr);
    });
}

void TStartup::Terminate()
{
    if (FTerminated)
        return;
    FTerminated = true;
    Halix::SetApplicationTerminating(true);
    if (!HelperExecutable().empty())
        Halix::KillProcessByName(HelperExecutable());
    // Gone from the screen first: stopping the services below may take up to 10 s each.
    if (IApplicationHost* Host = ApplicationHost()) {
        try {
            Host->HideWindows();
        } catch (const std::exception& Error) {
            Halix::Log(std::string("Hiding the windows failed (") + Error.what() + ")");
        }
    }
    FDatabaseUpkeep = {};
    TServiceManager::FreeAll();
    StopWatchingPlaybacks();
    StopAllReplayServers();
    Halix::TThreadManager::TerminateThreads(FLog.get());
}

void TStartup::Shutdown()
{
    if (FShutDown)
        return;
    FShutDown = true;
    if (ShouldRun() || FLog)
        Terminate();
    FSteps.Teardown();
}

void TStartup::CloseEnvironment()
{
    FServer.reset();
    if (FLock)
        FLock->Release();
    FLock.reset();
    if (FSettings) {
        if (SetSettings(nullptr) != FSettings.get())
            Halix::Log("Shutdown: another settings store was installed");
        FSettings.reset();
    }
    if (FLog) {
        Halix::Log("Application terminated");
        Halix::SetCrashLogFile("");
        Halix::UninstallCrashHandler();
        Halix::SetProgramLog(nullptr);
        FLog.reset();
    }
    // Last: whoever waits for the data folder finds the log and settings closed.
    FDataLock.reset();
}

} // namespace Qorva
