#include "Qorva/Utils/Startup.h"

#include "Halix/Classes/IniFile.h"
#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/CrashHandler.h"
#include "Halix/Utils/DateTime.h"
#include "Halix/Utils/Elevation.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/General.h"
#include "Halix/Utils/Localization.h"
#include "Halix/Utils/Processes.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/SingleInstance.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/ThreadManager.h"
#include "Halix/Utils/UserFolders.h"
#include "Halix/Utils/UserStore.h"
#include "Qorva/Classes/Account.h"
#include "Qorva/Classes/Champion.h"
#include "Qorva/Classes/Server.h"
#include "Qorva/Global.h"
#include "Qorva/Replays/PlaybackWatch.h"
#include "Qorva/Replays/Replay.h"
#include "Qorva/Replays/ReplayServer.h"
#include "Qorva/Utils/ApplicationHost.h"
#include "Qorva/Utils/Deployment.h"
#include "Qorva/Services/Base.h"
#include "Qorva/Utils/General.h"
#include "Qorva/Utils/LoL.h"
#include "Qorva/Utils/MakerServices.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

std::string CorruptedInstallationText()
{
    Halix::LoadLanguage(0);
    const std::string Text = Halix::Translate("Bugreports.CorruptedInstallation1") + "\n\n" +
                             Halix::Translate("Bugreports.CorruptedInstallation2");
    return Halix::ReplaceAll(Halix::ReplaceAll(Text, "[URL]", DeploymentValue(DeploymentKey::MakerWebsite)),
                             "[AppName]", ApplicationName);
}

} // namespace

int32_t HandOverInterval(int32_t Default)
{
    if (const char* Value = std::getenv("QUILLANE2_HANDOVER_INTERVAL_MS"))
        if (const auto Parsed = Halix::ParseInt32(Value); Parsed && *Parsed >= 0)
            return *Parsed;
    return Default;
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

    // The region table and the badge lists come before everything that reads them.
    LoadRegionTable();
    LoadBadges();

    EnvironmentStep(Options);
    if (SkipInitialization())
        return ShouldRun();

    // Tables the services and pages read; the services themselves come with their own units.
    // A broken built-in champion table is a broken installation: the load has logged which
    // element, and nothing after it may run on a half-built table.
    if (!LoadChampionTable()) {
        SetShouldRun(false);
        SetSkipInitialization(true);
        return false;
    }

    // The game installation: the stored root, or the newest one found in the user's Wine prefixes.
    SetRootDirectory(GetRootDirectory());
    return ShouldRun();
}

void TStartup::EnvironmentStep(const TStartupOptions& Options)
{
    SetAppDirectory(Options.AppDirectory.empty() ? Halix::ExecutableFolder()
                                                 : Halix::IncludeTrailingSeparator(Options.AppDirectory));
    const Halix::TUserStore Store(UserStoreKey, Options.UserStoreFolder);
    const std::string Documents = Options.DocumentsFolder.empty() ? Halix::DocumentsFolder() : Options.DocumentsFolder;
    SetDataDirectory(ResolveDataDirectory(Store, Documents));

    if (!Halix::IsDirectoryWritable(DataDirectory()) && !Halix::IsElevated() && !Halix::HasSwitch("--e")) {
        SetShouldRun(false);
        SetSkipInitialization(true);
        Halix::AcquireElevation();
        return;
    }

    SetHelperExecutable(AppDirectory() + "quillane_helper.exe");
    Halix::ForceDirectories(DataDirectory());
    SetShouldRun(SingleInstanceCheck(Options));
    if (!ShouldRun()) {
        // A second start that handed over its argument, or gave up waiting.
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

    MainProcessStep(Options);
}

bool TStartup::SingleInstanceCheck(const TStartupOptions& Options)
{
    FLock = std::make_unique<Halix::TInstanceLock>(InstanceLockName, Options.RuntimeFolder);
    const std::string Argument = Halix::FirstArgument();
    const int32_t Interval = HandOverInterval(Options.HandOverIntervalMs);
    bool Run = false;
    for (int32_t Attempt = 0; Attempt < Options.HandOverAttempts; ++Attempt) {
        const auto Result = FLock->Acquire();
        if (Result != Halix::TInstanceLockResult::HeldElsewhere) {
            Run = Result == Halix::TInstanceLockResult::Acquired;
            break;
        }
        if (IsHandOverArgument(Argument)) {
            // The running instance opens it; this one ends whether or not it was heard.
            Halix::SendToRunningInstance(FLock->SocketName(), Argument);
            return false;
        }
        // The running instance may be on its way out (an update restarting us).
        if (Attempt + 1 < Options.HandOverAttempts)
            std::this_thread::sleep_for(std::chrono::milliseconds(Interval));
    }
    // An updated or elevated restart runs even while the old instance still holds the lock.
    return Run || Halix::HasSwitch("--u") || Halix::HasSwitch("--e");
}

void TStartup::MainProcessStep(const TStartupOptions& Options)
{
    (void)Options;
    const std::string Data = DataDirectory();
    FLog = std::make_unique<Halix::TLogFile>(Data, ApplicationName);
    Halix::SetProgramLog(FLog.get());
    FSettings = std::make_unique<Halix::TIniFile>(Data + "settings.ini");
    SetSettings(FSettings.get());
    LoadDeploymentSettings(AppDirectory(), Data);
    InstallProgramUserAgent();

    Halix::Log(std::string(ApplicationName) + " version: " + DisplayVersion);
    Halix::Log("Platform: Linux");
    Halix::Log(std::string("Elevated: ") + (Halix::IsElevated() ? "yes" : "no"));
    Halix::Log("Cmd line: " + Halix::RawCommandLine());

    Halix::InstallCrashHandler(Data + "crash reports/",
                               std::string(ApplicationName) + " crash report\nVersion: " + DisplayVersion +
                                   " (" + ProgramVersion + ")\n");
    Halix::SetCrashLogFile(FLog->FileName());

    if (CheckPersistedElevation(*FSettings)) {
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

    std::string Replays = FSettings->ReadString("Replays", "ReplayPath", Data + "replays");
    Replays = Halix::IncludeTrailingSeparator(Replays);
    if (!Halix::ForceDirectories(Replays)) {
        Replays = Data + "replays/";
        Halix::ForceDirectories(Replays);
        FSettings->WriteString("Replays", "ReplayPath", Replays);
    }
    SetReplayDirectory(Replays);
    SetReplayClientDirectory(Halix::IncludeTrailingSeparator(
        FSettings->ReadString("Replays", "ReplayClientPath", Data + "replay client")));

    // The injection helper is a Windows .NET program.
    Halix::Log("No supported .NET version found.");

    if (Halix::ResourceExists("database") && !std::filesystem::exists(Data + "games_new.db")) {
        Halix::WriteResourceToFile("database", Data + "games_new.db");
        FSettings->DeleteKey("ItemSets", "LastUpdate");
        SetDatabaseCreated(true);
    }

    SetShowWizard(!FSettings->ReadBool("General", "WizardShown", false));
    if (FSettings->ValueExists("General", "LanguageFile"))
        Halix::LoadLanguageFile(FSettings->ReadString("General", "LanguageFile", ""));
    else
        Halix::LoadLanguage(FSettings->ReadInteger("General", "Language", 0));

    // Replays read the user's account on worker threads: they keep a copy, renewed on each change.
    DefaultAccount().OnUpdate = [] { TReplay::SetReplayUserAccount(DefaultAccount()); };
    DefaultAccount().Assign(TAccount("", "na", 0));
    TReplay::SetReplayUserAccount(DefaultAccount());
    LoadClientVersions(*FSettings, Data);
}

void OpenHandedArgument(const std::string& Argument)
{
    if (IsReplayFileArgument(Argument)) {
        if (const int32_t Process = OpenReplayFile(Argument))
            WatchPlayback(Process, ReplayGameIdOf(Argument));
    }
    else if (Argument.find("quillane2:") != std::string::npos)
        Halix::Log("Links are opened by the main window's navigation, which this build does not have yet: " +
                   Argument);
}

void TStartup::FinishStart()
{
    if (const std::string Argument = Halix::FirstArgument(); IsHandOverArgument(Argument))
        OpenHandedArgument(Argument);

    const std::string Folder = DataDirectory() + "crash reports/";
    const auto Reports = Halix::PendingCrashReports(Folder);
    if (Reports.empty())
        return;
    // One question for the newest; older ones are not worth asking about again.
    for (const auto& Report : Reports) {
        Halix::Log("Crash report found: " + std::filesystem::path(Report).filename().string());
        Halix::MarkCrashReportOffered(Report);
    }
    OfferCrashReport(Reports.back() + ".offered");
}

void TStartup::OfferCrashReport(const std::string& Report)
{
    std::string Text = Halix::ReplaceAll(Halix::Translate("Bugreports.CrashOccured"), "[AppName]", ApplicationName);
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
        Halix::TManagedThread::Spawn([Files] { SendFiles("Crash", Files); }, nullptr);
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
}

} // namespace Qorva
